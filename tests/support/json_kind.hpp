// The representation a JSON number was stored in, so that tests see more than its value.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace test_support {

/// "null", "unsigned N", "signed N", "double N", or the type name and the dump of another value.
inline std::string kind_of(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_number_unsigned()) return "unsigned " + value.dump();
  if (value.is_number_integer()) return "signed " + value.dump();
  if (value.is_number_float()) return "double " + value.dump();
  return std::string(value.type_name()) + " " + value.dump();
}

}  // namespace test_support
