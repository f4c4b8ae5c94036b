// The command line as a process: arguments, the one-line error report, exit status, output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cfb_builder.hpp"
#include "process.hpp"
#include "record_builder.hpp"
#include "temp_file.hpp"

namespace {

using namespace std::string_view_literals;
using test_support::run_process;
using test_support::temp_file_with;

// Checks the whole failure contract at once: exit status 1, nothing at all on standard output, and
// standard error holding exactly the message after "Error: " with one closing newline, so a report
// split over lines or any partial output fails the test.
void expect_failure(const test_support::ProcessResult& result, const std::string& message) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: " + message + "\n");
}

// With no path the usage line is reported like any other error, through the same "Error: " prefix
// and exit status 1.
TEST(Cli, NoArgumentIsAUsageError) {
  expect_failure(run_process(CLI_PATH, {}), "usage: tarvel-altium-schlib-svg <file.SchLib>");
}

TEST(Cli, ReportsLoadingFailuresOnOneLine) {
  // The rows take its first seven bytes for a file one byte too short to hold it, and all eight
  // alone for a file that has it and nothing after.
  const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  struct Row {
    const char* name;
    std::string path;
    std::string message;
  };
  // The empty and seven-byte files fail the signature check with one message, while the
  // signature-only file passes it and fails later in the compound-file reader, under the "open
  // OLE2:" prefix; for the path that is not UTF-8, the message shows a replacement in place of the
  // bad byte.
  const std::vector<Row> rows = {
      {"missing file", "/nonexistent/lib.SchLib",
       "read .SchLib /nonexistent/lib.SchLib: No such file or directory (os error 2)"},
      {"directory", "/", "read .SchLib /: Is a directory (os error 21)"},
      {"empty path", "", "read .SchLib : No such file or directory (os error 2)"},
      {"not UTF-8", "/nonexistent/\xFF.SchLib",
       "read .SchLib /nonexistent/\xEF\xBF\xBD.SchLib: No such file or directory (os error 2)"},
      {"empty file", temp_file_with("empty.SchLib", ""), "not an OLE2 compound document (bad magic)"},
      {"seven bytes", temp_file_with("seven.SchLib", signature.substr(0, 7)),
       "not an OLE2 compound document (bad magic)"},
      {"signature only", temp_file_with("signature.SchLib", signature),
       "open OLE2: Invalid CFB byte order mark (expected 0xFFFE, found 0xFFFF)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_failure(run_process(CLI_PATH, {row.path}), row.message);
  }
}

// Only the first argument may matter: adding an option-like word and an empty argument must leave
// both the message and the status unchanged.
TEST(Cli, IgnoresArgumentsAfterThePath) {
  const auto one = run_process(CLI_PATH, {"/nonexistent/lib.SchLib"});
  const auto three = run_process(CLI_PATH, {"/nonexistent/lib.SchLib", "--help", ""});
  EXPECT_EQ(one.standard_error, three.standard_error);
  EXPECT_EQ(one.exit_status, three.exit_status);
}

TEST(Cli, RunningOutOfMemoryIsAReportedFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator ends the process itself when memory runs out";
#else
  // Every 5-byte record of this 2 MB Data stream is a pin, and a pin takes far more room in the
  // document than in the file: under a 128 MiB address-space limit the document cannot be made.
  test_support::DataStream data;
  // At 5 bytes a record, 400,000 records give the 2,000,000-byte stream.
  for (int i = 0; i < 400'000; ++i) data.frame("\x02"sv);
  // The stream lies at Root Entry/BIG/Data, so the library holds the one component storage BIG.
  const auto image = test_support::build_cfb(test_support::storage(
      "Root Entry", {test_support::storage("BIG", {test_support::stream("Data", data.bytes)})}));
  const std::string huge_document = temp_file_with("out_of_memory.SchLib", image.bytes);
  struct Row {
    std::string path;
    std::string message;
  };
  // The crafted library fails while its document is built, so its message is bare; /dev/zero fails
  // while still being read, so its message keeps the "read .SchLib" prefix and the path.
  const std::vector<Row> rows = {
      {huge_document, "out of memory"},
      // A file that never ends is read until memory runs out.
      {"/dev/zero", "read .SchLib /dev/zero: out of memory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // The shell sets a 131,072 KiB (128 MiB) virtual-memory limit and then execs the program, so
    // the limit and the exit status are the program's; "$0" and "$1" are the program and library
    // paths given after the script.
    expect_failure(run_process("/bin/sh", {"-c", "ulimit -v 131072 && exec \"$0\" \"$1\"",
                                           CLI_PATH, row.path}),
                   row.message);
  }
#endif
}

}  // namespace
