// Library::drawing: the component chosen as Library::symbol chooses it, the part and display
// mode checked, fonts from the library's FileHeader; and every part of every corpus component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "support/cfb_builder.hpp"
#include "support/library_builder.hpp"
#include "support/corpus.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::string_view_literals;
using altium_schlib::ErrorCode;
using altium_schlib::Library;
using test_support::build_cfb;
using test_support::CfbNode;
using test_support::DataStream;
using test_support::storage;
using test_support::stream;
using Bytes = std::vector<std::uint8_t>;

// The caller supplies the whole record stream, which becomes the component's Data stream.
CfbNode component(const std::string& name, const DataStream& data) {
  return storage(name, {stream("Data", data.bytes)});
}

// Font 1 is Times New Roman at size 10, and font 2 is bold Arial at size 8. SystemFont points at
// id 2, which is why a text naming an unknown font id is drawn in Arial below.
const DataStream file_header = DataStream{}.property(
    "|HEADER=Protel for Windows - Schematic Library Editor Binary File Version 5.0"
    "|FontIdCount=2|Size1=10|FontName1=Times New Roman|Size2=8|FontName2=Arial|Bold2=T"
    "|SystemFont=2\0"sv);

// The header says PARTCOUNT=5, but the drawing reports part_count 4. Part 2 in display mode 0
// draws three items: the text owned by part 2, the OWNERPARTID=-1 text with its font id 9 that the
// header lacks, and the pin.
const DataStream gate =
    DataStream{}
        .property("|RECORD=1|LIBREFERENCE=Quad NAND|PARTCOUNT=5|DISPLAYMODECOUNT=2\0"sv)
        .property("|RECORD=4|TEXT=&|FONTID=2|OWNERPARTID=2\0"sv)
        .property("|RECORD=34|TEXT=U?|FONTID=9|OWNERPARTID=-1\0"sv)
        .pin({.owner_part = 2, .conglomerate = 0x3A, .length = 30, .x = -10, .name = "A"});

// NOPINS holds only a component record, and NODATA has no Data stream at all. with_header chooses
// whether FileHeader exists, so the fonts can be compared with and without it.
Bytes sample_library(bool with_header) {
  std::vector<CfbNode> children = {
      stream("SectionKeys",
             DataStream{}.property("|KeyCount=1|LibRef0=Quad NAND gate, 2 inputs|SectionKey0=NAND\0"sv)
                 .bytes),
      component("NAND", gate),
      component("NOPINS", DataStream{}.property("|RECORD=1\0"sv)),
      storage("NODATA"),
  };
  if (with_header) children.push_back(stream("FileHeader", file_header.bytes));
  return build_cfb(storage("Root Entry", std::move(children))).bytes;
}

// std::get throws if the item is not a Text, which fails the calling test instead of reading the
// wrong alternative.
std::string family_of(const altium_schlib::DrawingItem& item) {
  return std::get<altium_schlib::Text>(item).font.family;
}

