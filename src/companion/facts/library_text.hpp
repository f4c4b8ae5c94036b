// The text form of a library: every component as stable lines made for diffing, one fact a
// line, each line naming its component (and part) so that it reads alone in a diff hunk. The
// facts behind the lines are also what `diff` compares.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "companion/facts/component_drawings.hpp"
#include "companion/facts/packed_pins.hpp"

namespace companion {

/// One field of a fact: a label and its value ("length", "300"). A quoted value is printed in
/// double quotes with `"`, `\` and control characters escaped; the others are printed as they
/// are (numbers, names of kinds, points "(x, y)", colours "#rrggbb", true/false).
struct Field {
  std::string_view label{};  // a literal of the text form
  std::string value{};
  bool quoted = false;
  friend bool operator==(const Field&, const Field&) = default;
};

/// A component parameter, found by its name.
struct ParameterFacts {
  std::string name{};
  std::vector<Field> fields{};
};

/// A graphic item (anything drawn that is neither a pin nor a parameter); its kind ("rectangle",
/// "label", ...) and fields are made from the item when printed.
struct ItemFacts {
  Place place{};
  const altium_schlib::DrawingItem* item = nullptr;
};

/// What the text form says of one component, in its order. Items point into the component's
/// drawings, which it holds; its pins are packed apart (the drawings read by
/// `read_component_facts` hold none): the facts of a component of a million pins are a few
/// bytes a pin, and each line is made as it is written.
struct ComponentFacts {
  std::string full_name{};
  std::string storage_name{};
  std::optional<std::string> error{};        // set: nothing below was read
  std::vector<Field> fields{};               // description, parts, display modes, footprints
  std::vector<ParameterFacts> parameters{};  // by name, byte order
  PackedPins pins{};  // by place, then designator in natural order, then stream order
  std::vector<ItemFacts> items{};  // by place, then stream order
  std::unique_ptr<const std::vector<altium_schlib::Drawing>> drawings{};  // what they point into
};

/// The facts of a component read with `DrawingsRead::every_mode` (its drawings in any order),
/// which keep its drawings. A pin of every part (owner part 0 or less) is in every part's
/// drawing: it is taken once, from the first drawing of its display mode, with part 0. A
/// parameter carries no part: one that is in several drawings is taken once (as often as it
/// is in any one drawing).
[[nodiscard]] ComponentFacts component_facts(ComponentDrawings component);

/// The same facts read from `library`, each pin packed as it is read: the model of a component
/// of millions of pins is never held. A component that cannot be read has its error; throws
/// std::bad_alloc.
[[nodiscard]] ComponentFacts read_component_facts(const altium_schlib::Library& library,
                                                  const altium_schlib::ComponentName& name);

/// A pin's fields as printed after its designator: name, electrical type, end, ...
[[nodiscard]] std::vector<Field> pin_fields(const altium_schlib::Pin& pin);

/// `"text"` with `"`, `\` and control characters escaped (\n, \t, \r, else \u00XX), other
/// bytes as they are.
[[nodiscard]] std::string quote(std::string_view text);

/// The fields as printed: "label value label value ...".
[[nodiscard]] std::string fields_text(const std::vector<Field>& fields);

/// What every line of a fact at `place` starts with: the quoted full name, " part N" (or
/// " all parts"), " mode M" for a display mode other than 0, and ": ". No place: the component.
[[nodiscard]] std::string line_context(std::string_view full_name, std::optional<Place> place);

/// A graphic item as it appears after its context: "rectangle corner1 (0, 0) ...".
[[nodiscard]] std::string item_text(const ItemFacts& item);

/// Writes the lines of one component, each ending in a line feed: the header
/// `component "FULL" storage "STORAGE"`, then one line per field, parameter, pin and graphic
/// item; for a component that could not be read, its one `"FULL": error "MESSAGE"` line. Made
/// line by line as they are written; stops once the sink has failed.
void write_component_text(const ComponentFacts& component, altium_schlib::TextSink& sink);

/// The same lines as one text.
[[nodiscard]] std::string component_text(const ComponentFacts& component);

}  // namespace companion
