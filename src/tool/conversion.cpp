#include "conversion.hpp"

#include "drawn_picture.hpp"
#include "lib/load.hpp"
#include "lib/read_file.hpp"

namespace companion {

std::string_view file_extension(Format format) {
  switch (format) {
    case Format::svg: return ".svg";
    case Format::json: return ".json";
    case Format::png: return ".png";
  }
  return "";
}

namespace {

std::expected<std::string, altium_schlib::Error> convert(const std::string& path,
                                                         const Conversion& conversion) {
  if (conversion.drawn.drawn) {
    switch (conversion.format) {
      case Format::svg: return drawn_svg(path, conversion.component, conversion.drawn);
      case Format::json: return drawn_document(path, conversion.component, conversion.drawn);
      case Format::png:
        return drawn_png(path, conversion.component, conversion.drawn, conversion.png_size);
    }
  }
  const auto image = altium_schlib::detail::read_library_file(path);
  if (!image) return std::unexpected(image.error());
  const auto document =
      conversion.component
          ? altium_schlib::parse_altium_schlib_component(image->bytes(), *conversion.component)
          : altium_schlib::parse_altium_schlib_bytes(image->bytes());
  if (!document) return std::unexpected(document.error());

  switch (conversion.format) {
    case Format::svg: return altium_schlib::render_symbol_svg(*document);
    case Format::json:
      // The document's texts are decoded with replacement already; `replace` keeps dump() from
      // throwing should a component name carry a lone surrogate from its UTF-16 storage name.
      return document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    case Format::png: return svg_to_png(altium_schlib::render_symbol_svg(*document), conversion.png_size);
  }
  return std::unexpected(altium_schlib::Error{"unknown output format"});
}

}  // namespace

std::expected<std::string, altium_schlib::Error> convert_library(const std::string& path,
                                                                 const Conversion& conversion) {
  // A library too large for the memory at hand fails on its own; a batch goes on with the others.
  return altium_schlib::detail::out_of_memory_as_error([&] { return convert(path, conversion); });
}

std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error> list_library(
    const std::string& path) {
  const auto image = altium_schlib::detail::read_library_file(path);
  if (!image) return std::unexpected(image.error());
  return altium_schlib::list_altium_schlib_components(image->bytes());
}

}  // namespace companion