TEST(LibraryDrawing, ChoosesTheComponentAsSymbolDoes) {
  const auto library = Library::open_bytes(sample_library(true));
  ASSERT_TRUE(library);
  // For every name, drawing must fail exactly as symbol does. Among these names, only those that
  // resolve to NAND succeed.
  for (const std::string_view name :
       {"NAND"sv, "nand"sv, "Quad NAND gate, 2 inputs"sv, "quad nand gate, 2 inputs"sv, "NODATA"sv,
        "LM358"sv, "\xFF"sv}) {
    SCOPED_TRACE(name);
    const auto drawing = library->drawing(name);
    const auto symbol = library->symbol(name);
    if (!symbol) {
      EXPECT_TRUE(fails_with(drawing, symbol.error().message));
    } else {
      ASSERT_TRUE(drawing) << drawing.error().message;
      // storage_name keeps the stored spelling even when asked for "nand", and component carries
      // the full name from SectionKeys.
      EXPECT_EQ(drawing->storage_name, "NAND");
      EXPECT_EQ(drawing->component, "Quad NAND gate, 2 inputs");
    }
  }
  // No pins is no reason to refuse a drawing.
  const auto no_pins = library->drawing("NOPINS");
  ASSERT_TRUE(no_pins) << no_pins.error().message;
  EXPECT_TRUE(no_pins->items.empty());
  // first_component takes the first entry of components(). Here that is NAND, because 4 characters
  // sort before the 6 of NODATA and NOPINS.
  const auto first = library->drawing(altium_schlib::first_component);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->storage_name, library->components().front().storage_name);
  // An empty name is a name like any other.
  EXPECT_TRUE(fails_with(library->drawing(""), ErrorCode::no_such_component,
                         "no component  in SchLib"));

  // A root without children still opens; only the drawing fails.
  const auto empty = Library::open_bytes(build_cfb(storage("Root Entry", {})).bytes);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(fails_with(empty->drawing(altium_schlib::first_component),
                         ErrorCode::no_such_component, "no component storages found in SchLib"));
}

TEST(LibraryDrawing, ChecksThePartAndDisplayMode) {
  const auto library = Library::open_bytes(sample_library(true));
  ASSERT_TRUE(library);
  // Part 2 in mode 0 reports 4 parts from the stored PARTCOUNT=5, 2 display modes, and the three
  // items described at gate.
  const auto part2 = library->drawing("NAND", {.part = 2, .display_mode = 0});
  ASSERT_TRUE(part2) << part2.error().message;
  EXPECT_EQ(part2->part_count, 4);
  EXPECT_EQ(part2->display_mode_count, 2);
  EXPECT_EQ(part2->items.size(), 3U);
  // Part 1 in mode 1 lies within both counts but no record belongs to it, so the result is an
  // empty drawing, not a failure.
  const auto part1 = library->drawing("NAND", {.part = 1, .display_mode = 1});
  ASSERT_TRUE(part1) << part1.error().message;
  EXPECT_TRUE(part1->items.empty());
  // The name is resolved through "nand", but the message names the full name and the count of 4.
  EXPECT_TRUE(fails_with(library->drawing("nand", {.part = 5}), ErrorCode::no_such_part,
                         "no part 5 in component Quad NAND gate, 2 inputs (it has 4)"));
  // first_component resolves to NAND here, and with modes 0-1 a display mode of 2 is refused.
  EXPECT_TRUE(fails_with(library->drawing(altium_schlib::first_component, {.display_mode = 2}),
                         ErrorCode::no_such_display_mode,
                         "no display mode 2 in component Quad NAND gate, 2 inputs (it has modes 0-1)"));
}

TEST(LibraryDrawing, TextsTakeTheFontsOfTheFileHeader) {
  const auto with = Library::open_bytes(sample_library(true));
  ASSERT_TRUE(with);
  const auto drawing = with->drawing("NAND", {.part = 2});
  ASSERT_TRUE(drawing);
  // FONTID=2 resolves to the header's bold Arial.
  EXPECT_EQ(family_of(drawing->items[0]), "Arial");
  EXPECT_EQ(family_of(drawing->items[1]), "Arial");  // id 9: the system font
  EXPECT_TRUE(std::get<altium_schlib::Text>(drawing->items[0]).font.bold);

  const auto without = Library::open_bytes(sample_library(false));
  ASSERT_TRUE(without);
  const auto plain = without->drawing("NAND", {.part = 2});
  ASSERT_TRUE(plain);
  EXPECT_EQ(family_of(plain->items[0]), "Times New Roman");
  // Without a FileHeader, the text falls back to Times New Roman, reported at size 100.
  EXPECT_EQ(std::get<altium_schlib::Text>(plain->items[0]).font.size, 100);
}

