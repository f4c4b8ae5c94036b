// JSON as the companion prints it: one line, no indentation, and a line feed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace common {

/// `value` as one line of JSON and a line feed. Texts are valid UTF-8 already; `replace` keeps
/// the dump from throwing should a name carry a lone surrogate from its UTF-16 storage name.
/// Throws std::bad_alloc.
[[nodiscard]] inline std::string json_line(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace common
