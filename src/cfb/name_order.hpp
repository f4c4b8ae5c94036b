// Compound-file name order and the quoting of names in messages.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace cfb {

/// Compound-file name order of two UTF-8 names (valid UTF-8, U+0000 allowed): fewer UTF-16 code
/// units first; equal lengths by their full Unicode upper-case forms (one character may become
/// several, U+00DF -> "SS") compared by code point, a form before a longer one it begins.
/// Names whose upper-case forms are equal are the same name.
[[nodiscard]] std::strong_ordering compare_names(std::string_view a, std::string_view b);

/// A name or path between double quotes for a message: `"` and `\` get a backslash, tab, LF, CR
/// and NUL are written \t \n \r \0, and the other control characters (U+0001-U+001F,
/// U+007F-U+009F) as \u{hex} with lower-case hex digits and no padding.
[[nodiscard]] std::string quote_name(std::string_view name);

}  // namespace cfb
