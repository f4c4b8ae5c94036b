// A library as a KiCad symbol library: built libraries exported and read back by a strict
// reader, one table row per electrical type, pin mark, shape, part and display-mode case and
// forbidden name character; and every component of the corpus, whose pins and extents must be
// those of its drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "support/cfb_builder.hpp"
#include "support/corpus.hpp"
#include "support/record_builder.hpp"
#include "support/sexpr_reader.hpp"

namespace {

using namespace std::literals;
using altium_schlib::Library;
using test_support::DataStream;
using test_support::Sexpr;
using Bytes = std::vector<std::uint8_t>;

// Gathers every piece the exporter writes into one string, so a test can hand the whole text to
// the strict reader afterwards.
struct StringSink final : altium_schlib::TextSink {
  std::string text;
  void write(std::string_view piece) override { text += piece; }
};

// A component of a built library: storage name, full name (in SectionKeys when it differs) and
// its records; none for a storage without a Data stream.
struct Built {
  std::string storage_name;
  std::string full_name;
  // Without a value, library_of writes an empty storage with no Data stream;
  // LeavesOutAComponentThatCannotBeReadAndWritesTheRest relies on this to get a component that
  // cannot be opened.
  std::optional<DataStream> data;
};

// Builds a compound file: a root storage holding a FileHeader stream, one storage per component in
// the given order, and a SectionKeys stream when some full name differs from its storage name.
Bytes library_of(const std::vector<Built>& components) {
  using test_support::storage;
  using test_support::stream;
  // The header property ends in a NUL, like every property record built in these tests.
  std::vector<test_support::CfbNode> children = {stream("FileHeader", "|HEADER=Schematic Library\0"sv)};
  std::string keys;
  int count = 0;
  for (const Built& component : components) {
    if (component.data) {
      // A readable component: its storage holds a Data stream carrying the records.
      children.push_back(storage(component.storage_name, {stream("Data", component.data->bytes)}));
    } else {
      // No Data stream, so opening this component's drawing fails.
      children.push_back(storage(component.storage_name));
    }
    // Only renamed components get key pairs, numbered from 0 in the order they appear. For
    // example, {"S0", "A:B"} then {"S1", "A/B"} write
    // |KeyCount=2|LibRef0=A:B|SectionKey0=S0|LibRef1=A/B|SectionKey1=S1.
    if (component.full_name != component.storage_name) {
      const std::string n = std::to_string(count++);
      keys += "|LibRef" + n + "=" + component.full_name + "|SectionKey" + n + "=" + component.storage_name;
    }
  }
  // With no renamed component there is no SectionKeys stream at all, so export_one's libraries
  // carry none.
  if (count > 0) {
    children.push_back(stream(
        "SectionKeys", DataStream{}.property("|KeyCount=" + std::to_string(count) + keys + "\0"s).bytes));
  }
  // The storage named "" is the root that holds the header, the component storages and the keys.
  return test_support::build_cfb(storage("", std::move(children))).bytes;
}

// A component's Data stream starting with its component record.
DataStream component_record(std::string_view extra = "", int parts = 1) {
  DataStream data;
  // PartCount is written one above the parts wanted: the default of 1 writes PartCount=2 and
  // yields the single unit X_1_1, while parts = 2 writes PartCount=3 and yields units _1 and _2.
  data.property("|RECORD=1|LibReference=X|PartCount=" + std::to_string(parts + 1) + std::string(extra) + "\0"s);
  return data;
}

// What one export yields: the raw text, the exporter's report of failures and notes, and the text
// parsed back into a tree.
struct Exported {
  std::string text;
  // Failures are components left out; notes are losses the exporter reports while still writing
  // the symbol.
  altium_schlib::KicadExport report;
  Sexpr tree;
};

// Opens the bytes, writes the KiCad library into a StringSink and reads it back strictly. Checks
// use EXPECT rather than ASSERT because the function returns a value; on an open failure it
// returns an empty Exported, so the caller's own checks then fail too.
Exported export_bytes(const Bytes& bytes) {
  auto library = Library::open_bytes(bytes);
  EXPECT_TRUE(library) << (library ? "" : library.error().message);
  if (!library) return {};
  StringSink sink;
  Exported out;
  // The report is kept whole so tests can inspect its failures and notes.
  out.report = altium_schlib::write_kicad_symbol_library(*library, sink);
  out.text = std::move(sink.text);
  // A parse failure prints the reader's error followed by the full text, so the offending line can
  // be found.
  auto tree = test_support::read_sexpr(out.text);
  EXPECT_TRUE(tree) << (tree ? "" : tree.error()) << "\n" << out.text;
  // On a parse failure the tree stays default-constructed and empty.
  if (tree) out.tree = std::move(*tree);
  return out;
}

// Storage and full name are both "X", so the library has no SectionKeys stream and the symbol is
// named X.
Exported export_one(const DataStream& data) { return export_bytes(library_of({{"X", "X", data}})); }

// A component of one record besides its component record.
Exported export_record(const std::string& record) {
  DataStream data = component_record();
  data.property(record + "\0"s);
  return export_one(data);
}

// Every item of every unit of a symbol, in file order.
std::vector<const Sexpr*> unit_items(const Sexpr& symbol) {
  std::vector<const Sexpr*> items;
  // The symbol's nested symbol lists are its units, one per part and body style, e.g. X_1_1.
  for (const Sexpr* unit : symbol.all("symbol")) {
    for (std::size_t i = 2; i < unit->items.size(); ++i) items.push_back(&unit->items[i]);
  }
  return items;
}

// Pins are taken from every unit in file order, so a test's expected order must follow the order
// of the records.
std::vector<const Sexpr*> pins_of(const Sexpr& symbol) {
  std::vector<const Sexpr*> pins;
  for (const Sexpr* item : unit_items(symbol)) {
    if (item->head() == "pin") pins.push_back(item);
  }
  return pins;
}

// "x y" of an (at ...), (start ...), (xy ...) or (center ...) list, as written.
std::string coordinates(const Sexpr* list) {
  if (list == nullptr || list->items.size() < 3) return "?";
  std::string out = list->items[1].text + " " + list->items[2].text;
  // A fourth item, such as the angle of an (at ...), is appended: "12.7 -2.54 180".
  if (list->items.size() > 3) out += " " + list->items[3].text;
  return out;
}

std::string property(const Sexpr& symbol, std::string_view name) {
  for (const Sexpr* item : symbol.all("property")) {
    if (item->items.at(1).text == name) return item->items.at(2).text;
  }
  return "<none>";
}

// Same search as property, but returns the whole list so its (at ...) and (effects ...) can be
// checked; nullptr when absent.
const Sexpr* property_list(const Sexpr& symbol, std::string_view name) {
  for (const Sexpr* item : symbol.all("property")) {
    if (item->items.at(1).text == name) return item;
  }
  return nullptr;
}

// A text counts as hidden only when its effects list holds the bare word hide.
bool hidden(const Sexpr& list) {
  const Sexpr* effects = list.find("effects");
  return effects != nullptr && effects->has_word("hide");
}

// Two components should become two top-level symbols in storage order, each named after its
// component.
TEST(KicadExport, WritesTheFileHeaderAndOneSymbolPerComponent) {
  const Exported out = export_bytes(library_of({{"A", "A", component_record()}, {"B", "B", component_record()}}));
  // The first line of the file must match exactly, including the version number and the generator
  // word.
  EXPECT_TRUE(out.text.starts_with(
      "(kicad_symbol_lib (version 20211014) (generator tarvel_altium_schlib)\n"));
  EXPECT_EQ(out.tree.head(), "kicad_symbol_lib");
  const auto symbols = out.tree.all("symbol");
  ASSERT_EQ(symbols.size(), 2U);
  EXPECT_EQ(symbols[0]->items[1].text, "A");
  EXPECT_EQ(symbols[1]->items[1].text, "B");
  EXPECT_TRUE(symbols[0]->find("in_bom") != nullptr);
  // A library with nothing lost must report neither failures nor notes.
  EXPECT_TRUE(out.report.failures.empty());
  EXPECT_TRUE(out.report.notes.empty());
}

// Value 200 lies past every type in the table and must fall back to unspecified, the same word as
// type 8.
TEST(KicadExport, MapsEachElectricalType) {
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {0, "input"},   {1, "bidirectional"}, {2, "output"},   {3, "open_collector"}, {4, "passive"},
      {5, "tri_state"}, {6, "open_emitter"}, {7, "power_in"}, {8, "unspecified"}, {200, "unspecified"}};
  DataStream data = component_record();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    data.pin({.electrical = cases[i].first, .conglomerate = test_support::conglomerate_points_right,
              .length = 20, .x = 30, .y = static_cast<std::int16_t>(-10 * static_cast<int>(i)), .name = "P",
              .number = std::to_string(i)});
  }
  const Exported out = export_one(data);
  const auto pins = pins_of(*out.tree.all("symbol").at(0));
  ASSERT_EQ(pins.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(pins[i]->items[1].text, cases[i].second) << "electrical type " << int{cases[i].first};
    EXPECT_EQ(pins[i]->find("number")->items[1].text, std::to_string(i));
  }
}

