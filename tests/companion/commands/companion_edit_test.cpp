// `rename`, `remove` and `set` as processes: each changes what `diff` then shows and nothing
// else (every other stream byte for byte), writes nothing on failure or with --dry-run, and
// replaces a library in place atomically, keeping its mode and, if asked, the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/cfb_streams.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/record_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::streams_of;

/// Two components: AMP (a hidden parameter Value=TL072, a pin) and R1 (two pins), and a third
/// whose full name is too long for a storage name.
std::vector<std::uint8_t> library() {
  using test_support::storage;
  using test_support::stream;
  test_support::DataStream amp;
  amp.property("|RECORD=1|LibReference=AMP|ComponentDescription=Amplifier|PartCount=2|\0"s);
  amp.pin({.electrical = test_support::electrical::output,
           .conglomerate = test_support::conglomerate_points_right,
           .length = 20,
           .x = 30,
           .name = "OUT",
           .number = "1"});
  amp.property("|RECORD=41|Name=Value|Text=TL072|OwnerPartId=-1|IsHidden=T|\0"sv);
  test_support::DataStream resistor;
  resistor.property("|RECORD=1|LibReference=R1|PartCount=2|\0"sv);
  for (const char* number : {"1", "2"}) {
    resistor.pin({.electrical = test_support::electrical::passive,
                  .conglomerate = test_support::conglomerate_points_left,
                  .length = 10,
                  .name = number,
                  .number = number});
  }
  return test_support::build_cfb(storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                                              storage("AMP", {stream("Data", amp.bytes)}),
                                              storage("R1", {stream("Data", resistor.bytes)})}))
      .bytes;
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

// What `diff` says of the set below: the description, the footprint, a new parameter and a
// changed one; nothing of R1.
const std::string set_difference = R"(component "AMP" storage "AMP" changed
"AMP": description "Amplifier" -> "Dual amplifier"
"AMP": footprints none -> "SOIC-8"
"AMP": parameter "MPN" added: value "TL072CP" hidden true at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000080 mirrored false
"AMP": parameter "Value" value "TL072" -> "TL074"
)";

const std::vector<std::string> set_options = {"--component", "A*", "--description", "Dual amplifier",
                                              "--param", "MPN=TL072CP", "--param", "value=TL074",
                                              "--footprint", "SOIC-8"};

std::vector<std::string> command(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(CompanionSet, ChangesWhatDiffShowsAndNothingElse) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  const auto output = (scratch.path() / "out.SchLib").string();
  const auto set = run_companion(command({"set", input, "-o", output}, set_options));
  ASSERT_EQ(set.exit_status, 0) << set.standard_error;
  EXPECT_EQ(set.standard_error, "");
  EXPECT_EQ(set.standard_output, "");

  const auto diff = run_companion({"diff", input, output});
  EXPECT_EQ(diff.exit_status, 1) << diff.standard_error;
  EXPECT_EQ(diff.standard_output, set_difference);
  // R1 untouched: its Data stream byte for byte; Value keeps its visibility, MPN is hidden.
  const auto before = streams_of(bytes_of(input));
  const auto after = streams_of(bytes_of(output));
  EXPECT_TRUE(before.at("/R1/Data") == after.at("/R1/Data"));
  const std::string text = run_companion({"text", output}).standard_output;
  EXPECT_NE(text.find("parameter \"Value\" value \"TL074\" hidden true"), std::string::npos) << text;
  EXPECT_NE(text.find("parameter \"MPN\" value \"TL072CP\" hidden true"), std::string::npos) << text;
}

TEST(CompanionSet, DryRunPrintsTheDifferenceAndWritesNothing) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  const auto dry = run_companion(command({"set", input, "--dry-run"}, set_options));
  EXPECT_EQ(dry.exit_status, 1) << dry.standard_error;
  EXPECT_EQ(dry.standard_error, "");
  EXPECT_EQ(dry.standard_output, set_difference);
  // A change to what is there already: no difference, diff's status 0.
  const auto same = run_companion({"set", input, "--component", "AMP", "--description", "Amplifier", "--dry-run"});
  EXPECT_EQ(same.exit_status, 0) << same.standard_error;
  EXPECT_EQ(same.standard_output, "");
  // Shown by name in any letter case, its value kept; a name no component has is a slip.
  const auto shown = run_companion({"set", input, "--show-param", "value", "--dry-run"});
  EXPECT_EQ(shown.exit_status, 1) << shown.standard_error;
  EXPECT_EQ(shown.standard_output,
            "component \"AMP\" storage \"AMP\" changed\n\"AMP\": parameter \"Value\" hidden true -> false\n");
  const auto slip = run_companion({"set", input, "--hide-param", "Valeu", "--dry-run"});
  EXPECT_EQ(slip.exit_status, 2);
  EXPECT_EQ(slip.standard_error, "Error: " + input + ": no parameter Valeu in any of the 2 components chosen\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"parts.SchLib"});
  EXPECT_TRUE(bytes_of(input) == library());
}

