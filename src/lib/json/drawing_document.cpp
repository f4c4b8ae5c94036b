// The drawing as a JSON document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "common/colour_text.hpp"
#include "lib/json/json_value.hpp"

namespace altium_schlib {
namespace {

using detail::json_decimal;
using detail::json_number;
using Json = nlohmann::json;

// Produces the same text that write_colour puts between quotes in the streamed document.
std::string colour_text(Colour colour) {
  return common::colour_text(colour.red, colour.green, colour.blue);
}

// An absent fill is JSON null, not a missing key, so every filled shape carries "fill".
Json fill_value(const std::optional<Colour>& fill) {
  return fill ? Json(colour_text(*fill)) : Json(nullptr);
}

// A point is a two-element array [x, y].
Json point_value(Point point) {
  Json value = Json::array();
  value.push_back(json_decimal(point.x));
  value.push_back(json_decimal(point.y));
  return value;
}

Json points_value(const std::vector<Point>& points) {
  Json value = Json::array();
  // Reserving through the array_t reference sizes the underlying vector once.
  value.get_ref<Json::array_t&>().reserve(points.size());
  for (const Point point : points) value.push_back(point_value(point));
  return value;
}

// Every stroked item gets the colour and width as two keys, "stroke" and "stroke_width".
void put_stroke(Json& item, const Stroke& stroke) {
  item["stroke"] = colour_text(stroke.colour);
  item["stroke_width"] = json_decimal(stroke.width);
}

// Put in as x1, y1, x2, y2, but the object's map sorts them, so a dump lists x1, x2, y1, y2;
// write_corners writes that sorted order.
void put_corners(Json& item, Point corner1, Point corner2) {
  item["x1"] = json_decimal(corner1.x);
  item["y1"] = json_decimal(corner1.y);
  item["x2"] = json_decimal(corner2.x);
  item["y2"] = json_decimal(corner2.y);
}

void put_centre(Json& item, Point centre) {
  item["cx"] = json_decimal(centre.x);
  item["cy"] = json_decimal(centre.y);
}

void put_angles(Json& item, double start, double end) {
  item["start_angle"] = json_decimal(start);
  item["end_angle"] = json_decimal(end);
}

Json line_shape_value(LineShape shape) {
  const std::string_view name = line_shape_name(shape);
  // The none shape becomes null; every other shape is its name string.
  if (name == line_shape_name(LineShape::none)) return nullptr;
  return name;
}

Json pin_symbol_value(PinSymbol symbol) {
  // The none symbol becomes null; every other symbol is its name string.
  if (symbol == PinSymbol::none) return nullptr;
  return pin_symbol_name(symbol);
}

// Pins and texts, the most frequent items, have many fields: they go in in the object's own
// (sorted) key order, each placed at the end without a search. (Out of order they would still
// land in their places, only slower.)
class SortedObject {
 public:
  void put(const char* key, Json&& value) {
    // Constant time when the key sorts after every key already there; emplace does not replace a
    // key already present, so each key must be put only once.
    object_.emplace_hint(object_.end(), key, std::move(value));
  }
  // Moves the map out, so take() comes once, after the last put.
  [[nodiscard]] Json take() { return std::move(object_); }

