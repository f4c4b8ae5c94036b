// `lint`, `list --long` and `pins` as a process: their output forms, sorting, exit statuses and
// errors, on small libraries built here. The rules themselves are tested as functions in
// library_checks_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cfb_builder.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/process.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::literals;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::DataStream;
using test_support::storage;
using test_support::stream;

// left_pin ORs this into the conglomerate byte; only pin 4 of "Bad part" carries it, so the
// hidden-pin rule reports exactly one pin, GND.
constexpr std::uint8_t hidden = 0x04;  // pin flag

/// A pin on the left edge of a body at x = -300 mil, 200 mil long: its electrical end is at
/// x = -500 (-510 with `x` = -31).
test_support::PinRecord left_pin(const std::string& number, const std::string& name,
                                 std::int16_t y, std::int16_t x = -30,
                                 std::uint8_t flags = 0) {
  // Positions and length count in tens of mil: y = -10 is printed as -100 by `pins`, length 20 as
  // 200, and a pin pointing left is printed with orientation 180.
  return {.owner_part = 1,
          .electrical = test_support::electrical::passive,
          .conglomerate = static_cast<std::uint8_t>(test_support::conglomerate_points_left | flags),
          .length = 20,
          .x = x,
          .y = y,
          .name = name,
          .number = number};
}

// A component that passes every default rule: designator "U?" has the prefix U, it has a
// description, record 45 gives it the footprint SOIC8, and its two pins differ and end on the
// grid. PartCount=2 is listed as 1 part, as PartCount 2000000 is reported as 1999999 parts further
// down.
DataStream good_part() {
  DataStream data;
  // The `s` suffix keeps the trailing NUL inside each std::string; a plain literal would stop at
  // the \0 and the record would lose its terminator.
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
  // PartCount=2 gives one part, and the designator "?" has no prefix. Pin 3's x of -31 makes its
  // end -510, and its name holds a comma and quotes so the CSV quoting and text escaping are
  // exercised.
  DataStream bad;
  bad.property("|RECORD=1|LibReference=Bad part|PartCount=2|\0"s)
      .property("|RECORD=34|OwnerPartId=-1|Text=?|Name=Designator|\0"s)
      .pin(left_pin("1", "A", 0))
      .pin(left_pin("1", "B", -10))
      .pin(left_pin("3", "C, \"clock\"", -20, -31))
      .pin(left_pin("4", "GND", -30, -30, hidden));
  // Maps display names to storage names: "Good part" to GOOD and "Bad part" to BAD. NODATA has no
  // key, so it is listed and reported under its storage name in both columns.
  const std::string keys =
      "|KeyCount=2|LibRef0=Good part|SectionKey0=GOOD|LibRef1=Bad part|SectionKey1=BAD\0"s;
  // Three component storages sit under the root beside FileHeader and SectionKeys; NODATA holds
  // only a stream named "Other", which is what makes it unreadable.
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          stream("SectionKeys", DataStream{}.property(keys).bytes),
                          storage("GOOD", {stream("Data", good_part().bytes)}),
                          storage("BAD", {stream("Data", bad.bytes)}),
                          storage("NODATA", {stream("Other", "x"sv)})}))
      .bytes;
}

// Has no SectionKeys stream, so GOOD is named only by its storage: `list --long` gives "GOOD" as
// full_name, and `pins --component "Good part"` finds nothing in this library.
std::vector<std::uint8_t> clean_library() {
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          storage("GOOD", {stream("Data", good_part().bytes)})}))
      .bytes;
}

// Members are initialised in declaration order, so scratch exists before the writes that use it;
// moving it below them would write into an unconstructed directory. The names zeta and alpha make
// alpha.SchLib sort first even when it is passed last. missing is a path in the scratch folder
// that is never written.
struct Libraries {
  ScratchDirectory scratch;
  std::string faulty = scratch.write("zeta.SchLib", faulty_library());
  std::string clean = scratch.write("clean.SchLib", clean_library());
  // As the tests show, this library holds one component P with one input pin IN0, and lint reports
  // only an empty-designator warning for it.
  std::string pins_only = scratch.write("alpha.SchLib", test_support::library_with_pins("P", 1, 0));
  std::string missing = (scratch.path() / "missing.SchLib").string();
};

