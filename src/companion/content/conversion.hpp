// What the companion makes of one library: its symbol as SVG, as the JSON symbol document, or
// as a PNG image.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"
#include "companion/content/drawn.hpp"
#include "companion/output/output_file.hpp"
#include "companion/png/png.hpp"

namespace companion {

enum class Format { svg, json, png, pdf };

struct Conversion {
  Format format = Format::svg;
  int png_size = 0;   // the PNG's longer side in pixels; 0 (with no scale): automatic
  int png_scale = 0;  // above 0: the PNG's pixels per 100 mil instead (a drawing only)
  std::optional<std::string> component{};  // storage or full name; none: the first component
  DrawnChoice drawn{};  // a part as its author drew it, instead of the preview
};

/// ".svg", ".json", ".png" or ".pdf".
[[nodiscard]] std::string_view file_extension(Format format);

/// The size of a PNG that `conversion` asks for.
[[nodiscard]] inline PngSize png_size(const Conversion& conversion) {
  return {conversion.png_size, conversion.png_scale};
}

/// Reads the library at `path` and returns the file content for `conversion`, of the first
/// component or of the one named: exactly the preview command's SVG text, made while it is
/// written; the symbol document as one line of JSON and a line feed; or a PNG image of that SVG.
/// With `drawn`, the chosen part as drawn instead: its SVG, its drawing document, or a PNG of
/// that SVG. Fails with the library's message, or the rasteriser's for PNG.
///
/// With `stand_in` and no component named, when the first component cannot be drawn (its
/// failure is not the file's), the first of the next `most_stand_in_tries` components that can
/// is drawn instead and its full name put in `*stand_in`; when none can, the first's failure is
/// the result.
[[nodiscard]] std::expected<Content, altium_schlib::Error> convert_library(
    const std::string& path, const Conversion& conversion, std::string* stand_in = nullptr);

/// How many components after the first `convert_library` tries, each read anew from the file's
/// bytes: enough for the few cover sheets or broken components a library may begin with.
inline constexpr std::size_t most_stand_in_tries = 100;

/// The file contents for `conversion` of the component `name` (storage or full name) of an open
/// library: one, or with `drawn` one per part in part order (its part is not used); the
/// preview SVG is made while it is written. Fails as the library does for that component, with
/// `altium_schlib::parts_cut`'s error for a drawn component whose claimed parts are cut, or
/// with the rasteriser's message. Throws std::bad_alloc when memory runs out.
[[nodiscard]] std::expected<std::vector<Content>, altium_schlib::Error> convert_component(
    const altium_schlib::Library& library, std::string_view name, const Conversion& conversion);

/// A message about the library at `path`, for a run over several: "<path>: <message>", the
/// path written as `quote_path` writes it, in the prefix and inside the message.
[[nodiscard]] std::string about_library(const std::string& path, const std::string& message);

/// A file that is no library, or a damaged one, in plain words with the file first:
/// "<path>: not a symbol library (it is not a compound document)" (ErrorCode::not_a_library),
/// "<path>: damaged library: <message>" (ErrorCode::damaged_library); none for other failures.
[[nodiscard]] std::optional<std::string> unusable_library(const std::string& path,
                                                          const altium_schlib::Error& error);

/// The library's failure to open or read the library at `path`, for a run over several: as
/// above, but a failure to read the file (ErrorCode::read_failed: "read .SchLib {path}:
/// {cause}") names the path already and is given alone, so that a line says the path once;
/// a file that is no library or a damaged one as `unusable_library` says it.
[[nodiscard]] std::string about_library(const std::string& path, const altium_schlib::Error& error);

/// The error's message (the path in it quoted as by `quote_path_in`), and when the component
/// was not found (ErrorCode::no_such_component), the file named ("no component NAME in
/// <path>") and where to see the components: " (see: tarvel-altium-schlib list <path>)"; when it has no pins to draw (ErrorCode::no_pins), how to
/// draw it all the same: " (<drawn_hint>)". For a run over one library, whose line does not
/// name it otherwise; a file that is no library or a damaged one as `unusable_library` says it.
[[nodiscard]] std::string with_list_hint(
    const std::string& path, const altium_schlib::Error& error,
    std::string_view drawn_hint = "--drawn draws it as its author drew it");

/// The components of the library at `path` in listing order; the first is the one drawn when
/// no component is named.
[[nodiscard]] std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error>
list_library(const std::string& path);

}  // namespace companion
