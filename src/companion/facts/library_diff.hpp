// What changed between two libraries, compared fact by fact on the facts of their text form:
// libraries with the same text have no difference, and every difference shows in the text.
// The difference is written as it is found, one component of each library read at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/library.hpp"
#include "companion/facts/library_text.hpp"

namespace companion {

/// One library as the diff reads it: its components' names in listing order, and the facts of
/// the component at an index of that list, read when they are compared and released after.
struct DiffSide {
  std::span<const altium_schlib::ComponentName> names{};
  std::function<ComponentFacts(std::size_t)> read{};
};

/// A component that could not be read, in the old or the new library.
struct UnreadableComponent {
  bool in_new = false;
  std::string full_name{};
  std::string storage_name{};
  std::string error{};
};

/// What the written difference came to.
struct DiffOutcome {
  bool different = false;  // components added, removed or changed
  std::vector<UnreadableComponent> unreadable{};  // the old library's, then the new one's
};

enum class DiffForm { text, json };

/// Compares two libraries' components, matched by storage name (a name twice in one library is
/// matched in order), and writes the difference to `sink`. Pins are matched by place and
/// designator, parameters by name, both in order where one is there twice. Every component is
/// read once, one of each library at a time; one that could not be read on either side is
/// reported as unreadable and not compared. Linear in the facts but for sorting.
///
/// As text: lines each ending in a line feed and reading alone, `component "NAME" storage "S"
/// removed` (old library's order), then `added` (new library's order), then for each changed
/// component (new library's order) `changed` and one line per changed field, parameter, pin
/// field and place of graphic items, as `"NAME" part 1: pin "3" name "A" -> "B"`. Nothing for no
/// difference; unreadable components are not in it.
///
/// As JSON: one object and a line feed, "added", "changed", "different", "new" (`new_path`),
/// "old" (`old_path`), "removed", "unreadable". Field values are their texts as in the lines,
/// unquoted; a place's part is null for every part.
DiffOutcome write_diff(const DiffSide& old_library, const DiffSide& new_library, DiffForm form,
                       std::string_view old_path, std::string_view new_path,
                       altium_schlib::TextSink& sink);

}  // namespace companion
