// The root storage's listing (in-order walk of the sibling tree), directory names, and stream
// lookup by path.
#include <gtest/gtest.h>

#include <optional>

#include "support/cfb_test_support.hpp"
#include "support/matchers.hpp"

namespace {

using namespace cfb_test;
using namespace std::literals;
using test_support::storage;
using test_support::stream;

std::vector<std::string> names_of(const std::vector<cfb::ChildEntry>& children) {
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.name);
  return names;
}

TEST(CfbDirectory, ListsTheRootsChildrenInNameOrder) {
  const CfbImage image = library_image();
  const auto file = open(image);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  const auto children = file->root_children();
  // Shorter names first, then by upper-case form: R1 is the first component.
  EXPECT_EQ(names_of(children), (std::vector<std::string>{"R1", "CAP", "RES", "FileHeader"}));
  ASSERT_EQ(children.size(), 4U);
  EXPECT_EQ(children[0].type, cfb::ObjectType::storage);
  EXPECT_EQ(children[3].type, cfb::ObjectType::stream);
}

TEST(CfbDirectory, ListingFollowsTheTreeNotTheEntryOrder) {
  // Entries written in the order RES, CAP, R1 and linked as a chain of right siblings.
  CfbOptions options;
  options.shape = test_support::SiblingShape::chain;
  const CfbImage image = test_support::build_cfb(
      storage("", {storage("RES"), storage("CAP"), storage("R1")}), options);
  const auto file = open(image);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(names_of(file->root_children()), (std::vector<std::string>{"R1", "CAP", "RES"}));
}

// Real writers make sibling trees thousands deep: nothing may recurse on them.
TEST(CfbDirectory, DeepSiblingChains) {
  for (const auto shape :
       {test_support::SiblingShape::chain, test_support::SiblingShape::balanced}) {
    SCOPED_TRACE(shape == test_support::SiblingShape::chain ? "chain" : "balanced");
    std::vector<CfbNode> children;
    std::vector<std::string> expected;
    for (int i = 0; i < 10000; ++i) {
      std::string name = std::to_string(100000 + i);
      expected.push_back(name);
      children.push_back(storage(name, {stream("Data", name)}));
    }
    CfbOptions options;
    options.shape = shape;
    const CfbImage image = test_support::build_cfb(storage("", std::move(children)), options);
    const auto file = open(image);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(names_of(file->root_children()), expected);
    const auto last = file->open_stream("/109999/Data");
    ASSERT_TRUE(last.has_value()) << last.error().message;
    EXPECT_EQ(last->entry_index, image.entry_index("/109999/Data"));
  }
}

// Rewrites the name of the first root child (R1), which must stay the leftmost in name order.
TEST(CfbDirectory, NamesAreDecodedFromUtf16) {
  struct Case {
    std::string_view name;
    std::u16string_view units;
    std::uint16_t length;  // in bytes, the terminating NUL included
    std::string_view expected;
  };
  const Case cases[] = {
      {"length 0", u"", 0, ""},
      {"length 2", u"", 2, ""},
      {"no terminating NUL", u"ABC", 6, "AB"},
      {"NUL inside", u"R\0"sv, 6, "R\0"sv},
      {"surrogate pair", u"\xD83D\xDE00", 6, "\xF0\x9F\x98\x80"},
      {"two-byte and three-byte forms", u"\u00C4\u20AC", 6, "\xC3\x84\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CfbImage image = library_image();
    const std::size_t base = entry_field(image, "/R1", 0);
    for (std::size_t i = 0; i < 32; ++i) {
      image.put_u16(base + 2 * i, i < c.units.size() ? static_cast<std::uint16_t>(c.units[i]) : 0);
    }
    image.put_u16(base + entry_name_length_offset, c.length);
    const auto file = open(image);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const auto children = file->root_children();
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children[0].name, c.expected);
  }
}

