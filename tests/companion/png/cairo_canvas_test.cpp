// The layouts drawn with cairo: shapes as a general SVG renderer (librsvg) draws the same layout's
// SVG, and texts anchored, turned and overlined where the layout says.
#include "companion/png/cairo_canvas.hpp"
#include "companion/png/embedded_image.hpp"
#include "companion/png/png.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "support/cairo_image.hpp"
#include "support/corpus.hpp"

namespace {

namespace as = altium_schlib;

using test_support::pixel;
using test_support::Surface;

constexpr int canvas = 300;

/// A white square canvas of `canvas` pixels with `draw` run on a context over it.
template <typename Draw>
Surface painted(Draw draw) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas, canvas));
  cairo_t* context = cairo_create(surface.get());
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_paint(context);
  draw(context);
  cairo_destroy(context);
  cairo_surface_flush(surface.get());
  return surface;
}

/// What `draw` draws onto a cairo canvas over the whole picture.
template <typename Draw>
Surface ours(Draw draw) {
  return painted([&](cairo_t* context) {
    companion::CairoCanvas surface(context, canvas, canvas);
    draw(surface);
    EXPECT_FALSE(surface.error()) << surface.error()->message;
  });
}

Surface ours(const as::Drawing& drawing) {
  return ours([&](as::Canvas& surface) { as::draw_drawing(drawing, surface); });
}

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
    for (int x = 0; x < canvas; ++x) count += largest_channel_difference(pixel(a, x, y), pixel(b, x, y)) > 96;
  }
  return count;
}

/// The drawing without its texts and pins' texts, and with hairlines as strokes of one mil
/// (librsvg does not know non-scaling strokes): what both surfaces must draw alike, embedded
/// images included.
as::Drawing shapes_only(as::Drawing drawing) {
  std::erase_if(drawing.items, [](const as::DrawingItem& item) {
    const auto* text = std::get_if<as::Text>(&item);
    return text != nullptr && !text->frame;
  });
  for (as::DrawingItem& item : drawing.items) {
    std::visit(
        [](auto& shape) {
          if constexpr (requires { shape.stroke.width; }) {
            if (!(shape.stroke.width > 0)) shape.stroke.width = 1;
          }
          if constexpr (requires { shape.show_name; }) {
            shape.show_name = false;
            shape.show_designator = false;
          }
          if constexpr (requires { shape.frame; }) {
            shape.text.clear();
            if (shape.frame && !(shape.frame->stroke_width > 0)) shape.frame->stroke_width = 1;
          }
        },
        item);
  }
  return drawing;
}

void expect_shapes_alike(const as::Drawing& drawing) {
  as::Drawing shapes = shapes_only(drawing);
  // Embedded images as pictures in the SVG too, so that both surfaces paint them.
  companion::add_pictures(shapes);
  const Surface mine = ours(shapes);
  const std::string svg = as::render_drawing_svg(shapes);
  const Surface theirs = librsvg(svg);
  // Edges may round a pixel differently; a shape drawn elsewhere differs by hundreds.
  EXPECT_LE(different_pixels(mine.get(), theirs.get()), canvas * canvas / 500) << svg;
}

as::Stroke stroke(std::uint8_t red, double width) { return {{red, 0, 0}, width}; }

TEST(CairoCanvas, ShapesAreDrawnAsAGeneralRendererDrawsTheSvg) {
  const as::Colour yellow{0xff, 0xff, 0xb0};
  const std::vector<as::DrawingItem> rows = {
      as::Rectangle{{0, 0}, {500, 300}, stroke(0x80, 20), yellow},
      as::RoundRectangle{{100, 100}, {700, 500}, 150, 80, stroke(0, 10), as::Colour{0, 0xff, 0}},
      as::Line{{0, 0}, {800, 800}, stroke(0, 30), as::LineStyle::dashed},
      as::Line{{0, 100}, {800, 100}, stroke(0, 40), as::LineStyle::dash_dotted},
      as::Polyline{{{0, 0}, {400, 700}, {800, 0}}, stroke(0xff, 40), as::LineStyle::solid,
                   as::LineShape::solid_arrow, as::LineShape::square, 2},
      as::Polygon{{{0, 0}, {800, 200}, {200, 800}}, stroke(0, 15), as::Colour{0x80, 0x80, 0x80}},
      as::Ellipse{{400, 400}, 400, 150, stroke(0, 10), as::Colour{0xc0, 0xc0, 0xff}},
      as::Arc{{400, 400}, 300, 0, 0, stroke(0, 25)},
      as::Arc{{400, 400}, 300, 30, 120, stroke(0, 20)},
      as::EllipticalArc{{400, 400}, 300, 200, 200, 100, stroke(0, 20)},
      as::Pie{{400, 400}, 300, 0, 90, stroke(0, 10), as::Colour{0xff, 0x80, 0}},
      as::Bezier{{{0, 800}, {200, 0}, {600, 0}, {800, 800}, {400, 800}}, stroke(0, 20)},
  };
  for (const as::DrawingItem& row : rows) {
    SCOPED_TRACE(row.index());
    expect_shapes_alike(as::Drawing{.items = {row}});
  }
}

