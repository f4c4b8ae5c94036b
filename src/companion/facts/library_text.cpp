/*
 * Turns one component's read drawings into the facts of its text form, and writes those facts as
 * lines. facts_of gathers the header fields, the merged parameters, the packed pins and pointers
 * to the graphic items. It sorts the drawings by place first, so the result does not depend on the
 * order they were read in, and the facts own the drawings their items point into. At write time
 * each line is made from the facts: Fields builds label and value pairs, fields_text and quote
 * render them, line_context gives the prefix, and graphic_item picks an item's kind and fields.
 * write_component_text feeds the lines through Pieces and stops early once the sink has failed.
 */
#include "companion/facts/library_text.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "common/colour_text.hpp"
#include "common/hex_text.hpp"
#include "companion/facts/natural_order.hpp"
#include "companion/facts/number_text.hpp"
#include "companion/output/pieces.hpp"

namespace companion {

namespace as = altium_schlib;

namespace {

std::string colour_text(as::Colour colour) {
  return common::colour_text(colour.red, colour.green, colour.blue);
}

// An absent colour still gives a field, "none", so a change from no colour to a colour shows as a
// changed value and never as a missing field.
std::string optional_colour_text(const std::optional<as::Colour>& colour) {
  return colour ? colour_text(*colour) : "none";
}

// Points are joined by single spaces; an empty list prints "none", so the value is never blank.
std::string points_text(const std::vector<as::Point>& points) {
  if (points.empty()) return "none";
  std::string text;
  for (const auto& point : points) {
    if (!text.empty()) text += ' ';
    text += point_text(point, std::nullopt);
  }
  return text;
}

std::string flag_text(bool flag) { return flag ? "true" : "false"; }

/// The fields of a fact, built in the order they are printed.
class Fields {
 public:
  // Each builder appends one Field and returns the builder so calls chain in print order; text
  // marks the value quoted, so fields_text escapes it and wraps it in double quotes, while word
  // leaves it as it is.
  Fields& text(std::string_view label, std::string value) {
    fields_.push_back({label, std::move(value), true});
    return *this;
  }
  Fields& word(std::string_view label, std::string value) {
    fields_.push_back({label, std::move(value), false});
    return *this;
  }
  Fields& number(std::string_view label, double value) { return word(label, exact_number(value)); }
  Fields& point(std::string_view label, as::Point value) {
    return word(label, point_text(value, std::nullopt));
  }
  Fields& flag(std::string_view label, bool value) { return word(label, flag_text(value)); }
  Fields& colour(std::string_view label, as::Colour value) {
    return word(label, colour_text(value));
  }
  Fields& fill(const std::optional<as::Colour>& value) {
    return word("fill", optional_colour_text(value));
  }
  // A stroke always becomes two fields, the colour and then "stroke_width", in that order.
  Fields& stroke(const as::Stroke& stroke) {
    return colour("stroke", stroke.colour).number("stroke_width", stroke.width);
  }
  // Moves the fields out, so call it once, after the last field is added.
  std::vector<Field> take() { return std::move(fields_); }

