// The companion command as a process: each subcommand's main path, its usage and library
// errors, output files written whole or not at all, and many libraries into one directory.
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
#include "companion_test_support.hpp"
#include "support/cfb_builder.hpp"
#include "support/corpus.hpp"
#include "support/record_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using companion_test::library_of_three;
using companion_test::library_with_pins;
using companion_test::library_without_pins;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

std::string preview_svg(const std::string& library) {
  return run_process(CLI_PATH, {library}).standard_output;
}

std::string document_json(const std::string& library) {
  return altium_schlib::parse_altium_schlib_path(library)->dump() + "\n";
}

/// An error line pointed at `list` for `library`.
std::string pointed_at_list(const std::string& line, const std::string& library) {
  return line.substr(0, line.size() - 1) + " (see: tarvel-altium-schlib list " + library + ")\n";
}

/// Exit status `status`, nothing on standard output, exactly the line "Error: `message`".
void expect_failure(const test_support::ProcessResult& result, int status,
                    const std::string& message) {
  EXPECT_EQ(result.exit_status, status);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: " + message + "\n");
}

TEST(Companion, SubcommandsPrintTheirResult) {
  const auto svg = run_companion({"svg", demo});
  EXPECT_EQ(svg.exit_status, 0);
  EXPECT_EQ(svg.standard_error, "");
  EXPECT_EQ(svg.standard_output, read_file(SOURCE_DIR "/examples/demo.svg"));

  const auto json = run_companion({"json", demo});
  EXPECT_EQ(json.exit_status, 0);
  EXPECT_EQ(json.standard_error, "");
  EXPECT_EQ(json.standard_output, document_json(demo));
  EXPECT_EQ(nlohmann::json::parse(json.standard_output),
            *altium_schlib::parse_altium_schlib_path(demo));
}

// --drawn: the part as its author drew it, as SVG (the committed example picture is exactly
// it), on standard output, into --output or into --out-dir; --part and --display-mode choose,
// fail as the library does when out of range, and are usage errors without --drawn.
TEST(Companion, DrawnSvgOfAPart) {
  const ScratchDirectory scratch;
  const std::string drawn = read_file(SOURCE_DIR "/examples/demo-drawn.svg");
  const auto printed = run_companion({"svg", "--drawn", demo});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(printed.standard_error, "");
  EXPECT_EQ(printed.standard_output, drawn);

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
       1, "no display mode 1 in component OPA_SHDN_SO8 (it has 1)"},
      {{"svg", "--drawn", "--component", "nosuch", demo}, 1,
       "no component nosuch in SchLib (see: tarvel-altium-schlib list " + demo + ")"},
      {{"svg", "--drawn", "--all", "--part", "2", "--out-dir", out, demo}, 2,
       "--all excludes --part (see --help)"},
      {{"svg", "--part", "2", demo}, 2, "--part requires --drawn (see --help)"},
      {{"png", "--display-mode", "0", "-o", out, demo}, 2, "--display-mode requires --drawn (see --help)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    expect_failure(run_companion(row.arguments), row.status, row.message);
  }
}

TEST(Companion, OutputOptionWritesTheFileInstead) {
  const ScratchDirectory scratch;
  struct Row {
    std::string subcommand;
    std::string expected;
  };
  for (const Row& row : {Row{"svg", preview_svg(demo)}, Row{"json", document_json(demo)}}) {
    SCOPED_TRACE(row.subcommand);
    const std::string out = (scratch.path() / ("demo." + row.subcommand)).string();
    const auto result = run_companion({row.subcommand, "--output", out, demo});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(read_file(out), row.expected);
  }
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"demo.json", "demo.svg"}));
}

