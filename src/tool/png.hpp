// Rasterising the symbol's SVG into a PNG image, in process, with librsvg and cairo.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"

namespace companion {

inline constexpr int default_png_size = 512;
inline constexpr int largest_png_size = 4096;

/// Draws `svg` (as render_symbol_svg makes it) into a PNG file image whose longer side is
/// `longer_side` pixels (1 to largest_png_size), the aspect ratio kept and the shorter side at
/// least one pixel. Fails with "render PNG: {cause}" when librsvg refuses the SVG or cairo
/// cannot make the image.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> svg_to_png(std::string_view svg,
                                                                         int longer_side);

}  // namespace companion
