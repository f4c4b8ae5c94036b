// altium_schlib: reads the first component of an Altium schematic symbol library (.SchLib,
// an MS-CFB compound document) into a symbol document, and draws that document as SVG.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace altium_schlib {

/// The one error type: a complete, user-facing message, made where the failure is found.
struct Error {
  std::string message;
};

/// Reads the whole file at `path` (bytes taken exactly as given, no NUL allowed) and parses it
/// as `parse_altium_schlib_bytes` does. Fails with "read .SchLib {path}: {cause}" when the file
/// cannot be read; the path is shown with ill-formed UTF-8 replaced by U+FFFD.
[[nodiscard]] std::expected<nlohmann::json, Error> parse_altium_schlib_path(std::string_view path);

/// Parses a library file image held in memory and returns the symbol document of its first
/// component storage: module_name, description, part_count, pin_count, pins, body, _source.
/// Strict about the compound-file container, lenient inside the component's Data stream
/// (unknown or damaged records are passed over). The span is not retained.
[[nodiscard]] std::expected<nlohmann::json, Error> parse_altium_schlib_bytes(
    std::span<const std::uint8_t> bytes);

/// Draws a symbol document as one SVG image: a fixed layout with pins on the left (negative
/// integer x) or right, ordered by descending y, and a title "NAME (N pins)". Never fails:
/// missing or odd values take defaults. The text ends in "</svg>\n".
[[nodiscard]] std::string render_symbol_svg(const nlohmann::json& document);

}  // namespace altium_schlib
