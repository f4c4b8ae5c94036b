// What the companion makes of one library: its symbol as SVG, as the JSON symbol document, or
// as a PNG image.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "drawn.hpp"
#include "png.hpp"

namespace companion {

enum class Format { svg, json, png };

struct Conversion {
  Format format = Format::svg;
  int png_size = default_png_size;  // the PNG's longer side in pixels
  std::optional<std::string> component{};  // storage or full name; none: the first component
  DrawnChoice drawn{};  // json only: the drawing document of a part instead
};

/// ".svg", ".json" or ".png".
[[nodiscard]] std::string_view file_extension(Format format);

/// Reads the library at `path` and returns the file content for `conversion`, of the first
/// component or of the one named: exactly the preview command's SVG text; the symbol document
/// (or with `drawn` the drawing document) as one line of JSON and a line feed; or a PNG image of
/// that SVG. Fails with the library's message, or the rasteriser's for PNG.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> convert_library(
    const std::string& path, const Conversion& conversion);

/// The components of the library at `path` in listing order; the first is the one drawn when
/// no component is named.
[[nodiscard]] std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error>
list_library(const std::string& path);

}  // namespace companion
