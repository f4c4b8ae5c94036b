/*
 * Produces one part of a component as drawn, either as SVG or as PNG. drawn_svg gets the drawing
 * through read_drawing and renders it. drawn_png opens the library itself, runs check_png_records
 * on it before the drawing is read, and then passes the drawing to drawing_png. drawing_png counts
 * the items that will surely become SVG elements and refuses the drawing before building its SVG
 * when that count passes largest_png_element_count.
 */
#include "drawn_picture.hpp"

#include <cstddef>
#include <string>
#include <variant>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "png.hpp"

namespace companion {

std::expected<std::string, altium_schlib::Error> drawn_svg(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice) {
  const auto drawing = read_drawing(path, component, choice);
  if (!drawing) return std::unexpected(drawing.error());
  return altium_schlib::render_drawing_svg(*drawing);
}

namespace {

/// The number of items sure to be drawn as at least one element each: visible pins, shapes and
/// visible non-empty texts.
std::size_t surely_drawn(const altium_schlib::Drawing& drawing) {
  // The count is a lower bound: for example, 3 visible pins, 1 hidden pin, 2 shapes and an empty
  // text give 3 + 2 = 5.
  std::size_t count = 0;
  for (const auto& item : drawing.items) {
    if (const auto* pin = std::get_if<altium_schlib::Pin>(&item)) {
      if (!pin->hidden) ++count;
    } else if (const auto* text = std::get_if<altium_schlib::Text>(&item)) {
      if (!text->hidden && !text->text.empty()) ++count;
    } else if (!std::holds_alternative<altium_schlib::Image>(item) &&
               !std::holds_alternative<altium_schlib::IeeeSymbol>(item)) {
      // Any alternative other than Image and IeeeSymbol counts once. Those two are left out so the
      // total stays a lower bound, and a refusal happens only when the SVG would surely be over
      // the limit as well.
      ++count;
    }
  }
  return count;
}

}  // namespace

std::expected<std::string, altium_schlib::Error> drawing_png(const altium_schlib::Drawing& drawing,
                                                             int size) {
  // Refused before its SVG is made: a huge symbol costs neither the SVG's memory nor its time.
  if (const std::size_t count = surely_drawn(drawing); count > largest_png_element_count) {
    return std::unexpected(too_large_to_draw("at least " + std::to_string(count) + " elements",
                                             largest_png_element_count));
  }
  return svg_to_png(altium_schlib::render_drawing_svg(drawing), size, Background::white);
}

std::expected<std::string, altium_schlib::Error> drawn_png(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice, int size) {
  const auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(library.error());
  const altium_schlib::ComponentChoice name = drawing_component(component);
  // The record check runs on the open library before the drawing is read, so a component that
  // fails it never has its drawing built.
  if (auto small = check_png_records(*library, name); !small) return std::unexpected(small.error());
  const auto drawing = library->drawing(name, choice.shown);
  if (!drawing) return std::unexpected(drawing.error());
  return drawing_png(*drawing, size);
}

}  // namespace companion
