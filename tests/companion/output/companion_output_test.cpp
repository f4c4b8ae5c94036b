// The companion command as a process, where its output goes: -o and its kinds of target,
// --out-dir, standard output; files written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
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
using test_support::library_of_three;
using test_support::library_with_pins;
using test_support::library_without_pins;
using companion_test::preview_svg;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

TEST(Companion, OutputOptionWritesTheFileInstead) {
  const ScratchDirectory scratch;
  struct Row {
    std::string subcommand;
    std::string expected;
  };
  for (const Row& row : {Row{"svg", preview_svg(demo)}, Row{"json", document_json(demo)}}) {
    SCOPED_TRACE(row.subcommand);
    const std::string out = (scratch.path() / ("demo." + row.subcommand)).string();
    const auto result = run_companion({row.subcommand, "--preview", "--output", out, demo});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(read_file(out), row.expected);
  }
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"demo.json", "demo.svg"}));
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
       "write " + directory + "/missing/demo.svg: folder " + directory + "/missing does not exist"},
      // The temporary file is made, but cannot replace a directory.
      {directory, "write " + directory + ": Is a directory (os error 21)"},
      {"/proc/demo.svg", "write /proc/demo.svg: No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    expect_failure(run_companion({"svg", "--preview", "-o", row.output, demo}), 1, row.message);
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
    const auto result = run_companion({"svg", "--preview", "-o", out.string(), library});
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
  const auto result = run_companion({"svg", "--preview", "-o", fifo.string(), library});
  reader.join();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(received, preview_svg(library));
  EXPECT_TRUE(fs::is_fifo(fifo));

  const auto standard_output = run_companion({"svg", "--preview", "-o", "/dev/stdout", library});
  EXPECT_EQ(standard_output.exit_status, 0);
  EXPECT_EQ(standard_output.standard_error, "");
  EXPECT_EQ(standard_output.standard_output, preview_svg(library));
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// Memory that runs out after the symbol is read, while its SVG is made and written: the output
// is left as it was and no temporary file stays beside it.
TEST(Companion, RunningOutOfMemoryWhileWritingLeavesNoFile) {
#if defined(TEST_SUPPORT_SANITIZED)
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
      {{"svg", "--preview", "-o", out + "/kept.svg", library}, "Error: out of memory\n"},
      {{"svg", "--preview", "--out-dir", out, library}, "Error: " + library + ": out of memory\n"},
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

// An SVG written to standard output stops at the first write that fails, and says why; a reader
// that has gone (`svg LIB | head`) ends it as it ends cat, by SIGPIPE and without a word.
TEST(Companion, AFailedWriteToStandardOutputIsReported) {
  const ScratchDirectory scratch;
  // About 700 KB of SVG: many pieces.
  const std::string library = scratch.write("lib.SchLib", library_with_pins("MANY", 1000, 1000));
  struct Row {
    std::string redirect;
    std::string status;  // as the shell shows it: 128 + 13 for SIGPIPE
    std::string error;
  };
  const std::vector<Row> rows = {
      {"> /dev/full", "1\n", "Error: write stdout: No space left on device (os error 28)\n"},
      {"| head -c 100 > /dev/null", "141\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.redirect);
    // The companion's status, written by the shell after the pipeline.
    const auto result = run_process(
        "/bin/sh", {"-c", "{ { \"$0\" svg \"$1\"; echo $? >&3; } " + row.redirect + "; } 3>&1",
                    COMPANION_PATH, library});
    EXPECT_EQ(result.standard_output, row.status);
    EXPECT_EQ(result.standard_error, row.error);
  }
}

// Every command that writes to standard output ends as cat does when its reader has gone.
TEST(Companion, EveryCommandEndsQuietlyWhenItsReaderHasGone) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", demo},           {"list", "--long", demo}, {"pins", demo},
      {"pins", "--json", demo}, {"lint", "--enable", "hidden-pin,missing-footprint", demo},
      {"svg", demo},            {"svg", "--preview", demo}, {"json", demo},
      {"json", "--drawn", demo}, {"kicad", demo},        {"text", demo},
      {"diff", demo, SOURCE_DIR "/examples/gates.SchLib"}, {"help"},
      {"set", "--description", "changed", "--dry-run", demo},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1 % command.size()]);
    const auto result = run_process(COMPANION_PATH, command, true);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.standard_error, "");
  }
}

// A name as long as a directory entry allows (255 bytes) is written, though its temporary name
// would be longer.
TEST(Companion, AnOutputNameOfTheLongestLengthIsWritten) {
  const ScratchDirectory scratch;
  const std::string stem(251, 'x');
  const std::string library = scratch.write(stem + ".a", library_with_pins("R1", 1, 1));
  const std::vector<std::vector<std::string>> runs = {
      {"svg", "--preview", "-o", (scratch.path() / "file" / (stem + ".svg")).string(), library},
      {"svg", "--preview", "--out-dir", (scratch.path() / "dir").string(), library},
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
  expect_failure(run_companion({"svg", "--preview", "--out-dir", file, a, b}), 1,
                 "create directory " + file + ": Not a directory (os error 20)");
  expect_failure(run_companion({"svg", "--preview", "--out-dir", file + "/sub", a, b}), 1,
                 "create directory " + file + "/sub: Not a directory (os error 20)");
  // A directory in which no file can be made (also for root): each library fails on its own.
  const auto result = run_companion({"svg", "--preview", "--out-dir", "/proc", a, b});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "Error: " + a + ": write /proc/a.svg: No such file or directory (os error 2)\n"
            "Error: " + b + ": write /proc/b.svg: No such file or directory (os error 2)\n");
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"a.SchLib", "b.SchLib", "file"}));
}

}  // namespace
