// Reading a component's parts through the library; what is made of them is in
// component_drawings.cpp.
#include <new>
#include <string>
#include <variant>

#include "component_drawings.hpp"

namespace companion {

ComponentDrawings read_component(const altium_schlib::Library& library,
                                 const altium_schlib::ComponentName& name) {
  ComponentDrawings component{.name = name};
  try {
    auto first = library.drawing(name.storage_name, 1);
    if (!first) {
      component.parts = std::unexpected(std::move(first.error()));
      return component;
    }
    // Each part is one more walk over the component's records; a count read from a damaged
    // file would otherwise cost billions of them.
    const int part_count = first->part_count;
    if (part_count > largest_part_count) {
      component.parts = std::unexpected(altium_schlib::Error{
          "component " + name.storage_name + " has " + std::to_string(part_count) +
          " parts, more than the " + std::to_string(largest_part_count) + " that are read"});
      return component;
    }
    std::vector<altium_schlib::Drawing> parts;
    parts.push_back(std::move(*first));
    for (int part = 2; part <= part_count; ++part) {
      auto drawing = library.drawing(name.storage_name, part);
      if (!drawing) {
        component.parts = std::unexpected(std::move(drawing.error()));
        return component;
      }
      // Only its own pins are kept: what every part draws is in part 1's drawing already, and
      // a component of many parts would otherwise hold it once per part.
      std::erase_if(drawing->items, [part](const altium_schlib::DrawingItem& item) {
        const auto* pin = std::get_if<altium_schlib::Pin>(&item);
        return pin == nullptr || pin->owner_part != part;
      });
      drawing->footprints.clear();
      drawing->description.clear();
      parts.push_back(std::move(*drawing));
    }
    component.parts = std::move(parts);
  } catch (const std::bad_alloc&) {
    component.parts = std::unexpected(altium_schlib::Error{"out of memory"});
  }
  return component;
}

}  // namespace companion
