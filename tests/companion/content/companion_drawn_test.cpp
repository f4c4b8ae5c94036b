// `json --drawn`: the drawing document of the chosen component, part and display mode, on
// standard output, into a file, or for every library into a directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

using test_support::library_of_three;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

// The drawing document as the library gives it, one line.
std::string drawn_json(const std::string& library, altium_schlib::ComponentChoice component,
                       int part = 1, int display_mode = 0) {
  // Opens the library and asks it directly for the drawing of one component, part and display
  // mode, giving the output the companion is expected to match.
  const auto drawing =
      altium_schlib::Library::open_path(library)->drawing(component, {part, display_mode});
  // A failed drawing becomes a visible "error:" line rather than a throw, so the row's comparison
  // fails with the library's own message.
  if (!drawing) return "error: " + drawing.error().message;
  // The document is dumped on one line with a trailing newline added, matching what the companion
  // writes to standard output or a file.
  return altium_schlib::drawing_document(*drawing).dump() + "\n";
}

TEST(CompanionDrawn, PrintsTheDrawingDocument) {
  const ScratchDirectory scratch;
  const std::string three = scratch.write("three.SchLib", library_of_three());
  struct Row {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // A row whose expected text is empty stands for the one lookup that must fail; the loop below
  // checks that row against a fixed error message instead.
  const Row rows[] = {
      {{"json", "--drawn", demo}, drawn_json(demo, altium_schlib::first_component)},
      // The first component draws although it has no pins.
      {{"json", "--drawn", three}, drawn_json(three, "QX")},
      {{"json", "--drawn", "--component", "comparator", three}, ""},
      {{"json", "--drawn", "--component", "U2", "--part", "1", "--display-mode", "0", three},
       drawn_json(three, "U2")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.at(2));
    const auto result = run_companion(row.arguments);
    // Lowercase "comparator" is not found here, yet "Comparator" is found later in the file, so an
    // empty expected value marks this case-sensitive miss.
    if (row.expected.empty()) {  // full names are compared exactly
      EXPECT_EQ(result.exit_status, 1);
      // The message names the library path twice: once as the library searched and once in the
      // suggested list command.
      EXPECT_EQ(result.standard_error, "Error: no component comparator in " + three + " (see: "
                                       "tarvel-altium-schlib list " + three + ")\n");
      continue;
    }
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, row.expected);
  }
}

TEST(CompanionDrawn, PartAndDisplayModeOutOfRangeAndWithoutDrawn) {
  const ScratchDirectory scratch;
  const std::string three = scratch.write("three.SchLib", library_of_three());
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  // Range errors from the library exit with 1, while command-line misuse exits with 2. Without
  // --component, the first component, "Empty part", is the one checked.
  const Row rows[] = {
      {{"json", "--drawn", "--component", "U1", "--part", "2", three}, 1,
       "no part 2 in component Op Amp (it has 1)"},
      {{"json", "--drawn", "--part", "0", three}, 1, "no part 0 in component Empty part (it has 1)"},
      {{"json", "--drawn", "--display-mode", "1", three}, 1,
       "no display mode 1 in component Empty part (it has mode 0 only)"},
      {{"json", "--part", "1", three}, 2, "--part requires --drawn (see --help)"},
      {{"json", "--display-mode", "1", three}, 2, "--display-mode requires --drawn (see --help)"},
      {{"json", "--drawn", "--part", "x", three}, 2,
       "Could not convert: --part = x (see --help)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, row.status);
    // Each failure writes only to standard error and leaves standard output empty.
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "Error: " + row.error + "\n");
  }
}

TEST(CompanionDrawn, IntoAFileAndForEveryLibraryIntoADirectory) {
  const ScratchDirectory scratch;
  const std::string three = scratch.write("three.SchLib", library_of_three());
  const std::string other = scratch.write("other.SchLib", library_of_three());
  // With -o, the document goes into the named file, and that file must match what the library
  // draws byte for byte.
  const auto file = run_companion(
      {"json", "--drawn", "--component", "U2", "-o", (scratch.path() / "u2.json").string(), three});
  EXPECT_EQ(file.exit_status, 0);
  EXPECT_EQ(read_file(scratch.path() / "u2.json"), drawn_json(three, "U2"));

  // "Comparator" selects the same component as "U2": each library's output below is compared with
  // U2's drawing. With --out-dir, each input writes one file named after its library's stem.
  const auto batch = run_companion({"json", "--drawn", "--component", "Comparator", "--out-dir",
                                    (scratch.path() / "out").string(), three, other});
  EXPECT_EQ(batch.exit_status, 0);
  EXPECT_EQ(batch.standard_error, "");
  EXPECT_EQ(scratch.entries("out"), (std::vector<std::string>{"other.json", "three.json"}));
  EXPECT_EQ(read_file(scratch.path() / "out" / "other.json"), drawn_json(other, "U2"));
}

// The example library cut short inside its component's records, as a download that stopped:
// what draws it refuses it, never drawing the part that is left.
TEST(CompanionDrawn, ALibraryCutShortIsAnError) {
  const ScratchDirectory scratch;
  const std::string whole = read_file(demo);
  // Dropping the last 64 bytes ends the file inside the component's data stream.
  const std::string cut = scratch.write("cut.SchLib", whole.substr(0, whole.size() - 64));
  const std::string message =
      cut + ": damaged library: /OPA_SHDN_SO8/Data runs past the end of the file (the file is "
            "cut short)";
  // svg, json --drawn and pins each reject the cut library with the same message and exit status
  // 1, and print nothing.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"svg", cut}, {"json", "--drawn", cut}, {"pins", cut}}) {
    SCOPED_TRACE(arguments.front());
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "Error: " + message + "\n");
  }
  // lint reports the damage on standard output as an unreadable-component finding for the
  // component, and still exits with 1.
  const auto lint = run_companion({"lint", cut});
  EXPECT_EQ(lint.exit_status, 1);
  EXPECT_EQ(lint.standard_output,
            cut + ": OPA_SHDN_SO8: unreadable-component: /OPA_SHDN_SO8/Data runs past the end of "
                  "the file (the file is cut short)\n");
}

}  // namespace
