// Prints the SVG preview of a library's first symbol, using altium_schlib as an outside
// project would; with --version, the version from the header's macros and its string.
#include <altium_schlib/altium_schlib.hpp>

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
  const auto document = altium_schlib::parse_altium_schlib_path(argv[1]);
  if (!document) {
    std::fprintf(stderr, "Error: %s\n", document.error().message.c_str());
    return 1;
  }
  const std::string svg = altium_schlib::render_symbol_svg(*document);
  std::fwrite(svg.data(), 1, svg.size(), stdout);
}
