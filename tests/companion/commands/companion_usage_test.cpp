// The companion command as a process, its command line: each subcommand's main path, --help
// and --version, errors of usage, and a library's failures as the preview command's messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "support/cfb_builder.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/record_builder.hpp"
#include "support/sanitizer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using companion_test::document_json;
using companion_test::expect_failure;
using test_support::library_of_components;
using test_support::library_of_three;
using test_support::library_with_pins;
using test_support::library_without_pins;
using companion_test::preview_svg;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

/// An error line of the preview's, "... in SchLib", with the file named and pointed at `list`.
std::string pointed_at_list(const std::string& line, const std::string& library) {
  std::string named = line.substr(0, line.size() - 1);
  if (named.ends_with(" in SchLib")) named.replace(named.size() - 6, 6, library);
  return named + " (see: tarvel-altium-schlib list " + library + ")\n";
}

TEST(Companion, SubcommandsPrintTheirResult) {
  // --preview: exactly the preview command's SVG.
  const auto svg = run_companion({"svg", "--preview", demo});
  EXPECT_EQ(svg.exit_status, 0);
  EXPECT_EQ(svg.standard_error, "");
  EXPECT_EQ(svg.standard_output, read_file(SOURCE_DIR "/examples/demo.svg"));
  EXPECT_EQ(svg.standard_output, run_process(CLI_PATH, {demo}).standard_output);

  const auto json = run_companion({"json", demo});
  EXPECT_EQ(json.exit_status, 0);
  EXPECT_EQ(json.standard_error, "");
  EXPECT_EQ(json.standard_output, document_json(demo));
  EXPECT_EQ(nlohmann::json::parse(json.standard_output),
            *altium_schlib::parse_altium_schlib_path(demo));
}

// The part as its author drew it, by default and with --drawn, as SVG (the committed example
// picture is exactly it), on standard output, into --output or into --out-dir; --part and
// --display-mode choose, fail as the library does when out of range, and are usage errors with
// --preview (and for json without --drawn).
TEST(Companion, DrawnSvgOfAPart) {
  const ScratchDirectory scratch;
  const std::string drawn = read_file(SOURCE_DIR "/examples/demo-drawn.svg");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"svg", demo}, std::vector<std::string>{"svg", "--drawn", demo}}) {
    const auto printed = run_companion(arguments);
    EXPECT_EQ(printed.exit_status, 0);
    EXPECT_EQ(printed.standard_error, "");
    EXPECT_EQ(printed.standard_output, drawn);
  }

  const std::string out = (scratch.path() / "one.svg").string();
  EXPECT_EQ(run_companion({"svg", "--drawn", "--part", "1", "--display-mode", "0", "-o", out, demo})
                .exit_status,
            0);
  EXPECT_EQ(read_file(out), drawn);
  const std::string other = scratch.write("in/other.SchLib", library_with_pins("R1", 1, 1));
  const auto batch =
      run_companion({"svg", "--drawn", "--out-dir", (scratch.path() / "all").string(), demo, other});
  EXPECT_EQ(batch.exit_status, 0);
  EXPECT_EQ(read_file((scratch.path() / "all" / "demo.svg").string()), drawn);
  EXPECT_TRUE(read_file((scratch.path() / "all" / "other.svg").string()).starts_with("<svg "));

  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"svg", "--drawn", "--part", "2", demo}, 1, "no part 2 in component OPA_SHDN_SO8 (it has 1)"},
      {{"png", "--drawn", "--display-mode", "1", "-o", out, demo},
       1, "no display mode 1 in component OPA_SHDN_SO8 (it has mode 0 only)"},
      {{"svg", "--drawn", "--component", "nosuch", demo}, 1,
       "no component nosuch in " + demo + " (see: tarvel-altium-schlib list " + demo + ")"},
      {{"svg", "--drawn", "--all", "--part", "2", "--out-dir", out, demo}, 2,
       "--all excludes --part (see --help)"},
      {{"svg", "--preview", "--part", "2", demo}, 2, "--preview excludes --part (see --help)"},
      {{"png", "--preview", "--display-mode", "0", "-o", out, demo}, 2,
       "--preview excludes --display-mode (see --help)"},
      {{"svg", "--preview", "--drawn", demo}, 2, "--drawn excludes --preview (see --help)"},
      {{"json", "--part", "2", demo}, 2, "--part requires --drawn (see --help)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    expect_failure(run_companion(row.arguments), row.status, row.message);
  }
}