// Worked example for rotation 0: x = 30, y = -10 put the body end at (300, -100) mil, i.e. (7.62,
// -2.54) mm. The pin runs 200 mil to the right, so its electrical end is at 500 mil = 12.7 mm, and
// the angle is 180 because it points back to the body. Rotation 1 puts the end 200 mil up, at
// (7.62, 2.54), with angle 270.
TEST(KicadExport, PlacesPinsAtTheirElectricalEndPointingAtTheBody) {
  // The body end at (300, -100) mil, 200 mil long; KiCad's angle points from the electrical end
  // towards the body.
  const struct {
    std::uint8_t rotation;
    std::string at;
  } cases[] = {{0, "12.7 -2.54 180"}, {1, "7.62 2.54 270"}, {2, "2.54 -2.54 0"}, {3, "7.62 -7.62 90"}};
  for (const auto& row : cases) {
    DataStream data = component_record();
    // 0x18 shows both name and number (see the flags in HidesPinNamesAndNumbersOneByOne), and the
    // low two bits carry the rotation under test.
    data.pin({.conglomerate = static_cast<std::uint8_t>(0x18 | row.rotation), .length = 20, .x = 30,
              .y = -10, .name = "P", .number = "1"});
    const Exported out = export_one(data);
    const auto pins = pins_of(*out.tree.all("symbol").at(0));
    ASSERT_EQ(pins.size(), 1U);
    EXPECT_EQ(coordinates(pins[0]->find("at")), row.at) << "rotation " << int{row.rotation};
    // A length of 20 units is 200 mil, and 200 × 0.0254 = 5.08 mm.
    EXPECT_EQ(pins[0]->find("length")->items[1].text, "5.08");
    EXPECT_FALSE(pins[0]->has_word("hide"));
  }
}

TEST(KicadExport, WritesPinNamesVisibilityAndHiddenPins) {
  DataStream data = component_record();
  // Appends one pin to data by reference at a fixed place. Flags 0x00 show neither name nor
  // number, and 0x04 adds hidden on top of that.
  const auto pin = [&](std::string name, std::uint8_t flags) {
    data.pin({.conglomerate = flags, .length = 20, .x = 30, .name = std::move(name), .number = "1"});
  };
  // A backslash after a character marks that character as overlined, and a run of them becomes one
  // KiCad ~{...} group: "R\S\T\" becomes "~{RST}", while "SDO/R\D\Y\" keeps its plain start,
  // giving "SDO/~{RDY}".
  pin("R\\S\\T\\", 0x00);    // overlined throughout
  pin("SDO/R\\D\\Y\\", 0x00);  // overlined at the end
  pin("", 0x00);
  pin("A B", 0x04);  // hidden
  // The quote survives in the name read back, so the writer must escape it inside the quoted
  // string.
  pin("Q\"", 0x00);
  const Exported out = export_one(data);
  const Sexpr& symbol = *out.tree.all("symbol").at(0);
  const auto pins = pins_of(symbol);
  ASSERT_EQ(pins.size(), 5U);
  const std::string_view names[] = {"~{RST}", "SDO/~{RDY}", "~", "A B", "Q\""};
  for (std::size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(pins[i]->find("name")->items[1].text, names[i]);
    // Only the pin with flag 0x04 is hidden; the others merely do not show their name and number.
    EXPECT_EQ(pins[i]->has_word("hide"), i == 3) << i;
  }
  // No pin shows its name or number: the symbol says so once.
  EXPECT_TRUE(symbol.find("pin_numbers") != nullptr);
  EXPECT_TRUE(symbol.find("pin_names")->has_word("hide"));

}

// "W H" of the font size of a pin's name or number.
std::string text_size(const Sexpr* pin, std::string_view which) {
  const Sexpr* size = pin->find(which)->find("effects")->find("font")->find("size");
  return size->items[1].text + " " + size->items[2].text;
}

// Where pins disagree, each pin that hides its name (number) has it at size 0, as KiCad's own
// importer writes it; the others at the system font's capital height. Where all agree, the
// symbol hides them once.
TEST(KicadExport, HidesPinNamesAndNumbersOneByOne) {
  // Each row builds pins from the flags below and checks the font size of each name and number,
  // plus whether the symbol hides them all.
  const struct {
    std::string_view what;
    std::vector<std::uint8_t> flags;        // per pin: 0x08 name shown, 0x10 number shown
    std::vector<std::string_view> names;    // their name sizes
    std::vector<std::string_view> numbers;  // their number sizes
    bool names_hidden;                      // by the symbol
    bool numbers_hidden;
  } cases[] = {
      {"all shown", {0x18, 0x18}, {"1.6764 1.6764", "1.6764 1.6764"}, {"1.6764 1.6764", "1.6764 1.6764"},
       false, false},
      {"the second hides its name (an op-amp's output)", {0x18, 0x10},
       {"1.6764 1.6764", "0 0"}, {"1.6764 1.6764", "1.6764 1.6764"}, false, false},
      {"the first hides its number", {0x08, 0x18},
       {"1.6764 1.6764", "1.6764 1.6764"}, {"0 0", "1.6764 1.6764"}, false, false},
      {"none shows its name, one its number", {0x10, 0x00},
       {"1.6764 1.6764", "1.6764 1.6764"}, {"1.6764 1.6764", "0 0"}, true, false},
      {"all hidden", {0x00, 0x00}, {"1.6764 1.6764", "1.6764 1.6764"}, {"1.6764 1.6764", "1.6764 1.6764"},
       true, true},
  };
  // Every row builds its own one-component library, so no row's pins affect another's.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    DataStream data = component_record();
    for (std::size_t i = 0; i < row.flags.size(); ++i) {
      // Pins are stacked 100 mil apart and numbered from 1 so they stay distinct.
      data.pin({.conglomerate = row.flags[i], .length = 20, .y = static_cast<std::int16_t>(-10 * static_cast<int>(i)),
                .name = "P" + std::to_string(i), .number = std::to_string(i + 1)});
    }
    const Exported out = export_one(data);
    const Sexpr& symbol = *out.tree.all("symbol").at(0);
    const auto pins = pins_of(symbol);
    ASSERT_EQ(pins.size(), row.flags.size());
    for (std::size_t i = 0; i < pins.size(); ++i) {
      EXPECT_EQ(text_size(pins[i], "name"), row.names[i]) << "pin " << i;
      EXPECT_EQ(text_size(pins[i], "number"), row.numbers[i]) << "pin " << i;
    }
    // pin_names is expected in every row but carries hide only when the symbol hides names;
    // pin_numbers is present only when numbers are hidden, so its presence alone is compared.
    EXPECT_EQ(symbol.find("pin_names")->has_word("hide"), row.names_hidden);
    EXPECT_EQ(symbol.find("pin_numbers") != nullptr, row.numbers_hidden);
  }
}

