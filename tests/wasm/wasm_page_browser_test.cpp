// The WebAssembly page in headless Chromium, loaded from file:// as a person opens it: a Node
// driver (page_driver.cjs) works it over the DevTools protocol, gives it the shared corpus, a
// library with hostile names, a damaged library and a file that is no library through its file
// input, compares every part it draws (and the files its buttons download) with the companion's
// outputs (a BMP picture by its pixels), downloads a library of components chosen on their
// cards, searches, picks a library, and records every request and console error. Skipped without Chromium, Node or the
// WebAssembly build (cmake --preset wasm).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/picture_files.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::chromium_path;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using nlohmann::json;
using test_support::library_of_components;

constexpr std::string_view hostile_name = R"(<img src=x onerror="window.__pwned=1">)";
constexpr std::string_view hostile_file = "<img src=y onerror=window.__pwned=4>";

/// A library of one component, LOGO, showing BMP pictures of each depth and layout the companion
/// reads, side by side, and one it does not (compressed with RLE), drawn as its frame and name.
std::vector<std::uint8_t> library_of_bmp_pictures() {
  using test_support::BmpLayout;
  const auto any = [](int x, int y) { return static_cast<std::uint32_t>(x * 0x2F1D07 + y * 0x0B3A61); };
  const std::vector<std::pair<BmpLayout, std::function<std::uint32_t(int, int)>>> pictures = {
      {{.width = 5, .height = 3, .bits = 8, .palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}},
       [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 4); }},
      {{.width = 9, .height = 2, .bits = 1, .palette = {0x000000, 0xFFFFFF}},
       [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 2); }},
      {{.width = 4, .height = 3, .bits = 4, .palette = {0x102030, 0xA0B0C0, 0xFFEE00}},
       [](int x, int) { return static_cast<std::uint32_t>(x % 3); }},
      {{.width = 6, .height = 4, .top_down = true, .bits = 24}, any},
      {{.width = 5, .height = 2, .bits = 16}, any},
      {{.width = 5, .height = 2, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}, any},
      // The fourth byte of a plain 32-bit pixel, not alpha: 0x00, 0x40 and 0xFF here.
      {{.width = 3, .height = 3, .bits = 32},
       [&](int x, int y) { return (any(x, y) & 0xFFFFFFU) | std::array{0x00U, 0x40U, 0xFFU}[static_cast<std::size_t>(x)] << 24U; }},
      {{.width = 4, .height = 2, .bits = 8, .compression = 1, .palette = {0xFF0000}}, [](int, int) { return 0U; }},
  };
  std::vector<std::string> records;
  std::vector<test_support::EmbeddedFile> files;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const std::string name = "C:\\Art\\picture" + std::to_string(k) + ".bmp";
    const int x = 120 * static_cast<int>(k);
    records.push_back("|RECORD=30|OwnerPartId=1|Location.X=" + std::to_string(x) + "|Location.Y=0|Corner.X=" +
                      std::to_string(x + 100) + "|Corner.Y=60|EmbedImage=T|FileName=" + name + '\0');
    files.push_back({name, test_support::zlib_stored(test_support::bmp_file(pictures[k].first, pictures[k].second))});
  }
  return test_support::library_with_storage(records, test_support::image_storage(files));
}

class WasmPageInBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (chromium_path().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup browser)";
    if (::access(NODE_PATH, X_OK) != 0) GTEST_SKIP() << "node is not installed (scripts/setup wasm)";
    if (!fs::exists(WASM_PAGE)) GTEST_SKIP() << "no page at " << WASM_PAGE << " (cmake --preset wasm)";
    fs::create_directories(scratch_.path() / "page");
    fs::copy_file(WASM_PAGE, scratch_.path() / "page" / "index.html");
  }

  /// What the driver saw, given `files` in this order.
  json drive(const std::vector<std::string>& files, const std::vector<std::string>& searches,
             const std::string& facet) {
    std::vector<std::string> arguments = {
        "--no-warnings", PAGE_DRIVER, chromium_path(), COMPANION_PATH,
        (scratch_.path() / "page").string(), scratch_.path().string(),
        (scratch_.path() / "record.json").string()};
    arguments.insert(arguments.end(), files.begin(), files.end());
    ::setenv("PAGE_SEARCHES", json(searches).dump().c_str(), 1);
    ::setenv("PAGE_FACET", facet.c_str(), 1);
    ::setenv("PAGE_SCREENSHOTS", SCREENSHOTS, 1);  // kept, to be looked at
    ::setenv("PAGE_DROP", files.back().c_str(), 1);  // dropped again at the end
    const auto result = test_support::run_process(NODE_PATH, arguments);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return json::parse(read_file(scratch_.path() / "record.json"));
  }

  ScratchDirectory scratch_;
};

