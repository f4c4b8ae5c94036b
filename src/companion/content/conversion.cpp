#include "companion/content/conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/content/drawn.hpp"
#include "companion/content/drawn_picture.hpp"
#include "companion/facts/unusable_library.hpp"
#include "companion/output/path_text.hpp"
#include "companion/pdf/pdf.hpp"
#include "companion/png/embedded_image.hpp"
#include "companion/png/png.hpp"

namespace companion {

std::string_view file_extension(Format format) {
  switch (format) {
    case Format::svg: return ".svg";
    case Format::json: return ".json";
    case Format::png: return ".png";
    case Format::pdf: return ".pdf";
  }
  // A Format value outside the four cases gives an empty extension.
  return "";
}

namespace {

// Bytes made whole, as a content.
std::expected<Content, altium_schlib::Error> held(std::expected<std::string, altium_schlib::Error> bytes) {
  // The error is passed through unchanged; only success is wrapped as a whole Content.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Content(std::move(*bytes));
}

std::expected<Content, altium_schlib::Error> convert(const std::string& path,
                                                     const Conversion& conversion) {
  // Drawn PNG and PDF are made whole from the path; drawn SVG and JSON read the drawing and make
  // their text while it is written.
  if (conversion.drawn.drawn) {
    if (conversion.format == Format::png) {
      return held(drawn_png(path, conversion.component, conversion.drawn, png_size(conversion)));
    }
    if (conversion.format == Format::pdf) {
      return held(drawn_pdf(path, conversion.component, conversion.drawn));
    }
    // The library is let go once the drawing is read; its text is made while it is written.
    auto drawing = read_drawing(path, conversion.component, conversion.drawn);
    if (!drawing) return std::unexpected(std::move(drawing.error()));
    if (conversion.format == Format::svg) {
      // Pictures are added only for SVG; the drawing document is made without them.
      add_pictures(*drawing);
      return Content::drawn_svg(std::move(*drawing));
    }
    return Content::drawing_document(std::move(*drawing));
  }
  // The library (the file's bytes) is let go once the symbol is read, and the SVG is made while
  // it is written: the output is what grows.
  auto symbol = [&]() -> std::expected<altium_schlib::Symbol, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    const altium_schlib::ComponentChoice component =
        conversion.component ? altium_schlib::ComponentChoice(*conversion.component)
                             : altium_schlib::first_component;
    // For PNG, check_png_records runs before the symbol is read, and its failure is the result.
    if (conversion.format == Format::png) {
      const auto small = check_png_records(*library, component);
      if (!small) return std::unexpected(small.error());
    }
    return library->symbol(component);
  }();
  if (!symbol) return std::unexpected(symbol.error());

  switch (conversion.format) {
    case Format::svg: return Content::preview_svg(std::move(*symbol));
    case Format::json: {
      std::string text = altium_schlib::symbol_document_text(*symbol);
      text += '\n';  // within the capacity reserved for it
      return Content(std::move(text));
    }
    case Format::png: return held(symbol_png(*symbol, conversion.png_size));
    // PDF without `drawn` falls through to the render_failed error below.
    case Format::pdf: break;  // always drawn
  }
  return std::unexpected(
      altium_schlib::Error{altium_schlib::ErrorCode::render_failed, "unknown output format"});
}

// One drawn part as a file's content (defined below).
std::expected<Content, altium_schlib::Error> drawn_content(altium_schlib::Drawing&& drawing,
                                                           const Conversion& conversion);

// Whether another component may draw where the first failed: not when the file, or the memory,
// fails everyone.
bool another_may_draw(const altium_schlib::Error& error) {
  using altium_schlib::ErrorCode;
  return error.code != ErrorCode::read_failed && error.code != ErrorCode::not_a_library &&
         error.code != ErrorCode::out_of_memory && error.code != ErrorCode::no_such_component;
}

// The content of component `name` of an open library, for `conversion` (with `drawn`, its
// chosen part).
std::expected<Content, altium_schlib::Error> component_content(const altium_schlib::Library& library,
                                                               const std::string& name,
                                                               const Conversion& conversion) {
  if (conversion.format == Format::png) {
    if (auto small = check_png_records(library, name); !small) return std::unexpected(small.error());
  }
  if (conversion.drawn.drawn) {
    // `shown` carries the chosen part and display mode.
    auto drawing = library.drawing(name, conversion.drawn.shown);
    if (!drawing) return std::unexpected(std::move(drawing.error()));
    return drawn_content(std::move(*drawing), conversion);
  }
  auto symbol = library.symbol(name);
  if (!symbol) return std::unexpected(symbol.error());
  switch (conversion.format) {
    case Format::svg: return Content::preview_svg(std::move(*symbol));
    case Format::json: return Content(altium_schlib::symbol_document_text(*symbol) + "\n");
    case Format::png: return held(symbol_png(*symbol, conversion.png_size));
    case Format::pdf: break;  // always drawn
  }
  return std::unexpected(
      altium_schlib::Error{altium_schlib::ErrorCode::render_failed, "unknown output format"});
}

}  // namespace