TEST(Companion, HelpAndVersionGoToStandardOutput) {
  struct Row {
    std::vector<std::string> arguments;
    std::string begins_with;
  };
  const std::vector<Row> rows = {
      {{"--help"}, "Lists the components"},
      {{"list", "--help"}, "List the components"},
      {{"svg", "--help"}, "Print the SVG of the first (or the named) component as drawn"},
      {{"json", "--help"}, "Print the symbol document"},
      {{"png", "--help"}, "Draw the first (or the named) component as drawn"},
      {{"--version"}, "tarvel-altium-schlib 0."},
      {{"help"}, "Lists the components"},
      {{"help", "svg"}, "Print the SVG of the first (or the named) component as drawn"},
      {{"help", "kicad"}, "Write every component of each library as a symbol of a KiCad"},
      {{"help", "lint"}, "Check libraries"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(result.standard_output.starts_with(row.begins_with)) << result.standard_output;
  }
  // `help` and `help COMMAND` are --help and COMMAND --help.
  EXPECT_EQ(run_companion({"help"}).standard_output, run_companion({"--help"}).standard_output);
  EXPECT_EQ(run_companion({"help", "lint"}).standard_output,
            run_companion({"lint", "--help"}).standard_output);
}

TEST(Companion, UsageErrorsAreOneLineAndStatusTwo) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{}, "a command is required: list, pins, lint, svg, json, png, pdf, sheet, text, diff, catalogue, kicad, from-kicad, split, merge, rename, remove or set (see --help)"},
      {{"list"}, "LIB is required (see --help)"},
      {{"--size", "3"}, "unknown option --size (see --help)"},
      {{"list", "--lon", demo}, "unknown option --lon, did you mean --long?"},
      {{"svg", "--out-dri=d", demo}, "unknown option --out-dri, did you mean --out-dir?"},
      {{"help", "draw"}, "unknown command draw (commands: list, pins, lint, svg, json, png, pdf, sheet, text, diff, catalogue, kicad, from-kicad, split, merge, rename, remove or set)"},
      {{"draw", demo}, "unknown command draw (commands: list, pins, lint, svg, json, png, pdf, sheet, text, diff, catalogue, kicad, from-kicad, split, merge, rename, remove or set)"},
      {{demo}, "a command comes first, for example: tarvel-altium-schlib svg " + demo},
      {{"missing.schlib"}, "a command comes first, for example: tarvel-altium-schlib svg missing.schlib"},
      {{"help", "kicad", "x"}, "help takes one command at most"},
      {{"svg", "--all", demo}, "svg: --all needs --out-dir DIR"},
      {{"svg", "--all", "--component", "X", "--out-dir", "d", demo}, "--component excludes --all (see --help)"},
      {{"svg"}, "LIB is required (see --help)"},
      {{"svg", "--frobnicate", demo}, "unknown option --frobnicate (see --help)"},
      {{"svg", demo, demo}, "svg: several libraries need --out-dir DIR"},
      {{"json", demo, demo}, "json: several libraries need --out-dir DIR"},
      {{"png", demo}, "png: a PNG needs --output FILE or --out-dir DIR"},
      {{"svg", "-o", "a.svg", "--out-dir", "d", demo}, "--output excludes --out-dir (see --help)"},
      // Empty, as from an unset shell variable: not taken for the option left out.
      {{"svg", "-o", "", demo}, "--output must not be empty (see --help)"},
      {{"json", "--out-dir", "", demo, demo}, "--out-dir must not be empty (see --help)"},
      {{"png", "--size", "0", "-o", "a.png", demo}, "--size must be 1 to 4096 (see --help)"},
      {{"png", "--size", "4097", "-o", "a.png", demo}, "--size must be 1 to 4096 (see --help)"},
      {{"png", "--size", "big", "-o", "a.png", demo}, "--size: big is not a number (see --help)"},
      {{"png", "--scale", "0", "-o", "a.png", demo}, "--scale must be 1 to 400 (see --help)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    expect_failure(run_companion(row.arguments), 2, row.message);
  }
}

