// `from-kicad` as a process: one KiCad library into a file, several into a directory with their
// names made distinct, chosen symbols, and the failures: a text that is not a well-formed
// library writes nothing, a symbol that cannot be converted is left out and named. And the two
// ways: a library exported with `kicad` and imported back gives the same pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;

// A KiCad library of a resistor, an op amp of two units and, when asked, a symbol whose pin
// position is not a number.
std::string kicad_library(bool with_broken) {
  // The raw string's `kicad` delimiter lets the many ")" inside stay part of the text. The text's
  // last line holds only the ")" that closes kicad_symbol_lib, which is the 18th line.
  std::string text = R"kicad((kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)
  (symbol "R" (pin_numbers hide) (in_bom yes) (on_board yes)
    (property "Reference" "R" (id 0) (at 2.032 0 90) (effects (font (size 1.27 1.27))))
    (property "Value" "R" (id 1) (at 0 0 90) (effects (font (size 1.27 1.27))))
    (property "Footprint" "Resistor_SMD:R_0603" (id 2) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "ki_description" "Resistor" (id 3) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (symbol "R_0_1" (rectangle (start -1.016 -2.54) (end 1.016 2.54) (stroke (width 0.254) (type default) (color 0 0 0 0)) (fill (type none))))
    (symbol "R_1_1"
      (pin passive line (at 0 3.81 270) (length 1.27) (name "~" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27)))))
      (pin passive line (at 0 -3.81 90) (length 1.27) (name "~" (effects (font (size 1.27 1.27)))) (number "2" (effects (font (size 1.27 1.27)))))))
  (symbol "Opamp_Dual" (in_bom yes) (on_board yes)
    (property "Reference" "U" (id 0) (at 0 5.08 0) (effects (font (size 1.27 1.27))))
    (symbol "Opamp_Dual_1_1"
      (pin input line (at -7.62 2.54 0) (length 2.54) (name "+" (effects (font (size 1.27 1.27)))) (number "3" (effects (font (size 1.27 1.27)))))
      (pin output line (at 7.62 0 180) (length 2.54) (name "~{OUT}" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))
    (symbol "Opamp_Dual_2_1"
      (pin input clock (at -7.62 2.54 0) (length 2.54) (name "+" (effects (font (size 1.27 1.27)))) (number "5" (effects (font (size 1.27 1.27)))))))
))kicad";
  if (with_broken) {
    text.insert(text.rfind(')'), "  (symbol \"Broken\" (symbol \"Broken_1_1\" (pin input line (at x 0 0) (length 2.54))))\n");
  }
  return text;
}

// With one input and -o, every symbol goes into one file. `list` prints storage name and full
// name, separated by a tab. The checks below show ki_description becoming the description and
// "Resistor_SMD:R_0603" becoming the footprint "R_0603". The two unit symbols Opamp_Dual_1_1 and
// Opamp_Dual_2_1 become parts 2.
TEST(CompanionFromKicad, WritesOneFileIntoALibrary) {
  const ScratchDirectory scratch;
  const std::string input = scratch.write("parts.kicad_sym", kicad_library(false));
  const std::string output = (scratch.path() / "Parts.SchLib").string();
  const auto written = run_companion({"from-kicad", "-o", output, input});
  EXPECT_EQ(written.exit_status, 0) << written.standard_error;
  EXPECT_EQ(written.standard_output, "");
  EXPECT_EQ(written.standard_error, "");
  const auto listed = run_companion({"list", output});
  EXPECT_EQ(listed.standard_output, "R\tR\nOpamp_Dual\tOpamp_Dual\n");
  const auto pins = run_companion({"pins", "--all", output});
  EXPECT_EQ(pins.exit_status, 0) << pins.standard_error;
  const auto text = run_companion({"text", output});
  EXPECT_NE(text.standard_output.find("\"R\": description \"Resistor\""), std::string::npos) << text.standard_output;
  EXPECT_NE(text.standard_output.find("\"R\": footprints \"R_0603\""), std::string::npos) << text.standard_output;
  EXPECT_NE(text.standard_output.find("\"Opamp_Dual\": parts 2"), std::string::npos);
}

TEST(CompanionFromKicad, ASymbolThatCannotBeConvertedIsNamedAndLeftOut) {
  const ScratchDirectory scratch;
  const std::string input = scratch.write("parts.kicad_sym", kicad_library(true));
  const std::string output = (scratch.path() / "Parts.SchLib").string();
  const auto result = run_companion({"from-kicad", "-o", output, input});
  // Status 1 reports the failed symbol, yet the output is still written with the two good symbols,
  // as 448 shows.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "Error: " + input + ":18:61: symbol Broken: expected a number, found \"x\"\n");
  EXPECT_EQ(run_companion({"list", output}).standard_output, "R\tR\nOpamp_Dual\tOpamp_Dual\n");
}

