// `lint`: the checks of library_checks over every component of each library, read once through
// altium_schlib::Library, with the settings and waivers of a schlib-lint.toml.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// `lint LIB... [--format text|json|sarif] [--json] [--grid MILS] [--enable RULE]...
/// [--disable RULE]... [--werror] [--max-warnings N] [--summary] [--config FILE]
/// [--report-unused-waivers] [--list-rules] [--fix-suggestions]`.
struct LintRequest {
  std::vector<std::string> libraries{};
  std::string format = "text";  // text, json or sarif; --json is json
  bool json = false;
  std::optional<double> grid{};
  std::vector<std::string> enable{};
  std::vector<std::string> disable{};
  bool werror = false;
  std::optional<long long> max_warnings{};
  bool summary = false;
  std::string config{};
  bool no_config = false;
  bool quiet = false;
  bool report_unused_waivers = false;
  bool list_rules = false;
  bool fix_suggestions = false;
};

CLI::App* add_lint_command(CLI::App& app, LintRequest& request);

inline constexpr int lint_clean = 0;
inline constexpr int lint_findings = 1;
inline constexpr int lint_trouble = 2;  // a library or the settings could not be read, or the
                                        // output written

/// With `--list-rules` the rules and status 0; without it and without a library, an error line
/// and `lint_trouble`. Otherwise reads the settings (`--config FILE`, or else for each library
/// the nearest schlib-lint.toml: a malformed one is `lint_trouble` before any library is read)
/// and prints the findings of every library that no waiver covers, sorted by library path,
/// component and part, in the chosen format; a library that cannot be read gets its
/// `Error: LIB: message` line and the others are still checked. Returns `lint_trouble` when
/// anything could not be read or written; else `lint_findings` when an error was printed, or a
/// warning with `--werror` (unused waivers, with `--report-unused-waivers`, count as warnings),
/// or more warnings than `--max-warnings`; else `lint_clean`.
[[nodiscard]] int run_lint(const LintRequest& request, StandardOutput& out);

}  // namespace companion