// One library: the preview command's messages, but a file that is no library named and said in
// plain words, a component that is not there pointed at `list`, one without pins at --drawn; a
// file named by --output is left as it was.
TEST(Companion, LibraryFailuresAreThePreviewCommandsMessages) {
  const ScratchDirectory scratch;
  const std::string no_pins = scratch.write("no_pins.SchLib", library_without_pins());
  const std::string text = scratch.write("text.SchLib", std::string("just text"));
  const std::string empty = scratch.write(
      "empty.SchLib", test_support::build_cfb(test_support::storage("Root Entry", {})).bytes);
  const std::string kept = scratch.write("kept.out", std::string("old content"));
  enum class Said { as_preview, at_list, at_drawn, no_library };
  struct Row {
    std::string library;
    Said said;
  };
  // (A folder is no such case: it is searched for libraries.)
  for (const Row& row : {Row{"/nonexistent/lib.SchLib", Said::as_preview}, Row{no_pins, Said::at_drawn}, Row{text, Said::no_library},
                         Row{empty, Said::at_list}}) {
    const std::string& library = row.library;
    const auto preview = run_process(CLI_PATH, {library});
    ASSERT_EQ(preview.exit_status, 1);
    const std::string line = preview.standard_error.substr(0, preview.standard_error.size() - 1);
    // json draws a component without pins with --drawn, svg and png without --preview.
    const auto expected = [&](bool json) {
      return row.said == Said::at_list ? pointed_at_list(preview.standard_error, library)
             : row.said == Said::at_drawn
                 ? line + (json ? " (--drawn draws it as its author drew it)\n"
                                : " (without --preview it is drawn as its author drew it)\n")
             : row.said == Said::no_library
                 ? "Error: " + library + ": not a symbol library (it is not a compound document)\n"
                 : preview.standard_error;
    };
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"svg", "--preview", library}, {"json", library},
          {"png", "--preview", "-o", kept, library}, {"svg", "--preview", "-o", kept, library}}) {
      SCOPED_TRACE(arguments.front() + " " + library);
      const auto result = run_companion(arguments);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, expected(arguments.front() == "json"));
    }
  }
  EXPECT_EQ(read_file(kept), "old content");
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"empty.SchLib", "kept.out",
                                                         "no_pins.SchLib", "text.SchLib"}));
}

TEST(Companion, SvgIsThePreviewCommandsOutputOnTheCorpus) {
  const fs::path folder = test_support::corpus_folder();
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int compared = 0;
  for (const auto& library : test_support::corpus_libraries(folder)) {
    const std::string path = library.string();
    SCOPED_TRACE(path);
    const auto preview = run_process(CLI_PATH, {path});
    const auto companion = run_companion({"svg", "--preview", path});
    ++compared;
    if (preview.exit_status != 0 && companion.exit_status == 0) {
      // The first component cannot be drawn in the preview: the first that can is, and named.
      EXPECT_TRUE(companion.standard_output.starts_with("<svg ")) << companion.standard_output;
      EXPECT_TRUE(companion.standard_error.starts_with(
          path + ": the first component cannot be drawn; drew component "))
          << companion.standard_error;
      continue;
    }
    EXPECT_EQ(companion.exit_status, preview.exit_status);
    EXPECT_EQ(companion.standard_output, preview.standard_output);
    // The preview's line, pointed at `list` or at --drawn where the component cannot be drawn
    // (the rows above say which).
    if (companion.standard_error != preview.standard_error) {
      const std::string line = preview.standard_error.substr(0, preview.standard_error.size() - 1);
      EXPECT_TRUE(companion.standard_error == pointed_at_list(preview.standard_error, path) ||
                  companion.standard_error == line + " (without --preview it is drawn as its author drew it)\n")
          << companion.standard_error;
    }
  }
  EXPECT_GT(compared, 0);
}

// A device or a pipe that is no library fails at its first 8 bytes, not once memory is full.
TEST(Companion, AFileThatIsNoLibraryFailsAtItsFirstBytes) {
  // A sanitizer's runtime cannot start under an address-space limit; there the timeout alone
  // tells a read that stops at the signature from one that goes on.
#if defined(TEST_SUPPORT_SANITIZED)
  const std::string limited = "exec timeout 10 \"$0\" \"$@\"";
#else
  const std::string limited = "ulimit -v 262144 && exec timeout 10 \"$0\" \"$@\"";
#endif
  for (const std::string command : {"svg", "json", "list"}) {
    SCOPED_TRACE(command);
    expect_failure(run_process("/bin/sh", {"-c", limited, COMPANION_PATH, command, "/dev/zero"}), 1,
                   "/dev/zero: not a symbol library (it is not a compound document)");
  }
}

