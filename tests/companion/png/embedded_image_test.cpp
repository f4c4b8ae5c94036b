// The pictures of embedded images: PNG, JPEG and BMP files decoded the right way up, the limits
// that refuse a picture before it is decoded, damaged files refused without harm, and images
// painted by the cairo canvas into their rectangle (or their frame when they do not decode).
#include <cairo.h>
#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "companion/png/cairo_canvas.hpp"
#include "companion/png/embedded_image.hpp"
#include "companion/png/png.hpp"
#include "support/cairo_drawing.hpp"
#include "support/cairo_image.hpp"
#include "support/library_builder.hpp"
#include "support/picture_files.hpp"

namespace {

namespace as = altium_schlib;
using Bytes = std::vector<std::uint8_t>;
using test_support::bmp_file;
using test_support::pixel;

// Colours as 0xRRGGBB with no alpha byte, the form that near compares against and that halves and
// the BMP pixel callbacks return.
constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t blue = 0x0000FF;

/// Red on the left half, blue on the right.
std::uint32_t halves(int x, int width) { return x < width / 2 ? red : blue; }

// A PNG of red left of blue, made by two cairo fills and encoded by the companion's own
// surface_png, so the decoder is checked on the encoder's output. With an even width the halves
// meet on a pixel boundary, so no column is blended.
Bytes png_file(int width, int height) {
  test_support::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  cairo_t* context = cairo_create(surface.get());
  cairo_set_source_rgb(context, 1, 0, 0);
  cairo_rectangle(context, 0, 0, width / 2.0, height);
  cairo_fill(context);
  cairo_set_source_rgb(context, 0, 0, 1);
  cairo_rectangle(context, width / 2.0, 0, width / 2.0, height);
  cairo_fill(context);
  cairo_destroy(context);
  const auto png = companion::surface_png(surface.get(), true);
  EXPECT_TRUE(png);
  return Bytes(png->begin(), png->end());
}

// A JPEG of the same halves, built in memory with libjpeg. Quality 95 keeps the lossy colour error
// small enough for near's tolerance of 24.
Bytes jpeg_file(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates `out` itself and sets `size` when compression finishes. That is why the
  // bytes are copied and the buffer freed only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // next_scanline grows by one with each jpeg_write_scanlines call, so each row is written exactly
  // once.
  while (info.next_scanline < info.image_height) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const std::uint32_t colour = halves(static_cast<int>(x), width);
      // Splits 0xRRGGBB into the R, G, B byte order that JCS_RGB expects: red 0xFF0000 becomes FF,
      // 00, 00.
      row[3 * x] = static_cast<unsigned char>(colour >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(colour >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(colour);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(out, out + size);
  // The buffer from jpeg_mem_dest is malloc'd by libjpeg, so it is released with free rather than
  // delete.
  std::free(out);
  return file;
}

/// Whether a pixel's colour (0xRRGGBB, alpha left out) is within `tolerance` of `colour`.
bool near(std::uint32_t argb, std::uint32_t colour, int tolerance = 24) {
  // Checks blue, green and red in turn; bits 24 to 31 (alpha) are never looked at. For example,
  // 0xFFF01010 against red differs by 16, 16 and 15, so it counts as red.
  for (const int shift : {0, 8, 16}) {
    const int got = static_cast<int>(argb >> shift & 0xFF);
    const int want = static_cast<int>(colour >> shift & 0xFF);
    if (std::abs(got - want) > tolerance) return false;
  }
  return true;
}

TEST(EmbeddedImage, DecodesEachKindOfFileTheRightWayUp) {
  constexpr int w = 16;
  constexpr int h = 8;
  // The top row differs from the others: green, so that a picture upside down shows it.
  const auto picture = [](std::uint32_t top, std::uint32_t left, std::uint32_t right) {
    // The three values are whatever the file kind stores per pixel. For the 24-bit BMPs they are
    // colours; for the palette BMPs they are indices (0 red, 1 blue, 2 green). For 5-5-5 they are
    // packed words (0x7C00 red, 0x03E0 green, 0x001F blue); for 32 bits they are ARGB.
    return [=](int x, int y) { return y == 0 ? top : (x < w / 2 ? left : right); };
  };
  constexpr std::uint32_t green = 0x00FF00;
  struct Row {
    const char* name;
    Bytes file;
    // The 1-bit palette has only red and blue, so its top row is index 1, blue. The PNG and JPEG
    // are plain halves, so their top pixel at x = 1 is red.
    std::uint32_t top_colour;
  } rows[] = {
      {"BMP, 24 bits, bottom row first", bmp_file({w, h}, picture(green, red, blue)), green},
      {"BMP, 24 bits, top row first", bmp_file({.width = w, .height = h, .top_down = true},
                                              picture(green, red, blue)), green},
      {"BMP, 8 bits of palette",
       bmp_file({.width = w, .height = h, .bits = 8, .palette = {red, blue, green}},
                picture(2, 0, 1)), green},
      {"BMP, 4 bits of palette",
       bmp_file({.width = w, .height = h, .bits = 4, .palette = {red, blue, green}},
                picture(2, 0, 1)), green},
      {"BMP, 1 bit of palette", bmp_file({.width = w, .height = h, .bits = 1, .palette = {red, blue}},
                                         picture(1, 0, 1)), blue},
      {"BMP, 16 bits 5-5-5", bmp_file({.width = w, .height = h, .bits = 16},
                                      picture(0x03E0, 0x7C00, 0x001F)), green},
      {"BMP, 32 bits of bit fields with alpha",
       bmp_file({.width = w, .height = h, .bits = 32, .compression = 3,
                 .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
                picture(0xFF00FF00, 0xFFFF0000, 0xFF0000FF)), green},
      // Decoded by libraries that need no check of their orientation here.
      {"PNG", png_file(w, h), red},
      {"JPEG", jpeg_file(w, h), red},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = companion::decode_picture_file(row.file);
    ASSERT_TRUE(decoded) << decoded.error();
    cairo_surface_t* surface = decoded->surface.get();
    ASSERT_EQ(cairo_image_surface_get_width(surface), w);
    ASSERT_EQ(cairo_image_surface_get_height(surface), h);
    // Samples are taken one pixel in from the left and right edges and away from the middle
    // column, where JPEG blurs the two colours together.
    EXPECT_TRUE(near(pixel(surface, 1, 0), row.top_colour)) << std::hex << pixel(surface, 1, 0);
    EXPECT_TRUE(near(pixel(surface, 1, h - 1), red)) << std::hex << pixel(surface, 1, h - 1);
    EXPECT_TRUE(near(pixel(surface, w - 2, h - 1), blue)) << std::hex << pixel(surface, w - 2, h - 1);
  }
}

TEST(EmbeddedImage, RefusesLargeOrDamagedFilesWithoutDecodingThem) {
  // Each file states its size before its pixels: a large one is refused from the header alone.
  Bytes wide_bmp = bmp_file({1, 1}, [](int, int) { return 0; });
  // A BMP stores its width little-endian at byte 18. Writing 01 10 there gives 0x1001, which is
  // 4097 and one over the limit.
  wide_bmp[18] = 0x01;  // width 0x1001
  wide_bmp[19] = 0x10;
  Bytes tall_png = png_file(2, 2);
  // IHDR's height is big-endian at bytes 20 to 23. Raising its top byte turns 2 into 0x7F000002,
  // which is 2130706434.
  tall_png[20] = 0x7F;  // height 0x7F000002
  Bytes wide_jpeg = jpeg_file(8, 8);
  // The scan starts after the two-byte start marker. The bound keeps byte i + 8, the width's low
  // byte, inside the file.
  for (std::size_t i = 2; i + 8 < wide_jpeg.size(); ++i) {
    // The frame header (SOF0): FF C0, its length, the precision, then height and width.
    if (wide_jpeg[i] == 0xFF && wide_jpeg[i + 1] == 0xC0) {
      // The low byte stays 0x08, so the width reads 0x1308, which is 4872.
      wide_jpeg[i + 7] = 0x13;  // width 0x1308
      break;
    }
  }
  Bytes short_bmp = bmp_file({4, 4}, [](int, int) { return red; });
  // Losing one byte leaves the last pixel row incomplete while the header still promises it.
  short_bmp.resize(short_bmp.size() - 1);
  Bytes short_png = png_file(16, 16);
  // Halving keeps the header but cuts the compressed pixel data.
  short_png.resize(short_png.size() / 2);
  Bytes bad_jpeg = jpeg_file(8, 8);
  // Twenty bytes keep the opening markers but no frame. The message ends with libjpeg's own text.
  bad_jpeg.resize(20);
  struct Row {
    const char* name;
    Bytes file;
    std::string message;
  } rows[] = {
      {"a BMP wider than 4096", wide_bmp, "the image is too large (4097 x 1 pixels; the most is 4096 on a side)"},
      {"a PNG taller than 4096", tall_png,
       "the image is too large (2 x 2130706434 pixels; the most is 4096 on a side)"},
      {"a JPEG wider than 4096", wide_jpeg, "the image is too large (4872 x 8 pixels; the most is 4096 on a side)"},
      {"a BMP without its last byte", short_bmp, "the BMP image is damaged"},
      {"a BMP compressed with RLE",
       bmp_file({.width = 4, .height = 4, .bits = 8, .compression = 1, .palette = {red}},
                [](int, int) { return 0; }),
       "the BMP image is compressed, which is not read"},
      {"a BMP of 2 bits a pixel", bmp_file({.width = 4, .height = 4, .bits = 2}, [](int, int) { return 0; }),
       "the BMP image has 2 bits a pixel, which is not read"},
      {"half a PNG", short_png, "the PNG image cannot be decoded"},
      {"a JPEG cut in its headers", bad_jpeg, "the JPEG image cannot be decoded: JPEG datastream contains no image"},
      {"no picture", {'G', 'I', 'F', '8', '9', 'a'}, "the image is not a PNG, JPEG or BMP file"},
      {"nothing", {}, "the image is not a PNG, JPEG or BMP file"},
  };
  // error() is read only after the failure is asserted, since a successful result carries no
  // message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = companion::decode_picture_file(row.file);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), row.message);
  }
}

TEST(EmbeddedImage, InflatesUpToItsLimit) {
  EXPECT_EQ(companion::inflate_picture_file(test_support::zlib_stored(Bytes{1, 2, 3})),
            (Bytes{1, 2, 3}));
  // 0x78 0x01 is a valid zlib header, but 0xFF as the first block's bits names the reserved block
  // type, so inflating fails.
  EXPECT_EQ(companion::inflate_picture_file(Bytes{0x78, 0x01, 0xFF}).error(),
            "the image does not inflate");
  // A few kilobytes that inflate to one byte more than the limit.
  const Bytes zeros(companion::most_picture_file_bytes + 1, 0);
  // A run of zeros deflates to a few kilobytes even at level 1. The input stays small while it
  // inflates to one byte past most_picture_file_bytes.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  Bytes stored(libdeflate_zlib_compress_bound(compressor, zeros.size()));
  // compress_bound allocates the worst case; the buffer is then cut to the bytes actually written.
  stored.resize(libdeflate_zlib_compress(compressor, zeros.data(), zeros.size(), stored.data(),
                                         stored.size()));
  libdeflate_free_compressor(compressor);
  EXPECT_EQ(companion::inflate_picture_file(stored).error(),
            "the image inflates to more than 67174400 bytes");
}

// Pixels on each side of draw_image's square picture.
constexpr int image_size = 200;

/// `image` drawn alone with the cairo canvas onto white, the frame fixed by two specks at
/// (-100, -100) and (1100, 1100) mils: 6 mils a pixel, the model's (0, 1000) at pixel (17, 17).
test_support::Surface draw_image(const as::Image& image) {
  as::Drawing drawing;
  for (const double at : {-100.0, 1100.0}) {
    // Zero-length white lines of width 0 leave nothing visible on white. They still fix the frame,
    // so the picture's place does not depend on the image drawn.
    drawing.items.push_back(as::Line{{at, at}, {at, at}, {{255, 255, 255}, 0}, {}});
  }
  drawing.items.push_back(image);
  return test_support::draw_with_cairo(drawing, image_size, CAIRO_FORMAT_RGB24);
}

/// The pixel of the model point (x, y) mils in draw_image's picture.
std::uint32_t at(cairo_surface_t* surface, double x, double y) {
  // From at's own numbers, that is 8 mils a pixel, with model x = -300 at column 0 and y = 1300 at
  // row 0. The model point (100, 900) lands on pixel (50, 50), and (0, 1000) on (37, 37).
  constexpr double mils_per_pixel = 1600.0 / image_size;
  return pixel(surface, static_cast<int>((x + 300) / mils_per_pixel),
               static_cast<int>((1300 - y) / mils_per_pixel));
}

TEST(EmbeddedImage, TheCairoCanvasPaintsThePictureInItsRectangle) {
  // A picture twice as wide as high, red then blue, in the square (0, 0)-(1000, 1000).
  const Bytes bmp = bmp_file({40, 20}, [](int x, int) { return halves(x, 40); });
  as::Image image{{0, 0}, {1000, 1000}, "logo.bmp", true, false};
  // The bytes are stored zlib-wrapped, as a library holds them, so drawing also exercises the
  // inflate step.
  image.stored = std::make_shared<const Bytes>(test_support::zlib_stored(bmp));
  {
    SCOPED_TRACE("stretched over the whole rectangle");
    const auto surface = draw_image(image);
    // Stretched, the 2:1 picture fills the whole square: red at both left corners, blue at both
    // right, and white just outside x = 0 and x = 1000.
    EXPECT_TRUE(near(at(surface.get(), 100, 900), red));
    EXPECT_TRUE(near(at(surface.get(), 100, 100), red));
    EXPECT_TRUE(near(at(surface.get(), 900, 100), blue));
    EXPECT_TRUE(near(at(surface.get(), 900, 900), blue));
    EXPECT_TRUE(near(at(surface.get(), -50, 500), 0xFFFFFF));
    EXPECT_TRUE(near(at(surface.get(), 1050, 500), 0xFFFFFF));
  }
  {
    SCOPED_TRACE("its aspect kept: a band across the middle");
    // Keeping the 2:1 aspect in a 1000-mil square leaves a band 1000 wide and 500 high, from y =
    // 250 to 750. Points at y = 100 and y = 900 stay white.
    image.keep_aspect = true;
    const auto surface = draw_image(image);
    EXPECT_TRUE(near(at(surface.get(), 100, 500), red));
    EXPECT_TRUE(near(at(surface.get(), 900, 500), blue));
    EXPECT_TRUE(near(at(surface.get(), 100, 900), 0xFFFFFF));
    EXPECT_TRUE(near(at(surface.get(), 900, 100), 0xFFFFFF));
  }
  {
    SCOPED_TRACE("a file that does not decode: the grey frame, nothing inside");
    // Sixty bytes are far fewer than the rows of a 40 × 20 picture, so decoding fails while the
    // rectangle remains.
    image.stored =
        std::make_shared<const Bytes>(test_support::zlib_stored(Bytes(bmp.begin(), bmp.begin() + 60)));
    const auto surface = draw_image(image);
    int grey = 0;
    // Column 37 is the rectangle's left edge, model x = 0. That edge runs from row 37 to row 162,
    // about 125 rows, so more than 100 grey pixels show the frame.
    for (int y = 0; y < image_size; ++y) grey += near(pixel(surface.get(), 37, y), 0x808080, 40);
    EXPECT_GT(grey, 100);
    EXPECT_TRUE(near(at(surface.get(), 500, 500), 0xFFFFFF));
  }
}

}  // namespace
