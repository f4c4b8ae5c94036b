// A property record read the way the drawing reads it: split once into its pieces, then looked
// up by key any number of times, each value typed as the drawing needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

/// One "KEY=VALUE" piece, the value trimmed as `for_each_property` trims it.
struct Property {
  std::string_view key;
  std::string_view value;
};

/// A key of the form STEM<index>TAIL ("X12", "FontName3", "%UTF8%X1_FRAC"): an index of one or
/// more decimal digits without a leading zero.
struct IndexedKey {
  bool utf8_twin = false;  // written with the "%UTF8%" prefix
  std::string_view stem;
  std::uint32_t index = 0;
  std::string_view tail;
};

/// Splits `key` into stem, index and tail at its first run of digits; nothing when it has no
/// digit, a leading zero, or an index above 65535.
[[nodiscard]] std::optional<IndexedKey> split_indexed_key(std::string_view key) noexcept;

/// Whether a piece matched as `twin` takes a slot already holding a value matched as
/// `held_twin` (`held` false: empty): the first piece counts, except that a "%UTF8%" twin wins
/// over the plain key.
[[nodiscard]] constexpr bool takes_slot(bool held, bool held_twin, bool twin) noexcept {
  return !held || (twin && !held_twin);
}

/// The pieces of one property record's text (its raw bytes; the writer's closing NUL is no part
/// of a value). Keys are matched ignoring ASCII letter case; a "%UTF8%KEY" twin wins over KEY,
/// and otherwise the first piece with the key counts. A missing key reads as 0, false or empty;
/// a value that is not a number reads as 0. The views point into the text given to `assign`.
class PropertyRecord {
 public:
  /// Splits `text` into its pieces, reusing the storage of the previous record.
  void assign(std::string_view text);

  [[nodiscard]] std::span<const Property> properties() const noexcept { return properties_; }

  /// Whether any piece has the key.
  [[nodiscard]] bool has(std::string_view key) const noexcept;
  /// The text of the key: a twin's value decoded as UTF-8 (ill-formed sequences become U+FFFD),
  /// a plain value as `decode_code_page_text` decodes it.
  [[nodiscard]] std::string text(std::string_view key) const;
  /// The value as it is written (raw bytes), for comparisons with ASCII words.
  [[nodiscard]] std::string_view raw(std::string_view key) const noexcept;
  [[nodiscard]] std::int64_t integer(std::string_view key) const noexcept;
  /// A decimal number (angles); not finite reads as 0.
  [[nodiscard]] double decimal(std::string_view key) const noexcept;
  /// "T" is true; anything else, or nothing, is false.
  [[nodiscard]] bool boolean(std::string_view key) const noexcept;
  /// A length in mils: `whole` in units of 10 mil plus `fraction` in 1/100,000 of that unit.
  [[nodiscard]] double mils(std::string_view whole, std::string_view fraction) const noexcept;
  /// A 0x00BBGGRR colour.
  [[nodiscard]] Colour colour(std::string_view key) const noexcept;

 private:
  struct Found {
    std::string_view value;
    bool utf8_twin = false;
  };
  [[nodiscard]] std::optional<Found> find(std::string_view key) const noexcept;

  std::vector<Property> properties_;
};

/// (`whole` × `whole_units` + `fraction`) / `denominator`: the double nearest to that decimal
/// whenever the sum fits the integer range of a double (so 31.2345 prints as 31.2345).
[[nodiscard]] double scaled_sum(std::int64_t whole, std::int64_t whole_units,
                                std::int64_t fraction, std::int64_t denominator) noexcept;

/// An integer value: decimal, possibly negative; 0 when it is not one.
[[nodiscard]] std::int64_t integer_value(std::string_view value) noexcept;

/// "T" is true; anything else is false.
[[nodiscard]] constexpr bool boolean_value(std::string_view value) noexcept { return value == "T"; }

/// The colour of a 0x00BBGGRR integer (only its low 24 bits count).
[[nodiscard]] Colour colour_value(std::int64_t value) noexcept;

}  // namespace altium_schlib::detail