TEST(CompanionSet, InPlaceKeepsTheModeAndTheOldFileOrLeavesTheInputWhole) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  ASSERT_EQ(::chmod(input.c_str(), 0640), 0);
  const auto set = run_companion({"set", input, "--param", "MPN=X", "--in-place", "--backup"});
  ASSERT_EQ(set.exit_status, 0) << set.standard_error;
  struct stat status {};
  ASSERT_EQ(::stat(input.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(bytes_of(input + "~") == library());
  EXPECT_NE(run_companion({"text", input}).standard_output.find("parameter \"MPN\" value \"X\""),
            std::string::npos);
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"parts.SchLib", "parts.SchLib~"}));

  // The disk fills up while the new file is written: the library is as it was, no file is left.
  const auto changed = bytes_of(input);
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const auto full = test_support::run_process(
      "/usr/bin/env", {"LD_PRELOAD=" FAIL_WRITES_PATH, "FULL_DISK_AFTER=0",
                       std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") +
                           ":verify_asan_link_order=0",
                       COMPANION_PATH, "set", input, "--param", "MPN=Y", "--in-place"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_TRUE(full.standard_error.starts_with("Error: write ")) << full.standard_error;
  EXPECT_TRUE(bytes_of(input) == changed);
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"parts.SchLib", "parts.SchLib~"}));

  // A folder that cannot be written (where permissions hold: not for root).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0555), 0);
    const auto refused = run_companion({"set", input, "--param", "MPN=Z", "--in-place"});
    ::chmod(scratch.path().c_str(), 0755);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(bytes_of(input) == changed);
  }
}

// One command's outcome: its status, its one error line (or none) and, when it wrote, the
// result's listing.
struct EditCase {
  const char* name;
  std::vector<std::string> arguments;  // after the command's library; the output is added
  int status;
  std::string error;    // the line after "Error: ", with LIB for the library's quoted path
  std::string listing;  // `list` of the result
};

TEST(CompanionEdit, RenameRemoveAndTheirRefusals) {
  const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234-first";
  const std::vector<EditCase> cases = {
      {"rename", {"rename", "R1", "RES"}, 0, "", "AMP\tAMP\nRES\tRES\n"},
      {"rename by storage name in any case", {"rename", "amp", "OPAMP"}, 0, "", "R1\tR1\nOPAMP\tOPAMP\n"},
      {"rename to a long name", {"rename", "R1", long_name}, 0, "",
       "AMP\tAMP\nABCDEFGHIJKLMNOPQRSTUVWXYZ01234\t" + long_name + "\n"},
      {"rename what is not there", {"rename", "NOPE", "X"}, 1,
       "LIB: no component NOPE in the library being written", ""},
      {"rename onto another's name", {"rename", "R1", "AMP"}, 1,
       "LIB: a component \"AMP\" is in the library already", ""},
      {"remove", {"remove", "AMP"}, 0, "", "R1\tR1\n"},
      {"remove what is not there", {"remove", "AMP", "NOPE"}, 1,
       "LIB: no component NOPE in the library being written", ""},
      {"set with a glob that matches nothing", {"set", "--component", "Q*", "--param", "A=B"}, 1,
       "LIB: no component matches \"Q*\"", ""},
  };
  for (const EditCase& row : cases) {
    SCOPED_TRACE(row.name);
    const ScratchDirectory scratch;
    const auto input = scratch.write("parts.SchLib", library());
    const auto output = (scratch.path() / "out.SchLib").string();
    std::vector<std::string> arguments = {row.arguments.front(), input};
    arguments.insert(arguments.end(), row.arguments.begin() + 1, row.arguments.end());
    arguments.insert(arguments.end(), {"-o", output});
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, row.status) << result.standard_error;
    if (row.status == 0) {
      EXPECT_EQ(result.standard_error, "");
      EXPECT_EQ(run_companion({"list", output}).standard_output, row.listing);
      continue;
    }
    std::string error = row.error;
    error.replace(error.find("LIB"), 3, input);
    EXPECT_EQ(result.standard_error, "Error: " + error + "\n");
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST(CompanionEdit, NamesThatCollideOnceCutAreMadeDistinct) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  const auto once = (scratch.path() / "once.SchLib").string();
  const auto twice = (scratch.path() / "twice.SchLib").string();
  const std::string stem = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  ASSERT_EQ(run_companion({"rename", input, "R1", stem + "-first", "-o", once}).exit_status, 0);
  const auto second = run_companion({"rename", once, "AMP", stem + "-second", "-o", twice});
  ASSERT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ(run_companion({"list", twice}).standard_output,
            stem + "\t" + stem + "-first\n" + "ABCDEFGHIJKLMNOPQRSTUVWXYZ012~2\t" + stem + "-second\n");
  // Each is found again by its full name.
  EXPECT_EQ(run_companion({"remove", twice, stem + "-first", "--dry-run"}).exit_status, 1);
}

