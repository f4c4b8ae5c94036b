// altium_schlib: reads the components of an Altium schematic symbol library (.SchLib, an
// MS-CFB compound document) into symbol documents, and draws such a document as SVG. The
// functions that give or take JSON documents are here and in documents.hpp, which this header
// includes; the typed headers (library.hpp, symbol.hpp, drawing.hpp) need no JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <altium_schlib/documents.hpp>
#include <altium_schlib/error.hpp>

namespace altium_schlib {

/// Reads the whole file at `path` (bytes taken exactly as given, no NUL allowed) and parses it
/// as `parse_altium_schlib_bytes` does. Fails with "read .SchLib {path}: {cause}" when the file
/// cannot be read; the path is shown with ill-formed UTF-8 replaced by U+FFFD. When the file's
/// bytes find no room the cause is "out of memory"; memory running out later is as below.
[[nodiscard]] ALTIUM_SCHLIB_API std::expected<nlohmann::json, Error> parse_altium_schlib_path(
    std::string_view path);

/// Parses a library file image held in memory and returns the symbol document of its first
/// component storage: module_name, description, part_count, pin_count, pins, body, _source.
/// Strict about the compound-file container, lenient inside the component's Data stream
/// (unknown or damaged records are passed over). The span is not retained. Running out of
/// memory is the error "out of memory": this function and the other three reading ones never
/// throw.
[[nodiscard]] ALTIUM_SCHLIB_API std::expected<nlohmann::json, Error> parse_altium_schlib_bytes(
    std::span<const std::uint8_t> bytes);

/// Lists the components of a library file image: its component storages in the order and with
/// the exclusions of the first-component choice, so the first listed is the one
/// `parse_altium_schlib_bytes` reads. The full name comes from the root's SectionKeys stream and
/// is the storage name where that stream does not map the storage; a missing or damaged
/// SectionKeys never fails the listing. No Data stream is read. A library without components
/// lists none. Fails only as the container fails: bad magic or "open OLE2: {cause}"; or with
/// "out of memory".
[[nodiscard]] ALTIUM_SCHLIB_API std::expected<std::vector<ComponentName>, Error>
list_altium_schlib_components(std::span<const std::uint8_t> bytes);

/// Parses one component of a library file image into its symbol document, as
/// `parse_altium_schlib_bytes` does for the first: `name` is a storage name (compared as the
/// compound file compares names, so in any letter case) or, failing that, a full name (compared
/// exactly; the first listed wins). Fails as that parse does, or with "no component {name} in
/// SchLib" when no component has the name.
[[nodiscard]] ALTIUM_SCHLIB_API std::expected<nlohmann::json, Error>
parse_altium_schlib_component(std::span<const std::uint8_t> bytes, std::string_view name);

/// Draws a symbol document as one SVG image: a fixed layout with pins on the left (negative
/// integer x) or right, ordered by descending y, and a title "NAME (N pins)". Never fails on
/// its input: missing or odd values take defaults. The text ends in "</svg>\n". Like any
/// standard function that returns a string, it throws std::bad_alloc when memory runs out.
[[nodiscard]] ALTIUM_SCHLIB_API std::string render_symbol_svg(const nlohmann::json& document);

}  // namespace altium_schlib