// Pin names and numbers take the system font's size at the height of its capitals: the font
// table's SystemFont entry, Times New Roman 10 pt when the table is empty.
TEST(KicadExport, SizesPinTextsFromTheSystemFont) {
  // The header carries the font table. With an empty table the size is 1.6764 mm (66 mil); with
  // SystemFont=2 naming the 8 pt entry it is 1.3411 mm.
  const struct {
    std::string_view header;
    std::string_view size;
  } cases[] = {
      {"|HEADER=Schematic Library\0"sv, "1.6764"},
      {"|HEADER=Schematic Library|FontIdCount=2|FontName1=Arial|Size1=10|FontName2=Arial|Size2=8|SystemFont=2\0"sv,
       "1.3411"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.header);
    DataStream data = component_record();
    data.pin({.conglomerate = 0x18, .length = 20, .name = "A", .number = "1"});
    using test_support::storage;
    using test_support::stream;
    // The file is assembled by hand rather than with library_of because this test needs a
    // different FileHeader per row.
    const Bytes bytes = test_support::build_cfb(
        storage("", {stream("FileHeader", DataStream{}.property(std::string(row.header)).bytes),
                     storage("X", {stream("Data", data.bytes)})})).bytes;
    const Exported out = export_bytes(bytes);
    const auto pins = pins_of(*out.tree.all("symbol").at(0));
    ASSERT_EQ(pins.size(), 1U);
    // Width and height are both the capital height, so the size is square.
    EXPECT_EQ(text_size(pins[0], "name"), std::string(row.size) + " " + std::string(row.size));
    EXPECT_EQ(text_size(pins[0], "number"), std::string(row.size) + " " + std::string(row.size));
  }
}

// KiCad puts every pin name of a symbol at one offset into the body: past the marks drawn as
// graphics inside the body where a pin that shows its name has them (as far as the drawing
// moves that pin's name), else where the drawing puts names. KiCad's own clock does not count.
TEST(KicadExport, PutsPinNamesClearOfMarksDrawnInsideTheBody) {
  const struct {
    std::string_view what;
    test_support::PinRecord pin;
    std::string_view offset;
  } cases[] = {
      {"no mark", {.conglomerate = 0x18}, "1.27"},
      {"Schmitt inside", {.inside = 13, .conglomerate = 0x18}, "3.81"},
      {"open drain inside", {.inside = 9, .conglomerate = 0x18}, "3.81"},
      {"Schmitt on the inner edge", {.inner_edge = 13, .conglomerate = 0x18}, "2.032"},
      {"KiCad's clock", {.inner_edge = 3, .conglomerate = 0x18}, "1.27"},
      {"a mark with no glyph", {.inside = 99, .conglomerate = 0x18}, "1.27"},
      {"Schmitt inside a pin whose name is not shown", {.inside = 13, .conglomerate = 0x10}, "1.27"},
      {"Schmitt inside a hidden pin", {.inside = 13, .conglomerate = 0x1C}, "1.27"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    DataStream data = component_record();
    // The row gives only the marks and flags; length, name and number are filled in here so every
    // row differs only in what is tested.
    test_support::PinRecord pin = row.pin;
    pin.length = 20;
    pin.name = "A";
    pin.number = "1";
    data.pin(pin);
    data.pin({.conglomerate = 0x18, .length = 20, .y = -10, .name = "B", .number = "2"});  // unmarked
    const Exported out = export_one(data);
    const Sexpr* names = out.tree.all("symbol").at(0)->find("pin_names");
    ASSERT_NE(names, nullptr);
    // 1.27 mm is 50 mil, the offset with no inside mark; 3.81 mm (150 mil) clears a mark drawn
    // inside; 2.032 mm (80 mil) clears a mark on the inner edge. Inner edge 3 is the mark that
    // maps to KiCad's own clock shape (see MapsPinMarksToShapes), so it does not move names.
    EXPECT_EQ(names->find("offset")->items[1].text, row.offset);
  }
}

// Each row becomes its own component M<i>, so every pin shape and every note can be tied to one
// row by symbol name.
TEST(KicadExport, MapsPinMarksToShapes) {
  const struct {
    std::uint8_t inner, outer, inside, outside;
    std::string_view shape;
    bool noted;
  } cases[] = {
      {0, 0, 0, 0, "line", false},          {0, 1, 0, 0, "inverted", false},
      {3, 0, 0, 0, "clock", false},         {3, 1, 0, 0, "inverted_clock", false},
      {0, 4, 0, 0, "input_low", false},     {3, 4, 0, 0, "clock_low", false},
      {0, 17, 0, 0, "output_low", false},   {0, 0, 0, 6, "non_logic", false},
      {0, 0, 9, 0, "line", false},          {0, 0, 0, 33, "line", false},
      {3, 17, 0, 0, "clock", false},        {13, 0, 0, 0, "line", false},
      {3, 0, 0, 6, "non_logic", false},     {0, 0, 0, 99, "line", true},
      {0, 3, 0, 0, "edge_clock_high", false},
  };
  // Components are built first and exported in one library, so all rows share one report.
  std::vector<Built> components;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    DataStream data = component_record();
    data.pin({.inner_edge = cases[i].inner, .outer_edge = cases[i].outer, .inside = cases[i].inside,
              .outside = cases[i].outside, .conglomerate = 0x18, .length = 20, .name = "P", .number = "1"});
    components.push_back({"M" + std::to_string(i), "M" + std::to_string(i), data});
  }
  const Exported out = export_bytes(library_of(components));
  std::map<std::string, const Sexpr*> symbols;
  // Symbols are indexed by name, so the checks below do not depend on the order in which they were
  // written.
  for (const Sexpr* symbol : out.tree.all("symbol")) symbols[symbol->items[1].text] = symbol;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "M" + std::to_string(i);
    ASSERT_TRUE(symbols.contains(name));
    const auto pins = pins_of(*symbols[name]);
    ASSERT_EQ(pins.size(), 1U);
    EXPECT_EQ(pins[0]->items[2].text, cases[i].shape) << name;
    // Exactly one note with this exact text must name a pin drawn with a mark that has no KiCad
    // shape. Marks drawn as graphics, such as inside 9 or outside 33, keep shape line without a
    // note; only outside 99, which has no glyph, is noted.
    const bool noted = std::ranges::count(
        out.report.notes, name + ": 1 pin drawn without a mark KiCad has no shape for") == 1;
    EXPECT_EQ(noted, cases[i].noted) << name;
  }
}

