// `kicad` as a process, on libraries built in code: one library into a file or on standard
// output, several into a directory with their names made distinct, and the failures: a library
// that cannot be read writes nothing, a component that cannot be read is left out and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"
#include "support/record_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;

// Builds the library bytes in memory. R1 (full name "Resistor 10k", pins A/1 and B/2) is always
// present. With with_broken, a second component is added, storage BAD and full name Broken, built
// without a Data stream, so reading it fails while R1 still reads.
std::vector<std::uint8_t> two_components(bool with_broken) {
  std::vector<test_support::TestComponent> components = {
      {.storage_name = "R1", .full_name = "Resistor 10k", .pins = {{"A", "1"}, {"B", "2"}}}};
  // BAD is pushed after R1, so the tests see whether a failing later component still lets the
  // earlier one be written.
  if (with_broken) components.push_back({.storage_name = "BAD", .full_name = "Broken", .without_data = true});
  return test_support::library_of_components(components);
}

// The same library is converted twice. With -o, nothing may reach either standard stream. Without
// -o, standard output must equal the written file byte for byte.
TEST(CompanionKicad, WritesOneLibraryIntoAFileOrOnStandardOutput) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("Parts.SchLib", two_components(false));
  const std::string output = (scratch.path() / "Parts.kicad_sym").string();
  const auto written = run_companion({"kicad", "-o", output, library});
  EXPECT_EQ(written.exit_status, 0);
  EXPECT_EQ(written.standard_output, "");
  EXPECT_EQ(written.standard_error, "");
  const std::string text = read_file(output);
  // The header line and the final ")\n" bound the file. The symbol is looked up by its full name,
  // not by the storage name R1.
  EXPECT_TRUE(text.starts_with("(kicad_symbol_lib (version 20211014) (generator tarvel_altium_schlib)\n"));
  EXPECT_NE(text.find("(symbol \"Resistor 10k\""), std::string::npos);
  EXPECT_TRUE(text.ends_with(")\n"));

  // No -o sends the text to standard output. Comparing it with the file's text checks that both
  // routes give the same bytes.
  const auto printed = run_companion({"kicad", library});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(printed.standard_output, text);
}

// A component that cannot be read makes the status 1, yet the output file is still written with
// the components that could be read.
TEST(CompanionKicad, LeavesOutAComponentThatCannotBeReadAndSaysWhich) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("Parts.SchLib", two_components(true));
  const std::string output = (scratch.path() / "Parts.kicad_sym").string();
  const auto result = run_companion({"kicad", "-o", output, library});
  EXPECT_EQ(result.exit_status, 1);
  // The message starts with the full name Broken and then the stream path /BAD/Data built from the
  // storage name. Only this start is compared; what follows is not checked.
  EXPECT_TRUE(result.standard_error.starts_with("Error: Broken: open /BAD/Data: ")) << result.standard_error;
  // Exactly one line on standard error: the broken component is reported once and R1 adds nothing.
  EXPECT_EQ(std::ranges::count(result.standard_error, '\n'), 1);
  const std::string text = read_file(output);
  EXPECT_NE(text.find("(symbol \"Resistor 10k\""), std::string::npos);
  // Broken appears nowhere in the output, so the component is left out rather than written as an
  // empty symbol.
  EXPECT_EQ(text.find("Broken"), std::string::npos);
}

// A file that is not a compound document fails before anything is written. No output file appears,
// and the scratch directory still holds only the input.
TEST(CompanionKicad, WritesNothingForALibraryThatCannotBeRead) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("Bad.SchLib", std::string("not a library at all"));
  const std::string output = (scratch.path() / "Bad.kicad_sym").string();
  companion_test::expect_failure(run_companion({"kicad", "-o", output, library}), 1,
                                 library + ": not a symbol library (it is not a compound document)");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"Bad.SchLib"}));
}

// Parts and parts differ only in letter case and go into one directory. The second is written as
// parts~2, so it does not replace the first.
TEST(CompanionKicad, WritesEachLibraryIntoTheDirectoryUnderADistinctName) {
  const ScratchDirectory scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  const std::string first = scratch.write("a/Parts.SchLib", two_components(false));
  const std::string second = scratch.write("b/parts.SchLib", two_components(true));
  // The third input is no library at all. It is reported and gets no output file, while the other
  // two are still written.
  const std::string broken = scratch.write("a/Broken.SchLib", std::string("garbage"));
  const std::string out = (scratch.path() / "out").string();
  const auto result = run_companion({"kicad", "--out-dir", out, first, second, broken});
  // Status 1 for the failures, and an empty standard output, since each library goes to its own
  // file.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  // In directory mode the component error carries its library's path before the component name,
  // unlike the single-library message checked earlier.
  EXPECT_NE(result.standard_error.find(second + ": Broken: open /BAD/Data: "), std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find("Error: " + broken + ": not a symbol library (it is not a compound document)\n"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(scratch.entries("out"), (std::vector<std::string>{"Parts.kicad_sym", "parts~2.kicad_sym"}));
  // Both files hold the same text because the second library's broken component is left out,
  // leaving the same R1 in each.
  EXPECT_EQ(read_file(scratch.path() / "out" / "Parts.kicad_sym"), read_file(scratch.path() / "out" / "parts~2.kicad_sym"));
}

// DisplayModeCount=4 against the two modes that are kept gives the count in the message: 4 - 2 = 2
// left out. Such a loss is only a note, so the status stays 0.
TEST(CompanionKicad, SaysWhatAComponentLostOnStandardError) {
  const ScratchDirectory scratch;
  test_support::DataStream data;
  // The s suffix makes a std::string that keeps the trailing \0 as part of the record bytes; a
  // plain C string would end before it.
  data.property("|RECORD=1|LibReference=G|PartCount=2|DisplayModeCount=4\0"s);
  using test_support::storage;
  using test_support::stream;
  // The library is assembled by hand: a root storage with a FileHeader stream and a storage G
  // holding only the Data stream built above, with no pins.
  const std::string library = scratch.write(
      "Gates.SchLib", test_support::build_cfb(storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                                                           storage("G", {stream("Data", data.bytes)})}))
                          .bytes);
  const auto result = run_companion({"kicad", "-o", (scratch.path() / "Gates.kicad_sym").string(), library});
  EXPECT_EQ(result.exit_status, 0);
  // Standard error is compared whole: one line, prefixed with the library path and the component's
  // LibReference G.
  EXPECT_EQ(result.standard_error, library + ": G: 2 display modes past the second left out\n");
}

// Usage errors give status 2, apart from status 1 for libraries that fail.
TEST(CompanionKicad, RefusesSeveralLibrariesWithoutADirectory) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("Parts.SchLib", two_components(false));
  companion_test::expect_failure(run_companion({"kicad", library, library}), 2,
                                 "kicad: several libraries need --out-dir DIR");
  // -o and --out-dir together are also refused with status 2; the message is not checked here.
  const auto both = run_companion({"kicad", "-o", "x.kicad_sym", "--out-dir", "d", library});
  EXPECT_EQ(both.exit_status, 2);
}

}  // namespace
