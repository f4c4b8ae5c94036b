// The library writer: real libraries written back unchanged keep every stream; edits change
// what they name and keep every other byte; names, fonts, header and images as a library needs
// them; what cannot be written is refused.
#include "altium_schlib/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/library.hpp"
#include "cfb/compound_file.hpp"
#include "lib/edit/record_edit.hpp"
#include "support/cfb_builder.hpp"
#include "support/cfb_streams.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using altium_schlib::ErrorCode;
using altium_schlib::Library;
using altium_schlib::LibraryWriter;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Opens the bytes, recording a failure as a non-fatal test failure, and moves the library out to
// the caller.
Library open(const std::vector<std::uint8_t>& bytes) {
  auto library = Library::open_bytes(bytes);
  EXPECT_TRUE(library) << library.error().message;
  return std::move(*library);
}

// On a failed write the failure is recorded and an empty vector comes back, so later byte
// comparisons fail instead of reading a missing value.
std::vector<std::uint8_t> written(const LibraryWriter& writer) {
  auto bytes = writer.write_bytes();
  EXPECT_TRUE(bytes) << bytes.error().message;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

using test_support::streams_of;

// Turns the bytes into a string one for one, NUL bytes included, so `find` can search stream
// contents.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Round trip for every corpus file: open it, build a writer from it, write, and reopen. The test
// compares component names in order, every stream by path and content, every drawing as text, and
// a second write of the output, which must repeat it byte for byte.
TEST(LibraryWriter, CorpusLibrariesWrittenBackUnchangedKeepEveryStream) {
  const auto libraries = test_support::corpus_libraries();
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  for (const auto& path : libraries) {
    SCOPED_TRACE(path.filename().string());
    const auto original = test_support::file_bytes(path);
    const Library library = open(original);
    const auto writer = LibraryWriter::from_library(library);
    ASSERT_TRUE(writer) << writer.error().message;
    const auto bytes = written(*writer);
    const Library again = open(bytes);
    ASSERT_EQ(again.components().size(), library.components().size());
    for (std::size_t i = 0; i < library.components().size(); ++i) {
      EXPECT_EQ(again.components()[i].storage_name, library.components()[i].storage_name);
      EXPECT_EQ(again.components()[i].full_name, library.components()[i].full_name);
    }
    const auto ours = streams_of(bytes);
    const auto theirs = streams_of(original);
    // Equal sizes together with every original stream found unchanged mean both files hold the
    // same set of streams.
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [stream, content] : theirs) {
      EXPECT_TRUE(ours.contains(stream) && ours.at(stream) == content) << stream << " differs";
    }
    // Every part and display mode of every component draws the same (the document of
    // `json --drawn`).
    for (const auto& component : library.components()) {
      // The first drawing's `part_count` and `display_mode_count` bound the loops; components that
      // do not draw at all are skipped.
      const auto first = library.drawing(component.storage_name);
      if (!first) continue;
      for (int part = 1; part <= first->part_count; ++part) {
        for (int mode = 0; mode < first->display_mode_count; ++mode) {
          const auto rewritten = again.drawing(component.storage_name, {.part = part, .display_mode = mode});
          const auto read = library.drawing(component.storage_name, {.part = part, .display_mode = mode});
          ASSERT_TRUE(rewritten && read);
          EXPECT_EQ(altium_schlib::drawing_document_text(*rewritten), altium_schlib::drawing_document_text(*read))
              << component.full_name << " part " << part << " mode " << mode;
        }
      }
    }
    // Written again from what was written: the same bytes.
    const auto rewriter = LibraryWriter::from_library(again);
    ASSERT_TRUE(rewriter);
    EXPECT_TRUE(written(*rewriter) == bytes) << "writing the written library changed it";
  }
}

// A component's records as whole records, for comparing record by record.
std::vector<std::vector<std::uint8_t>> records_of(const std::vector<std::uint8_t>& library,
                                                  const std::string& data_path) {
  // Splits the named stream of a written library into its records; `at` throws if the stream does
  // not exist.
  return altium_schlib::detail::split_records(streams_of(library).at(data_path)).records;
}