// The items a shape record becomes: their heads, and the first item's fill type and key lists.
TEST(KicadExport, WritesEachShapeKind) {
  // Each row is one record added after the component record, together with what it must become.
  const struct {
    std::string_view what;
    std::string record;
    std::vector<std::string_view> heads;
    std::string_view fill;   // of the first item
    std::string first_list;  // "head: coordinates" of the first item's first list, "" to skip
  } cases[] = {
      {"rectangle filled with the body colour",
       "|RECORD=14|Location.X=-10|Location.Y=-20|Corner.X=10|Corner.Y=20|Color=128|AreaColor=11599871|IsSolid=T|LineWidth=1",
       {"rectangle"}, "background", "start: -2.54 -5.08"},
      {"rectangle filled with its stroke colour",
       "|RECORD=14|Corner.X=10|Corner.Y=20|Color=255|AreaColor=255|IsSolid=T", {"rectangle"}, "outline", ""},
      {"rectangle filled with another colour",
       "|RECORD=14|Corner.X=10|Corner.Y=20|Color=255|AreaColor=65280|IsSolid=T", {"rectangle"}, "color", ""},
      {"transparent rectangle",
       "|RECORD=14|Corner.X=10|Corner.Y=20|AreaColor=11599871|IsSolid=T|Transparent=T", {"rectangle"}, "none", ""},
      {"line", "|RECORD=13|Location.X=1|Location.Y=0|Location.Y_Frac=-50000|Corner.X=10|LineStyle=1",
       {"polyline"}, "none", ""},
      {"polyline with a solid arrow at its end",
       "|RECORD=6|LocationCount=2|X1=0|Y1=0|X2=10|Y2=0|EndLineShape=2", {"polyline", "polyline"}, "none", ""},
      {"polyline with a circle at its start",
       "|RECORD=6|LocationCount=2|X1=0|Y1=0|X2=10|Y2=0|StartLineShape=5", {"polyline", "circle"}, "none", ""},
      {"polygon, closed",
       "|RECORD=7|LocationCount=3|X1=0|Y1=0|X2=10|Y2=0|X3=0|Y3=10|Color=255|AreaColor=255|IsSolid=T",
       {"polyline"}, "outline", ""},
      {"arc of 90 degrees", "|RECORD=12|Location.X=0|Radius=10|StartAngle=0|EndAngle=90", {"arc"}, "none",
       "start: 2.54 0"},
      {"arc of 180 degrees, as two", "|RECORD=12|Radius=10|StartAngle=90|EndAngle=270", {"arc", "arc"}, "none", ""},
      {"arc of 270 degrees, as two", "|RECORD=12|Radius=10|StartAngle=0|EndAngle=270", {"arc", "arc"}, "none", ""},
      {"full circle arc", "|RECORD=12|Radius=10|StartAngle=0|EndAngle=360", {"circle"}, "none", "center: 0 0"},
      {"circle", "|RECORD=8|Location.X=10|Radius=10|SecondaryRadius=10|AreaColor=11599871|IsSolid=T",
       {"circle"}, "background", "center: 2.54 0"},
      {"ellipse", "|RECORD=8|Radius=20|SecondaryRadius=10", {"polyline"}, "none", ""},
      {"elliptical arc", "|RECORD=11|Radius=20|SecondaryRadius=10|StartAngle=0|EndAngle=180", {"polyline"}, "none", ""},
      {"round rectangle", "|RECORD=10|Corner.X=40|Corner.Y=20|CornerXRadius=5|CornerYRadius=5", {"polyline"}, "none", ""},
      {"pie", "|RECORD=9|Radius=10|StartAngle=0|EndAngle=90|AreaColor=11599871|IsSolid=T", {"polyline"},
       "background", ""},
      {"bezier of one segment", "|RECORD=5|LocationCount=4|X1=0|X2=1|X3=2|X4=3", {"bezier"}, "none", ""},
      {"bezier of two segments and a point", "|RECORD=5|LocationCount=8|X1=0|X2=1|X3=2|X4=3|X5=4|X6=5|X7=6|X8=7",
       {"bezier", "bezier", "polyline"}, "none", ""},
      {"label", "|RECORD=4|Text=Hello|Location.X=10|Location.Y=20|Orientation=1", {"text"}, "", "at: 2.54 5.08 900"},
      {"label turned a half turn, justified the other way",
       "|RECORD=4|Text=Hi|Orientation=2|Justification=0", {"text"}, "", "at: 0 0 0"},
      {"text frame with a border, two lines",
       "|RECORD=28|Text=A~1B|Location.X=0|Location.Y=0|Corner.X=50|Corner.Y=20|ShowBorder=T",
       {"rectangle", "text", "text"}, "none", ""},
      {"image, left out", "|RECORD=30|Corner.X=10|Corner.Y=10|FileName=x.bmp", {}, "", ""},
      {"IEEE symbol, its strokes (XOR: outline and second back)", "|RECORD=3|Symbol=29|ScaleFactor=5",
       {"polyline", "polyline"}, "none", ""},
      {"IEEE symbol with a filled stroke", "|RECORD=3|Symbol=33|ScaleFactor=5", {"polyline"}, "outline", ""},
      {"IEEE symbol of scale 0, not drawn", "|RECORD=3|Symbol=26|ScaleFactor=0", {}, "", ""},
      {"hidden designator and parameter are properties", "|RECORD=34|Text=U?|IsHidden=T", {}, "", ""},
  };
  // SCOPED_TRACE prefixes each failure with the row's description.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const Exported out = export_record(row.record);
    ASSERT_EQ(out.tree.all("symbol").size(), 1U);
    const auto items = unit_items(*out.tree.all("symbol")[0]);
    std::vector<std::string_view> heads;
    for (const Sexpr* item : items) heads.push_back(item->head());
    // Row heads are compared in order: a rectangle with a border becomes rectangle first, then its
    // text lines.
    EXPECT_EQ(heads, row.heads);
    // Rows that produce nothing, such as the image or the scale-0 IEEE symbol, end their checks
    // here.
    if (items.empty()) continue;
    if (!row.fill.empty()) {
      ASSERT_NE(items[0]->find("fill"), nullptr);
      EXPECT_EQ(items[0]->find("fill")->find("type")->items[1].text, row.fill);
    }
    if (!row.first_list.empty()) {
      // The row's first_list text is "head: x y"; the head before the colon names which list of
      // the first item to format and compare. For the first row, Location (-10, -20) is (-100,
      // -200) mil, which gives "start: -2.54 -5.08".
      const std::string head = row.first_list.substr(0, row.first_list.find(':'));
      EXPECT_EQ(head + ": " + coordinates(items[0]->find(head)), row.first_list);
    }
    // Every closed outline ends where it starts.
    if (row.what.starts_with("polygon") || row.what.starts_with("round") || row.what.starts_with("pie") ||
        row.what == "ellipse") {
      const auto points = items[0]->find("pts")->all("xy");
      ASSERT_GE(points.size(), 4U);
      EXPECT_EQ(coordinates(points.front()), coordinates(points.back()));
    }
  }
}

// "R G B A" of a list's (color ...), "" without one.
std::string colour_of(const Sexpr* list) {
  const Sexpr* colour = list == nullptr ? nullptr : list->find("color");
  if (colour == nullptr) return "";
  std::string out;
  // Items after the head are joined; a space goes before every one but the first.
  for (std::size_t i = 1; i < colour->items.size(); ++i) out += (i > 1 ? " " : "") + colour->items[i].text;
  return out;
}

// The editor's body outline colour (dark red) takes KiCad's own colour (0 0 0 0); any other
// stroke colour, and any fill that is neither the body colour nor the stroke's, is written.
TEST(KicadExport, KeepsColoursKiCadDoesNotDrawByDefault) {
  // The stroke colour of the first item is compared, and its fill as the type followed by the
  // colour when it has one. Colour integers keep red in the low byte, as the rows show: 255 is
  // "255 0 0" and 16711680 is "0 0 255".
  const struct {
    std::string_view what;
    std::string record;
    std::string stroke;  // of the first item
    std::string fill;    // its fill's type, and its colour when it has one
  } cases[] = {
      {"body rectangle in the editor's colours",
       "|RECORD=14|Corner.X=10|Corner.Y=20|Color=128|AreaColor=11599871|IsSolid=T", "0 0 0 0", "background"},
      {"dark red line", "|RECORD=13|Corner.X=10|Color=128", "0 0 0 0", "none"},
      {"blue line", "|RECORD=13|Corner.X=10|Color=16711680", "0 0 255 1", "none"},
      {"red diode: outline and fill in red",
       "|RECORD=7|LocationCount=3|X2=10|Y3=10|Color=255|AreaColor=255|IsSolid=T", "255 0 0 1", "outline"},
      {"green outline filled blue",
       "|RECORD=14|Corner.X=10|Corner.Y=20|Color=65280|AreaColor=16711680|IsSolid=T", "0 255 0 1",
       "color 0 0 255 1"},
      {"white fill in a default outline",
       "|RECORD=8|Radius=10|SecondaryRadius=10|Color=128|AreaColor=16777215|IsSolid=T", "0 0 0 0",
       "color 255 255 255 1"},
      {"black arc", "|RECORD=12|Radius=10|StartAngle=0|EndAngle=90|Color=0", "0 0 0 1", "none"},
      {"navy IEEE symbol", "|RECORD=3|Symbol=27|ScaleFactor=5|Color=8388608", "0 0 128 1", "none"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const Exported out = export_record(row.record);
    ASSERT_EQ(out.tree.all("symbol").size(), 1U);
    const auto items = unit_items(*out.tree.all("symbol")[0]);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(colour_of(items[0]->find("stroke")), row.stroke);
    const Sexpr* fill = items[0]->find("fill");
    ASSERT_NE(fill, nullptr);
    std::string fill_text = fill->find("type")->items[1].text;
    if (const std::string colour = colour_of(fill); !colour.empty()) fill_text += " " + colour;
    EXPECT_EQ(fill_text, row.fill);
  }
  // A pin mark drawn as graphics: a black pin's in KiCad's colour, as KiCad draws its pins.
  for (const auto& [colour, expected] : {std::pair{0x000000U, "0 0 0 0"}, std::pair{0x00FF00U, "0 255 0 1"}}) {
    DataStream data = component_record();
    data.pin({.inside = 13, .conglomerate = 0x18, .length = 20, .colour = colour, .name = "A", .number = "1"});
    const Exported out = export_one(data);
    const auto items = unit_items(*out.tree.all("symbol").at(0));
    ASSERT_GE(items.size(), 2U);
    // Items after the first must all be polylines of the mark's strokes, each in the colour the
    // pin's colour maps to.
    for (std::size_t i = 1; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->head(), "polyline");
      EXPECT_EQ(colour_of(items[i]->find("stroke")), expected);
    }
  }
}

