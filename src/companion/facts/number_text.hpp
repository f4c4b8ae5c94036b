// Numbers as the companion writes them, on src/common's decimal text: exact where the text must
// change exactly when the number does (the text form of a library), or rounded to what a file
// stores (tables and messages for people).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "altium_schlib/drawing.hpp"
#include "common/decimal_text.hpp"

namespace companion {

using common::decimal_text;  // plain notation, exact or rounded, without trailing zeros

/// The decimals of a length in mils that a file stores: a ten-thousandth of a mil.
inline constexpr int mils_decimals = 4;

/// The shortest decimal that reads back as exactly `value`.
[[nodiscard]] inline std::string exact_number(double value) { return decimal_text(value); }

/// A length in mils to the finest the file stores: "-55", "12.5", "0.0005".
[[nodiscard]] inline std::string mils_text(double mils) {
  return decimal_text(mils, mils_decimals);
}

/// "(x, y)", each written by `decimal_text` with `decimals`.
[[nodiscard]] std::string point_text(const altium_schlib::Point& point,
                                     std::optional<int> decimals);

/// A length in mils for a JSON document: an integer when it is integral, otherwise the number.
[[nodiscard]] nlohmann::json mils_json(double mils);

}  // namespace companion
