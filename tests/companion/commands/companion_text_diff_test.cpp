// `text` and `diff` as processes, on libraries built in code: the text of a library, a real git
// repository that shows a renamed pin as its one changed line, the difference of two libraries
// as lines and JSON, and the statuses of trouble.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/record_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;

/// A library of two components: "AMP" (two parts: a body and two pins each, and a power pin of
/// every part) and "R1" (a resistor: two passive pins). `in_name` is the name of AMP's pin 2.
std::vector<std::uint8_t> library(const std::string& in_name = "IN-", bool damaged = false) {
  using test_support::storage;
  using test_support::stream;
  test_support::DataStream amp;
  // The s suffix keeps each record's terminating \0 inside the std::string, so it becomes part of
  // the Data stream's bytes.
  amp.property("|RECORD=1|LibReference=AMP|ComponentDescription=Dual amplifier|PartCount=3|\0"s);
  // Each part's pins are numbered from first: part 1 gets OUT 1 and IN- 2, part 2 gets OUT 5 and
  // IN- 6, as the expected text lists them.
  for (const int part : {1, 2}) {
    const std::string owner = std::to_string(part);
    amp.property("|RECORD=14|Location.X=-10|Location.Y=-20|Corner.X=30|Corner.Y=20|OwnerPartId=" +
                 owner + "|Color=8388608|AreaColor=11599871|IsSolid=T|\0"s);
    const auto first = static_cast<std::int16_t>(part == 1 ? 1 : 5);
    amp.pin({.owner_part = static_cast<std::int16_t>(part),
             .electrical = test_support::electrical::input,
             .conglomerate = test_support::conglomerate_points_left,
             .length = 20,
             .x = -10,
             .y = 10,
             .name = part == 1 ? in_name : "IN-",
             .number = std::to_string(first + 1)});
    amp.pin({.owner_part = static_cast<std::int16_t>(part),
             .electrical = test_support::electrical::output,
             .conglomerate = test_support::conglomerate_points_right,
             .length = 20,
             .x = 30,
             .y = 0,
             .name = "OUT",
             .number = std::to_string(first)});
  }
  // owner_part 0 puts this pin on every part; the text prints it as "AMP" all parts.
  amp.pin({.owner_part = 0,
           .electrical = test_support::electrical::power,
           .conglomerate = test_support::conglomerate_points_right,
           .length = 20,
           .x = 10,
           .y = 20,
           .name = "V+",
           .number = "8"});
  // OwnerPartId=-1 and IsHidden=T give the line parameter "Value" value "TL072" hidden true.
  amp.property("|RECORD=41|Name=Value|Text=TL072|OwnerPartId=-1|IsHidden=T|\0"sv);
  if (damaged) {
    // More points than a component of this size can hold: it cannot be drawn.
    amp.property("|RECORD=6|LocationCount=65535|OwnerPartId=1|\0"sv);
    amp.property("|RECORD=6|LocationCount=65535|OwnerPartId=1|\0"sv);
  }
  // R1 sets no owner part and no y, so both of its pins sit on y 0, printed as ends (-200, 0) and
  // (200, 0).
  test_support::DataStream resistor;
  resistor.property("|RECORD=1|LibReference=R1|PartCount=2|\0"sv);
  resistor.pin({.electrical = test_support::electrical::passive,
                .conglomerate = test_support::conglomerate_points_left,
                .length = 10,
                .x = -10,
                .name = "1",
                .number = "1"});
  resistor.pin({.electrical = test_support::electrical::passive,
                .conglomerate = test_support::conglomerate_points_right,
                .length = 10,
                .x = 10,
                .name = "2",
                .number = "2"});
  return test_support::build_cfb(storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                                              storage("AMP", {stream("Data", amp.bytes)}),
                                              storage("R1", {stream("Data", resistor.bytes)})}))
      .bytes;
}

