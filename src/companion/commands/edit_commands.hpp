// `rename`, `remove` and `set`: a library changed through the library writer, written to a new
// file, into a folder or in place, or only shown as the difference it would make.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// Where an edited library goes: exactly one of `output`, `out_dir` and `in_place`, unless
/// `dry_run`.
struct EditOutput {
  std::string output{};   // -o/--output FILE
  std::string out_dir{};  // --out-dir DIR: DIR/<the library's file name>
  bool in_place = false;  // --in-place: the library itself, replaced atomically
  bool backup = false;    // --backup, with --in-place: the old file kept as LIB~
  bool dry_run = false;   // --dry-run: nothing written; the difference on standard output
};

/// `rename LIB OLD NEW`.
struct RenameRequest {
  std::string library{};
  std::string old_name{};
  std::string new_name{};
  EditOutput output{};
};

/// `remove LIB NAME...`.
struct RemoveRequest {
  std::string library{};
  std::vector<std::string> names{};
  EditOutput output{};
};

/// `set LIB [--component GLOB]... [--description TEXT] [--param NAME=VALUE]...
/// [--show-param NAME]... [--hide-param NAME]... [--unset-param NAME]... [--footprint NAME]`.
struct SetRequest {
  std::string library{};
  std::vector<std::string> components{};  // globs; none: every component
  std::optional<std::string> description{};
  std::vector<std::string> parameters{};  // NAME=VALUE
  std::vector<std::string> show{};
  std::vector<std::string> hide{};
  std::vector<std::string> unset{};
  std::optional<std::string> footprint{};
  EditOutput output{};
};

/// Adds -o, --out-dir, --in-place, --backup and --dry-run to `command`.
void add_edit_output_options(CLI::App& command, EditOutput& output);

/// Add the three commands to `app`.
CLI::App* add_rename_command(CLI::App& app, RenameRequest& request);
CLI::App* add_remove_command(CLI::App& app, RemoveRequest& request);
CLI::App* add_set_command(CLI::App& app, SetRequest& request);

/// Each command reads the library, makes every change, and only then writes the result: to
/// -o FILE (never the library itself), to DIR/<file name> or over the library (atomically, its
/// mode kept; with --backup the old file first linked or copied to LIB~). A failure is one
/// `Error: ` line naming the library and the component, status 1, and nothing written;
/// options that do not go together are status 2. With --dry-run nothing is written and the
/// status and standard output are `diff`'s between the library and its result.
[[nodiscard]] int run_rename(const RenameRequest& request, StandardOutput& out);
[[nodiscard]] int run_remove(const RemoveRequest& request, StandardOutput& out);
[[nodiscard]] int run_set(const SetRequest& request, StandardOutput& out);

}  // namespace companion
