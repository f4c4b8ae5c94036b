// The qualifying symbols drawn with cairo: every code of the glyph table as an IEEE symbol and in
// each pin mark slot, rasterised and compared with the same drawing without it, so that its ink
// is found where its box lies and nowhere else.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "companion/png/cairo_canvas.hpp"
#include "support/cairo_drawing.hpp"
#include "support/cairo_image.hpp"

namespace {

namespace as = altium_schlib;
using test_support::pixel;
using test_support::Surface;

constexpr int image_size = 480;
// Every drawing below has two dots, which fix the frame at (-1200, -1200) to (1200, 1200)
// mils whatever else is drawn: 5 mils a pixel.
constexpr double half_extent = 1000;
constexpr double frame_half = half_extent + 200;
constexpr double mils_per_pixel = 2 * frame_half / image_size;
constexpr as::Colour red{0xff, 0, 0};
constexpr int largest_code = 34;

as::Drawing framed(std::vector<as::DrawingItem> items) {
  as::Drawing drawing;
  for (const double corner : {-half_extent, half_extent - 1}) {
    drawing.items.push_back(as::Line{{corner, corner}, {corner + 1, corner + 1}, {{}, 1}, {}});
  }
  for (auto& item : items) drawing.items.push_back(std::move(item));
  return drawing;
}

Surface raster(const as::Drawing& drawing) {
  return test_support::draw_with_cairo(drawing, image_size);
}

/// A box in model mils (y up).
struct Box {
  double left, bottom, right, top;
};

/// The pixels where `with` differs from `without`: how many lie inside `box` (grown by `margin`
/// mils), how many outside, and a fingerprint of where they are.
struct Difference {
  int inside = 0;
  int outside = 0;
  std::string where;
};

Difference difference(cairo_surface_t* without, cairo_surface_t* with, Box box, double margin) {
  Difference found;
  for (int y = 0; y < image_size; ++y) {
    for (int x = 0; x < image_size; ++x) {
      if (pixel(without, x, y) == pixel(with, x, y)) continue;
      const double mx = (x + 0.5) * mils_per_pixel - frame_half;
      const double my = frame_half - (y + 0.5) * mils_per_pixel;
      const bool in = mx >= box.left - margin && mx <= box.right + margin &&
                      my >= box.bottom - margin && my <= box.top + margin;
      ++(in ? found.inside : found.outside);
      found.where += std::to_string(x) + ',' + std::to_string(y) + ' ';
    }
  }
  return found;
}

// A stroke 10 mils wide, and a pixel of smoothing on either side.
constexpr double margin = 5 + 2 * mils_per_pixel;

/// The box that the pixels where `with` differs from `without` fill, in model mils.
Box ink_box(cairo_surface_t* without, cairo_surface_t* with) {
  Box box{1e9, 1e9, -1e9, -1e9};
  for (int y = 0; y < image_size; ++y) {
    for (int x = 0; x < image_size; ++x) {
      if (pixel(without, x, y) == pixel(with, x, y)) continue;
      const double mx = (x + 0.5) * mils_per_pixel - frame_half;
      const double my = frame_half - (y + 0.5) * mils_per_pixel;
      box = {std::min(box.left, mx), std::min(box.bottom, my), std::max(box.right, mx),
             std::max(box.top, my)};
    }
  }
  return box;
}

// Each code of a record at its own size and anchor (scale 10: ten times the mils per unit of
// scale), turned about its location and then mirrored: the ink fills the box written here, to
// within half the 10-mil stroke and a pixel or two of smoothing.
TEST(GlyphRaster, IeeeRecordsAtTheirSizeAndAnchor) {
  struct Row {
    const char* name;
    int code;
    int orientation;
    bool mirrored;
    Box box;
  };
  const Row rows[] = {
      {"AND outline, left-middle", 26, 0, false, {0, -200, 600, 200}},
      {"buffer triangle", 27, 0, false, {0, -200, 400, 200}},
      {"OR outline", 28, 0, false, {0, -200, 648, 200}},
      {"XOR outline", 29, 0, false, {0, -200, 698, 200}},
      {"Schmitt, lower-left", 13, 0, false, {0, 0, 160, 80}},
      {"clock", 3, 0, false, {0, 0, 120, 80}},
      {"dot, centred", 1, 0, false, {-30, -30, 30, 30}},
      {"flow arrow, tip at the location", 33, 0, false, {-60, -20, 0, 20}},
      {"bidirectional", 34, 0, false, {0, -20, 130, 20}},
      {"group line", 15, 0, false, {15, -110, 15, 110}},
      {"AND at 90 degrees", 26, 90, false, {-200, 0, 200, 600}},
      {"AND at 180 degrees", 26, 180, false, {-600, -200, 0, 200}},
      {"AND mirrored", 26, 0, true, {-600, -200, 0, 200}},
      {"Schmitt at 90 degrees", 13, 90, false, {-80, 0, 0, 160}},
      {"Schmitt at 90 degrees, then mirrored", 13, 90, true, {0, 0, 80, 160}},
  };
  const Surface empty = raster(framed({}));
  constexpr double tolerance = 5 + 2 * mils_per_pixel;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const as::IeeeSymbol symbol{{0, 0}, row.code, 10, row.orientation, {red, 10}, row.mirrored};
    const Box found = ink_box(empty.get(), raster(framed({symbol})).get());
    EXPECT_NEAR(found.left, row.box.left, tolerance);
    EXPECT_NEAR(found.bottom, row.box.bottom, tolerance);
    EXPECT_NEAR(found.right, row.box.right, tolerance);
    EXPECT_NEAR(found.top, row.box.top, tolerance);
  }
}

