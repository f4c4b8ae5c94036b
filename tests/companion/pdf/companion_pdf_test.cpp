// `pdf` and `sheet` read back with poppler's tools: the page count and size, the names as text
// that can be searched, and a first page that is not blank. Skipped without poppler-utils.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cairo_image.hpp"
#include "support/companion_test_support.hpp"
#include "support/cfb_builder.hpp"
#include "support/library_builder.hpp"
#include "support/record_builder.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::expect_failure;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::run_process;
using test_support::TestComponent;

const std::string demo = SOURCE_DIR "/examples/demo.SchLib";

bool have_poppler() { return fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/pdftotext"); }

/// The value of `key` in pdfinfo's report of `pdf`.
std::string info(const std::string& pdf, const std::string& key) {
  const std::string report = run_process("/usr/bin/pdfinfo", {pdf}).standard_output;
  const std::size_t at = report.find(key + ":");
  if (at == std::string::npos) return {};
  const std::size_t begin = report.find_first_not_of(' ', at + key.size() + 1);
  return report.substr(begin, report.find('\n', begin) - begin);
}

std::string text_of(const std::string& pdf, int page) {
  const std::string number = std::to_string(page);
  return run_process("/usr/bin/pdftotext", {"-f", number, "-l", number, pdf, "-"}).standard_output;
}

/// How many pixels of the first page, drawn at 20 dots an inch, are not white.
int inked_pixels(const std::string& pdf, const fs::path& scratch) {
  const std::string prefix = (scratch / "page").string();
  EXPECT_EQ(run_process("/usr/bin/pdftoppm",
                        {"-r", "20", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, prefix})
                .exit_status,
            0);
  const test_support::Surface image = test_support::read_png(prefix + ".png");
  const int all = cairo_image_surface_get_width(image.get()) *
                  cairo_image_surface_get_height(image.get());
  return all - test_support::count_pixels_near(image.get(), 0xFFFFFF, 8);
}

TEST(CompanionPdf, OnePartAtItsRealSizeWithItsTexts) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils is not installed";
  const ScratchDirectory scratch;
  const std::string out = (scratch.path() / "demo.pdf").string();
  const auto result = run_companion({"pdf", "-o", out, demo});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(info(out, "Pages"), "1");
  // The example's frame is 2000 x 1690 mil with its padding: 144 x 121.68 points.
  EXPECT_TRUE(info(out, "Page size").starts_with("144 x 121.68 pts")) << info(out, "Page size");
  const std::string text = text_of(out, 1);
  for (const char* word : {"U?", "IN+", "SHDN", "OPA_SHDN"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " not in\n" << text;
  }
  // Every font embedded (as a subset, with its Unicode map): the columns emb, sub and uni.
  const std::string fonts = run_process("/usr/bin/pdffonts", {out}).standard_output;
  const std::size_t rows = fonts.find("---\n");
  ASSERT_NE(rows, std::string::npos) << fonts;
  std::size_t count = 0;
  for (std::size_t at = fonts.find('\n', rows) + 1; at < fonts.size(); at = fonts.find('\n', at) + 1) {
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
    ++count;
  }
  EXPECT_GE(count, 1U);
  EXPECT_GT(inked_pixels(out, scratch.path()), 20);
  expect_failure(run_companion({"pdf", demo}), 2, "pdf: a PDF needs --output FILE or --out-dir DIR");
}

TEST(CompanionPdf, SheetOfLibrariesOnPagesWithEveryPart) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils is not installed";
  const ScratchDirectory scratch;
  // Twelve cells a page: 13 components of one part fill a page and one cell of the next; the
  // second library, a component of three parts, begins the third page.
  std::vector<TestComponent> many;
  for (int i = 1; i <= 13; ++i) {
    many.push_back({.storage_name = "PART" + std::to_string(i),
                    .full_name = "PART" + std::to_string(i),
                    .description = "description " + std::to_string(i),
                    .pins = {{"A", "1"}, {"B", "2"}}});
  }
  const std::string first = scratch.write("many.SchLib", test_support::library_of_components(many));
  const std::string second = scratch.write(
      "gates.SchLib",
      test_support::library_of_components({{.storage_name = "GATE",
                                            .full_name = "GATE",
                                            .description = "three gates",
                                            .pins = {{"A", "1"}, {"B", "2"}, {"C", "3"}},
                                            .parts = 3}}));
  for (const auto& [paper, size] :
       {std::pair{"a4", "595.276 x 841.89 pts"}, std::pair{"letter", "612 x 792 pts"}}) {
    SCOPED_TRACE(paper);
    const std::string out = (scratch.path() / (std::string(paper) + ".pdf")).string();
    const auto result = run_companion(
        {"sheet", "--paper", paper, "--page-per-library", "-o", out, first, second});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(info(out, "Pages"), "3");
    EXPECT_TRUE(info(out, "Page size").starts_with(size)) << info(out, "Page size");
    const std::string page1 = text_of(out, 1);
    for (const char* word : {"many.SchLib", "PART1", "description 1", "PART12", "page 1"}) {
      EXPECT_NE(page1.find(word), std::string::npos) << word << " not in\n" << page1;
    }
    EXPECT_EQ(page1.find("PART13"), std::string::npos);
    const std::string page3 = text_of(out, 3);
    for (const char* word : {"gates.SchLib", "GATE (part 1 of 3)", "GATE (part 3 of 3)", "page 3"}) {
      EXPECT_NE(page3.find(word), std::string::npos) << word << " not in\n" << page3;
    }
    EXPECT_GT(inked_pixels(out, scratch.path()), 200);
  }
  // By default the second library follows on the second page, below the first's last cell,
  // under a rule with its name.
  const std::string follows = (scratch.path() / "follows.pdf").string();
  ASSERT_EQ(run_companion({"sheet", "-o", follows, first, second}).exit_status, 0);
  EXPECT_EQ(info(follows, "Pages"), "2");
  const std::string page2 = text_of(follows, 2);
  for (const char* word : {"many.SchLib", "PART13", "gates.SchLib", "GATE (part 3 of 3)"}) {
    EXPECT_NE(page2.find(word), std::string::npos) << word << " not in\n" << page2;
  }
  // A library that cannot be read is reported; the others are still on the sheet.
  const std::string out = (scratch.path() / "partial.pdf").string();
  const auto partial = run_companion({"sheet", "-o", out, "/nonexistent/x.SchLib", second});
  EXPECT_EQ(partial.exit_status, 1);
  EXPECT_NE(partial.standard_error.find("Error: read .SchLib /nonexistent/x.SchLib"), std::string::npos)
      << partial.standard_error;
  EXPECT_EQ(info(out, "Pages"), "1");
  EXPECT_EQ(run_companion({"sheet", "--paper", "a3", "-o", out, second}).exit_status, 2);
}

