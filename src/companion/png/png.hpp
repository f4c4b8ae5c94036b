// The library's layouts as PNG images, in process: drawn with cairo (cairo_canvas), encoded with
// libdeflate.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "altium_schlib/library.hpp"

namespace companion {

/// The longer side of an image sized automatically that has no text to size it by.
inline constexpr int default_png_size = 512;
inline constexpr int largest_png_size = 4096;

/// The em height in pixels that an image sized automatically gives the texts drawn most often
/// (on a part with pins: its pin names and numbers).
inline constexpr double automatic_text_pixels = 10;

/// The largest image whose horizontal and vertical strokes are put on the pixel grid (each a
/// whole number of pixels wide, centred on pixels or between them as its width needs), so that
/// a thumbnail's lines come out sharp rather than grey over two pixels.
inline constexpr int largest_aligned_png_size = 256;

/// The most elements drawn into a PNG (the frame, its background and each primitive a layout
/// draws): a thumbnail of the largest takes well under a second and 100 MB. A picture with more
/// is refused after they are counted, before anything is drawn.
inline constexpr std::size_t largest_png_element_count = 10'000;

/// The most pixels a PNG may paint, by an estimate made before anything is drawn: every pixel
/// of the image, the pixels each stroke sweeps (each segment's length times the pen's width),
/// the pixels each shape fills and each glyph's square, a few for every path segment and dash,
/// and for each path the rows its edges cross, squared over the rows it spans (a path whose
/// segments cross the same rows many times over, as a wide zig-zag does, costs the rasteriser
/// that much). Measured, about 1.5 to 3.5 billion of these take a second, so a picture within
/// the limit is painted in well under half a second. A picture estimated above it is refused
/// at that size: a smaller image of it may draw.
inline constexpr std::uint64_t largest_png_cost = 600'000'000;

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

/// The most pixels per 100 mil that --scale takes.
inline constexpr int largest_png_scale = 400;

/// How large an image is made: its longer side in pixels or, when `scale` is above 0, `scale`
/// pixels per 100 units of the frame (100 mil of a drawing). Either way the longer side must be
/// 1 to largest_png_size pixels. With neither (both 0), automatic: the longer side that writes
/// the texts drawn most often automatic_text_pixels high, within largest_png_size (smaller when
/// painting it would cost more than largest_png_cost); default_png_size when nothing is written.
struct PngSize {
  int longer_side = 0;
  int scale = 0;
  PngSize() = default;
  PngSize(int side) : longer_side(side) {}  // NOLINT: a size in pixels reads as one
  PngSize(int side, int per_100_units) : longer_side(side), scale(per_100_units) {}
  [[nodiscard]] bool automatic() const { return longer_side <= 0 && scale <= 0; }
};

/// The longer side, 1 to largest_png_size pixels, at which texts of em height `text_size` (user
/// units) in `frame` are automatic_text_pixels high; default_png_size without a text size.
[[nodiscard]] int automatic_png_side(const altium_schlib::Frame& frame, double text_size);

/// What the image shows where the layout draws nothing.
enum class Background { transparent, white };

/// The estimate of what painting a picture (given as what draws it onto a canvas) costs at
/// `longer_side` pixels, as picture_png makes it and holds it to largest_png_cost.
[[nodiscard]] double estimated_png_cost(const std::function<void(altium_schlib::Canvas&)>& draw,
                                        int longer_side);

/// Draws a picture, given as what draws it onto a canvas, into a PNG file image of `size`, the
/// aspect ratio of its frame kept and the shorter side at least one pixel; up to
/// largest_aligned_png_size pixels, its strokes on the pixel grid. Fails with "render
/// PNG: too large to draw ({N} elements; the most is {M})" or "render PNG: too large to draw
/// (about {N} pixels to paint at {S} px; the most is {M})" beyond the limits above, with "render
/// PNG: too large to draw ({N} pixels at scale {S}; the most is {M})" when a scale makes the
/// longer side larger than largest_png_size, and with "render PNG: {cause}" when a text cannot
/// be drawn or cairo cannot make the image.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> picture_png(
    const std::function<void(altium_schlib::Canvas&)>& draw, PngSize size,
    Background background);

/// The pixels of an image surface as a PNG file image, 8-bit RGBA (RGB when `opaque`). Fails
/// with "render PNG: {cause}".
[[nodiscard]] std::expected<std::string, altium_schlib::Error> surface_png(cairo_surface_t* surface,
                                                                         bool opaque);

/// The preview of `symbol` as a PNG, on a transparent background around its own.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> symbol_png(
    const altium_schlib::Symbol& symbol, PngSize size);

/// `drawing` as a PNG, on white: the symbol's colours are chosen for paper, and a file manager's
/// dark background would hide its black lines and texts.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawing_png(
    const altium_schlib::Drawing& drawing, PngSize size);

}  // namespace companion