// A file cut short inside a component's Data stream: the drawing is refused, not drawn from the
// part that is left, while the symbol is read as the preview always read it, the missing tail
// as the 0xFF fill. A cut just after the stream's last byte loses nothing of it.
TEST(LibraryDrawing, RefusesAComponentTheFileEndsInside) {
  const Bytes whole = sample_library(true);
  // The gate's Data bytes are found as one contiguous run in the image. end_of_data is the offset
  // just past its last byte.
  const auto at = std::search(whole.begin(), whole.end(), gate.bytes.begin(), gate.bytes.end());
  ASSERT_NE(at, whole.end());
  const auto end_of_data = static_cast<std::size_t>(at - whole.begin()) + gate.bytes.size();
  struct Row {
    std::size_t size;
    bool drawn;
  };
  // The rows cut at the exact end (still drawn), one byte short, and half-way into the stream.
  for (const Row row : {Row{end_of_data, true}, Row{end_of_data - 1, false},
                        Row{end_of_data - gate.bytes.size() / 2, false}}) {
    SCOPED_TRACE(row.size);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(row.size));
    const auto library = Library::open_bytes(cut);
    ASSERT_TRUE(library) << library.error().message;
    const auto drawing = library->drawing("NAND", {.part = 2});
    if (row.drawn) {
      EXPECT_TRUE(drawing) << drawing.error().message;
    } else {
      EXPECT_TRUE(fails_with(drawing, ErrorCode::damaged_library,
                             "/NAND/Data runs past the end of the file (the file is cut short)"));
    }
    Bytes filled = cut;
    // Padding the cut image back to full size with 0xFF builds the file that the symbol reader is
    // expected to see in place of the cut one.
    filled.resize(whole.size(), 0xFF);
    const auto padded = Library::open_bytes(filled);
    ASSERT_TRUE(padded);
    // The symbol is read from the cut library itself. Its document text must match the padded
    // file's, both where the drawing succeeds and where it is refused.
    const auto symbol = library->symbol("NAND");
    const auto padded_symbol = padded->symbol("NAND");
    ASSERT_EQ(symbol.has_value(), padded_symbol.has_value());
    if (symbol) {
      EXPECT_EQ(altium_schlib::symbol_document_text(*symbol),
                altium_schlib::symbol_document_text(*padded_symbol));
    }
  }
}

// The example logic library: each part and display mode of the dual gate draws its own pins,
// marks and qualifier; the flip-flop a mark in each of a pin's four places.
TEST(LibraryDrawing, GatesExampleDrawsEachPartAndDisplayMode) {
  // SOURCE_DIR must be defined at build time as the source tree's root.
  const auto library = Library::open_path(SOURCE_DIR "/examples/gates.SchLib");
  ASSERT_TRUE(library) << library.error().message;
  // Per pin: designator, then the codes of its outer edge, outside, inner edge and inside marks.
  const auto summary = [](const altium_schlib::Drawing& drawing) {
    std::string text;
    for (const auto& item : drawing.items) {
      if (const auto* symbol = std::get_if<altium_schlib::IeeeSymbol>(&item)) {
        text += "ieee " + std::to_string(symbol->symbol) + "; ";
      } else if (const auto* pin = std::get_if<altium_schlib::Pin>(&item)) {
        text += pin->designator;
        // Each mark is cast to int, so the expected strings hold the raw codes.
        for (const auto mark : {pin->outer_edge, pin->outside, pin->inner_edge, pin->inside}) {
          text += " " + std::to_string(static_cast<int>(mark));
        }
        text += "; ";
      }
    }
    return text;
  };
  struct Row {
    const char* component;
    int part;
    int display_mode;
    const char* expected;
  };
  // Display mode 1 swaps which pins carry an outer-edge code of 1 and changes the ieee code from
  // 26 to 28. Part 2 repeats part 1 with designators 4 to 6.
  const Row rows[] = {
      {"DUAL_NAND", 1, 0, "ieee 26; 1 0 0 0 13; 2 0 0 0 13; 3 1 0 0 9; "},
      {"DUAL_NAND", 1, 1, "ieee 28; 1 1 0 0 13; 2 1 0 0 13; 3 0 0 0 9; "},
      {"DUAL_NAND", 2, 0, "ieee 26; 4 0 0 0 13; 5 0 0 0 13; 6 1 0 0 9; "},
      {"DUAL_NAND", 2, 1, "ieee 28; 4 1 0 0 13; 5 1 0 0 13; 6 0 0 0 9; "},
      {"D_FLIPFLOP", 1, 0, "1 0 33 0 0; 2 0 0 3 0; 3 4 0 0 0; 4 1 0 0 0; 5 0 0 0 8; 6 17 0 0 8; "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.component) + " part " + std::to_string(row.part) + " mode " +
                 std::to_string(row.display_mode));
    const auto drawing = library->drawing(row.component, {row.part, row.display_mode});
    ASSERT_TRUE(drawing) << drawing.error().message;
    EXPECT_EQ(summary(*drawing), row.expected);
  }
  // DUAL_NAND has parts 1 and 2, so part 3 is refused with no_such_part.
  EXPECT_EQ(library->drawing("DUAL_NAND", {3, 0}).error().code, ErrorCode::no_such_part);
}