// Every part of every component of the shared corpus, as drawn, shapes alike on both surfaces;
// every one, texts included, drawn without a failure; and every one, and every preview, within
// the PNG's cost at every size.
TEST(CairoCanvas, CorpusDrawingsAreDrawnAsAGeneralRendererDrawsTheSvg) {
  const std::filesystem::path folder = test_support::corpus_folder();
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int drawings = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    const auto library = as::Library::open_path(path.string());
    if (!library) continue;
    for (const auto& component : library->components()) {
      for (int part = 1;; ++part) {
        const auto drawing = library->drawing(component.storage_name, {part, 0});
        if (!drawing) break;
        SCOPED_TRACE(path.filename().string() + " " + component.storage_name + " part " +
                     std::to_string(part));
        expect_shapes_alike(*drawing);
        ours(*drawing);
        for (const int size : {128, 512, companion::largest_png_size}) {
          EXPECT_LE(companion::estimated_png_cost(
                        [&](as::Canvas& target) { as::draw_drawing(*drawing, target); }, size),
                    companion::largest_png_cost)
              << size << " px";
          if (part != 1) continue;
          const auto symbol = library->symbol(component.storage_name);
          if (!symbol) continue;
          EXPECT_LE(companion::estimated_png_cost(
                        [&](as::Canvas& target) { as::draw_symbol(*symbol, target); }, size),
                    companion::largest_png_cost)
              << "preview, " << size << " px";
        }
        ++drawings;
        if (part >= drawing->part_count) break;
      }
    }
  }
  EXPECT_GT(drawings, 100);
}

/// The box of the dark pixels: left, top, right, bottom; all -1 when there are none.
struct Ink {
  int left = -1;
  int top = -1;
  int right = -1;
  int bottom = -1;
};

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

// The frame maps 1000 user units onto 300 pixels; a text of 100 units is 30 pixels tall, its
// anchor at (500, 500) at pixel (180, 180).
Surface text_at_anchor(const as::TextStyle& style, const std::string& content,
                       std::vector<as::CharacterRange> overline = {}) {
  return ours([&](as::Canvas& surface) {
    surface.begin(as::Frame{.x = -100, .y = -100, .width = 1000, .height = 1000});
    as::TextStyle written = style;
    written.family = "Times New Roman";
    written.size = 100;
    surface.text({500, 500}, content, written, overline);
    surface.end();
  });
}

// The family fontconfig gives for `family` (regular), as the canvas looks it up; empty when it
// cannot say.
std::string matched_family(const std::string& family) {
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())), FcPatternDestroy);
  if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return {};
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultMatch;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
      FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
  FcChar8* name = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &name) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(name);
}

// The fonts libraries name are written in their stand-ins (with the same widths, but for
// Trebuchet MS) where they are not installed, never in the default sans-serif or serif.
TEST(CairoCanvas, LibraryFontsAreWrittenInTheirStandIns) {
  ASSERT_TRUE(companion::load_fonts(companion::drawn_font_family));
  struct Row {
    std::string family;
    std::string stand_in;
  };
  for (const Row& row : {Row{"Cambria", "Caladea"}, Row{"Calibri", "Carlito"},
                         Row{"Arial", "Liberation Sans"}, Row{"Times New Roman", "Liberation Serif"},
                         Row{"Courier New", "Liberation Mono"}, Row{"Trebuchet MS", "Liberation Sans"}}) {
    SCOPED_TRACE(row.family);
    const std::string matched = matched_family(row.family);
    if (matched == row.family) continue;  // the font itself is installed
    // The stand-in's own family, to tell "not installed" (scripts/setup installs them all).
    if (matched_family(row.stand_in) != row.stand_in) {
      GTEST_SKIP() << row.stand_in << " is not installed (scripts/setup installs it)";
    }
    EXPECT_EQ(matched, row.stand_in);
  }
}