TEST_F(WasmPageInBrowser, OpensDrawsComparesSearchesAndMakesNoRequest) {
  const std::vector<std::uint8_t> hostile = library_of_components({
      {.storage_name = "XSS", .full_name = std::string(hostile_name),
       .description = "</script><script>window.__pwned=2</script>",
       .pins = {{"<b>IN</b>", "1"}}, .parameters = {{"Note", "<svg onload=window.__pwned=3>"}}},
      {.storage_name = "OPAMP-BUFFER", .full_name = "OPAMP-BUFFER",
       .pins = {{"Y", "1"}, {"A", "2"}}, .parts = 2},
  });
  std::vector<std::string> files;
  // Whole paths without "..": Chromium reads no file through one.
  for (const fs::path& library : test_support::corpus_libraries()) {
    files.push_back(fs::canonical(library).string());
  }
  const std::size_t corpus_count = files.size();
  const std::string hostile_library = scratch_.write(std::string(hostile_file) + ".SchLib", hostile);
  files.push_back(hostile_library);
  files.push_back(scratch_.write("notlib.SchLib", std::string("not a library")));
  files.push_back(scratch_.write("pictures.SchLib", library_of_bmp_pictures()));
  const std::vector<std::uint8_t> cut(hostile.begin(), hostile.begin() + 1024);
  const std::string damaged = scratch_.write("damaged.SchLib", cut);

  files.push_back(damaged);
  const std::string gates = fs::canonical(fs::path(SOURCE_DIR) / "examples" / "gates.SchLib").string();
  files.push_back(gates);
  const std::string gates_index = std::to_string(files.size() - 1);
  ::setenv("PAGE_MODES",
           ("[[" + gates_index + ", \"DUAL_NAND\", 2, 1], [" + gates_index + ", \"DUAL_NAND\", 1, 1]]").c_str(), 1);
  // Chosen on their cards: the hostile component, then one of the example's.
  ::setenv("PAGE_CHOOSE", json::array({{corpus_count, hostile_name}, {files.size() - 1, "D_FLIPFLOP"}}).dump().c_str(), 1);
  const json record = drive(files, {"onerror", "svg onload"}, std::string(hostile_file));
  ASSERT_FALSE(record.contains("error")) << record.dump(1);

  // The same bytes as the companion, for every part drawn; a BMP picture, which the page makes
  // a PNG of with the browser's decoder and encoder, the same pixels as the companion's PNG.
  EXPECT_EQ(record["mismatches"], json::array()) << record.dump(1);
  EXPECT_EQ(record["modesCompared"], 2);  // the part and display-mode switches
  if (corpus_count > 0) {
    EXPECT_GT(record["compared"].get<int>(), 0);
    EXPECT_GT(record["kicadCompared"].get<int>(), 0);
  }
  // The BMP pictures: the corpus's title blocks (in both copies of the library of graphics) and
  // the library made here.
  const std::string made_here = "pictures: LOGO part 1";
  for (const auto& part : record["picturesCompared"]) {
    const std::string text = part.get<std::string>();
    EXPECT_TRUE(text == made_here || text.find("Standard Title Block") != std::string::npos) << text;
  }
  const json& pictures = record["picturesCompared"];
  EXPECT_NE(std::find(pictures.begin(), pictures.end(), made_here), pictures.end()) << pictures;
  if (corpus_count > 0) {
    EXPECT_EQ(record["picturesCompared"].size(), 3u);
  }
  SCOPED_TRACE("corpus libraries: " + std::to_string(corpus_count));

  // Nothing but the page itself and the drawings it made in memory, as its policy allows alone;
  // no console error; no script of the hostile names ran.
  EXPECT_TRUE(record["policy"].get<std::string>().starts_with("default-src 'none'; script-src 'sha256-"))
      << record["policy"];
  EXPECT_NE(record["policy"].get<std::string>().find("img-src blob:;"), std::string::npos);
  const std::string page_url = "file://" + (scratch_.path() / "page" / "index.html").string();
  for (const auto& url : record["requests"]) {
    const std::string text = url.get<std::string>();
    EXPECT_TRUE(text == page_url || text.starts_with("blob:null/")) << text;
  }
  EXPECT_EQ(record["consoleErrors"], json::array());
  EXPECT_TRUE(record["pwned"].is_null()) << record["pwned"];

  // A file that is no library and a damaged one: the companion's words beside the file's name.
  const auto said = run_companion({"list", damaged});
  const std::string prefix = "Error: " + damaged + ": ";
  ASSERT_TRUE(said.standard_error.starts_with(prefix)) << said.standard_error;
  std::string damaged_message = said.standard_error.substr(prefix.size());
  damaged_message.pop_back();  // the line feed
  EXPECT_EQ(record["failedLibraries"],
            json::array({{"damaged", damaged_message},
                         {"notlib", "not a symbol library (it is not a compound document)"}}));

  // The hostile names, found and shown as text: by name, by the library's file name, by a
  // parameter.
  const json& by_word = record["searches"]["onerror"];
  EXPECT_EQ(by_word["names"], json::array({hostile_name, "OPAMP-BUFFER"}));
  EXPECT_EQ(by_word["matches"], json::array({"", "library " + std::string(hostile_file)}));
  EXPECT_EQ(record["countText"], std::to_string(record["components"].get<int>()) + " components");
  const json& by_parameter = record["searches"]["svg onload"];
  EXPECT_EQ(by_parameter["names"], json::array({hostile_name}));
  EXPECT_EQ(by_parameter["matches"], json::array({"parameter Note <svg onload=window.__pwned=3>"}));
  // Only the hostile library is listed beside "All libraries" while it alone holds a match.
  ASSERT_EQ(by_word["facet"].size(), 2u) << by_word["facet"];
  EXPECT_EQ(by_word["facet"][1][0], hostile_file);

  // The library of the chosen components: a card's box does not open the card, the box in the
  // view of a component is the same choice; the file holds them in the order the page lists
  // them, as the companion's remove and merge write it.
  EXPECT_EQ(record["chosenOpenedDetail"], false);
  EXPECT_EQ(record["chosenInView"], json::array({json::array({true, "Download library of 2 chosen"}),
                                                 json::array({false, "Download library of 1 chosen"}),
                                                 json::array({true, "Download library of 2 chosen"})}));
  EXPECT_EQ(record["chosenButton"], "Download library of 2 chosen");
  EXPECT_EQ(record["chosenStatus"], "Library of 2 components written");
  EXPECT_EQ(record["chosenName"], "chosen.SchLib");
  const std::string chosen = record["chosenLibrary"].get<std::string>();
  const auto listed = run_companion({"list", chosen});
  EXPECT_EQ(listed.standard_output, "XSS\t" + std::string(hostile_name) + "\nD_FLIPFLOP\tD_FLIPFLOP\n")
      << listed.standard_error;
  const std::string hostile_part = (scratch_.path() / "hostile-part.SchLib").string();
  const std::string gates_part = (scratch_.path() / "gates-part.SchLib").string();
  const std::string merged = (scratch_.path() / "chosen-by-companion.SchLib").string();
  ASSERT_EQ(run_companion({"remove", "-o", hostile_part, hostile_library, "OPAMP-BUFFER"}).exit_status, 0);
  ASSERT_EQ(run_companion({"remove", "-o", gates_part, gates, "DUAL_NAND"}).exit_status, 0);
  ASSERT_EQ(run_companion({"merge", "-o", merged, hostile_part, gates_part}).exit_status, 0);
  EXPECT_TRUE(read_file(chosen) == read_file(merged));

  // A library dropped on the page is opened beside the others.
  EXPECT_EQ(record["dropped"], true);

  // A click on that library shows its components alone.
  EXPECT_EQ(record["afterFacetClick"]["names"], json::array({hostile_name, "OPAMP-BUFFER"}));
}

}  // namespace
