// `svg --drawn` and `png --drawn`: one part and display mode of a component as its author drew
// it, as SVG or as a PNG image.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/drawing.hpp"
#include "companion/content/drawn.hpp"
#include "companion/png/png.hpp"

namespace companion {

/// The chosen part and display mode of `component` (storage or full name; none: the first
/// component) of the library at `path`, drawn into a PNG of `size`, as drawing_png draws it.
/// Fails with the library's message, or as drawing_png does.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawn_png(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice, PngSize size);

/// That part as a one-page PDF, as drawing_pdf makes it. Fails with the library's message, or as
/// drawing_pdf does.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawn_pdf(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice);

}  // namespace companion
