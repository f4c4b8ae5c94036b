/*
 * Implements the companion test helpers: a scratch directory per test under the test framework's
 * temporary folder, removed on destruction, plus file reading and writing, finding Chromium, and
 * running the companion and command-line binaries at the build-supplied COMPANION_PATH and
 * CLI_PATH.
 */
#include "support/companion_test_support.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"

namespace companion_test {

namespace fs = std::filesystem;
using namespace std::literals;

ScratchDirectory::ScratchDirectory() {
  static std::atomic<int> counter{0};
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  // The process id, a process-wide counter and the test name keep parallel test processes, and
  // several directories in one test, from sharing a path.
  path_ = fs::path(testing::TempDir()) /
          ("companion_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           (test != nullptr ? test->name() : "scratch"));
  // Clears anything left under the same name by an earlier run.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::write(const std::string& name,
                                    const std::vector<std::uint8_t>& bytes) const {
  return write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  const fs::path file = path_ / name;
  // Lets `name` hold subfolders, such as "out/a.SchLib".
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

std::vector<std::string> ScratchDirectory::entries(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a missing directory gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(path_ / directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string chromium_path() {
  // The first executable candidate wins; neither gives the empty string.
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

test_support::ProcessResult run_companion(const std::vector<std::string>& arguments) {
  return test_support::run_process(COMPANION_PATH, arguments);
}

std::string preview_svg(const std::string& library) {
  return test_support::run_process(CLI_PATH, {library}).standard_output;
}

std::string document_json(const std::string& library) {
  // The newline matches the single line the companion prints.
  return altium_schlib::parse_altium_schlib_path(library)->dump() + "\n";
}

void expect_failure(const test_support::ProcessResult& result, int status,
                    const std::string& message) {
  EXPECT_EQ(result.exit_status, status);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: " + message + "\n");
}

}  // namespace companion_test