std::expected<Content, altium_schlib::Error> convert_library(const std::string& path,
                                                                 const Conversion& conversion,
                                                                 std::string* stand_in) {
  // A library too large for the memory at hand fails on its own; a batch goes on with the others.
  return common::out_of_memory_as_error([&]() -> std::expected<Content, altium_schlib::Error> {
    auto content = convert(path, conversion);
    // Returned as is on success, when a component was named, when the caller gave no `stand_in`,
    // or when the failure is the file's or the memory's.
    if (content || conversion.component || stand_in == nullptr ||
        !another_may_draw(content.error())) {
      return content;
    }
    // The first component cannot be drawn: the first one that can, of the next few.
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return content;
    const auto& names = library->components();
    // Index 0 is the component that already failed, so the search starts at 1 and stops after
    // most_stand_in_tries more: a library of 5 components tries indices 1 to 4.
    for (std::size_t i = 1; i < names.size() && i <= most_stand_in_tries; ++i) {
      auto other = component_content(*library, names[i].storage_name, conversion);
      if (other) {
        *stand_in = names[i].full_name;
        return other;
      }
      if (!another_may_draw(other.error())) break;
    }
    return content;
  });
}

namespace {

// One drawn part as a file's content: its text made while it is written.
std::expected<Content, altium_schlib::Error> drawn_content(altium_schlib::Drawing&& drawing,
                                                           const Conversion& conversion) {
  switch (conversion.format) {
    case Format::svg:
      add_pictures(drawing);
      return Content::drawn_svg(std::move(drawing));
    case Format::json: return Content::drawing_document(std::move(drawing));
    case Format::png: return held(drawing_png(drawing, png_size(conversion)));
    case Format::pdf: return held(drawing_pdf(drawing));
  }
  return std::unexpected(
      altium_schlib::Error{altium_schlib::ErrorCode::render_failed, "unknown output format"});
}

}  // namespace

