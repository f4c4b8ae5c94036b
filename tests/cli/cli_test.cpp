// The command line as a process: arguments, the one-line error report, exit status, output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/process.hpp"
#include "support/record_builder.hpp"
#include "support/sanitizer.hpp"
#include "support/temp_file.hpp"

namespace {

using namespace std::string_view_literals;
using test_support::run_process;
using test_support::temp_file_with;

void expect_failure(const test_support::ProcessResult& result, const std::string& message) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: " + message + "\n");
}

TEST(Cli, NoArgumentIsAUsageError) {
  expect_failure(run_process(CLI_PATH, {}), "usage: tarvel-altium-schlib-svg <file.SchLib>");
}

TEST(Cli, ReportsLoadingFailuresOnOneLine) {
  const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  struct Row {
    const char* name;
    std::string path;
    std::string message;
  };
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

TEST(Cli, IgnoresArgumentsAfterThePath) {
  const auto one = run_process(CLI_PATH, {"/nonexistent/lib.SchLib"});
  const auto three = run_process(CLI_PATH, {"/nonexistent/lib.SchLib", "--help", ""});
  EXPECT_EQ(one.standard_error, three.standard_error);
  EXPECT_EQ(one.exit_status, three.exit_status);
}

TEST(Cli, RunningOutOfMemoryIsAReportedFailure) {
#if defined(TEST_SUPPORT_SANITIZED)
  GTEST_SKIP() << "a sanitizer's allocator ends the process itself when memory runs out";
#else
  // Every 5-byte record of this 10 MB Data stream is a pin, and a pin takes far more room in the
  // symbol than in the file: under a 128 MiB address-space limit the symbol cannot be held. (The
  // SVG is written while it is made, so a symbol that can be held is drawn.)
  test_support::DataStream data;
  for (int i = 0; i < 2'000'000; ++i) data.frame("\x02"sv);
  const auto image = test_support::build_cfb(test_support::storage(
      "Root Entry", {test_support::storage("BIG", {test_support::stream("Data", data.bytes)})}));
  const std::string huge_document = temp_file_with("out_of_memory.SchLib", image.bytes);
  struct Row {
    std::string path;
    std::string message;
  };
  const std::vector<Row> rows = {
      {huge_document, "out of memory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    expect_failure(run_process("/bin/sh", {"-c", "ulimit -v 131072 && exec \"$0\" \"$1\"",
                                           CLI_PATH, row.path}),
                   row.message);
  }
#endif
}

// The signature is checked as soon as 8 bytes have arrived: a file that never ends, a pipe whose
// writer stays, or a file far larger than memory fails at once, under a 16 MiB address-space
// limit and well within the time allowed.
TEST(Cli, AFileThatIsNoLibraryFailsAtItsFirstBytes) {
  const std::string directory = testing::TempDir() + std::to_string(::getpid()) + "_no_library";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const std::string fifo = directory + "/pipe.SchLib";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read and write, so that opening does not wait; the writer stays until the test ends.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "garbage, no signature", 21), 21);
  const std::string sparse = directory + "/huge.SchLib";
  { std::ofstream(sparse) << "not a library"; }
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 40);  // 1 TiB, nothing stored

  // A sanitizer's runtime cannot start under a small address-space limit; there the timeout
  // alone tells a read that stops at the signature from one that goes on.
#if defined(TEST_SUPPORT_SANITIZED)
  const std::string limited = "exec timeout 10 \"$0\" \"$1\"";
#else
  const std::string limited = "ulimit -v 16384 && exec timeout 10 \"$0\" \"$1\"";
#endif
  for (const std::string& path : {std::string("/dev/zero"), fifo, sparse}) {
    SCOPED_TRACE(path);
    expect_failure(run_process("/bin/sh", {"-c", limited, CLI_PATH, path}),
                   "not an OLE2 compound document (bad magic)");
  }
  ::close(writer);
  std::filesystem::remove_all(directory);
}

}  // namespace
