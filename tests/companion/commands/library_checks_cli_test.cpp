// `lint`, `list --long` and `pins` as a process: their output forms, sorting, exit statuses and
// errors, on small libraries built here. The rules themselves are tested as functions in
// library_checks_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cfb_builder.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::literals;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::DataStream;
using test_support::storage;
using test_support::stream;

constexpr std::uint8_t hidden = 0x04;  // pin flag

/// A pin on the left edge of a body at x = -300 mil, 200 mil long: its electrical end is at
/// x = -500 (-510 with `x` = -31).
test_support::PinRecord left_pin(const std::string& number, const std::string& name,
                                 std::int16_t y, std::int16_t x = -30,
                                 std::uint8_t flags = 0) {
  return {.owner_part = 1,
          .electrical = test_support::electrical::passive,
          .conglomerate = static_cast<std::uint8_t>(test_support::conglomerate_points_left | flags),
          .length = 20,
          .x = x,
          .y = y,
          .name = name,
          .number = number};
}

DataStream good_part() {
  DataStream data;
  data.property("|RECORD=1|LibReference=Good part|ComponentDescription=Op amp, single|PartCount=2|\0"s)
      .property("|RECORD=34|OwnerPartId=-1|Text=U?|Name=Designator|\0"s)
      .pin(left_pin("1", "IN", 0))
      .pin(left_pin("2", "OUT", -10))
      .property("|RECORD=44|\0"s)
      .property("|RECORD=45|OwnerIndex=0|ModelName=SOIC8|ModelType=PCBLIB|IsCurrent=T|\0"s);
  return data;
}

/// "Bad part": designator "?", no description and no footprint, designator 1 on two pins, pin 3
/// off the grid, pin 4 hidden; and "NODATA", whose storage has no Data stream.
std::vector<std::uint8_t> faulty_library() {
  DataStream bad;
  bad.property("|RECORD=1|LibReference=Bad part|PartCount=2|\0"s)
      .property("|RECORD=34|OwnerPartId=-1|Text=?|Name=Designator|\0"s)
      .pin(left_pin("1", "A", 0))
      .pin(left_pin("1", "B", -10))
      .pin(left_pin("3", "C, \"clock\"", -20, -31))
      .pin(left_pin("4", "GND", -30, -30, hidden));
  const std::string keys =
      "|KeyCount=2|LibRef0=Good part|SectionKey0=GOOD|LibRef1=Bad part|SectionKey1=BAD\0"s;
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          stream("SectionKeys", DataStream{}.property(keys).bytes),
                          storage("GOOD", {stream("Data", good_part().bytes)}),
                          storage("BAD", {stream("Data", bad.bytes)}),
                          storage("NODATA", {stream("Other", "x"sv)})}))
      .bytes;
}

std::vector<std::uint8_t> clean_library() {
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          storage("GOOD", {stream("Data", good_part().bytes)})}))
      .bytes;
}

struct Libraries {
  ScratchDirectory scratch;
  std::string faulty = scratch.write("zeta.SchLib", faulty_library());
  std::string clean = scratch.write("clean.SchLib", clean_library());
  std::string pins_only = scratch.write("alpha.SchLib", test_support::library_with_pins("P", 1, 0));
  std::string missing = (scratch.path() / "missing.SchLib").string();
};

/// The error of the component without a Data stream, as the library reports it.
std::string no_data_error(const std::string& library) {
  const auto result = run_companion({"svg", "--preview", "--component", "NODATA", library});
  EXPECT_EQ(result.exit_status, 1);
  return result.standard_error.substr("Error: "s.size(),
                                      result.standard_error.size() - "Error: \n"s.size());
}

