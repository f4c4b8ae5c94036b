// The companion command as a process over many libraries: each good one written, each failing
// one reported once, and one library's failure (memory, threads, a shared name) its own.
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
using test_support::library_of_three;
using test_support::library_with_pins;
using test_support::library_without_pins;
using companion_test::preview_svg;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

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

// In a batch, an output name that is one of the libraries fails that library alone.
TEST(Companion, OutDirNeverOverwritesALibrary) {
  const ScratchDirectory scratch;
  const auto library_bytes = library_with_pins("X", 1, 1);
  const std::string library = scratch.write("x.svg", library_bytes);
  const std::string other = scratch.write("other.SchLib", library_with_pins("O", 1, 1));
  const auto result = run_companion({"svg", "--preview", "--out-dir", scratch.path().string(), library, other});
  EXPECT_EQ(result.exit_status, 1);
  const std::string target = (scratch.path() / "x.svg").string();
  EXPECT_EQ(result.standard_error,
            "Error: " + library + ": " + target + ": is the input library " + library + "\n");
  EXPECT_EQ(read_file(library), std::string(library_bytes.begin(), library_bytes.end()));
  EXPECT_EQ(read_file(scratch.path() / "other.svg"), preview_svg(other));
}

// Many libraries into one directory: good ones written in full, failing ones reported with
// their path in command-line order, nothing else left in the directory.
TEST(Companion, OutDirWritesEveryGoodLibraryAndReportsTheOthers) {
  const ScratchDirectory scratch;
  std::vector<std::string> arguments = {"svg", "--preview", "--out-dir", (scratch.path() / "out").string()};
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
          "Error: " + arguments.back() + ": not a symbol library (it is not a compound document)\n";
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

// The libraries of a column of `pins` rows (the first field of each line after the header).
std::vector<std::string> libraries_of(const std::string& table) {
  std::vector<std::string> libraries;
  std::size_t at = table.find('\n') + 1;
  while (at < table.size()) {
    const std::size_t end = table.find('\n', at);
    const std::string library = table.substr(at, table.find('\t', at) - at);
    if (libraries.empty() || libraries.back() != library) libraries.push_back(library);
    at = end + 1;
  }
  return libraries;
}

// Folders and lists name a batch of any size in one run: a folder is searched below for .SchLib
// files in any letter case, in byte order of their paths; a list holds one name a line, or
// NUL-separated ones, read from a file or standard input; a folder in a list is searched too.
TEST(Companion, FoldersAndListsNameTheLibrariesOfOneRun) {
  const ScratchDirectory scratch;
  const auto bytes = library_with_pins("P", 1, 0);
  const std::string root = (scratch.path() / "libs").string();
  const std::string b = scratch.write("libs/b.SchLib", bytes);
  const std::string a = scratch.write("libs/sub/a.schlib", bytes);
  const std::string c = scratch.write("libs/sub/c.SCHLIB", bytes);
  const std::string d = scratch.write("libs/Z/d.SchLib", bytes);
  scratch.write("libs/notes.txt", std::string("no library"));
  scratch.write("libs/old.SchLib.bak", bytes);
  const std::string other = scratch.write("other.SchLib", bytes);
  fs::create_directory(scratch.path() / "empty");
  const std::vector<std::string> searched = {d, b, a, c};  // "Z" sorts before "b"

  const auto folder = run_companion({"pins", root});
  EXPECT_EQ(folder.exit_status, 0) << folder.standard_error;
  EXPECT_EQ(libraries_of(folder.standard_output), searched);

  // A file, then a folder; then the list's names, after the command line's.
  const std::string lines = scratch.write("list.txt", other + "\n\n" + root + "\n");
  const std::string nuls = scratch.write("list0", other + '\0' + b + '\0');
  const auto listed = run_companion({"pins", b, "--files-from", lines});
  std::vector<std::string> expected = {b, other};
  expected.insert(expected.end(), searched.begin(), searched.end());
  EXPECT_EQ(libraries_of(listed.standard_output), expected);
  EXPECT_EQ(libraries_of(run_companion({"pins", "--files-from", nuls}).standard_output),
            (std::vector<std::string>{other, b}));
  const auto piped = run_process(
      "/bin/sh", {"-c", "printf '%s\\0' \"$1\" \"$2\" | \"$0\" pins --files-from -", COMPANION_PATH, c, a});
  EXPECT_EQ(libraries_of(piped.standard_output), (std::vector<std::string>{c, a}));

  // Every command that reads several libraries takes a list; nothing to read is a usage error.
  const std::string blank = scratch.write("blank.txt", std::string("\n"));
  const std::string empty = (scratch.path() / "empty").string();
  const std::string out = (scratch.path() / "out").string();
  for (std::vector<std::string> arguments :
       std::vector<std::vector<std::string>>{{"list"}, {"pins"}, {"lint"}, {"svg"}, {"json"}, {"png"},
                                             {"pdf"}, {"sheet", "-o", out + ".pdf"},
                                             {"catalogue", "--out-dir", out}, {"kicad"}}) {
    SCOPED_TRACE(arguments.front());
    arguments.insert(arguments.end(), {"--files-from", blank});
    expect_failure(run_companion(arguments), 2, "--files-from " + blank + " names no library");
  }
  expect_failure(run_companion({"svg", empty}), 2, "no .SchLib file in folder " + empty);
  expect_failure(run_companion({"list", "--files-from", empty + "/none"}), 2,
                 "read --files-from " + empty + "/none: No such file or directory (os error 2)");
  expect_failure(run_companion({"svg"}), 2, "LIB is required (see --help)");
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
  std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&-", COMPANION_PATH, "svg", "--preview",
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

// A library too large for the memory at hand is one failing library: the others go on.
TEST(Companion, RunningOutOfMemoryFailsOnlyThatLibrary) {
#if defined(TEST_SUPPORT_SANITIZED)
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
        run_process("/bin/sh", {"-c", limited, COMPANION_PATH, format, "--preview", "--out-dir", out, a, huge, b});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "Error: " + huge + ": out of memory\n");
    EXPECT_EQ(scratch.entries(format), (std::vector<std::string>{"a." + format, "b." + format}));
  }
  const auto list = run_process("/bin/sh", {"-c", limited, COMPANION_PATH, "list", huge, a});
  EXPECT_EQ(list.exit_status, 0);  // listing does not read the Data streams
  expect_failure(run_process("/bin/sh", {"-c", limited, COMPANION_PATH, "svg", "--preview", huge}), 1,
                 "out of memory");
#endif
}

