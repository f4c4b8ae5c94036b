// Drawing the library's own SVG onto a cairo surface. Both of the library's layouts write a small,
// fixed vocabulary: rect, line, polyline, polygon, circle, ellipse, path (M, L, C, A, Z), and text
// with overlined tspans. Drawn here directly, text goes through pango and cairo's glyph cache,
// where a general SVG engine fills every glyph's outline as a path, which cost almost all of a
// thumbnail's time.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <expected>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"

namespace companion {

/// The size the SVG's root element gives, in pixels (its width and height attributes).
struct SvgSize {
  double width = 0;
  double height = 0;
};

/// Whether `bytes` could be had from the allocator just now. Fontconfig and cairo do not survive
/// every allocation failing in the middle of their work, so font lookups and images are begun
/// only with room to spare.
bool has_room(std::size_t bytes);

/// The families the two layouts write most: the preview's, and the drawn layout's default.
inline constexpr std::string_view preview_font_family = "monospace";
inline constexpr std::string_view drawn_font_family = "Times New Roman";

/// The most font families one image looks up that no image looked up before; the texts of
/// further ones are written in the first family the process looked up.
inline constexpr std::size_t most_font_lookups = 16;

/// Loads the system's font configuration, once for the process, and looks up `family`
/// (regular): for a program to call before its workers start and before images take memory,
/// since fontconfig loading itself while memory runs short can crash. False when either failed;
/// without a configuration draw_svg writes no text and fails with "cannot load the font
/// configuration".
bool load_fonts(std::string_view family);

/// The width and height of the root element. Fails with "the SVG has no size in pixels" when it
/// has none, or a size that is not positive.
[[nodiscard]] std::expected<SvgSize, altium_schlib::Error> svg_size(std::string_view svg);

/// Draws `svg`, as render_symbol_svg or render_drawing_svg writes it, onto `context`, its viewBox
/// fitted into the rectangle (0, 0, width, height) of the context's user space, centred, with its
/// aspect ratio kept. Painting follows SVG's rules for what it holds: default fill black, no
/// default stroke, stroke widths in user units (one device pixel with non-scaling-stroke),
/// miter limit 4, text-anchor on the text's advance, dy in em or user units. Fails with
/// "cannot draw the SVG: {cause}" at markup outside that vocabulary; what was drawn before stays.
[[nodiscard]] std::expected<void, altium_schlib::Error> draw_svg(cairo_t* context,
                                                                 std::string_view svg,
                                                                 double width, double height);

}  // namespace companion
