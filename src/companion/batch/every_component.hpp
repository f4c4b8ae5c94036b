// `--all`: every component of a library, each into its own file (or one file per part).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/batch/progress_line.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/file_names.hpp"
#include "companion/output/output_file.hpp"

namespace companion {

/// What one library's run wrote and what failed.
struct EveryComponent {
  std::vector<ComponentFiles> written{};  // the components written, in listing order
  /// "<path>: <message>" for the library, or "<path>: <component>: <message>" per component.
  std::vector<std::string> errors{};
  /// The components left out because they have no display mode `conversion.drawn.shown
  /// .display_mode` (with --drawn and a display mode other than 0, which every component has).
  std::size_t without_display_mode = 0;
};

/// Opens the library at `path` once and writes each of its components as `conversion` says
/// (its `component` is ignored) into `folder` (made if missing), named by `FileNamer`, then
/// `folder`/index.json (see `index_document`). Each file is written whole or not at all, and
/// none where it would replace one of `inputs` (that component fails); `tag` keeps concurrent
/// calls apart; `count` counts the components listed and done. A component that fails is left
/// out of the folder and the index (the parts of it written are removed), the others go on; a
/// component without the display mode asked for is left out and counted, not a failure. When
/// index.json cannot be written, the files written are removed; a folder made by the call and
/// left empty is removed. Never throws: running out of memory fails the rest of the library.
[[nodiscard]] EveryComponent write_every_component(const std::string& path,
                                                   const std::filesystem::path& folder,
                                                   const Conversion& conversion,
                                                   const InputFiles& inputs, std::size_t tag,
                                                   ComponentCount& count);

}  // namespace companion
