// The catalogue page in a real browser: headless Chromium loads it from the file system, with a
// search in the URL fragment, and prints the page as it stands after its script ran (or takes a
// screenshot). Skipped when Chromium is not installed (`scripts/setup browser` installs it).
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/cairo_image.hpp"
#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::library_of_components;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::TestComponent;

std::string chromium_path() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

/// Chromium without a profile, a sandbox it cannot have as root, a GPU or any network
/// traffic of its own; `arguments` follow, the page last.
test_support::ProcessResult run_chromium(const fs::path& profile,
                                         std::vector<std::string> arguments) {
  std::vector<std::string> all = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                  "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + profile.string(), "--window-size=1280,900"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return test_support::run_process(chromium_path(), all);
}

/// The texts of the cards' name elements in a dumped page, unescaped of the entities that
/// serialisation writes.
std::multiset<std::string> card_names(const std::string& dom) {
  std::multiset<std::string> names;
  static const std::regex name(R"re(<div class="name">([^<]*)</div>)re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), name); it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[1];
    for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
        text.replace(at, std::string(entity).size(), character);
      }
    }
    names.insert(text);
  }
  return names;
}

class CatalogueInBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (chromium_path().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup browser)";
    const std::string library = scratch_.write(
        "parts.SchLib",
        library_of_components({
            {.storage_name = "OPAMP", .full_name = "OPAMP", .description = "Dual op-amp",
             .pins = {{"IN+", "3"}, {"IN-", "2"}, {"VOUTQ", "1"}}},
            {.storage_name = "LDO", .full_name = "LDO", .description = "Regulator",
             .pins = {{"VIN", "1"}, {"VOUTR", "5"}, {"GND", "J17"}}},
            {.storage_name = "XSS", .full_name = "<script>alert(1)</script>",
             .description = "</script><b>bold</b> & more", .pins = {{"ZZ", "9"}}},
        }));
    const std::string broken = scratch_.write("broken.SchLib", std::string("not a library"));
    const auto result = run_companion({"catalogue", "--out-dir", out().string(), broken, library});
    ASSERT_EQ(result.exit_status, 1) << result.standard_error;  // the broken library
    ASSERT_TRUE(fs::exists(out() / "index.html"));
  }

  fs::path out() const { return scratch_.path() / "catalogue"; }

  std::string dump(const std::string& fragment) {
    const auto result = run_chromium(scratch_.path() / ("profile" + std::to_string(runs_++)),
                                     {"--dump-dom", "file://" + (out() / "index.html").string() + fragment});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.standard_output;
  }

  ScratchDirectory scratch_;
  int runs_ = 0;
};

TEST_F(CatalogueInBrowser, TheFragmentSearchShowsExactlyTheMatches) {
  struct Row {
    std::string fragment;
    std::multiset<std::string> names;
  };
  const Row rows[] = {
      {"", {"OPAMP", "LDO", "<script>alert(1)</script>"}},
      {"#q=voutq", {"OPAMP"}},                   // a pin name, any letter case
      {"#q=VOUT", {"OPAMP", "LDO"}},
      {"#q=J17", {"LDO"}},                       // a designator
      {"#q=regulator", {"LDO"}},                 // the description
      {"#q=dual%20in%2B", {"OPAMP"}},            // every word must match
      {"#q=nothing-like-this", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fragment);
    EXPECT_EQ(card_names(dump(row.fragment)), row.names);
  }
}

TEST_F(CatalogueInBrowser, NamesAreTextAndAFailedLibraryHasItsLine) {
  const std::string dom = dump("#q=alert");
  EXPECT_EQ(card_names(dom), std::multiset<std::string>{"<script>alert(1)</script>"});
  // Only the page's own two script elements: the data and the code.
  std::size_t scripts = 0;
  for (std::size_t at = 0; (at = dom.find("<script", at)) != std::string::npos; ++at) ++scripts;
  EXPECT_EQ(scripts, 2u);
  EXPECT_EQ(dom.find("<b>bold"), std::string::npos);
  EXPECT_NE(dom.find("broken.SchLib: <span class=\"error\">"), std::string::npos);
}

TEST_F(CatalogueInBrowser, TheScreenshotIsNotBlank) {
  const fs::path shot = scratch_.path() / "shot.png";
  const auto result = run_chromium(scratch_.path() / "profile-shot",
                                   {"--screenshot=" + shot.string(), "file://" + (out() / "index.html").string()});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const test_support::Surface image = test_support::read_png(shot);
  ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
  // The drawings' colours and the texts give many colours; a blank or failed page a handful.
  const int width = cairo_image_surface_get_width(image.get());
  const int height = cairo_image_surface_get_height(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  std::set<std::uint32_t> colours;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    colours.insert(row, row + width);
  }
  EXPECT_GT(colours.size(), 50u);
}

}  // namespace
