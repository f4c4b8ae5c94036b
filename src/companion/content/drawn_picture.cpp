/*
 * Builds the PNG or PDF bytes of one chosen part and display mode of a component. drawn_png opens
 * the library itself rather than going through read_drawing, so that check_png_records can look at
 * the component before its drawing is read. drawn_pdf uses read_drawing's result directly.
 */
#include "companion/content/drawn_picture.hpp"

#include <cstddef>
#include <string>
#include <variant>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "companion/pdf/pdf.hpp"
#include "companion/png/png.hpp"

namespace companion {

std::expected<std::string, altium_schlib::Error> drawn_png(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice, PngSize size) {
  const auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(library.error());
  const altium_schlib::ComponentChoice name = drawing_component(component);
  // A failed check returns its error before any drawing is read.
  if (auto small = check_png_records(*library, name); !small) return std::unexpected(small.error());
  const auto drawing = library->drawing(name, choice.shown);
  if (!drawing) return std::unexpected(drawing.error());
  return drawing_png(*drawing, size);
}

std::expected<std::string, altium_schlib::Error> drawn_pdf(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice) {
  const auto drawing = read_drawing(path, component, choice);
  if (!drawing) return std::unexpected(drawing.error());
  return drawing_pdf(*drawing);
}

}  // namespace companion
