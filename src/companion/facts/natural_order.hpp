// Designators in the order a person reads them: "2" before "10", "A9" before "A10".
#pragma once

#include <compare>
#include <string_view>

namespace companion {

/// Compares two texts by runs: runs of ASCII digits by their numeric value (of any length,
/// leading zeros aside), everything else byte by byte; texts equal so ("01" and "1") are then
/// ordered byte by byte, so that only equal texts compare equal. Linear in the lengths.
[[nodiscard]] std::strong_ordering natural_compare(std::string_view a, std::string_view b) noexcept;

}  // namespace companion