// Records the polylines and polygons the drawn layout draws, in model mils (y up); a polygon
// closed as KiCad writes it.
class PolylineCanvas final : public altium_schlib::Canvas {
 public:
  // One point list per polyline or polygon drawn, in drawing order; the other shapes are not
  // recorded.
  std::vector<std::vector<altium_schlib::Point>> lines;

  void begin(const altium_schlib::Frame& /*frame*/) override {}
  void end() override {}
  void rectangle(altium_schlib::Point, double, double, double, double,
                 const altium_schlib::Paint&) override {}
  void line(altium_schlib::Point, altium_schlib::Point, const altium_schlib::Paint&) override {}
  void polyline(std::span<const altium_schlib::Point> points, const altium_schlib::Paint&) override {
    add(points, false);
  }
  void polygon(std::span<const altium_schlib::Point> points, const altium_schlib::Paint&) override {
    add(points, true);
  }
  void circle(altium_schlib::Point, double, const altium_schlib::Paint&) override {}
  void ellipse(altium_schlib::Point, double, double, const altium_schlib::Paint&) override {}
  void arc(const altium_schlib::ArcGeometry&, bool, const altium_schlib::Paint&) override {}
  void bezier(std::span<const altium_schlib::Point>, const altium_schlib::Paint&) override {}
  void text(altium_schlib::Point, std::string_view, const altium_schlib::TextStyle&,
            std::span<const altium_schlib::CharacterRange>) override {}

 private:
  void add(std::span<const altium_schlib::Point> points, bool closed) {
    std::vector<altium_schlib::Point>& out = lines.emplace_back();
    // y is negated so the points compare directly with the exported coordinates, which grow
    // upwards.
    for (const auto& point : points) out.push_back({point.x, -point.y});
    // A polygon gets its first point repeated at the end, matching the closed polylines the
    // exporter writes.
    if (closed && !points.empty()) out.push_back(out.front());
  }
};

// IEEE symbols and pin marks with no KiCad pin shape become polylines at exactly the points the
// drawn layout draws them (turned, mirrored, scaled, on pins pointing each way); marks that are a
// KiCad pin shape are not drawn as well.
TEST(KicadExport, DrawsGlyphsWhereTheDrawingDrawsThem) {
  const struct {
    std::string_view what;
    std::string record;  // "" for the pin
    test_support::PinRecord pin;
    std::size_t polylines;
    // Lines the drawing draws first for a mark KiCad has as a pin shape, such as the clock on
    // inner edge 3; the export must leave them out.
    std::size_t shaped = 0;  // lines the drawing draws first for marks that are a KiCad pin shape
  } cases[] = {
      {"IEEE OR symbol", "|RECORD=3|Symbol=28|ScaleFactor=4|Location.X=10|Location.Y=20", {}, 1},
      {"IEEE symbol turned and mirrored",
       "|RECORD=3|Symbol=33|ScaleFactor=3|Location.X=-5|Location.Y=7|Orientation=1|IsMirrored=T", {}, 1},
      {"IEEE symbol turned three quarters", "|RECORD=3|Symbol=31|ScaleFactor=2|Orientation=3", {}, 3},
      {"pin with an arrow outside",
       "", {.outside = 2, .conglomerate = 0x18, .length = 30, .x = 10, .y = 20, .name = "P", .number = "1"}, 1},
      {"pin pointing up with an arrow inside and a clock",
       "", {.inner_edge = 3, .inside = 33, .conglomerate = 0x19, .length = 30, .name = "P", .number = "1"}, 1, 1},
      {"pin pointing left with a dot and an open output",
       "", {.outer_edge = 1, .outside = 32, .conglomerate = 0x1A, .length = 30, .name = "P", .number = "1"}, 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    DataStream data = component_record();
    // A row with an empty record tests a pin; any other row adds its IEEE symbol record instead.
    if (row.record.empty()) {
      data.pin(row.pin);
    } else {
      data.property(row.record + "\0"s);
    }
    const Bytes bytes = library_of({{"X", "X", data}});
    auto library = Library::open_bytes(bytes);
    ASSERT_TRUE(library);
    // The drawing of the first component, in its default part and mode, is what the export must
    // match.
    auto drawing = library->drawing(altium_schlib::first_component);
    ASSERT_TRUE(drawing) << drawing.error().message;
    PolylineCanvas drawn;
    altium_schlib::draw_drawing(*drawing, drawn);

    const Exported out = export_bytes(bytes);
    // Every glyph in these rows has a KiCad drawing, so the export must report no notes.
    EXPECT_TRUE(out.report.notes.empty());
    ASSERT_EQ(out.tree.all("symbol").size(), 1U);
    std::vector<const Sexpr*> polylines;
    for (const Sexpr* item : unit_items(*out.tree.all("symbol")[0])) {
      if (item->head() == "polyline") polylines.push_back(item);
    }
    ASSERT_EQ(polylines.size(), row.polylines);
    // The drawing must draw the shaped-mark lines plus one line per exported polyline; the first
    // ones are erased so index i pairs each exported polyline with its drawn line.
    ASSERT_EQ(drawn.lines.size(), row.shaped + row.polylines);
    drawn.lines.erase(drawn.lines.begin(), drawn.lines.begin() + static_cast<std::ptrdiff_t>(row.shaped));
    for (std::size_t i = 0; i < polylines.size(); ++i) {
      const auto points = polylines[i]->find("pts")->all("xy");
      ASSERT_EQ(points.size(), drawn.lines[i].size()) << i;
      for (std::size_t k = 0; k < points.size(); ++k) {
        // Drawn points are in mil and exported ones in mm: 1 mil is 0.0254 mm, and 1e-4 allows for
        // the four decimals written.
        EXPECT_NEAR(std::stod(points[k]->items[1].text), drawn.lines[i][k].x * 0.0254, 1e-4) << i << " " << k;
        EXPECT_NEAR(std::stod(points[k]->items[2].text), drawn.lines[i][k].y * 0.0254, 1e-4) << i << " " << k;
      }
    }
  }
}

// The ellipse centre x = 10 is 100 mil = 2.54 mm, radius 300 is 3000 mil = 76.2 mm, and the
// secondary radius 100 is 25.4 mm: the cx, rx and ry below.
TEST(KicadExport, KeepsCurvedOutlinesWithinOneMil) {
  DataStream data = component_record();
  data.property("|RECORD=8|Location.X=10|Radius=300|SecondaryRadius=100\0"s);
  const Exported out = export_one(data);
  const auto items = unit_items(*out.tree.all("symbol").at(0));
  ASSERT_EQ(items.size(), 1U);
  const auto points = items[0]->find("pts")->all("xy");
  // Each chord's middle lies within 1 mil (0.0254 mm) of the ellipse: checked on the implicit
  // equation along the normal, near enough for so small a distance.
  const double cx = 2.54;
  const double rx = 76.2;
  const double ry = 25.4;
  // More than 16 points proves the curve was cut into many chords rather than a handful.
  ASSERT_GT(points.size(), 16U);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Midpoint of chord i, shifted so the ellipse is centred on the origin.
    const double x = (points[i]->items[1].number + points[i + 1]->items[1].number) / 2 - cx;
    const double y = (points[i]->items[2].number + points[i + 1]->items[2].number) / 2;
    // The first-order distance to the curve f = 0: |f| over the length of its gradient.
    const double f = (x / rx) * (x / rx) + (y / ry) * (y / ry) - 1;
    // A midpoint exactly on the ellipse gives f = 0; the ratio estimates how far off the curve it
    // lies, and 1e-4 covers rounding to four decimals.
    const double distance = std::abs(f) / std::hypot(2 * x / (rx * rx), 2 * y / (ry * ry));
    EXPECT_LT(distance, 0.0254 + 1e-4) << i;
  }
}

