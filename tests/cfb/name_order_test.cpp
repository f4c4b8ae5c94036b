// Compound-file name order (UTF-16 length, then full upper-case forms) and name quoting.
#include "cfb/name_order.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

const char* describe(std::strong_ordering order) {
  if (order < 0) return "less";
  if (order > 0) return "greater";
  return "equal";
}

TEST(NameOrder, OrdersByUtf16LengthThenUpperCaseForms) {
  struct Row {
    std::string_view a;
    std::string_view b;
    std::strong_ordering expected;
  };
  const Row rows[] = {
      // Length decides before any letter.
      {"B"sv, "aa"sv, std::strong_ordering::less},
      {"Z"sv, "AAA"sv, std::strong_ordering::less},
      // Letter case is ignored; comparison is by the upper-case code points.
      {"Data"sv, "DATA"sv, std::strong_ordering::equal},
      {"data"sv, "DATA"sv, std::strong_ordering::equal},
      {"a"sv, "B"sv, std::strong_ordering::less},
      {"a"sv, "_"sv, std::strong_ordering::less},  // 'A' 0x41 < '_' 0x5F, though 'a' 0x61 is not
      {"R1"sv, "r2"sv, std::strong_ordering::less},
      // Non-ASCII letters.
      {"\u00e9"sv, "\u00c9"sv, std::strong_ordering::equal},  // é É
      {"E"sv, "\u00e9"sv, std::strong_ordering::less},
      {"\u03c2"sv, "\u03c3"sv, std::strong_ordering::equal},  // final and medial sigma
      {"\u0131"sv, "i"sv, std::strong_ordering::equal},       // dotless i upper-cases to I
      {"\u0101"sv, "\u0100"sv, std::strong_ordering::equal},  // ā Ā, every other code point
      {"\u01c6"sv, "\u01c4"sv, std::strong_ordering::equal},  // ǆ Ǆ
      {"\u01c5"sv, "\u01c4"sv, std::strong_ordering::equal},  // title case ǅ
      // Full mappings: one character becomes several, at equal UTF-16 length.
      {"\u00df"sv, "SS"sv, std::strong_ordering::less},      // length 1 vs 2
      {"\u00df"sv, "T"sv, std::strong_ordering::less},       // "SS" < "T"
      {"\u00df"sv, "S"sv, std::strong_ordering::greater},    // "S" begins "SS"
      {"\u00dfa"sv, "SS"sv, std::strong_ordering::greater},  // "SSA" after "SS"
      {"\ufb00"sv, "G"sv, std::strong_ordering::less},       // ﬀ -> "FF"
      {"stra\u00dfe"sv, "STRASSE"sv, std::strong_ordering::less},
      // Above U+FFFF: two UTF-16 units.
      {"a"sv, "\U0001d400"sv, std::strong_ordering::less},
      {"ZZ"sv, "\U0001d400"sv, std::strong_ordering::less},
      {"\U00010428"sv, "\U00010400"sv, std::strong_ordering::equal},  // Deseret small / capital
      {"\U00010428"sv, "\u00e9\u00e9"sv, std::strong_ordering::greater},
      // U+0000 is a character like any other.
      {"a\0b"sv, "A\0B"sv, std::strong_ordering::equal},
      {"a"sv, "a\0"sv, std::strong_ordering::less},
      {"a\0b"sv, "a\001b"sv, std::strong_ordering::less},
      {""sv, ""sv, std::strong_ordering::equal},
      {""sv, "\0"sv, std::strong_ordering::less},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + std::string(row.b));
    EXPECT_STREQ(describe(cfb::compare_names(row.a, row.b)), describe(row.expected));
    EXPECT_STREQ(describe(cfb::compare_names(row.b, row.a)), describe(0 <=> row.expected));
  }
}

TEST(NameOrder, QuotesNamesWithEscapes) {
  struct Row {
    std::string_view name;
    std::string_view quoted;
  };
  const Row rows[] = {
      {"Data"sv, R"("Data")"sv},
      {""sv, R"("")"sv},
      {"a\"b\\c"sv, R"("a\"b\\c")"sv},
      {"\t\n\r\0"sv, R"("\t\n\r\0")"sv},
      {"x\x01y\x1b\x1f\x7f"sv, R"("x\u{1}y\u{1b}\u{1f}\u{7f}")"sv},
      {"\u0080\u0085\u009f"sv, R"("\u{80}\u{85}\u{9f}")"sv},
      // Not control characters: unchanged.
      {"\u00a0\u00e9\u00df \U0001d400~"sv, "\"\u00a0\u00e9\u00df \U0001d400~\""sv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(cfb::quote_name(row.name), row.quoted);
  }
}

}  // namespace