/// The error of the component without a Data stream, as the library reports it (and `svg`
/// after "LIB: damaged library: ").
std::string no_data_error(const std::string& library) {
  // The message comes from `svg` so the other tests compare against the program's own text for
  // NODATA instead of hard-coding it.
  const auto result = run_companion({"svg", "--preview", "--component", "NODATA", library});
  EXPECT_EQ(result.exit_status, 1);
  const std::string prefix = "Error: " + library + ": damaged library: ";
  EXPECT_TRUE(result.standard_error.starts_with(prefix)) << result.standard_error;
  // Cuts off the prefix and the final newline: "Error: LIB: damaged library: MSG\n" gives "MSG".
  // The EXPECTs above report a failure but do not stop the caller.
  return result.standard_error.substr(prefix.size(),
                                      result.standard_error.size() - prefix.size() - 1);
}

// Arguments come as zeta, clean, alpha, but output is sorted by library path, then by component
// ("Bad part" before "NODATA"). Bad part's missing description and footprint are not reported,
// because those rules are off unless enabled.
TEST(LintCommand, FindingsSortedByLibraryComponentAndPartExitOne) {
  const Libraries libraries;
  const auto result = run_companion({"lint", libraries.faulty, libraries.clean, libraries.pins_only});
  const std::string& z = libraries.faulty;
  const std::string& a = libraries.pins_only;
  EXPECT_EQ(result.standard_output,
            a + ": P: empty-designator: the component has no designator\n" +
            z + ": Bad part: duplicate-pin: designator 1 is on 2 pins: A and B\n" +
            z + ": Bad part: pin-off-grid: pin 3 (C, \"clock\") ends at (-510, -200), off the 100 mil grid\n" +
            z + ": Bad part: designator-prefix: designator \"?\" has no prefix before its ?\n" +
            z + ": NODATA: unreadable-component: " + no_data_error(z) + "\n");
  EXPECT_EQ(result.standard_error, "");
  // Status 1 comes from the error findings: duplicate-pin and unreadable-component.
  EXPECT_EQ(result.exit_status, 1);

  // No findings at all: nothing is printed and the status is 0.
  const auto clean = run_companion({"lint", libraries.clean});
  EXPECT_EQ(clean.standard_output, "");
  EXPECT_EQ(clean.standard_error, "");
  EXPECT_EQ(clean.exit_status, 0);
}

// Alone, alpha.SchLib exits 0 (one warning), so status 2 here comes only from the library that
// cannot be read. With several libraries, the read error is prefixed by the library's path.
TEST(LintCommand, AnUnreadableLibraryIsTroubleAndTheOthersAreStillChecked) {
  const Libraries libraries;
  const auto result = run_companion({"lint", libraries.missing, libraries.pins_only});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_error, "Error: " + libraries.missing + ": read .SchLib " +
                                       libraries.missing + ": No such file or directory (os error 2)\n");
  // Position 0 means alpha.SchLib was still checked and its finding opens the output.
  EXPECT_EQ(result.standard_output.find(libraries.pins_only + ": P: empty-designator: "), 0u);

  // With one library, the error line has no library prefix before "read .SchLib".
  const auto alone = run_companion({"lint", libraries.missing});
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.standard_output, "");
  EXPECT_EQ(alone.standard_error, "Error: read .SchLib " + libraries.missing +
                                      ": No such file or directory (os error 2)\n");
}

// Each part is one more walk over the component's records: a damaged part count is not
// followed into millions of walks.
TEST(LintCommand, APartCountBeyondReasonIsAnUnreadableComponent) {
  // Each one_component call writes a one-component library: the given first record, then `pins`
  // pins numbered from 1, all named A at y 0.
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
  // PartCount=2000000 claims 1999999 parts against one pin record; lint turns that into an
  // unreadable-component finding with status 1 instead of walking the records once per part.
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
  // `text` reports the refusal twice: as an error line inside its own output and on standard
  // error, prefixed with the component's name.
  EXPECT_EQ(text.standard_output,
            "component \"MODES\" storage \"MODES\"\n\"MODES\": error \"" + message + "\"\n");
  EXPECT_EQ(text.standard_error, "Error: component \"MODES\": " + message + "\n");
  EXPECT_EQ(text.exit_status, 1);
  // Display mode 0 alone is 400 drawings: lint reads them.
  EXPECT_EQ(run_companion({"lint", modes_library}).standard_output.find("unreadable"),
            std::string::npos);
}

