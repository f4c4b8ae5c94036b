// Strict parsers for the decimal numbers in property values: whole text or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace altium_schlib::detail {

/// An optional single "+" or "-" and one or more ASCII digits, nothing else (no blanks), with a
/// value in the signed 64-bit range. Leading zeros are allowed; "-0" gives 0.
[[nodiscard]] std::optional<std::int64_t> parse_decimal_integer(std::string_view text);

/// An optional "+" or "-", then either digits with at most one "." and at least one digit,
/// optionally followed by "e"/"E", an optional sign and one or more digits; or one of the words
/// INF, INFINITY, NAN in any case. Nothing else: no blanks, no hexadecimal, no "nan(...)", no
/// trailing character. Correctly rounded (ties to even); too large gives an infinity, too small
/// a zero of the same sign.
[[nodiscard]] std::optional<double> parse_decimal_double(std::string_view text);

}  // namespace altium_schlib::detail