 private:
  // nlohmann's default object_t is a std::map ordered by key, which both dump and the streamed
  // writer follow.
  Json::object_t object_;
};

Json item_value(const Rectangle& rectangle) {
  // Keys go in through operator[] in any order; the object's map sorts them.
  Json item = {{"kind", "rectangle"}};
  put_corners(item, rectangle.corner1, rectangle.corner2);
  put_stroke(item, rectangle.stroke);
  item["fill"] = fill_value(rectangle.fill);
  return item;
}

Json item_value(const RoundRectangle& rectangle) {
  Json item = {{"kind", "round_rectangle"}};
  put_corners(item, rectangle.corner1, rectangle.corner2);
  item["rx"] = json_decimal(rectangle.rx);
  item["ry"] = json_decimal(rectangle.ry);
  put_stroke(item, rectangle.stroke);
  item["fill"] = fill_value(rectangle.fill);
  return item;
}

Json item_value(const Line& line) {
  Json item = {{"kind", "line"}};
  put_corners(item, line.start, line.end);
  put_stroke(item, line.stroke);
  // line_style is the style's name string.
  item["line_style"] = line_style_name(line.style);
  return item;
}

Json item_value(const Polyline& polyline) {
  Json item = {{"kind", "polyline"}};
  item["points"] = points_value(polyline.points);
  put_stroke(item, polyline.stroke);
  item["line_style"] = line_style_name(polyline.style);
  item["start_shape"] = line_shape_value(polyline.start_shape);
  item["end_shape"] = line_shape_value(polyline.end_shape);
  // shape_size is an integer through json_number, unlike the decimal coordinates.
  item["shape_size"] = json_number(polyline.shape_size);
  return item;
}

Json item_value(const Polygon& polygon) {
  Json item = {{"kind", "polygon"}};
  item["points"] = points_value(polygon.points);
  put_stroke(item, polygon.stroke);
  item["fill"] = fill_value(polygon.fill);
  return item;
}

Json item_value(const Bezier& bezier) {
  Json item = {{"kind", "bezier"}};
  item["points"] = points_value(bezier.points);
  put_stroke(item, bezier.stroke);
  return item;
}

Json item_value(const Ellipse& ellipse) {
  Json item = {{"kind", "ellipse"}};
  put_centre(item, ellipse.centre);
  item["rx"] = json_decimal(ellipse.rx);
  item["ry"] = json_decimal(ellipse.ry);
  put_stroke(item, ellipse.stroke);
  item["fill"] = fill_value(ellipse.fill);
  return item;
}

Json item_value(const Arc& arc) {
  Json item = {{"kind", "arc"}};
  put_centre(item, arc.centre);
  item["r"] = json_decimal(arc.radius);
  put_angles(item, arc.start_angle, arc.end_angle);
  put_stroke(item, arc.stroke);
  return item;
}

Json item_value(const EllipticalArc& arc) {
  Json item = {{"kind", "elliptical_arc"}};
  put_centre(item, arc.centre);
  item["rx"] = json_decimal(arc.rx);
  item["ry"] = json_decimal(arc.ry);
  put_angles(item, arc.start_angle, arc.end_angle);
  put_stroke(item, arc.stroke);
  return item;
}

Json item_value(const Pie& pie) {
  Json item = {{"kind", "pie"}};
  put_centre(item, pie.centre);
  item["r"] = json_decimal(pie.radius);
  put_angles(item, pie.start_angle, pie.end_angle);
  put_stroke(item, pie.stroke);
  item["fill"] = fill_value(pie.fill);
  return item;
}

Json item_value(const Image& image) {
  Json item = {{"kind", "image"}};
  put_corners(item, image.corner1, image.corner2);
  item["filename"] = image.filename;
  item["embedded"] = image.embedded;
  item["keep_aspect"] = image.keep_aspect;
  return item;
}

Json item_value(const IeeeSymbol& symbol) {
  Json item = {{"kind", "ieee_symbol"}};
  item["x"] = json_decimal(symbol.location.x);
  item["y"] = json_decimal(symbol.location.y);
  // symbol and orientation are integers through json_number, unlike the decimals of location and
  // scale.
  item["symbol"] = json_number(symbol.symbol);
  item["scale"] = json_decimal(symbol.scale);
  item["orientation"] = json_number(symbol.orientation);
  put_stroke(item, symbol.stroke);
  return item;
}

Json font_value(const Font& font) {
  // Sorted, these keys come out as bold, family, italic, size, the order write_font writes.
  return {{"family", font.family},
          {"size", json_decimal(font.size)},
          {"bold", font.bold},
          {"italic", font.italic}};
}

Json item_value(const Text& text) {
  // Keys are put in alphabetical order; the frame-only keys (border, fill, stroke_width, x1, x2,
  // y1, y2) sit where they sort, so a text without a frame simply lacks them.
  SortedObject item;
  const auto put = [&item](const char* key, Json&& value) { item.put(key, std::move(value)); };
  // nullptr when the text has no frame.
  const TextFrame* frame = text.frame ? &*text.frame : nullptr;
  if (frame) put("border", fill_value(frame->border));
  put("color", colour_text(text.colour));
  if (frame) put("fill", fill_value(frame->fill));
  put("font", font_value(text.font));
  put("hidden", text.hidden);
  put("justification", justification_name(text.justification));
  put("kind", "text");
  put("mirrored", text.mirrored);
  // name appears only for parameter texts.
  if (text.source == TextSource::parameter) put("name", text.name);
  put("orientation", json_number(text.orientation));
  put("source", text_source_name(text.source));
  if (frame) put("stroke_width", json_decimal(frame->stroke_width));
  put("text", text.text);
  put("x", json_decimal(text.anchor.x));
  if (frame) {
    put("x1", json_decimal(frame->corner1.x));
    put("x2", json_decimal(frame->corner2.x));
  }
  put("y", json_decimal(text.anchor.y));
  if (frame) {
    put("y1", json_decimal(frame->corner1.y));
    put("y2", json_decimal(frame->corner2.y));
  }
  return item.take();
}

bool has_style(const PinTextStyle& style) {
  // A style is written only when margin, font or colour is set, so an empty style adds no key.
  return style.margin || style.font || style.colour;
}

Json style_value(const PinTextStyle& style) {
  Json value = Json::object();
  // The colour goes under the key "color".
  if (style.colour) value["color"] = colour_text(*style.colour);
  if (style.font) value["font"] = font_value(*style.font);
  if (style.margin) value["margin"] = json_decimal(*style.margin);
  return value;
}

Json item_value(const Pin& pin) {
  SortedObject item;
  const auto put = [&item](const char* key, Json&& value) { item.put(key, std::move(value)); };
  put("body_x", json_decimal(pin.body_end.x));
  put("body_y", json_decimal(pin.body_end.y));
  put("color", colour_text(pin.colour));
  put("description", pin.description);
  put("designator", pin.designator);
  // extras may be null; every key drawn from it is then left out.
  const PinExtras* extras = pin.extras.get();
  if (extras && has_style(extras->designator_style)) {
    put("designator_style", style_value(extras->designator_style));
  }
  put("display_name", pin.display_name);
  put("electrical_type", electrical_type_name(pin.electrical_type));
  // functions is left out when empty rather than written as [].
  if (extras && !extras->functions.empty()) put("functions", extras->functions);
  put("hidden", pin.hidden);
  put("inner_edge", pin_symbol_value(pin.inner_edge));
  put("inside", pin_symbol_value(pin.inside));
  put("kind", "pin");
  put("length", json_decimal(pin.length));
  put("name", pin.name);
  if (extras && has_style(extras->name_style)) put("name_style", style_value(extras->name_style));
  put("orientation", json_number(pin.orientation));
  put("outer_edge", pin_symbol_value(pin.outer_edge));
  put("outside", pin_symbol_value(pin.outside));
  // Each overline range becomes [begin, end]; with no ranges the key still holds an empty array,
  // unlike functions.
  Json overline = Json::array();
  for (const CharacterRange range : pin.overline) {
    overline.push_back({json_number(range.begin), json_number(range.end)});
  }
  put("overline", std::move(overline));
  if (extras && extras->package_length) put("package_length", json_decimal(*extras->package_length));
  if (extras && !extras->selected_functions.empty()) {
    put("selected_functions", extras->selected_functions);
  }
  put("show_designator", pin.show_designator);
  put("show_name", pin.show_name);
  if (extras && extras->symbol_line_width) {
    put("symbol_line_width", json_decimal(*extras->symbol_line_width));
  }
  put("x", json_decimal(pin.electrical_end.x));
  put("y", json_decimal(pin.electrical_end.y));
  return item.take();
}

}  // namespace

nlohmann::json drawing_document(const Drawing& drawing) {
  Json items = Json::array();
  items.get_ref<Json::array_t&>().reserve(drawing.items.size());
  for (const DrawingItem& item : drawing.items) {
    // Each variant alternative goes to its own item_value overload, and every overload returns
    // Json.
    items.push_back(std::visit([](const auto& value) { return item_value(value); }, item));
  }
  // The map sorts these keys as component, description, display_mode, display_mode_count, items,
  // part, part_count, storage_name, the order write_drawing_document writes.
  Json document = Json::object();
  document["component"] = drawing.component;
  document["storage_name"] = drawing.storage_name;
  document["description"] = drawing.description;
  document["part"] = json_number(drawing.part);
  document["part_count"] = json_number(drawing.part_count);
  document["display_mode"] = json_number(drawing.display_mode);
  document["display_mode_count"] = json_number(drawing.display_mode_count);
  document["items"] = std::move(items);
  return document;
}

}  // namespace altium_schlib