// Every code draws, near its location, and no two alike.
TEST(GlyphRaster, EveryIeeeCodeDrawsAPictureOfItsOwn) {
  const Surface empty = raster(framed({}));
  std::set<std::string> pictures;
  for (int code = 1; code <= largest_code; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    const as::IeeeSymbol symbol{{0, 0}, code, 10, 0, {red, 10}, false};
    const Difference found =
        difference(empty.get(), raster(framed({symbol})).get(), {-700, -250, 700, 250}, margin);
    EXPECT_GT(found.inside, 20);
    EXPECT_EQ(found.outside, 0);
    pictures.insert(found.where);
  }
  EXPECT_EQ(pictures.size(), std::size_t{largest_code}) << "two codes look the same";
}

TEST(GlyphRaster, UnknownCodesAndNoScaleDrawNothing) {
  const Surface empty = raster(framed({}));
  for (const as::IeeeSymbol& symbol : {as::IeeeSymbol{{0, 0}, 0, 10, 0, {red, 10}},
                                       as::IeeeSymbol{{0, 0}, 35, 10, 0, {red, 10}},
                                       as::IeeeSymbol{{0, 0}, -1, 10, 0, {red, 10}},
                                       as::IeeeSymbol{{0, 0}, 1, 0, 0, {red, 10}},
                                       as::IeeeSymbol{{0, 0}, 1, 1e300, 0, {red, 10}}}) {
    const Difference found =
        difference(empty.get(), raster(framed({symbol})).get(), {0, 0, 0, 0}, 0);
    EXPECT_EQ(found.inside + found.outside, 0) << symbol.symbol;
  }
}