// AMP carries a description, two pins and two parameters for the edits to work on. BUF has one pin
// and is never edited, so its stream must come through unchanged.
std::vector<std::uint8_t> two_components() {
  return test_support::library_of_components(
      {{.storage_name = "AMP",
        .full_name = "AMP",
        .description = "old",
        .pins = {{"IN", "1"}, {"OUT", "2"}},
        .parameters = {{"Value", "10k"}, {"Tolerance", "1%"}}},
       {.storage_name = "BUF", .full_name = "BUF", .pins = {{"A", "1"}}}});
}

TEST(LibraryWriter, EditsChangeOnlyWhatTheyName) {
  const auto original = two_components();
  const Library library = open(original);
  const auto before = records_of(original, "/AMP/Data");
  struct Row {
    const char* name;
    std::function<std::expected<void, altium_schlib::Error>(LibraryWriter&)> edit;
    // `added` may be negative (a removal); `changed` is checked only when `added` is 0.
    std::vector<std::size_t> changed;  // indices of the records that change (before the edit)
    std::ptrdiff_t added;              // records added
    std::function<void(const Library&)> check;
  };
  // The drawing is `static` so the returned pointer outlives the lambda; each call overwrites it,
  // so a pointer is only good until the next call. A text matches only when it comes from a
  // parameter and its name matches exactly.
  const auto parameter = [](const Library& lib, std::string_view name) -> const altium_schlib::Text* {
    static altium_schlib::Drawing drawing;
    drawing = *lib.drawing("AMP");
    for (const auto& item : drawing.items) {
      if (const auto* text = std::get_if<altium_schlib::Text>(&item);
          text != nullptr && text->source == altium_schlib::TextSource::parameter && text->name == name) {
        return text;
      }
    }
    return nullptr;
  };
  // Parameter names are matched without regard to case: "value" edits Value and "TOLERANCE"
  // removes Tolerance. Record 3 is where the test expects Value. A footprint adds four records,
  // and setting a second one replaces the first rather than adding four more.
  const Row rows[] = {
      {"description, not ASCII", [](LibraryWriter& w) { return w.set_description("AMP", "Gain Ω stage"); },
       {0}, 0, [](const Library& lib) { EXPECT_EQ(lib.symbol("AMP")->description, "Gain Ω stage"); }},
      {"parameter changed and hidden",
       [](LibraryWriter& w) { return w.set_parameter("AMP", {.name = "value", .value = "22k", .shown = false}); },
       {3}, 0,
       [&](const Library& lib) {
         const auto* text = parameter(lib, "Value");
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(text->text, "22k");
         EXPECT_TRUE(text->hidden);
       }},
      {"parameter added", [](LibraryWriter& w) { return w.set_parameter("AMP", {.name = "MPN", .value = "OPA1", .shown = true}); },
       {}, 1,
       [&](const Library& lib) {
         const auto* text = parameter(lib, "MPN");
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(text->text, "OPA1");
         EXPECT_FALSE(text->hidden);
       }},
      {"parameter removed", [](LibraryWriter& w) { return w.remove_parameter("AMP", "TOLERANCE"); }, {}, -1,
       [&](const Library& lib) { EXPECT_EQ(parameter(lib, "Tolerance"), nullptr); }},
      {"footprint added", [](LibraryWriter& w) { return w.set_footprint("AMP", "SOIC-8"); }, {}, 4,
       [](const Library& lib) { EXPECT_EQ(lib.drawing("AMP")->footprints, std::vector<std::string>{"SOIC-8"}); }},
      {"footprint replaced",
       [](LibraryWriter& w) {
         // The first call's error, if any, is returned before the second call.
         if (auto first = w.set_footprint("AMP", "SOIC-8"); !first) return first;
         return w.set_footprint("AMP", "DIP-8");
       },
       {}, 4, [](const Library& lib) { EXPECT_EQ(lib.drawing("AMP")->footprints, std::vector<std::string>{"DIP-8"}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh writer from the same library for each row keeps one row's edit out of the next.
    auto writer = LibraryWriter::from_library(library);
    ASSERT_TRUE(writer);
    const auto edited = row.edit(*writer);
    ASSERT_TRUE(edited) << edited.error().message;
    const auto bytes = written(*writer);
    const Library result = open(bytes);
    row.check(result);
    const auto after = records_of(bytes, "/AMP/Data");
    // The record count must move by exactly `added`.
    ASSERT_EQ(static_cast<std::ptrdiff_t>(after.size()), static_cast<std::ptrdiff_t>(before.size()) + row.added);
    if (row.added == 0) {
      // For in-place edits a record must differ exactly when its index is listed, so an edit that
      // rewrites a neighbouring record fails.
      for (std::size_t i = 0; i < before.size(); ++i) {
        const bool changes = std::ranges::find(row.changed, i) != row.changed.end();
        EXPECT_EQ(after[i] != before[i], changes) << "record " << i;
      }
    } else if (row.added > 0) {
      // Records before the insertion keep their bytes (the footprint's go at the end).
      for (std::size_t i = 0; i < before.size() && i < 4; ++i) EXPECT_TRUE(after[i] == before[i]) << "record " << i;
    }
    // The other component is copied byte for byte.
    EXPECT_TRUE(streams_of(bytes).at("/BUF/Data") == streams_of(original).at("/BUF/Data"));
  }
}

TEST(LibraryWriter, ChangedPropertyRecordKeepsKeysOrderAndCase) {
  const auto original = test_support::library_of_components(
      {{.storage_name = "R", .full_name = "R", .pins = {{"1", "1"}}}});
  // The component record of a library that writes its keys in capitals.
  auto streams = streams_of(original);
  // Keys in capitals and an extra key, UNIQUEID, show that the writer keeps the record's own
  // spelling and order.
  const auto data = test_support::DataStream{}
                        .property("|RECORD=1|LIBREFERENCE=R|COMPONENTDESCRIPTION=x|PARTCOUNT=2|UNIQUEID=ABC\0"sv)
                        .pin({.conglomerate = test_support::conglomerate_points_left, .length = 20, .name = "1", .number = "1"})
                        .bytes;
  const auto library_bytes = test_support::build_cfb(test_support::storage(
      "", {test_support::stream("FileHeader", "|HEADER=Schematic Library\0"sv),
           test_support::storage("R", {test_support::stream("Data", data)})})).bytes;
  auto writer = LibraryWriter::from_library(open(library_bytes));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->set_description("R", "Résistance"));
  const auto records = records_of(written(*writer), "/R/Data");
  // The non-ASCII description is written twice in the key's original place and case: a `%UTF8%`
  // key with the UTF-8 text, then the plain key with é as the single byte 0xE9. PARTCOUNT and
  // UNIQUEID follow untouched.
  EXPECT_EQ(altium_schlib::detail::record_text(records[0]),
            "|RECORD=1|LIBREFERENCE=R|%UTF8%COMPONENTDESCRIPTION=Résistance|COMPONENTDESCRIPTION=R\xE9sistance"
            "|PARTCOUNT=2|UNIQUEID=ABC\0"sv);
}

// Storage names hold at most 31 characters. The first long name is cut to 31 A's; the second
// collides and becomes 29 A's plus "~2", still 31. "/" and ":" turn into "_". "FileHeader"
// collides with the header stream and gets "~2". Every full name is kept as given.
TEST(LibraryWriter, NamesCutCollideAndMapBack) {
  const std::string long_a = std::string(31, 'A') + " one";
  const std::string long_b = std::string(31, 'A') + " two";
  LibraryWriter writer;
  for (const std::string& name : {long_a, long_b, "a/b:c"s, "FileHeader"s}) {
    const auto added = writer.add_component(altium_schlib::NewComponent{
        .full_name = name,
        .records = {altium_schlib::PropertyRecordFields{{{"RECORD", "1"}, {"LibReference", name}, {"PartCount", "2"}}},
                    altium_schlib::BinaryRecord{test_support::pin_record_body({.length = 20, .name = "P", .number = "1"})}}});
    ASSERT_TRUE(added) << added.error().message;
  }
  const Library library = open(written(writer));
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& component : library.components()) names.push_back({component.storage_name, component.full_name});
  // Sorted because the order in which components read back is not what is checked.
  std::ranges::sort(names);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {std::string(31, 'A'), long_a}, {std::string(29, 'A') + "~2", long_b}, {"FileHeader~2", "FileHeader"}, {"a_b_c", "a/b:c"}};
  EXPECT_EQ(names, expected);
  // The new components' symbols read back.
  EXPECT_EQ(library.symbol(long_b)->pins.size(), 1u);
}

