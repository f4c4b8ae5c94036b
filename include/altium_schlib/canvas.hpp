// altium_schlib: the drawing surface. Both layouts, the preview of a Symbol and a Drawing as its
// author drew it, are sequences of the primitives below drawn onto a Canvas; the library's SVG
// text is one canvas, and a program can draw into any surface of its own by implementing one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <altium_schlib/drawing.hpp>
#include <altium_schlib/symbol.hpp>

namespace altium_schlib {

// Coordinates on a canvas are page coordinates: user units, x to the right, y DOWN (a Drawing's
// model y grows upward; its layout turns it over). Every number handed to a canvas is finite.

/// How the ends of an open outline look.
enum class LineCap : std::uint8_t { butt, round };
/// How an outline turns a corner.
enum class LineJoin : std::uint8_t { miter, round };

/// How an outline is drawn. A hairline is one device pixel wide at any scale; otherwise `width`
/// is in user units. `dashes` are alternating on and off lengths in user units (empty: solid);
/// they are valid for the call they are handed to only.
struct Pen {
  Colour colour{};
  double width = 0;
  bool hairline = false;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  std::span<const double> dashes{};
};

/// How a shape is painted: its inside (none: left empty) and its outline (none: not outlined),
/// the inside first.
struct Paint {
  std::optional<Colour> fill{};
  std::optional<Pen> outline{};
  /// False for a line, which has no inside, when nothing is to be said of one: a text surface
  /// (SVG) then leaves the fill out; surfaces of pixels see no difference.
  bool fill_stated = true;
};

/// Where a text's anchor is along its reading direction.
enum class TextAlign : std::uint8_t { start, middle, end };
/// Where a text's anchor is across it: on the baseline, in the middle of the letters (0.35 em
/// below the anchor is the baseline), or at their top (0.8 em).
enum class TextBaseline : std::uint8_t { alphabetic, middle, top };

/// How a text is written. `family` none: the frame's family.
struct TextStyle {
  std::optional<std::string_view> family{};
  double size = 0;  // em height in user units, at least 0
  bool bold = false;
  bool italic = false;
  Colour colour{};
  TextAlign align = TextAlign::start;
  TextBaseline baseline = TextBaseline::alphabetic;
  double rotation = 0;  // degrees counter-clockwise on the page, about the anchor
};

/// The page every primitive is drawn on: the rectangle of user space shown, its size in pixels
/// at the natural scale, what is painted behind it, and the font family of texts that name none.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double pixel_width = 0;
  double pixel_height = 0;
  std::optional<Colour> background{};
  std::optional<std::string_view> font_family{};
};

/// Part of an ellipse around `centre`, from `start` degrees sweeping `sweep` degrees
/// (0 < sweep < 360), both counter-clockwise on the page from +x. `from` and `to` are its end
/// points as the layout computed them, so that a surface that writes arcs by their ends (SVG)
/// needs no trigonometry of its own and every surface agrees on them.
struct ArcGeometry {
  Point centre{};
  double rx = 0;
  double ry = 0;
  double start = 0;
  double sweep = 0;
  Point from{};
  Point to{};
};

/// A surface to draw on. A layout calls `begin` once, then primitives in painting order (each
/// painted over what came before), marking with `end_group` the end of each group of primitives
/// that belong together (a pin, an item), then `end` once. A layout checks `stopped` after each
/// group and draws no more once it is true. Primitives hold no references after they return.
class ALTIUM_SCHLIB_API Canvas {
 public:
  virtual ~Canvas();

  virtual void begin(const Frame& frame) = 0;
  virtual void end() = 0;
  /// Does nothing unless the surface needs to know.
  virtual void end_group();
  /// True when the surface wants no more primitives: its output failed, or it has seen enough.
  /// False unless the surface says otherwise.
  [[nodiscard]] virtual bool stopped() const noexcept;

  /// A rectangle with its top left corner at `corner`, corners rounded by `rx` and `ry` (both 0:
  /// square corners).
  virtual void rectangle(Point corner, double width, double height, double rx, double ry,
                         const Paint& paint) = 0;
  virtual void line(Point from, Point to, const Paint& paint) = 0;
  virtual void polyline(std::span<const Point> points, const Paint& paint) = 0;
  virtual void polygon(std::span<const Point> points, const Paint& paint) = 0;
  virtual void circle(Point centre, double radius, const Paint& paint) = 0;
  virtual void ellipse(Point centre, double rx, double ry, const Paint& paint) = 0;
  /// An arc; a pie is closed through the centre.
  virtual void arc(const ArcGeometry& arc, bool pie, const Paint& paint) = 0;
  /// A cubic Bezier path: a start point, then three points per segment; points left over after
  /// the last whole segment are joined by straight lines.
  virtual void bezier(std::span<const Point> points, const Paint& paint) = 0;
  /// A text of one line. `overline` marks character (code point) ranges drawn with a line above,
  /// increasing; ranges out of order or out of the text mark fewer characters.
  virtual void text(Point anchor, std::string_view text, const TextStyle& style,
                    std::span<const CharacterRange> overline) = 0;
  /// An embedded image (its `stored` file, or its `picture`) in the rectangle with its top left
  /// corner at `corner`, upright; at its own aspect ratio, centred, when `image.keep_aspect`.
  /// True when the surface drew it; false when it cannot (the default), and the layout then
  /// draws the image's frame and file name with the other primitives.
  [[nodiscard]] virtual bool image(Point corner, double width, double height, const Image& image);
};

/// Draws a symbol in the preview's fixed layout onto `canvas`, exactly what `render_symbol_svg`
/// writes as SVG. Throws std::bad_alloc when memory runs out, and what the canvas throws.
ALTIUM_SCHLIB_API void draw_symbol(const Symbol& symbol, Canvas& canvas);

/// Draws one part of a component as its author drew it onto `canvas`, exactly what
/// `render_drawing_svg` writes as SVG. Throws std::bad_alloc when memory runs out, and what the
/// canvas throws.
ALTIUM_SCHLIB_API void draw_drawing(const Drawing& drawing, Canvas& canvas);

/// Where a text output goes, piece by piece: the pieces joined are the whole text.
class ALTIUM_SCHLIB_API TextSink {
 public:
  virtual ~TextSink();
  virtual void write(std::string_view piece) = 0;
  /// True once writing has failed, so that the rest need not be made; asked between pieces.
  /// False unless the sink says otherwise.
  [[nodiscard]] virtual bool failed() const noexcept;
};

/// Writes the preview SVG of `symbol` to `sink` in pieces of about 64 KiB, each ending after a
/// whole line, as it is made: the same bytes as `render_symbol_svg(symbol)`, without holding
/// them. Stops once the sink has failed. Throws std::bad_alloc, and what the sink throws.
ALTIUM_SCHLIB_API void render_symbol_svg(const Symbol& symbol, TextSink& sink);

/// Writes the drawn SVG of `drawing` to `sink` as `render_symbol_svg(symbol, sink)` does: the same
/// bytes as `render_drawing_svg(drawing)`.
ALTIUM_SCHLIB_API void render_drawing_svg(const Drawing& drawing, TextSink& sink);

/// Writes the drawing document of `drawing` to `sink` in pieces of about 64 KiB, each ending
/// after a whole item: the same bytes as `drawing_document(drawing)` dumped on one line (with
/// error_handler_t::replace), without making the document or holding its text. Stops once the
/// sink has failed. Throws std::bad_alloc, and what the sink throws.
ALTIUM_SCHLIB_API void write_drawing_document(const Drawing& drawing, TextSink& sink);

}  // namespace altium_schlib
