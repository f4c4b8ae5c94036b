// `pins`: the pin table of a component, or of every component, of one library or several.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "companion/facts/pin_table.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// `pins LIB... [--component NAME | --all] [--csv [--spreadsheet] | --json]`.
struct PinsRequest {
  std::vector<std::string> libraries{};
  std::optional<std::string> component{};  // none: the first component
  bool all = false;
  TableFormat format = TableFormat::text;
  bool spreadsheet = false;  // with --csv: TableFormat::spreadsheet
};

CLI::App* add_pins_command(CLI::App& app, PinsRequest& request);

/// The pin table of the chosen component, or of every component in listing order, of each
/// library in turn: a header line and one line per pin, or one JSON array; with several
/// libraries each row starts with (or, in JSON, holds) its library's path. A library or a named
/// component that cannot be read is an `Error: ` line (after `LIB: ` with several libraries)
/// and status 1, and the other libraries are printed; with `--all` a component that cannot be
/// read is an `Error: [LIB: ]COMPONENT: message` line, the others are printed, and the status is 1.
[[nodiscard]] int run_pins(const PinsRequest& request, StandardOutput& out);

}  // namespace companion
