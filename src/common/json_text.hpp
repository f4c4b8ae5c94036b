// JSON as the project writes it: the one set of dump options, one line (or indented for a file
// meant for people), and a JSON array written out element by element.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

/// `value` as JSON text: one line, or with `indent` spaces per level. Texts are valid UTF-8
/// already; `replace` keeps the dump from throwing should a name carry a lone surrogate from its
/// UTF-16 storage name. Throws std::bad_alloc.
[[nodiscard]] inline std::string json_text(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// `json_text(value)` and a line feed.
[[nodiscard]] inline std::string json_line(const nlohmann::json& value) {
  return json_text(value) + "\n";
}

/// The elements of one JSON array, appended to the text to write as they come: "[", the
/// elements separated by commas, "]" and a line feed.
class JsonArray {
 public:
  static constexpr std::string_view open = "[";
  static constexpr std::string_view close = "]\n";
  void append(std::string& text, std::string_view element) {
    if (!first_) text += ',';
    text += element;
    first_ = false;
  }

 private:
  bool first_ = true;
};

}  // namespace common