TEST(CairoCanvas, TextsSitAtTheirAnchor) {
  struct Row {
    as::TextStyle style;
    bool (*holds)(const Ink&);
    const char* what;
  };
  const std::vector<Row> rows = {
      {{.align = as::TextAlign::start},
       [](const Ink& i) { return std::abs(i.left - 180) <= 3 && i.right > 230; },
       "starts at the anchor"},
      {{.align = as::TextAlign::end},
       [](const Ink& i) { return std::abs(i.right - 180) <= 3 && i.left < 130; },
       "ends at the anchor"},
      {{.align = as::TextAlign::middle},
       [](const Ink& i) { return std::abs((i.left + i.right) / 2 - 180) <= 3; }, "is centred on it"},
      {{}, [](const Ink& i) { return std::abs(i.bottom - 180) <= 2 && i.top > 150; },
       "stands on the baseline"},
      {{.baseline = as::TextBaseline::top}, [](const Ink& i) { return std::abs(i.bottom - 204) <= 2; },
       "hangs from its top"},
      {{.rotation = 90},
       [](const Ink& i) {
         return std::abs(i.right - 180) <= 2 && i.bottom - i.top > 2 * (i.right - i.left);
       },
       "reads upwards, turned about the anchor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Surface surface = text_at_anchor(row.style, "HEH");
    const Ink box = ink(surface.get());
    EXPECT_TRUE(row.holds(box)) << box.left << "," << box.top << " " << box.right << "," << box.bottom;
  }
}

TEST(CairoCanvas, OverlinesMarkTheirCharactersOnly) {
  const Ink plain = ink(text_at_anchor({}, "ABCD").get());
  const Surface surface = text_at_anchor({}, "ABCD", {{2, 4}});
  const Ink marked = ink(surface.get());
  // The line above the capitals is drawn over C and D alone: it raises the top of the ink, and
  // no dark pixel of its row lies over A and B.
  ASSERT_LT(marked.top, plain.top);
  int over_left = canvas;
  for (int x = 0; x < canvas; ++x) {
    if ((pixel(surface.get(), x, marked.top) & 0xFF) <= 128) over_left = std::min(over_left, x);
  }
  EXPECT_GT(over_left, plain.left + (plain.right - plain.left) / 3);
  // White space collapses as an SVG viewer collapses it: the same ink with runs of blanks, and
  // an overline still over the same letters.
  const Ink spaced = ink(text_at_anchor({}, "  AB \n  CD ").get());
  const Ink single = ink(text_at_anchor({}, "AB CD").get());
  EXPECT_EQ(spaced.left, single.left);
  EXPECT_EQ(spaced.right, single.right);
  const Ink spaced_marked = ink(text_at_anchor({}, "  AB \n  CD ", {{7, 9}}).get());
  const Ink single_marked = ink(text_at_anchor({}, "AB CD", {{3, 5}}).get());
  EXPECT_EQ(spaced_marked.top, single_marked.top);
  EXPECT_LT(spaced_marked.top, single.top);
}

// Characters that XML cannot hold are drawn as U+FFFD, as the SVG shows them, not refused.
TEST(CairoCanvas, TextsOfAnyBytesAreDrawn) {
  for (const std::string& text : {std::string("A\x01\x1B[31mB"), std::string("\xEF\xBF\xBEZ"),
                                 std::string("\xFF\xFE"), std::string(3, '\0')}) {
    const Ink box = ink(text_at_anchor({}, text).get());
    EXPECT_GE(box.left, 0);
  }
}

/// A PNG file image read back with cairo.
Surface decoded(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  return Surface(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* from = static_cast<Reader*>(closure);
        if (length > from->bytes->size() - from->at) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(from->bytes->data() + from->at, length, data);
        from->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
}

// In a thumbnail, a line one pixel wide whose middle falls between two rows (or columns) of
// pixels is put on one, fully dark, rather than half grey over both; a 512-pixel image is
// drawn as placed.
TEST(CairoCanvas, ThumbnailStrokesAreOnThePixelGrid) {
  const auto lines = [](as::Canvas& target) {
    target.begin(as::Frame{.width = 1280, .height = 1280, .pixel_width = 128, .pixel_height = 128});
    const as::Paint black{.outline = as::Pen{.width = 10}};
    target.line({100, 640}, {1180, 640}, black);  // horizontal, at pixel row 64.0 at 128 px
    target.line({640, 100}, {640, 1180}, black);  // vertical, at pixel column 64.0
    target.end();
  };
  struct Row {
    int size;
    int dark;  // pixels across the line fully dark (under 20 of 255)
    int grey;  // and between dark and white
  };
  for (const Row& row : {Row{128, 1, 0}, Row{512, 4, 0}, Row{100, 1, 0}}) {
    SCOPED_TRACE(row.size);
    const auto png = companion::picture_png(lines, row.size, companion::Background::white);
    ASSERT_TRUE(png) << png.error().message;
    const Surface image = decoded(*png);
    ASSERT_EQ(cairo_image_surface_get_width(image.get()), row.size);
    const int at = row.size * 3 / 10;  // across each line, away from the other
    const int from = row.size * 4 / 10;
    const int to = row.size * 6 / 10;
    for (const bool horizontal : {true, false}) {
      int dark = 0;
      int grey = 0;
      for (int k = from; k < to; ++k) {
        const int value = static_cast<int>(
            (horizontal ? pixel(image.get(), at, k) : pixel(image.get(), k, at)) & 0xFF);
        dark += value < 20 ? 1 : 0;
        grey += value >= 20 && value <= 235 ? 1 : 0;
      }
      EXPECT_EQ(dark, row.dark) << (horizontal ? "horizontal" : "vertical");
      EXPECT_EQ(grey, row.grey) << (horizontal ? "horizontal" : "vertical");
    }
  }
}

}  // namespace