// A part with more elements than a page holds is refused before cairo keeps any of it: `pdf`
// fails with one line, `sheet` shows the component as a failure among the others.
TEST(CompanionPdf, PartsTooLargeForAPageAreRefused) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils is not installed";
  const ScratchDirectory scratch;
  // Each pin is a line, a name and a designator: 3 x 17,000 elements and the body.
  const std::string wide = scratch.write("wide.SchLib", test_support::library_with_pins("WIDE", 8500, 8500));
  const std::string out = (scratch.path() / "wide.pdf").string();
  const auto refused = run_companion({"pdf", "-o", out, wide});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(refused.standard_error.starts_with("Error: render PDF: too large to draw (")) << refused.standard_error;
  EXPECT_TRUE(refused.standard_error.ends_with(" elements; the most is 50000)\n")) << refused.standard_error;
  EXPECT_FALSE(fs::exists(out));

  const auto sheet = run_companion({"sheet", "--page-per-library", "-o", out, wide, demo});
  EXPECT_EQ(sheet.exit_status, 1);
  EXPECT_NE(sheet.standard_error.find(": WIDE: too large to draw ("), std::string::npos) << sheet.standard_error;
  EXPECT_EQ(info(out, "Pages"), "2");
  const std::string page1 = text_of(out, 1);
  EXPECT_NE(page1.find("cannot be drawn: too large to draw"), std::string::npos) << page1;
  EXPECT_NE(text_of(out, 2).find("OPA_SHDN_SO8"), std::string::npos);

  // With --all, the component refused is named and the other components' PDFs are written.
  std::vector<std::pair<std::string, std::string>> pins;
  for (int i = 0; i < 17000; ++i) pins.emplace_back("P" + std::to_string(i), std::to_string(i));
  const std::string both = scratch.write(
      "both.SchLib", test_support::library_of_components(
                         {{.storage_name = "A1", .full_name = "A1", .pins = {{"A", "1"}}},
                          {.storage_name = "WIDE", .full_name = "WIDE", .pins = pins},
                          {.storage_name = "Z1", .full_name = "Z1", .pins = {{"Z", "1"}}}}));
  const std::string folder = (scratch.path() / "all").string();
  const auto all = run_companion({"pdf", "--all", "--out-dir", folder, both});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_NE(all.standard_error.find(": WIDE: render PDF: too large to draw ("), std::string::npos)
      << all.standard_error;
  EXPECT_EQ(scratch.entries("all/both"), (std::vector<std::string>{"A1.pdf", "Z1.pdf", "index.json"}));
  EXPECT_EQ(info(folder + "/both/Z1.pdf", "Pages"), "1");
}

}  // namespace

