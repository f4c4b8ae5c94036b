// Drawings built by hand for the tests of the text form and the diff: a small component of two
// parts, and the items each test changes one field of.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "companion/facts/library_text.hpp"

namespace drawing_fixture {

namespace as = altium_schlib;

/// A visible input pin of 300 mil pointing left, its name and designator shown.
inline as::Pin pin(std::string designator, std::string name, double x, double y,
                   int owner_part = 1) {
  as::Pin pin;
  pin.designator = std::move(designator);
  pin.name = std::move(name);
  pin.electrical_end = {x, y};
  pin.body_end = {x + 300, y};
  pin.length = 300;
  pin.orientation = 180;
  pin.show_name = true;
  pin.show_designator = true;
  pin.owner_part = owner_part;
  return pin;
}

inline as::Text parameter(std::string name, std::string value, bool hidden = true) {
  as::Text text;
  text.source = as::TextSource::parameter;
  text.name = std::move(name);
  text.text = std::move(value);
  text.hidden = hidden;
  text.font = {"Times New Roman", 100, false, false};
  return text;
}

inline as::Rectangle body() {
  return {.corner1 = {0, 0},
          .corner2 = {400, -500},
          .stroke = {{0, 0, 128}, 0},
          .fill = as::Colour{255, 255, 176}};
}

/// Part `part` of the two-part component "Dual op-amp": shared power pins (owner part 0), two
/// pins of its own, the designator, two parameters and a body.
inline as::Drawing dual_part(int part) {
  as::Drawing drawing;
  drawing.component = "Dual op-amp";
  drawing.storage_name = "DUAL";
  drawing.description = "Two amplifiers";
  drawing.part = part;
  drawing.part_count = 2;
  drawing.footprints = {"SOIC-8", "DIP-8"};
  as::Text designator;
  designator.source = as::TextSource::designator;
  designator.text = "U?";
  designator.anchor = {0, 100};
  designator.font = {"Times New Roman", 100, false, false};
  const int offset = part == 1 ? 0 : 4;
  drawing.items = {parameter("Value", "LM358"),
                   body(),
                   pin(std::to_string(offset + 2), "IN-", -300, -100, part),
                   pin("8", "V+", 100, 300, 0),
                   designator,
                   pin(std::to_string(offset + 10), "OUT", -300, -300, part),
                   parameter("Comment", "=Value", false),
                   pin("4", "V-", 100, -800, 0),
                   as::Line{.start = {0, 0}, .end = {10.5, -0.0005}, .stroke = {{0, 0, 0}, 10}}};
  return drawing;
}

inline companion::ComponentDrawings dual() {
  return {.name = {.storage_name = "DUAL", .full_name = "Dual op-amp"},
          .drawings = std::vector{dual_part(1), dual_part(2)}};
}

/// A one-part component with three pins and a body.
inline companion::ComponentDrawings single(const std::string& name) {
  as::Drawing drawing;
  drawing.component = name;
  drawing.storage_name = name;
  drawing.items = {body(), pin("1", "A", -300, 0), pin("2", "B", -300, -100),
                   pin("3", "C", -300, -200)};
  return {.name = {.storage_name = name, .full_name = name}, .drawings = std::vector{drawing}};
}

}  // namespace drawing_fixture

