// The catalogue's one self-contained HTML page: its template, embedded when the companion is
// built, with the catalogue's data written into it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "companion/catalogue/catalogue_entry.hpp"  // script_safe_json

namespace companion {

/// src/companion/catalogue/catalogue.html as it was when built: markup, style and script in one file, with
/// one "{{catalogue_data}}" where the data goes.
extern const std::string_view catalogue_template;

/// The page with `data` in its data element.
[[nodiscard]] std::string catalogue_page(const nlohmann::json& data);

/// The page before its data and after it: the page is the head, the data as `script_safe_json`
/// writes it, and the tail, so that the data can be written piece by piece between them.
[[nodiscard]] std::string_view catalogue_page_head();
[[nodiscard]] std::string_view catalogue_page_tail();

}  // namespace companion
