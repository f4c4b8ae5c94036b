// The SVG canvas: each primitive as one element, in the house style of the layout that draws.
#include "lib/render/svg_canvas.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>

#include "cfb/byte_cursor.hpp"
#include "common/base64_text.hpp"
#include "lib/render/svg_writer.hpp"

namespace altium_schlib {

Canvas::~Canvas() = default;
void Canvas::end_group() {}
bool Canvas::stopped() const noexcept { return false; }
// The base canvas draws no pictures: it returns false for every image, so a canvas that does not
// override this reports each image as not drawn.
bool Canvas::image(Point /*corner*/, double /*width*/, double /*height*/, const Image& /*image*/) {
  return false;
}
TextSink::~TextSink() = default;
// A sink that never fails need not override this; SvgCanvas then keeps handing text on at every
// group's end and at the end.
bool TextSink::failed() const noexcept { return false; }

namespace detail {
namespace {

// Turns a Colour into the type that write_element writes as "#rrggbb".
HexColour hex(Colour colour) { return {colour.red, colour.green, colour.blue}; }

// Indexed by the numeric value of a TextStyle's align, so the order here must follow that enum's
// order.
constexpr std::string_view text_anchors[] = {"start", "middle", "end"};
// A shift of the text in font sizes rather than dominant-baseline, which not every renderer
// applies.
constexpr std::string_view baseline_shifts[] = {"", "0.35em", "0.8em"};

// These are compared with a picture's first bytes; the PNG signature is the longer, so at most its
// eight bytes are looked at.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view jpeg_signature = "\xFF\xD8\xFF";

/// The media type of a picture that SVG viewers show: PNG or JPEG, told by its first bytes.
std::string_view picture_media_type(std::span<const std::uint8_t> picture) {
  // A picture shorter than a signature gives a view that cannot start with it, so it is told as
  // neither type.
  const std::string_view start(reinterpret_cast<const char*>(picture.data()),
                               std::min<std::size_t>(picture.size(), png_signature.size()));
  if (start.starts_with(png_signature)) return "image/png";
  if (start.starts_with(jpeg_signature)) return "image/jpeg";
  // An empty media type makes SvgCanvas::image draw nothing and return false.
  return {};
}

/// The width and height in pixels that a PNG (its IHDR) or a JPEG (its first frame header)
/// states; none when the file is cut short or states none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(
    std::span<const std::uint8_t> picture) {
  cfb::ByteCursor cursor(picture);
  // Reads `bytes` bytes, most significant first, e.g. 00 00 01 90 gives 400; none as soon as the
  // cursor runs out.
  const auto big_endian = [&](int bytes) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const auto byte = cursor.u8();
      if (!byte) return std::nullopt;
      value = value << 8U | *byte;
    }
    return value;
  };
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // Anything else is read as a JPEG; image only calls this once picture_media_type has found PNG
  // or JPEG.
  if (picture_media_type(picture) == "image/png") {
    // The signature, the first chunk's length and type (IHDR), then width and height.
    if (!cursor.skip(png_signature.size() + 8)) return std::nullopt;
    width = big_endian(4);
    height = big_endian(4);
  } else {
    // After the signature the JPEG is walked segment by segment, each segment read whole before
    // the next marker.
    if (!cursor.skip(2)) return std::nullopt;  // start of image
    // Segments, each a marker and (but for the markers without one) a length that counts
    // itself, up to the first start of frame: C0-CF but for C4 (tables), C8 and CC.
    while (!width) {
      const auto marker = big_endian(2);
      // Every marker's first byte must be FF; any other byte ends the search with no size.
      if (!marker || (*marker >> 8U) != 0xFF) return std::nullopt;
      const std::uint32_t code = *marker & 0xFFU;
      if (code == 0xFF) {  // fill byte before a marker
        continue;
      }
      // TEM (01) and the restart markers D0 to D7 carry no length, so none is read for them.
      if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
      const auto length = big_endian(2);
      // The length counts its own two bytes: a length of 17 means 15 more bytes, and one below 2
      // cannot be valid.
      if (!length || *length < 2) return std::nullopt;
      // A frame header after its length: precision, then height, then width. For FF C0 00 11 08 01
      // E0 02 80, height is 480 and width 640.
      if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
        if (!cursor.skip(1)) return std::nullopt;  // sample precision
        height = big_endian(2);
        width = big_endian(2);
        // Once width is read, the loop ends; a missing height is caught below.
        if (!width) return std::nullopt;
      } else if (!cursor.skip(*length - 2)) {
        return std::nullopt;
      }
    }
  }
  // A zero side is refused, so image never divides by zero when it fits the picture.
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return std::pair{*width, *height};
}

}  // namespace

