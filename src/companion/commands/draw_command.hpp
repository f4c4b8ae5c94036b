// `svg`, `json` and `png`: a component's symbol (or, with --drawn, a part as drawn) of one
// library on standard output or in a file, of many libraries into a directory, or every
// component of each library (--all).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "companion/commands/sheet_command.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// The command line of one drawing command; `conversion.format` says which.
struct DrawRequest {
  Conversion conversion;
  std::vector<std::string> libraries{};
  std::string output{};   // -o/--output: one library into this file
  std::string out_dir{};  // --out-dir: every library into DIR/<stem><extension>
  bool all = false;       // --all: every component, into DIR/<stem>/
  bool verbose = false;   // --verbose: with --all, print which file each component went to
  bool quiet = false;     // --quiet: nothing on standard error but failures
};

/// Adds the command of `request.conversion.format` ("svg", "json" or "png") to `app`.
CLI::App* add_draw_command(CLI::App& app, DrawRequest& request);

/// Adds `sheet` to `app` (run by run_sheet).
CLI::App* add_sheet_command(CLI::App& app, SheetRequest& request);

/// Runs it: one library on standard output or into --output, every library into --out-dir, or
/// with --all every component of each. Returns 0, 1 when a library or an output failed, or 2 for
/// options that do not go together.
[[nodiscard]] int run_draw(const DrawRequest& request, StandardOutput& out);

}  // namespace companion