TEST(Companion, HelpAndVersionGoToStandardOutput) {
  struct Row {
    std::vector<std::string> arguments;
    std::string begins_with;
  };
  const std::vector<Row> rows = {
      {{"--help"}, "Lists the components"},
      {{"list", "--help"}, "List the components"},
      {{"svg", "--help"}, "Print the SVG preview"},
      {{"json", "--help"}, "Print the symbol document"},
      {{"png", "--help"}, "Draw the SVG preview"},
      {{"--version"}, "tarvel-altium-schlib 0."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(result.standard_output.starts_with(row.begins_with)) << result.standard_output;
  }
}

TEST(Companion, UsageErrorsAreOneLineAndStatusTwo) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{}, "a command is required: list, pins, lint, svg, json, png, text, diff or catalogue (see --help)"},
      {{"list"}, "LIB is required (see --help)"},
      {{"--size", "3"}, "The following arguments were not expected: 3 --size (see --help)"},
      {{"draw", demo}, "unknown command draw (commands: list, pins, lint, svg, json, png, text, diff or catalogue; see --help)"},
      {{demo}, "a command comes first, for example: tarvel-altium-schlib svg " + demo +
                   " (commands: list, pins, lint, svg, json, png, text, diff or catalogue; see --help)"},
      {{"missing.schlib"}, "a command comes first, for example: tarvel-altium-schlib svg missing.schlib"
                           " (commands: list, pins, lint, svg, json, png, text, diff or catalogue; see --help)"},
      {{"svg", "--all", demo}, "svg: --all needs --out-dir DIR"},
      {{"svg", "--all", "--component", "X", "--out-dir", "d", demo}, "--component excludes --all (see --help)"},
      {{"svg"}, "LIB is required (see --help)"},
      {{"svg", "--frobnicate", demo}, "The following argument was not expected: --frobnicate (see --help)"},
      {{"svg", demo, demo}, "svg: several libraries need --out-dir DIR"},
      {{"json", demo, demo}, "json: several libraries need --out-dir DIR"},
      {{"png", demo}, "png: a PNG needs --output FILE or --out-dir DIR"},
      {{"svg", "-o", "a.svg", "--out-dir", "d", demo}, "--output excludes --out-dir (see --help)"},
      // Empty, as from an unset shell variable: not taken for the option left out.
      {{"svg", "-o", "", demo}, "--output: must not be empty (see --help)"},
      {{"json", "--out-dir", "", demo, demo}, "--out-dir: must not be empty (see --help)"},
      {{"png", "--size", "0", "-o", "a.png", demo}, "--size: Value 0 not in range 1 to 4096 (see --help)"},
      {{"png", "--size", "4097", "-o", "a.png", demo},
       "--size: Value 4097 not in range 1 to 4096 (see --help)"},
      {{"png", "--size", "big", "-o", "a.png", demo}, "--size: big is not a number (see --help)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    expect_failure(run_companion(row.arguments), 2, row.message);
  }
}

// One library: the preview command's messages, a component that is not there or cannot be
// drawn pointed at `list`; a file named by --output is left as it was.
TEST(Companion, LibraryFailuresAreThePreviewCommandsMessages) {
  const ScratchDirectory scratch;
  const std::string no_pins = scratch.write("no_pins.SchLib", library_without_pins());
  const std::string text = scratch.write("text.SchLib", std::string("just text"));
  const std::string empty = scratch.write(
      "empty.SchLib", test_support::build_cfb(test_support::storage("Root Entry", {})).bytes);
  const std::string kept = scratch.write("kept.out", std::string("old content"));
  struct Row {
    std::string library;
    bool points_at_list;
  };
  for (const Row& row : {Row{"/nonexistent/lib.SchLib", false}, Row{"/", false},
                         Row{no_pins, true}, Row{text, false}, Row{empty, true}}) {
    const std::string& library = row.library;
    const auto preview = run_process(CLI_PATH, {library});
    ASSERT_EQ(preview.exit_status, 1);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"svg", library}, {"json", library},
          {"png", "-o", kept, library}, {"svg", "-o", kept, library}}) {
      SCOPED_TRACE(arguments.front() + " " + library);
      const auto result = run_companion(arguments);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, row.points_at_list
                                           ? pointed_at_list(preview.standard_error, library)
                                           : preview.standard_error);
    }
  }
  EXPECT_EQ(read_file(kept), "old content");
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"empty.SchLib", "kept.out",
                                                         "no_pins.SchLib", "text.SchLib"}));
}