// The same four findings as the text form for zeta.SchLib, as an array of objects. findings[0] is
// duplicate-pin because the findings are sorted, and findings[3] is NODATA's, since NODATA sorts
// after "Bad part".
TEST(LintCommand, JsonHoldsTheSameFindings) {
  const Libraries libraries;
  const auto result = run_companion({"lint", "--json", libraries.faulty});
  EXPECT_EQ(result.exit_status, 1);
  const auto findings = nlohmann::json::parse(result.standard_output);
  ASSERT_EQ(findings.size(), 4u);
  // part is null for this component-wide finding, and storage_name "BAD" comes next to the display
  // name from SectionKeys.
  EXPECT_EQ(findings[0], nlohmann::json({{"library", libraries.faulty},
                                         {"component", "Bad part"},
                                         {"storage_name", "BAD"},
                                         {"part", nullptr},
                                         {"rule", "duplicate-pin"},
                                         {"severity", "error"},
                                         {"message", "designator 1 is on 2 pins: A and B"}}));
  EXPECT_EQ(findings[3]["rule"], "unreadable-component");

  const auto clean = run_companion({"lint", "--json", libraries.clean});
  EXPECT_EQ(clean.exit_status, 0);
  // With no findings the JSON form is an empty array, not empty output.
  EXPECT_EQ(clean.standard_output, "[]\n");
}

// Disabling unreadable-component drops NODATA, and --grid 10 accepts pin 3's -510 (a multiple of
// 10 but not of 100), so pin-off-grid vanishes. Enabling hidden-pin adds GND. The two disabled
// missing-* rules are already absent from the default output.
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
  // 13 newline-ended lines, one per rule, matching the 13 rules in the SARIF driver below. Each
  // line has a padded name column, a severity column and a description.
  EXPECT_EQ(std::count(list.standard_output.begin(), list.standard_output.end(), '\n'), 13);
  EXPECT_EQ(list.standard_output.find("unreadable-component  error    A component that cannot be read"),
            0u);
  EXPECT_NE(list.standard_output.find("\nunknown-mark          warning  Informational: each pin mark"),
            std::string::npos);

  // Each bad invocation must exit 2, print nothing on standard output, and print one "Error: "
  // line; "nan" is refused like 0, and --max-warnings refuses negatives.
  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  };
  for (const Row& row : {
           Row{{"lint", "--enable", "no-such-rule", libraries.clean},
               "--enable: unknown rule no-such-rule (see lint --list-rules)"},
           Row{{"lint", "--grid", "0", libraries.clean},
               "--grid must be a number of mils above 0 (see --help)"},
           Row{{"lint", "--grid", "nan", libraries.clean},
               "--grid must be a number of mils above 0 (see --help)"},
           Row{{"lint"}, "lint: LIB is required (see --help)"},
           Row{{"lint", "--max-warnings", "-1", libraries.clean},
               "--max-warnings must be a whole number, 0 or more (see --help)"},
           Row{{"lint", "--format", "xml", libraries.clean},
               "--format: xml not in {text,json,sarif} (see --help)"},
       }) {
    // One line, with one hint.
    SCOPED_TRACE(row.error);
    // SCOPED_TRACE attaches the expected message to any failure in this row, so a failing row can
    // be told apart inside the loop.
    const auto usage = run_companion(row.arguments);
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_EQ(usage.standard_output, "");
    EXPECT_EQ(usage.standard_error, "Error: " + row.error + "\n");
  }
}

// By default only errors fail; --werror and --max-warnings let warnings fail too.
TEST(LintCommand, ErrorsFailWarningsOnlyWhenAskedTo) {
  // alpha.SchLib has only the empty-designator warning, so it passes by default. --werror fails
  // it, and --max-warnings N fails it only when its 1 warning exceeds N: 1 passes, 0 fails.
  const Libraries libraries;
  struct Row {
    std::vector<std::string> options;
    std::string library;
    int status;
  };
  // alpha.SchLib: one warning; zeta.SchLib: a duplicate pin (an error) among them.
  for (const Row& row : {Row{{}, libraries.pins_only, 0}, Row{{"--werror"}, libraries.pins_only, 1},
                         Row{{"--max-warnings", "1"}, libraries.pins_only, 0},
                         Row{{"--max-warnings", "0"}, libraries.pins_only, 1},
                         Row{{}, libraries.faulty, 1},
                         Row{{"--disable", "duplicate-pin,unreadable-component"}, libraries.faulty, 0},
                         Row{{"--werror"}, libraries.clean, 0}}) {
    // The command is assembled as lint, then the row's options, then the library path last.
    std::vector<std::string> arguments{"lint"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back(row.library);
    SCOPED_TRACE(testing::PrintToString(arguments));
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, row.status);
    // No settings file lies in or above a Libraries scratch folder, so standard error stays empty
    // on every row.
    EXPECT_EQ(result.standard_error, "");
  }
}