TEST(CompanionFromKicad, WritesNothingForATextThatIsNotALibrary) {
  const struct {
    std::string text;
    std::string message;
  } rows[] = {
      {"(kicad_symbol_lib (version 20211014)\n  (symbol \"A\"", ":2:3: list not closed"},
      {"(kicad_sch (version 20211014))", ":1:1: not a KiCad symbol library: it does not start with \"(kicad_symbol_lib\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const ScratchDirectory scratch;
    const std::string input = scratch.write("bad.kicad_sym", row.text);
    // expect_failure takes the status and the message that follows the input's path. The scratch
    // listing after it shows that no output file, partial or whole, is left.
    companion_test::expect_failure(run_companion({"from-kicad", "-o", (scratch.path() / "Bad.SchLib").string(), input}),
                                   1, input + row.message);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"bad.kicad_sym"}));
  }
}

// The input includes Broken, but only chosen symbols are converted, so the sole error concerns the
// missing name. The found symbol is still written despite status 1.
TEST(CompanionFromKicad, TakesTheSymbolsAskedFor) {
  const ScratchDirectory scratch;
  const std::string input = scratch.write("parts.kicad_sym", kicad_library(true));
  const std::string output = (scratch.path() / "Parts.SchLib").string();
  const auto result = run_companion({"from-kicad", "-o", output, "--symbol", "Opamp_Dual", "--symbol", "Nothing", input});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "Error: symbol Nothing is not in " + input + "\n");
  EXPECT_EQ(run_companion({"list", output}).standard_output, "Opamp_Dual\tOpamp_Dual\n");
}

// The two good inputs have names that differ only in letter case. Their outputs clash, so the
// second one processed is written as parts~2. The unreadable third writes no file.
TEST(CompanionFromKicad, WritesEachFileIntoTheDirectoryUnderADistinctName) {
  const ScratchDirectory scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  const std::string first = scratch.write("a/Parts.kicad_sym", kicad_library(false));
  const std::string second = scratch.write("b/parts.kicad_sym", kicad_library(false));
  const std::string broken = scratch.write("a/Broken.kicad_sym", std::string("(oops"));
  const std::string out = (scratch.path() / "out").string();
  const auto result = run_companion({"from-kicad", "--out-dir", out, first, second, broken});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_NE(result.standard_error.find("Error: " + broken + ":1:1: list not closed\n"), std::string::npos)
      << result.standard_error;
  EXPECT_EQ(scratch.entries("out"), (std::vector<std::string>{"Parts.SchLib", "parts~2.SchLib"}));
  // Identical inputs give identical bytes, so the output depends only on the text, not on the
  // file's name or order.
  EXPECT_EQ(read_file(scratch.path() / "out" / "Parts.SchLib"), read_file(scratch.path() / "out" / "parts~2.SchLib"));
}

TEST(CompanionFromKicad, RefusesOptionsThatDoNotGoTogether) {
  const ScratchDirectory scratch;
  const std::string input = scratch.write("parts.kicad_sym", kicad_library(false));
  // Usage errors exit with status 2; an output that is the input itself exits with 1. In both
  // cases the input is left unchanged, as checked at 506.
  companion_test::expect_failure(run_companion({"from-kicad", input}), 2,
                                 "from-kicad: -o OUT.SchLib or --out-dir DIR is required");
  companion_test::expect_failure(run_companion({"from-kicad", "-o", "x.SchLib", input, input}), 2,
                                 "from-kicad: several files need --out-dir DIR");
  // Only the status is checked: -o and --out-dir together are refused.
  EXPECT_EQ(run_companion({"from-kicad", "-o", "x.SchLib", "--out-dir", "d", input}).exit_status, 2);
  companion_test::expect_failure(run_companion({"from-kicad", "-o", input, input}), 1,
                                 input + ": is the input file " + input);
  EXPECT_EQ(read_file(input), kicad_library(false));
}

// The pin lines of a KiCad text, in order.
std::vector<std::string> pin_lines(const std::string& text) {
  // This relies on the exporter writing each pin on its own line; lines are compared whole, so any
  // difference in a pin's text counts.
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(pin ") != std::string::npos) out.push_back(line);
  }
  return out;
}

// The round trip runs SchLib to KiCad, back to SchLib, and to KiCad again. The pin lines must
// match exactly, including a name with backslashes and a three-part component.
TEST(CompanionFromKicad, ALibraryExportedAndImportedBackHasTheSamePins) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "Parts.SchLib", test_support::library_of_components(
                          {{.storage_name = "U1", .full_name = "Op Amp", .pins = {{"IN+", "3"}, {"O\\U\\T\\", "1"}}},
                           {.storage_name = "G", .full_name = "Gate", .pins = {{"A", "1"}, {"B", "2"}, {"Y", "3"}}, .parts = 3}}));
  const std::string exported = (scratch.path() / "Parts.kicad_sym").string();
  ASSERT_EQ(run_companion({"kicad", "-o", exported, library}).exit_status, 0);
  const std::string imported = (scratch.path() / "Back.SchLib").string();
  const auto back = run_companion({"from-kicad", "-o", imported, exported});
  ASSERT_EQ(back.exit_status, 0) << back.standard_error;
  // Without -o, `kicad` writes the library to standard output.
  const auto again = run_companion({"kicad", imported});
  ASSERT_EQ(again.exit_status, 0);
  const std::vector<std::string> pins = pin_lines(read_file(exported));
  // The two components have 2 + 3 pins, which makes 5. This guards against both exports being
  // empty and so trivially equal.
  EXPECT_EQ(pins.size(), 5U);
  EXPECT_EQ(pin_lines(again.standard_output), pins);
}

}  // namespace
