// The commands for people who keep libraries: `list --long`, `pins` and `lint`, each reading a
// library once through altium_schlib::Library.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pin_table.hpp"

namespace companion {

/// Standard output as these commands write it: after the first failed write nothing more is
/// written, and the error number is kept for the caller to report.
struct StandardOutput {
  int error = 0;
  void write(std::string_view text);
};

/// `list --long LIB...` (with `--json`).
struct LongListRequest {
  std::vector<std::string> libraries{};
  bool json = false;
};

/// Per component of each library, in command-line order, the line or object of `long_row`; a
/// library that cannot be read gets its `Error: ` line (with several libraries preceded by its
/// path), a component that cannot be read its names and an `Error: [LIB: ]STORAGE: message`
/// line. Returns 0, or 1 when anything failed.
[[nodiscard]] int run_long_list(const LongListRequest& request, StandardOutput& out);

/// `pins LIB [--component NAME | --all] [--csv | --json]`.
struct PinsRequest {
  std::string library{};
  std::optional<std::string> component{};  // none: the first component
  bool all = false;
  TableFormat format = TableFormat::text;
};

CLI::App* add_pins_command(CLI::App& app, PinsRequest& request);

/// The pin table of the chosen component, or of every component in listing order: a header
/// line and one line per pin, or one JSON array. A library or a named component that cannot be
/// read is an `Error: ` line and status 1; with `--all` a component that cannot be read is an
/// `Error: COMPONENT: message` line, the others are printed, and the status is 1.
[[nodiscard]] int run_pins(const PinsRequest& request, StandardOutput& out);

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

/// With `--list-rules` the rules and status 0. Otherwise the findings of every library, sorted
/// by library path, component and part, as lines or one JSON array; a library that cannot be
/// read gets its `Error: LIB: message` line and the others are still checked. Returns
/// `lint_clean`, `lint_findings`, or `lint_trouble` (which wins).
[[nodiscard]] int run_lint(const LintRequest& request, StandardOutput& out);

}  // namespace companion