// The drawing document's text, written straight from the drawing: the keys of every object in
// the document's own (sorted) order, each value as the JSON type prints it, so the bytes are
// those of `drawing_document(drawing)` dumped on one line.
namespace altium_schlib {
namespace {

using detail::append_json_bool;
using detail::append_json_decimal;
using detail::append_json_number;
using detail::append_json_string;

// Text handed to a sink in pieces of about 64 KiB, each ending after a whole item.
class DocumentWriter {
 public:
  // 64 << 10 = 65536 bytes.
  static constexpr std::size_t piece_size = std::size_t{64} << 10;

  // The extra 1024 bytes of capacity leave room for the item that carries the buffer past a
  // piece's size.
  explicit DocumentWriter(TextSink& sink) : sink_(sink) { out_.reserve(piece_size + 1024); }

  void append(std::string_view text) { out_.append(text); }
  void push_back(char c) { out_.push_back(c); }

  // "," before every key but an object's first; then "\"key\":".
  void key(std::string_view name) {
    // first_ is one flag, not a stack: open_object sets it and close_object clears it, so in
    // {"a":{"b":1},"c":2} "b" follows open_object and gets no comma, while "c" follows
    // close_object and gets one.
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    // The name goes in without escaping, so keys must need none; every key here is a fixed ASCII
    // name.
    out_.append(name);
    out_.append("\":");
  }
  void open_object() {
    out_.push_back('{');
    first_ = true;
  }
  void close_object() {
    out_.push_back('}');
    first_ = false;
  }

