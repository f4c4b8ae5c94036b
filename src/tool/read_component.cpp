// Reading a component's drawings through the library; what is made of them is in
// component_drawings.cpp.
#include <new>
#include <string>
#include <variant>

#include "component_drawings.hpp"

namespace companion {

// Reads part 1 in mode 0 first, since its part_count and display_mode_count set how many drawings
// follow; every failure is stored in component.drawings with the name kept, never thrown.
ComponentDrawings read_component(const altium_schlib::Library& library,
                                 const altium_schlib::ComponentName& name, DrawingsRead which) {
  ComponentDrawings component{.name = name};
  try {
    auto first = library.drawing(name.storage_name, 1, 0);
    if (!first) {
      component.drawings = std::unexpected(std::move(first.error()));
      return component;
    }
    const int parts = first->part_count;
    const int modes = which == DrawingsRead::every_mode ? first->display_mode_count : 1;
    // Multiplied in long long so that a huge part or mode count cannot overflow int before the
    // check against most_drawings_read.
    const long long count = static_cast<long long>(parts) * modes;
    if (count > most_drawings_read) {
      component.drawings = std::unexpected(altium_schlib::Error{
          "component " + name.storage_name + " has " + std::to_string(parts) + " parts" +
          (modes > 1 ? " in " + std::to_string(modes) + " display modes, " +
                           std::to_string(count) + " drawings"
                     : std::string()) +
          ", more than the " + std::to_string(most_drawings_read) + " that are read"});
      return component;
    }
    // Drawings are held part by part, each part's modes in order: with 2 parts and 3 modes, (1,0)
    // (1,1) (1,2) (2,0) (2,1) (2,2).
    std::vector<altium_schlib::Drawing> drawings;
    drawings.reserve(static_cast<std::size_t>(parts) * static_cast<std::size_t>(modes));
    drawings.push_back(std::move(*first));
    for (int part = 1; part <= parts; ++part) {
      for (int mode = 0; mode < modes; ++mode) {
        // Part 1 in mode 0 is already in the vector, read above.
        if (part == 1 && mode == 0) continue;
        auto drawing = library.drawing(name.storage_name, part, mode);
        // One unreadable drawing fails the whole component; the drawings read before it are
        // dropped.
        if (!drawing) {
          component.drawings = std::unexpected(std::move(drawing.error()));
          return component;
        }
        if (which == DrawingsRead::mode_0_own_pins) {
          // What every part draws is in part 1's drawing already, and a component of many
          // parts would otherwise hold it once per part.
          std::erase_if(drawing->items, [part](const altium_schlib::DrawingItem& item) {
            const auto* pin = std::get_if<altium_schlib::Pin>(&item);
            // Keeps only the pins that this part owns; every other item is removed.
            return pin == nullptr || pin->owner_part != part;
          });
          // Footprints and description are left only on part 1's drawing.
          drawing->footprints.clear();
          drawing->description.clear();
        }
        drawings.push_back(std::move(*drawing));
      }
    }
    component.drawings = std::move(drawings);
  } catch (const std::bad_alloc&) {
    // An allocation failure at any step, the reserve included, becomes an ordinary error rather
    // than escaping.
    component.drawings = std::unexpected(altium_schlib::Error{"out of memory"});
  }
  return component;
}

}  // namespace companion