TEST(Companion, ListGivesEveryComponent) {
  const ScratchDirectory scratch;
  const std::string three = scratch.write("three.SchLib", library_of_three());
  const std::string one = scratch.write("one.SchLib", library_with_pins("R1", 1, 1));
  const std::string text = scratch.write("text.SchLib", std::string("just text"));
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"list", three}, 0, "QX\tEmpty part\nU1\tOp Amp\nU2\tComparator\n", ""},
      {{"list", "--json", three},
       0,
       R"([{"full_name":"Empty part","storage_name":"QX"},{"full_name":"Op Amp","storage_name":"U1"},)"
       R"({"full_name":"Comparator","storage_name":"U2"}])"
       "\n",
       ""},
      // Several libraries: each line and object names its library; a failing one adds nothing.
      {{"list", one, text, three},
       1,
       one + "\tR1\tR1\n" + three + "\tQX\tEmpty part\n" + three + "\tU1\tOp Amp\n" + three +
           "\tU2\tComparator\n",
       "Error: " + text + ": not a symbol library (it is not a compound document)\n"},
      {{"list", "--json", text, one},
       1,
       R"([{"full_name":"R1","library":")" + one + R"(","storage_name":"R1"}])" "\n",
       "Error: " + text + ": not a symbol library (it is not a compound document)\n"},
      {{"list", text}, 1, "", "Error: " + text + ": not a symbol library (it is not a compound document)\n"},
      {{"list", "--json", text}, 1, "", "Error: " + text + ": not a symbol library (it is not a compound document)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments[1] + " " + row.arguments.back());
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, row.status);
    EXPECT_EQ(result.standard_output, row.output);
    EXPECT_EQ(result.standard_error, row.error);
  }
}

// A path is written so that one line stays one line: TAB, LF, CR and backslash escaped, other
// control characters and ill-formed UTF-8 as \xNN, the same in the prefix and in the message.
TEST(Companion, PathsInLinesAreEscaped) {
  const ScratchDirectory scratch;
  const std::string dir = scratch.path().string();
  const std::string good = scratch.write("new\nline\tR1.SchLib", library_with_pins("R1", 1, 1));
  const std::string bad = scratch.write("back\\slash\x7F\x1B.SchLib", std::string("just text"));
  const std::string missing = dir + "/caf\xC3\xA9\xFF\r\xC2\x85.SchLib";
  const std::string good_shown = dir + "/new\\nline\\tR1.SchLib";
  const std::string bad_shown = dir + "/back\\\\slash\\x7F\\x1B.SchLib";
  const std::string missing_shown = dir + "/caf\xC3\xA9\\xFF\\r\\xC2\\x85.SchLib";
  const std::string no_file = ": No such file or directory (os error 2)";
  struct Row {
    std::vector<std::string> arguments;
    std::string output;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"list", good, bad, missing},
       good_shown + "\tR1\tR1\n",
       "Error: " + bad_shown +
           ": not a symbol library (it is not a compound document)\n"
           "Error: read .SchLib " + missing_shown + no_file + "\n"},  // the path said once
      {{"list", missing}, "", "Error: read .SchLib " + missing_shown + no_file + "\n"},
      {{"svg", "--preview", "-o", dir + "/none/a\nb.svg", good},
       "",
       "Error: write " + dir + "/none/a\\nb.svg: folder " + dir + "/none does not exist\n"},
      {{"svg", "--preview", "-o", good, good},
       "",
       "Error: " + good_shown + ": is the input library " + good_shown + "\n"},
      {{"svg", "--preview", "--out-dir", dir + "/out", missing, bad, good},
       "",
       "Error: read .SchLib " + missing_shown + no_file +
           "\n"
           "Error: " +
           bad_shown + ": not a symbol library (it is not a compound document)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments[1]);
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, row.output);
    EXPECT_EQ(result.standard_error, row.error);
  }
  EXPECT_EQ(read_file(dir + "/out/new\nline\tR1.svg"), preview_svg(good));
}