TEST(KicadExport, PartsBecomeUnitsAndDisplayModesBodyStyles) {
  // Two parts and three display modes. Unit names are symbol_part_style: part 0 holds items shared
  // by every part, and display mode 0 becomes style 1 and mode 1 style 2.
  DataStream gates = component_record("|DisplayModeCount=3", 2);
  gates.property("|RECORD=14|OwnerPartId=-1|Corner.X=10|Corner.Y=10\0"s);  // every part
  gates.pin({.owner_part = 1, .conglomerate = 0x18, .length = 20, .name = "A", .number = "1"});
  gates.pin({.owner_part = 2, .conglomerate = 0x18, .length = 20, .name = "A", .number = "2"});
  gates.property("|RECORD=13|OwnerPartId=2|OwnerPartDisplayMode=1|Corner.X=10\0"s);
  // A second display mode becomes body style 2 in KiCad, but this line is for part 1, and G_1_2 is
  // not among the expected units, so it must not appear.
  gates.property("|RECORD=13|OwnerPartId=1|OwnerPartDisplayMode=2|Corner.X=10\0"s);  // no body style
  // Part 3 is past the two this component has, and no G_3 unit is expected, so this line is
  // dropped.
  gates.property("|RECORD=13|OwnerPartId=3|Corner.X=10\0"s);  // a part the component lacks
  DataStream mixed = component_record("", 2);
  mixed.pin({.owner_part = 1, .conglomerate = 0x18, .length = 20, .name = "IN", .number = "1"});
  mixed.pin({.owner_part = 2, .conglomerate = 0x18, .length = 20, .name = "VCC", .number = "2"});
  // Owner part 0 puts GND in unit M_0_1, shared by both parts.
  mixed.pin({.owner_part = 0, .conglomerate = 0x18, .length = 20, .name = "GND", .number = "3"});
  DataStream single = component_record();
  single.pin({.owner_part = 1, .conglomerate = 0x18, .length = 20, .name = "A", .number = "1"});
  single.property("|RECORD=14|OwnerPartId=1|Corner.X=10|Corner.Y=10\0"s);
  // A part count far beyond the items: the parts are those its records can hold, and an item of
  // a part past them is not drawn.
  DataStream huge = component_record("", 2000000000);
  // The huge declared part count must not produce a unit per part: H keeps a single empty unit
  // H_1_1, and the line in part 1000000 is not drawn.
  huge.property("|RECORD=13|OwnerPartId=1000000|Corner.X=10\0"s);
  const Exported out = export_bytes(
      library_of({{"G", "G", gates}, {"M", "M", mixed}, {"S", "S", single}, {"H", "H", huge}}));

  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::vector<std::string_view>>> units;  // name, item heads
    bool locked;
  } cases[] = {
      {"G", {{"G_0_1", {"rectangle"}}, {"G_1_1", {"pin"}}, {"G_2_1", {"pin"}}, {"G_2_2", {"polyline"}}}, false},
      {"H", {{"H_1_1", {}}}, false},
      {"M", {{"M_0_1", {"pin"}}, {"M_1_1", {"pin"}}, {"M_2_1", {"pin"}}}, true},
      {"S", {{"S_1_1", {"pin", "rectangle"}}}, false},
  };
  const auto symbols = out.tree.all("symbol");
  ASSERT_EQ(symbols.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Sexpr& symbol = *symbols[i];
    EXPECT_EQ(symbol.items[1].text, cases[i].name);
    std::vector<std::pair<std::string, std::vector<std::string_view>>> units;
    for (const Sexpr* unit : symbol.all("symbol")) {
      std::vector<std::string_view> heads;
      for (std::size_t k = 2; k < unit->items.size(); ++k) heads.push_back(unit->items[k].head());
      units.emplace_back(unit->items[1].text, heads);
    }
    EXPECT_EQ(units, cases[i].units);
    // Among these cases only M is expected to carry the ki_locked property.
    EXPECT_EQ(property_list(symbol, "ki_locked") != nullptr, cases[i].locked);
  }
  // Only G has a third display mode, and it is the single loss reported as a note.
  EXPECT_EQ(out.report.notes, std::vector<std::string>{"G: 1 display mode past the second left out"});
}

TEST(KicadExport, ReplacesForbiddenNameCharactersAndKeepsNamesUnique) {
  // Full names are given by SectionKeys; storage names are S0, S1 and so on.
  const struct {
    std::string full_name;
    std::string symbol_name;
  } cases[] = {
      {"A:B", "A_B"},     {"A/B", "A_B_2"},   {"A\\B", "A_B_3"}, {"A<B>", "A_B_"},
      {"A\"B", "A_B_4"},  {"A\tB", "A_B_5"},  {"A_B_2", "A_B_2_2"}, {"Op amp (dual) 5V", "Op amp (dual) 5V"},
  };
  std::vector<Built> components;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each component's storage name differs from its full name, so library_of writes a SectionKeys
    // pair for every row.
    components.push_back({"S" + std::to_string(i), cases[i].full_name, component_record()});
  }
  const Exported out = export_bytes(library_of(components));
  const auto symbols = out.tree.all("symbol");
  ASSERT_EQ(symbols.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Forbidden characters become '_', and a name already taken gets _2, _3 and so on in the order
    // written. "A<B>" becomes "A_B_", which is free. "A_B_2" was already given to "A/B", so it
    // becomes "A_B_2_2". Spaces and parentheses pass through.
    EXPECT_EQ(symbols[i]->items[1].text, cases[i].symbol_name) << cases[i].full_name;
    // The Value property keeps the unaltered full name.
    EXPECT_EQ(property(*symbols[i], "Value"), cases[i].full_name);
    // The unit name is built from the cleaned symbol name, not from the full name.
    EXPECT_EQ(symbols[i]->all("symbol").at(0)->items[1].text, cases[i].symbol_name + "_1_1");
  }
}

TEST(KicadExport, WritesPropertiesFromTheDesignatorParametersAndFootprint) {
  // The component description becomes ki_description.
  DataStream data = component_record("|ComponentDescription=Dual op amp");
  data.property("|RECORD=34|Text=U?|Location.X=0|Location.Y=5|OwnerPartId=-1|Name=Designator\0"s);
  // A parameter named Value clashes with the built-in Value property and becomes Value_2, hidden
  // as its IsHidden says.
  data.property("|RECORD=41|Name=Value|Text=10k|IsHidden=T|OwnerPartId=-1\0"s);
  data.property("|RECORD=41|Name=HelpURL|Text=http://example.com/ds.pdf|IsHidden=T|OwnerPartId=-1\0"s);
  data.property("|RECORD=41|Name=Manufacturer|Text=ACME|Location.X=10|Location.Y=-10|Orientation=1|OwnerPartId=-1\0"s);
  // A parameter owned by a pin (OwnerIndex set) must not become a symbol property.
  data.property("|RECORD=41|Name=HiddenNetName|Text=VCC|OwnerIndex=3\0"s);  // a pin's parameter
  data.property("|RECORD=45|ModelName=SOIC8|ModelType=PCBLIB\0"s);
  // Of the two footprint models, only the first, SOIC8, fills Footprint.
  data.property("|RECORD=45|ModelName=SOIC8_WIDE|ModelType=PCBLIB\0"s);
  const Exported out = export_bytes(library_of({{"OPA", "OPA2134 dual", data}}));
  const Sexpr& symbol = *out.tree.all("symbol").at(0);
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::string> ids;
  for (const Sexpr* item : symbol.all("property")) {
    properties.emplace_back(item->items[1].text, item->items[2].text);
    ids.push_back(item->find("id")->items[1].text);
  }
  // The order is fixed: the six built-in properties first, then the component's own parameters,
  // with ids numbered 0 to 7 in that order.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Reference", "U"},           {"Value", "OPA2134 dual"}, {"Footprint", "SOIC8"},
      {"Datasheet", "http://example.com/ds.pdf"}, {"ki_keywords", ""}, {"ki_description", "Dual op amp"},
      {"Value_2", "10k"},           {"Manufacturer", "ACME"}};
  EXPECT_EQ(properties, expected);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(coordinates(property_list(symbol, "Reference")->find("at")), "0 1.27 0");
  EXPECT_FALSE(hidden(*property_list(symbol, "Reference")));
  EXPECT_TRUE(hidden(*property_list(symbol, "Value_2")));
  // Location (10, -10) is (100, -100) mil, i.e. (2.54, -2.54) mm, and orientation 1 is written as
  // 90 degrees.
  EXPECT_EQ(coordinates(property_list(symbol, "Manufacturer")->find("at")), "2.54 -2.54 90");
  EXPECT_FALSE(hidden(*property_list(symbol, "Manufacturer")));
  EXPECT_TRUE(hidden(*property_list(symbol, "Footprint")));
}

