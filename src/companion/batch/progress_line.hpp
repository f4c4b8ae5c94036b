// The progress line of a long batch run, shown only when standard error is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/error.hpp"

namespace companion {

/// Components counted by the tasks of a run over whole libraries: `total` grows as each library
/// is opened and lists its components, `done` as each component is written.
struct ComponentCount {
  std::atomic<std::size_t> total{0};
  std::atomic<std::size_t> done{0};
};

/// "<done>/<total> libraries" (and ", <done>/<total> components" when given), rewritten in place on standard error. Silent unless standard
/// error is a terminal, and until the run has lasted `delay`, so that short runs and runs whose
/// standard error goes to a file or a pipe print nothing but their errors.
class ProgressLine {
 public:
  explicit ProgressLine(std::size_t total,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(300));
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  /// Shows `done`, at most ten times a second; with `components`, their count too. A count
  /// never goes down on the screen.
  void update(std::size_t done, const ComponentCount* components = nullptr);
  /// Reports `message` through the error sink (common::report_error), above the progress line.
  void report_error(std::string_view message);
  /// Removes the line until the next update, before something else is written to the terminal.
  void erase();

 private:

  std::size_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point last_shown_{};
  std::size_t done_ = 0;  // the largest counts shown
  std::size_t components_done_ = 0;
  std::size_t components_total_ = 0;
  bool shown_ = false;
};

/// What one file of a run over files (one output per input) came to: why it has no output, the
/// items left out of it (one error line each), and what items lost on the way (plain notes).
struct FileOutcome {
  std::optional<altium_schlib::Error> failure{};
  std::vector<std::string> errors{};
  std::vector<std::string> notes{};
};

/// Reports `outcome` above the progress line, the notes first, and releases what it held;
/// returns whether the file failed or left anything out.
bool report_outcome(FileOutcome& outcome, ProgressLine& progress);

}  // namespace companion
