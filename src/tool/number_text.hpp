// Numbers as text that changes exactly when the number does.
#pragma once

#include <string>

namespace companion {

/// The shortest decimal that reads back as exactly `value`, in plain notation (no exponent) and
/// without trailing zeros: "10", "-55", "0.0005", "331.922". Negative zero is "0", since it
/// compares equal to zero; not-a-number is "nan" and the infinities "inf" and "-inf".
[[nodiscard]] std::string exact_number(double value);

}  // namespace companion
