// PNG output: the image's size for several sizes and shapes, the colours of its text, failures
// that leave no file, and the thumbnailer entry's Exec line run as a file manager runs it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cairo_image.hpp"
#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"
#include "support/picture_files.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::library_with_pins;
using test_support::library_without_pins;
using companion_test::expect_failure;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::count_pixels_near;
using test_support::pixel;
using test_support::read_png;
using test_support::Surface;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "x" << size.height; }

std::uint32_t big_endian_u32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

/// The size in a PNG's IHDR chunk, which follows the 8-byte signature; zero when not a PNG.
Size png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {};
  }
  return {big_endian_u32(png, 16), big_endian_u32(png, 20)};
}

TEST(CompanionPng, LongerSideIsTheSizeAndTheShapeIsKept) {
  const ScratchDirectory scratch;
  // The preview's canvas is 1361 pixels wide; its height grows with the pin rows: 290 for the
  // demo's 4 rows, 1286 for 32 rows, 1926 for 50.
  const std::string wide = demo;
  const std::string nearly_square = scratch.write("square.SchLib", library_with_pins("SQ", 32, 1));
  const std::string tall = scratch.write("tall.SchLib", library_with_pins("TALL", 50, 50));
  struct Row {
    std::string library;
    std::string size;  // empty: the default
    Size expected;
  };
  const std::vector<Row> rows = {
      // The preview writes pin numbers 1 unit high on a page 97.2 units wide: 972 pixels make
      // them 10 pixels high.
      {wide, "", {972, 207}},
      {wide, "1361", {1361, 290}},
      {wide, "100", {100, 21}},
      {wide, "1", {1, 1}},  // the shorter side is never less than a pixel
      {nearly_square, "256", {256, 242}},
      {tall, "512", {362, 512}},
      {tall, "4096", {2894, 4096}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library + " --size " + row.size);
    const std::string out = (scratch.path() / "out.png").string();
    std::vector<std::string> arguments = {"png", "--preview", "--output", out, row.library};
    if (!row.size.empty()) arguments.insert(arguments.begin() + 1, {"--size", row.size});
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(png_size(read_file(out)), row.expected);
  }
}

