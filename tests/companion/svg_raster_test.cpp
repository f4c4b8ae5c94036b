// Drawing the library's SVG with cairo: shapes as a general SVG renderer (librsvg) draws them,
// texts anchored, turned and overlined where the SVG says, and markup outside the renderers'
// vocabulary refused.
#include "svg_raster.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"

namespace {

// Deleter for `Surface`: the `unique_ptr` hands the surface back to cairo with
// `cairo_surface_destroy` when it goes out of scope, so no test destroys a surface by hand.
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Side in pixels of every compared picture; `different_pixels` and `ink` walk `canvas` by `canvas`
// pixels, so any surface given to them must be at least that large.
constexpr int canvas = 300;

/// A white square canvas of `canvas` pixels with `draw` run on a context over it.
template <typename Draw>
Surface painted(Draw draw) {
  // The white paint comes first because `ink` and `different_pixels` treat anything not near white
  // as drawn; the context is destroyed and the surface flushed before returning so the pixel data
  // read through `pixel` holds every drawing operation.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas, canvas));
  cairo_t* context = cairo_create(surface.get());
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_paint(context);
  draw(context);
  cairo_destroy(context);
  cairo_surface_flush(surface.get());
  return surface;
}

// Draws with the library's own renderer, scaled to the whole canvas; a failure is recorded as a
// non-fatal expectation and the (possibly blank) surface is still returned, so the caller's checks
// go on and report their own differences.
Surface ours(const std::string& svg) {
  return painted([&](cairo_t* context) {
    const auto drawn = companion::draw_svg(context, svg, canvas, canvas);
    EXPECT_TRUE(drawn) << drawn.error().message;
  });
}

// The reference picture: librsvg renders the same SVG into a viewport covering the whole canvas.
// `ASSERT_NE` inside the lambda returns only from the lambda, so `painted` still destroys the
// context and returns the white surface.
Surface librsvg(const std::string& svg) {
  return painted([&](cairo_t* context) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    ASSERT_NE(handle, nullptr);
    const RsvgRectangle viewport{0, 0, canvas, canvas};
    EXPECT_TRUE(rsvg_handle_render_document(handle, context, &viewport, &error));
    g_object_unref(handle);
  });
}

// Reads the 32-bit ARGB32 word at (x, y); the row is found through the stride rather than `x + y *
// canvas` because cairo may pad rows. In cairo's native-endian ARGB32 the low byte is blue.
std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// Compares the blue, green and red bytes (shifts 0, 8, 16) and ignores alpha in the top byte; for
// example black 0xFF000000 against white 0xFFFFFFFF gives 255.
int largest_channel_difference(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  for (const int shift : {0, 8, 16}) {
    largest = std::max(largest, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                         static_cast<int>(b >> shift & 0xFF)));
  }
  return largest;
}

/// The pixels where two pictures differ by more than antialiasing does.
int different_pixels(cairo_surface_t* a, cairo_surface_t* b) {
  int count = 0;
  for (int y = 0; y < canvas; ++y) {
    // A pixel counts only when some channel differs by more than 96 of 255, so partly covered edge
    // pixels that two antialiasers shade a little differently are not counted.
    for (int x = 0; x < canvas; ++x) count += largest_channel_difference(pixel(a, x, y), pixel(b, x, y)) > 96;
  }
  return count;
}

/// The SVG without its texts, and with hairlines as strokes of one user unit (librsvg does not
/// know non-scaling strokes): what both renderers must draw alike.
std::string shapes_only(std::string svg) {
  // Each search restarts at `at` because the erase moved the following text there; 7 is the length
  // of "</text>", so the whole element up to and including its closing tag goes.
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at)) {
    svg.erase(at, svg.find("</text>", at) + 7 - at);
  }
  // 35 is the length of ` vector-effect="non-scaling-stroke"` including its leading blank; the
  // search starts from the beginning each time, so every occurrence is removed.
  for (std::size_t at; (at = svg.find(" vector-effect=\"non-scaling-stroke\"")) != std::string::npos;) {
    svg.erase(at, 35);
  }
  return svg;
}

