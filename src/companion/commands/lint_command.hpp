// `lint`: the checks of library_checks over every component of each library, read once through
// altium_schlib::Library.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// `lint LIB... [--json] [--grid MILS] [--enable RULE]... [--disable RULE]... [--list-rules]`.
struct LintRequest {
  std::vector<std::string> libraries{};
  bool json = false;
  double grid = 100;
  std::vector<std::string> enable{};
  std::vector<std::string> disable{};
  bool list_rules = false;
};

CLI::App* add_lint_command(CLI::App& app, LintRequest& request);

inline constexpr int lint_clean = 0;
inline constexpr int lint_findings = 1;
inline constexpr int lint_trouble = 2;  // a library could not be read, or the output written

/// With `--list-rules` the rules and status 0; without it and without a library, an error line
/// and `lint_trouble`. Otherwise the findings of every library, sorted
/// by library path, component and part, as lines or one JSON array; a library that cannot be
/// read gets its `Error: LIB: message` line and the others are still checked. Returns
/// `lint_clean`, `lint_findings`, or `lint_trouble` (which wins).
[[nodiscard]] int run_lint(const LintRequest& request, StandardOutput& out);

}  // namespace companion
