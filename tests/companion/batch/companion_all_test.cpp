// Whole libraries: `--all` writes every component of each library into its own folder under
// safe, distinct names with an index, and `catalogue` draws every part and writes one page
// whose embedded data lists every component. (The page in a browser: companion_catalogue_browser_test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::library_of_components;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;

// Listed in the compound file's name order: QX (no Data stream: cannot be drawn), U1, U2, U3.
std::vector<std::uint8_t> awkward_names() {
  // The full names are hard to use as file names: one holds a slash, two differ only in letter
  // case, and one is "..", which names the parent folder; U3 has two parts.
  return library_of_components({
      {.storage_name = "U1", .full_name = "Op/Amp", .description = "first", .pins = {{"IN", "1"}, {"OUT", "2"}}},
      {.storage_name = "U2", .full_name = "op/amp", .description = "second", .pins = {{"A", "1"}}},
      {.storage_name = "U3", .full_name = "..", .pins = {{"B", "7"}, {"C", "8"}, {"D", "9"}}, .parts = 2},
      {.storage_name = "QX", .full_name = "QX", .without_data = true},
  });
}

// A good library is followed by one that does not exist, so each row checks that one library's
// failure stops neither the others nor the files already written, while the exit status still
// becomes 1.
TEST(CompanionAll, EveryComponentGetsASafeDistinctFile) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("in/awkward.SchLib", awkward_names());
  const std::string missing = (scratch.path() / "in" / "missing.SchLib").string();
  const fs::path out = scratch.path() / "out";
  // A file, the component's full name, and the one-component run that makes the same content.
  struct File {
    std::string name;
    std::string component;
    std::vector<std::string> single;
  };
  struct Row {
    std::vector<std::string> command;
    std::vector<File> files;
  };
  // In these modes each component gives one file, whatever its parts. "/" becomes "%2F" and the
  // leading "." of ".." becomes "%2E", and "op/amp" gets "~2" because its escaped name equals
  // "Op%2FAmp" apart from letter case.
  const auto preview = [](const std::string& extension) {
    return std::vector<File>{{"Op%2FAmp" + extension, "Op/Amp", {"--component", "U1"}},
                             {"op%2Famp~2" + extension, "op/amp", {"--component", "U2"}},
                             {"%2E." + extension, "..", {"--component", "U3"}}};
  };
  // In the drawn rows a part number is added after a dot, so "%2E." plus ".1" plus ".json" gives
  // "%2E..1.json".
  const std::vector<Row> rows = {
      {{"svg", "--preview"}, preview(".svg")},
      {{"json"}, preview(".json")},
      {{"png", "--preview"}, preview(".png")},
      // Drawn: one file per part of a component of several parts.
      {{"json", "--drawn"},
       {{"Op%2FAmp.json", "Op/Amp", {"--component", "U1"}},
        {"op%2Famp~2.json", "op/amp", {"--component", "U2"}},
        {"%2E..1.json", "..", {"--component", "U3", "--part", "1"}},
        {"%2E..2.json", "..", {"--component", "U3", "--part", "2"}}}},
      // svg and pdf draw by default: a file per part too.
      {{"pdf"},
       {{"Op%2FAmp.pdf", "Op/Amp", {"--component", "U1"}},
        {"op%2Famp~2.pdf", "op/amp", {"--component", "U2"}},
        {"%2E..1.pdf", "..", {"--component", "U3", "--part", "1"}},
        {"%2E..2.pdf", "..", {"--component", "U3", "--part", "2"}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command.size() > 1 ? row.command[0] + " " + row.command[1] : row.command[0]);
    // Emptying the output folder first keeps each row's listing free of the files written by the
    // row before.
    fs::remove_all(out);
    std::vector<std::string> arguments = row.command;
    arguments.insert(arguments.end(), {"--all", "--verbose", "--out-dir", out.string(), library, missing});
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 1);
    // The library's path once per line; the component that cannot be drawn named.
    EXPECT_EQ(result.standard_error,
              "Error: " + library + ": QX: open /QX/Data: No such stream: \"/QX/Data\"\n"
              "Error: read .SchLib " + missing + ": No such file or directory (os error 2)\n");
    // With --verbose each written file gives one tab-separated line (library path, full name,
    // output path) in the expected order; QX writes no file and gets no line.
    std::string verbose;
    std::vector<std::string> entries = {"index.json"};
    for (const File& file : row.files) {
      verbose += library + "\t" + file.component + "\t" + (out / "awkward" / file.name).string() + "\n";
      entries.push_back(file.name);
    }
    EXPECT_EQ(result.standard_output, verbose);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(scratch.entries("out/awkward"), entries);
    // Only the folder named after the library's file stem is made; the missing library leaves no
    // folder.
    EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{"awkward"});

    // Each file is what the one-component run makes.
    for (const File& file : row.files) {
      // The single-component output is written over at the same path for every file, and then
      // compared byte for byte.
      const fs::path single = scratch.path() / "single";
      std::vector<std::string> one = row.command;
      one.insert(one.end(), file.single.begin(), file.single.end());
      one.insert(one.end(), {"-o", single.string(), library});
      ASSERT_EQ(run_companion(one).exit_status, 0) << file.name;
      EXPECT_EQ(read_file(out / "awkward" / file.name), read_file(single)) << file.name;
    }

    // The index lists 3 components, not 4: QX, which has no file, is left out, and entry 1 is
    // U2's.
    const auto index = nlohmann::json::parse(read_file(out / "awkward" / "index.json"));
    EXPECT_EQ(index["library"], library);
    ASSERT_EQ(index["components"].size(), 3u);
    EXPECT_EQ(index["components"][1],
              (nlohmann::json{{"name", "op/amp"}, {"storage_name", "U2"}, {"parts", 1},
                              {"files", {row.files[1].name}}}));
    // Only the rows with a file per part list four files; there U3's entry records 2 parts and two
    // files, while in the other rows it records 1 and one.
    const bool drawn = row.files.size() == 4;
    EXPECT_EQ(index["components"][2]["parts"], drawn ? 2 : 1);
    EXPECT_EQ(index["components"][2]["files"].size(), drawn ? 2u : 1u);
  }
}