  // After a whole item: hands the text so far to the sink once it is a piece's size.
  void item_done() {
    // Checked only between items, so a piece never ends inside one; a piece may pass piece_size by
    // up to one item's text.
    if (out_.size() >= piece_size) flush();
  }
  void flush() {
    // Once the sink has failed nothing more is written, but the buffer is still cleared so it
    // stops growing.
    if (!out_.empty() && !sink_.failed()) sink_.write(out_);
    out_.clear();
  }
  [[nodiscard]] bool failed() const noexcept { return sink_.failed(); }

 private:
  TextSink& sink_;
  std::string out_;
  bool first_ = true;
};

void write_colour(DocumentWriter& out, Colour colour) {
  // The colour text goes between quotes unescaped, matching the plain string that colour_text puts
  // in the Json.
  out.push_back('"');
  out.append(common::colour_text(colour.red, colour.green, colour.blue));
  out.push_back('"');
}

void write_fill(DocumentWriter& out, const std::optional<Colour>& fill) {
  if (fill) {
    write_colour(out, *fill);
  } else {
    out.append("null");
  }
}

void write_points(DocumentWriter& out, const std::vector<Point>& points) {
  // Commas are placed by hand because key() and its first_ flag handle only object keys, not array
  // elements.
  out.push_back('[');
  bool first = true;
  for (const Point point : points) {
    out.append(first ? "[" : ",[");
    first = false;
    append_json_decimal(out, point.x);
    out.push_back(',');
    append_json_decimal(out, point.y);
    out.push_back(']');
  }
  out.push_back(']');
}

void write_decimal(DocumentWriter& out, std::string_view key, double value) {
  out.key(key);
  append_json_decimal(out, value);
}

void write_name(DocumentWriter& out, std::string_view key, std::string_view value) {
  out.key(key);
  append_json_string(out, value);
}

void write_stroke(DocumentWriter& out, const Stroke& stroke) {
  out.key("stroke");
  write_colour(out, stroke.colour);
  write_decimal(out, "stroke_width", stroke.width);
}

void write_fill_key(DocumentWriter& out, const std::optional<Colour>& fill) {
  out.key("fill");
  write_fill(out, fill);
}

void write_corners(DocumentWriter& out, Point corner1, Point corner2) {
  // Sorted key order, as the Json map dumps corners.
  write_decimal(out, "x1", corner1.x);
  write_decimal(out, "x2", corner2.x);
  write_decimal(out, "y1", corner1.y);
  write_decimal(out, "y2", corner2.y);
}

void write_centre(DocumentWriter& out, Point centre) {
  write_decimal(out, "cx", centre.x);
  write_decimal(out, "cy", centre.y);
}

void write_line_shape(DocumentWriter& out, std::string_view key, LineShape shape) {
  out.key(key);
  const std::string_view name = line_shape_name(shape);
  // The none shape writes null and every other shape its name, as line_shape_value does.
  if (name == line_shape_name(LineShape::none)) {
    out.append("null");
  } else {
    append_json_string(out, name);
  }
}

void write_pin_symbol(DocumentWriter& out, std::string_view key, PinSymbol symbol) {
  out.key(key);
  // The none symbol writes null and every other symbol its name, as pin_symbol_value does.
  if (symbol == PinSymbol::none) {
    out.append("null");
  } else {
    append_json_string(out, pin_symbol_name(symbol));
  }
}

void write_bool(DocumentWriter& out, std::string_view key, bool value) {
  out.key(key);
  append_json_bool(out, value);
}

template <typename Integer>
void write_integer(DocumentWriter& out, std::string_view key, Integer value) {
  out.key(key);
  append_json_number(out, value);
}

void write_item(DocumentWriter& out, const Rectangle& rectangle) {
  // Each write_item writes its keys in sorted order, helpers included: write_stroke gives stroke
  // then stroke_width, so a rectangle comes out fill, kind, stroke, stroke_width, x1, x2, y1, y2.
  // A renamed key must move its call too, or the text stops matching the dumped document.
  write_fill_key(out, rectangle.fill);
  write_name(out, "kind", "rectangle");
  write_stroke(out, rectangle.stroke);
  write_corners(out, rectangle.corner1, rectangle.corner2);
}

void write_item(DocumentWriter& out, const RoundRectangle& rectangle) {
  write_fill_key(out, rectangle.fill);
  write_name(out, "kind", "round_rectangle");
  write_decimal(out, "rx", rectangle.rx);
  write_decimal(out, "ry", rectangle.ry);
  write_stroke(out, rectangle.stroke);
  write_corners(out, rectangle.corner1, rectangle.corner2);
}

void write_item(DocumentWriter& out, const Line& line) {
  write_name(out, "kind", "line");
  write_name(out, "line_style", line_style_name(line.style));
  write_stroke(out, line.stroke);
  write_corners(out, line.start, line.end);
}

void write_item(DocumentWriter& out, const Polyline& polyline) {
  // end_shape sorts first, and start_shape comes after shape_size because "sh" sorts before "st".
  write_line_shape(out, "end_shape", polyline.end_shape);
  write_name(out, "kind", "polyline");
  write_name(out, "line_style", line_style_name(polyline.style));
  out.key("points");
  write_points(out, polyline.points);
  write_integer(out, "shape_size", polyline.shape_size);
  write_line_shape(out, "start_shape", polyline.start_shape);
  write_stroke(out, polyline.stroke);
}

void write_item(DocumentWriter& out, const Polygon& polygon) {
  write_fill_key(out, polygon.fill);
  write_name(out, "kind", "polygon");
  out.key("points");
  write_points(out, polygon.points);
  write_stroke(out, polygon.stroke);
}

void write_item(DocumentWriter& out, const Bezier& bezier) {
  write_name(out, "kind", "bezier");
  out.key("points");
  write_points(out, bezier.points);
  write_stroke(out, bezier.stroke);
}

void write_item(DocumentWriter& out, const Ellipse& ellipse) {
  // cx and cy come before fill because "c" sorts before "f".
  write_centre(out, ellipse.centre);
  write_fill_key(out, ellipse.fill);
  write_name(out, "kind", "ellipse");
  write_decimal(out, "rx", ellipse.rx);
  write_decimal(out, "ry", ellipse.ry);
  write_stroke(out, ellipse.stroke);
}

void write_item(DocumentWriter& out, const Arc& arc) {
  write_centre(out, arc.centre);
  write_decimal(out, "end_angle", arc.end_angle);
  write_name(out, "kind", "arc");
  write_decimal(out, "r", arc.radius);
  write_decimal(out, "start_angle", arc.start_angle);
  write_stroke(out, arc.stroke);
}

void write_item(DocumentWriter& out, const EllipticalArc& arc) {
  write_centre(out, arc.centre);
  write_decimal(out, "end_angle", arc.end_angle);
  write_name(out, "kind", "elliptical_arc");
  write_decimal(out, "rx", arc.rx);
  write_decimal(out, "ry", arc.ry);
  write_decimal(out, "start_angle", arc.start_angle);
  write_stroke(out, arc.stroke);
}

void write_item(DocumentWriter& out, const Pie& pie) {
  write_centre(out, pie.centre);
  write_decimal(out, "end_angle", pie.end_angle);
  write_fill_key(out, pie.fill);
  write_name(out, "kind", "pie");
  write_decimal(out, "r", pie.radius);
  write_decimal(out, "start_angle", pie.start_angle);
  write_stroke(out, pie.stroke);
}

void write_item(DocumentWriter& out, const Image& image) {
  write_bool(out, "embedded", image.embedded);
  write_name(out, "filename", image.filename);
  write_bool(out, "keep_aspect", image.keep_aspect);
  write_name(out, "kind", "image");
  write_corners(out, image.corner1, image.corner2);
}

void write_item(DocumentWriter& out, const IeeeSymbol& symbol) {
  // stroke_width sorts before symbol ('t' before 'y'), so write_stroke goes between scale and
  // symbol.
  write_name(out, "kind", "ieee_symbol");
  write_integer(out, "orientation", symbol.orientation);
  write_decimal(out, "scale", symbol.scale);
  write_stroke(out, symbol.stroke);
  write_integer(out, "symbol", symbol.symbol);
  write_decimal(out, "x", symbol.location.x);
  write_decimal(out, "y", symbol.location.y);
}

void write_font(DocumentWriter& out, const Font& font) {
  // A nested object: first_ keeps a comma off "bold", and close_object lets the next outer key get
  // one.
  out.open_object();
  write_bool(out, "bold", font.bold);
  write_name(out, "family", font.family);
  write_bool(out, "italic", font.italic);
  write_decimal(out, "size", font.size);
  out.close_object();
}

void write_style(DocumentWriter& out, std::string_view key, const PinTextStyle& style) {
  // Returns before writing the key when nothing is set, as the Json path leaves the key out.
  if (!has_style(style)) return;
  out.key(key);
  out.open_object();
  if (style.colour) {
    out.key("color");
    write_colour(out, *style.colour);
  }
  if (style.font) {
    out.key("font");
    write_font(out, *style.font);
  }
  if (style.margin) write_decimal(out, "margin", *style.margin);
  out.close_object();
}

void write_names(DocumentWriter& out, std::string_view key, const std::vector<std::string>& names) {
  // An empty list writes nothing, key included, as item_value does.
  if (names.empty()) return;
  out.key(key);
  out.push_back('[');
  bool first = true;
  for (const std::string& name : names) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, name);
  }
  out.push_back(']');
}