void expect_shapes_alike(const std::string& svg) {
  const std::string shapes = shapes_only(svg);
  // Both renderers draw the same stripped SVG, so only the shapes can differ.
  const Surface mine = ours(shapes);
  const Surface theirs = librsvg(shapes);
  // Edges may round a pixel differently; a shape drawn elsewhere differs by hundreds.
  EXPECT_LE(different_pixels(mine.get(), theirs.get()), canvas * canvas / 500) << shapes;
}

// The view box starts at -100 and spans 1000 units onto 300 pixels, so user x 0 lands at pixel (0
// + 100) * 0.3 = 30. The `width`/`height` of 100 is what `svg_size` reports; the drawing tests
// ignore it and pass the canvas size.
std::string document(const std::string& elements) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-100 -100 1000 1000\" width=\"100\" "
         "height=\"100\">\n" +
         elements + "</svg>\n";
}

TEST(SvgRaster, ShapesAreDrawnAsAGeneralRendererDrawsThem) {
  // One shape kind per row with the stroke options under test. The polyline without `fill` takes
  // SVG's default black fill. The arcs vary the large-arc and sweep flags; the arc of radius 50
  // between points about 850 units apart exercises SVG's rule that too-small radii are scaled up
  // until the arc fits.
  const std::vector<std::string> rows = {
      R"(<rect x="0" y="0" width="500" height="300" fill="#ffffb0" stroke="#800000" stroke-width="20"/>)",
      R"(<rect x="100" y="100" width="600" height="400" rx="150" ry="80" fill="#00ff00" stroke="#000000" stroke-width="10"/>)",
      R"(<line x1="0" y1="800" x2="800" y2="0" stroke="#0000ff" stroke-width="30" stroke-linecap="round" stroke-dasharray="80,40"/>)",
      R"(<line x1="0" y1="100" x2="800" y2="100" stroke="#000000" stroke-width="40" stroke-linecap="square"/>)",
      R"(<polyline points="0,0 400,700 800,0" fill="none" stroke="#ff0000" stroke-width="40" stroke-linejoin="round"/>)",
      R"(<polyline points="0,0 400,700 800,0" stroke="#ff0000" stroke-width="40"/>)",
      R"(<polygon points="0,0 800,200 200,800" fill="#808080" stroke="#000080" stroke-width="15" stroke-linejoin="miter"/>)",
      R"(<circle cx="400" cy="400" r="300" fill="none" stroke="#000000" stroke-width="25"/>)",
      R"(<ellipse cx="400" cy="400" rx="400" ry="150" fill="#c0c0ff" stroke="#000000" stroke-width="10"/>)",
      R"(<path d="M100,400 A300,200 0 0,0 700,400" fill="none" stroke="#000000" stroke-width="20"/>)",
      R"(<path d="M100,400 A300,200 0 1,0 700,400" fill="none" stroke="#000000" stroke-width="20"/>)",
      R"(<path d="M400,400 L700,400 A300,300 0 0,0 400,100 Z" fill="#ff8000" stroke="#000000" stroke-width="10"/>)",
      R"(<path d="M100,100 A50,50 0 0,1 700,700" fill="none" stroke="#000000" stroke-width="20"/>)",
      R"(<path d="M0,800 C200,0 600,0 800,800 L400,800" fill="none" stroke="#008000" stroke-width="20"/>)",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    expect_shapes_alike(document(row));
  }
}

