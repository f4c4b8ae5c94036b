// altium_schlib: the symbol as its author drew it. A Drawing holds one part and display mode of
// one component: every graphic record, pin and text of that part, in stream order, with geometry
// in mils (y grows upward, as in the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <altium_schlib/error.hpp>

namespace altium_schlib {

/// A colour as the file stores it, 0x00BBGGRR, split into its channels.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

/// A point in mils, y upward.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

/// An outline: its colour and width in mils. A width of 0 is a hairline, one device pixel wide
/// at any size.
struct Stroke {
  Colour colour{};
  double width = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

/// Which part and display mode of a component a drawing shows.
struct PartChoice {
  int part = 1;          // 1-based: 1 to the part count
  int display_mode = 0;  // 0-based: 0 to the display mode count less 1
};

/// The most parts of one component that are read. A component's parts are those its component
/// record claims, but never more than its records can hold (a part is drawn by records, so
/// never more parts than records) and never more than this: each part is another walk over the
/// component's records, and a count read from a damaged or forged file must not make that
/// billions of walks or files. Real components have a few parts.
inline constexpr int most_parts = 1000;

enum class LineStyle : std::uint8_t { solid, dashed, dotted, dash_dotted };

/// The shape drawn at either end of a polyline.
enum class LineShape : std::uint8_t { none, arrow, solid_arrow, tail, solid_tail, circle, square };

/// Which point of a text's box its anchor is, before rotation.
enum class Justification : std::uint8_t {
  bottom_left,
  bottom_center,
  bottom_right,
  middle_left,
  middle_center,
  middle_right,
  top_left,
  top_center,
  top_right,
};

enum class ElectricalType : std::uint8_t {
  input,
  io,
  output,
  open_collector,
  passive,
  hiz,
  open_emitter,
  power,
  unknown,
};

/// A pin's decoration code as stored (inner edge, outer edge, inside, outside). Codes without a
/// name here are kept as they are: `PinSymbol{35}`.
enum class PinSymbol : std::uint8_t {
  none = 0,
  dot = 1,
  right_left_signal_flow = 2,
  clock = 3,
  active_low_input = 4,
  analog_signal_in = 5,
  not_logic_connection = 6,
  postponed_output = 8,
  open_collector = 9,
  hiz = 10,
  high_current = 11,
  pulse = 12,
  schmitt = 13,
  active_low_output = 17,
  open_collector_pull_up = 22,
  open_emitter = 23,
  open_emitter_pull_up = 24,
  digital_signal_in = 25,
  shift_left = 30,
  open_output = 32,
  left_right_signal_flow = 33,
  bidirectional_signal_flow = 34,
};

struct Rectangle {
  Point corner1{};  // as stored: not ordered
  Point corner2{};
  Stroke stroke{};
  std::optional<Colour> fill{};  // none: not filled
};

struct RoundRectangle {
  Point corner1{};
  Point corner2{};
  double rx = 0;
  double ry = 0;
  Stroke stroke{};
  std::optional<Colour> fill{};
};

struct Line {
  Point start{};
  Point end{};
  Stroke stroke{};
  LineStyle style = LineStyle::solid;
};

struct Polyline {
  std::vector<Point> points{};
  Stroke stroke{};
  LineStyle style = LineStyle::solid;
  LineShape start_shape = LineShape::none;
  LineShape end_shape = LineShape::none;
  int shape_size = 0;  // the stored size code
};

struct Polygon {
  std::vector<Point> points{};
  Stroke stroke{};
  std::optional<Colour> fill{};
};

/// Cubic control points: a start point, then three per segment.
struct Bezier {
  std::vector<Point> points{};
  Stroke stroke{};
};

struct Ellipse {
  Point centre{};
  double rx = 0;
  double ry = 0;
  Stroke stroke{};
  std::optional<Colour> fill{};
};

/// Angles in degrees, counter-clockwise from +x, as stored (not normalised).
struct Arc {
  Point centre{};
  double radius = 0;
  double start_angle = 0;
  double end_angle = 0;
  Stroke stroke{};
};

struct EllipticalArc {
  Point centre{};
  double rx = 0;
  double ry = 0;
  double start_angle = 0;
  double end_angle = 0;
  Stroke stroke{};
};

struct Pie {
  Point centre{};
  double radius = 0;
  double start_angle = 0;
  double end_angle = 0;
  Stroke stroke{};
  std::optional<Colour> fill{};
};

/// The most bytes of an embedded file, as the library's storage holds it (deflated), that are
/// read: 16 MiB. A larger one is not read, and the image is drawn as not embedded.
inline constexpr std::size_t most_stored_image_bytes = std::size_t{16} << 20;

/// A picture from a file. When the library embeds it (`embedded`), its storage of embedded files
/// holds the file under `filename`: `stored` is then that file as stored there.
struct Image {
  Point corner1{};  // as stored: not ordered
  Point corner2{};
  std::string filename{};
  bool embedded = false;
  bool keep_aspect = false;  // drawn at its own aspect ratio, centred in the rectangle
  /// The embedded file's bytes deflated in a zlib stream (RFC 1950), as the library stores
  /// them: a PNG, JPEG or BMP file once inflated. Null when the image is not embedded, the
  /// library holds no file of its name or more than most_stored_image_bytes of it. Every image
  /// of a drawing that names one file holds the same bytes, once.
  std::shared_ptr<const std::vector<std::uint8_t>> stored{};
  /// The picture as a PNG or JPEG file, for surfaces that show such files as they are (SVG):
  /// left null by the library, which decodes no image; a program that decodes `stored` puts
  /// the picture here, shared as `stored` is. Without one an SVG draws the image's frame and
  /// file name.
  std::shared_ptr<const std::vector<std::uint8_t>> picture{};
};

struct IeeeSymbol {
  Point location{};
  int symbol = 0;  // the stored code
  double scale = 0;
  int orientation = 0;  // degrees
  Stroke stroke{};
  bool mirrored = false;  // left to right, before it is turned
};

struct Font {
  std::string family{};
  double size = 0;  // em height in mils
  bool bold = false;
  bool italic = false;
};

enum class TextSource : std::uint8_t { label, designator, parameter, text_frame };

/// The box of a text frame.
struct TextFrame {
  Point corner1{};
  Point corner2{};
  std::optional<Colour> fill{};
  std::optional<Colour> border{};  // none: no border drawn
  double stroke_width = 0;
};

/// A label, the designator, a component parameter or a text frame. `text` is displayed as
/// stored; a text frame's lines are separated by "~1".
struct Text {
  TextSource source = TextSource::label;
  std::string text{};
  std::string name{};  // a parameter's name; empty for the others
  Point anchor{};      // for a text frame: its top edge at the left, centre or right
  Font font{};
  int orientation = 0;  // 0, 90, 180 or 270 degrees counter-clockwise
  Justification justification = Justification::bottom_left;
  Colour colour{};
  bool hidden = false;
  bool mirrored = false;
  std::optional<TextFrame> frame{};  // text frames only
};

/// `[begin, end)` in characters (code points) of a pin's display name.
struct CharacterRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

/// How a pin writes its name or its designator where the pin itself says so (in the pin streams
/// beside its component's records); what is not said follows the library: the drawing's usual
/// place and the system font in the pin's colour.
struct PinTextStyle {
  /// The distance in mils from the pin's body end: into the body for the name, out along the
  /// pin for the designator.
  std::optional<double> margin{};
  std::optional<Font> font{};
  std::optional<Colour> colour{};  // with the font
};

/// What the streams beside a component's records (the pin streams) add to one of its pins.
struct PinExtras {
  PinTextStyle name_style{};
  PinTextStyle designator_style{};
  /// The functions the author defined for the pin, in their order: the alternates of a pin
  /// that serves several (a GPIO's "SPI1_RX", "I2C0_SDA", ...).
  std::vector<std::string> functions{};
  /// The functions among them that the author selected for this symbol.
  std::vector<std::string> selected_functions{};
  /// The length of the pin's lead inside the package, in mils, where the author gave one.
  std::optional<double> package_length{};
  /// The stroke width in mils of the pin's marks (its decorations), where the pin sets one, from
  /// its size code as for other strokes (0, the smallest, and 10 draw the marks as the pin's line
  /// is drawn).
  std::optional<double> symbol_line_width{};
};

struct Pin {
  std::string name{};          // as stored, overline escapes kept
  std::string display_name{};  // the name without its backslashes
  std::vector<CharacterRange> overline{};  // maximal overlined runs, increasing
  std::string designator{};
  Point electrical_end{};  // where a wire connects
  Point body_end{};        // the stored location
  double length = 0;
  int orientation = 0;  // direction from body end to electrical end: 0, 90, 180 or 270
  ElectricalType electrical_type = ElectricalType::input;
  bool hidden = false;
  bool show_name = false;
  bool show_designator = false;
  Colour colour{};
  std::string description{};
  PinSymbol inner_edge = PinSymbol::none;
  PinSymbol outer_edge = PinSymbol::none;
  PinSymbol inside = PinSymbol::none;
  PinSymbol outside = PinSymbol::none;
  int owner_part = 0;  // the part that owns it; 0 or less: every part
  /// What the streams beside the component's records add to the pin; null for a pin they say
  /// nothing more of (most pins). Those streams also give the pin's name, designator and
  /// description in full Unicode and its ends to a fraction of 10 mil, which replace the
  /// record's own fields above.
  std::shared_ptr<const PinExtras> extras{};
};

using DrawingItem = std::variant<Rectangle, RoundRectangle, Line, Polyline, Polygon, Bezier,
                                 Ellipse, Arc, EllipticalArc, Pie, Image, IeeeSymbol, Text, Pin>;

/// One part and display mode of a component. Destroying it allocates nothing.
struct Drawing {
  std::string component{};     // the full name
  std::string storage_name{};
  std::string description{};
  int part = 1;            // 1-based
  int part_count = 1;      // the parts read: 1 to most_parts (see most_parts)
  int display_mode = 0;    // 0-based
  int display_mode_count = 1;
  std::vector<DrawingItem> items{};  // in stream order
  /// The library's system font, in which pin names and designators are written.
  Font system_font{"Times New Roman", 100, false, false};
  /// Facts of the whole component that are not drawn (and not in the drawing document): the
  /// names of the PCB footprints its implementation records name, in stream order.
  std::vector<std::string> footprints{};
  /// The parts the component record claims (at least 1); more than `part_count` when the
  /// claim is cut (see `parts_cut`).
  std::int64_t claimed_part_count = 1;
};

/// The one line when a component's claimed parts are cut: none when every part claimed is read,
/// or the error (ErrorCode::too_large) "component {storage name} claims {N} parts, more than
/// its records can hold: {K} are read" or "component {storage name} claims {N} parts, more than
/// the 1000 that are read". A program that reads every part of a component refuses it with
/// this error rather than show fewer parts than it has.
[[nodiscard]] ALTIUM_SCHLIB_API std::optional<Error> parts_cut(const Drawing& drawing);

// The names of the enumerations, one spelling each, as every output spells them (the drawing
// document, the companion's text form and tables). A value outside the enumeration (never made
// by the reader) takes the name of the enumeration's first value; an ElectricalType's is
// "unknown", a PinSymbol's "code<N>".

/// "solid", "dashed", "dotted" or "dash_dotted".
[[nodiscard]] ALTIUM_SCHLIB_API std::string_view line_style_name(LineStyle style) noexcept;

/// "none", "arrow", "solid_arrow", "tail", "solid_tail", "circle" or "square".
[[nodiscard]] ALTIUM_SCHLIB_API std::string_view line_shape_name(LineShape shape) noexcept;

/// "bottom-left", "bottom-center", "bottom-right", "middle-left", "middle-center",
/// "middle-right", "top-left", "top-center" or "top-right".
[[nodiscard]] ALTIUM_SCHLIB_API std::string_view justification_name(
    Justification justification) noexcept;

/// "label", "designator", "parameter" or "text_frame".
[[nodiscard]] ALTIUM_SCHLIB_API std::string_view text_source_name(TextSource source) noexcept;

/// "input", "io", "output", "open_collector", "passive", "hiz", "open_emitter", "power" or
/// "unknown" (also for a value outside the enumeration).
[[nodiscard]] ALTIUM_SCHLIB_API std::string_view electrical_type_name(ElectricalType type) noexcept;

/// The decoration's name ("dot", "clock", "open_collector_pull_up", ...), "code<N>" for a code
/// without one, and an empty text for `PinSymbol::none`. Throws std::bad_alloc when memory runs
/// out.
[[nodiscard]] ALTIUM_SCHLIB_API std::string pin_symbol_name(PinSymbol symbol);

/// Draws a drawing as SVG, 1 user unit per mil, y flipped, framed with 200 mil around what is
/// drawn. Never fails on its input; throws std::bad_alloc when memory runs out.
[[nodiscard]] ALTIUM_SCHLIB_API std::string render_drawing_svg(const Drawing& drawing);

}  // namespace altium_schlib
