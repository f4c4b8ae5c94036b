/*
 * Picks pins and the designator out of a component's part drawings. Part 1's drawing holds the
 * pins shared by every part as well as its own, and each later drawing repeats the shared ones. So
 * part_pins and component_pins take shared pins only from the front drawing, which lists each pin
 * once.
 */
#include "companion/facts/component_drawings.hpp"

#include <variant>

namespace companion {

using altium_schlib::Drawing;
using altium_schlib::Pin;
using altium_schlib::Text;
using altium_schlib::TextSource;

// A zero or negative owner part both map to 0, meaning the pin is shared.
int pin_part(const Pin& pin) noexcept { return pin.owner_part > 0 ? pin.owner_part : 0; }

std::vector<const Pin*> pins_of(const Drawing& drawing) {
  std::vector<const Pin*> pins;
  for (const auto& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) pins.push_back(pin);
  }
  return pins;
}

std::vector<const Pin*> part_pins(const std::vector<Drawing>& parts, std::size_t index) {
  // `parts` must not be empty, and `index` must be below its size.
  if (index == 0) return pins_of(parts.front());
  std::vector<const Pin*> pins;
  for (const Pin* pin : pins_of(parts.front())) {
    if (pin_part(*pin) == 0) pins.push_back(pin);
  }
  for (const Pin* pin : pins_of(parts[index])) {
    if (pin_part(*pin) != 0) pins.push_back(pin);
  }
  return pins;
}

std::vector<PartPin> component_pins(const std::vector<Drawing>& parts) {
  std::vector<PartPin> pins;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    for (const Pin* pin : pins_of(parts[index])) {
      // Part 1 holds every pin of every part; the later parts add their own. The one part of
      // a single-part component is every part.
      if (index == 0 || pin_part(*pin) != 0) {
        // For example, owner part 2 gives 2 with three parts, but 1 when there is only one part.
        pins.push_back({parts.size() == 1 ? 1 : pin_part(*pin), pin});
      }
    }
  }
  return pins;
}

const Text* designator_of(const Drawing& drawing) {
  for (const auto& item : drawing.items) {
    const auto* text = std::get_if<Text>(&item);
    if (text != nullptr && text->source == TextSource::designator) return text;
  }
  return nullptr;
}

std::string designator_prefix(std::string_view designator) {
  std::string prefix;
  for (const char c : designator) {
    if (c != '?') prefix += c;
  }
  return prefix;
}

}  // namespace companion