// Expected text of library(). R1 comes before AMP, though AMP is stored first. Within AMP the
// order is the parameter, the all-parts pin, the pins of part 1 and then of part 2, and last the
// rectangles. Positions and lengths print as ten times the record values: the IN- pin at x -10, y
// 10 with length 20 prints as length 200 and end (-300, 100), one length left of -100 at
// orientation 180.
const std::string library_text = R"(component "R1" storage "R1"
"R1": description ""
"R1": parts 1
"R1": display_modes 1
"R1": footprints none
"R1" part 1: pin "1" name "1" electrical_type passive end (-200, 0) length 100 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"R1" part 1: pin "2" name "2" electrical_type passive end (200, 0) length 100 orientation 0 hidden false show_name true show_designator true decorations none color #000000 description ""
component "AMP" storage "AMP"
"AMP": description "Dual amplifier"
"AMP": parts 2
"AMP": display_modes 1
"AMP": footprints none
"AMP": parameter "Value" value "TL072" hidden true at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"AMP" all parts: pin "8" name "V+" electrical_type power end (300, 200) length 200 orientation 0 hidden false show_name true show_designator true decorations none color #000000 description ""
"AMP" part 1: pin "1" name "OUT" electrical_type output end (500, 0) length 200 orientation 0 hidden false show_name true show_designator true decorations none color #000000 description ""
"AMP" part 1: pin "2" name "IN-" electrical_type input end (-300, 100) length 200 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"AMP" part 2: pin "5" name "OUT" electrical_type output end (500, 0) length 200 orientation 0 hidden false show_name true show_designator true decorations none color #000000 description ""
"AMP" part 2: pin "6" name "IN-" electrical_type input end (-300, 100) length 200 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"AMP" part 1: rectangle corner1 (-100, -200) corner2 (300, 200) stroke #000080 stroke_width 0 fill #ffffb0
"AMP" part 2: rectangle corner1 (-100, -200) corner2 (300, 200) stroke #000080 stroke_width 0 fill #ffffb0
)";

// Status 0, nothing on standard error, and the exact expected text. A second run must print the
// same, which catches any ordering that varies between runs.
TEST(CompanionText, PrintsEveryComponentTheSameEachRun) {
  const ScratchDirectory scratch;
  const auto path = scratch.write("parts.SchLib", library());
  const auto result = run_companion({"text", path});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.standard_output, library_text);
  EXPECT_EQ(run_companion({"text", path}).standard_output, result.standard_output);
}

// With AMP damaged, the status is 1 and there is one line on standard error. Standard output still
// starts with all of R1's lines, then AMP's heading and an error line where its body would be.
TEST(CompanionText, ADamagedComponentIsItsLineAndTheOthersArePrinted) {
  const ScratchDirectory scratch;
  const auto result = run_companion({"text", scratch.write("parts.SchLib", library("IN-", true))});
  const std::string message = "component AMP is too large to draw: more than";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.standard_error.starts_with("Error: component \"AMP\": " + message))
      << result.standard_error;
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
  // r1 is the expected text up to AMP's heading, which is R1's seven lines.
  const std::string r1 = library_text.substr(0, library_text.find("component \"AMP\""));
  EXPECT_TRUE(result.standard_output.starts_with(
      r1 + "component \"AMP\" storage \"AMP\"\n\"AMP\": error \"" + message))
      << result.standard_output;
}

/// Runs `script` in the shell with `directory` as its working directory and HOME, and no
/// system-wide git configuration; $1 is the companion.
test_support::ProcessResult shell(const fs::path& directory, const std::string& script) {
  // The directory is passed as $0 and the companion as $1. Setting HOME to the scratch directory
  // keeps git away from the user's own configuration, so the test sees only what setup writes.
  return run_process(
      "/bin/sh",
      {"-c",
       "cd \"$0\" && HOME=\"$0\" GIT_CONFIG_NOSYSTEM=1 && export HOME GIT_CONFIG_NOSYSTEM && " +
           script,
       directory.string(), COMPANION_PATH});
}

