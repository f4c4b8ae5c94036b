/*
 * Splits the embedded template at its first data marker so callers can stream data between head
 * and tail; catalogue_page joins them around one JSON value.
 */
#include "companion/catalogue/catalogue_page.hpp"

#include "companion/catalogue/catalogue_entry.hpp"

namespace companion {
namespace {

constexpr std::string_view data_marker = "{{catalogue_data}}";

}  // namespace

std::string_view catalogue_page_head() {
  return catalogue_template.substr(0, catalogue_template.find(data_marker));
}

std::string_view catalogue_page_tail() {
  // The tail starts just after the marker, so the marker never reaches the page.
  return catalogue_template.substr(catalogue_template.find(data_marker) + data_marker.size());
}

std::string catalogue_page(const nlohmann::json& data) {
  std::string page(catalogue_page_head());
  page += script_safe_json(data);
  page += catalogue_page_tail();
  return page;
}

}  // namespace companion
