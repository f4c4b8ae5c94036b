// Rasterising the symbol's SVG into a PNG image, in process: drawn with cairo and pango
// (svg_raster), encoded with libdeflate.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"

namespace companion {

inline constexpr int default_png_size = 512;
inline constexpr int largest_png_size = 4096;

/// The largest SVG drawn into a PNG, in bytes and in elements: a thumbnail of the largest takes
/// well under a second and 100 MB. A larger one is refused before it is read.
inline constexpr std::size_t largest_png_svg_bytes = std::size_t{4} << 20;
inline constexpr std::size_t largest_png_element_count = 10'000;

/// What the image shows where the SVG draws nothing.
enum class Background { transparent, white };

/// Draws `svg` (as render_symbol_svg or render_drawing_svg makes it) into a PNG file image whose
/// longer side is `longer_side` pixels (1 to largest_png_size), the aspect ratio kept and the
/// shorter side at least one pixel. Fails with "render PNG: too large to draw ({N} elements; the
/// most is {M})" (or "{N} bytes of SVG") beyond the limits above, and with "render PNG: {cause}"
/// when the SVG cannot be drawn (svg_raster) or cairo cannot make the image.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> svg_to_png(
    std::string_view svg, int longer_side, Background background = Background::transparent);

}  // namespace companion
