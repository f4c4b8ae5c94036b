// Shared by the companion's tests: a scratch directory per test, files in and out, small
// libraries built in code, and running the two commands.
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

/// A library whose one component `name` has `left` pins on the left and `right` on the right.
[[nodiscard]] std::vector<std::uint8_t> library_with_pins(const std::string& name, int left,
                                                          int right);
/// A library of three component storages, listed in the compound file's name order: "QX" (no
/// pins, so the first component cannot be drawn), "U1" (2 pins) and "U2" (3 pins), with the
/// full names "Empty part", "Op Amp" and "Comparator" from the SectionKeys stream.
[[nodiscard]] std::vector<std::uint8_t> library_of_three();

/// A library whose component has no pin record ("no pins parsed from component EMPTY").
[[nodiscard]] std::vector<std::uint8_t> library_without_pins();

/// A component of `library_of_components`: its storage name, full name (in SectionKeys when it
/// differs), description and pins (name, designator), all on the left; or a storage without a
/// Data stream, which no output can be made of.
struct TestComponent {
  std::string storage_name;
  std::string full_name;
  std::string description{};
  std::vector<std::pair<std::string, std::string>> pins{};
  bool without_data = false;
  int parts = 1;  // with more than one, pin i belongs to part 1 + i % parts
};

/// A library holding these components, listed in the compound file's name order.
[[nodiscard]] std::vector<std::uint8_t> library_of_components(const std::vector<TestComponent>& components);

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