// Every part of every component of the shared corpus, as drawn, shapes alike in both renderers;
// and every one, texts included, drawn without a failure.
TEST(SvgRaster, CorpusDrawingsAreDrawnAsAGeneralRendererDrawsThem) {
  // `CORPUS_DIR` is a macro given at compile time; without such a folder the test is skipped, not
  // failed.
  const std::filesystem::path folder = CORPUS_DIR;
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int drawings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto library = altium_schlib::Library::open_path(entry.path().string());
    // Files that do not open as a library are passed over silently.
    if (!library) continue;
    for (const auto& component : library->components()) {
      // Parts are numbered from 1 and only display mode 0 is drawn. The loop ends when a part
      // fails to draw or when it reaches the `part_count` the drawing reports.
      for (int part = 1;; ++part) {
        const auto drawing = library->drawing(component.storage_name, {part, 0});
        if (!drawing) break;
        SCOPED_TRACE(entry.path().filename().string() + " " + component.storage_name + " part " +
                     std::to_string(part));
        const std::string svg = altium_schlib::render_drawing_svg(*drawing);
        expect_shapes_alike(svg);
        // Drawn again with texts included; only the `EXPECT_TRUE` inside `ours` checks this, that
        // `draw_svg` succeeds.
        ours(svg);
        ++drawings;
        if (part >= drawing->part_count) break;
      }
    }
  }
  // Requiring more than 100 drawings keeps an empty or nearly empty corpus from passing.
  EXPECT_GT(drawings, 100);
}

/// The box of the dark pixels: left, top, right, bottom; all -1 when there are none.
struct Ink {
  int left = -1;
  int top = -1;
  int right = -1;
  int bottom = -1;
};

// "Dark" means a blue byte of at most 128, which black text on white satisfies. Rows are scanned
// top to bottom, so `top` is the first dark row and `bottom` the last.
Ink ink(cairo_surface_t* surface) {
  Ink box;
  for (int y = 0; y < canvas; ++y) {
    for (int x = 0; x < canvas; ++x) {
      if ((pixel(surface, x, y) & 0xFF) > 128) continue;
      box.left = box.left < 0 ? x : std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = box.top < 0 ? y : box.top;
      box.bottom = y;
    }
  }
  return box;
}

// The view maps 1000 user units onto 300 pixels; a text of 100 units is 30 pixels tall, its
// anchor at (500, 500) at pixel (180, 180).
std::string text_at_anchor(const std::string& attributes, const std::string& content) {
  return document("<text x=\"500\" y=\"500\" font-family=\"Times New Roman\" font-size=\"100\" "
                  "fill=\"#000000\"" + attributes + ">" + content + "</text>\n");
}

