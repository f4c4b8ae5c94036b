/*
 * Draws a count of done libraries, and optionally components, on standard error, and reports a
 * batch's errors and notes above it. The line is redrawn in place with a carriage return and
 * erase-to-end-of-line, so anything else written to the terminal must first call erase.
 * report_error, report_outcome and the destructor all do this.
 */
#include "companion/batch/progress_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/error_sink.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

ProgressLine::ProgressLine(std::size_t total, std::chrono::milliseconds delay)
    : total_(total),
      terminal_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      delay_(delay) {}

ProgressLine::~ProgressLine() { erase(); }

void ProgressLine::update(std::size_t done, const ComponentCount* components) {
  // Off a terminal nothing is tracked, and shown_ stays false, so erase writes nothing either.
  if (!terminal_) return;
  // Counts only grow: a late update passing done 5 after 7 still shows 7.
  done_ = std::max(done_, done);
  if (components != nullptr) {
    components_done_ = std::max(components_done_, components->done.load());
    components_total_ = std::max(components_total_, components->total.load());
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < delay_) return;
  // Redraws at most once per 100 ms. The last count (done equal to total) is always drawn, so the
  // line ends complete.
  if (shown_ && now - last_shown_ < std::chrono::milliseconds(100) && done_ != total_) return;
  // Carriage return and erase-to-end-of-line: the line is redrawn where it stands.
  std::string line = "\r\x1b[K" + std::to_string(done_) + "/" + std::to_string(total_) + " libraries";
  if (components_total_ > 0) {
    line += ", " + std::to_string(components_done_) + "/" + std::to_string(components_total_) +
            " components";
  }
  (void)write_all(STDERR_FILENO, line);  // a progress line that cannot be shown is no failure
  shown_ = true;
  last_shown_ = now;
}

void ProgressLine::report_error(std::string_view message) {
  erase();
  (void)common::report_error(message, 0);
}

void ProgressLine::erase() {
  if (!shown_) return;
  (void)write_all(STDERR_FILENO, "\r\x1b[K");
  shown_ = false;
}

bool report_outcome(FileOutcome& outcome, ProgressLine& progress) {
  if (!outcome.notes.empty()) {
    progress.erase();
    common::report_notes(outcome.notes);
  }
  for (const std::string& line : outcome.errors) progress.report_error(line);
  if (outcome.failure) progress.report_error(outcome.failure->message);
  // A file with item errors but no failure still counts as failed.
  const bool failed = outcome.failure || !outcome.errors.empty();
  outcome = {};  // released as soon as it is reported
  return failed;
}

}  // namespace companion
