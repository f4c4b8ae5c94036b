// `text` and `diff`: a library as text for version control, and what changed between two.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace companion {

/// Prints "Error: " + message as one line on standard error and returns `status`.
using ErrorReporter = std::function<int(std::string_view message, int status)>;

/// The exit statuses of `text` and `diff`, as diff(1) has them.
inline constexpr int exit_same = 0;
inline constexpr int exit_different = 1;  // diff: differences; text: a component failed
inline constexpr int exit_trouble = 2;    // usage, a library that cannot be read, output lost

/// `text LIB`: every component of the library in its text form on standard output, in listing
/// order. A component that cannot be read is its error line there, and an error line on
/// standard error; the others are printed, and the status is 1. A library that cannot be
/// opened is its one error line and status 2.
[[nodiscard]] int print_library_text(const std::string& path, const ErrorReporter& report);

/// `diff OLD NEW`: the differences, as lines or (with `json`) one JSON document, on standard
/// output; status 0 without differences, 1 with, 2 when either library cannot be opened (its
/// error line, with its path; nothing printed) or a component cannot be read (an error line
/// each, with the library's path; the other differences printed).
[[nodiscard]] int print_library_diff(const std::string& old_path, const std::string& new_path,
                                     bool json, const ErrorReporter& report);

}  // namespace companion
