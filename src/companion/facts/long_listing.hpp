// `list --long`: one line (or one JSON object) of facts per component.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/facts/component_drawings.hpp"

namespace companion {

/// The facts of one component that `list --long` prints.
struct LongRow {
  altium_schlib::ComponentName name{};
  std::optional<std::string> error{};     // unreadable: why; the facts below are then empty
  std::string designator_prefix{};        // the designator without its `?`
  int part_count = 0;                     // real parts
  std::size_t pin_count = 0;              // every pin once, hidden ones too
  std::vector<std::string> footprints{};  // as the implementation records name them
  std::string description{};
};

[[nodiscard]] LongRow long_row(const ComponentDrawings& component);

/// "storage<TAB>full name<TAB>prefix<TAB>parts<TAB>pins<TAB>footprints<TAB>description" and a
/// line feed, the footprints joined by ", "; with a library, its path and a TAB first. An
/// unreadable component gives its names and empty fields. Every text is written as
/// `quote_text` writes it.
[[nodiscard]] std::string long_row_line(const LongRow& row,
                                        std::optional<std::string_view> library);

/// {"storage_name", "full_name", "designator_prefix", "part_count", "pin_count", "footprints",
/// "description"}, with "library" when one is given; an unreadable component gives its names
/// and "error" instead of the facts.
[[nodiscard]] nlohmann::json long_row_json(const LongRow& row,
                                           std::optional<std::string_view> library);

}  // namespace companion
