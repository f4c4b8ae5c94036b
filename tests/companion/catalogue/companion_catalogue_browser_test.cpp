// The catalogue page in a real browser: headless Chromium loads it from the file system and a
// driver script, added to a copy of the page, works it as a person would (searches typed and
// linked, the list of libraries, the order, the pin table, printing) and writes what it saw into
// the page, which Chromium then prints: one browser run for all of it. A second run takes a
// screenshot. Skipped when Chromium is not installed (`scripts/setup browser` installs it).
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cairo_image.hpp"
#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::chromium_path;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using nlohmann::json;
using test_support::library_of_components;
using test_support::TestComponent;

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

// Works the page in steps, each synchronous, and records what the page shows after each: the
// cards in their order (by place on the grid) with the line saying where the search found
// them, the count line, the list of libraries and the fragment. FRAGMENTS is the table of linked
// views to open. The record goes into a <pre> as JSON whose "<", ">" and "&" are escaped, so the
// printed page holds it verbatim.
constexpr std::string_view driver = R"js(
<script>
window.addEventListener("load", () => {
  const out = {};
  const $ = (id) => document.getElementById(id);
  const text = (node) => (node ? node.textContent : null);
  const view = () => {
    const cards = Array.from(document.querySelectorAll("#grid .card"))
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top) || parseFloat(a.style.left) - parseFloat(b.style.left));
    return {
      hash: location.hash, search: $("search").value, sort: $("sort").value,
      names: cards.map((c) => text(c.querySelector(".name"))),
      matches: cards.map((c) => text(c.querySelector(".match"))),
      libraries: cards.map((c) => text(c.querySelector(".tail"))),
      count: $("count").textContent,
      open: $("detail").hidden ? "" : $("detail-name").textContent,
      facet: Array.from(document.querySelectorAll("#facet li:not([hidden]) button")).map((b) =>
        [text(b.querySelector(".tail")), text(b.querySelector(".n")), b.getAttribute("aria-pressed")]),
    };
  };
  const link = (fragment) => {
    history.replaceState(null, "", fragment || location.pathname);
    window.dispatchEvent(new HashChangeEvent("hashchange"));
    return view();
  };
  const type = (words) => {
    $("search").value = words;
    $("search").dispatchEvent(new Event("input"));
    $("search").dispatchEvent(new Event("change"));
    return view();
  };
  const facetButton = (label) => Array.from(document.querySelectorAll("#facet button"))
    .find((b) => b.querySelector(".tail").textContent === label);
  const pinRows = () => Array.from(document.querySelectorAll("#detail-pins tr")).map((row) =>
    Array.from(row.cells).map((cell) => {
      const over = Array.from(cell.querySelectorAll(".overline")).map((span) => span.textContent);
      return over.length ? cell.textContent + " overlined " + over.join("|") : cell.textContent;
    }));
  try {
    out.scripts = document.querySelectorAll("script").length;
    out.markup = document.querySelectorAll("#grid b, #grid script").length;
    out.failed = Array.from(document.querySelectorAll("#facet .failed")).map((item) =>
      [text(item.querySelector(".tail")), text(item.querySelector(".error")) !== ""]);
    out.linked = FRAGMENTS.map(link);

    // By hand: a search, a library, an order; then the fragment alone gives the same view.
    link("");
    out.typed = type("opamp");
    facetButton("Microcontrollers").click();
    out.library = view();
    $("sort").value = "pins";
    $("sort").dispatchEvent(new Event("change"));
    out.sorted = view();
    const hash = location.hash;
    link("");
    out.relinked = link(hash);
    facetButton("All libraries").click();
    out.unfiltered = view();

    // The pin table of one component.
    link("");
    Array.from(document.querySelectorAll("#grid .card")).find((c) => c.querySelector(".name").textContent === "MCU10").click();
    out.detail = { hash: location.hash, library: $("detail-library").textContent, pins: pinRows() };
    const header = (label) => Array.from(document.querySelectorAll(".pins th button")).find((b) => b.textContent === label);
    header("Name").click();
    out.detail.byName = pinRows();
    header("Name").click();
    out.detail.byNameDown = pinRows();
    out.detail.sortMark = document.querySelectorAll(".pins th")[1].getAttribute("aria-sort");
    $("close").click();

    // Printing: the page's print rules applied to the screen, as the browser applies them to paper.
    link("#q=opamp");
    window.dispatchEvent(new Event("beforeprint"));
    const print = Array.from(document.styleSheets).flatMap((sheet) => Array.from(sheet.cssRules))
      .filter((rule) => rule.media && rule.media.mediaText === "print")
      .flatMap((rule) => Array.from(rule.cssRules, (inner) => inner.cssText));
    const emulated = document.createElement("style");
    emulated.textContent = print.join("\n");
    document.head.append(emulated);
    const shown = (node) => node.getClientRects().length > 0;
    const cells = Array.from(document.querySelectorAll("#sheet-cells .cell"));
    const box = (node) => node.getBoundingClientRect();
    out.print = {
      rules: print.length, search: shown($("search")), facet: shown($("facet")), grid: shown($("grid")),
      what: $("sheet-what").textContent,
      names: cells.map((cell) => text(cell.querySelector("figcaption"))),
      images: cells.map((cell) => cell.querySelectorAll("img").length),
      tops: cells.map((cell) => Math.round(box(cell).top)),
      lefts: cells.map((cell) => Math.round(box(cell).left)),
      nameUnderImage: cells.every((cell) => {
        const image = cell.querySelector("img");
        return !image || box(cell.querySelector("figcaption")).top >= box(image).bottom - 0.5;
      }),
    };
    emulated.remove();
    window.dispatchEvent(new Event("afterprint"));
    out.print.afterwards = document.querySelectorAll("#sheet-cells .cell").length;
  } catch (error) {
    out.error = String(error) + "\n" + error.stack;
  }
  const record = document.createElement("pre");
  record.id = "driver-record";
  record.textContent = JSON.stringify(out).replace(/[<>&\u00a0]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
  document.body.append(record);
});
</script>
)js";

class CatalogueInBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (chromium_path().empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup browser)";
    const std::string opamps = scratch_.write(
        "analog/ti_Analog_OpAmps.SchLib",
        library_of_components({
            {.storage_name = "LM358", .full_name = "LM358", .description = "Dual op-amp",
             .pins = {{"OUT", "1"}, {"IN-", "2"}, {"IN+", "3"}}},
            {.storage_name = "TL072", .full_name = "TL072", .description = "JFET input",
             .pins = {{"OUTA", "1"}, {"OUTB", "7"}, {"IN+", "3"}, {"V+", "8"}}, .parts = 2},
        }));
    const std::string controllers = scratch_.write(
        "digital/Microcontrollers.SchLib",
        library_of_components({
            {.storage_name = "MCU10", .full_name = "MCU10", .description = "Controller",
             .pins = {{"R\\E\\S\\E\\T\\", "10"}, {"OPAMP1_VINP", "9"}, {"PA2", "2"},
                      {"SDO/R\\D\\Y\\", "1"}, {"PA3", "J3"}}},
            {.storage_name = "MCU9", .full_name = "MCU9", .description = "Controller",
             .pins = {{"NANDRDY", "1"}}},
            {.storage_name = "OPAMP-BUFFER", .full_name = "OPAMP-BUFFER", .pins = {{"DRDY", "1"}}},
        }));
    const std::string regulators = scratch_.write(
        "power-supply/LinearVReg.SchLib",
        library_of_components({
            {.storage_name = "LDO", .full_name = "LDO", .description = "Regulator",
             .pins = {{"VIN", "1"}, {"VOUTR", "5"}, {"GND", "J17"}},
             .parameters = {{"Family", "Not an OpAmp"}}},
            {.storage_name = "XSS", .full_name = "<script>alert(1)</script>",
             .description = "</script><b>bold</b> & more", .pins = {{"ZZ", "9"}}},
        }));
    const std::string broken = scratch_.write("broken.SchLib", std::string("not a library"));
    const auto result = run_companion(
        {"catalogue", "--out-dir", out().string(), broken, opamps, controllers, regulators});
    ASSERT_EQ(result.exit_status, 1) << result.standard_error;  // the broken library
    ASSERT_TRUE(fs::exists(out() / "index.html"));
  }

  fs::path out() const { return scratch_.path() / "catalogue"; }

  /// The driver's record of the page, after opening each of `fragments` in turn and the rest.
  json drive(const std::vector<std::string>& fragments) {
    std::string page = read_file(out() / "index.html");
    std::string script(driver);
    script.replace(script.find("FRAGMENTS"), 9, json(fragments).dump());
    page.insert(page.rfind("</body>"), script);
    std::ofstream(out() / "driven.html") << page;
    const auto result = run_chromium(scratch_.path() / "profile",
                                     {"--dump-dom", "file://" + (out() / "driven.html").string()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string& dom = result.standard_output;
    const std::string open = "<pre id=\"driver-record\">";
    const std::size_t begin = dom.find(open);
    if (begin == std::string::npos) {
      return json::object({{"error", "no record in the page:\n" + dom}});
    }
    const std::size_t end = dom.find("</pre>", begin);
    return json::parse(dom.substr(begin + open.size(), end - begin - open.size()));
  }

  ScratchDirectory scratch_;
};

using Names = std::vector<std::string>;

TEST_F(CatalogueInBrowser, SearchFacetSortFragmentPinsAndPrintInOneRun) {
  struct Row {
    std::string fragment;
    Names names;            // in the order shown
    std::string open = "";  // the full name of the component open, if any
  };
  const Row rows[] = {
      // Natural name order: MCU9 before MCU10.
      {"", {"<script>alert(1)</script>", "LDO", "LM358", "MCU9", "MCU10", "OPAMP-BUFFER", "TL072"}},
      // Ranked: the name, then the library's file name (words run together or not, any letter
      // case), then a parameter, then a pin name; by name within a rank.
      {"#q=opamp", {"OPAMP-BUFFER", "LM358", "TL072", "LDO", "MCU10"}},
      {"#q=op-amps", {"LM358", "TL072"}},
      {"#q=power-", {"<script>alert(1)</script>", "LDO"}},  // the library's folder
      {"#q=voutr", {"LDO"}},                              // a pin name, any letter case
      {"#q=OUT", {"LM358", "LDO", "TL072"}},              // a pin named OUT before VOUTR, OUTA
      {"#q=j17", {"LDO"}},                                // a pin designator
      {"#q=regulator", {"LDO"}},                          // the description
      {"#q=reset", {"MCU10"}},                            // a name as shown, without overline marks
      {"#q=dual%20in%2B", {"LM358"}},                     // every word must match
      {"#q=in+", {"LM358", "TL072"}},                     // "+" typed into the address is a plus
      {"#q=in+opamps", {}},
      {"#q=opamp%20vinp", {"MCU10"}},
      {"#q=nothing-like-this", {}},
      // A pin's whole name ranks above a part of one, whatever the names' order.
      {"#q=drdy", {"OPAMP-BUFFER", "MCU9"}},
      // A component opened by its storage name or by its full name (which holds a "/").
      {"#c=LinearVReg%2FXSS",
       {"<script>alert(1)</script>", "LDO", "LM358", "MCU9", "MCU10", "OPAMP-BUFFER", "TL072"},
       "<script>alert(1)</script>"},
      {"#c=LinearVReg%2F%3Cscript%3Ealert(1)%3C%2Fscript%3E",
       {"<script>alert(1)</script>", "LDO", "LM358", "MCU9", "MCU10", "OPAMP-BUFFER", "TL072"},
       "<script>alert(1)</script>"},
      {"#sort=pins",
       {"MCU10", "TL072", "LDO", "LM358", "<script>alert(1)</script>", "MCU9", "OPAMP-BUFFER"}},
      {"#sort=parts&q=out", {"TL072", "LDO", "LM358"}},
      {"#lib=LinearVReg", {"<script>alert(1)</script>", "LDO"}},
      // Unknown values are left aside: all libraries, best match.
      {"#lib=unknown&sort=sideways&q=mcu", {"MCU9", "MCU10"}},
  };
  std::vector<std::string> fragments;
  for (const Row& row : rows) fragments.push_back(row.fragment);
  const json record = drive(fragments);
  ASSERT_FALSE(record.contains("error")) << record["error"].get<std::string>();

  ASSERT_EQ(record["linked"].size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].fragment);
    EXPECT_EQ(record["linked"][k]["names"].get<Names>(), rows[k].names);
    EXPECT_EQ(record["linked"][k]["open"], rows[k].open);
  }
  // Where each was found, and how many by each field.
  const json& opamp = record["linked"][1];
  EXPECT_EQ(opamp["matches"].get<Names>(),
            (Names{"", "library ti_Analog_OpAmps", "library ti_Analog_OpAmps",
                   "parameter Family Not an OpAmp", "pin OPAMP1_VINP"}));
  EXPECT_EQ(opamp["count"],
            "5 of 7 components found: 1 by name, 2 by library, 1 by parameter, 1 by pin");
  EXPECT_EQ(record["linked"][2]["matches"].get<Names>(),
            (Names{"library ti_Analog_OpAmps", "library ti_Analog_OpAmps"}));
  EXPECT_EQ(record["linked"][3]["matches"].get<Names>(),
            (Names{"folder power-supply", "folder power-supply"}));
  EXPECT_EQ(record["linked"][6]["matches"].get<Names>(), Names{"pin designator J17"});
  EXPECT_EQ(record["linked"][0]["count"], "7 components");
  EXPECT_EQ(record["linked"][10]["search"], "in+");
  EXPECT_EQ(record["linked"][14]["matches"].get<Names>(), (Names{"pin DRDY", "pin NANDRDY"}));
  EXPECT_EQ(record["linked"][14]["count"], "2 of 7 components found: 2 by pin");
  EXPECT_EQ(record["linked"][20]["search"], "mcu");
  EXPECT_EQ(record["linked"][20]["sort"], "");
  EXPECT_EQ(record["linked"][0]["libraries"][2], "ti_Analog_OpAmps");

  // The list of libraries: all of them with their counts, natural order; with a search only
  // those with matches; the chosen one pressed.
  EXPECT_EQ(record["linked"][0]["facet"],
            json::parse(R"([["All libraries","7","true"],["LinearVReg","2","false"],
                            ["Microcontrollers","3","false"],
                            ["ti_Analog_OpAmps","2","false"]])"));
  EXPECT_EQ(record["typed"]["facet"],
            json::parse(R"([["All libraries","5","true"],["LinearVReg","1","false"],
                            ["Microcontrollers","2","false"],["ti_Analog_OpAmps","2","false"]])"));
  EXPECT_EQ(record["typed"]["hash"], "#q=opamp");
  EXPECT_EQ(record["library"]["names"].get<Names>(), (Names{"OPAMP-BUFFER", "MCU10"}));
  EXPECT_EQ(record["library"]["facet"][2], json::parse(R"(["Microcontrollers","2","true"])"));
  EXPECT_EQ(record["library"]["count"], "2 of 7 components found: 1 by name, 1 by pin");
  EXPECT_EQ(record["sorted"]["names"].get<Names>(), (Names{"MCU10", "OPAMP-BUFFER"}));
  EXPECT_EQ(record["sorted"]["hash"], "#q=opamp&lib=Microcontrollers&sort=pins");
  // The fragment alone reproduces the view.
  for (const char* key : {"names", "matches", "count", "facet", "search", "sort"}) {
    EXPECT_EQ(record["relinked"][key], record["sorted"][key]) << key;
  }
  EXPECT_EQ(record["unfiltered"]["hash"], "#q=opamp&sort=pins");
  EXPECT_EQ(record["unfiltered"]["names"].get<Names>(),
            (Names{"MCU10", "TL072", "LDO", "LM358", "OPAMP-BUFFER"}));

  // The pin table: natural designator order, names with their overlines, the electrical type,
  // sorted by a column on a click and the other way on a second.
  const json& detail = record["detail"];
  EXPECT_EQ(detail["hash"], "#c=Microcontrollers%2FMCU10");
  EXPECT_EQ(detail["library"],
            "Library file " + (scratch_.path() / "digital" / "Microcontrollers.SchLib").string());
  EXPECT_EQ(detail["pins"], json::parse(R"([["1","SDO/RDY overlined RDY","input","all"],
      ["2","PA2","input","all"],["9","OPAMP1_VINP","input","all"],
      ["10","RESET overlined RESET","input","all"],["J3","PA3","input","all"]])"));
  std::vector<std::string> names;
  for (const auto& row : detail["byName"]) names.push_back(row[1]);
  EXPECT_EQ(names, (Names{"OPAMP1_VINP", "PA2", "PA3", "RESET overlined RESET",
                          "SDO/RDY overlined RDY"}));
  names.clear();
  for (const auto& row : detail["byNameDown"]) names.push_back(row[1]);
  EXPECT_EQ(names, (Names{"SDO/RDY overlined RDY", "RESET overlined RESET", "PA3", "PA2",
                          "OPAMP1_VINP"}));
  EXPECT_EQ(detail["sortMark"], "descending");

  // On paper: no search box, no list of libraries or cards; a cell per component shown, in its
  // order, with its drawing and its name under it, four to a row.
  const json& print = record["print"];
  EXPECT_GT(print["rules"].get<int>(), 0);
  EXPECT_FALSE(print["search"].get<bool>());
  EXPECT_FALSE(print["facet"].get<bool>());
  EXPECT_FALSE(print["grid"].get<bool>());
  EXPECT_EQ(print["what"], "search \u201copamp\u201d \u00b7 5 components");
  EXPECT_EQ(print["names"], record["linked"][1]["names"]);
  EXPECT_EQ(print["images"], json::parse("[1,1,1,1,1]"));
  const auto tops = print["tops"].get<std::vector<int>>();
  const auto lefts = print["lefts"].get<std::vector<int>>();
  ASSERT_EQ(tops.size(), 5u);
  EXPECT_TRUE(tops[0] == tops[1] && tops[1] == tops[2] && tops[2] == tops[3]);
  EXPECT_TRUE(lefts[0] < lefts[1] && lefts[1] < lefts[2] && lefts[2] < lefts[3]);
  EXPECT_GT(tops[4], tops[0]);
  EXPECT_EQ(lefts[4], lefts[0]);
  EXPECT_TRUE(print["nameUnderImage"].get<bool>());
  EXPECT_EQ(print["afterwards"], 0);

  // Names are text: only the page's two script elements and the driver's; the library that could
  // not be read is listed with its message.
  EXPECT_EQ(record["scripts"], 3);
  EXPECT_EQ(record["markup"], 0);
  EXPECT_EQ(record["failed"], json::parse(R"([["broken", true]])"));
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