namespace {

/// The size of each page of `pdf`, as pdfinfo writes it ("595.276 x 841.89").
std::vector<std::string> page_sizes(const std::string& pdf) {
  const std::string report =
      run_process("/usr/bin/pdfinfo", {"-f", "1", "-l", "100", pdf}).standard_output;
  std::vector<std::string> sizes;
  for (std::size_t at = report.find("\nPage "); at != std::string::npos;
       at = report.find("\nPage ", at + 1)) {
    const std::size_t begin = report.find("size:", at);
    if (begin == std::string::npos || begin > report.find('\n', at + 1)) continue;
    const std::size_t from = report.find_first_not_of(' ', begin + 5);
    sizes.push_back(report.substr(from, report.find(" pts", from) - from));
  }
  return sizes;
}

/// The smallest height, in points, of the words of page `page` that begin with `prefix`; 0 when
/// there are none.
double smallest_word_height(const std::string& pdf, int page, const std::string& prefix) {
  const std::string number = std::to_string(page);
  const std::string words =
      run_process("/usr/bin/pdftotext", {"-bbox", "-f", number, "-l", number, pdf, "-"})
          .standard_output;
  double smallest = 0;
  for (std::size_t at = words.find("<word "); at != std::string::npos;
       at = words.find("<word ", at + 1)) {
    const std::size_t text = words.find('>', at) + 1;
    if (words.compare(text, prefix.size(), prefix) != 0) continue;
    const auto value = [&](const std::string& key) {
      const std::size_t from = words.find(key + "=\"", at) + key.size() + 2;
      return std::stod(words.substr(from, words.find('"', from) - from));
    };
    const double height = value("yMax") - value("yMin");
    smallest = smallest == 0 ? height : std::min(smallest, height);
  }
  return smallest;
}

// A part whose pin texts would be under 6 points in one cell takes as many cells as they need,
// a page of its own (turned when only that fits), or pages of its own; its texts are then at
// least 6 points (pdftotext's word boxes are about 1.1 times the font's size).
TEST(CompanionPdf, BigPartsKeepTheirTextsLegible) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils is not installed";
  using namespace std::string_literals;
  const ScratchDirectory scratch;
  // A wide body, 9,000 x 2,000 mil, with 20 pins: at 6 points it is wider than an upright page.
  test_support::DataStream wide;
  wide.property("|RECORD=1|LibReference=WIDE|PartCount=2|\0"s)
      .property("|RECORD=14|OwnerPartId=1|Location.X=0|Location.Y=-200|Corner.X=900|Corner.Y=0|\0"s);
  for (int i = 0; i < 20; ++i) {
    wide.pin({.conglomerate = test_support::conglomerate_points_left,
              .length = 20,
              .y = static_cast<std::int16_t>(-10 * (i % 20)),
              .name = "IN" + std::to_string(i),
              .number = std::to_string(i + 1)});
  }
  const std::string wide_library = scratch.write(
      "wide.SchLib",
      test_support::build_cfb(
          test_support::storage("", {test_support::stream("FileHeader", "|HEADER=Schematic Library\0"s),
                                     test_support::storage("WIDE", {test_support::stream("Data", wide.bytes)})}))
          .bytes);
  const std::string upright = "595.276 x 841.89";
  const std::string turned = "841.89 x 595.276";
  struct Row {
    std::string name;
    std::string library;
    std::vector<std::string> pages;     // each page's size
    std::vector<std::string> captions;  // on each page
  };
  const std::vector<Row> rows = {
      {"one cell", scratch.write("small.SchLib", test_support::library_with_pins("SMALL", 4, 4)),
       {upright}, {"SMALL"}},
      // 4,000 mil tall: two cells high.
      {"several cells", scratch.write("mid.SchLib", test_support::library_with_pins("MID", 40, 40)),
       {upright}, {"MID"}},
      {"a turned page", wide_library, {turned}, {"WIDE"}},
      // 16,000 mil tall: two pages.
      {"across pages", scratch.write("tall.SchLib", test_support::library_with_pins("TALL", 160, 160)),
       {upright, upright}, {"TALL (page 1 of 2)", "TALL (page 2 of 2)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = (scratch.path() / "big.pdf").string();
    const auto result = run_companion({"sheet", "-o", out, row.library});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(page_sizes(out), row.pages);
    for (std::size_t page = 1; page <= row.captions.size(); ++page) {
      const std::string text = text_of(out, static_cast<int>(page));
      EXPECT_NE(text.find(row.captions[page - 1]), std::string::npos) << text;
      EXPECT_GE(smallest_word_height(out, static_cast<int>(page), "IN"), 6.5) << page;
    }
  }
}

// A caption keeps which part it is and cuts the name; a header keeps the end of the library's
// name, where names of one collection differ.
TEST(CompanionPdf, CaptionsAndHeadersKeepWhatTellsThemApart) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils is not installed";
  const ScratchDirectory scratch;
  const std::string name(60, 'N');
  const std::string library = scratch.write(
      std::string(80, 'L') + "_the_end.SchLib",
      test_support::library_of_components({{.storage_name = "JACK",
                                            .full_name = name,
                                            .pins = {{"A", "1"}, {"B", "2"}},
                                            .parts = 2}}));
  const std::string out = (scratch.path() / "captions.pdf").string();
  ASSERT_EQ(run_companion({"sheet", "-o", out, library}).exit_status, 0);
  const std::string text = text_of(out, 1);
  for (const char* kept : {"\u2026 (part 1 of 2)", "\u2026 (part 2 of 2)", "\u2026", "_the_end.SchLib",
                           "LLLL"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " not in\n" << text;
  }
  EXPECT_EQ(text.find(name), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(80, 'L')), std::string::npos) << text;
}

}  // namespace