TEST(GlyphRaster, EveryPinMarkInItsSlot) {
  // A pin on the left edge of a body at x = 0: it points to -x, the body lies at +x. The slots'
  // boxes are 60 mils along the pin: the outer edge just outside the body, the outside beyond
  // it, the inner edge just inside, the inside beyond that; 30 mils either side of the pin line
  // (40 above it for the polarity triangles).
  as::Pin pin;
  pin.body_end = {0, 0};
  pin.electrical_end = {-300, 0};
  pin.length = 300;
  pin.orientation = 180;
  pin.colour = red;
  struct Row {
    const char* slot;
    as::PinSymbol as::Pin::* member;
    Box box;
  };
  const Row rows[] = {
      {"outer edge", &as::Pin::outer_edge, {-60, -30, 0, 40}},
      {"inner edge", &as::Pin::inner_edge, {0, -30, 60, 40}},
      {"outside", &as::Pin::outside, {-130, -30, -70, 40}},
      {"inside", &as::Pin::inside, {70, -30, 130, 40}},
  };
  const Surface bare = raster(framed({pin}));
  for (const Row& row : rows) {
    std::map<std::string, int> pictures;
    for (int code = 1; code <= 36; ++code) {
      SCOPED_TRACE(std::string(row.slot) + ", code " + std::to_string(code));
      as::Pin marked = pin;
      marked.*row.member = static_cast<as::PinSymbol>(code);
      const Difference found = difference(bare.get(), raster(framed({marked})).get(), row.box, margin);
      if (code > largest_code) {
        EXPECT_EQ(found.inside + found.outside, 0) << "an unknown code draws nothing";
        continue;
      }
      EXPECT_GT(found.inside, 3);
      EXPECT_EQ(found.outside, 0);
      // On the pin line (the outer slots) a pull-up's middle line lies on the pin itself: with
      // pull-up and without look alike there, and nowhere else.
      const auto [same, inserted] = pictures.emplace(found.where, code);
      const bool on_line = row.box.bottom < 0 && row.box.right <= 0;
      const bool pull_up_twin = (code == 22 && same->second == 9) || (code == 24 && same->second == 23);
      EXPECT_TRUE(inserted || (on_line && pull_up_twin)) << "looks like code " << same->second;
    }
  }
}

/// The pixels where `with` differs from `without`, moved by (dx, dy) pixels.
std::set<std::pair<int, int>> ink(cairo_surface_t* without, cairo_surface_t* with, int dx, int dy) {
  std::set<std::pair<int, int>> pixels;
  for (int y = 0; y < image_size; ++y) {
    for (int x = 0; x < image_size; ++x) {
      if (pixel(without, x, y) != pixel(with, x, y)) pixels.emplace(x + dx, y + dy);
    }
  }
  return pixels;
}

// Letters and signs read the same on every side of a body: the inside mark >= of a pin on the
// right edge is the one on the left edge moved across, not its mirror image (<=), and so on the
// top and bottom edges; a signal-flow arrow, which shows a direction, is mirrored with the pin.
TEST(GlyphRaster, LettersReadTheSameOnEverySide) {
  // A pin whose body end is at the origin, pointing `orientation`; its inside mark lies 70 to
  // 130 mils into the body.
  const auto pin_pointing = [](int orientation, int code) {
    as::Pin pin;
    pin.orientation = orientation;
    pin.length = 300;
    pin.electrical_end = {orientation == 0 ? 300.0 : orientation == 180 ? -300.0 : 0.0,
                          orientation == 90 ? 300.0 : orientation == 270 ? -300.0 : 0.0};
    pin.colour = red;
    pin.inside = static_cast<as::PinSymbol>(code);
    return pin;
  };
  // The mark's pixels on the first pin, and on the second moved onto the first's slot (200 mils
  // is 40 pixels).
  const auto marks = [&](int first, int second, int code, int dx, int dy) {
    const auto drawn = [&](int orientation, int moved_x, int moved_y) {
      as::Pin bare = pin_pointing(orientation, 0);
      return ink(raster(framed({bare})).get(), raster(framed({pin_pointing(orientation, code)})).get(),
                 moved_x, moved_y);
    };
    return std::pair{drawn(first, 0, 0), drawn(second, dx, dy)};
  };
  constexpr int across = static_cast<int>(200 / mils_per_pixel);
  struct Row {
    const char* name;
    int first, second;  // orientations of the two pins
    int dx, dy;         // pixels that move the second's slot onto the first's
  };
  for (const Row& row : {Row{"left and right edges", 180, 0, across, 0},
                         Row{"bottom and top edges", 270, 90, 0, -across}}) {
    SCOPED_TRACE(row.name);
    const auto [ge_first, ge_second] = marks(row.first, row.second, 19, row.dx, row.dy);
    EXPECT_GT(ge_first.size(), 20U);
    EXPECT_EQ(ge_first, ge_second) << ">= reads differently";
    const auto [flow_first, flow_second] = marks(row.first, row.second, 33, row.dx, row.dy);
    EXPECT_GT(flow_first.size(), 20U);
    EXPECT_NE(flow_first, flow_second) << "the arrow does not follow the pin";
  }
}

}  // namespace