TEST(CompanionText, GitDiffShowsTheOnePinLineThatChanged) {
  // The test needs git at this exact path and is skipped otherwise.
  if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed (no /usr/bin/git)";
  const ScratchDirectory scratch;
  // The set-up of the README, with the companion's path; a library in lower case too.
  const auto setup =
      shell(scratch.path(),
            "git init -q && git config user.email t@example.com && git config user.name t && "
            "echo '*.[Ss][Cc][Hh][Ll][Ii][Bb] diff=schlib' > .gitattributes && "
            "git config diff.schlib.textconv \"$1 text\"");
  ASSERT_EQ(setup.exit_status, 0) << setup.standard_error;
  scratch.write("Parts.SchLib", library());
  scratch.write("lower.schlib", library());
  ASSERT_EQ(shell(scratch.path(), "git add -A && git commit -qm libraries").exit_status, 0);

  // Both files are rewritten with IN+ in part 1's pin 2 only.
  scratch.write("Parts.SchLib", library("IN+"));
  scratch.write("lower.schlib", library("IN+"));
  // -U0 drops the context lines, so only the removed and added lines of each change remain.
  const auto diff =
      shell(scratch.path(), "git --no-pager diff --no-color -U0 Parts.SchLib lower.schlib");
  EXPECT_EQ(diff.exit_status, 0);
  EXPECT_EQ(diff.standard_error, "");
  std::vector<std::string> changed;
  // Collects the lines that start with - or +, leaving out the --- and +++ lines that name the
  // files.
  for (std::size_t begin = 0; begin < diff.standard_output.size();) {
    const std::size_t end = diff.standard_output.find('\n', begin);
    const std::string line = diff.standard_output.substr(begin, end - begin);
    if ((line.starts_with("-") || line.starts_with("+")) && !line.starts_with("---") &&
        !line.starts_with("+++")) {
      changed.push_back(line);
    }
    begin = end + 1;
  }
  // pin is part 1's pin 2 line with {} marking the sign: with("-") gives the IN- line and
  // with("+") the IN+ line.
  const std::string pin =
      R"("AMP" part 1: pin "2" name "IN{}" electrical_type input end (-300, 100) length 200 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description "")";
  const auto with = [&](const char* sign) {
    return pin.substr(0, pin.find("{}")) + sign + pin.substr(pin.find("{}") + 2);
  };
  // One removed and one added line per file, two files in all, and nothing else changed.
  EXPECT_EQ(changed, (std::vector<std::string>{"-" + with("-"), "+" + with("+"), "-" + with("-"),
                                               "+" + with("+")}))
      << diff.standard_output;
}

TEST(CompanionDiff, SaysWhatChangedAsLinesAndJson) {
  const ScratchDirectory scratch;
  const auto old_library = scratch.write("old.SchLib", library());
  const auto new_library = scratch.write("new.SchLib", library("IN+"));

  // A library compared with itself gives status 0 and prints nothing on either stream.
  const auto same = run_companion({"diff", old_library, old_library});
  EXPECT_EQ(same.exit_status, 0);
  EXPECT_EQ(same.standard_output, "");
  EXPECT_EQ(same.standard_error, "");

  // Different libraries give status 1. Each changed component is named by full and storage name,
  // then each changed field as old -> new.
  const auto lines = run_companion({"diff", old_library, new_library});
  EXPECT_EQ(lines.exit_status, 1);
  EXPECT_EQ(lines.standard_error, "");
  EXPECT_EQ(lines.standard_output, R"(component "AMP" storage "AMP" changed
"AMP" part 1: pin "2" name "IN-" -> "IN+"
)");

  const auto json = run_companion({"diff", "--json", old_library, new_library});
  EXPECT_EQ(json.exit_status, 1);
  // The JSON names both paths and sets different. For each changed component it lists the changed
  // pins with part, display mode, designator and the old and new value of each field.
  const auto document = nlohmann::json::parse(json.standard_output);
  EXPECT_EQ(document["old"], old_library);
  EXPECT_EQ(document["new"], new_library);
  EXPECT_EQ(document["different"], true);
  EXPECT_EQ(document["changed"].at(0)["pins"]["changed"], nlohmann::json::parse(R"([
    {"part": 1, "display_mode": 0, "designator": "2", "fields": {"name": {"old": "IN-", "new": "IN+"}}}])"));
  // The same library twice gives different false in the JSON.
  EXPECT_EQ(
      nlohmann::json::parse(
          run_companion({"diff", "--json", new_library, new_library}).standard_output)["different"],
      false);
}