namespace {

// A caption is measured once and cut where it fits: a description 16 times longer costs about
// the same (before, each character cut measured the whole text again: 16 s for 64,000).
TEST(CompanionPdf, LongCaptionsAreCutInLinearTime) {
  const ScratchDirectory scratch;
  const auto seconds = [&](std::size_t length) {
    const std::string library = scratch.write(
        "long.SchLib", test_support::library_of_components(
                           {{.storage_name = "LONG", .full_name = "LONG",
                             .description = std::string(length, 'a'), .pins = {{"A", "1"}}}}));
    const std::string out = (scratch.path() / "sheet.pdf").string();
    const auto start = std::chrono::steady_clock::now();
    const auto result = run_companion({"sheet", "-o", out, library});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return took.count();
  };
  const double short_text = seconds(4000);
  const double long_text = seconds(64000);
  EXPECT_LT(long_text, 8 * short_text + 0.2) << short_text << " s against " << long_text << " s";
}

}  // namespace

namespace {

// A font of 10,000,000 points is drawn at the largest size the canvas takes (100,000 mil), not
// refused by cairo: the PDF holds the text.
TEST(CompanionPdf, AHugeFontIsDrawnAtTheLargestSize) {
  using namespace std::string_literals;
  using test_support::stream;
  using test_support::storage;
  const ScratchDirectory scratch;
  test_support::DataStream data;
  data.property("|RECORD=1|LibReference=BIG|PartCount=2|\0"s)
      .property("|RECORD=4|OwnerPartId=1|Location.X=0|Location.Y=0|Text=HUGE|FontID=1\0"s)
      .pin({.name = "A", .number = "1"});
  const auto header = test_support::DataStream{}.property(
      "|HEADER=Schematic Library|FontIdCount=1|Size1=10000000|FontName1=Arial\0"s);
  const std::string library = scratch.write(
      "big.SchLib", test_support::build_cfb(storage("", {stream("FileHeader", header.bytes),
                                                         storage("BIG", {stream("Data", data.bytes)})}))
                        .bytes);
  const std::string out = (scratch.path() / "big.pdf").string();
  const auto result = run_companion({"pdf", "--drawn", "-o", out, library});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  if (have_poppler()) {
    EXPECT_NE(run_process("/usr/bin/pdftotext", {out, "-"}).standard_output.find("HUGE"),
              std::string::npos);
  }
}

}  // namespace
