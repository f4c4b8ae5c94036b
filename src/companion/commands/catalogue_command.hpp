// `catalogue`: every component of every library, drawn part by part into SVG files, and one
// static page (index.html, catalogue_page) that lists, searches and shows them.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/batch/progress_line.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// What one library adds to the catalogue.
struct CatalogueLibrary {
  /// {"name": stem, "path": as given, "dir": its folder, "count": components} or, when it
  /// could not be read, {"name", "path", "dir", "error": message}.
  nlohmann::json library;
  /// One object per component, in listing order, as the page's script-safe JSON text, separated
  /// by commas: "n" full name, "s" storage name, "l" the library's index, "d" description, "k"
  /// part count, "f" the drawing's file per part (folder-relative), "p" pins as [designator,
  /// name, electrical type, part (0: every part)], "a" parameters as [name, value, 1 if hidden
  /// else 0], and "e" the message when it could not be drawn. Text, and each component's pins
  /// written as they are read: a component of a million pins is never a tree of JSON values.
  std::string components{};
  /// "<path>: <message>" for the library, or "<path>: <component>: <message>" per component,
  /// for standard error.
  std::vector<std::string> errors{};
};

/// Reads the library at `path` once and draws each part of each of its components into
/// `out_dir`/`dir`/ (made if missing; removed again when it is left empty), each file written
/// whole or not at all, and none where it would replace one of `inputs` (that component
/// fails); `index` is the library's in the page's list; `tag` keeps the temporary files of
/// concurrent calls apart; `count` counts the components listed and done. Each drawing is
/// written as it is made. Never throws: running out of memory is that library's error.
[[nodiscard]] CatalogueLibrary catalogue_library(const std::string& path, const std::string& dir,
                                                 const std::filesystem::path& out_dir,
                                                 const InputFiles& inputs, std::size_t index,
                                                 std::size_t tag, ComponentCount& count);

/// `catalogue LIB... --out-dir DIR`.
struct CatalogueRequest {
  std::vector<std::string> libraries{};
  std::string out_dir{};
};

CLI::App* add_catalogue_command(CLI::App& app, CatalogueRequest& request);

/// Every library's components drawn into DIR/<library>/ and listed in DIR/index.html, written
/// last. A library or component that fails is reported with its path and shown in the page with
/// its message; the others go on. Returns 0, or 1 when anything failed.
[[nodiscard]] int run_catalogue(const CatalogueRequest& request);

}  // namespace companion
