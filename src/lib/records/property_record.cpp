/*
 * Splits a property record's text once into key/value views, then answers typed lookups by
 * scanning that list. `assign` drops one trailing NUL and splits with `for_each_property`. Every
 * accessor goes through `find`, which ranks each piece with `match_key` and `takes_slot`: a
 * "%UTF8%" twin beats a plain key, and otherwise the earliest match is kept. The typed readers
 * convert the chosen raw view, and a value that does not parse reads as 0. The views stay valid
 * only while the text given to `assign` lives.
 */
#include "lib/records/property_record.hpp"

#include <cmath>

#include "lib/records/code_page.hpp"
#include "lib/records/decimal.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::string_view utf8_prefix = "%UTF8%";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Worked example: "%utf8%X12_FRAC" matches the prefix ignoring case and sets utf8_twin; in
// "X12_FRAC" the first digit is at 1, so stem is "X", index 12 and tail "_FRAC".
std::optional<IndexedKey> split_indexed_key(std::string_view key) noexcept {
  IndexedKey split;
  // The strict ">" leaves a key that is only the prefix unstripped; it then has no digit and gives
  // nothing.
  if (key.size() > utf8_prefix.size() &&
      equals_ignoring_ascii_case(key.substr(0, utf8_prefix.size()), utf8_prefix)) {
    split.utf8_twin = true;
    key.remove_prefix(utf8_prefix.size());
  }
  std::size_t first = 0;
  while (first < key.size() && !is_digit(key[first])) ++first;
  // A key with no digit gives nothing, and so does an index starting with '0': both "X0" and "X01"
  // are rejected.
  if (first == key.size() || key[first] == '0') return std::nullopt;
  std::size_t end = first;
  std::uint32_t index = 0;
  while (end < key.size() && is_digit(key[end])) {
    index = index * 10 + static_cast<std::uint32_t>(key[end] - '0');
    // Checked after every digit, so the uint32 never overflows: "X65535" passes and "X65536" gives
    // nothing.
    if (index > 65535) return std::nullopt;
    ++end;
  }
  split.stem = key.substr(0, first);
  split.index = index;
  split.tail = key.substr(end);
  return split;
}

void PropertyRecord::assign(std::string_view text) {
  // Only one trailing NUL is removed; any NUL before it stays part of the last value.
  if (text.ends_with('\0')) text.remove_suffix(1);  // the writer's terminator, not a value's
  // clear() keeps the vector's capacity, so the next record reuses the storage.
  properties_.clear();
  for_each_property(text, [this](std::string_view key, std::string_view value) {
    properties_.push_back({key, value});
  });
}

// Exact and other-case matches rank alike here, so the earlier of them is kept. The first twin
// ends the scan, because nothing can outrank it.
std::optional<PropertyRecord::Found> PropertyRecord::find(std::string_view key) const noexcept {
  std::optional<Found> found;
  for (const Property& property : properties_) {
    const KeyMatch match = match_key(property.key, key);
    if (match == KeyMatch::none) continue;
    const bool twin = match == KeyMatch::utf8_twin;
    if (takes_slot(found.has_value(), found && found->utf8_twin, twin)) {
      found = Found{property.value, twin};
      if (twin) break;
    }
  }
  return found;
}

bool PropertyRecord::has(std::string_view key) const noexcept { return find(key).has_value(); }

std::string PropertyRecord::text(std::string_view key) const {
  const auto found = find(key);
  if (!found) return {};
  // The twin flag chooses the decoder: a twin is UTF-8, and a plain value holds code-page bytes.
  if (found->utf8_twin) return decode_utf8_lossy(found->value);
  return decode_code_page_text(found->value);
}

std::string_view PropertyRecord::raw(std::string_view key) const noexcept {
  const auto found = find(key);
  return found ? found->value : std::string_view{};
}

std::int64_t PropertyRecord::integer(std::string_view key) const noexcept {
  return integer_value(raw(key));
}

double PropertyRecord::decimal(std::string_view key) const noexcept {
  const auto value = parse_decimal_double(raw(key));
  // A value that does not parse, and an infinity or NaN, both read as 0.
  return value && std::isfinite(*value) ? *value : 0.0;
}

bool PropertyRecord::boolean(std::string_view key) const noexcept {
  return boolean_value(raw(key));
}

// Example: whole 3 and fraction 12345 give 3 × 100000 + 12345 = 312345, and 312345 / 10000 =
// 31.2345 mils.
double PropertyRecord::mils(std::string_view whole, std::string_view fraction) const noexcept {
  // mils = 10 × whole + fraction / 10,000: in units of 1/10,000 mil, 100,000 × whole + fraction.
  return scaled_sum(integer(whole), 100000, integer(fraction), 10000);
}

Colour PropertyRecord::colour(std::string_view key) const noexcept {
  return colour_value(integer(key));
}

// Every integer below 2^53 in magnitude is exact in a double, so inside that range only the final
// division rounds.
double scaled_sum(std::int64_t whole, std::int64_t whole_units, std::int64_t fraction,
                  std::int64_t denominator) noexcept {
  // The sum is an integer; one rounding (the division) then gives the double nearest to the
  // decimal the file means.
  constexpr std::int64_t exact_limit = std::int64_t{1} << 53;
  std::int64_t scaled = 0;
  std::int64_t total = 0;
  if (!__builtin_mul_overflow(whole, whole_units, &scaled) &&
      !__builtin_add_overflow(scaled, fraction, &total) && total < exact_limit &&
      total > -exact_limit) {
    return static_cast<double>(total) / static_cast<double>(denominator);
  }
  // Reached on overflow or a total too large for a double to hold exactly; the result is then
  // rounded more than once.
  return static_cast<double>(whole) * static_cast<double>(whole_units) /
             static_cast<double>(denominator) +
         static_cast<double>(fraction) / static_cast<double>(denominator);
}

std::int64_t integer_value(std::string_view value) noexcept {
  return parse_decimal_integer(value).value_or(0);
}

Colour colour_value(std::int64_t value) noexcept {
  // The cast to uint64 keeps the two's-complement bits of a negative value: -1 gives 255 in all
  // three channels, and 255 gives 255, 0, 0.
  const auto bits = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
          static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

}  // namespace altium_schlib::detail
