// Reading a component's drawings through the library; what is made of them is in
// component_drawings.cpp.
#include <string>
#include <variant>

#include "common/out_of_memory.hpp"
#include "companion/facts/component_drawings.hpp"

namespace companion {

namespace {

using altium_schlib::Drawing;
using altium_schlib::Error;

// Reads part 1 in mode 0 first, because only that drawing gives the part and mode counts; the
// others follow part by part, mode by mode, so drawing (part, mode) lands at index (part - 1) *
// modes + mode. When `pins` is given, `begin_drawing` is called with the mode before each read.
std::expected<std::vector<Drawing>, Error> read_drawings(const altium_schlib::Library& library,
                                                         const std::string& storage_name,
                                                         DrawingsRead which, PackedPins* pins) {
  const auto read = [&](altium_schlib::PartChoice choice) {
    if (pins == nullptr) return library.drawing(storage_name, choice);
    pins->begin_drawing(choice.display_mode);
    return library.drawing(storage_name, choice, *pins);
  };
  auto first = read({1, 0});
  if (!first) return std::unexpected(std::move(first.error()));
  // A first drawing that `parts_cut` reports on ends the read with that error.
  if (auto cut = altium_schlib::parts_cut(*first)) return std::unexpected(std::move(*cut));
  const int parts = first->part_count;
  const int modes = which == DrawingsRead::every_mode ? first->display_mode_count : 1;
  // The product is taken in long long so that two large int counts cannot overflow before the
  // limit check; 40 parts in 2 modes gives 80.
  const long long count = static_cast<long long>(parts) * modes;
  if (count > most_drawings_read) {
    return std::unexpected(Error{
        altium_schlib::ErrorCode::too_large,
        "component " + storage_name + " has " + std::to_string(parts) + " parts in " +
            std::to_string(modes) + " display modes, " + std::to_string(count) +
            " drawings, more than the " + std::to_string(most_drawings_read) + " that are read"});
  }
  std::vector<Drawing> drawings;
  // The reserve is bounded, since `count` has just been checked against the limit.
  drawings.reserve(static_cast<std::size_t>(count));
  drawings.push_back(std::move(*first));
  for (int part = 1; part <= parts; ++part) {
    for (int mode = 0; mode < modes; ++mode) {
      // Part 1, mode 0 is already in the vector as `first`.
      if (part == 1 && mode == 0) continue;
      auto drawing = read({part, mode});
      if (!drawing) return std::unexpected(std::move(drawing.error()));
      // In this form `modes` is 1, and every later part keeps only the pins it owns; pins of owner
      // part 0 stay only in part 1's drawing.
      if (which == DrawingsRead::mode_0_own_pins) {
        // What every part draws is in part 1's drawing already, and a component of many parts
        // would otherwise hold it once per part.
        std::erase_if(drawing->items, [part](const altium_schlib::DrawingItem& item) {
          const auto* pin = std::get_if<altium_schlib::Pin>(&item);
          return pin == nullptr || pin->owner_part != part;
        });
        drawing->footprints.clear();
        drawing->description.clear();
      }
      drawings.push_back(std::move(*drawing));
    }
  }
  return drawings;
}

}  // namespace

ComponentDrawings read_component(const altium_schlib::Library& library,
                                 const altium_schlib::ComponentName& name, DrawingsRead which,
                                 PackedPins* pins) {
  return {.name = name, .drawings = common::out_of_memory_as_error([&] {
            return read_drawings(library, name.storage_name, which, pins);
          })};
}

}  // namespace companion