TEST(LintCommand, FindingsSortedByLibraryComponentAndPartExitOne) {
  const Libraries libraries;
  const auto result = run_companion({"lint", libraries.faulty, libraries.clean, libraries.pins_only});
  const std::string& z = libraries.faulty;
  const std::string& a = libraries.pins_only;
  EXPECT_EQ(result.standard_output,
            a + ": P: empty-designator: the component has no designator\n" +
            a + ": P: missing-description: the component has no description\n" +
            a + ": P: missing-footprint: the component names no footprint\n" +
            z + ": Bad part: duplicate-pin: designator 1 is on 2 pins: A and B\n" +
            z + ": Bad part: pin-off-grid: pin 3 (C, \"clock\") ends at (-510, -200), off the 100 mil grid\n" +
            z + ": Bad part: designator-prefix: designator \"?\" has no prefix before its ?\n" +
            z + ": Bad part: missing-description: the component has no description\n" +
            z + ": Bad part: missing-footprint: the component names no footprint\n" +
            z + ": NODATA: unreadable-component: " + no_data_error(z) + "\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 1);

  const auto clean = run_companion({"lint", libraries.clean});
  EXPECT_EQ(clean.standard_output, "");
  EXPECT_EQ(clean.standard_error, "");
  EXPECT_EQ(clean.exit_status, 0);
}

TEST(LintCommand, AnUnreadableLibraryIsTroubleAndTheOthersAreStillChecked) {
  const Libraries libraries;
  const auto result = run_companion({"lint", libraries.missing, libraries.pins_only});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_error, "Error: " + libraries.missing + ": read .SchLib " +
                                       libraries.missing + ": No such file or directory (os error 2)\n");
  EXPECT_EQ(result.standard_output.find(libraries.pins_only + ": P: empty-designator: "), 0u);

  const auto alone = run_companion({"lint", libraries.missing});
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.standard_output, "");
  EXPECT_EQ(alone.standard_error, "Error: read .SchLib " + libraries.missing +
                                      ": No such file or directory (os error 2)\n");
}

// Each part is one more walk over the component's records: a damaged part count is not
// followed into millions of walks.
TEST(LintCommand, APartCountBeyondReasonIsAnUnreadableComponent) {
  const ScratchDirectory scratch;
  // A library of one component STORAGE, its first record `record`, with `pins` pins.
  const auto one_component = [&](const std::string& file, const std::string& storage_name,
                                  const std::string& record, int pins = 1) {
    DataStream data;
    data.property(record);
    for (int i = 0; i < pins; ++i) data.pin(left_pin(std::to_string(i + 1), "A", 0));
    return scratch.write(
        file, test_support::build_cfb(
                  storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                               storage(storage_name, {stream("Data", data.bytes)})}))
                  .bytes);
  };
  const std::string library =
      one_component("many.SchLib", "MANY", "|RECORD=1|LibReference=Many|PartCount=2000000|\0"s);
  const auto result = run_companion({"lint", library});
  EXPECT_EQ(result.standard_output,
            library + ": MANY: unreadable-component: component MANY claims 1999999 parts, more "
                      "than its records can hold: 2 are read\n");
  EXPECT_EQ(result.exit_status, 1);

  // The text form reads every display mode too: the cap counts the drawings of all of them
  // (400 pins: records enough for the 400 parts).
  const std::string modes_library =
      one_component("modes.SchLib", "MODES",
                    "|RECORD=1|LibReference=Modes|PartCount=401|DisplayModeCount=3|\0"s, 400);
  const auto text = run_companion({"text", modes_library});
  const std::string message =
      "component MODES has 400 parts in 3 display modes, 1200 drawings, more than the 1000 that "
      "are read";
  EXPECT_EQ(text.standard_output,
            "component \"MODES\" storage \"MODES\"\n\"MODES\": error \"" + message + "\"\n");
  EXPECT_EQ(text.standard_error, "Error: component \"MODES\": " + message + "\n");
  EXPECT_EQ(text.exit_status, 1);
  // Display mode 0 alone is 400 drawings: lint reads them.
  EXPECT_EQ(run_companion({"lint", modes_library}).standard_output.find("unreadable"),
            std::string::npos);
}

TEST(LintCommand, JsonHoldsTheSameFindings) {
  const Libraries libraries;
  const auto result = run_companion({"lint", "--json", libraries.faulty});
  EXPECT_EQ(result.exit_status, 1);
  const auto findings = nlohmann::json::parse(result.standard_output);
  ASSERT_EQ(findings.size(), 6u);
  EXPECT_EQ(findings[0], nlohmann::json({{"library", libraries.faulty},
                                         {"component", "Bad part"},
                                         {"storage_name", "BAD"},
                                         {"part", nullptr},
                                         {"rule", "duplicate-pin"},
                                         {"message", "designator 1 is on 2 pins: A and B"}}));
  EXPECT_EQ(findings[5]["rule"], "unreadable-component");

  const auto clean = run_companion({"lint", "--json", libraries.clean});
  EXPECT_EQ(clean.exit_status, 0);
  EXPECT_EQ(clean.standard_output, "[]\n");
}