TEST(LibraryWriter, HeaderAndSectionKeysOver64KiBReadBack) {
  // 1,500 components whose full names do not fit a storage name: a header and a SectionKeys
  // record of more than 64 KiB each, their lengths in 24 bits.
  LibraryWriter writer;
  std::vector<std::string> full_names;
  // Each name is 42 characters plus 1 to 4 digits, over 31, so all 1,500 go into the header and
  // SectionKeys. The names alone come to about 68,000 bytes, over 65,536.
  for (int i = 0; i < 1500; ++i) {
    full_names.push_back("A component with a long full name, number " + std::to_string(i));
    ASSERT_TRUE(writer.add_component(altium_schlib::NewComponent{
        .full_name = full_names.back(),
        .records = {altium_schlib::PropertyRecordFields{{{"RECORD", "1"}, {"LibReference", full_names.back()}, {"PartCount", "2"}}}}}));
  }
  const auto bytes = written(writer);
  const auto streams = streams_of(bytes);
  EXPECT_GT(streams.at("/FileHeader").size(), 65536u);
  EXPECT_GT(streams.at("/SectionKeys").size(), 65536u);
  std::vector<std::string> read;
  const Library library = open(bytes);
  for (const auto& component : library.components()) read.push_back(component.full_name);
  std::ranges::sort(read);
  std::ranges::sort(full_names);
  EXPECT_EQ(read, full_names);
}

