#include "companion/catalogue/catalogue_page.hpp"

#include "common/json_text.hpp"

namespace companion {
namespace {

constexpr std::string_view data_marker = "{{catalogue_data}}";

}  // namespace

std::string script_safe_json(const nlohmann::json& value) {
  const std::string text = common::json_text(value);
  std::string safe;
  safe.reserve(text.size());
  // Outside strings JSON has none of these characters, so each is inside a string, where the
  // escape means the same character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else if (c == '&') {
      safe += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      safe += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string_view catalogue_page_head() {
  return catalogue_template.substr(0, catalogue_template.find(data_marker));
}

std::string_view catalogue_page_tail() {
  return catalogue_template.substr(catalogue_template.find(data_marker) + data_marker.size());
}

std::string catalogue_page(const nlohmann::json& data) {
  std::string page(catalogue_page_head());
  page += script_safe_json(data);
  page += catalogue_page_tail();
  return page;
}

}  // namespace companion