/// A scratch folder with a settings file and a library below it, in a folder of its own.
struct Settings {
  // The library sits two folders below the settings file (libs/deep/zeta.SchLib under
  // schlib-lint.toml), so the tests exercise the upward search.
  ScratchDirectory scratch;
  std::string library;
  std::string settings;

  explicit Settings(const std::string& toml) {
    // The nested folders are created before the library is written into them.
    std::filesystem::create_directories(scratch.path() / "libs" / "deep");
    library = scratch.write("libs/deep/zeta.SchLib", faulty_library());
    // The TOML text is copied byte for byte; no terminator is added.
    settings = scratch.write("schlib-lint.toml", std::vector<std::uint8_t>(toml.begin(), toml.end()));
  }
};

// From the file: grid 10 drops pin-off-grid, hidden-pin and missing-footprint are enabled, and
// missing-description stays off. The first waiver covers Bad part's missing-footprint, since the
// pattern zeta.* matches this library although its path has folders before the name. The second
// has only a rule, so it waives every unreadable-component, including NODATA's.
TEST(LintCommand, TheNearestSettingsFileChoosesRulesGridAndWaivers) {
  const Settings folder(R"(grid = 10
enable = ["hidden-pin", "missing-footprint"]
disable = ["missing-description"]

[[waive]]
rule = "missing-footprint"
library = "zeta.*"
component = "Bad*"
reason = "a graphic symbol, no part"

[[waive]]
rule = "unreadable-component"
reason = "known damaged"

[[waive]]
rule = "duplicate-pin"
component = "Good*"
reason = "matches nothing"
)");
  const std::string at = folder.library + ": Bad part: ";
  const auto result = run_companion({"lint", "--summary", "--report-unused-waivers", folder.library});
  // The totals count 1 error (duplicate-pin), 2 warnings (designator-prefix, hidden-pin) and 2
  // waived findings. Only rules with a finding or a waiver get a line, so pin-off-grid is absent;
  // the library line counts 3 shown and 2 waived.
  EXPECT_EQ(result.standard_output,
            at + "duplicate-pin: designator 1 is on 2 pins: A and B\n" +
            at + "designator-prefix: designator \"?\" has no prefix before its ?\n" +
            at + "hidden-pin: pin 4 (GND) is hidden\n"
            "summary: 1 error, 2 warnings, 2 waived\n"
            "  unreadable-component (error): 0, 1 waived\n"
            "  duplicate-pin (error): 1\n"
            "  designator-prefix (warning): 1\n"
            "  missing-footprint (warning): 0, 1 waived\n"
            "  hidden-pin (warning): 1\n"
            "  " + folder.library + ": 3, 2 waived\n");
  EXPECT_EQ(result.standard_error,
            "lint: settings from " + folder.settings + "\n" + folder.settings +
                ":15:1: warning: the waiver matched nothing (duplicate-pin, library *, "
                "component Good*)\n");
  // The unwaived duplicate-pin error still fails the run.
  EXPECT_EQ(result.exit_status, 1);

  // The command line wins over the file; --config over any file found.
  const auto line = run_companion({"lint", "--enable", "missing-description", "--disable",
                                   "hidden-pin,duplicate-pin", folder.library});
  // The command line overrides the file rule by rule: missing-description returns, hidden-pin and
  // duplicate-pin go, and the file's waivers still hide missing-footprint and NODATA. Only
  // warnings remain, so the status is 0.
  EXPECT_EQ(line.standard_output,
            at + "designator-prefix: designator \"?\" has no prefix before its ?\n" +
            at + "missing-description: the component has no description\n");
  EXPECT_EQ(line.exit_status, 0);
  const std::string empty = folder.scratch.write("empty.toml", std::vector<std::uint8_t>{});
  // An empty --config file replaces the one found, so hidden-pin and missing-footprint fall back
  // to off.
  const auto config = run_companion({"lint", "--config", empty, folder.library});
  EXPECT_NE(config.standard_output.find(at + "designator-prefix: "), std::string::npos);
  EXPECT_EQ(config.standard_output.find("hidden-pin"), std::string::npos);
  EXPECT_EQ(config.standard_output.find("missing-footprint"), std::string::npos);
}

