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

/// The choice of `--drawn`, `--part N` and `--display-mode M`.
struct DrawnChoice {
  bool drawn = false;
  altium_schlib::PartChoice shown{};  // --part (1-based) and --display-mode (0-based)
};

/// The component that `--component` chooses where drawings are read (`--drawn`, `pins`): none
/// or an empty name, the first component.
[[nodiscard]] altium_schlib::ComponentChoice drawing_component(
    const std::optional<std::string>& component) noexcept;

/// Adds --drawn (with `description`), --part and --display-mode to `command`; the last two need
/// the first.
void add_drawn_options(CLI::App& command, DrawnChoice& choice, const std::string& description);

/// The chosen part and display mode of `component` (storage or full name; none: the first
/// component) of the library at `path`. Fails with the library's message.
[[nodiscard]] std::expected<altium_schlib::Drawing, altium_schlib::Error> read_drawing(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice);

}  // namespace companion