TEST(Companion, AnOutputFileThatCannotBeWrittenIsReported) {
  const ScratchDirectory scratch;
  const std::string directory = scratch.path().string();
  struct Row {
    std::string output;
    std::string message;
  };
  const std::vector<Row> rows = {
      {directory + "/missing/demo.svg",
       "write " + directory + "/missing/demo.svg: No such file or directory (os error 2)"},
      // The temporary file is made, but cannot replace a directory.
      {directory, "write " + directory + ": Is a directory (os error 21)"},
      {"/proc/demo.svg", "write /proc/demo.svg: No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    expect_failure(run_companion({"svg", "-o", row.output, demo}), 1, row.message);
  }
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{});  // no temporary file left behind
}

// What -o does with each kind of existing name: a regular file or a missing name is replaced
// whole, keeping the file's mode; a symlink is replaced and its target left alone; anything else
// is written in place and stays what it is; the input library is never overwritten.
TEST(Companion, EachKindOfOutputTarget) {
  const ScratchDirectory scratch;
  const fs::path dir = scratch.path();
  const auto library_bytes = library_with_pins("R1", 1, 1);
  const std::string library = scratch.write("lib.SchLib", library_bytes);
  const std::string svg = preview_svg(library);
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  const bool may_make_devices =
      ::mknod((dir / "probe").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
  fs::remove(dir / "probe");

  struct Row {
    std::string name;
    std::function<void(const fs::path&)> make;  // makes the target, if any
    int status;
    std::string error;                           // after "Error: "; empty for none
    std::function<void(const fs::path&)> check;  // the target afterwards
    bool needs_devices = false;
  };
  const std::vector<Row> rows = {
      {"missing", [](const fs::path&) {}, 0, "",
       [&](const fs::path& out) { EXPECT_EQ(read_file(out), svg); }},
      {"regular 0600",
       [&](const fs::path& out) {
         scratch.write(out.filename(), std::string("old"));
         fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
       },
       0, "",
       [&](const fs::path& out) {
         EXPECT_EQ(read_file(out), svg);
         EXPECT_EQ(mode(out), fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"symlink",
       [&](const fs::path& out) {
         scratch.write("link_target", std::string("kept"));
         fs::create_symlink("link_target", out);
       },
       0, "",
       [&](const fs::path& out) {
         EXPECT_FALSE(fs::is_symlink(out));
         EXPECT_EQ(read_file(out), svg);
         EXPECT_EQ(read_file(dir / "link_target"), "kept");
       }},
      {"directory", [](const fs::path& out) { fs::create_directory(out); }, 1,
       "write {out}: Is a directory (os error 21)",
       [](const fs::path& out) { EXPECT_TRUE(fs::is_empty(out)); }},
      {"device that takes everything",
       [](const fs::path& out) {
         ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0);
       },
       0, "", [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(out)); }, true},
      {"device that is full",
       [](const fs::path& out) {
         ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0644, ::makedev(1, 7)), 0);
       },
       1, "write {out}: No space left on device (os error 28)",
       [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(out)); }, true},
      {"the input library", [&](const fs::path&) {}, 1, "{out}: is the input library {lib}",
       [&](const fs::path&) {
         EXPECT_EQ(read_file(library), std::string(library_bytes.begin(), library_bytes.end()));
       }},
      {"a link to the input library",
       [&](const fs::path& out) { fs::create_symlink(library, out); }, 1,
       "{out}: is the input library {lib}",
       [&](const fs::path& out) { EXPECT_TRUE(fs::is_symlink(out)); }},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_devices && !may_make_devices) {
      std::printf("skipped \"%s\": no permission to make a device node\n", row.name.c_str());
      continue;
    }
    const fs::path out = row.name == "the input library" ? fs::path(library)
                                                         : dir / ("out" + std::to_string(index++));
    row.make(out);
    const auto result = run_companion({"svg", "-o", out.string(), library});
    EXPECT_EQ(result.exit_status, row.status);
    std::string error = row.error;
    for (const auto& [placeholder, value] :
         {std::pair{"{out}"s, out.string()}, {"{lib}"s, library}}) {
      if (const auto at = error.find(placeholder); at != std::string::npos)
        error.replace(at, placeholder.size(), value);
    }
    EXPECT_EQ(result.standard_error, error.empty() ? "" : "Error: " + error + "\n");
    row.check(out);
  }
  // No temporary file anywhere.
  for (const std::string& entry : scratch.entries()) EXPECT_FALSE(entry.starts_with(".")) << entry;
}

