#include "drawn_picture.hpp"

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "png.hpp"

namespace companion {

std::expected<std::string, altium_schlib::Error> drawn_svg(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice) {
  const auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(library.error());
  const auto drawing =
      library->drawing(component.value_or(std::string()), choice.part, choice.display_mode);
  if (!drawing) return std::unexpected(drawing.error());
  return altium_schlib::render_drawing_svg(*drawing);
}

std::expected<std::string, altium_schlib::Error> drawn_png(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice, int size) {
  const auto svg = drawn_svg(path, component, choice);
  if (!svg) return std::unexpected(svg.error());
  return svg_to_png(*svg, size, Background::white);
}

}  // namespace companion