void write_item(DocumentWriter& out, const Text& text) {
  // The same key order and frame conditions as item_value for a text.
  const TextFrame* frame = text.frame ? &*text.frame : nullptr;
  if (frame) {
    out.key("border");
    write_fill(out, frame->border);
  }
  out.key("color");
  write_colour(out, text.colour);
  if (frame) write_fill_key(out, frame->fill);
  out.key("font");
  write_font(out, text.font);
  write_bool(out, "hidden", text.hidden);
  write_name(out, "justification", justification_name(text.justification));
  write_name(out, "kind", "text");
  write_bool(out, "mirrored", text.mirrored);
  if (text.source == TextSource::parameter) write_name(out, "name", text.name);
  write_integer(out, "orientation", text.orientation);
  write_name(out, "source", text_source_name(text.source));
  if (frame) write_decimal(out, "stroke_width", frame->stroke_width);
  write_name(out, "text", text.text);
  write_decimal(out, "x", text.anchor.x);
  if (frame) {
    write_decimal(out, "x1", frame->corner1.x);
    write_decimal(out, "x2", frame->corner2.x);
  }
  write_decimal(out, "y", text.anchor.y);
  if (frame) {
    write_decimal(out, "y1", frame->corner1.y);
    write_decimal(out, "y2", frame->corner2.y);
  }
}