TEST(LintCommand, OptionsChooseRulesAndGrid) {
  const Libraries libraries;
  const auto result = run_companion({"lint", "--disable", "missing-description", "--disable",
                                     "missing-footprint", "--enable", "hidden-pin", "--disable",
                                     "unreadable-component", "--grid", "10", libraries.faulty});
  const std::string at = libraries.faulty + ": Bad part: ";
  EXPECT_EQ(result.standard_output,
            at + "duplicate-pin: designator 1 is on 2 pins: A and B\n" +
            at + "designator-prefix: designator \"?\" has no prefix before its ?\n" +
            at + "hidden-pin: pin 4 (GND) is hidden\n");
  EXPECT_EQ(result.exit_status, 1);

  const auto list = run_companion({"lint", "--list-rules"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(std::count(list.standard_output.begin(), list.standard_output.end(), '\n'), 11);
  EXPECT_EQ(list.standard_output.find("unreadable-component  A component that cannot be read"), 0u);

  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  };
  for (const Row& row : {
           Row{{"lint", "--enable", "no-such-rule", libraries.clean},
               "--enable: unknown rule no-such-rule (see lint --list-rules)"},
           Row{{"lint", "--grid", "0", libraries.clean}, "--grid: must be a number of mils above 0"},
           Row{{"lint", "--grid", "nan", libraries.clean}, "--grid: must be a number of mils above 0"},
           Row{{"lint"}, "lint: LIB is required (see --help)"},
       }) {
    SCOPED_TRACE(row.error);
    const auto usage = run_companion(row.arguments);
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_EQ(usage.standard_output, "");
    EXPECT_NE(usage.standard_error.find(row.error), std::string::npos) << usage.standard_error;
  }
}

TEST(ListLong, FactsPerComponentAndTheUnreadableOnesReported) {
  const Libraries libraries;
  const auto result = run_companion({"list", "--long", libraries.faulty});
  EXPECT_EQ(result.standard_output,
            "BAD\tBad part\t\t1\t4\t\t\n"
            "GOOD\tGood part\tU\t1\t2\tSOIC8\tOp amp, single\n"
            "NODATA\tNODATA\t\t\t\t\t\n");
  EXPECT_EQ(result.standard_error, "Error: NODATA: " + no_data_error(libraries.faulty) + "\n");
  EXPECT_EQ(result.exit_status, 1);

  const auto json = run_companion({"list", "--long", "--json", libraries.clean, libraries.faulty});
  EXPECT_EQ(json.exit_status, 1);
  const auto rows = nlohmann::json::parse(json.standard_output);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], nlohmann::json({{"library", libraries.clean},
                                     {"storage_name", "GOOD"},
                                     {"full_name", "GOOD"},  // no SectionKeys to name it
                                     {"designator_prefix", "U"},
                                     {"part_count", 1},
                                     {"pin_count", 2},
                                     {"footprints", {"SOIC8"}},
                                     {"description", "Op amp, single"}}));
  EXPECT_EQ(rows[3]["error"], no_data_error(libraries.faulty));

  // The plain listing is as it was.
  EXPECT_EQ(run_companion({"list", libraries.faulty}).standard_output,
            "BAD\tBad part\nGOOD\tGood part\nNODATA\tNODATA\n");
}

