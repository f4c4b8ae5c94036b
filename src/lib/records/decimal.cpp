#include "lib/records/decimal.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <limits>
#include <system_error>

#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Platform seam: the number of a text already checked to be in decimal form, as
// std::from_chars gives it. WebAssembly's libc++ has from_chars for integers only; there the C
// library's strtod, correctly rounded, reads the same form from a terminated copy, and its
// ERANGE is from_chars's result_out_of_range.
std::from_chars_result decimal_to_double(std::string_view text, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
#else
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  const double read = std::strtod(terminated.c_str(), &end);
  const auto consumed = static_cast<std::size_t>(end - terminated.c_str());
  if (errno == ERANGE) return {text.data() + consumed, std::errc::result_out_of_range};
  if (consumed == 0) return {text.data(), std::errc::invalid_argument};
  value = read;
  return {text.data() + consumed, std::errc{}};
#endif
}

// Checks the decimal form (digits with at most one point and at least one digit, then an
// optional exponent) over the whole of `text`, which has no sign. Returns the power of ten of
// the leading non-zero digit, which tells an overflow from an underflow when the value is out of
// range; 0 for an all-zero significand.
std::optional<std::int64_t> check_decimal_form(std::string_view text) {
  // Beyond this the direction of an out-of-range value is settled; it keeps the sums in range.
  constexpr std::int64_t exponent_cap = 1'000'000'000'000;
  std::size_t i = 0;
  std::int64_t digit_count = 0;
  std::int64_t integer_digit_count = -1;  // digits before the point; -1 until a point is seen
  std::int64_t first_nonzero = -1;        // index among the digits
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (c != '0' && first_nonzero < 0) first_nonzero = digit_count;
      ++digit_count;
    } else if (c == '.' && integer_digit_count < 0) {
      integer_digit_count = digit_count;
    } else {
      break;
    }
  }
  if (digit_count == 0) return std::nullopt;
  if (integer_digit_count < 0) integer_digit_count = digit_count;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (!is_digit(text[i])) return std::nullopt;
      exponent = std::min(exponent * 10 + (text[i] - '0'), exponent_cap);
    }
    if (negative) exponent = -exponent;
  }
  if (first_nonzero < 0) return 0;
  return integer_digit_count - 1 - first_nonzero + exponent;
}

}  // namespace

std::optional<std::int64_t> parse_decimal_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_decimal_double(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // The form is checked first: from_chars alone would stop early at a trailing character and
  // accepts no leading "+".
  const auto leading_power = check_decimal_form(text);
  if (!leading_power) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = decimal_to_double(text, value);
  if (error == std::errc::result_out_of_range) {
    // from_chars gives no value here: too large rounds to infinity, too small to zero.
    value = *leading_power >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace altium_schlib::detail
