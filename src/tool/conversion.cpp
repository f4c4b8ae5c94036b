/*
 * Turns one library path into the bytes of one output file. convert first checks the drawn choice
 * and hands that case to drawn_svg, drawn_document or drawn_png; otherwise it reads one symbol and
 * renders it as SVG, as the symbol document in JSON, or as a PNG made from that same SVG.
 * convert_library and list_library both run their work inside out_of_memory_as_error, so a failed
 * allocation comes back as that library's error instead of an exception.
 */
#include "conversion.hpp"

#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "drawn_picture.hpp"
#include "out_of_memory.hpp"

namespace companion {

// Each enumerator has its own extension, so the empty string after the switch is returned only for
// a value that is none of the three.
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
  // Every case of this switch returns, so for any of the three formats a drawn request never
  // reaches the symbol path below.
  if (conversion.drawn.drawn) {
    switch (conversion.format) {
      case Format::svg: return drawn_svg(path, conversion.component, conversion.drawn);
      case Format::json: return drawn_document(path, conversion.component, conversion.drawn);
      case Format::png:
        return drawn_png(path, conversion.component, conversion.drawn, conversion.png_size);
    }
  }
  // The library (the file's bytes) is let go once the symbol is read: the output is what grows.
  const auto symbol = [&]() -> std::expected<altium_schlib::Symbol, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    // With a name given, the symbol is looked up by that storage or full name; without one, the
    // first component in listing order is used.
    return conversion.component ? library->symbol(*conversion.component) : library->first_symbol();
  }();
  if (!symbol) return std::unexpected(symbol.error());

  switch (conversion.format) {
    case Format::svg: return altium_schlib::render_symbol_svg(*symbol);
    case Format::json: {
      std::string text = altium_schlib::symbol_document_text(*symbol);
      text += '\n';  // within the capacity reserved for it
      return text;
    }
    case Format::png: return svg_to_png(altium_schlib::render_symbol_svg(*symbol), conversion.png_size);
  }
  // Reached only by a format value outside the three enumerators, since every case above returns.
  return std::unexpected(altium_schlib::Error{"unknown output format"});
}

}  // namespace

std::expected<std::string, altium_schlib::Error> convert_library(const std::string& path,
                                                                 const Conversion& conversion) {
  // A library too large for the memory at hand fails on its own; a batch goes on with the others.
  return common::out_of_memory_as_error([&] { return convert(path, conversion); });
}

std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error> list_library(
    const std::string& path) {
  return common::out_of_memory_as_error(
      [&]() -> std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error> {
        const auto library = altium_schlib::Library::open_path(path);
        if (!library) return std::unexpected(library.error());
        return library->components();
      });
}

}  // namespace companion
