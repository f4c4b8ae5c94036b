// The one way the project's programs report a failure: a line "Error: {message}" on standard
// error, written with write(2).
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include "common/os_error.hpp"
#include "common/write_all.hpp"

namespace common {

/// The line a program prints when memory runs out, a literal so that printing it needs none.
inline constexpr std::string_view out_of_memory_line = "Error: out of memory\n";

/// "Error: {message}" and a line feed; the text of every reported failure.
[[nodiscard]] inline std::string error_line(std::string_view message) {
  std::string line = "Error: ";
  line += message;
  line += '\n';
  return line;
}

/// The message of a failed write to standard output: "write stdout: {cause}", the cause as
/// os_error_text writes it.
[[nodiscard]] inline std::string write_stdout_message(int error_number) {
  return "write stdout: " + os_error_text(error_number);
}

/// Writes the error line of `message` to standard error and returns `status`, the exit status
/// to end with. Nothing sensible is left to do when the write fails.
inline int report_error(std::string_view message, int status) {
  (void)write_all(STDERR_FILENO, error_line(message));
  return status;
}

/// Writes each note, a plain line of what an output lost or had changed, to standard error.
template <typename Lines>
inline void report_notes(const Lines& notes) {
  for (const auto& note : notes) (void)write_all(STDERR_FILENO, std::string(note) + "\n");
}

/// Writes `out_of_memory_line` to standard error; allocates nothing.
inline void report_out_of_memory() noexcept { (void)write_all(STDERR_FILENO, out_of_memory_line); }

}  // namespace common
