// `svg --drawn` and `png --drawn`: one part and display mode of a component as its author drew
// it, as SVG or as a PNG image.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/drawing.hpp"
#include "drawn.hpp"

namespace companion {

/// The drawn SVG of the library at `path`: of `component` (storage or full name; none: the first
/// component), part and display mode as chosen. Fails with the library's message.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawn_svg(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice);

/// `drawing` as a PNG, as drawn_png makes it.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawing_png(
    const altium_schlib::Drawing& drawing, int size);

/// That SVG drawn into a PNG whose longer side is `size` pixels, on white: the symbol's colours
/// are chosen for paper, and a file manager's dark background would hide its black lines and
/// texts. Fails as drawn_svg does, or as svg_to_png does; a part with more items to draw than
/// svg_to_png takes elements fails before its SVG is made, with "render PNG: too large to draw
/// (at least {N} elements; the most is {M})".
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawn_png(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice, int size);

}  // namespace companion