TEST(KicadExport, LeavesOutAComponentThatCannotBeReadAndWritesTheRest) {
  DataStream good = component_record();
  good.pin({.conglomerate = 0x18, .length = 20, .name = "A", .number = "1"});
  // The first component has no Data stream, so reading it fails; it must be reported by its full
  // name and skipped, while the second is still written.
  const Exported out = export_bytes(library_of({{"BAD", "Broken part", std::nullopt}, {"OK", "OK", good}}));
  ASSERT_EQ(out.report.failures.size(), 1U);
  // The message starts with the full name and the stream path that could not be opened; the reason
  // after it is not compared.
  EXPECT_TRUE(out.report.failures[0].message.starts_with("Broken part: open /BAD/Data: "))
      << out.report.failures[0].message;
  const auto symbols = out.tree.all("symbol");
  ASSERT_EQ(symbols.size(), 1U);
  EXPECT_EQ(symbols[0]->items[1].text, "OK");
}

TEST(KicadExport, StopsOnceTheSinkHasFailed) {
  // Reports failure as soon as one piece has been written, so any further write shows the exporter
  // ignored failed().
  struct FailingSink final : altium_schlib::TextSink {
    int writes = 0;
    void write(std::string_view) override { ++writes; }
    [[nodiscard]] bool failed() const noexcept override { return writes > 0; }
  };
  // Enough symbols for several pieces.
  std::vector<Built> components;
  // 300 components with 20 pins each make enough text that, without the check, the exporter would
  // write more than one piece.
  for (int i = 0; i < 300; ++i) {
    DataStream data = component_record();
    for (int k = 0; k < 20; ++k) {
      data.pin({.conglomerate = 0x18, .length = 20, .y = static_cast<std::int16_t>(k), .name = "PIN", .number = std::to_string(k)});
    }
    components.push_back({"C" + std::to_string(i), "C" + std::to_string(i), data});
  }
  auto library = Library::open_bytes(library_of(components));
  ASSERT_TRUE(library);
  FailingSink sink;
  (void)altium_schlib::write_kicad_symbol_library(*library, sink);
  // Exactly one write: the exporter checks failed() after writing and stops there.
  EXPECT_EQ(sink.writes, 1);
}

// The corpus: every component readable is exported, read back strictly, and its pins (with the
// names and numbers each shows) and the extents of its shapes in each unit and body style are
// those of its drawing.

struct Box {
  // Starts as an inverted infinite box, so any added point sets all four bounds and empty() is
  // true until the first add.
  double x1 = std::numeric_limits<double>::infinity();
  double y1 = std::numeric_limits<double>::infinity();
  double x2 = -std::numeric_limits<double>::infinity();
  double y2 = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    x1 = std::min(x1, x);
    y1 = std::min(y1, y);
    x2 = std::max(x2, x);
    y2 = std::max(y2, y);
  }
  [[nodiscard]] bool empty() const { return x1 > x2; }
};

// Millimetres in one mil: 100 mil × 0.0254 = 2.54 mm.
constexpr double mm_per_mil = 0.0254;

// Adds 721 points of an ellipse arc from start through start + sweep in degrees, both ends
// included; a full turn is sampled every half degree. sweep may be negative, which kicad_box uses
// for clockwise arcs.
void add_arc(Box& box, double cx, double cy, double rx, double ry, double start, double sweep) {
  for (int k = 0; k <= 720; ++k) {
    const double t = (start + sweep * k / 720) * std::numbers::pi / 180;
    box.add(cx + rx * std::cos(t), cy + ry * std::sin(t));
  }
}

// Normalises a sweep into (0, 360], with a zero or full-turn difference counting as a whole
// circle. Start 90, end 270 gives 180; start 270, end 90 gives fmod = -180, plus 360 = 180; start
// 0, end 360 gives 0, hence 360.
double sweep_of(double start, double end) {
  double sweep = std::fmod(end - start, 360);
  if (sweep < 0) sweep += 360;
  return sweep < 1e-9 || sweep > 360 - 1e-9 ? 360 : sweep;
}

// The box of a drawing's shapes in millimetres; none when it has polyline end shapes, whose
// outlines are not measured here.
std::optional<Box> drawing_box(const altium_schlib::Drawing& drawing) {
  using namespace altium_schlib;
  Box box;
  const auto add = [&](Point p) { box.add(p.x * mm_per_mil, p.y * mm_per_mil); };
  for (const DrawingItem& item : drawing.items) {
    if (const auto* r = std::get_if<Rectangle>(&item)) {
      add(r->corner1);
      add(r->corner2);
    } else if (const auto* round = std::get_if<RoundRectangle>(&item)) {
      add(round->corner1);
      add(round->corner2);
    } else if (const auto* l = std::get_if<Line>(&item)) {
      add(l->start);
      add(l->end);
    } else if (const auto* p = std::get_if<Polyline>(&item)) {
      // One polyline with an end shape makes the whole drawing unmeasured, not just that item.
      if (p->start_shape != LineShape::none || p->end_shape != LineShape::none) return std::nullopt;
      // Polylines, polygons and Béziers of fewer than two points add nothing to the box.
      if (p->points.size() >= 2) std::ranges::for_each(p->points, add);
    } else if (const auto* polygon = std::get_if<Polygon>(&item)) {
      if (polygon->points.size() >= 2) std::ranges::for_each(polygon->points, add);
    } else if (const auto* b = std::get_if<Bezier>(&item)) {
      if (b->points.size() >= 2) std::ranges::for_each(b->points, add);
    } else if (const auto* e = std::get_if<Ellipse>(&item)) {
      // An ellipse is sampled as a full turn, so its extremes are within half a degree of exact.
      add_arc(box, e->centre.x * mm_per_mil, e->centre.y * mm_per_mil, e->rx * mm_per_mil, e->ry * mm_per_mil, 0, 360);
    } else if (const auto* a = std::get_if<Arc>(&item)) {
      if (a->radius > 0) {
        add_arc(box, a->centre.x * mm_per_mil, a->centre.y * mm_per_mil, a->radius * mm_per_mil,
                a->radius * mm_per_mil, a->start_angle, sweep_of(a->start_angle, a->end_angle));
      }
    } else if (const auto* e_arc = std::get_if<EllipticalArc>(&item)) {
      // Only arcs with some radius are measured; one of zero radius is not added.
      if (e_arc->rx > 0 || e_arc->ry > 0) {
        add_arc(box, e_arc->centre.x * mm_per_mil, e_arc->centre.y * mm_per_mil, e_arc->rx * mm_per_mil,
                e_arc->ry * mm_per_mil, e_arc->start_angle, sweep_of(e_arc->start_angle, e_arc->end_angle));
      }
    } else if (const auto* pie = std::get_if<Pie>(&item)) {
      const double sweep = sweep_of(pie->start_angle, pie->end_angle);
      add_arc(box, pie->centre.x * mm_per_mil, pie->centre.y * mm_per_mil, pie->radius * mm_per_mil,
              pie->radius * mm_per_mil, pie->start_angle, sweep);
      // A pie that is not a full circle also reaches its centre along its two straight edges.
      if (sweep < 360) add(pie->centre);
    } else if (const auto* t = std::get_if<Text>(&item)) {
      // Text counts only through a frame with a border or fill; plain text and pins do not enter
      // the box.
      if (t->frame && (t->frame->border || t->frame->fill)) {
        add(t->frame->corner1);
        add(t->frame->corner2);
      }
    }
  }
  return box;
}

