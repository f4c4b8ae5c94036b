// `--drawn`: one part and display mode of a component as its author drew it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/error.hpp"
#include "altium_schlib/library.hpp"

// Declared only: the option parser's header is costly to compile, and only the commands need it.
namespace CLI {
class App;
}

namespace companion {

/// The choice of `--drawn`, `--preview`, `--part N` and `--display-mode M`.
struct DrawnChoice {
  bool drawn = false;
  bool preview = false;  // --preview: the fixed-layout preview, for `svg` and `png`
  altium_schlib::PartChoice shown{};  // --part (1-based) and --display-mode (0-based)
};

/// The component that `--component` chooses where drawings are read (`--drawn`, `pins`): none
/// or an empty name, the first component.
[[nodiscard]] altium_schlib::ComponentChoice drawing_component(
    const std::optional<std::string>& component) noexcept;

/// Adds --drawn (with `description`), --preview (with `preview_description`), --part and
/// --display-mode to `command`. With `drawn_by_default` (`svg`, `png`) the part as drawn is what
/// the command gives unless --preview asks for the preview: --drawn is then accepted and changes
/// nothing, and --part and --display-mode exclude --preview. Otherwise (`json`) --preview is the
/// default and --part and --display-mode need --drawn.
void add_drawn_options(CLI::App& command, DrawnChoice& choice, const std::string& description,
                       const std::string& preview_description, bool drawn_by_default);

/// The chosen part and display mode of `component` (storage or full name; none: the first
/// component) of the library at `path`. Fails with the library's message.
[[nodiscard]] std::expected<altium_schlib::Drawing, altium_schlib::Error> read_drawing(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice);

}  // namespace companion