// Without --size or --scale, the image is as large as writes the texts drawn most often (pin
// names and numbers) 10 pixels high, within 4096 pixels.
TEST(CompanionPng, DefaultSizeWritesPinTexts10PixelsHigh) {
  const ScratchDirectory scratch;
  struct Row {
    std::string name;
    std::string library;
    Size expected;
  };
  // Pin texts in these libraries are 100 mil high: a pixel per 10 mil of the frame.
  const std::vector<Row> rows = {
      {"the example, 2000 x 1690 mil", demo, {200, 169}},
      {"50 pins a side, 5440 mil high", scratch.write("tall.SchLib", library_with_pins("TALL", 50, 50)),
       {146, 544}},
      {"1000 pins, 100,440 mil high: at most 4096",
       scratch.write("long.SchLib", library_with_pins("LONG", 1000, 0)), {44, 4096}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = (scratch.path() / "out.png").string();
    const auto result = run_companion({"png", "--output", out, row.library});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(png_size(read_file(out)), row.expected);
  }
}

// Text comes out as text: the glyphs of the title and of the pin names and numbers are drawn in
// their own colours, which needs a monospace font on the system.
TEST(CompanionPng, TitleAndPinTextAreDrawnInTheirColours) {
  const ScratchDirectory scratch;
  const std::string out = (scratch.path() / "demo.png").string();
  ASSERT_EQ(run_companion({"png", "--preview", "--size", "1361", "--output", out, demo}).exit_status, 0);
  const Surface image = read_png(out);
  ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
  struct Row {
    const char* what;
    std::uint32_t colour;
    int at_least;  // pixels; one glyph's stems at this size are some tens
  };
  const std::vector<Row> rows = {
      {"canvas", 0x0d1117, 100'000},   {"body", 0x10212a, 50'000},
      {"body outline", 0x00b8b1, 1'000}, {"title", 0x00e6dc, 100},
      {"pin names", 0xe6edf3, 200},    {"pin numbers", 0x8b949e, 50},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_GE(count_pixels_near(image.get(), row.colour, 8), row.at_least);
  }
}

// png --drawn: the drawn SVG's shape at the size asked for, on white (the symbol's colours are
// meant for paper), where the preview keeps its own dark background.
TEST(CompanionPng, DrawnPartOnWhite) {
  const ScratchDirectory scratch;
  const std::string out = (scratch.path() / "drawn.png").string();
  const auto result = run_companion({"png", "--drawn", "--size", "256", "-o", out, demo});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // examples/demo-drawn.svg is 200 x 169 pixels.
  EXPECT_EQ(png_size(read_file(out)), (Size{256, 216}));
  const Surface image = read_png(out);
  ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(pixel(image.get(), 0, 0), 0xFFFFFFFFU);
  EXPECT_EQ(pixel(image.get(), 255, 204), 0xFFFFFFFFU);
  // The body's pale yellow fill (#ffffb0) is there, in its own colour.
  EXPECT_GE(count_pixels_near(image.get(), 0xFFFFB0, 2), 5000);
}

// --scale: pixels per 100 mil instead of the longer side, so that a wide symbol keeps its texts
// readable; the longest side allowed still holds, and it goes with neither --size nor --preview.
TEST(CompanionPng, ScaleInPixelsPer100Mil) {
  const ScratchDirectory scratch;
  const std::string out = (scratch.path() / "scaled.png").string();
  // The example's frame is 2000 x 1690 mil: 25 pixels per 100 mil make 500 x 423 pixels.
  const auto result = run_companion({"png", "--scale", "25", "-o", out, demo});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(png_size(read_file(out)), (Size{500, 423}));
  expect_failure(run_companion({"png", "--scale", "400", "-o", out, demo}), 1,
                 "render PNG: too large to draw (8000 pixels at scale 400; the most is 4096)");
  expect_failure(run_companion({"png", "--scale", "10", "--size", "100", "-o", out, demo}), 2,
                 "--size excludes --scale (see --help)");
  expect_failure(run_companion({"png", "--scale", "10", "--preview", "-o", out, demo}), 2,
                 "--scale excludes --preview (see --help)");
}

TEST(CompanionPng, FailuresLeaveNoFile) {
  const ScratchDirectory scratch;
  const std::string no_pins = scratch.write("in/no_pins.SchLib", library_without_pins());
  const std::string text = scratch.write("in/text.SchLib", std::string("just text"));
  // 4,000 pins draw as 12,004 elements: the line and two texts of each, the root, the background,
  // the body and the title.
  const std::string huge = scratch.write("in/huge.SchLib", library_with_pins("HUGE", 2000, 2000));
  // As drawn, the same pins are 12,001 elements: each pin's line, name and designator, and the
  // frame; 10,002 pins are 30,007.
  const std::string huger = scratch.write("in/huger.SchLib", library_with_pins("HUGER", 5001, 5001));
  const std::string out = (scratch.path() / "out").string();
  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Row> rows = {
      {{"png", "--preview", "-o", out + "/x.png", "/nonexistent/x.SchLib"},
       "Error: read .SchLib /nonexistent/x.SchLib: No such file or directory (os error 2)\n"},
      {{"png", "--preview", "-o", out + "/x.png", text}, "Error: " + text + ": not a symbol library (it is not a compound document)\n"},
      {{"png", "--preview", "-o", out + "/x.png", no_pins},
       "Error: no pins parsed from component EMPTY (without --preview it is drawn as its author drew it)\n"},
      {{"png", "--preview", "-o", out + "/x.png", huge},
       "Error: render PNG: too large to draw (12004 elements; the most is 10000)\n"},
      {{"png", "--drawn", "-o", out + "/x.png", huge},
       "Error: render PNG: too large to draw (12001 elements; the most is 10000)\n"},
      {{"png", "--drawn", "-o", out + "/x.png", huger},
       "Error: render PNG: too large to draw (30007 elements; the most is 10000)\n"},
      {{"png", "--preview", "-o", out + "/missing/x.png", demo},
       "Error: write " + out + "/missing/x.png: folder " + out + "/missing does not exist\n"},
      {{"png", "--preview", "--out-dir", out, text, no_pins},
       "Error: " + text + ": not a symbol library (it is not a compound document)\n" + "Error: " + no_pins +
           ": no pins parsed from component EMPTY\n"},
      {{"png", "--preview", "--out-dir", "/proc", demo},
       "Error: " + demo + ": write /proc/demo.png: No such file or directory (os error 2)\n"},
  };
  fs::create_directories(out);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, row.error);
    EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{});
  }
}

