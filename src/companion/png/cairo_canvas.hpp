// The library's layouts drawn with cairo: a canvas over a cairo context. Texts are written with
// cairo's own glyph drawing and fonts chosen by fontconfig; white space in a text is collapsed
// and characters XML cannot hold are shown as U+FFFD, so that a picture shows a text as an SVG
// viewer shows the same layout's SVG.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "companion/png/embedded_image.hpp"

namespace companion {

/// Whether `bytes` could be had from the allocator just now. Fontconfig and cairo do not survive
/// every allocation failing in the middle of their work, so font lookups and images are begun
/// only with room to spare.
bool has_room(std::size_t bytes);

/// The families the two layouts write most: the preview's, and the drawn layout's default.
inline constexpr std::string_view preview_font_family = "monospace";
inline constexpr std::string_view drawn_font_family = "Times New Roman";

/// The fonts that stand in for those libraries name where these are not installed (Caladea
/// for Cambria, Carlito for Calibri, Liberation Sans, Serif and Mono for Arial, Times New Roman
/// and Courier New, Liberation Sans for Trebuchet MS), as fontconfig configuration that
/// `load_fonts` adds to the system's.
extern const std::string_view font_aliases;

/// The most font families one image looks up that no image looked up before; the texts of
/// further ones are written in the first family the process looked up.
inline constexpr std::size_t most_font_lookups = 16;

/// Loads the system's font configuration and `font_aliases`, once for the process, and looks
/// up `family` (regular): for a program to call before its workers start and before images
/// take memory, since fontconfig loading itself while memory runs short can crash. False when
/// either failed; without a configuration a canvas writes no text and fails with "cannot load
/// the font configuration".
bool load_fonts(std::string_view family);

/// A text's characters as a cairo canvas shows them: characters XML cannot hold and the other
/// noncharacters (which cairo refuses) as U+FFFD, white space collapsed as SVG collapses it.
[[nodiscard]] std::string text_as_shown(std::string_view text);

/// Draws onto a cairo context: the frame's rectangle fitted into (0, 0, width, height) of the
/// context's user space, centred, its aspect ratio kept. Painting as SVG paints: the inside, then
/// the outline; hairlines one device pixel wide; miter limit 4. The first failure (a text's font
/// or glyphs when memory runs out) stops the canvas; `error` then says what it was.
class CairoCanvas final : public altium_schlib::Canvas {
 public:
  /// `pictures`, when given, holds the drawing's decoded pictures (so that a count made before
  /// drawing decodes them once); otherwise the canvas keeps its own.
  CairoCanvas(cairo_t* context, double width, double height, DrawingPictures* pictures = nullptr);
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  [[nodiscard]] const std::optional<altium_schlib::Error>& error() const { return error_; }

  /// From now on, strokes on the pixel grid: each a whole number of device pixels wide (at least
  /// one), the horizontal and vertical segments of straight paths centred on pixels or between
  /// them as that width needs, and an unstroked rectangle's edges between pixels. For small
  /// images, whose thin lines would otherwise come out grey over two rows of pixels.
  void align_strokes() { aligned_ = true; }

  void begin(const altium_schlib::Frame& frame) override;
  void end() override;
  [[nodiscard]] bool stopped() const noexcept override { return error_.has_value(); }

  void rectangle(altium_schlib::Point corner, double width, double height, double rx, double ry,
                 const altium_schlib::Paint& paint) override;
  void line(altium_schlib::Point from, altium_schlib::Point to,
            const altium_schlib::Paint& paint) override;
  void polyline(std::span<const altium_schlib::Point> points,
                const altium_schlib::Paint& paint) override;
  void polygon(std::span<const altium_schlib::Point> points,
               const altium_schlib::Paint& paint) override;
  void circle(altium_schlib::Point centre, double radius,
              const altium_schlib::Paint& paint) override;
  void ellipse(altium_schlib::Point centre, double rx, double ry,
               const altium_schlib::Paint& paint) override;
  void arc(const altium_schlib::ArcGeometry& arc, bool pie,
           const altium_schlib::Paint& paint) override;
  void bezier(std::span<const altium_schlib::Point> points,
              const altium_schlib::Paint& paint) override;
  void text(altium_schlib::Point anchor, std::string_view text,
            const altium_schlib::TextStyle& style,
            std::span<const altium_schlib::CharacterRange> overline) override;
  /// Paints the image's stored file, decoded once for the drawing (embedded_image.hpp), smoothly
  /// scaled into the rectangle; false when it does not decode or passes the drawing's pixels, so
  /// that its frame and name are drawn instead.
  [[nodiscard]] bool image(altium_schlib::Point corner, double width, double height,
                           const altium_schlib::Image& image) override;

 private:
  void paint_path(const altium_schlib::Paint& paint);
  /// Adds the straight path through `points` (closed when `closed`), aligned as align_strokes
  /// says when it is on.
  void add_path(std::span<const altium_schlib::Point> points, bool closed,
                const altium_schlib::Paint& paint);
  /// The width of the pen in whole device pixels, when strokes are aligned.
  [[nodiscard]] double pen_pixels(const altium_schlib::Pen& pen) const;

  cairo_t* context_;
  double width_;
  double height_;
  double pixels_per_unit_ = 1;
  bool shown_ = false;  // false while the frame is empty: nothing is drawn
  bool aligned_ = false;  // strokes on the pixel grid (align_strokes)
  std::string_view family_ = "sans-serif";
  std::size_t lookups_left_ = most_font_lookups;
  std::optional<altium_schlib::Error> error_;
  DrawingPictures own_pictures_;
  DrawingPictures* pictures_;
};

}  // namespace companion
