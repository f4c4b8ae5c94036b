/*
 * Checks the decimal parsers used on record text: the integer parser accepts only the whole text,
 * and the double parser accepts signs, optional digits before or after the point, exponents, and
 * any-case infinities and NaN. It must also round correctly, ties to even, at the double range's
 * extremes. A fixed list of other forms must be rejected. Results are compared bit for bit, so a
 * sign on zero counts.
 */
#include "lib/records/decimal.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
using altium_schlib::detail::parse_decimal_double;
using altium_schlib::detail::parse_decimal_integer;

TEST(ParseDecimalInteger, TakesTheWholeTextOnly) {
  EXPECT_EQ(parse_decimal_integer("-0"), 0);
  // An embedded zero byte is part of the text and makes it fail.
  EXPECT_EQ(parse_decimal_integer("1\0"sv), std::nullopt);
  EXPECT_EQ(parse_decimal_integer(" 1"), std::nullopt);
  // Leading zeros are accepted, however many there are.
  EXPECT_EQ(parse_decimal_integer("00000000000000000000000000012"), 12);
}

// Equal as doubles down to the bit, so that -0 and 0 differ and any NaN equals any NaN.
bool same_double(double a, double b) {
  // A NaN only matches another NaN, its payload and sign ignored.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Comparing bits separates -0.0 from 0.0, which == treats as equal.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(ParseDecimalDouble, AcceptsExactlyTheDecimalFormsAndRoundsCorrectly) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Too large for a double without any exponent, so the value must overflow to infinity.
  const std::string one_then_400_zeros = "1" + std::string(400, '0');
  const std::string tiny_without_exponent = "0." + std::string(400, '0') + "1";
  // 9007199254740993 lies halfway between two doubles and rounds to the even 2^53; any digit past
  // the halfway point rounds up instead.
  const std::pair<std::string_view, double> accepted[] = {
      {"5", 5.0},
      {"5.25", 5.25},
      {"5.", 5.0},
      {".5", 0.5},
      {"+5", 5.0},
      {"-5", -5.0},
      {"-0", -0.0},
      {"-.0e7", -0.0},
      {"007.50", 7.5},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"25e-1", 2.5},
      {"5.e1", 50.0},
      {"0.1", 0.1},
      {"INF", inf},
      {"-inf", -inf},
      {"+Infinity", inf},
      {"iNfInItY", inf},
      {"NaN", nan},
      {"-nan", nan},
      // Correct rounding, ties to even, and the ends of the range.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993.000000000000000000000000001", 9007199254740994.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e99999999999999999999999", inf},
      {one_then_400_zeros, inf},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062327e-324", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"100000e-99999999999999999999999", 0.0},
      {tiny_without_exponent, 0.0},
      {"0e99999999999999999999", 0.0},
      {"1e-310", 1e-310},
  };
  for (const auto& [text, expected] : accepted) {
    SCOPED_TRACE(text);
    const auto value = parse_decimal_double(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(same_double(*value, expected)) << *value;
  }
  // Includes whitespace, embedded zeros, hexadecimal, digit separators, type suffixes and trailing
  // text; any of these makes the whole text fail.
  const std::string_view rejected[] = {
      ""sv,    "+"sv,     "-"sv,       "."sv,      "-."sv,     "e5"sv,      ".e5"sv,
      "5e"sv,  "5e+"sv,   "5e-"sv,     "1.2.3"sv,  " 5"sv,     "5 "sv,      "5\0"sv,
      "0x10"sv, "0x1p3"sv, "nan(1)"sv, "infin"sv,  "infinityy"sv, "in f"sv, "++5"sv,
      "+-5"sv, "5e5.0"sv, "5e+-5"sv,   "1,5"sv,    "10mil"sv,  "1_000"sv,   "\xEF\xBC\x95"sv,
      "5d"sv,  "5f"sv,    "inf\0"sv,
  };
  for (const auto text : rejected) {
    SCOPED_TRACE(testing::Message() << "\"" << text << "\" size " << text.size());
    EXPECT_EQ(parse_decimal_double(text), std::nullopt);
  }
}

}  // namespace