// A FIFO is written in place for the process reading it, and stays a FIFO; so is standard
// output named as /dev/stdout.
TEST(Companion, AFifoOrStandardOutputIsWrittenInPlace) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("lib.SchLib", library_with_pins("R1", 1, 1));
  const fs::path fifo = scratch.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  const auto result = run_companion({"svg", "-o", fifo.string(), library});
  reader.join();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(received, preview_svg(library));
  EXPECT_TRUE(fs::is_fifo(fifo));

  const auto standard_output = run_companion({"svg", "-o", "/dev/stdout", library});
  EXPECT_EQ(standard_output.exit_status, 0);
  EXPECT_EQ(standard_output.standard_error, "");
  EXPECT_EQ(standard_output.standard_output, preview_svg(library));
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// In a batch, an output name that is one of the libraries fails that library alone.
TEST(Companion, OutDirNeverOverwritesALibrary) {
  const ScratchDirectory scratch;
  const auto library_bytes = library_with_pins("X", 1, 1);
  const std::string library = scratch.write("x.svg", library_bytes);
  const std::string other = scratch.write("other.SchLib", library_with_pins("O", 1, 1));
  const auto result = run_companion({"svg", "--out-dir", scratch.path().string(), library, other});
  EXPECT_EQ(result.exit_status, 1);
  const std::string target = (scratch.path() / "x.svg").string();
  EXPECT_EQ(result.standard_error,
            "Error: " + library + ": " + target + ": is the input library " + library + "\n");
  EXPECT_EQ(read_file(library), std::string(library_bytes.begin(), library_bytes.end()));
  EXPECT_EQ(read_file(scratch.path() / "other.svg"), preview_svg(other));
}

TEST(Companion, SvgIsThePreviewCommandsOutputOnTheCorpus) {
  const fs::path folder = test_support::corpus_folder();
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int compared = 0;
  for (const auto& library : test_support::corpus_libraries(folder)) {
    const std::string path = library.string();
    SCOPED_TRACE(path);
    const auto preview = run_process(CLI_PATH, {path});
    const auto companion = run_companion({"svg", path});
    EXPECT_EQ(companion.exit_status, preview.exit_status);
    EXPECT_EQ(companion.standard_output, preview.standard_output);
    // The preview's line, pointed at `list` where the component cannot be drawn (the rows
    // above say which).
    if (companion.standard_error != preview.standard_error) {
      EXPECT_EQ(companion.standard_error, pointed_at_list(preview.standard_error, path));
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Many libraries into one directory: good ones written in full, failing ones reported with
// their path in command-line order, nothing else left in the directory.
TEST(Companion, OutDirWritesEveryGoodLibraryAndReportsTheOthers) {
  const ScratchDirectory scratch;
  std::vector<std::string> arguments = {"svg", "--out-dir", (scratch.path() / "out").string()};
  std::vector<std::string> expected_files;
  std::string expected_errors;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "lib" + std::to_string(i);
    if (i % 13 == 5) {
      arguments.push_back(scratch.write("in/" + name + ".SchLib", library_without_pins()));
      expected_errors += "Error: " + arguments.back() + ": no pins parsed from component EMPTY\n";
    } else if (i % 13 == 9) {
      arguments.push_back(scratch.write("in/" + name + ".SchLib", std::string("damaged")));
      expected_errors +=
          "Error: " + arguments.back() + ": not an OLE2 compound document (bad magic)\n";
    } else {
      arguments.push_back(scratch.write("in/" + name + ".SchLib", library_with_pins(name, i % 3, 2)));
      expected_files.push_back(name + ".svg");
    }
  }
  const auto result = run_companion(arguments);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, expected_errors);

  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(scratch.entries("out"), expected_files);
  for (const std::string& file : expected_files) {
    SCOPED_TRACE(file);
    const std::string library = (scratch.path() / "in" / file).replace_extension(".SchLib");
    EXPECT_EQ(read_file(scratch.path() / "out" / file), preview_svg(library));
  }
}

// In a run over several, a library that cannot be read is named once: its message names it
// already, whatever its path holds (": " included).
TEST(Companion, ALibraryThatCannotBeReadIsNamedOnce) {
  for (const std::string missing : {"/nonexistent/lib.SchLib", "/nonexistent/a: b.SchLib"}) {
    SCOPED_TRACE(missing);
    const auto result = run_companion({"list", missing, demo});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "Error: read .SchLib " + missing + ": No such file or directory (os error 2)\n");
  }
}