TEST(CompanionEdit, SplitAndMergeDryRunsWriteNothing) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  const auto split = run_companion({"split", "--dry-run", "--out-dir", "out", input});
  EXPECT_EQ(split.exit_status, 0) << split.standard_error;
  EXPECT_EQ(split.standard_output,
            input + ": R1 -> out/R1.SchLib\n" + input + ": AMP -> out/AMP.SchLib\n");
  // Merged with a copy of itself renamed: the difference from the first is the copies added.
  ASSERT_EQ(run_companion({"rename", input, "AMP", "AMP2", "-o", (scratch.path() / "two.SchLib").string()}).exit_status, 0);
  const auto merge = run_companion({"merge", "--dry-run", "--duplicates", "first", "-o", "merged.SchLib", input,
                                    (scratch.path() / "two.SchLib").string()});
  EXPECT_EQ(merge.exit_status, 1) << merge.standard_error;
  EXPECT_TRUE(merge.standard_output.starts_with("component \"AMP2\" storage \"AMP2\" added\n")) << merge.standard_output;
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"parts.SchLib", "two.SchLib"}));
}

TEST(CompanionEdit, SaysWhatTheCommandLineLacks) {
  const ScratchDirectory scratch;
  const auto input = scratch.write("parts.SchLib", library());
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"set", input, "--param", "A=B"},
       "set: say where the result goes: -o FILE, --out-dir DIR or --in-place (or --dry-run to see the change)"},
      {{"set", input, "-o", "x.SchLib"},
       "set: nothing to set: give --description, --param, --show-param, --hide-param, --unset-param or --footprint"},
      {{"set", input, "--param", "=B", "--dry-run"}, "--param must be NAME=VALUE (see --help)"},
  };
  for (const auto& row : cases) {
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error, "Error: " + row.error + "\n");
  }
  const auto backup = run_companion({"set", input, "--param", "A=B", "--backup", "-o", "x.SchLib"});
  EXPECT_EQ(backup.exit_status, 2) << backup.standard_error;
  const auto onto_input = run_companion({"set", input, "--param", "A=B", "-o", input});
  EXPECT_EQ(onto_input.exit_status, 1);
  EXPECT_EQ(onto_input.standard_error, "Error: " + input + ": is the input library " + input + "\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"parts.SchLib"});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    begin = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// lint's suggestions are command lines that work as printed in a shell, whatever the names
// hold: a quote, wildcard characters and a line feed.
TEST(CompanionSet, LintSuggestsTheSetLineThatMendsAFinding) {
  using test_support::storage;
  using test_support::stream;
  const std::string name = "it's [x]*\nnew";
  test_support::DataStream data;
  data.property("|RECORD=1|LibReference=" + name + "|PartCount=2|\0"s);
  const ScratchDirectory scratch;
  const auto input = scratch.write("odd 'lib'.SchLib",
                                   test_support::build_cfb(storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                                                                        storage(name, {stream("Data", data.bytes)})}))
                                       .bytes);
  const auto lint = run_companion({"lint", "--enable", "missing-description,missing-footprint", "--fix-suggestions",
                                   "--disable", "no-pins", input});
  std::vector<std::string> suggestions;
  for (const std::string& line : lines_of(lint.standard_output)) {
    if (line.starts_with("tarvel-altium-schlib set ")) suggestions.push_back(line);
  }
  ASSERT_EQ(suggestions.size(), 2u) << lint.standard_output;
  EXPECT_EQ(suggestions[0], "tarvel-altium-schlib set --component $'it\\x27s \\x5c[x]\\x5c*\\x0anew' "
                            "--description 'DESCRIPTION' --in-place '" + scratch.path().string() + "/odd '\\''lib'\\''.SchLib'");
  // Run as printed, with the placeholders filled in and the companion on the PATH.
  for (std::string line : suggestions) {
    line.replace(line.find("tarvel-altium-schlib"), 20, COMPANION_PATH);
    const auto run = test_support::run_process("/bin/bash", {"-c", line});
    EXPECT_EQ(run.exit_status, 0) << line << "\n" << run.standard_error;
  }
  const std::string text = run_companion({"text", input}).standard_output;
  EXPECT_NE(text.find(": description \"DESCRIPTION\""), std::string::npos) << text;
  EXPECT_NE(text.find(": footprints \"FOOTPRINT\""), std::string::npos) << text;
  const auto json = run_companion({"lint", "--fix-suggestions", "--format", "json", input});
  EXPECT_EQ(json.exit_status, 2);
  EXPECT_EQ(json.standard_error, "Error: --fix-suggestions goes with the text format, not --format json\n");
}