// A settings file two folders up that waives everything: the run says which file it read
// (unless --quiet), and the JSON and SARIF name it; --no-config reads none, and the search ends
// at a repository's root.
TEST(LintCommand, TheSettingsFileReadIsNamed) {
  // A [[waive]] with only a reason matches every finding, so a run that reads the file prints
  // nothing and exits 0.
  const Settings folder("[[waive]]\nreason = \"everything\"\n");
  const std::string note = "lint: settings from " + folder.settings + "\n";
  struct Row {
    std::vector<std::string> options;
    std::string standard_error;
    int status;
  };
  // --quiet removes only the note. --no-config reads no file, so the findings return with status
  // 1. An explicit --config of the same file still prints the note.
  for (const Row& row : {Row{{}, note, 0}, Row{{"--quiet"}, "", 0}, Row{{"--no-config"}, "", 1},
                         Row{{"--config", folder.settings}, note, 0}}) {
    std::vector<std::string> arguments{"lint"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.push_back(folder.library);
    SCOPED_TRACE(testing::PrintToString(arguments));
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.standard_error, row.standard_error);
    EXPECT_EQ(result.exit_status, row.status);
    // Output is empty exactly when everything was waived, that is when the status is 0.
    EXPECT_EQ(result.standard_output.empty(), row.status == 0);
  }
  const auto both = run_companion({"lint", "--no-config", "--config", folder.settings, folder.library});
  // --no-config and --config together are a usage error.
  EXPECT_EQ(both.exit_status, 2);

  const auto json = run_companion({"lint", "--json", "--summary", "--quiet", folder.library});
  // "settings" is an array of the files read, here the one found two folders up.
  EXPECT_EQ(nlohmann::json::parse(json.standard_output)["summary"]["settings"],
            nlohmann::json::array({folder.settings}));
  const auto sarif = run_companion({"lint", "--format", "sarif", "--quiet", folder.library});
  const auto artifacts = nlohmann::json::parse(sarif.standard_output)["runs"][0]["artifacts"];
  // A file found by the search is tagged toolSpecifiedConfiguration; one named by --config is
  // tagged userSpecifiedConfiguration further down.
  EXPECT_EQ(artifacts, nlohmann::json::parse(R"([{"location": {"uri": "file://)" + folder.settings +
                                             R"("}, "roles": ["toolSpecifiedConfiguration"]}])"));

  // A folder holding .git between the library and the file: the search stops there.
  std::filesystem::create_directories(folder.scratch.path() / "libs" / ".git");
  // The search starts at libs/deep and stops at libs, which now holds .git, so the file at the
  // scratch root is not read: no note, and the findings fail the run.
  const auto bounded = run_companion({"lint", folder.library});
  EXPECT_EQ(bounded.standard_error, "");
  EXPECT_EQ(bounded.exit_status, 1);
}

TEST(LintCommand, AMalformedSettingsFileIsTroubleWithItsLineAndColumn) {
  struct Row {
    std::string toml;
    std::string error;
  };
  for (const Row& row : {
           // Each row pairs a TOML text with the expected ":line:column: message" after the file's
           // path. "grid = " is 7 characters, so the value sits at column 8.
           Row{"grid = \n", ":1:8: "},
           Row{"grid = 0\n", ":1:8: grid must be a number of mils above 0"},
           Row{"enable = [\"hidden-pin\", \"no-such\"]\n",
               ":1:25: unknown rule no-such (see lint --list-rules)"},
           Row{"disable = \"hidden-pin\"\n", ":1:11: disable must be a list of rule names"},
           Row{"\ngrids = 50\n", ":2:1: unknown key grids (the keys are grid, enable, disable and [[waive]])"},
           Row{"[[waive]]\nrule = \"hidden-pin\"\n", ":1:1: a [[waive]] needs a reason"},
           Row{"[[waive]]\nreason = \"x\"\nparts = 2\n", ":3:1: unknown key parts in [[waive]]"},
           Row{"[waive]\nreason = \"x\"\n", ":1:1: waive must be tables, written [[waive]]"},
       }) {
    SCOPED_TRACE(row.toml);
    const Settings folder(row.toml);
    const auto result = run_companion({"lint", folder.library});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    // Position 0 checks the whole prefix "Error: <settings path>:line:col: ". The first row checks
    // only the location, not the message.
    EXPECT_EQ(result.standard_error.find("Error: " + folder.settings + row.error), 0u)
        << result.standard_error;
  }
  const ScratchDirectory scratch;
  // A --config naming an absent file is trouble (status 2) and reports the system error under that
  // path.
  const auto missing = run_companion({"lint", "--config", (scratch.path() / "no.toml").string(),
                                      scratch.write("a.SchLib", clean_library())});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.standard_error,
            "Error: " + (scratch.path() / "no.toml").string() + ": No such file or directory (os error 2)\n");
  // A file that never ends is refused once it passes the most a settings file may have.
  const auto endless = run_companion({"lint", "--config", "/dev/zero", (scratch.path() / "a.SchLib").string()});
  EXPECT_EQ(endless.exit_status, 2);
  EXPECT_EQ(endless.standard_error,
            "Error: /dev/zero: more than 1048576 bytes, the most a settings file may have\n");
}