/// The stored bytes of each image of the first component's part 1, in stream order (none:
/// empty), and how many distinct copies of bytes they hold.
std::vector<Bytes> stored_images(const Bytes& file, std::size_t* copies = nullptr) {
  const auto library = Library::open_bytes(file);
  // Each failure is recorded and then an empty list is returned, so the caller's comparison
  // reports it instead of reading a missing value.
  EXPECT_TRUE(library) << library.error().message;
  if (!library) return {};
  const auto drawing = library->drawing(altium_schlib::first_component);
  EXPECT_TRUE(drawing) << drawing.error().message;
  if (!drawing) return {};
  std::vector<Bytes> found;
  // Distinct addresses are counted, so images that share one stored buffer count as a single copy.
  std::set<const void*> held;
  for (const auto& item : drawing->items) {
    if (const auto* image = std::get_if<altium_schlib::Image>(&item)) {
      // An empty Bytes stands for "no stored file". That is why a non-embedded image, a missing
      // name and a missing storage all expect {{}}.
      found.push_back(image->stored != nullptr ? *image->stored : Bytes{});
      if (image->stored != nullptr) held.insert(image->stored.get());
    }
  }
  if (copies != nullptr) *copies = held.size();
  return found;
}

TEST(LibraryDrawing, EmbeddedImagesTakeTheirFileFromTheStorage) {
  using test_support::EmbeddedFile;
  const std::string logo = "C:\\Art\\Logo.bmp";
  // Each record is an image owned by part 1, spanning from (0,0) to (20,10). EmbedImage chooses
  // whether the file should be looked up in the storage.
  const auto image = [](const std::string& name, bool embedded) {
    return "|RECORD=30|OwnerPartId=1|Location.X=0|Location.Y=0|Corner.X=20|Corner.Y=10"
           "|EmbedImage=" + std::string(embedded ? "T" : "F") + "|FileName=" + name + '\0';
  };
  const Bytes a = {1, 2, 3};
  const Bytes b = {4, 5};
  // The storage holds logo twice, with a before b, so the first file of a name must win.
  const Bytes storage = test_support::image_storage({{"other.png", b}, {logo, a}, {logo, b}});
  // The storage cut inside its last record: the files before it are still found.
  Bytes cut = test_support::image_storage({{logo, a}, {"c:\\art\\cut.bmp", b}});
  // Dropping the last byte cuts the storage inside the Cut.bmp record, leaving logo's file
  // readable.
  cut.pop_back();
  struct Row {
    const char* name;
    std::vector<std::string> records;
    Bytes storage;
    std::vector<Bytes> expected;
  } rows[] = {
      {"the first file of the name", {image(logo, true)}, storage, {a}},
      {"names in any letter case", {image("c:\\ART\\logo.BMP", true)}, storage, {a}},
      {"each image of the name", {image(logo, true), image(logo, true)}, storage, {a, a}},
      {"not embedded", {image(logo, false)}, storage, {{}}},
      {"a name the storage lacks", {image("C:\\Art\\Missing.bmp", true)}, storage, {{}}},
      {"no storage", {image(logo, true)}, {}, {{}}},
      {"a storage cut short", {image(logo, true), image("C:\\Art\\Cut.bmp", true)}, cut, {a, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stored_images(test_support::library_with_storage(row.records, row.storage)),
              row.expected);
  }
  // Every record that names one file holds the same bytes: one copy, however many records.
  std::size_t copies = 0;
  // With 1000 records naming the same file, all 1000 images must share one buffer.
  const auto many = stored_images(
      test_support::library_with_storage(std::vector<std::string>(1000, image(logo, true)), storage),
      &copies);
  EXPECT_EQ(many, std::vector<Bytes>(1000, a));
  EXPECT_EQ(copies, 1U);
}

TEST(LibraryDrawing, TheCorpusTitleBlockHoldsItsLogo) {
  const std::filesystem::path path =
      test_support::corpus_folder() / "samyarsadat_Altium-Library--symbols_generics_graphical.SchLib";
  // The test is skipped when this one corpus file is absent.
  if (!std::filesystem::is_regular_file(path)) GTEST_SKIP() << "no " << path;
  const auto library = Library::open_path(path.string());
  ASSERT_TRUE(library) << library.error().message;
  const auto drawing = library->drawing("Standard Title Block");
  ASSERT_TRUE(drawing) << drawing.error().message;
  std::vector<std::size_t> sizes;
  for (const auto& item : drawing->items) {
    if (const auto* image = std::get_if<altium_schlib::Image>(&item)) {
      ASSERT_NE(image->stored, nullptr);
      sizes.push_back(image->stored->size());
      // A zlib stream (deflate, 32 KiB window).
      EXPECT_EQ(image->stored->front(), 0x78);
    }
  }
  // The title block must hold exactly one image, of 221700 stored bytes.
  EXPECT_EQ(sizes, std::vector<std::size_t>{221700});
}

// Real libraries: every part and display mode of every component draws, or fails only where
// the component's symbol cannot be read at all, and its document is valid JSON, its text
// written straight from the drawing the same.
TEST(LibraryDrawing, DrawsEveryPartOfTheCorpus) {
  const std::filesystem::path folder = test_support::corpus_folder();
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int drawings = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    const auto library = Library::open_path(path.string());
    ASSERT_TRUE(library) << library.error().message;
    for (const auto& component : library->components()) {
      SCOPED_TRACE(component.storage_name);
      // The default drawing is fetched first, to learn the part and display-mode counts.
      const auto first = library->drawing(component.storage_name);
      if (!first) {
        // Only a component without a Data stream may fail.
        EXPECT_TRUE(first.error().message.starts_with("open /" + component.storage_name + "/Data"))
            << first.error().message;
        continue;
      }
      // Parts are numbered from 1 and display modes from 0, matching the ranges the errors above
      // report.
      for (int part = 1; part <= first->part_count; ++part) {
        for (int mode = 0; mode < first->display_mode_count; ++mode) {
          const auto drawing = library->drawing(component.storage_name, {part, mode});
          ASSERT_TRUE(drawing) << drawing.error().message;
          const std::string text = altium_schlib::drawing_document(*drawing).dump();
          // The document's dump must parse as JSON.
          ASSERT_TRUE(nlohmann::json::accept(text));
          // drawing_document_text must produce byte-for-byte the same text as dumping the
          // document.
          EXPECT_EQ(altium_schlib::drawing_document_text(*drawing), text);
          ++drawings;
        }
      }
    }
  }
  // This guards against a corpus that yields no drawings, which would otherwise pass without
  // checking anything.
  EXPECT_GT(drawings, 0);
}

}  // namespace
