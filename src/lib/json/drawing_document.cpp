// The drawing as a JSON document.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "common/colour_text.hpp"
#include "lib/json/json_value.hpp"

namespace altium_schlib {
namespace {

using detail::json_decimal;
using detail::json_number;
using Json = nlohmann::json;

std::string colour_text(Colour colour) {
  return common::colour_text(colour.red, colour.green, colour.blue);
}

Json fill_value(const std::optional<Colour>& fill) {
  return fill ? Json(colour_text(*fill)) : Json(nullptr);
}

Json point_value(Point point) {
  Json value = Json::array();
  value.push_back(json_decimal(point.x));
  value.push_back(json_decimal(point.y));
  return value;
}

Json points_value(const std::vector<Point>& points) {
  Json value = Json::array();
  value.get_ref<Json::array_t&>().reserve(points.size());
  for (const Point point : points) value.push_back(point_value(point));
  return value;
}

void put_stroke(Json& item, const Stroke& stroke) {
  item["stroke"] = colour_text(stroke.colour);
  item["stroke_width"] = json_decimal(stroke.width);
}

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
  if (name == line_shape_name(LineShape::none)) return nullptr;
  return name;
}

Json pin_symbol_value(PinSymbol symbol) {
  if (symbol == PinSymbol::none) return nullptr;
  return pin_symbol_name(symbol);
}

// Pins and texts, the most frequent items, have many fields: they go in in the object's own
// (sorted) key order, each placed at the end without a search. (Out of order they would still
// land in their places, only slower.)
class SortedObject {
 public:
  void put(const char* key, Json&& value) {
    object_.emplace_hint(object_.end(), key, std::move(value));
  }
  [[nodiscard]] Json take() { return std::move(object_); }

 private:
  Json::object_t object_;
};

Json item_value(const Rectangle& rectangle) {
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
  item["symbol"] = json_number(symbol.symbol);
  item["scale"] = json_decimal(symbol.scale);
  item["orientation"] = json_number(symbol.orientation);
  put_stroke(item, symbol.stroke);
  return item;
}

Json item_value(const Text& text) {
  SortedObject item;
  const auto put = [&item](const char* key, Json&& value) { item.put(key, std::move(value)); };
  const TextFrame* frame = text.frame ? &*text.frame : nullptr;
  if (frame) put("border", fill_value(frame->border));
  put("color", colour_text(text.colour));
  if (frame) put("fill", fill_value(frame->fill));
  put("font", {{"family", text.font.family},
               {"size", json_decimal(text.font.size)},
               {"bold", text.font.bold},
               {"italic", text.font.italic}});
  put("hidden", text.hidden);
  put("justification", justification_name(text.justification));
  put("kind", "text");
  put("mirrored", text.mirrored);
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

Json item_value(const Pin& pin) {
  SortedObject item;
  const auto put = [&item](const char* key, Json&& value) { item.put(key, std::move(value)); };
  put("body_x", json_decimal(pin.body_end.x));
  put("body_y", json_decimal(pin.body_end.y));
  put("color", colour_text(pin.colour));
  put("description", pin.description);
  put("designator", pin.designator);
  put("display_name", pin.display_name);
  put("electrical_type", electrical_type_name(pin.electrical_type));
  put("hidden", pin.hidden);
  put("inner_edge", pin_symbol_value(pin.inner_edge));
  put("inside", pin_symbol_value(pin.inside));
  put("kind", "pin");
  put("length", json_decimal(pin.length));
  put("name", pin.name);
  put("orientation", json_number(pin.orientation));
  put("outer_edge", pin_symbol_value(pin.outer_edge));
  put("outside", pin_symbol_value(pin.outside));
  Json overline = Json::array();
  for (const CharacterRange range : pin.overline) {
    overline.push_back({json_number(range.begin), json_number(range.end)});
  }
  put("overline", std::move(overline));
  put("show_designator", pin.show_designator);
  put("show_name", pin.show_name);
  put("x", json_decimal(pin.electrical_end.x));
  put("y", json_decimal(pin.electrical_end.y));
  return item.take();
}

}  // namespace

nlohmann::json drawing_document(const Drawing& drawing) {
  Json items = Json::array();
  items.get_ref<Json::array_t&>().reserve(drawing.items.size());
  for (const DrawingItem& item : drawing.items) {
    items.push_back(std::visit([](const auto& value) { return item_value(value); }, item));
  }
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
