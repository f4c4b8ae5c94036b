/*
 * Checks the JSON kind `json_number` picks from a C++ number. Integers of any width are unsigned
 * when not negative and signed when negative. Finite doubles stay doubles, and infinities and NaN,
 * which JSON cannot write, become null. `kind_of` shows the kind with the value.
 */
#include "lib/json_value.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "json_kind.hpp"

namespace {

using altium_schlib::detail::json_number;
using test_support::kind_of;

TEST(JsonNumber, IntegersByTheirSignDoublesOrNull) {
  EXPECT_EQ(kind_of(json_number(std::int64_t{0})), "unsigned 0");
  EXPECT_EQ(kind_of(json_number(std::int16_t{7})), "unsigned 7");
  EXPECT_EQ(kind_of(json_number(std::int64_t{-1})), "signed -1");
  // The most negative 64-bit value must come through whole, not negated or overflowed into
  // unsigned.
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<std::int64_t>::min())),
            "signed -9223372036854775808");
  EXPECT_EQ(kind_of(json_number(std::uint8_t{254})), "unsigned 254");
  EXPECT_EQ(kind_of(json_number(-30.0)), "double -30.0");
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(kind_of(json_number(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(kind_of(json_number(std::numeric_limits<double>::quiet_NaN())), "null");
}

}  // namespace
