// The command line as a process: arguments, the one-line error report, exit status, output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using test_support::run_process;

std::string temp_file_with(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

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

}  // namespace