void write_item(DocumentWriter& out, const Pin& pin) {
  write_decimal(out, "body_x", pin.body_end.x);
  write_decimal(out, "body_y", pin.body_end.y);
  out.key("color");
  write_colour(out, pin.colour);
  write_name(out, "description", pin.description);
  write_name(out, "designator", pin.designator);
  // What the pin streams add, where they add it.
  static const PinExtras none{};
  // With no extras a default PinExtras is read, so the same guarded calls serve both cases without
  // testing the pointer at each key.
  const PinExtras& extras = pin.extras ? *pin.extras : none;
  write_style(out, "designator_style", extras.designator_style);
  write_name(out, "display_name", pin.display_name);
  write_name(out, "electrical_type", electrical_type_name(pin.electrical_type));
  write_names(out, "functions", extras.functions);
  write_bool(out, "hidden", pin.hidden);
  write_pin_symbol(out, "inner_edge", pin.inner_edge);
  write_pin_symbol(out, "inside", pin.inside);
  write_name(out, "kind", "pin");
  write_decimal(out, "length", pin.length);
  write_name(out, "name", pin.name);
  write_style(out, "name_style", extras.name_style);
  write_integer(out, "orientation", pin.orientation);
  write_pin_symbol(out, "outer_edge", pin.outer_edge);
  write_pin_symbol(out, "outside", pin.outside);
  // Overline pairs are written as nested arrays by hand, as in write_points; an empty list still
  // writes "overline":[].
  out.key("overline");
  out.push_back('[');
  bool first = true;
  for (const CharacterRange range : pin.overline) {
    out.append(first ? "[" : ",[");
    first = false;
    append_json_number(out, range.begin);
    out.push_back(',');
    append_json_number(out, range.end);
    out.push_back(']');
  }
  out.push_back(']');
  if (extras.package_length) write_decimal(out, "package_length", *extras.package_length);
  write_names(out, "selected_functions", extras.selected_functions);
  write_bool(out, "show_designator", pin.show_designator);
  write_bool(out, "show_name", pin.show_name);
  if (extras.symbol_line_width) write_decimal(out, "symbol_line_width", *extras.symbol_line_width);
  write_decimal(out, "x", pin.electrical_end.x);
  write_decimal(out, "y", pin.electrical_end.y);
}

}  // namespace

