/*
 * Checks how two number converters map C++ values to JSON kinds, as spelled by kind_of.
 * json_number keeps doubles as doubles and sorts integers by their sign, while json_decimal turns
 * integral doubles into integers. Both give null for infinities and NaN.
 */
#include "lib/json/json_value.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/json_kind.hpp"

namespace {

using altium_schlib::detail::json_decimal;
using altium_schlib::detail::json_number;
using test_support::kind_of;

TEST(JsonNumber, IntegersByTheirSignDoublesOrNull) {
  // Integer width does not matter, only sign: zero and positives of any type come out unsigned,
  // negatives signed.
  EXPECT_EQ(kind_of(json_number(std::int64_t{0})), "unsigned 0");
  EXPECT_EQ(kind_of(json_number(std::int16_t{7})), "unsigned 7");
  EXPECT_EQ(kind_of(json_number(std::int64_t{-1})), "signed -1");
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<std::int64_t>::min())),
            "signed -9223372036854775808");
  EXPECT_EQ(kind_of(json_number(std::uint8_t{254})), "unsigned 254");
  // An integral double stays a double here, unlike with json_decimal below.
  EXPECT_EQ(kind_of(json_number(-30.0)), "double -30.0");
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(kind_of(json_number(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<double>::quiet_NaN())), "null");
}

// Mils in the drawing document: integral values as integers, the rest as the shortest decimal.
TEST(JsonDecimal, IntegersWhenIntegral) {
  EXPECT_EQ(kind_of(json_decimal(300.0)), "unsigned 300");
  EXPECT_EQ(kind_of(json_decimal(-55.0)), "signed -55");
  // Negative zero becomes unsigned 0, so no -0 is ever written.
  EXPECT_EQ(kind_of(json_decimal(-0.0)), "unsigned 0");
  EXPECT_EQ(kind_of(json_decimal(-28.7655)), "double -28.7655");
  EXPECT_EQ(kind_of(json_decimal(-0.0005)), "double -0.0005");
  EXPECT_EQ(kind_of(json_decimal(-9223372036854775808.0)), "signed -9223372036854775808");
  // 2^63 would fit an unsigned 64-bit integer yet stays a double, while -2^63 becomes an integer:
  // the integral range taken ends where int64's does.
  EXPECT_EQ(kind_of(json_decimal(9223372036854775808.0)), "double 9.223372036854776e+18");
  EXPECT_EQ(kind_of(json_decimal(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(kind_of(json_decimal(std::numeric_limits<double>::quiet_NaN())), "null");
}

}  // namespace