// Status 2 marks trouble: an unreadable file or component, output that cannot be written, or a
// usage error. Status 1 stays reserved for a real difference.
TEST(CompanionDiff, TroubleIsStatusTwo) {
  const ScratchDirectory scratch;
  const auto good = scratch.write("good.SchLib", library());
  const auto damaged = scratch.write("damaged.SchLib", library("IN-", true));
  const auto changed = scratch.write("changed.SchLib", library("IN+"));
  const auto not_a_library = scratch.write("notes.SchLib", "just text"s);

  const auto unreadable = run_companion({"diff", good, not_a_library});
  EXPECT_EQ(unreadable.exit_status, 2);
  EXPECT_EQ(unreadable.standard_output, "");
  EXPECT_EQ(unreadable.standard_error,
            "Error: " + not_a_library + ": not a symbol library (it is not a compound document)\n");

  // A component that cannot be read is trouble, and the rest is still compared.
  const auto component = run_companion({"diff", damaged, good});
  // R1 is equal on both sides and AMP cannot be read, so there is no difference to print and
  // standard output is empty.
  EXPECT_EQ(component.exit_status, 2);
  EXPECT_EQ(component.standard_output, "");
  EXPECT_TRUE(component.standard_error.starts_with(
      "Error: " + damaged + ": component \"AMP\": component AMP is too large to draw"))
      << component.standard_error;

  // text also gives status 2 for a file that is no library, while a damaged component gave it
  // status 1 in the test above.
  const auto text = run_companion({"text", not_a_library});
  EXPECT_EQ(text.exit_status, 2);
  EXPECT_EQ(text.standard_output, "");
  EXPECT_EQ(text.standard_error, "Error: " + not_a_library + ": not a symbol library (it is not a compound document)\n");

  // Output that cannot be written is trouble too, never "different" (a reader gone ends diff
  // by SIGPIPE, as every command).
  for (const std::string json : {"", "--json"}) {
    SCOPED_TRACE(json);
    // $1 is left unquoted, so the empty option vanishes instead of becoming an empty argument.
    // Standard output is /dev/full, where every write fails for lack of space.
    const auto full = run_process(
        "/bin/sh", {"-c", "\"$0\" diff $1 \"$2\" \"$3\" > /dev/full", COMPANION_PATH, json, good, changed});
    EXPECT_EQ(full.exit_status, 2);
    EXPECT_TRUE(full.standard_error.ends_with("Error: write stdout: No space left on device (os error 28)\n"))
        << full.standard_error;
  }

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"diff", good}, {"text"}, {"text", good, good}}) {
    // The three rows have 2, 1 and 3 arguments, so the size alone tells which row failed.
    SCOPED_TRACE(arguments.size());
    const auto usage = run_companion(arguments);
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_EQ(usage.standard_output, "");
    EXPECT_TRUE(usage.standard_error.ends_with("(see --help)\n")) << usage.standard_error;
  }
}

// The test is skipped without a corpus folder. Each .SchLib library must print text that begins
// with a component heading, and diff against itself must print nothing with status 0.
TEST(CompanionText, EveryCorpusLibraryIsTextAndTheSameAsItself) {
  const fs::path folder = test_support::corpus_folder();
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int compared = 0;
  for (const auto& library : test_support::corpus_libraries(folder)) {
    // The .SchLib ones: a .SCHLIB file holds a component without a Data stream, which `text`
    // reports as a failure.
    if (library.extension() != ".SchLib") continue;
    const std::string path = library.string();
    SCOPED_TRACE(path);
    const auto text = run_companion({"text", path});
    EXPECT_EQ(text.exit_status, 0);
    EXPECT_EQ(text.standard_error, "");
    EXPECT_TRUE(text.standard_output.starts_with("component \"")) << text.standard_output;
    const auto diff = run_companion({"diff", path, path});
    EXPECT_EQ(diff.exit_status, 0);
    EXPECT_EQ(diff.standard_output + diff.standard_error, "");
    ++compared;
  }
  // Fails when the folder holds no .SchLib file at all, so the test cannot pass without checking
  // anything.
  EXPECT_GT(compared, 0);
}

}  // namespace