// A library with a font table of its own and one component "T" whose label uses font 2.
std::vector<std::uint8_t> library_with_fonts(const std::string& fonts, const std::string& component) {
  // The font keys in `fonts` are pasted between Weight and CompCount of a header record; the
  // component's label record uses FontID=2.
  const auto header = test_support::DataStream{}.property("|HEADER=Protel for Windows - Schematic Library Editor Binary File Version 5.0|Weight=3|" + fonts + "|CompCount=1|LibRef0=" + component + "|PartCount0=2\0"s).bytes;
  const auto data = test_support::DataStream{}
                        .property("|RECORD=1|LibReference=" + component + "|PartCount=2\0"s)
                        .pin({.conglomerate = test_support::conglomerate_points_left, .length = 20, .name = "1", .number = "1"})
                        .property("|RECORD=4|Location.X=10|Location.Y=10|FontID=2|Text=hello\0"sv)
                        .bytes;
  return test_support::build_cfb(test_support::storage(
      "", {test_support::stream("FileHeader", header), test_support::storage(component, {test_support::stream("Data", data)})})).bytes;
}

TEST(LibraryWriter, MergeKeepsEveryTextsFont) {
  const Library first = open(library_with_fonts("FontIdCount=2|Size1=10|FontName1=Times New Roman|Size2=12|FontName2=Cambria", "ONE"));
  const Library second = open(library_with_fonts("FontIdCount=2|Size1=8|FontName1=Arial|Size2=10|FontName2=Times New Roman", "TWO"));
  LibraryWriter writer;
  ASSERT_TRUE(writer.add_component(first, "ONE"));
  ASSERT_TRUE(writer.add_component(second, "TWO"));
  const auto bytes = written(writer);
  const Library merged = open(bytes);
  // The font of a component's first text item, or a default `Font` when it has none.
  const auto font_of = [](const Library& lib, const char* name) {
    for (const auto& item : lib.drawing(name)->items) {
      if (const auto* label = std::get_if<altium_schlib::Text>(&item)) return label->font;
    }
    return altium_schlib::Font{};
  };
  // Whatever ids the merge assigns, each label must keep the family and size it had in its own
  // library.
  for (const auto& [library, name] : {std::pair{&first, "ONE"}, std::pair{&second, "TWO"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font_of(merged, name).family, font_of(*library, name).family);
    EXPECT_EQ(font_of(merged, name).size, font_of(*library, name).size);
  }
  // Arial was appended as font 3; the second component's label now names font 1 (its Times).
  const std::string header = text(streams_of(bytes).at("/FileHeader"));
  // The merged table starts with the first library's two fonts unchanged. TWO's label font, Times
  // New Roman at 10, equals font 1 there, so its record must now read FontID=1.
  EXPECT_NE(header.find("|FontIdCount=2|Size1=10|FontName1=Times New Roman|Size2=12|FontName2=Cambria|"), std::string::npos) << header;
  // Components are listed in the order they were added, with an index per key.
  EXPECT_NE(header.find("|CompCount=2|LibRef0=ONE|PartCount0=2|LibRef1=TWO|PartCount1=2"), std::string::npos) << header;
  EXPECT_NE(text(streams_of(bytes).at("/TWO/Data")).find("|FontID=1|"), std::string::npos);
}

TEST(LibraryWriter, LibraryFromNothingHasARealHeader) {
  LibraryWriter writer;
  ASSERT_TRUE(writer.add_component(altium_schlib::NewComponent{
      .full_name = "NEW",
      .records = {altium_schlib::PropertyRecordFields{{{"RECORD", "1"}, {"LibReference", "NEW"}, {"ComponentDescription", "fresh"}, {"PartCount", "2"}}},
                  altium_schlib::BinaryRecord{test_support::pin_record_body({.length = 20, .name = "P", .number = "1"})}}}));
  const auto streams = streams_of(written(writer));
  const std::string header = text(streams.at("/FileHeader"));
  // The first 4 bytes are the record's length prefix; 77 is the length of the header value that
  // follows.
  EXPECT_EQ(header.substr(4, 77), "|HEADER=Protel for Windows - Schematic Library Editor Binary File Version 5.0");
  EXPECT_NE(header.find("|Weight=3|"), std::string::npos) << header;
  EXPECT_NE(header.find("|CompCount=1|LibRef0=NEW|CompDescr0=fresh|PartCount0=2\0"sv), std::string::npos) << header;
  // The stream ends with a count of 1 in 32 bits and a length of 4 in 32 bits, then a length byte
  // of 3 and "NEW"; the 4 covers the length byte and the three characters.
  EXPECT_TRUE(header.ends_with("\x01\0\0\0\x04\0\0\0\x03NEW"sv)) << "the binary list of names";
  // 0x15 = 21: the 20 characters of "|HEADER=Icon storage" plus the closing NUL.
  EXPECT_EQ(text(streams.at("/Storage")), "\x15\0\0\0|HEADER=Icon storage\0"sv);
}

TEST(LibraryWriter, MergeCarriesTheImagesDrawnAndASourceWithoutHeaderGetsOne) {
  const std::vector<std::uint8_t> picture = {1, 2, 3, 4};
  // A RECORD=30 image embedded from C:\Logo.bmp, in a storage that also holds a file no record
  // draws.
  const auto with_image = test_support::library_with_storage(
      {"|RECORD=30|OwnerPartId=1|Location.X=0|Location.Y=0|Corner.X=20|Corner.Y=10|EmbedImage=T|FileName=C:\\Logo.bmp\0"s},
      test_support::image_storage({{"c:\\unused.png", {9}}, {"C:\\Logo.bmp", picture}}));
  // library_of_components writes no header record: a FileHeader stream that is not one.
  const auto without_header = test_support::library_of_components({{.storage_name = "R", .full_name = "R", .pins = {{"A", "1"}}}});
  LibraryWriter writer;
  ASSERT_TRUE(writer.add_component(open(without_header), "R"));
  ASSERT_TRUE(writer.add_component(open(with_image), "LOGO"));
  const auto bytes = written(writer);
  const auto streams = streams_of(bytes);
  // Only the file drawn, in the record layout of the storage.
  EXPECT_TRUE(streams.at("/Storage") == test_support::image_storage({{"C:\\Logo.bmp", picture}}));
  // Every image read back from the merged library must carry the stored picture bytes.
  for (const auto& item : open(bytes).drawing("LOGO")->items) {
    if (const auto* image = std::get_if<altium_schlib::Image>(&item)) {
      ASSERT_NE(image->stored, nullptr);
      EXPECT_EQ(*image->stored, picture);
    }
  }
  // R's source had no real header record, yet the merged file's header (after its 4-byte prefix)
  // begins with a proper one.
  EXPECT_TRUE(text(streams.at("/FileHeader")).substr(4).starts_with("|HEADER=Protel for Windows"))
      << text(streams.at("/FileHeader"));
}

TEST(LibraryWriter, RefusesWhatCannotBeWritten) {
  LibraryWriter writer;
  // The first record must be RECORD=1; values may not hold "|" or NUL; a full name may not be
  // empty; editing an unknown component fails. An unknown parameter also reports
  // `no_such_component`.
  EXPECT_TRUE(fails_with(writer.add_component(altium_schlib::NewComponent{.full_name = "X", .records = {altium_schlib::PropertyRecordFields{{{"RECORD", "2"}}}}}),
                         ErrorCode::cannot_write, "component X: the first record is not a component record (RECORD=1)"));
  EXPECT_TRUE(fails_with(writer.add_component(altium_schlib::NewComponent{.full_name = "X", .records = {altium_schlib::PropertyRecordFields{{{"RECORD", "1"}, {"Text", "a|b"}}}}}),
                         ErrorCode::cannot_write, "component X: the value of Text cannot hold \"|\" or NUL"));
  EXPECT_TRUE(fails_with(writer.add_component(altium_schlib::NewComponent{.full_name = "", .records = {}}),
                         ErrorCode::cannot_write, "a component's full name cannot be empty"));
  EXPECT_TRUE(fails_with(writer.set_description("NONE", "x"), ErrorCode::no_such_component,
                         "no component NONE in the library being written"));
  auto copy = LibraryWriter::from_library(open(two_components()));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(fails_with(copy->remove_parameter("BUF", "Value"), ErrorCode::no_such_component,
                         "no parameter Value in component BUF"));

  // A component whose Data stream's chain is damaged cannot be copied.
  const auto data = test_support::DataStream{}.property("|RECORD=1|LibReference=BAD|PartCount=2\0"sv).bytes;
  auto image = test_support::build_cfb(test_support::storage(
      "", {test_support::stream("FileHeader", "|HEADER=Schematic Library\0"sv),
           test_support::storage("BAD", {test_support::stream("Data", data)})}));
  // The minifat entry after the stream's first sector is overwritten with 0xFFFFFFFB, printed in
  // decimal as 4294967291 in the expected message.
  image.put_u32(image.minifat_entry_offset(image.start_sector("/BAD/Data")), 0xFFFFFFFB);
  // Opening still succeeds; the damage is only found when `from_library` copies the stream.
  const Library damaged = open(image.bytes);
  EXPECT_TRUE(fails_with(LibraryWriter::from_library(damaged), ErrorCode::cannot_write,
                         "component BAD cannot be copied: open /BAD/Data: "
                         "next_id (4294967291) is invalid"));

  // Nor one that a file cut short ends inside: its missing bytes would be written as data.
  auto cut = test_support::build_cfb(test_support::storage(
                                         "", {test_support::storage("BAD", {test_support::stream("Data", data)})}))
                 .bytes;
  const auto at = std::search(cut.begin(), cut.end(), data.begin(), data.end());
  ASSERT_NE(at, cut.end());
  // The file is cut 10 bytes into the Data stream's contents, so the stream's length runs past the
  // end of the file.
  cut.erase(at + 10, cut.end());
  EXPECT_TRUE(fails_with(LibraryWriter::from_library(open(cut)), ErrorCode::cannot_write,
                         "component BAD cannot be copied: /BAD/Data runs past the end of the file "
                         "(the file is cut short)"));
}

TEST(LibraryWriter, WritesAPathAtomically) {
  // A folder per process id keeps parallel runs of the test apart.
  const auto folder = std::filesystem::path(testing::TempDir()) / ("writer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto writer = LibraryWriter::from_library(open(two_components()));
  ASSERT_TRUE(writer);
  const auto target = folder / "out.SchLib";
  ASSERT_TRUE(writer->write_path(target.string()));
  // The file written to the path must equal what `write_bytes` produces.
  EXPECT_TRUE(test_support::file_bytes(target) == written(*writer));
  EXPECT_TRUE(fails_with(writer->write_path((folder / "missing" / "out.SchLib").string()), ErrorCode::write_failed,
                         "write " + (folder / "missing" / "out.SchLib").string() + ": No such file or directory (os error 2)"));
  // Exactly one entry, out.SchLib, may remain after both the successful and the failed write.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  std::filesystem::remove_all(folder);
}

}  // namespace