// Library folders take their file stem, and stems equal apart from case get "~2" in argument
// order: "same" comes first and keeps its name. In the catalogue the stem index.html meets the
// page's own index.html, so that library's folder becomes "index.html~2".
TEST(CompanionAll, LibrariesOfOneNameGetTheirOwnFolders) {
  const ScratchDirectory scratch;
  const std::string first = scratch.write("a/same.SchLib", test_support::library_with_pins("R1", 1, 1));
  const std::string second = scratch.write("b/SAME.SchLib", test_support::library_with_pins("R2", 1, 1));
  const std::string third = scratch.write("c/index.html.SchLib", test_support::library_with_pins("R3", 1, 1));
  const auto all = run_companion({"svg", "--preview", "--all", "--out-dir", (scratch.path() / "all").string(), first, second});
  EXPECT_EQ(all.exit_status, 0) << all.standard_error;
  // The expected listing is in byte order, so "SAME~2" comes before "same".
  EXPECT_EQ(scratch.entries("all"), (std::vector<std::string>{"SAME~2", "same"}));
  EXPECT_EQ(scratch.entries("all/SAME~2"), (std::vector<std::string>{"R2.svg", "index.json"}));

  const auto catalogue =
      run_companion({"catalogue", "--out-dir", (scratch.path() / "cat").string(), first, second, third});
  EXPECT_EQ(catalogue.exit_status, 0) << catalogue.standard_error;
  EXPECT_EQ(scratch.entries("cat"), (std::vector<std::string>{"SAME~2", "index.html", "index.html~2", "same"}));
}