// The preview writes 12.5 as "12.50", the drawing as "12.5".
void SvgCanvas::number(double value) {
  if (style_ == SvgStyle::preview) {
    append_fixed(out_, value, 2);
  } else {
    append_compact(out_, value);
  }
}

// Writes "x,y x,y" with no leading or trailing space; an empty span writes nothing.
void SvgCanvas::points(std::span<const Point> points) {
  bool first = true;
  for (const Point& point : points) {
    if (!first) out_ += ' ';
    first = false;
    number(point.x);
    out_ += ',';
    number(point.y);
  }
}

// Must come before every shape and end last: it opens the root element that end closes.
void SvgCanvas::begin(const Frame& frame) {
  const bool preview = style_ == SvgStyle::preview;
  // The frame's size to one decimal and whole pixels in the preview.
  const auto size = [&](double value, int decimals) {
    // With one decimal, 123.25 is written "123.2" and, with none, 12.5 is written "12", ties going
    // to the even digit.
    if (preview) {
      append_fixed(out_, value, decimals);
    } else {
      append_compact(out_, value);
    }
  };
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
  append_compact(out_, frame.x);
  out_ += ' ';
  append_compact(out_, frame.y);
  out_ += ' ';
  size(frame.width, 1);
  out_ += ' ';
  size(frame.height, 1);
  out_ += "\" width=\"";
  size(frame.pixel_width, 0);
  out_ += "\" height=\"";
  size(frame.pixel_height, 0);
  out_ += '"';
  // On the root, so every text without a family of its own inherits it.
  if (frame.font_family) {
    out_ += " font-family=\"";
    append_escaped_attribute(out_, *frame.font_family);
    out_ += '"';
  }
  out_ += ">\n";
  // Written before any shape, so it lies beneath them all and covers the viewBox exactly.
  if (frame.background) {
    out_ += "<rect x=\"";
    append_compact(out_, frame.x);
    out_ += "\" y=\"";
    append_compact(out_, frame.y);
    out_ += "\" width=\"";
    size(frame.width, 1);
    out_ += "\" height=\"";
    size(frame.height, 1);
    // The pattern's first quote closes the height attribute; close_element then ends the rect.
    write_element<"\" fill=\"{}\"">(out_, hex(*frame.background));
    close_element();
  }
}

void SvgCanvas::end() {
  out_ += "</svg>\n";
  // Hands on all that is left, however small; without a sink, out_ keeps the whole document, and
  // after a sink's failure the text stays in out_.
  if (sink_ != nullptr && !out_.empty() && !sink_->failed()) {
    sink_->write(out_);
    out_.clear();
  }
}

void SvgCanvas::hand_on() {
  // Text waits until it reaches piece_size (65536 bytes); clearing after each write keeps out_
  // near the size the constructor reserved.
  if (sink_ != nullptr && out_.size() >= piece_size && !sink_->failed()) {
    sink_->write(out_);
    out_.clear();
  }
}

void SvgCanvas::end_group() {
  // The preview writes a line per group; the drawing already ended each element's line.
  if (style_ == SvgStyle::preview) out_ += '\n';
  // A group's end is the only place text is handed on mid-document, so each piece ends between
  // groups.
  hand_on();
}

void SvgCanvas::close_element() {
  out_ += "/>";
  // The drawing ends each element's line; the preview keeps a group's elements on one line.
  if (style_ == SvgStyle::drawing) out_ += '\n';
}

void SvgCanvas::paint(const Paint& paint) {
  // With fill_stated unset no fill attribute is written, leaving SVG's default black fill.
  if (paint.fill_stated) {
    if (paint.fill) {
      write_element<" fill=\"{}\"">(out_, hex(*paint.fill));
    } else {
      out_ += " fill=\"none\"";
    }
  }
  if (!paint.outline) return;
  const Pen& pen = *paint.outline;
  write_element<" stroke=\"{}\"">(out_, hex(pen.colour));
  if (pen.hairline) {
    // A hairline stays one device pixel wide at any zoom.
    out_ += " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";
  } else {
    out_ += " stroke-width=\"";
    number(pen.width);
    out_ += '"';
  }
  if (pen.cap == LineCap::round) out_ += " stroke-linecap=\"round\"";
  if (pen.join == LineJoin::round) out_ += " stroke-linejoin=\"round\"";
  if (!pen.dashes.empty()) {
    out_ += " stroke-dasharray=\"";
    bool first = true;
    for (const double length : pen.dashes) {
      if (!first) out_ += ',';
      first = false;
      number(length);
    }
    out_ += '"';
  }
}

