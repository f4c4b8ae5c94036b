/*
 * Registers the `--drawn` family of options on a CLI11 command and turns the parsed choice into a
 * drawing read from a library. add_drawn_options binds the flags into a DrawnChoice that the
 * caller must keep alive until parsing ends, because a parse callback holds a reference to it.
 * read_drawing then opens the library and asks it for the chosen part and display mode, passing
 * any error on unchanged.
 */
#include "companion/content/drawn.hpp"

#include <CLI/CLI.hpp>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"

namespace companion {

void add_drawn_options(CLI::App& command, DrawnChoice& choice, const std::string& description,
                       const std::string& preview_description, bool drawn_by_default) {
  CLI::Option* drawn = command.add_flag("--drawn", choice.drawn, description);
  // Without a description the command has no preview (`pdf`).
  CLI::Option* preview =
      preview_description.empty()
          ? nullptr
          : command.add_flag("--preview", choice.preview, preview_description)->excludes(drawn);
  const std::string with = drawn_by_default ? "Drawn" : "With --drawn";
  CLI::Option* part =
      command.add_option("--part", choice.shown.part, with + ": the part, 1 to the part count")
          ->type_name("N")
          ->capture_default_str();
  CLI::Option* display_mode =
      command
          .add_option("--display-mode", choice.shown.display_mode,
                      with + ": the display mode, 0 to the count less 1")
          ->type_name("M")
          ->capture_default_str();
  if (drawn_by_default) {
    // With an empty preview description there is no --preview option, so no exclusion is
    // registered.
    if (preview != nullptr) {
      part->excludes(preview);
      display_mode->excludes(preview);
    }
    // This runs after parsing, and `drawn` becomes true whenever --preview was not given, so
    // --drawn is optional here.
    command.parse_complete_callback([&choice] { choice.drawn = !choice.preview; });
  } else {
    part->needs(drawn);
    display_mode->needs(drawn);
  }
}

altium_schlib::ComponentChoice drawing_component(
    const std::optional<std::string>& component) noexcept {
  if (!component || component->empty()) return altium_schlib::first_component;
  return *component;
}

std::expected<altium_schlib::Drawing, altium_schlib::Error> read_drawing(
    const std::string& path, const std::optional<std::string>& component,
    const DrawnChoice& choice) {
  const auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(library.error());
  return library->drawing(drawing_component(component), choice.shown);
}

}  // namespace companion