// --component picks by storage name in any letter case or by full name (exactly); the first component
// (here one without pins) is no longer involved.
TEST(Companion, ComponentOptionDrawsTheNamedComponent) {
  const ScratchDirectory scratch;
  const std::string three = scratch.write("three.SchLib", library_of_three());
  const auto bytes = library_of_three();
  const auto u2 = altium_schlib::parse_altium_schlib_component(bytes, "U2");
  ASSERT_TRUE(u2.has_value());
  const std::string u2_svg = altium_schlib::render_symbol_svg(*u2);

  for (const std::string name : {"U2", "u2", "Comparator"}) {
    SCOPED_TRACE(name);
    const auto svg = run_companion({"svg", "--preview", "--component", name, three});
    EXPECT_EQ(svg.exit_status, 0);
    EXPECT_EQ(svg.standard_output, u2_svg);
    const auto json = run_companion({"json", "--component", name, three});
    EXPECT_EQ(json.standard_output, u2->dump() + "\n");
  }
  // A component that is not there is pointed at `list`, one without pins at --drawn.
  const std::string see_list = " (see: tarvel-altium-schlib list " + three + ")";
  const std::string see_drawn = " (without --preview it is drawn as its author drew it)";
  expect_failure(run_companion({"svg", "--preview", "--component", "U3", three}), 1,
                 "no component U3 in " + three + see_list);
  expect_failure(run_companion({"png", "--preview", "--component", "QX", "-o", scratch.path() / "x.png", three}),
                 1, "no pins parsed from component QX" + see_drawn);
  expect_failure(run_companion({"json", three}), 1,
                 "no pins parsed from component QX (--drawn draws it as its author drew it)");
  // Without --component, the preview of svg and png is of the first component that has one,
  // and says so (but with --quiet); json gives the first component's document or fails.
  const auto first = run_companion({"svg", "--preview", three});
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.standard_output,
            run_companion({"svg", "--preview", "--component", "U1", three}).standard_output);
  EXPECT_EQ(first.standard_error,
            three + ": the first component cannot be drawn; drew component Op Amp, the first that can\n");
  const auto quiet = run_companion({"png", "--preview", "--quiet", "-o", scratch.path() / "q.png", three});
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.standard_error, "");
  // Drawn, as by default, the first component without pins is drawn as it is: no stand-in.
  const auto drawn = run_companion({"svg", three});
  EXPECT_EQ(drawn.exit_status, 0);
  EXPECT_EQ(drawn.standard_output, run_companion({"svg", "--component", "QX", three}).standard_output);
  EXPECT_EQ(drawn.standard_error, "");

  // Into a directory: the named component of each library.
  const std::string other = scratch.write("other.SchLib", library_of_three());
  const auto batch = run_companion({"svg", "--preview", "--component", "Comparator", "--out-dir",
                                    (scratch.path() / "out").string(), three, other});
  EXPECT_EQ(batch.standard_error, "");
  EXPECT_EQ(read_file(scratch.path() / "out" / "other.svg"), u2_svg);
  EXPECT_EQ(scratch.entries("out"), (std::vector<std::string>{"other.svg", "three.svg"}));
  // And without it, the first component that can be drawn of each.
  const auto firsts = run_companion(
      {"svg", "--preview", "--out-dir", (scratch.path() / "firsts").string(), other});
  EXPECT_EQ(firsts.exit_status, 0);
  EXPECT_EQ(firsts.standard_error,
            other + ": the first component cannot be drawn; drew component Op Amp, the first that can\n");
}

// Drawn, as svg and png draw by default, the first component cannot be drawn when it cannot be
// read or lacks the display mode asked for: the first that can is drawn, and named.
TEST(Companion, DrawnByDefaultDrawsTheFirstComponentThatCanBe) {
  const ScratchDirectory scratch;
  const std::string broken = scratch.write(
      "broken.SchLib", library_of_components({{.storage_name = "A", .full_name = "A", .without_data = true},
                                              {.storage_name = "B", .full_name = "Buffer",
                                               .pins = {{"IN", "1"}, {"OUT", "2"}}}}));
  const std::string modes = scratch.write(
      "modes.SchLib", library_of_components({{.storage_name = "A", .full_name = "A", .pins = {{"IN", "1"}}},
                                             {.storage_name = "B", .full_name = "Buffer",
                                              .pins = {{"IN", "1"}, {"OUT", "2"}},
                                              .display_modes = 2}}));
  struct Row {
    std::vector<std::string> options;
    std::string library;
  };
  for (const Row& row : {Row{{}, broken}, Row{{"--display-mode", "1"}, modes}}) {
    SCOPED_TRACE(row.library);
    std::vector<std::string> arguments{"svg"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    std::vector<std::string> named = arguments;
    named.insert(named.end(), {"--component", "Buffer", row.library});
    arguments.push_back(row.library);
    const auto drawn = run_companion(arguments);
    EXPECT_EQ(drawn.exit_status, 0);
    EXPECT_EQ(drawn.standard_output, run_companion(named).standard_output);
    EXPECT_EQ(drawn.standard_error,
              row.library + ": the first component cannot be drawn; drew component Buffer, the first that can\n");
    // --quiet leaves the note out; the PNG is of the same component.
    arguments[0] = "png";
    arguments.insert(arguments.begin() + 1, {"--quiet", "-o", (scratch.path() / "x.png").string()});
    const auto png = run_companion(arguments);
    EXPECT_EQ(png.exit_status, 0);
    EXPECT_EQ(png.standard_error, "");
  }
  // When none can, the first's failure.
  expect_failure(run_companion({"svg", "--display-mode", "2", modes}), 1,
                 "no display mode 2 in component A (it has mode 0 only)");
}

}  // namespace
