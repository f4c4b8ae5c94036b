// Fuzz target for the whole pipeline: library file image -> symbol document -> SVG text, and the
// listing of components checked against the first-component parse.
// Surviving is not enough: it aborts when a result breaks what every caller relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz_schlib: invariant violated: %s\n", what);
  std::abort();
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF)
/// and holds no character that XML 1.0 forbids: U+0000-U+0008, U+000B, U+000C, U+000E-U+001F,
/// U+FFFE and U+FFFF.
bool is_xml_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead < 0x80U) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      code_point = lead & 0x1FU;
      smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      code_point = lead & 0x0FU;
      smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      code_point = lead & 0x07U;
      smallest = 0x10000;
    } else {
      return false;
    }
    if (length > text.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(byte)) return false;
      code_point = (code_point << 6) | (byte & 0x3FU);
    }
    if (code_point < smallest || code_point > 0x10FFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    if (code_point < 0x20 && code_point != 0x09 && code_point != 0x0A && code_point != 0x0D) {
      return false;
    }
    if (code_point == 0xFFFE || code_point == 0xFFFF) return false;
    i += length;
  }
  return true;
}

void check_document(const nlohmann::json& document) {
  if (!document.is_object()) violated("the document is not an object");
  const auto pins = document.find("pins");
  if (pins == document.end() || !pins->is_array()) violated("pins is not an array");
  if (pins->empty()) violated("a document without pins");
  const auto pin_count = document.find("pin_count");
  if (pin_count == document.end() || !pin_count->is_number_unsigned()) {
    violated("pin_count is not an unsigned integer");
  }
  if (pin_count->get<std::uint64_t>() != pins->size()) violated("pin_count != pins.size()");
}

void check_svg(std::string_view svg) {
  if (!svg.starts_with("<svg xmlns=")) violated("the SVG text does not begin with \"<svg xmlns=\"");
  if (!svg.ends_with("</svg>\n")) violated("the SVG text does not end with \"</svg>\\n\"");
  if (!is_xml_text(svg)) violated("the SVG text is not UTF-8 or holds a character XML forbids");
}

/// The listing agrees with the first-component parse: it fails exactly as the container does,
/// and its first component, parsed by storage name, gives the same result as that parse.
void check_listing(std::span<const std::uint8_t> bytes,
                   const std::expected<nlohmann::json, altium_schlib::Error>& first) {
  const auto components = altium_schlib::list_altium_schlib_components(bytes);
  if (!components) {
    if (first || first.error().message != components.error().message ||
        first.error().code != components.error().code) {
      violated("the listing fails where the first-component parse does not fail alike");
    }
    return;
  }
  if (components->empty()) {
    if (first || first.error().code != altium_schlib::ErrorCode::no_such_component ||
        first.error().message != "no component storages found in SchLib") {
      violated("an empty listing, but the first-component parse found a component");
    }
    return;
  }
  const auto named =
      altium_schlib::parse_altium_schlib_component(bytes, components->front().storage_name);
  if (named.has_value() != first.has_value() ||
      (named ? *named != *first
             : named.error().message != first.error().message ||
                   named.error().code != first.error().code)) {
    violated("the first listed component parses unlike the first-component parse");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document = altium_schlib::parse_altium_schlib_bytes(std::span(data, size));
  check_listing(std::span(data, size), document);
  if (!document) {
    if (document.error().message.empty()) violated("an error with an empty message");
    return 0;
  }
  check_document(*document);
  check_svg(altium_schlib::render_symbol_svg(*document));
  return 0;
}