// Run with standard error closed, as some daemons run their children: the error lines of failing
// libraries must not land in an output file that a worker has open at that moment.
TEST(Companion, AClosedStandardErrorNeverReachesAnOutputFile) {
  const ScratchDirectory scratch;
  const std::string good = scratch.write("in/good.SchLib", library_with_pins("GOOD", 2, 2));
  const std::string damaged = scratch.write("in/damaged.SchLib", std::string("damaged"));
  std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&-", COMPANION_PATH, "svg",
                                        "--out-dir", (scratch.path() / "out").string()};
  for (int i = 0; i < 600; ++i) {
    // Links, so that each library has its own output name.
    const fs::path link = scratch.path() / "in" / ("lib" + std::to_string(i) + ".SchLib");
    fs::create_symlink(i % 2 == 0 ? good : damaged, link);
    arguments.push_back(link.string());
  }
  const auto result = run_process("/bin/sh", arguments);
  EXPECT_EQ(result.exit_status, 1);
  const std::string expected = preview_svg(good);
  const auto files = scratch.entries("out");
  EXPECT_EQ(files.size(), 300U);
  for (const std::string& file : files) {
    ASSERT_EQ(read_file(scratch.path() / "out" / file), expected) << file;
  }
}

// A library of 2,000,000 pins in 10 MB: every 5-byte record of its Data stream is a pin, and a
// pin takes far more room in the symbol and its output than in the file.
[[maybe_unused]] std::string write_huge_library(const ScratchDirectory& scratch) {
  test_support::DataStream data;
  for (int i = 0; i < 2'000'000; ++i) data.frame("\x02"sv);
  return scratch.write(
      "huge.SchLib", test_support::build_cfb(test_support::storage(
                         "Root Entry", {test_support::storage("BIG", {test_support::stream("Data", data.bytes)})}))
                         .bytes);
}

// A library too large for the memory at hand is one failing library: the others go on.
TEST(Companion, RunningOutOfMemoryFailsOnlyThatLibrary) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator ends the process itself when memory runs out";
#else
  const ScratchDirectory scratch;
  // Under a 256 MiB address-space limit neither the SVG nor the JSON text can be made.
  const std::string huge = write_huge_library(scratch);
  const std::string a = scratch.write("a.SchLib", library_with_pins("A", 1, 1));
  const std::string b = scratch.write("b.SchLib", library_with_pins("B", 2, 1));
  const std::string limited = "ulimit -v 262144 && exec \"$0\" \"$@\"";
  // Not png: under this limit the text renderer cannot start its threads and aborts.
  for (const std::string format : {"svg", "json"}) {
    SCOPED_TRACE(format);
    const std::string out = (scratch.path() / format).string();
    const auto result =
        run_process("/bin/sh", {"-c", limited, COMPANION_PATH, format, "--out-dir", out, a, huge, b});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "Error: " + huge + ": out of memory\n");
    EXPECT_EQ(scratch.entries(format), (std::vector<std::string>{"a." + format, "b." + format}));
  }
  const auto list = run_process("/bin/sh", {"-c", limited, COMPANION_PATH, "list", huge, a});
  EXPECT_EQ(list.exit_status, 0);  // listing does not read the Data streams
  expect_failure(run_process("/bin/sh", {"-c", limited, COMPANION_PATH, "svg", huge}), 1,
                 "out of memory");