// With --summary the JSON becomes an object of findings and summary. The 4 findings split into 2
// errors (duplicate-pin, unreadable-component) and 2 warnings (pin-off-grid, designator-prefix).
TEST(LintCommand, SummaryAndFindingsAsJson) {
  const Libraries libraries;
  const auto result = run_companion({"lint", "--format", "json", "--summary", libraries.faulty});
  EXPECT_EQ(result.exit_status, 1);
  const auto document = nlohmann::json::parse(result.standard_output);
  EXPECT_EQ(document["findings"].size(), 4u);
  EXPECT_EQ(document["summary"]["errors"], 2);
  EXPECT_EQ(document["summary"]["warnings"], 2);
  EXPECT_EQ(document["summary"]["libraries"],
            nlohmann::json::parse(R"([{"library": ")" + libraries.faulty +
                                  R"(", "findings": 4, "waived": 0}])"));
}

// The SARIF log validates against the published SARIF 2.1.0 schema, and says what the lines say.
TEST(LintCommand, SarifValidatesAgainstItsSchema) {
  // The empty file passed with --config appears in the log as a userSpecifiedConfiguration
  // artifact.
  const Libraries libraries;
  // An empty settings file, so that the log lists it too.
  const std::string settings = libraries.scratch.write("empty.toml", std::vector<std::uint8_t>{});
  const auto result = run_companion({"lint", "--format", "sarif", "--summary", "--config", settings,
                                     libraries.faulty, libraries.pins_only});
  EXPECT_EQ(result.exit_status, 1);
  const auto log = nlohmann::json::parse(result.standard_output);
  const auto& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["rules"].size(), 13u);
  // The 5 results are zeta.SchLib's 4 findings plus alpha.SchLib's 1. Sorting puts alpha's finding
  // at results[0], so duplicate-pin is at index 1.
  ASSERT_EQ(run["results"].size(), 5u);
  const auto& duplicate = run["results"][1];
  EXPECT_EQ(duplicate["ruleId"], "duplicate-pin");
  EXPECT_EQ(duplicate["level"], "error");
  EXPECT_EQ(duplicate["message"]["text"], "Bad part: designator 1 is on 2 pins: A and B");
  EXPECT_EQ(duplicate["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            "file://" + libraries.faulty);
  // ruleIndex must point into the driver's rules array at the entry with the same id.
  EXPECT_EQ(run["tool"]["driver"]["rules"][duplicate["ruleIndex"].get<std::size_t>()]["id"],
            "duplicate-pin");
  EXPECT_EQ(run["properties"]["summary"]["errors"], 2);
  EXPECT_EQ(run["artifacts"][0]["location"]["uri"], "file://" + settings);
  EXPECT_EQ(run["artifacts"][0]["roles"], nlohmann::json::array({"userSpecifiedConfiguration"}));

  // The schema is the published one (tests/companion/commands/sarif-schema-2.1.0.json, its "id"
  // says where from); Debian's python3-jsonschema validates against it.
  const std::string log_path = libraries.scratch.write(
      "lint.sarif", std::vector<std::uint8_t>(result.standard_output.begin(), result.standard_output.end()));
  // The script goes in as $0 and the two paths as $1 and $2; exec lets the status be python3's
  // own. The script exits 77 when jsonschema cannot be imported, and the shell gives 127 when
  // python3 cannot be found; both skip the test instead of failing it.
  const auto validation = test_support::run_process(
      "/bin/sh", {"-c", "exec python3 -c \"$0\" \"$1\" \"$2\"",
                  "import json, sys\n"
                  "try:\n"
                  "    import jsonschema\n"
                  "except ImportError:\n"
                  "    sys.exit(77)\n"
                  "schema = json.load(open(sys.argv[1]))\n"
                  "jsonschema.validate(json.load(open(sys.argv[2])), schema)\n",
                  SOURCE_DIR "/tests/companion/commands/sarif-schema-2.1.0.json", log_path});
  if (validation.exit_status == 77 || validation.exit_status == 127) {
    GTEST_SKIP() << "python3 with jsonschema (Debian python3-jsonschema, scripts/setup) is not "
                    "installed";
  }
  EXPECT_EQ(validation.exit_status, 0) << validation.standard_error;
}

// Tab-separated columns: storage, name, designator prefix, part count, pin count, footprints,
// description, in storage-name order. BAD has no prefix, since its designator is "?". NODATA keeps
// its storage name as its name, leaves every other field empty, and its error goes to standard
// error prefixed by the component and sets status 1.
TEST(ListLong, FactsPerComponentAndTheUnreadableOnesReported) {
  const Libraries libraries;
  const auto result = run_companion({"list", "--long", libraries.faulty});
  EXPECT_EQ(result.standard_output,
            "BAD\tBad part\t\t1\t4\t\t\n"
            "GOOD\tGood part\tU\t1\t2\tSOIC8\tOp amp, single\n"
            "NODATA\tNODATA\t\t\t\t\t\n");
  EXPECT_EQ(result.standard_error, "Error: NODATA: " + no_data_error(libraries.faulty) + "\n");
  EXPECT_EQ(result.exit_status, 1);

  // Two libraries give 4 rows, clean.SchLib's GOOD first in argument order. rows[3] is NODATA,
  // which carries an "error" field in place of its facts.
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

// Without --component or --all, only Bad part's pins are printed and NODATA is never read, so the
// status is 0. x and y are the electrical ends: -300 mil minus 200 gives -500, and pin 3 gives
// -510. GND is the only hidden pin.
TEST(PinsCommand, TableAsTextCsvAndJson) {
  const Libraries libraries;
  const std::string header =
      "component\tpart\tdesignator\tdisplay_name\tname\telectrical_type\tx\ty\torientation\t"
      "length\thidden\tpackage_length\tfunctions\n";
  const auto first = run_companion({"pins", libraries.faulty});
  EXPECT_EQ(first.standard_output,
            header + "Bad part\t1\t1\tA\tA\tpassive\t-500\t0\t180\t200\tfalse\t\t\n" +
                "Bad part\t1\t1\tB\tB\tpassive\t-500\t-100\t180\t200\tfalse\t\t\n" +
                "Bad part\t1\t3\tC, \"clock\"\tC, \"clock\"\tpassive\t-510\t-200\t180\t200\tfalse\t\t\n" +
                "Bad part\t1\t4\tGND\tGND\tpassive\t-500\t-300\t180\t200\ttrue\t\t\n");
  EXPECT_EQ(first.exit_status, 0);

  const auto csv = run_companion({"pins", "--csv", "--component", "Bad part", libraries.faulty});
  // CSV quotes a field that holds a comma or a quote and doubles each inner quote: C, "clock"
  // becomes "C, ""clock""". Rows end with \r\n.
  EXPECT_NE(csv.standard_output.find(
                "\r\nBad part,1,3,\"C, \"\"clock\"\"\",\"C, \"\"clock\"\"\",passive,-510,-200,180,200,false,,\r\n"),
            std::string::npos);

  // --all reads all three components: 4 Bad part rows plus 2 Good part rows. rows[4] is therefore
  // Good part's first pin. NODATA's error sets status 1.
  const auto all = run_companion({"pins", "--all", "--json", libraries.faulty});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_EQ(all.standard_error, "Error: NODATA: " + no_data_error(libraries.faulty) + "\n");
  const auto rows = nlohmann::json::parse(all.standard_output);
  ASSERT_EQ(rows.size(), 6u);
  // An empty package_length becomes null in JSON, and empty functions become an empty array.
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
                                     {"hidden", false},
                                     {"package_length", nullptr},
                                     {"functions", nlohmann::json::array()}}));

  // The component not found is named with the library it was looked for in.
  const auto unknown = run_companion({"pins", "--component", "nothing", libraries.faulty});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.standard_output, "");
  EXPECT_EQ(unknown.standard_error, "Error: no component nothing in " + libraries.faulty + " (see: tarvel-altium-schlib list " +
                                        libraries.faulty + ")\n");

  // --csv and --json together are a usage error, and nothing is printed.
  const auto both = run_companion({"pins", "--csv", "--json", libraries.faulty});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.standard_output, "");
}