TEST(PinsCommand, TableAsTextCsvAndJson) {
  const Libraries libraries;
  const std::string header =
      "component\tpart\tdesignator\tdisplay_name\tname\telectrical_type\tx\ty\torientation\t"
      "length\thidden\n";
  const auto first = run_companion({"pins", libraries.faulty});
  EXPECT_EQ(first.standard_output,
            header + "Bad part\t1\t1\tA\tA\tpassive\t-500\t0\t180\t200\tfalse\n" +
                "Bad part\t1\t1\tB\tB\tpassive\t-500\t-100\t180\t200\tfalse\n" +
                "Bad part\t1\t3\tC, \"clock\"\tC, \"clock\"\tpassive\t-510\t-200\t180\t200\tfalse\n" +
                "Bad part\t1\t4\tGND\tGND\tpassive\t-500\t-300\t180\t200\ttrue\n");
  EXPECT_EQ(first.exit_status, 0);

  const auto csv = run_companion({"pins", "--csv", "--component", "Bad part", libraries.faulty});
  EXPECT_NE(csv.standard_output.find(
                "\r\nBad part,1,3,\"C, \"\"clock\"\"\",\"C, \"\"clock\"\"\",passive,-510,-200,180,200,false\r\n"),
            std::string::npos);

  const auto all = run_companion({"pins", "--all", "--json", libraries.faulty});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_EQ(all.standard_error, "Error: NODATA: " + no_data_error(libraries.faulty) + "\n");
  const auto rows = nlohmann::json::parse(all.standard_output);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4], nlohmann::json({{"component", "Good part"},
                                     {"part", 1},
                                     {"designator", "1"},
                                     {"display_name", "IN"},
                                     {"name", "IN"},
                                     {"electrical_type", "passive"},
                                     {"x", -500},
                                     {"y", 0},
                                     {"orientation", 180},
                                     {"length", 200},
                                     {"hidden", false}}));

  const auto unknown = run_companion({"pins", "--component", "nothing", libraries.faulty});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.standard_output, "");
  EXPECT_EQ(unknown.standard_error, "Error: no component nothing in SchLib\n");

  const auto both = run_companion({"pins", "--csv", "--json", libraries.faulty});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.standard_output, "");
}

// Every real library is checked whole: the components lint cannot read are exactly those the
// long listing reports, each once; everything else has its facts, and findings come sorted.
TEST(LibraryChecksCorpus, EveryComponentIsCheckedAndListed) {
  std::vector<std::string> libraries;
  for (const auto& path : test_support::corpus_libraries()) libraries.push_back(path.string());
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), libraries.begin(), libraries.end());
    return run_companion(arguments);
  };

  const auto lint = run({"lint", "--json", "--enable", "hidden-pin"});
  EXPECT_EQ(lint.standard_error, "");
  EXPECT_EQ(lint.exit_status, 1);
  const auto findings = nlohmann::json::parse(lint.standard_output);
  const auto key = [](const nlohmann::json& finding) {
    return std::tuple(finding["library"].get<std::string>(), finding["component"].get<std::string>(),
                      finding["part"].is_null() ? 0 : finding["part"].get<int>());
  };
  std::vector<std::string> unreadable_in_lint;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (findings[i]["rule"] == "unreadable-component") {
      unreadable_in_lint.push_back(findings[i]["library"].get<std::string>() + ": " +
                                   findings[i]["storage_name"].get<std::string>() + ": " +
                                   findings[i]["message"].get<std::string>());
    }
    if (i > 0) {
      EXPECT_LE(key(findings[i - 1]), key(findings[i])) << findings[i].dump();
    }
  }

  const auto listing = run({"list", "--long", "--json"});
  std::vector<std::string> unreadable_in_listing;
  std::size_t components = 0;
  for (const auto& row : nlohmann::json::parse(listing.standard_output)) {
    ++components;
    if (row.contains("error")) {
      unreadable_in_listing.push_back(row["library"].get<std::string>() + ": " +
                                      row["storage_name"].get<std::string>() + ": " +
                                      row["error"].get<std::string>());
    } else {
      EXPECT_GE(row["part_count"].get<int>(), 1) << row.dump();
    }
  }
  std::string errors;
  for (const auto& line : unreadable_in_listing) errors += "Error: " + line + "\n";
  std::ranges::sort(unreadable_in_listing);
  std::ranges::sort(unreadable_in_lint);
  EXPECT_EQ(unreadable_in_listing, unreadable_in_lint);
  EXPECT_EQ(listing.standard_error, errors);
  EXPECT_EQ(listing.exit_status, errors.empty() ? 0 : 1);

  const auto names = run({"list"}).standard_output;
  EXPECT_EQ(components, static_cast<std::size_t>(std::count(names.begin(), names.end(), '\n')));
}

}  // namespace