TEST(CfbDirectory, OpensStreamsByPath) {
  const CfbImage image = test_support::build_cfb(
      storage("", {storage("R1", {stream("Data", "r1")}), storage("RES"), stream("Data", "root"),
                   storage("a\"b", {stream("Data", "quoted")}),
                   storage("\u00C4rger", {stream("Data", "umlaut")})}));
  const auto file = open(image);
  ASSERT_TRUE(file.has_value()) << file.error().message;

  struct Case {
    std::string_view path;
    std::string_view found;  // the entry's path, or empty when the open fails
    std::string_view message = {};
  };
  const Case cases[] = {
      {"/R1/Data", "/R1/Data"},
      {"/r1/DATA", "/R1/Data"},
      {"R1/data", "/R1/Data"},
      {"//R1//Data/", "/R1/Data"},
      {"/./R1/./Data/.", "/R1/Data"},
      {"/RES/../R1/Data", "/R1/Data"},
      {"/missing/../R1/Data", "/R1/Data"},
      {"//Data", "/Data"},
      {"/./Data", "/Data"},
      {"/a\"b/data", "/a\"b/Data"},
      {"/\u00E4RGER/Data", "/\u00C4rger/Data"},
      {"/../Data", "", "Invalid path (must be within root)"},
      {"/R1/../../R1/Data", "", "Invalid path (must be within root)"},
      {"/RES/Data", "", "No such stream: \"/RES/Data\""},
      {"/missing/Data", "", "No such stream: \"/missing/Data\""},
      {"/R1/Data/more", "", "No such stream: \"/R1/Data/more\""},
      {"/./R1//Nope", "", "No such stream: \"/R1/Nope\""},
      {"/a\"b/Nope", "", "No such stream: \"/a\\\"b/Nope\""},
      {"/R1/Da\tta", "", "No such stream: \"/R1/Da\\tta\""},
      {"/R1", "", "Not a stream: \"/R1\""},
      {"/R1/Data/..", "", "Not a stream: \"/R1\""},
      {"/", "", "Not a stream: \"/\""},
      {"", "", "Not a stream: \"/\""},
      {"..", "", "Invalid path (must be within root)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto opened = file->open_stream(c.path);
    if (c.found.empty()) {
      EXPECT_TRUE(fails_with(opened, c.message));
      continue;
    }
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->entry_index, image.entry_index(c.found));
  }
  EXPECT_FALSE(file->open_stream("/R1/\xFF").has_value()) << "not UTF-8: matches no name";
}

// A search by name walks the sibling tree down from the root; the opening checks only hold an
// entry against its direct siblings, so a tree may list an entry deeper down that no search
// reaches. Makes the balanced tree B(A, C) into B(A(-, C), -): listed A, C, B, and a search
// for C goes right of B and ends there. `rename` rewrites C's one-unit name (to "b": then the
// search for it stops at B).
void move_right_child_down(CfbImage& image, std::optional<char16_t> rename = std::nullopt) {
  const std::uint32_t c = image.entry_index("/C");
  image.put_u32(entry_field(image, "/B", entry_right_sibling_offset), no_stream);
  image.put_u32(entry_field(image, "/A", entry_right_sibling_offset), c);
  if (rename) image.put_u16(image.entry_offset(c), *rename);
}

// A stream below a listed storage, found from the storage's entry: what the path gives, with
// the same messages, whatever the shape of the root's sibling tree.
TEST(CfbDirectory, OpensStreamsBelowAListedStorage) {
  const CfbImage chain = test_support::build_cfb(
      storage("", {storage("R1", {stream("Data", "r1")}), storage("RES"),
                   storage("a\"b", {stream("Data", "quoted"), storage("Sub")})}),
      {.shape = test_support::SiblingShape::chain});
  const CfbNode three = storage("", {stream("A", "a"), storage("B", {stream("Data", "b")}),
                                     storage("C", {stream("Data", "c")})});
  CfbImage out_of_reach = test_support::build_cfb(three);
  move_right_child_down(out_of_reach);
  CfbImage found_by_equal_name = test_support::build_cfb(three);
  move_right_child_down(found_by_equal_name, u'b');
  struct Row {
    const char* name;
    const CfbImage* image;
    std::vector<std::string> listed;
    std::vector<std::string> found;  // the entry a search by each listed name finds
  };
  const Row rows[] = {
      {"chain", &chain, {"R1", "a\"b", "RES"}, {"/R1", "/a\"b", "/RES"}},
      {"out of reach", &out_of_reach, {"A", "C", "B"}, {"/A", "", "/B"}},
      {"found by an equal name", &found_by_equal_name, {"A", "b", "B"}, {"/A", "/B", "/B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto file = open(*row.image);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const auto children = file->root_children();
    ASSERT_EQ(names_of(children), row.listed);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const cfb::ChildEntry& child = children[i];
      EXPECT_EQ(child.found_by_name,
                row.found[i].empty() ? no_stream : row.image->entry_index(row.found[i]))
          << child.name;
      for (const std::string_view name : {"Data"sv, "DATA"sv, "Sub"sv, "Nope"sv}) {
        const std::string path = "/" + child.name + "/" + std::string(name);
        SCOPED_TRACE(path);
        const auto by_path = file->open_stream(path);
        const auto by_entry = file->open_child_stream(child, name);
        ASSERT_EQ(by_entry.has_value(), by_path.has_value());
        if (by_path) {
          EXPECT_EQ(by_entry->entry_index, by_path->entry_index);
        } else {
          EXPECT_EQ(by_entry.error().message, by_path.error().message);
        }
      }
    }
  }
}

}  // namespace
