// Runs a program as a child process and captures what it writes, for tests of the command line.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_status = -1;  // the exit code, or -1 when the process died of a signal
  int signal = 0;        // the signal that ended it, if any
  std::string standard_output;
  std::string standard_error;
  long peak_kib = 0;  // the child's peak resident memory, in KiB
};

/// Runs `program` with `arguments` (argv[0] is `program`), standard input closed. When
/// `close_stdout_early` is set, standard output is a pipe whose reading end is closed at once.
[[nodiscard]] ProcessResult run_process(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        bool close_stdout_early = false);

}  // namespace test_support