TEST(SvgRaster, TextsSitAtTheirAnchor) {
  struct Row {
    std::string attributes;
    bool (*holds)(const Ink&);
    const char* what;
  };
  // Tolerances are in pixels. `dy="0.8em"` is 80 units, or 24 pixels, so the baseline moves from
  // 180 to 204. Under `rotate(-90 500 500)` the text advance points up and the glyphs' height
  // points left, so the ink ends at x = 180 and is more than twice as tall as wide. On the
  // baseline, `top > 150` holds because capitals are shorter than the 30-pixel font size.
  const std::vector<Row> rows = {
      {" text-anchor=\"start\"", [](const Ink& i) { return std::abs(i.left - 180) <= 3 && i.right > 230; },
       "starts at the anchor"},
      {" text-anchor=\"end\"", [](const Ink& i) { return std::abs(i.right - 180) <= 3 && i.left < 130; },
       "ends at the anchor"},
      {" text-anchor=\"middle\"",
       [](const Ink& i) { return std::abs((i.left + i.right) / 2 - 180) <= 3; }, "is centred on it"},
      {"", [](const Ink& i) { return std::abs(i.bottom - 180) <= 2 && i.top > 150; },
       "stands on the baseline"},
      {" dy=\"0.8em\"", [](const Ink& i) { return std::abs(i.bottom - 204) <= 2; },
       "is lowered by dy"},
      {" transform=\"rotate(-90 500 500)\"",
       [](const Ink& i) { return std::abs(i.right - 180) <= 2 && i.bottom - i.top > 2 * (i.right - i.left); },
       "reads upwards, turned about the anchor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // "HEH" has flat tops and bottoms and no descenders, so the bottom of its ink is the baseline
    // and its top is the cap height.
    const Surface surface = ours(text_at_anchor(row.attributes, "HEH"));
    const Ink box = ink(surface.get());
    EXPECT_TRUE(row.holds(box)) << box.left << "," << box.top << " " << box.right << "," << box.bottom;
  }
}

TEST(SvgRaster, OverlinesMarkTheirCharactersOnly) {
  const Ink plain = ink(ours(text_at_anchor("", "ABCD")).get());
  const Ink marked = ink(ours(text_at_anchor("", "AB<tspan text-decoration=\"overline\">CD</tspan>")).get());
  // The line above the capitals is drawn over C and D alone: it raises the top of the ink, and
  // no dark pixel of its row lies over A and B.
  ASSERT_LT(marked.top, plain.top);
  // Drawn again because `marked` kept only the bounding box. `marked.top` is the overline's row,
  // which the ASSERT above shows lies above every glyph.
  const Surface surface = ours(text_at_anchor("", "AB<tspan text-decoration=\"overline\">CD</tspan>"));
  int over_left = canvas;
  // The leftmost dark pixel on that row is where the overline begins.
  for (int x = 0; x < canvas; ++x) {
    if ((pixel(surface.get(), x, marked.top) & 0xFF) <= 128) over_left = std::min(over_left, x);
  }
  // The line must start past the first third of the plain text's width, so an overline reaching
  // back over A fails.
  EXPECT_GT(over_left, plain.left + (plain.right - plain.left) / 3);
  // White space collapses as SVG collapses it: the same ink with runs of blanks.
  const Ink spaced = ink(ours(text_at_anchor("", "  AB \n  CD ")).get());
  const Ink single = ink(ours(text_at_anchor("", "AB CD")).get());
  EXPECT_EQ(spaced.left, single.left);
  EXPECT_EQ(spaced.right, single.right);
}

TEST(SvgRaster, MarkupOutsideTheVocabularyIsRefused) {
  struct Row {
    std::string svg;
    std::string error;  // empty: drawn
  };
  // The last two rows must draw: an unknown attribute is ignored, and entity references are
  // decoded in text, with an unknown entity not failing the drawing.
  const std::vector<Row> rows = {
      {document("<g/>"), "cannot draw the SVG: an unexpected element"},
      {document("<text transform=\"scale(2)\">A</text>"), "cannot draw the SVG: a transform other than rotate"},
      {document("<text>A<b>B</b></text>"), "cannot draw the SVG: an unexpected element in a text"},
      {document("<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\">"), "cannot draw the SVG: a shape with content"},
      {"<svg viewBox=\"0 0 10 10\" width=\"1\" height=\"1\"><line x1=\"0\"/>", "cannot draw the SVG: no end of the root element"},
      {"<rect/>", "cannot draw the SVG: no svg root element"},
      {document("<line x1=\"0\" y1=\"0\" x2=\"800\" y2=\"800\" stroke=\"#000000\" bogus=\"1\"/>"), ""},
      {document("<text>&amp;&lt;&#x41;&#66;&unknown;</text>"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.svg);
    // A 10 by 10 surface suffices because no pixel is read; only the result of `draw_svg` is
    // compared.
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
    cairo_t* context = cairo_create(surface.get());
    const auto drawn = companion::draw_svg(context, row.svg, 10, 10);
    cairo_destroy(context);
    // Success maps to the empty string, so one comparison covers both drawn and refused rows.
    EXPECT_EQ(drawn ? "" : drawn.error().message, row.error);
  }
  // A view box alone gives no size in pixels; `svg_size` needs `width` and `height`, which
  // `document` sets to 100.
  EXPECT_EQ(companion::svg_size("<svg viewBox=\"0 0 1 1\">").error().message,
            "the SVG has no size in pixels");
  const auto size = companion::svg_size(document(""));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 100);
  EXPECT_EQ(size->height, 100);
}

}  // namespace
