// Prints the SVG preview of a library's first symbol, using the installed altium_schlib.
#include <altium_schlib/altium_schlib.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto document = altium_schlib::parse_altium_schlib_path(argv[1]);
  if (!document) {
    std::fprintf(stderr, "Error: %s\n", document.error().message.c_str());
    return 1;
  }
  const std::string svg = altium_schlib::render_symbol_svg(*document);
  std::fwrite(svg.data(), 1, svg.size(), stdout);
}