std::expected<std::vector<Content>, altium_schlib::Error> convert_component(
    const altium_schlib::Library& library, std::string_view name, const Conversion& conversion) {
  // One slot, filled by the symbol branch; the drawn branch resizes it to the part count.
  std::vector<Content> contents(1);
  if (conversion.format == Format::png) {
    if (auto small = check_png_records(library, name); !small) return std::unexpected(small.error());
  }
  if (conversion.drawn.drawn) {
    // Every part, in the display mode chosen.
    const int display_mode = conversion.drawn.shown.display_mode;
    // Part 1 is read first for its part_count, and parts_cut refuses a component whose claimed
    // parts are cut.
    auto first = library.drawing(name, {1, display_mode});
    if (!first) return std::unexpected(std::move(first.error()));
    if (auto cut = altium_schlib::parts_cut(*first)) return std::unexpected(std::move(*cut));
    contents.resize(static_cast<std::size_t>(std::max(first->part_count, 1)));
    for (int part = 1; part <= first->part_count; ++part) {
      // Part 1 reuses the drawing already read; each later part is read anew. With part_count 3,
      // slots 0 to 2 are filled in order, and the first failing part ends the whole call.
      auto drawing = part == 1 ? std::move(first) : library.drawing(name, {part, display_mode});
      if (!drawing) return std::unexpected(std::move(drawing.error()));
      auto content = drawn_content(std::move(*drawing), conversion);
      if (!content) return std::unexpected(std::move(content.error()));
      contents[static_cast<std::size_t>(part - 1)] = std::move(*content);
    }
    return contents;
  }

  auto symbol = library.symbol(name);
  if (!symbol) return std::unexpected(symbol.error());
  switch (conversion.format) {
    case Format::svg: contents[0] = Content::preview_svg(std::move(*symbol)); break;
    case Format::json:
      contents[0] = Content(altium_schlib::symbol_document_text(*symbol) + "\n");
      break;
    case Format::png: {
      auto png = symbol_png(*symbol, conversion.png_size);
      if (!png) return std::unexpected(std::move(png.error()));
      contents[0] = Content(std::move(*png));
      break;
    }
    // A PDF exists only as a drawing, so a symbol conversion to PDF is an error.
    case Format::pdf:
      return std::unexpected(altium_schlib::Error{altium_schlib::ErrorCode::render_failed,
                                                  "a PDF is always drawn"});
  }
  return contents;
}

std::string about_library(const std::string& path, const std::string& message) {
  // The path is quoted both as the prefix and wherever it appears inside the message.
  return quote_path(path) + ": " + quote_path_in(message, path);
}

std::optional<std::string> unusable_library(const std::string& path,
                                            const altium_schlib::Error& error) {
  // unusable_library_text answers only for a file that is no library or a damaged one; any other
  // code gives none.
  auto text = unusable_library_text(error, quote_path_in(error.message, path));
  if (!text) return std::nullopt;
  return quote_path(path) + ": " + *text;
}

std::string about_library(const std::string& path, const altium_schlib::Error& error) {
  // The order matters: the unusable-library wording first, then a read failure's message alone,
  // since it already names the path, and otherwise the path prefix.
  if (auto unusable = unusable_library(path, error)) return std::move(*unusable);
  // A failure to read the file names it already: "read .SchLib {path}: {cause}".
  if (error.code == altium_schlib::ErrorCode::read_failed) {
    return quote_path_in(error.message, path);
  }
  return about_library(path, error.message);
}

std::string with_list_hint(const std::string& path, const altium_schlib::Error& error,
                           std::string_view drawn_hint) {
  if (auto unusable = unusable_library(path, error)) return std::move(*unusable);
  std::string quoted = quote_path_in(error.message, path);
  // no_pins keeps the message and adds the drawing hint in parentheses.
  if (error.code == altium_schlib::ErrorCode::no_pins) {
    return quoted + " (" + std::string(drawn_hint) + ")";
  }
  if (error.code != altium_schlib::ErrorCode::no_such_component) return quoted;
  // The library says "in SchLib", not knowing its file; the line names the file instead.
  constexpr std::string_view unnamed_file = " in SchLib";
  // The library ends its message with " in SchLib"; that tail is replaced by the quoted path, as
  // in "no component X in <path>", before the list hint is added.
  if (quoted.ends_with(unnamed_file)) {
    quoted.replace(quoted.size() - unnamed_file.size(), unnamed_file.size(), " in " + quote_path(path));
  }
  return quoted + " (see: tarvel-altium-schlib list " + quote_path(path) + ")";
}

std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error> list_library(
    const std::string& path) {
  // Out of memory while opening becomes an error, and the component list is returned by value.
  return common::out_of_memory_as_error(
      [&]() -> std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error> {
        const auto library = altium_schlib::Library::open_path(path);
        if (!library) return std::unexpected(library.error());
        return library->components();
      });
}

}  // namespace companion
