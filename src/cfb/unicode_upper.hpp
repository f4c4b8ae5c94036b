// Full Unicode upper-case mapping of single code points, for the compound-file name order.
#pragma once

#include <cstdint>

namespace cfb::detail {

/// The upper-case form of one code point: 1 to 3 code points (U+00DF -> "SS").
struct UpperForm {
  char32_t code_points[3];
  std::uint8_t size;
};

/// The full upper-case mapping of `c` (unconditional mappings only, no locale); a code point
/// without one maps to itself, as do values that are not code points. The table is generated
/// by tools/gen_unicode_upper.py.
[[nodiscard]] UpperForm upper_form(char32_t c) noexcept;

}  // namespace cfb::detail