// The box of KiCad's graphic items (texts and pins aside) in the given units.
Box kicad_box(const std::vector<const Sexpr*>& units) {
  Box box;
  // Exported coordinates are already in mm, so no scaling is applied here.
  const auto add = [&](const Sexpr* xy) { box.add(xy->items[1].number, xy->items[2].number); };
  for (const Sexpr* unit : units) {
    // Items 0 and 1 are the unit's head and name; texts and pins fall through every branch below
    // and are not measured.
    for (std::size_t i = 2; i < unit->items.size(); ++i) {
      const Sexpr& item = unit->items[i];
      const std::string_view head = item.head();
      if (head == "rectangle") {
        add(item.find("start"));
        add(item.find("end"));
      } else if (head == "polyline" || head == "bezier") {
        for (const Sexpr* xy : item.find("pts")->all("xy")) add(xy);
      } else if (head == "circle") {
        const Sexpr* c = item.find("center");
        const double r = item.find("radius")->items[1].number;
        add_arc(box, c->items[1].number, c->items[2].number, r, r, 0, 360);
      } else if (head == "arc") {
        // The circle through start, mid and end, swept from start through mid to end.
        const auto point = [&](std::string_view name) {
          const Sexpr* p = item.find(name);
          return std::pair{p->items[1].number, p->items[2].number};
        };
        const auto [ax, ay] = point("start");
        const auto [bx, by] = point("mid");
        const auto [cx, cy] = point("end");
        // d is zero when start, mid and end are collinear; then the arc is measured by its two
        // ends alone.
        const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        if (std::abs(d) < 1e-12) {
          box.add(ax, ay);
          box.add(cx, cy);
          continue;
        }
        // ux and uy are the circumcentre of the three points, the centre of the circle passing
        // through start, mid and end.
        const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                           (cx * cx + cy * cy) * (ay - by)) / d;
        const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                           (cx * cx + cy * cy) * (bx - ax)) / d;
        const double r = std::hypot(ax - ux, ay - uy);
        const auto angle = [&](double x, double y) { return std::atan2(y - uy, x - ux) * 180 / std::numbers::pi; };
        const double start = angle(ax, ay);
        // Both sweeps are measured counter-clockwise from start. If mid comes after end, the arc
        // runs clockwise: start 0, end 90 and mid 225 give to_mid 225 > to_end 90, so the sweep is
        // -(360 - 90) = -270, which goes through 225 to reach 90.
        double to_mid = sweep_of(start, angle(bx, by));
        double to_end = sweep_of(start, angle(cx, cy));
        if (to_mid > to_end) {  // clockwise
          add_arc(box, ux, uy, r, r, start, -(360 - to_end));
        } else {
          add_arc(box, ux, uy, r, r, start, to_end);
        }
      }
    }
  }
  return box;
}

// Formats a pin as one comparable string: number, electrical end and length to four decimals,
// angle, type, and which texts are shown. The two lists are sorted, so pin order does not matter.
std::string pin_key(const std::string& number, double x, double y, int angle, double length,
                    std::string_view type, bool name_shown, bool number_shown) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, " (%.4f, %.4f) %d %.4f ", x, y, angle, length);
  return number + buffer + std::string(type) + (name_shown ? " name" : "") +
         (number_shown ? " number" : "");
}

// Whether KiCad shows a pin's name or number: neither the symbol nor the pin hides it.
bool shown_in_kicad(const Sexpr& symbol, const Sexpr* pin, std::string_view which) {
  const Sexpr* hidden_by_symbol = symbol.find(which == "name" ? "pin_names" : "pin_numbers");
  if (hidden_by_symbol != nullptr && (which == "number" || hidden_by_symbol->has_word("hide"))) return false;
  return text_size(pin, which) != "0 0";
}

// Gives the word the exporter is expected to write for each electrical type, as in
// MapsEachElectricalType; unknown, and any value the switch does not list, become unspecified.
std::string_view type_name(altium_schlib::ElectricalType type) {
  using altium_schlib::ElectricalType;
  switch (type) {
    case ElectricalType::input: return "input";
    case ElectricalType::io: return "bidirectional";
    case ElectricalType::output: return "output";
    case ElectricalType::open_collector: return "open_collector";
    case ElectricalType::passive: return "passive";
    case ElectricalType::hiz: return "tri_state";
    case ElectricalType::open_emitter: return "open_emitter";
    case ElectricalType::power: return "power_in";
    case ElectricalType::unknown: break;
  }
  return "unspecified";
}

TEST(KicadExportCorpus, EveryComponentReadsBackWithItsPinsAndExtents) {
  const auto libraries = test_support::corpus_libraries();
  // Without corpus files the test is skipped rather than passed.
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  std::size_t symbols_checked = 0;
  std::size_t units_measured = 0;
  for (const auto& path : libraries) {
    SCOPED_TRACE(path.filename().string());
    auto library = Library::open_path(path.string());
    if (!library) continue;  // the corpus holds damaged files on purpose
    StringSink sink;
    const auto report = altium_schlib::write_kicad_symbol_library(*library, sink);
    const auto tree = test_support::read_sexpr(sink.text);
    ASSERT_TRUE(tree) << tree.error();
    const auto symbols = tree->all("symbol");
    // Symbols are matched to components by position, so a component the exporter left out must
    // also be skipped here to keep the two in step.
    std::size_t next = 0;
    for (const auto& component : library->components()) {
      const auto first = library->drawing(component.storage_name);
      if (!first) continue;  // left out, with a failure
      ASSERT_LT(next, symbols.size());
      const Sexpr& symbol = *symbols[next++];
      SCOPED_TRACE(component.full_name);
      EXPECT_EQ(property(symbol, "Value"), component.full_name);
      ++symbols_checked;
      // At most two display modes are compared, as the exporter writes no body style past the
      // second.
      const int modes = std::min(first->display_mode_count, 2);
      for (int part = 1; part <= first->part_count; ++part) {
        for (int mode = 0; mode < modes; ++mode) {
          const auto drawing = library->drawing(component.storage_name, {part, mode});
          ASSERT_TRUE(drawing) << drawing.error().message;
          // Mode 0 maps to unit suffix _1 and mode 1 to _2.
          const std::string style = "_" + std::to_string(mode + 1);
          std::vector<const Sexpr*> units;
          for (const Sexpr* unit : symbol.all("symbol")) {
            const std::string& name = unit->items[1].text;
            // A part's KiCad drawing is its own unit plus the shared part-0 unit of the same
            // style.
            if (name.ends_with("_0" + style) || name.ends_with("_" + std::to_string(part) + style)) {
              units.push_back(unit);
            }
          }
          std::vector<std::string> expected_pins;
          for (const auto& item : drawing->items) {
            if (const auto* pin = std::get_if<altium_schlib::Pin>(&item)) {
              // The KiCad angle points from the electrical end back to the body, opposite to the
              // drawing's orientation: orientation 0 gives 180, as in
              // PlacesPinsAtTheirElectricalEndPointingAtTheBody.
              expected_pins.push_back(pin_key(pin->designator, pin->electrical_end.x * mm_per_mil,
                                              pin->electrical_end.y * mm_per_mil,
                                              (pin->orientation + 180) % 360, pin->length * mm_per_mil,
                                              type_name(pin->electrical_type), pin->show_name,
                                              pin->show_designator));
            }
          }
          std::vector<std::string> pins;
          for (const Sexpr* unit : units) {
            for (const Sexpr* pin : unit->all("pin")) {
              const Sexpr* at = pin->find("at");
              // The angle is cast to int, dropping any fraction so it compares with the drawing's
              // whole degrees.
              pins.push_back(pin_key(pin->find("number")->items[1].text, at->items[1].number,
                                     at->items[2].number, static_cast<int>(at->items[3].number),
                                     pin->find("length")->items[1].number, pin->items[1].text,
                                     shown_in_kicad(symbol, pin, "name"),
                                     shown_in_kicad(symbol, pin, "number")));
            }
          }
          // Both lists are sorted, so pins match regardless of the unit or order in which they
          // were written.
          std::ranges::sort(expected_pins);
          std::ranges::sort(pins);
          EXPECT_EQ(pins, expected_pins) << "part " << part << " mode " << mode;

          const auto expected_box = drawing_box(*drawing);
          // Drawings with polyline end shapes give no expected box and are not measured.
          if (!expected_box) continue;
          const Box box = kicad_box(units);
          ++units_measured;
          // Both must agree on having no graphics at all before their bounds can be compared.
          EXPECT_EQ(box.empty(), expected_box->empty()) << "part " << part << " mode " << mode;
          if (box.empty() || expected_box->empty()) continue;
          constexpr double tolerance = 0.03;  // 1 mil and the rounding to 4 decimals
          EXPECT_NEAR(box.x1, expected_box->x1, tolerance) << "part " << part << " mode " << mode;
          EXPECT_NEAR(box.y1, expected_box->y1, tolerance) << "part " << part << " mode " << mode;
          EXPECT_NEAR(box.x2, expected_box->x2, tolerance) << "part " << part << " mode " << mode;
          EXPECT_NEAR(box.y2, expected_box->y2, tolerance) << "part " << part << " mode " << mode;
        }
      }
    }
    // Every symbol must have been matched to a component.
    EXPECT_EQ(next, symbols.size());
    // Every component is accounted for, either as a symbol or as a reported failure.
    EXPECT_EQ(library->components().size(), symbols.size() + report.failures.size());
  }
  // The counts are printed so a run shows how much of the corpus was actually checked.
  std::cout << symbols_checked << " symbols, " << units_measured << " units measured\n";
}

}  // namespace
