// Rasterising the symbol's SVG into a PNG image, in process: drawn with cairo and pango
// (svg_raster), encoded with libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"

namespace companion {

inline constexpr int default_png_size = 512;
inline constexpr int largest_png_size = 4096;

/// The largest SVG drawn into a PNG, in bytes and in elements: a thumbnail of the largest takes
/// well under a second and 100 MB. A larger one is refused before it is read.
inline constexpr std::size_t largest_png_svg_bytes = std::size_t{4} << 20;
inline constexpr std::size_t largest_png_element_count = 10'000;

/// The most bytes of records (a component's Data stream) drawn into a PNG: far more than the
/// elements above take. A component with more is refused before its records are read, so a
/// thumbnail of any library costs little more memory than the file's size.
inline constexpr std::uint64_t largest_png_record_bytes = std::uint64_t{4} << 20;

/// Checks the chosen component of `library` against largest_png_record_bytes.
/// Fails with "render PNG: too large to draw ({N} bytes of records; the most is {M})", or as
/// Library::record_bytes fails.
[[nodiscard]] std::expected<void, altium_schlib::Error> check_png_records(
    const altium_schlib::Library& library, altium_schlib::ComponentChoice component);

/// The refusal of something too large to draw: "render PNG: too large to draw ({amount}; the
/// most is {most})", the amount with its unit ("12004 elements", "at least 10002 elements").
[[nodiscard]] altium_schlib::Error too_large_to_draw(const std::string& amount, std::uint64_t most);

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