#endif
}

// Memory that runs out after the symbol is read, while its SVG is made and written: the output
// is left as it was and no temporary file stays beside it.
TEST(Companion, RunningOutOfMemoryWhileWritingLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator takes the place of the one the test replaces";
#else
  const ScratchDirectory scratch;
  // 100,000 pins: the drawing's lists of pins by side, made once the temporary file is, take
  // megabytes, and every such allocation fails from then on.
  const std::string library = scratch.write("lib.SchLib", library_with_pins("BIG", 50000, 50000));
  const std::string out = (scratch.path() / "out").string();
  scratch.write("out/kept.svg", std::string("old"));
  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"svg", "-o", out + "/kept.svg", library}, "Error: out of memory\n"},
      {{"svg", "--out-dir", out, library}, "Error: " + library + ": out of memory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[1]);
    std::vector<std::string> arguments = {"LD_PRELOAD=" FAIL_ALLOCATIONS_PATH, COMPANION_PATH};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto result = run_process("/usr/bin/env", arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, row.error);
    EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{"kept.svg"});
    EXPECT_EQ(read_file(scratch.path() / "out" / "kept.svg"), "old");
  }
#endif
}

// An SVG written to standard output stops at the first write that fails, and says why.
TEST(Companion, AFailedWriteToStandardOutputIsReported) {
  const ScratchDirectory scratch;
  // About 700 KB of SVG: many pieces.
  const std::string library = scratch.write("lib.SchLib", library_with_pins("MANY", 1000, 1000));
  struct Row {
    std::string redirect;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"> /dev/full", "Error: write stdout: No space left on device (os error 28)\n"},
      {"| head -c 100 > /dev/null", "Error: write stdout: Broken pipe (os error 32)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.redirect);
    // The companion's status, written by the shell after the pipeline.
    const auto result = run_process(
        "/bin/sh", {"-c", "{ { \"$0\" svg \"$1\"; echo $? >&3; } " + row.redirect + "; } 3>&1",
                    COMPANION_PATH, library});
    EXPECT_EQ(result.standard_output, "1\n");
    EXPECT_EQ(result.standard_error, row.error);
  }
}

// Threads that cannot start leave the work to the calling thread: a limit on processes (as
// "nobody", since root is not held to it), and an address-space limit below the size of one
// thread's stack.
TEST(Companion, ThreadsThatCannotStartEndNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs threads and address space of its own";
#else
  const ScratchDirectory scratch;
  fs::permissions(scratch.path(), fs::perms::all);  // for "nobody"
  const std::string good = scratch.write("good.SchLib", library_with_pins("R1", 1, 1));
  const std::string bad = scratch.write("bad.SchLib", std::string("just text"));
  const std::string as_nobody =
      ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  struct Row {
    std::string name;
    std::string limited;  // runs the companion ("$0") with the arguments under a limit
  };
  const std::vector<Row> rows = {
      {"one process", as_nobody + "bash -c 'ulimit -u 1 && exec \"$0\" \"$@\"'"},
      {"stack larger than the address space",
       "bash -c 'ulimit -s 1048576 && ulimit -v 262144 && exec \"$0\" \"$@\"'"},
  };
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto limited = [&](const std::vector<std::string>& arguments) {
      std::vector<std::string> shell = {"-c", "exec " + row.limited + " \"$@\"", "sh",
                                        COMPANION_PATH};
      shell.insert(shell.end(), arguments.begin(), arguments.end());
      return run_process("/bin/sh", shell);
    };
    const std::string error = "Error: " + bad + ": not an OLE2 compound document (bad magic)\n";
    const auto list = limited({"list", good, bad, good});
    EXPECT_EQ(list.exit_status, 1);
    EXPECT_EQ(list.standard_output, good + "\tR1\tR1\n" + good + "\tR1\tR1\n");
    EXPECT_EQ(list.standard_error, error);

    const std::string out = "out" + std::to_string(run++);
    fs::create_directory(scratch.path() / out);
    fs::permissions(scratch.path() / out, fs::perms::all);
    const auto batch = limited({"svg", "--out-dir", (scratch.path() / out).string(), good, bad});
    EXPECT_EQ(batch.exit_status, 1);
    EXPECT_EQ(batch.standard_error, error);
    EXPECT_EQ(scratch.entries(out), std::vector<std::string>{"good.svg"});
  }