// A component whose records pass 4 MiB is refused before they are read, whatever they hold,
// so the thumbnail of any library costs about the file's size: at once and with one line.
TEST(CompanionPng, ComponentsOfTooManyRecordsAreRefusedUnread) {
  const ScratchDirectory scratch;
  const std::string huge = scratch.write("huge.SchLib", library_with_pins("HUGE", 60000, 60000));
  const std::string out = (scratch.path() / "x.png").string();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"png", "--preview", "-o", out, huge},
        std::vector<std::string>{"png", "--drawn", "-o", out, huge},
        std::vector<std::string>{"png", "--drawn", "--all", "--out-dir", out + ".d", huge}}) {
    SCOPED_TRACE(arguments[1]);
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(std::regex_match(
        result.standard_error,
        std::regex("Error: (.*: )?render PNG: too large to draw \\([0-9]+ bytes of records; the "
                   "most is 4194304\\)\n")))
        << result.standard_error;
    EXPECT_FALSE(fs::exists(out));
  }
}

/// The value of `key` in the thumbnailer entry ("" when absent).
std::string thumbnailer_value(const std::string& key) {
  std::istringstream entry(read_file(SOURCE_DIR "/desktop/tarvel-altium-schlib.thumbnailer"));
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

// A file manager splits the Exec line into words, then puts the size, the input path and the
// output path each into its own word (so paths with blanks stay whole), and runs the program
// found on the search path; here that is the built one.
// Pictures whose painting would take long are refused before anything is drawn, with the
// estimate and the size in the line; a smaller image of the same picture may still draw.
TEST(CompanionPng, PicturesTooCostlyToPaintAreRefusedBeforeDrawing) {
  const ScratchDirectory scratch;
  // Wide zig-zags whose segments cross the same rows thousands of times, and rectangles that
  // each fill most of the picture.
  const std::string zigzags = scratch.write("zigzags.SchLib", test_support::library_of_zigzags(12, 3000));
  const std::string rectangles =
      scratch.write("rectangles.SchLib", test_support::library_of_rectangles(2000));
  const std::string out = (scratch.path() / "x.png").string();
  const std::regex refused(
      "Error: render PNG: too large to draw \\(about [0-9]+ pixels to paint at [0-9]+ px; the "
      "most is 600000000\\)\n");
  for (const auto& [library, size] :
       {std::pair{zigzags, "128"}, std::pair{zigzags, "4096"}, std::pair{rectangles, "4096"}}) {
    SCOPED_TRACE(library + " " + size);
    const auto result = run_companion({"png", "--drawn", "--size", size, "-o", out, library});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(std::regex_match(result.standard_error, refused)) << result.standard_error;
    EXPECT_FALSE(fs::exists(out));
  }
  const auto small = run_companion({"png", "--drawn", "--size", "128", "-o", out, rectangles});
  EXPECT_EQ(small.exit_status, 0) << small.standard_error;
  EXPECT_TRUE(fs::exists(out));
}

TEST(CompanionPng, ThumbnailerExecLineMakesTheThumbnail) {
  EXPECT_EQ(thumbnailer_value("TryExec"), "tarvel-altium-schlib");
  EXPECT_EQ(thumbnailer_value("MimeType"), "application/x-altium-schlib;");
  const ScratchDirectory scratch;
  const std::string input = scratch.write("my libs/Op Amp.SchLib", read_file(demo));
  const std::string output = (scratch.path() / "thumb nail.png").string();

  std::vector<std::string> words;
  std::istringstream exec(thumbnailer_value("Exec"));
  for (std::string word; exec >> word;) {
    if (word == "%s") word = "128";
    if (word == "%i") word = input;
    if (word == "%o") word = output;
    words.push_back(word);
  }
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.front(), "tarvel-altium-schlib");
  words.erase(words.begin());
  const auto result = run_companion(words);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // The part as drawn: examples/demo-drawn.svg is 200 x 169 pixels.
  EXPECT_EQ(png_size(read_file(output)), (Size{128, 108}));
}