void SvgCanvas::open(std::string_view element,
                     std::initializer_list<std::pair<std::string_view, double>> numbers) {
  // An empty element name only adds attributes to the element already begun, as rectangle does for
  // rx and ry.
  if (!element.empty()) {
    out_ += '<';
    out_ += element;
  }
  for (const auto& [name, value] : numbers) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    number(value);
    out_ += '"';
  }
}

void SvgCanvas::finish(const Paint& paint) {
  // Paint comes before the close, because close_element ends the start tag that paint's attributes
  // belong to.
  this->paint(paint);
  close_element();
}

void SvgCanvas::rectangle(Point corner, double width, double height, double rx, double ry,
                          const Paint& paint) {
  open("rect", {{"x", corner.x}, {"y", corner.y}, {"width", width}, {"height", height}});
  // Corner radii are written only when one is positive.
  if (rx > 0 || ry > 0) open({}, {{"rx", rx}, {"ry", ry}});
  finish(paint);
}

void SvgCanvas::line(Point from, Point to, const Paint& paint) {
  open("line", {{"x1", from.x}, {"y1", from.y}, {"x2", to.x}, {"y2", to.y}});
  finish(paint);
}

void SvgCanvas::polyline(std::span<const Point> points, const Paint& paint) {
  out_ += "<polyline points=\"";
  this->points(points);
  out_ += '"';
  finish(paint);
}

void SvgCanvas::polygon(std::span<const Point> points, const Paint& paint) {
  out_ += "<polygon points=\"";
  this->points(points);
  out_ += '"';
  finish(paint);
}

void SvgCanvas::circle(Point centre, double radius, const Paint& paint) {
  open("circle", {{"cx", centre.x}, {"cy", centre.y}, {"r", radius}});
  finish(paint);
}

void SvgCanvas::ellipse(Point centre, double rx, double ry, const Paint& paint) {
  open("ellipse", {{"cx", centre.x}, {"cy", centre.y}, {"rx", rx}, {"ry", ry}});
  finish(paint);
}

void SvgCanvas::arc(const ArcGeometry& arc, bool pie, const Paint& paint) {
  // Counter-clockwise on the page is SVG's sweep flag 0.
  out_ += "<path d=\"M";
  if (pie) {
    points(std::span(&arc.centre, 1));
    out_ += " L";
  }
  points(std::span(&arc.from, 1));
  out_ += " A";
  number(arc.rx);
  out_ += ',';
  number(arc.ry);
  // X-axis rotation 0, then the large-arc flag (1 for a sweep over 180, e.g. 270), then sweep flag
  // 0.
  out_ += arc.sweep > 180 ? " 0 1,0 " : " 0 0,0 ";
  points(std::span(&arc.to, 1));
  // A pie runs from the centre to the arc's start, along the arc, and Z draws back to the centre.
  if (pie) out_ += " Z";
  out_ += '"';
  finish(paint);
}

void SvgCanvas::bezier(std::span<const Point> points, const Paint& paint) {
  out_ += "<path d=\"M";
  // An empty span writes only "M".
  this->points(points.first(points.empty() ? 0 : 1));
  std::size_t next = 1;
  // Each full group of three points is one cubic segment: with six points, C takes points 1 to 3
  // and L takes 4 and 5.
  for (; points.size() >= next + 3; next += 3) {
    out_ += " C";
    this->points(points.subspan(next, 3));
  }
  if (next < points.size()) {
    out_ += " L";
    this->points(points.subspan(next));
  }
  out_ += '"';
  finish(paint);
}

