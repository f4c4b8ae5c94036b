// A pin name's overline escapes: a character followed by a backslash is drawn overlined.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

/// A pin name as displayed: without its backslashes, and the maximal overlined runs in
/// characters (code points), increasing.
struct DisplayName {
  std::string text;
  std::vector<CharacterRange> overline;
};

/// Walks valid UTF-8 `name`: each character that is not a backslash is displayed, overlined
/// when the next character is a backslash; backslashes are never displayed. "R\S\T\" is "RST"
/// all overlined, "\CS" is "CS" plain, "C\S\\" is "CS" both overlined.
[[nodiscard]] DisplayName display_pin_name(std::string_view name);

}  // namespace altium_schlib::detail