// Catalogue draws each part of each component as SVG; standard output stays empty, and the errors
// come in argument order.
TEST(CompanionAll, CatalogueWritesEveryDrawingAndThePage) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write("awkward.SchLib", awkward_names());
  const std::string broken = scratch.write("broken.SchLib", std::string("not a library"));
  const fs::path out = scratch.path() / "catalogue";
  const auto result = run_companion({"catalogue", "--out-dir", out.string(), broken, library});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  // The broken file's message on standard error differs from the one the page keeps for it further
  // down.
  EXPECT_EQ(result.standard_error,
            "Error: " + broken + ": not a symbol library (it is not a compound document)\n"
            "Error: " + library + ": QX: open /QX/Data: No such stream: \"/QX/Data\"\n");
  EXPECT_EQ(scratch.entries("catalogue"), (std::vector<std::string>{"awkward", "index.html"}));
  EXPECT_EQ(scratch.entries("catalogue/awkward"),
            (std::vector<std::string>{"%2E..1.svg", "%2E..2.svg", "Op%2FAmp.svg", "op%2Famp~2.svg"}));

  // The page's data: every library, the failed one with its message, every component.
  const std::string page = read_file(out / "index.html");
  const std::string open = R"(<script id="catalogue-data" type="application/json">)";
  // The embedded JSON is cut out between the script element's opening tag and the next "</script>"
  // and parsed.
  const std::size_t begin = page.find(open) + open.size();
  const auto data = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  // Each with the name of its folder, which the page searches too.
  const std::string folder = scratch.path().filename().string();
  EXPECT_EQ(data["libraries"],
            (nlohmann::json{{{"name", "broken"}, {"path", broken}, {"dir", "broken"}, {"folder", folder},
                             {"error", "not an OLE2 compound document (bad magic)"}},
                            {{"name", "awkward"}, {"path", library}, {"dir", "awkward"},
                             {"folder", folder}, {"count", 4}}}));
  // Unlike the index of the --all run, the page lists QX as well, first, in the compound file's
  // name order.
  ASSERT_EQ(data["components"].size(), 4u);
  const auto& qx = data["components"][0];
  // QX's entry keeps the open message of standard error without the library path and component
  // prefix, and an empty array.
  EXPECT_EQ(qx["n"], "QX");
  EXPECT_EQ(qx["e"], "open /QX/Data: No such stream: \"/QX/Data\"");
  EXPECT_EQ(qx["f"], nlohmann::json::array());
  const auto& u1 = data["components"][1];
  // These values are the ones awkward_names gave U1: its full name, storage name, description, and
  // "2" and "OUT" for its second pin.
  EXPECT_EQ(u1["n"], "Op/Amp");
  EXPECT_EQ(u1["s"], "U1");
  EXPECT_EQ(u1["d"], "first");
  EXPECT_EQ(u1["l"], 1);
  EXPECT_EQ(u1["k"], 1);
  EXPECT_EQ(u1["f"], nlohmann::json{"Op%2FAmp.svg"});
  ASSERT_EQ(u1["p"].size(), 2u);
  EXPECT_EQ(u1["p"][1][0], "2");
  EXPECT_EQ(u1["p"][1][1], "OUT");
  EXPECT_FALSE(u1.contains("e"));
  // Two parts: a drawing each, and each pin with its part.
  const auto& u3 = data["components"][3];
  EXPECT_EQ(u3["k"], 2);
  EXPECT_EQ(u3["f"], (nlohmann::json{"%2E..1.svg", "%2E..2.svg"}));
  // The expected order, 7 and 9 before 8, follows the part each pin lies on, not the order in
  // which awkward_names lists them.
  EXPECT_EQ(u3["p"], (nlohmann::json{{"7", "B", "input", 1}, {"9", "D", "input", 1}, {"8", "C", "input", 2}}));
}

// --all with --display-mode M leaves out the components without that mode, and says how many.
TEST(CompanionAll, ComponentsWithoutTheDisplayModeAreSkipped) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "modes.SchLib",
      library_of_components({
          {.storage_name = "U1", .full_name = "Gate", .pins = {{"A", "1"}}, .display_modes = 2},
          {.storage_name = "U2", .full_name = "Plain", .pins = {{"B", "1"}}},
          {.storage_name = "U3", .full_name = "Other", .pins = {{"C", "1"}}},
      }));
  const fs::path out = scratch.path() / "out";
  const auto result = run_companion(
      {"svg", "--all", "--drawn", "--display-mode", "1", "--out-dir", out.string(), library});
  // Skipping is not a failure: the status stays 0, and the count goes to standard error without
  // the "Error: " prefix.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, library + ": skipped 2 components without display mode 1\n");
  // Only Gate, whose component has two display modes, gives a file.
  EXPECT_EQ(scratch.entries("out/modes"), (std::vector<std::string>{"Gate.svg", "index.json"}));
}

}  // namespace