#endif
}

// A device or a pipe that is no library fails at its first 8 bytes, not once memory is full.
TEST(Companion, AFileThatIsNoLibraryFailsAtItsFirstBytes) {
  // A sanitizer's runtime cannot start under an address-space limit; there the timeout alone
  // tells a read that stops at the signature from one that goes on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limited = "exec timeout 10 \"$0\" \"$@\"";
#else
  const std::string limited = "ulimit -v 262144 && exec timeout 10 \"$0\" \"$@\"";
#endif
  for (const std::string command : {"svg", "json", "list"}) {
    SCOPED_TRACE(command);
    expect_failure(run_process("/bin/sh", {"-c", limited, COMPANION_PATH, command, "/dev/zero"}), 1,
                   "not an OLE2 compound document (bad magic)");
  }
}

// A name as long as a directory entry allows (255 bytes) is written, though its temporary name
// would be longer.
TEST(Companion, AnOutputNameOfTheLongestLengthIsWritten) {
  const ScratchDirectory scratch;
  const std::string stem(251, 'x');
  const std::string library = scratch.write(stem + ".a", library_with_pins("R1", 1, 1));
  const std::vector<std::vector<std::string>> runs = {
      {"svg", "-o", (scratch.path() / "file" / (stem + ".svg")).string(), library},
      {"svg", "--out-dir", (scratch.path() / "dir").string(), library},
  };
  fs::create_directory(scratch.path() / "file");
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments[1]);
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
  }
  for (const std::string directory : {"file", "dir"}) {
    EXPECT_EQ(scratch.entries(directory), std::vector<std::string>{stem + ".svg"});
    EXPECT_EQ(read_file(scratch.path() / directory / (stem + ".svg")), preview_svg(library));
  }
}

TEST(Companion, OutDirForEachFormatAndAMissingDirectoryIsMade) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("R1.SchLib", library_with_pins("R1", 1, 1));
  for (const std::string format : {"svg", "json", "png"}) {
    SCOPED_TRACE(format);
    const fs::path out = scratch.path() / "made" / "for" / format;
    const auto result = run_companion({format, "--out-dir", out.string(), library});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(scratch.entries(fs::relative(out, scratch.path())),
              std::vector<std::string>{"R1." + format});
  }
  EXPECT_EQ(read_file(scratch.path() / "made/for/json/R1.json"), document_json(library));
}

TEST(Companion, AnOutDirThatCannotBeWrittenIsReported) {
  const ScratchDirectory scratch;
  const std::string a = scratch.write("a.SchLib", library_with_pins("A", 1, 1));
  const std::string b = scratch.write("b.SchLib", library_with_pins("B", 1, 1));
  const std::string file = scratch.write("file", std::string("not a directory"));
  // Not a directory: nothing is tried.
  expect_failure(run_companion({"svg", "--out-dir", file, a, b}), 1,
                 "create directory " + file + ": Not a directory (os error 20)");
  expect_failure(run_companion({"svg", "--out-dir", file + "/sub", a, b}), 1,
                 "create directory " + file + "/sub: Not a directory (os error 20)");
  // A directory in which no file can be made (also for root): each library fails on its own.
  const auto result = run_companion({"svg", "--out-dir", "/proc", a, b});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "Error: " + a + ": write /proc/a.svg: No such file or directory (os error 2)\n"
            "Error: " + b + ": write /proc/b.svg: No such file or directory (os error 2)\n");
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"a.SchLib", "b.SchLib", "file"}));
}

