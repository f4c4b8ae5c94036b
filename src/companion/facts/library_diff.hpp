// What changed between two libraries, compared fact by fact on the facts of their text form:
// libraries with the same text have no difference, and every difference shows in the text.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "companion/facts/library_text.hpp"

namespace companion {

/// A field whose value differs.
struct FieldChange {
  std::string_view label{};
  std::string old_value{};
  std::string new_value{};
  bool quoted = false;
};

struct PinChange {
  Place place{};
  std::string designator{};
  std::vector<FieldChange> fields{};
};

struct ParameterChange {
  std::string name{};
  std::vector<FieldChange> fields{};
};

/// The graphic items of one place that differ: how many there were and are, how many of the
/// new are in no old one (added) and of the old in no new one (removed), counted with
/// repetition; with none of either, the same items were reordered.
struct ItemsChange {
  Place place{};
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
};

/// A component in both libraries (the same storage name) whose facts differ.
struct ComponentChange {
  std::string full_name{};  // the new one
  std::string storage_name{};
  std::vector<FieldChange> fields{};  // the full name, description, counts, footprints
  std::vector<ParameterFacts> parameters_added{};
  std::vector<ParameterFacts> parameters_removed{};
  std::vector<ParameterChange> parameters_changed{};
  std::vector<PinFacts> pins_added{};
  std::vector<PinFacts> pins_removed{};
  std::vector<PinChange> pins_changed{};
  std::vector<ItemsChange> items{};
};

/// A component that could not be read, in the old or the new library.
struct UnreadableComponent {
  bool in_new = false;
  std::string full_name{};
  std::string storage_name{};
  std::string error{};
};

struct ComponentIdentity {
  std::string full_name{};
  std::string storage_name{};
};

struct LibraryDiff {
  std::vector<ComponentIdentity> added{};         // in the new library's order
  std::vector<ComponentIdentity> removed{};       // in the old library's order
  std::vector<ComponentChange> changed{};         // in the new library's order
  std::vector<UnreadableComponent> unreadable{};  // not compared
  [[nodiscard]] bool different() const noexcept {
    return !added.empty() || !removed.empty() || !changed.empty();
  }
};

/// Compares two libraries' components, matched by storage name (a name twice in one library
/// is matched in order). Pins are matched by place and designator, parameters by name, both in
/// order where one is there twice. A component that could not be read on either side is
/// reported as unreadable and not compared. Linear in the facts but for sorting.
[[nodiscard]] LibraryDiff diff_libraries(std::span<const ComponentFacts> old_library,
                                         std::span<const ComponentFacts> new_library);

/// The difference as lines, each ending in a line feed and reading alone:
/// `component "NAME" storage "S" added|removed|changed`, then for a changed component one line
/// per changed field, parameter, pin field and place of graphic items, as `"NAME" part 1: pin
/// "3" name "A" -> "B"`. Nothing for no difference; unreadable components are not in it.
[[nodiscard]] std::string diff_text(const LibraryDiff& diff);

/// The same as one JSON object: "different", "added", "removed", "changed", "unreadable".
/// Field values are their texts as in the lines, unquoted; a place's part is null for every part.
[[nodiscard]] nlohmann::json diff_document(const LibraryDiff& diff);

}  // namespace companion
