// `list`: the components of each library, short (storage name and full name) or long (with
// prefix, parts, pins, footprints and description), as lines or one JSON array.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// `list LIB... [--json] [-l|--long]`.
struct ListRequest {
  std::vector<std::string> libraries{};
  bool json = false;
  bool long_form = false;
};

CLI::App* add_list_command(CLI::App& app, ListRequest& request);

/// The components of every library, in command-line order. Short: "storage<TAB>full name"
/// lines, or one JSON array; with several libraries each line starts with the library's path
/// and a TAB, and each object holds it as "library". Long: per component the line or object of
/// `long_row`; a component that cannot be read gets its names and an
/// `Error: [LIB: ]STORAGE: message` line. A library that fails adds nothing but its error line.
/// Returns 0, or 1 when anything failed.
[[nodiscard]] int run_list(const ListRequest& request, StandardOutput& out);

}  // namespace companion