// Two libraries that would write the same file: the first on the command line writes it, the
// later one is refused, and a library given twice is the same case.
TEST(Companion, ASharedOutputNameGoesToTheFirstLibrary) {
  const ScratchDirectory scratch;
  const std::string first = scratch.write("one/same.SchLib", library_with_pins("FIRST", 1, 1));
  const std::string second = scratch.write("two/same.SchLib", library_with_pins("SECOND", 2, 2));
  const std::string out = (scratch.path() / "out").string();
  const auto result = run_companion({"svg", "--out-dir", out, first, second, first});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "Error: " + second + ": output " + out + "/same.svg is already the output of " +
                first + "\n" + "Error: " + first + ": output " + out +
                "/same.svg is already the output of " + first + "\n");
  EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{"same.svg"});
  EXPECT_EQ(read_file(out + "/same.svg"), preview_svg(first));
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
       "Error: " + text + ": not an OLE2 compound document (bad magic)\n"},
      {{"list", "--json", text, one},
       1,
       R"([{"full_name":"R1","library":")" + one + R"(","storage_name":"R1"}])" "\n",
       "Error: " + text + ": not an OLE2 compound document (bad magic)\n"},
      {{"list", text}, 1, "", "Error: not an OLE2 compound document (bad magic)\n"},
      {{"list", "--json", text}, 1, "", "Error: not an OLE2 compound document (bad magic)\n"},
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
           ": not an OLE2 compound document (bad magic)\n"
           "Error: read .SchLib " + missing_shown + no_file + "\n"},  // the path said once
      {{"list", missing}, "", "Error: read .SchLib " + missing_shown + no_file + "\n"},
      {{"svg", "-o", dir + "/none/a\nb.svg", good},
       "",
       "Error: write " + dir + "/none/a\\nb.svg" + no_file + "\n"},
      {{"svg", "-o", good, good},
       "",
       "Error: " + good_shown + ": is the input library " + good_shown + "\n"},
      {{"svg", "--out-dir", dir + "/out", missing, bad, good},
       "",
       "Error: read .SchLib " + missing_shown + no_file +
           "\n"
           "Error: " +
           bad_shown + ": not an OLE2 compound document (bad magic)\n"},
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
    const auto svg = run_companion({"svg", "--component", name, three});
    EXPECT_EQ(svg.exit_status, 0);
    EXPECT_EQ(svg.standard_output, u2_svg);
    const auto json = run_companion({"json", "--component", name, three});
    EXPECT_EQ(json.standard_output, u2->dump() + "\n");
  }
  // A component that is not there, or cannot be drawn, is pointed at `list`.
  const std::string see_list = " (see: tarvel-altium-schlib list " + three + ")";
  expect_failure(run_companion({"svg", three}), 1, "no pins parsed from component QX" + see_list);
  expect_failure(run_companion({"svg", "--component", "U3", three}), 1,
                 "no component U3 in SchLib" + see_list);
  expect_failure(run_companion({"png", "--component", "QX", "-o", scratch.path() / "x.png", three}),
                 1, "no pins parsed from component QX" + see_list);

  // Into a directory: the named component of each library.
  const std::string other = scratch.write("other.SchLib", library_of_three());
  const auto batch = run_companion({"svg", "--component", "Comparator", "--out-dir",
                                    (scratch.path() / "out").string(), three, other});
  EXPECT_EQ(batch.standard_error, "");
  EXPECT_EQ(read_file(scratch.path() / "out" / "other.svg"), u2_svg);
  EXPECT_EQ(scratch.entries("out"), (std::vector<std::string>{"other.svg", "three.svg"}));
}

}  // namespace
