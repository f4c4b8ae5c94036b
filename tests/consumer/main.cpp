// Prints the SVG preview of a library's first symbol, using altium_schlib as an outside
// project would: through a Library handle, checked against the simple path (the document of
// the path parse, drawn), and drawn onto canvases of its own; with --version, the version from
// the header's macros and its string.
#include <altium_schlib/altium_schlib.hpp>
#include <altium_schlib/canvas.hpp>
#include <altium_schlib/library.hpp>
#include <altium_schlib/symbol.hpp>

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace {

namespace as = altium_schlib;

// A surface of the consumer's own: counts what it is given.
struct Counter final : as::Canvas {
  std::size_t primitives = 0;
  void begin(const as::Frame&) override {}
  void end() override {}
  void rectangle(as::Point, double, double, double, double, const as::Paint&) override { ++primitives; }
  void line(as::Point, as::Point, const as::Paint&) override { ++primitives; }
  void polyline(std::span<const as::Point>, const as::Paint&) override { ++primitives; }
  void polygon(std::span<const as::Point>, const as::Paint&) override { ++primitives; }
  void circle(as::Point, double, const as::Paint&) override { ++primitives; }
  void ellipse(as::Point, double, double, const as::Paint&) override { ++primitives; }
  void arc(const as::ArcGeometry&, bool, const as::Paint&) override { ++primitives; }
  void bezier(std::span<const as::Point>, const as::Paint&) override { ++primitives; }
  void text(as::Point, std::string_view, const as::TextStyle&,
            std::span<const as::CharacterRange>) override {
    ++primitives;
  }
};

// The SVG handed over in pieces, joined.
struct Joined final : as::TextSink {
  std::string text;
  void write(std::string_view piece) override { text += piece; }
};

}  // namespace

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
  // The preview draws the body, three primitives a pin and the title; streamed, the same SVG.
  Counter counter;
  altium_schlib::draw_symbol(*symbol, counter);
  Joined joined;
  altium_schlib::render_symbol_svg(*symbol, joined);
  if (counter.primitives != 3 * symbol->pins.size() + 2 || joined.text != svg) {
    std::fprintf(stderr, "Error: the canvases disagree with the SVG\n");
    return 1;
  }
  std::fwrite(svg.data(), 1, svg.size(), stdout);
}
