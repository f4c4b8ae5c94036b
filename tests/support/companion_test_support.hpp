// Shared by the companion's tests: a scratch directory per test, files in and out, and running
// the two commands. The libraries they read are built by support/library_builder.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace companion_test {

/// A fresh directory for one test, removed with everything in it at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// Writes `bytes` to `name` inside the directory and returns the file's path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string write(const std::string& name, const std::string& bytes) const;
  /// The names of the entries in `directory` (relative to the scratch directory), sorted;
  /// hidden ones (temporary files) included.
  [[nodiscard]] std::vector<std::string> entries(const std::string& directory = ".") const;

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// Where Chromium is installed, or empty when it is not (`scripts/setup browser` installs it):
/// the browser tests skip then.
[[nodiscard]] std::string chromium_path();

/// Runs the companion with `arguments`.
[[nodiscard]] test_support::ProcessResult run_companion(const std::vector<std::string>& arguments);

/// What the preview command prints for `library`.
[[nodiscard]] std::string preview_svg(const std::string& library);

/// The symbol document of `library`'s first component as the companion prints it (one line).
[[nodiscard]] std::string document_json(const std::string& library);

/// Exit status `status`, nothing on standard output, exactly the line "Error: `message`".
void expect_failure(const test_support::ProcessResult& result, int status,
                    const std::string& message);

}  // namespace companion_test
