// A component as the catalogue page holds it: the compact JSON object its script reads (name,
// storage name, description, parts, drawings, pins, parameters, library, error), made from the
// component's drawings. The companion's catalogue and the WebAssembly page both make it here.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"

namespace companion {

/// `value` as JSON text that can stand inside an HTML <script> element: "<", ">" and "&" as
/// \u003c, \u003e and \u0026 (so no text of the data can close the element or start a
/// comment), U+2028 and U+2029 as \u2028 and \u2029; text that is not UTF-8 is replaced.
[[nodiscard]] std::string script_safe_json(const nlohmann::json& value);

/// What is done with each part's drawing once the page's facts are taken from it: the name of
/// the drawing's file for the page ("f"), or why it could not be kept.
using KeepDrawing = std::function<std::expected<std::string, std::string>(altium_schlib::Drawing&&)>;

/// One component's entry in the page's data.
struct CatalogueComponent {
  std::string text;                    // the object, as `script_safe_json` writes it
  std::optional<std::string> error{};  // the message the page shows ("e"), when it failed
  std::size_t drawings_kept = 0;
};

/// The page's entry for component `name` of `library`, the library being number `library_index`
/// of the page: each part of display mode 0 is read in order, its pins taken, then handed to
/// `keep`. A part that cannot be read, a component whose parts are cut, or a drawing that `keep`
/// refuses ends the component with that message; what was kept by then stays. Throws
/// std::bad_alloc.
[[nodiscard]] CatalogueComponent catalogue_component(const altium_schlib::Library& library,
                                                     const altium_schlib::ComponentName& name,
                                                     std::size_t library_index,
                                                     const KeepDrawing& keep);

}  // namespace companion
