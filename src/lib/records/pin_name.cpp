/*
 * Strips the backslashes from a pin name while counting displayed code points. A character is
 * marked overlined when the byte right after it is a backslash. It joins the previous overline run
 * when that run ends at this character.
 */
#include "lib/records/pin_name.hpp"

#include <cstddef>

#include "cfb/utf8.hpp"

namespace altium_schlib::detail {

DisplayName display_pin_name(std::string_view name) {
  DisplayName display;
  std::size_t characters = 0;  // displayed so far
  std::size_t position = 0;
  while (position < name.size()) {
    const std::size_t start = position;
    const char32_t c = cfb::utf8::next_code_point(name, position);
    if (c == U'\\') continue;
    display.text.append(name.substr(start, position - start));
    if (position < name.size() && name[position] == '\\') {
      if (!display.overline.empty() && display.overline.back().end == characters) {
        ++display.overline.back().end;
      } else {
        display.overline.push_back({characters, characters + 1});
      }
    }
    ++characters;
  }
  return display;
}

}  // namespace altium_schlib::detail