 private:
  std::vector<Field> fields_;
};

// The family is quoted and the size follows; " bold" and " italic" are added only when set, e.g.
// `"Arial" 10 bold italic`.
std::string font_text(const as::Font& font) {
  std::string text = quote(font.family) + ' ' + exact_number(font.size);
  if (font.bold) text += " bold";
  if (font.italic) text += " italic";
  return text;
}

std::string decorations_text(const as::Pin& pin) {
  std::string text;
  // Fixed order, so the same decorations always print the same text; edges whose symbol is none
  // are skipped.
  const std::pair<const char*, as::PinSymbol> decorations[] = {{"inner_edge", pin.inner_edge},
                                                               {"outer_edge", pin.outer_edge},
                                                               {"inside", pin.inside},
                                                               {"outside", pin.outside}};
  for (const auto& [edge, symbol] : decorations) {
    if (symbol == as::PinSymbol::none) continue;
    // Joined by commas with no spaces, e.g. `inner_edge:NAME,outside:NAME`, so the value stays one
    // word; no decoration at all gives "none".
    if (!text.empty()) text += ',';
    text += edge;
    text += ':';
    text += as::pin_symbol_name(symbol);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

namespace {

// Joined by ';' with no spaces; callers pass only non-empty lists.
std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ';';
    text += name;
  }
  return text;
}

/// The labels of a pin text's own settings.
struct StyleLabels {
  std::string_view margin;
  std::string_view font;
  std::string_view colour;
};

/// The fields of a pin text's own settings, each where the pin sets it.
void style_fields(Fields& fields, const StyleLabels& labels, const as::PinTextStyle& style) {
  // A setting the pin leaves unset adds no field at all, so setting one later shows as a new field
  // rather than a changed value.
  if (style.margin) fields.number(labels.margin, *style.margin);
  if (style.font) fields.word(labels.font, font_text(*style.font));
  if (style.colour) fields.colour(labels.colour, *style.colour);
}

}  // namespace

std::vector<Field> pin_fields(const as::Pin& pin) {
  Fields fields;
  // These fields are always present, in this order; the fields from the extras come after them and
  // only when set.
  fields.text("name", pin.name)
      .word("electrical_type", std::string(as::electrical_type_name(pin.electrical_type)))
      .point("end", pin.electrical_end)
      .number("length", pin.length)
      .number("orientation", pin.orientation)
      .flag("hidden", pin.hidden)
      .flag("show_name", pin.show_name)
      .flag("show_designator", pin.show_designator)
      .word("decorations", decorations_text(pin))
      .colour("color", pin.colour)
      .text("description", pin.description);
  // What the pin streams add, where they add it.
  if (!pin.extras) return fields.take();
  const as::PinExtras& extras = *pin.extras;
  // Empty function lists add no field, the same as a pin without extras.
  if (!extras.functions.empty()) fields.text("functions", names_text(extras.functions));
  if (!extras.selected_functions.empty()) {
    fields.text("selected_functions", names_text(extras.selected_functions));
  }
  if (extras.package_length) fields.number("package_length", *extras.package_length);
  if (extras.symbol_line_width) fields.number("symbol_line_width", *extras.symbol_line_width);
  // The same three settings are written for the name and for the designator, told apart only by
  // their label prefixes.
  style_fields(fields, {"name_margin", "name_font", "name_color"}, extras.name_style);
  style_fields(fields, {"designator_margin", "designator_font", "designator_color"},
               extras.designator_style);
  return fields.take();
}

namespace {

/// A text's fields after its text (the parameter's value): where and how it is drawn.
std::vector<Field> text_fields(const as::Text& text, std::string_view text_label) {
  Fields fields;
  // The first field's label comes from the caller: "text" for a drawn text, "value" for a
  // parameter. The frame's fields follow only when the text has a frame.
  fields.text(text_label, text.text)
      .flag("hidden", text.hidden)
      .point("at", text.anchor)
      .number("orientation", text.orientation)
      .word("justification", std::string(as::justification_name(text.justification)))
      .word("font", font_text(text.font))
      .colour("color", text.colour)
      .flag("mirrored", text.mirrored);
  if (text.frame) {
    fields.point("corner1", text.frame->corner1)
        .point("corner2", text.frame->corner2)
        .fill(text.frame->fill)
        .word("border", optional_colour_text(text.frame->border))
        .number("stroke_width", text.frame->stroke_width);
  }
  return fields.take();
}

/// A graphic item's kind and fields; none for a pin or a parameter.
std::optional<std::pair<std::string, std::vector<Field>>> graphic_item(
    const as::DrawingItem& item) {
  using Result = std::optional<std::pair<std::string, std::vector<Field>>>;
  return std::visit(
      [](const auto& shape) -> Result {
        using T = std::decay_t<decltype(shape)>;
        Fields fields;
        if constexpr (std::is_same_v<T, as::Rectangle>) {
          fields.point("corner1", shape.corner1)
              .point("corner2", shape.corner2)
              .stroke(shape.stroke)
              .fill(shape.fill);
          return Result{{"rectangle", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::RoundRectangle>) {
          fields.point("corner1", shape.corner1)
              .point("corner2", shape.corner2)
              .number("rx", shape.rx)
              .number("ry", shape.ry)
              .stroke(shape.stroke)
              .fill(shape.fill);
          return Result{{"round_rectangle", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Line>) {
          fields.point("start", shape.start)
              .point("end", shape.end)
              .stroke(shape.stroke)
              .word("line_style", std::string(as::line_style_name(shape.style)));
          return Result{{"line", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Polyline>) {
          fields.word("points", points_text(shape.points))
              .stroke(shape.stroke)
              .word("line_style", std::string(as::line_style_name(shape.style)))
              .word("start_shape", std::string(as::line_shape_name(shape.start_shape)))
              .word("end_shape", std::string(as::line_shape_name(shape.end_shape)))
              .number("shape_size", shape.shape_size);
          return Result{{"polyline", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Polygon>) {
          fields.word("points", points_text(shape.points)).stroke(shape.stroke).fill(shape.fill);
          return Result{{"polygon", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Bezier>) {
          fields.word("points", points_text(shape.points)).stroke(shape.stroke);
          return Result{{"bezier", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Ellipse>) {
          fields.point("centre", shape.centre)
              .number("rx", shape.rx)
              .number("ry", shape.ry)
              .stroke(shape.stroke)
              .fill(shape.fill);
          return Result{{"ellipse", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Arc>) {
          fields.point("centre", shape.centre)
              .number("radius", shape.radius)
              .number("start_angle", shape.start_angle)
              .number("end_angle", shape.end_angle)
              .stroke(shape.stroke);
          return Result{{"arc", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::EllipticalArc>) {
          fields.point("centre", shape.centre)
              .number("rx", shape.rx)
              .number("ry", shape.ry)
              .number("start_angle", shape.start_angle)
              .number("end_angle", shape.end_angle)
              .stroke(shape.stroke);
          return Result{{"elliptical_arc", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Pie>) {
          fields.point("centre", shape.centre)
              .number("radius", shape.radius)
              .number("start_angle", shape.start_angle)
              .number("end_angle", shape.end_angle)
              .stroke(shape.stroke)
              .fill(shape.fill);
          return Result{{"pie", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Image>) {
          fields.point("corner1", shape.corner1)
              .point("corner2", shape.corner2)
              .text("filename", shape.filename)
              .flag("embedded", shape.embedded)
              .flag("keep_aspect", shape.keep_aspect);
          return Result{{"image", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::IeeeSymbol>) {
          fields.point("at", shape.location)
              .number("symbol", shape.symbol)
              .number("scale", shape.scale)
              .number("orientation", shape.orientation)
              .stroke(shape.stroke);
          return Result{{"ieee_symbol", fields.take()}};
        } else if constexpr (std::is_same_v<T, as::Text>) {
          // Parameters are listed apart, by name, so they give no graphic line; any other text
          // source becomes the kind word of the line.
          if (shape.source == as::TextSource::parameter) return std::nullopt;
          return Result{
              {std::string(as::text_source_name(shape.source)), text_fields(shape, "text")}};
        } else {
          // Any alternative of the item variant without its own branch fails to compile unless it
          // is a Pin.
          static_assert(std::is_same_v<T, as::Pin>, "every kind of item has its line");
          return std::nullopt;
        }
      },
      item);
}

/// Whether the item has a line of its own as a graphic item: neither a pin nor a parameter.
bool is_graphic_item(const as::DrawingItem& item) {
  // Must agree with the cases where graphic_item returns nothing, because item_text uses that
  // result without checking it.
  if (std::holds_alternative<as::Pin>(item)) return false;
  const auto* text = std::get_if<as::Text>(&item);
  return text == nullptr || text->source != as::TextSource::parameter;
}

// Each footprint is quoted and separated by a space; none gives "none".
std::string footprints_text(const std::vector<std::string>& footprints) {
  if (footprints.empty()) return "none";
  std::string text;
  for (const auto& footprint : footprints) {
    if (!text.empty()) text += ' ';
    text += quote(footprint);
  }
  return text;
}

/// Appends the parameters of one drawing to `parameters`, as often as any one drawing holds each.
void merge_parameters(const as::Drawing& drawing,
                      std::map<std::string, std::pair<int, ParameterFacts>>& parameters) {
  // Counts identical parameters within this one drawing; the key is the quoted name plus the
  // printed fields, so two parameters of the same name with different values are separate entries.
  std::map<std::string, std::pair<int, ParameterFacts>> here;
  for (const auto& item : drawing.items) {
    const auto* text = std::get_if<as::Text>(&item);
    if (text == nullptr || text->source != as::TextSource::parameter) continue;
    ParameterFacts parameter{text->name, text_fields(*text, "value")};
    auto key = quote(parameter.name) + ' ' + fields_text(parameter.fields);
    auto [entry, inserted] = here.try_emplace(std::move(key), 0, std::move(parameter));
    ++entry->second.first;
  }
  for (auto& [key, entry] : here) {
    // Across drawings the count is the maximum, not the sum: a parameter once in each of three
    // drawings counts 1, while one twice in a drawing and once in another counts 2.
    auto [merged, inserted] = parameters.try_emplace(key, entry);
    if (!inserted) merged->second.first = std::max(merged->second.first, entry.first);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string quoted;
  // Two more bytes for the quotes: enough for a text that needs no escapes.
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u";
      common::append_hex(quoted, byte, 4, common::HexDigits::lower);
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// Pairs are separated by single spaces, e.g. {length, 300} and quoted {name, A} give `length 300
// name "A"`; no fields give an empty text.
std::string fields_text(const std::vector<Field>& fields) {
  std::string text;
  for (const auto& field : fields) {
    if (!text.empty()) text += ' ';
    text += field.label;
    text += ' ';
    text += field.quoted ? quote(field.value) : field.value;
  }
  return text;
}

// Example: Place{2, 1} for R1 gives `"R1" part 2 mode 1: `, while part 0 or less with mode 0 gives
// `"R1" all parts: `.
std::string line_context(std::string_view full_name, std::optional<Place> place) {
  std::string context = quote(full_name);
  if (place) {
    context += place->part > 0 ? " part " + std::to_string(place->part) : std::string(" all parts");
    if (place->display_mode != 0) context += " mode " + std::to_string(place->display_mode);
  }
  context += ": ";
  return context;
}

std::string item_text(const ItemFacts& item) {
  // The item must be one that is_graphic_item accepts, as facts_of ensures; then graphic_item
  // never returns nothing.
  auto graphic = graphic_item(*item.item);
  std::string text = std::move(graphic->first);
  if (!graphic->second.empty()) text += ' ' + fields_text(graphic->second);
  return text;
}

namespace {

// The facts of a component whose drawings are read, its pins taken into `pins` when the
// drawings hold none, else from the drawings.
ComponentFacts facts_of(ComponentDrawings component, PackedPins pins) {
  // The names are moved in first, so a component that fails to read still gets its header line.
  ComponentFacts facts{.full_name = std::move(component.name.full_name),
                       .storage_name = std::move(component.name.storage_name)};
  // On a read error only the message is kept: there are no fields, parameters, pins or items.
  if (!component.drawings) {
    facts.error = std::move(component.drawings.error().message);
    return facts;
  }
  // The drawings are held on the heap so that their address stays the same when the facts are
  // moved, which keeps the item pointers valid.
  facts.drawings =
      std::make_unique<const std::vector<as::Drawing>>(std::move(*component.drawings));

  // The drawings by place, so that the lines do not depend on the order they were read in.
  std::vector<const as::Drawing*> drawings;
  drawings.reserve(facts.drawings->size());
  for (const auto& drawing : *facts.drawings) drawings.push_back(&drawing);
  // A stable sort keeps the read order among drawings of the same place.
  std::stable_sort(drawings.begin(), drawings.end(), [](const auto* a, const auto* b) {
    return Place{a->part, a->display_mode} < Place{b->part, b->display_mode};
  });
  // The header fields come from the first drawing after sorting, the lowest place; a component
  // with no drawings has no header fields.
  if (!drawings.empty()) {
    const as::Drawing& first = *drawings.front();
    facts.fields = Fields{}
                       .text("description", first.description)
                       .number("parts", first.part_count)
                       .number("display_modes", first.display_mode_count)
                       .word("footprints", footprints_text(first.footprints))
                       .take();
  }

  // Room for the items made at once: a vector grown by doubling would at times hold twice them.
  std::size_t item_count = 0;
  // Counts exactly the items the loop below pushes, so the reserve fits them with no spare room.
  for (const as::Drawing* drawing : drawings) {
    item_count += static_cast<std::size_t>(std::count_if(
        drawing->items.begin(), drawing->items.end(), [](const auto& item) { return is_graphic_item(item); }));
  }
  facts.items.reserve(item_count);

  std::map<std::string, std::pair<int, ParameterFacts>> parameters;
  for (const as::Drawing* drawing : drawings) {
    merge_parameters(*drawing, parameters);
    // The pins object learns each drawing's display mode before that drawing's pins are handed to
    // it.
    pins.begin_drawing(drawing->display_mode);
    for (const auto& item : drawing->items) {
      if (const auto* pin = std::get_if<as::Pin>(&item)) {
        pins.take(*pin);
      } else if (is_graphic_item(item)) {
        // The pointer is into facts.drawings, which is not changed after this point.
        facts.items.push_back({Place{drawing->part, drawing->display_mode}, &item});
      }
    }
  }
  // A pin of every part of a component of one part is part 1's, as the pin table says.
  pins.sort(drawings.empty() ? 1 : drawings.front()->part_count);
  facts.pins = std::move(pins);
  // Each parameter is repeated as often as its merged count; the map is keyed by the printed text,
  // so entries of the same name keep the order of their printed fields.
  for (auto& [key, entry] : parameters) {
    for (int i = 0; i < entry.first; ++i) facts.parameters.push_back(entry.second);
  }
  // The map's order is of the printed name, which escapes change; sort by the name itself.
  std::stable_sort(facts.parameters.begin(), facts.parameters.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return facts;
}

}  // namespace

ComponentFacts component_facts(ComponentDrawings component) {
  // Pins start empty and are taken from the drawings themselves.
  return facts_of(std::move(component), PackedPins{});
}

ComponentFacts read_component_facts(const as::Library& library, const as::ComponentName& name) {
  PackedPins pins;
  // Passing the pins to the read packs each pin as it is read, so the drawings come back holding
  // none.
  ComponentDrawings component = read_component(library, name, DrawingsRead::every_mode, &pins);
  return facts_of(std::move(component), std::move(pins));
}

void write_component_text(const ComponentFacts& component, as::TextSink& sink) {
  Pieces pieces(sink);
  // Each line is appended to the Pieces text and marked with line_done; a failed sink is checked
  // before each pin and item line, and ends the writing without the final flush.
  std::string& text = pieces.text();
  text += "component " + quote(component.full_name) + " storage " +
          quote(component.storage_name) + '\n';
  const std::string context = line_context(component.full_name, std::nullopt);
  // An unreadable component writes only its header and the one error line.
  if (component.error) {
    text += context + "error " + quote(*component.error) + '\n';
    pieces.flush();
    return;
  }
  // Each header field is printed on its own line, e.g. `"R1": parts 2`.
  for (const auto& field : component.fields) text += context + fields_text({field}) + '\n';
  for (const auto& parameter : component.parameters) {
    text +=
        context + "parameter " + quote(parameter.name) + ' ' + fields_text(parameter.fields) + '\n';
    pieces.line_done();
  }
  for (std::size_t i = 0; i < component.pins.size(); ++i) {
    if (pieces.failed()) return;
    // The packed pin is unpacked into a full Pin only for its own line, so only one pin's model
    // exists at a time.
    const PinFacts pin = component.pins[i];
    text += line_context(component.full_name, pin.place) + "pin " + quote(pin.designator) + ' ' +
            fields_text(pin_fields(unpack_pin(pin))) + '\n';
    pieces.line_done();
  }
  for (const auto& item : component.items) {
    if (pieces.failed()) return;
    text += line_context(component.full_name, item.place) + item_text(item) + '\n';
    pieces.line_done();
  }
  pieces.flush();
}

std::string component_text(const ComponentFacts& component) {
  // Collects the same lines into one string instead of writing them out.
  StringSink sink;
  write_component_text(component, sink);
  return std::move(sink.text);
}

}  // namespace companion
