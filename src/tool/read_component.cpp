// Kept apart from component_drawings.cpp: the checks and tables over hand-built drawings link
// without the library's reader.
#include <new>
#include <string>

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
      parts.push_back(std::move(*drawing));
    }
    component.parts = std::move(parts);
  } catch (const std::bad_alloc&) {
    component.parts = std::unexpected(altium_schlib::Error{"out of memory"});
  }
  return component;
}

}  // namespace companion