// Threads that cannot start leave the work to the calling thread: a limit on processes (as
// "nobody", since root is not held to it), and an address-space limit below the size of one
// thread's stack.
TEST(Companion, ThreadsThatCannotStartEndNothing) {
#if defined(TEST_SUPPORT_SANITIZED)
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
    const std::string error = "Error: " + bad + ": not a symbol library (it is not a compound document)\n";
    const auto list = limited({"list", good, bad, good});
    EXPECT_EQ(list.exit_status, 1);
    EXPECT_EQ(list.standard_output, good + "\tR1\tR1\n" + good + "\tR1\tR1\n");
    EXPECT_EQ(list.standard_error, error);

    const std::string out = "out" + std::to_string(run++);
    fs::create_directory(scratch.path() / out);
    fs::permissions(scratch.path() / out, fs::perms::all);
    const auto batch = limited({"svg", "--preview", "--out-dir", (scratch.path() / out).string(), good, bad});
    EXPECT_EQ(batch.exit_status, 1);
    EXPECT_EQ(batch.standard_error, error);
    EXPECT_EQ(scratch.entries(out), std::vector<std::string>{"good.svg"});
  }
#endif
}

// Two libraries that would write the same file: the first on the command line writes it, the
// later one is refused, and a library given twice is the same case.
TEST(Companion, ASharedOutputNameGoesToTheFirstLibrary) {
  const ScratchDirectory scratch;
  const std::string first = scratch.write("one/same.SchLib", library_with_pins("FIRST", 1, 1));
  const std::string second = scratch.write("two/same.SchLib", library_with_pins("SECOND", 2, 2));
  const std::string out = (scratch.path() / "out").string();
  const auto result = run_companion({"svg", "--preview", "--out-dir", out, first, second, first});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "Error: " + second + ": output " + out + "/same.svg is already the output of " +
                first + "\n" + "Error: " + first + ": output " + out +
                "/same.svg is already the output of " + first + "\n");
  EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{"same.svg"});
  EXPECT_EQ(read_file(out + "/same.svg"), preview_svg(first));
}

}  // namespace
