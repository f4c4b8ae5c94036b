// File names for components: each name made safe as one file name, and every file of a
// directory distinct, letter case aside, with suffixes that depend only on the order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/output/file_names.hpp"

namespace {

using namespace std::literals;
using companion::FileNamer;
using companion::safe_file_stem;

TEST(FileNames, UnsafeBytesAreEscaped) {
  struct Row {
    std::string name;
    std::string stem;
  };
  const Row rows[] = {
      {"LM358", "LM358"},
      {"OPA 2134 (dual)", "OPA 2134 (dual)"},
      {"", "_"},
      {".", "%2E"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a.b.", "a.b."},
      {"A/B", "A%2FB"},
      {"A\\B", "A%5CB"},
      {"50%", "50%25"},
      {"A%2FB", "A%252FB"},  // an escape in the name does not read as one
      {"a\0b"s, "a%00b"},
      {"tab\there\nline\x7f", "tab%09here%0Aline%7F"},
      {"µA741 Ω", "µA741 Ω"},                    // well-formed UTF-8 is kept
      {"bad\xC0\xAF", "bad%C0%AF"},               // an overlong "/" is not a "/"
      {"cut\xE2\x82", "cut%E2%82"},               // a character cut short
      {"surrogate\xED\xA0\x80", "surrogate%ED%A0%80"},
      {"<script>alert(1)</script>", "<script>alert(1)<%2Fscript>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(safe_file_stem(row.name), row.stem);
  }
}

TEST(FileNames, LongNamesAreCutAtACharacterBoundary) {
  const std::string ascii(400, 'x');
  EXPECT_EQ(safe_file_stem(ascii), std::string(companion::longest_file_stem, 'x'));

  // Two-byte characters after one ASCII byte: the cut may not split one.
  std::string wide = "x";
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  const std::string stem = safe_file_stem(wide);
  EXPECT_EQ(stem.size(), companion::longest_file_stem - 1);
  EXPECT_EQ(stem.back(), '\xA9');

  // Nor an escape.
  const std::string slashes = std::string(companion::longest_file_stem - 1, 'x') + "/";
  EXPECT_EQ(safe_file_stem(slashes), std::string(companion::longest_file_stem - 1, 'x'));
}

TEST(FileNames, CollisionsGetStableSuffixes) {
  FileNamer namer(".svg", {"index.json"});
  struct Row {
    std::string component;
    int parts;
    std::vector<std::string> files;
  };
  const Row rows[] = {
      {"LM358", 0, {"LM358.svg"}},
      {"lm358", 0, {"lm358~2.svg"}},          // differs only in letter case
      {"LM358", 0, {"LM358~3.svg"}},          // the same name again
      {"A/B", 0, {"A%2FB.svg"}},
      {"A%2FB", 0, {"A%252FB.svg"}},         // no collision with the escaped one
      {"Quad", 2, {"Quad.1.svg", "Quad.2.svg"}},
      {"Quad.1", 0, {"Quad.1~2.svg"}},        // a part's file is taken too
      {"Quad", 2, {"Quad~2.1.svg", "Quad~2.2.svg"}},
      {"LM358~2", 0, {"LM358~2~2.svg"}},      // a suffixed name is taken like any other
      {"", 0, {"_.svg"}},
      {"_", 0, {"_~2.svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.component);
    EXPECT_EQ(namer.name(row.component, row.parts), row.files);
  }

  FileNamer json_namer(".json", {"index.json"});
  EXPECT_EQ(json_namer.name("INDEX"), std::vector<std::string>{"INDEX~2.json"});
  EXPECT_EQ(json_namer.name("index"), std::vector<std::string>{"index~3.json"});
}

TEST(FileNames, ManyNamesakesCostOneTryEach) {
  // Linear, not quadratic: 20,000 components of one name are named at once.
  FileNamer namer(".svg");
  std::vector<std::string> last;
  for (int i = 0; i < 20000; ++i) last = namer.name("R");
  EXPECT_EQ(last, std::vector<std::string>{"R~20000.svg"});
}

TEST(FileNames, IndexDocumentListsEveryFile) {
  const std::vector<companion::ComponentFiles> components = {
      {.name = "Quad op-amp", .storage_name = "QUAD", .parts = 2, .files = {"Quad op-amp.1.svg", "Quad op-amp.2.svg"}},
      {.name = "A/B", .storage_name = "AB", .parts = 1, .files = {"A%2FB.svg"}},
  };
  EXPECT_EQ(companion::index_document("lib/x.SchLib", components).dump(),
            R"({"components":[{"files":["Quad op-amp.1.svg","Quad op-amp.2.svg"],"name":"Quad op-amp",)"
            R"("parts":2,"storage_name":"QUAD"},{"files":["A%2FB.svg"],"name":"A/B","parts":1,)"
            R"("storage_name":"AB"}],"library":"lib/x.SchLib"})");
}

}  // namespace