// Several libraries: one table, each row after its library's path; a library that fails is its
// own error line, named by its path, and the others are printed.
TEST(PinsCommand, SeveralLibrariesInOneTable) {
  // Unlike lint, pins gives status 1 here, not 2, for the library that cannot be read; the read
  // error goes to standard error while the other libraries' rows are printed. A library column
  // leads each row.
  const Libraries libraries;
  const auto text = run_companion({"pins", libraries.pins_only, libraries.missing, libraries.faulty});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_EQ(text.standard_output,
            "library\tcomponent\tpart\tdesignator\tdisplay_name\tname\telectrical_type\tx\ty\t"
            "orientation\tlength\thidden\tpackage_length\tfunctions\n" +
                libraries.pins_only + "\tP\t1\t1\tIN0\tIN0\tinput\t-500\t0\t180\t200\tfalse\t\t\n" +
                libraries.faulty + "\tBad part\t1\t1\tA\tA\tpassive\t-500\t0\t180\t200\tfalse\t\t\n" +
                libraries.faulty + "\tBad part\t1\t1\tB\tB\tpassive\t-500\t-100\t180\t200\tfalse\t\t\n" +
                libraries.faulty +
                "\tBad part\t1\t3\tC, \"clock\"\tC, \"clock\"\tpassive\t-510\t-200\t180\t200\tfalse\t\t\n" +
                libraries.faulty + "\tBad part\t1\t4\tGND\tGND\tpassive\t-500\t-300\t180\t200\ttrue\t\t\n");
  EXPECT_TRUE(text.standard_error.starts_with("Error: read .SchLib " + libraries.missing + ": "))
      << text.standard_error;

  // clean.SchLib has no SectionKeys, so "Good part" is not found there and gets its own error
  // line. Both of zeta.SchLib's Good part pins are still printed.
  const auto named = run_companion({"pins", "--json", "--component", "Good part", libraries.clean,
                                    libraries.faulty});
  EXPECT_EQ(named.exit_status, 1);
  EXPECT_EQ(named.standard_error,
            "Error: " + libraries.clean + ": no component Good part in SchLib\n");
  const auto rows = nlohmann::json::parse(named.standard_output);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["library"], libraries.faulty);
  EXPECT_EQ(rows[0]["component"], "Good part");

  // The same path given twice still counts as several libraries, so the library column appears.
  const auto csv = run_companion({"pins", "--csv", libraries.pins_only, libraries.pins_only});
  EXPECT_TRUE(csv.standard_output.starts_with("library,component,part,")) << csv.standard_output;
}

