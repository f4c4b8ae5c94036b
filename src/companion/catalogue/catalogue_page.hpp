// The catalogue's one self-contained HTML page: its template, embedded when the companion is
// built, with the catalogue's data written into it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace companion {

/// src/companion/catalogue/catalogue.html as it was when built: markup, style and script in one file, with
/// one "{{catalogue_data}}" where the data goes.
extern const std::string_view catalogue_template;

/// `value` as JSON text that can stand inside an HTML <script> element: "<", ">" and "&" as
/// \u003c, \u003e and \u0026 (so no text of the data can close the element or start a
/// comment), U+2028 and U+2029 as \u2028 and \u2029; text that is not UTF-8 is replaced.
[[nodiscard]] std::string script_safe_json(const nlohmann::json& value);

/// The page with `data` in its data element.
[[nodiscard]] std::string catalogue_page(const nlohmann::json& data);

/// The page before its data and after it: the page is the head, the data as `script_safe_json`
/// writes it, and the tail, so that the data can be written piece by piece between them.
[[nodiscard]] std::string_view catalogue_page_head();
[[nodiscard]] std::string_view catalogue_page_tail();

}  // namespace companion
