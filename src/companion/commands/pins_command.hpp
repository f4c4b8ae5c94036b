// `pins`: the pin table of a component, or of every component, of one library.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "companion/facts/pin_table.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// `pins LIB [--component NAME | --all] [--csv [--spreadsheet] | --json]`.
struct PinsRequest {
  std::string library{};
  std::optional<std::string> component{};  // none: the first component
  bool all = false;
  TableFormat format = TableFormat::text;
  bool spreadsheet = false;  // with --csv: TableFormat::spreadsheet
};

CLI::App* add_pins_command(CLI::App& app, PinsRequest& request);

/// The pin table of the chosen component, or of every component in listing order: a header
/// line and one line per pin, or one JSON array. A library or a named component that cannot be
/// read is an `Error: ` line and status 1; with `--all` a component that cannot be read is an
/// `Error: COMPONENT: message` line, the others are printed, and the status is 1.
[[nodiscard]] int run_pins(const PinsRequest& request, StandardOutput& out);

}  // namespace companion