void SvgCanvas::text(Point anchor, std::string_view text, const TextStyle& style,
                     std::span<const CharacterRange> overline) {
  open("text", {{"x", anchor.x}, {"y", anchor.y}});
  if (style.family) {
    out_ += " font-family=\"";
    append_escaped_attribute(out_, *style.family);
    out_ += '"';
  }
  out_ += " font-size=\"";
  if (style_ == SvgStyle::preview) {
    // The preview's sizes keep a point: "1.0", "1.25".
    const std::size_t at = out_.size();
    append_compact(out_, style.size);
    if (out_.find('.', at) == std::string::npos) out_ += ".0";
  } else {
    append_compact(out_, style.size);
  }
  out_ += '"';
  if (style.bold) out_ += " font-weight=\"bold\"";
  if (style.italic) out_ += " font-style=\"italic\"";
  write_element<" fill=\"{}\" text-anchor=\"{}\"">(
      out_, hex(style.colour), text_anchors[static_cast<std::size_t>(style.align)]);
  if (style.baseline != TextBaseline::alphabetic) {
    write_element<" dy=\"{}\"">(out_, baseline_shifts[static_cast<std::size_t>(style.baseline)]);
  }
  if (style.rotation != 0) {
    out_ += " transform=\"rotate(";
    // Negated because a positive SVG rotation turns clockwise on the y-down page; it turns about
    // the anchor.
    append_compact(out_, -style.rotation);
    out_ += ' ';
    append_compact(out_, anchor.x);
    out_ += ' ';
    append_compact(out_, anchor.y);
    out_ += ")\"";
  }
  out_ += '>';
  // Each overlined run in a tspan.
  std::size_t range = 0;
  std::size_t character = 0;
  bool in_overline = false;
  std::size_t run_begin = 0;
  const auto flush = [&](std::size_t end) {
    if (end > run_begin) {
      if (in_overline) out_ += "<tspan text-decoration=\"overline\">";
      append_escaped(out_, text.substr(run_begin, end - run_begin));
      if (in_overline) out_ += "</tspan>";
    }
    run_begin = end;
  };
  if (overline.empty()) {
    append_escaped(out_, text);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;  // inside a character
      while (range < overline.size() && overline[range].end <= character) ++range;
      const bool overlined = range < overline.size() && overline[range].begin <= character;
      if (overlined != in_overline) {
        flush(i);
        in_overline = overlined;
      }
      ++character;
    }
    flush(text.size());
  }
  out_ += "</text>";
  if (style_ == SvgStyle::drawing) out_ += '\n';
}

}  // namespace detail
}  // namespace altium_schlib

namespace altium_schlib::detail {

bool SvgCanvas::image(Point corner, double width, double height, const Image& image) {
  // A missing picture, an unknown format or no stated size draws nothing and returns false.
  if (image.picture == nullptr) return false;
  const std::string_view media_type = picture_media_type(*image.picture);
  const auto size = media_type.empty() ? std::nullopt : picture_size(*image.picture);
  if (!size) return false;
  const double picture_width = size->first;
  const double picture_height = size->second;
  if (image.keep_aspect) {
    // Fitted whole and centred, as "xMidYMid meet" fits it.
    const double scale = std::min(width / picture_width, height / picture_height);
    corner.x += (width - picture_width * scale) / 2;
    corner.y += (height - picture_height * scale) / 2;
    width = picture_width * scale;
    height = picture_height * scale;
  }
  // Each picture is written once, as a symbol of its own size, and every image that shows it
  // refers to that: a file that a thousand records name is not written a thousand times.
  const auto [known, added] = pictures_.try_emplace(image.picture.get(), pictures_.size() + 1);
  const std::string id = "image-" + std::to_string(known->second);
  if (added) {
    out_ += "<symbol id=\"";
    out_ += id;
    out_ += "\" viewBox=\"0 0 ";
    append_compact(out_, picture_width);
    out_ += ' ';
    append_compact(out_, picture_height);
    // "none" stretches the symbol to whatever size the use gives it, so the fit computed above
    // alone decides the aspect.
    out_ += "\" preserveAspectRatio=\"none\"><image width=\"";
    append_compact(out_, picture_width);
    out_ += "\" height=\"";
    append_compact(out_, picture_height);
    out_ += "\" href=\"data:";
    out_ += media_type;
    out_ += ";base64,";
    common::append_base64(out_, *image.picture);
    out_ += "\"/></symbol>";
    if (style_ == SvgStyle::drawing) out_ += '\n';
  }
  // The use refers back to a symbol written here or at an earlier image.
  open("use", {{"x", corner.x}, {"y", corner.y}, {"width", width}, {"height", height}});
  out_ += " href=\"#";
  out_ += id;
  out_ += '"';
  close_element();
  return true;
}

}  // namespace altium_schlib::detail