void write_drawing_document(const Drawing& drawing, TextSink& sink) {
  DocumentWriter out(sink);
  // The top object's keys are written in sorted order, with items between display_mode_count and
  // part.
  out.open_object();
  write_name(out, "component", drawing.component);
  write_name(out, "description", drawing.description);
  write_integer(out, "display_mode", drawing.display_mode);
  write_integer(out, "display_mode_count", drawing.display_mode_count);
  out.key("items");
  out.push_back('[');
  bool first = true;
  for (const DrawingItem& item : drawing.items) {
    // Checked before each item: once the sink fails the function returns at once, skipping the
    // closing brackets and the final flush.
    if (out.failed()) return;
    if (!first) out.push_back(',');
    first = false;
    out.open_object();
    std::visit([&out](const auto& value) { write_item(out, value); }, item);
    out.close_object();
    // A piece boundary can only fall here, after an item's closing brace.
    out.item_done();
  }
  out.push_back(']');
  write_integer(out, "part", drawing.part);
  write_integer(out, "part_count", drawing.part_count);
  write_name(out, "storage_name", drawing.storage_name);
  out.close_object();
  // Hands over whatever remains, however short.
  out.flush();
}

std::string drawing_document_text(const Drawing& drawing) {
  // Collects every piece in one string, so callers get the whole document text in memory.
  struct StringSink final : TextSink {
    std::string text;
    void write(std::string_view piece) override { text.append(piece); }
  } sink;
  write_drawing_document(drawing, sink);
  return std::move(sink.text);
}

}  // namespace altium_schlib
