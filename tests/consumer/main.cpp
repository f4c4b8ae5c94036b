// Prints the SVG preview of a library's first symbol, using altium_schlib as an outside
// project would: through a Library handle, checked against the simple path (the document of
// the path parse, drawn); with --version, the version from the header's macros and its string.
#include <altium_schlib/altium_schlib.hpp>
#include <altium_schlib/library.hpp>
#include <altium_schlib/symbol.hpp>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::string_view(argv[1]) == "--version") {
    std::printf("%d.%d.%d %s\n", ALTIUM_SCHLIB_VERSION_MAJOR, ALTIUM_SCHLIB_VERSION_MINOR,
                ALTIUM_SCHLIB_VERSION_PATCH, ALTIUM_SCHLIB_VERSION_STRING);
    return 0;
  }
  const auto library = altium_schlib::Library::open_path(argv[1]);
  const auto symbol = library ? library->symbol(altium_schlib::first_component)
                              : std::expected<altium_schlib::Symbol, altium_schlib::Error>(
                                    std::unexpected(library.error()));
  if (!symbol) {
    std::fprintf(stderr, "Error: %s\n", symbol.error().message.c_str());
    return 1;
  }
  const std::string svg = altium_schlib::render_symbol_svg(*symbol);

  const auto document = altium_schlib::parse_altium_schlib_path(argv[1]);
  if (!document || *document != altium_schlib::symbol_document(*symbol) ||
      altium_schlib::render_symbol_svg(*document) != svg) {
    std::fprintf(stderr, "Error: the handle and the simple path disagree\n");
    return 1;
  }
  std::fwrite(svg.data(), 1, svg.size(), stdout);
}