// Real libraries: a footprint and a parameter set on every component change those lines of the
// diff and nothing else, every stream but the records and the header keeps its bytes, and
// Debian's python3-olefile reads the same streams with the same bytes as our reader.
TEST(CompanionSet, CorpusLibrariesTakeAFootprintAndAParameterAndNothingElse) {
  const auto libraries = test_support::corpus_libraries();
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  const ScratchDirectory scratch;
  std::vector<std::string> written;
  std::string expected_olefile;
  for (const fs::path& library : libraries) {
    SCOPED_TRACE(library.filename().string());
    const std::string output = (scratch.path() / (std::to_string(written.size()) + ".SchLib")).string();
    const auto set = run_companion({"set", library.string(), "--footprint", "TEST-FP", "--param", "MPN=X", "-o", output});
    if (set.exit_status != 0) {
      // A library with a component that cannot be read is refused whole, naming it.
      EXPECT_EQ(set.exit_status, 1);
      EXPECT_TRUE(set.standard_error.starts_with("Error: ")) << set.standard_error;
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    const auto diff = run_companion({"diff", library.string(), output});
    EXPECT_EQ(diff.exit_status, 1) << diff.standard_error;
    for (const std::string& line : lines_of(diff.standard_output)) {
      const bool expected = line.ends_with(" changed") || line.find(": footprints ") != std::string::npos ||
                            line.find(": parameter \"MPN\" added: value \"X\" hidden true") != std::string::npos;
      EXPECT_TRUE(expected) << line;
    }
    const auto before = streams_of(test_support::file_bytes(library));
    const auto after = streams_of(test_support::file_bytes(output));
    for (const auto& [path, bytes] : before) {
      if (path.ends_with("/Data") || path == "/FileHeader") continue;
      EXPECT_TRUE(after.contains(path) && after.at(path) == bytes) << path;
    }
    for (const auto& [path, bytes] : after) {
      expected_olefile += std::to_string(written.size()) + " " + path + " " + std::to_string(bytes.size()) + " " +
                          std::to_string(test_support::crc32(bytes)) + "\n";
    }
    written.push_back(output);
  }
  EXPECT_FALSE(written.empty());
  const auto probe = test_support::run_process("/usr/bin/python3", {"-c", "import olefile"});
  if (probe.exit_status != 0) GTEST_SKIP() << "python3-olefile is not installed (scripts/setup installs it)";
  // Each stream as "file path size crc32", in the order our reader sorts paths.
  const char* script = R"(
import sys, zlib, olefile
for number, name in enumerate(sys.argv[1:]):
    ole = olefile.OleFileIO(name)
    for entry in sorted('/' + '/'.join(e) for e in ole.listdir(streams=True, storages=False)):
        data = ole.openstream(entry[1:]).read()
        print(number, entry, len(data), zlib.crc32(data))
)";
  std::vector<std::string> arguments = {"-c", script};
  arguments.insert(arguments.end(), written.begin(), written.end());
  const auto olefile = test_support::run_process("/usr/bin/python3", arguments);
  ASSERT_EQ(olefile.exit_status, 0) << olefile.standard_error;
  EXPECT_EQ(olefile.standard_output, expected_olefile);
}

}  // namespace