// A library's embedded picture drawn by both outputs; one that does not decode and one that is
// not embedded are their frames and names, and neither fails the drawing.
TEST(CompanionPng, EmbeddedImagesAreDrawnInSvgAndPng) {
  const ScratchDirectory scratch;
  // 40 x 20 pixels, red then blue, stretched over 1000 x 500 mil.
  const auto bmp = test_support::bmp_file({40, 20}, [](int x, int) { return x < 20 ? 0xFF0000U : 0x0000FFU; });
  const auto image = [](int x, const std::string& name, bool embedded) {
    return "|RECORD=30|OwnerPartId=1|Location.X=" + std::to_string(x) + "|Location.Y=0|Corner.X=" +
           std::to_string(x + 100) + "|Corner.Y=50|EmbedImage=" + (embedded ? "T" : "F") +
           "|FileName=" + name + '\0';
  };
  const std::string library = scratch.write(
      "logo.SchLib",
      test_support::library_with_storage(
          {image(0, "C:\\Art\\logo.bmp", true), image(120, "C:\\Art\\broken.bmp", true),
           image(240, "C:\\Art\\linked.png", false)},
          test_support::image_storage(
              {{"C:\\Art\\logo.bmp", test_support::zlib_stored(bmp)},
               {"C:\\Art\\broken.bmp", test_support::zlib_stored(std::vector<std::uint8_t>{'B', 'M', 1, 2})}})));

  const auto svg = run_companion({"svg", library});
  EXPECT_EQ(svg.exit_status, 0);
  EXPECT_EQ(svg.standard_error, "");
  const std::string& text = svg.standard_output;
  EXPECT_NE(text.find(R"(<symbol id="image-1" viewBox="0 0 40 20" preserveAspectRatio="none"><image width="40" height="20" href="data:image/png;base64,iVBORw0KGgo)"),
            std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find(R"(<use x="0" y="-500" width="1000" height="500" href="#image-1"/>)"),
            std::string::npos);
  EXPECT_EQ(text.find("<image", text.find("<image") + 1), std::string::npos);
  EXPECT_NE(text.find(">broken.bmp</text>"), std::string::npos);
  EXPECT_NE(text.find(">linked.png</text>"), std::string::npos);

  const std::string out = (scratch.path() / "logo.png").string();
  const auto png = run_companion({"png", "--scale", "10", "-o", out, library});
  EXPECT_EQ(png.exit_status, 0);
  EXPECT_EQ(png.standard_error, "");
  const Surface picture = read_png(out);
  ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS);
  // 10 pixels per 100 mil: each half 50 x 50 pixels, red left of blue.
  double red_x = 0;
  double blue_x = 0;
  int reds = 0;
  int blues = 0;
  for (int y = 0; y < cairo_image_surface_get_height(picture.get()); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(picture.get()); ++x) {
      const std::uint32_t colour = pixel(picture.get(), x, y) & 0xFFFFFFU;
      if (colour == 0xFF0000U) red_x += x, ++reds;
      if (colour == 0x0000FFU) blue_x += x, ++blues;
    }
  }
  EXPECT_NEAR(reds, 2500, 200);
  EXPECT_NEAR(blues, 2500, 200);
  EXPECT_NEAR(blue_x / blues - red_x / reds, 50, 2);
}

}  // namespace
