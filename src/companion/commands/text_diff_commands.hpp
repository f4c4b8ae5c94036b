// `text` and `diff`: a library as text for version control, and what changed between two.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "altium_schlib/library.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// The exit statuses of `text` and `diff`, as diff(1) has them.
inline constexpr int exit_same = 0;
inline constexpr int exit_different = 1;  // diff: differences; text: a component failed
inline constexpr int exit_trouble = 2;    // usage, a library that cannot be read, output lost

/// `diff OLD NEW [--json]`.
struct DiffRequest {
  std::string old_path{};
  std::string new_path{};
  bool json = false;
};

/// Add `text LIB` and `diff OLD NEW` to `app`.
CLI::App* add_text_command(CLI::App& app, std::string& library);
CLI::App* add_diff_command(CLI::App& app, DiffRequest& request);

/// `text LIB`: every component of the library in its text form on standard output, in listing
/// order. A component that cannot be read is its error line there, and an error line on
/// standard error; the others are printed, and the status is 1. A library that cannot be
/// opened is its one error line and status 2, and so is running out of memory.
[[nodiscard]] int run_text(const std::string& path, StandardOutput& out);

/// `diff OLD NEW`: the differences, as lines or (with `json`) one JSON document, on standard
/// output; status 0 without differences, 1 with, 2 when either library cannot be opened (its
/// error line, with its path; nothing printed) or a component cannot be read (an error line
/// each, with the library's path; the other differences printed); running out of memory is 2.
[[nodiscard]] int run_diff(const DiffRequest& request, StandardOutput& out);

/// The difference between two opened libraries, as `diff` prints it and with its statuses;
/// `old_path` and `new_path` name them in the text and in error lines.
[[nodiscard]] int diff_opened(const altium_schlib::Library& old_library,
                              const altium_schlib::Library& new_library, bool json,
                              const std::string& old_path, const std::string& new_path,
                              StandardOutput& out);

}  // namespace companion