// Every real library is checked whole: the components lint cannot read are exactly those the
// long listing reports, each once; everything else has its facts, and findings come sorted.
TEST(LibraryChecksCorpus, EveryComponentIsCheckedAndListed) {
  // The test is skipped when no corpus libraries are found.
  std::vector<std::string> libraries;
  for (const auto& path : test_support::corpus_libraries()) libraries.push_back(path.string());
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  // run takes its arguments by value so it can append every corpus path to its own copy.
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), libraries.begin(), libraries.end());
    return run_companion(arguments);
  };

  const auto lint = run({"lint", "--json", "--enable", "hidden-pin"});
  EXPECT_EQ(lint.standard_error, "");
  EXPECT_EQ(lint.exit_status, 1);
  const auto findings = nlohmann::json::parse(lint.standard_output);
  // The sort key is library, component, part, with a null part ordered as 0; consecutive findings
  // must not go down.
  const auto key = [](const nlohmann::json& finding) {
    return std::tuple(finding["library"].get<std::string>(), finding["component"].get<std::string>(),
                      finding["part"].is_null() ? 0 : finding["part"].get<int>());
  };
  // Each unreadable component is written as "library: storage: message", the same form the listing
  // loop builds, so the two sets can be compared.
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
      // Every component the listing could read reports at least one part.
      EXPECT_GE(row["part_count"].get<int>(), 1) << row.dump();
    }
  }
  std::string errors;
  // The expected standard error is built before sorting, because the listing prints its errors in
  // its own row order.
  for (const auto& line : unreadable_in_listing) errors += "Error: " + line + "\n";
  // Both lists are sorted before comparing, since lint orders findings by component name while the
  // listing orders rows by storage.
  std::ranges::sort(unreadable_in_listing);
  std::ranges::sort(unreadable_in_lint);
  EXPECT_EQ(unreadable_in_listing, unreadable_in_lint);
  EXPECT_EQ(listing.standard_error, errors);
  EXPECT_EQ(listing.exit_status, errors.empty() ? 0 : 1);

  const auto names = run({"list"}).standard_output;
  // The plain listing has one line per component, so its line count must equal the rows of the
  // long listing.
  EXPECT_EQ(components, static_cast<std::size_t>(std::count(names.begin(), names.end(), '\n')));
}

}  // namespace
