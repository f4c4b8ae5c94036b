// Fuzz target for the drawing: library file image -> Library -> every component's drawing of
// each part and display mode -> drawing document and drawn SVG; with the companion, each
// embedded image's picture decoded, and an input that is a picture file decoded as it is.
// Surviving is not enough: it aborts when a result breaks what every caller relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <limits>
#include <span>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#ifdef ALTIUM_SCHLIB_FUZZ_PICTURES
#include "companion/png/embedded_image.hpp"
#endif

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz_drawing: invariant violated: %s\n", what);
  std::abort();
}

// Enough of each to reach every branch, few enough to keep an input fast.
constexpr std::size_t components_checked = 8;
constexpr int parts_checked = 4;
constexpr int display_modes_checked = 2;

void check_failure(const altium_schlib::Error& error) {
  if (error.message.empty()) violated("an error with an empty message");
}

/// The document is one JSON object whose text is valid JSON (dump() throws on a text that is
/// not UTF-8) and reads back as the same value.
void check_document(const altium_schlib::Drawing& drawing, int part, int display_mode) {
  const nlohmann::json document = altium_schlib::drawing_document(drawing);
  if (!document.is_object()) violated("the document is not an object");
  if (document["part"] != part || document["display_mode"] != display_mode) {
    violated("the document is not of the part and display mode asked for");
  }
  if (!document["items"].is_array() || document["items"].size() != drawing.items.size()) {
    violated("the document's items are not the drawing's");
  }
  std::string text;
  try {
    text = document.dump();
  } catch (const nlohmann::json::exception&) {
    violated("the document does not serialise: a text is not UTF-8");
  }
  if (!nlohmann::json::accept(text) || nlohmann::json::parse(text) != document) {
    violated("the document's text does not read back as the document");
  }
}

/// The drawn SVG is one root element made of the drawing's own element kinds, every '<' starts
/// one of their tags and every '&' one of the four escapes: no text breaks out of its element.
void check_svg(const altium_schlib::Drawing& drawing) {
  const std::string svg = altium_schlib::render_drawing_svg(drawing);
  if (!svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"") ||
      !svg.ends_with("</svg>\n")) {
    violated("the SVG is not one svg element");
  }
  constexpr std::string_view tags[] = {"svg ", "/svg>", "rect ", "line ", "polyline ",
                                       "polygon ", "path ", "circle ", "ellipse ", "text ",
                                       "/text>", "tspan ", "/tspan>"};
  constexpr std::string_view escapes[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
  const std::string_view text(svg);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '<' && std::none_of(std::begin(tags), std::end(tags), [&](std::string_view tag) {
          return text.substr(at + 1).starts_with(tag);
        })) {
      violated("a '<' that starts none of the drawing's tags");
    }
    if (text[at] == '&' &&
        std::none_of(std::begin(escapes), std::end(escapes),
                     [&](std::string_view escape) { return text.substr(at).starts_with(escape); })) {
      violated("an '&' that starts none of the escapes");
    }
  }
}

#ifdef ALTIUM_SCHLIB_FUZZ_PICTURES
/// A picture decodes within the limits, or fails with a message.
void check_picture(const std::expected<companion::Picture, std::string>& picture) {
  if (!picture) {
    if (picture.error().empty()) violated("a picture refused without a message");
    return;
  }
  cairo_surface_t* surface = picture->surface.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) violated("a picture without pixels");
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (width < 1 || height < 1 || width > companion::largest_picture_side ||
      height > companion::largest_picture_side) {
    violated("a picture decoded beyond the limits");
  }
}

void check_pictures(const altium_schlib::Drawing& drawing) {
  for (const auto& item : drawing.items) {
    const auto* image = std::get_if<altium_schlib::Image>(&item);
    if (image != nullptr && image->stored != nullptr && !image->stored->empty()) {
      check_picture(companion::decode_stored_picture(*image));
    }
  }
}
#else
void check_pictures(const altium_schlib::Drawing& /*drawing*/) {}
#endif

void check_component(const altium_schlib::Library& library, const std::string& name) {
  const auto first = library.drawing(name);
  if (!first) return check_failure(first.error());
  const int parts = first->part_count;
  const int modes = first->display_mode_count;
  if (parts < 1 || modes < 1) violated("a part or display mode count below 1");
  for (int part = 1; part <= std::min(parts, parts_checked); ++part) {
    for (int mode = 0; mode < std::min(modes, display_modes_checked); ++mode) {
      const auto drawing = library.drawing(name, {part, mode});
      if (!drawing) {
        check_failure(drawing.error());
        if (drawing.error().code == altium_schlib::ErrorCode::no_such_part ||
            drawing.error().code == altium_schlib::ErrorCode::no_such_display_mode) {
          violated("a part or display mode in range refused");
        }
        continue;
      }
      check_document(*drawing, part, mode);
      check_svg(*drawing);
      check_pictures(*drawing);
    }
  }
  // Just outside the ranges: refused.
  const int beyond_parts = parts < std::numeric_limits<int>::max() ? parts + 1 : 0;
  if (library.drawing(name, {0, 0}) || library.drawing(name, {beyond_parts, 0}) ||
      library.drawing(name, {1, -1}) || library.drawing(name, {1, modes})) {
    violated("a part or display mode out of range drawn");
  }
}

}  // namespace

#ifdef ALTIUM_SCHLIB_FUZZ_PICTURES
// Pictures of up to 64 MiB of pixels pass through the allocator: AddressSanitizer's default
// quarantine of freed memory (256 MiB) would hold several and bring the process near the 512 MB
// that runs allow.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef ALTIUM_SCHLIB_FUZZ_PICTURES
  // A picture file (BMP, PNG, JPEG) goes to the decoders as it is.
  if (size >= 2 && ((data[0] == 'B' && data[1] == 'M') || data[0] == 0x89 || data[0] == 0xFF)) {
    check_picture(companion::decode_picture_file(std::span(data, size)));
    return 0;
  }
#endif
  const auto library = altium_schlib::Library::open_bytes(std::span(data, size));
  if (!library) {
    check_failure(library.error());
    return 0;
  }
  // The first component is drawn as its storage name draws it.
  const auto first = library->drawing(altium_schlib::first_component);
  if (library->components().empty()) {
    if (first) violated("a drawing without components");
    return 0;
  }
  const auto named = library->drawing(library->components().front().storage_name);
  if (first.has_value() != named.has_value()) violated("the first component drawn two ways");
  const std::size_t count = std::min(library->components().size(), components_checked);
  for (std::size_t i = 0; i < count; ++i) {
    check_component(*library, library->components()[i].storage_name);
  }
  return 0;
}
