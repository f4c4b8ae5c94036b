// JSON as the companion prints it: one line, no indentation, and a line feed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace common {

/// `value` as one line of JSON. Texts are valid UTF-8 already; `replace` keeps the dump from
/// throwing should a name carry a lone surrogate from its UTF-16 storage name. Throws
/// std::bad_alloc.
[[nodiscard]] inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// `json_text(value)` and a line feed.
[[nodiscard]] inline std::string json_line(const nlohmann::json& value) {
  return json_text(value) + "\n";
}

}  // namespace common
