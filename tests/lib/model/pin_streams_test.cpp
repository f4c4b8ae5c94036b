// The pin streams beside a component's Data: each stream's entries read from built bytes, the
// builtin inflater against libdeflate, what a drawing, its document and the KiCad export make of
// them, and the real libraries' streams (skipped without the corpus).
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "lib/model/pin_streams.hpp"
#include "lib/records/zlib_inflate.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"
#include "support/record_builder.hpp"

namespace {

namespace detail = altium_schlib::detail;
using altium_schlib::Colour;
using altium_schlib::Library;
using altium_schlib::Pin;
using altium_schlib::Point;
using detail::PinAdditions;
using detail::PinStream;
using test_support::pin_property_text;
using test_support::pin_stream;
using test_support::PinRecord;
using Bytes = std::vector<std::uint8_t>;

// The fonts of the libraries built here: 1 Times New Roman 10 pt, 2 Arial 6 pt bold.
detail::FontTable fonts() {
  const std::string_view header =
      "|HEADER=Schematic Library|FontIdCount=2|Size1=10|FontName1=Times New Roman"
      "|Size2=6|FontName2=Arial|Bold2=T";
  Bytes bytes = {static_cast<std::uint8_t>(header.size() + 1), 0, 0, 0};
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.push_back(0);
  // Called afresh for every entry read, so each read sees the same two fonts and no state carries
  // over between reads.
  return detail::FontTable::read(bytes);
}

// Reads one entry of the given stream into an empty PinAdditions, so each field the test checks
// holds only what that entry added.
PinAdditions read_entry(PinStream stream, const Bytes& entry) {
  PinAdditions pin;
  detail::read_pin_entry(stream, entry, fonts(), pin);
  return pin;
}

// Lays each integer out as four little-endian bytes; -5 goes through its unsigned form and becomes
// FB FF FF FF.
Bytes le32(std::initializer_list<std::int32_t> values) {
  Bytes bytes;
  for (const std::int32_t value : values) {
    for (const int shift : {0, 8, 16, 24}) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Entries, one stream at a time.

TEST(PinEntries, FractionsAreThreeSignedIntegers) {
  // The three integers come back in stored order, negatives included, as a three-element array.
  EXPECT_EQ(read_entry(PinStream::fraction, le32({96850, -5, 0})).fraction,
            (std::array<std::int32_t, 3>{96850, -5, 0}));
  // Short of the third integer: nothing.
  EXPECT_FALSE(read_entry(PinStream::fraction, le32({1, 2})).fraction);
}

TEST(PinEntries, TextDataHoldsTheNamesThenTheDesignatorsSettings) {
  struct Row {
    const char* name;
    Bytes entry;
    std::optional<double> name_margin;
    std::optional<std::string> name_font;  // family
    std::optional<double> designator_margin;
  };
  // The three forms real libraries write, then the designator's own settings, and an entry cut
  // inside the name's.
  const Row rows[] = {
      {"margin only", {0x01, 0, 0, 0, 0, 0x00}, 0.0, std::nullopt, std::nullopt},
      {"font only", {0x10, 0x02, 0x00, 0, 0, 0xFF, 0, 0x00}, std::nullopt, "Arial", std::nullopt},
      {"margin and font",
       {0x11, 0x20, 0xA1, 0x07, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0x00},
       50.0, "Times New Roman", std::nullopt},
      {"designator's margin", {0x00, 0x01, 0xE0, 0x93, 0x04, 0x00}, std::nullopt, std::nullopt, 30.0},
      {"cut short", {0x11, 0x20, 0xA1}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PinAdditions pin = read_entry(PinStream::text_data, row.entry);
    // A pin with no extras is compared as default extras, so rows that add nothing check that
    // every style field is absent.
    const altium_schlib::PinExtras extras = pin.extras ? *pin.extras : altium_schlib::PinExtras{};
    EXPECT_EQ(extras.name_style.margin, row.name_margin);
    // transform maps a present font to its family and leaves an absent font absent, so one
    // comparison covers both cases.
    EXPECT_EQ(extras.name_style.font.transform([](const auto& font) { return font.family; }),
              row.name_font);
    EXPECT_EQ(extras.designator_style.margin, row.designator_margin);
    EXPECT_FALSE(extras.designator_style.font);
  }
  // Reads the font-only row again to check the font's other fields: bold and size 60 come from
  // font 2 (Arial 6 pt bold), the size being ten times the points.
  const PinAdditions font = read_entry(PinStream::text_data, rows[1].entry);
  EXPECT_EQ(font.extras->name_style.colour, (Colour{0, 0, 255}));
  EXPECT_TRUE(font.extras->name_style.font->bold);
  EXPECT_EQ(font.extras->name_style.font->size, 60);
}

TEST(PinEntries, PropertyTexts) {
  const PinAdditions functions = read_entry(
      PinStream::function_data,
      pin_property_text(u"|PINSELECTEDFUNCTIONSCOUNT=1|PINSELECTEDFUNCTION1=SDA"
                        u"|PINDEFINEDFUNCTIONSCOUNT=3|PINDEFINEDFUNCTION1=SDA"
                        u"|PINDEFINEDFUNCTION2=SPI1_RX|PinDefinedFunction3=ADC_0"));
  // Functions keep their index order, and the mixed-case key for the third is still read, as
  // "ADC_0" shows.
  EXPECT_EQ(functions.extras->functions, (std::vector<std::string>{"SDA", "SPI1_RX", "ADC_0"}));
  EXPECT_EQ(functions.extras->selected_functions, (std::vector<std::string>{"SDA"}));

  // 12 with a fraction of 50000 is expected as 125; 0 is expected as a present 0.0, not as absent.
  EXPECT_EQ(read_entry(PinStream::package_length,
                       pin_property_text(u"|PINPACKAGELENGTH=12|PINPACKAGELENGTH_FRAC=50000")).extras->package_length,
            125.0);
  EXPECT_EQ(read_entry(PinStream::package_length, pin_property_text(u"|PINPACKAGELENGTH=0")).extras->package_length,
            0.0);
  EXPECT_EQ(read_entry(PinStream::symbol_line_width, pin_property_text(u"|SYMBOL_LINEWIDTH=2")).extras->symbol_line_width,
            30.0);

  const PinAdditions wide = read_entry(
      PinStream::wide_text, pin_property_text(u"|NAME=V\u2082\\|DESIGNATOR=\u00C41|DESC=\u03A9 out"));
  // At this level the name keeps its trailing backslash; the drawing later splits it into a
  // display name and an overline.
  EXPECT_EQ(wide.name, "V\u2082\\");
  EXPECT_EQ(wide.designator, "\u00C41");
  EXPECT_EQ(wide.description, "\u03A9 out");

  // A byte count past the entry, and a lone surrogate: nothing read.
  Bytes long_count = pin_property_text(u"|PINPACKAGELENGTH=3");
  // The byte count at the front of the entry now claims more bytes than the entry holds, and the
  // whole entry is dropped rather than read in part.
  long_count[0] = 0x7F;
  EXPECT_FALSE(read_entry(PinStream::package_length, long_count).extras);
  // A lone high surrogate cannot be turned into UTF-8, so the name stays absent.
  EXPECT_FALSE(read_entry(PinStream::wide_text, pin_property_text(u"|NAME=\xD800")).name);
}

TEST(PinEntries, KeysAreDecimalPinIndices) {
  const auto key = [](std::string_view text) {
    // The key is taken as raw bytes, the form stream entry names have.
    return detail::pin_entry_index({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(key("0"), 0U);
  EXPECT_EQ(key("137"), 137U);
  // Nine digits are accepted; the ten-digit key in the next list is not, nor are an empty key, a
  // sign, spaces or trailing letters.
  EXPECT_EQ(key("999999999"), 999999999U);
  for (const std::string_view bad : {"", "-1", "1a", " 1", "1234567890"}) {
    EXPECT_FALSE(key(bad)) << bad;
  }
}

TEST(PinStreams, FirstEntryOfAPinCountsAndOthersArePassedOver) {
  detail::PinStreamBytes streams{};
  Bytes fraction = pin_stream("PinFrac", {{1, le32({10000, 0, 0})},
                                          {1, le32({20000, 0, 0})},
                                          {7, le32({30000, 0, 0})}});
  // An entry whose zlib stream is damaged (its checksum's last byte changed).
  Bytes wide = pin_stream("PinWideText", {{0, pin_property_text(u"|NAME=X")}});
  // Flipping the lowest bit of the last byte breaks the checksum, so that entry does not inflate.
  wide.back() ^= 1;
  streams[static_cast<std::size_t>(PinStream::fraction)] = fraction;
  streams[static_cast<std::size_t>(PinStream::wide_text)] = wide;
  // The result has one element per pin of the component, whether or not a stream names it.
  const auto pins = detail::read_pin_streams(streams, 2, fonts());
  ASSERT_EQ(pins.size(), 2U);
  // The damaged entry leaves pin 0 with nothing added at all, not a partly filled record.
  EXPECT_FALSE(pins[0].any);  // its one entry does not inflate
  // Pin 1's second fraction entry (20000) is passed over because its first one counted.
  EXPECT_EQ(pins[1].fraction, (std::array<std::int32_t, 3>{10000, 0, 0}));
  // Pin 7 is past the component's pins; no streams, or no pins: nothing at all.
  EXPECT_TRUE(detail::read_pin_streams({}, 2, fonts()).empty());
  EXPECT_TRUE(detail::read_pin_streams(streams, 0, fonts()).empty());
}

// ---------------------------------------------------------------------------------------------
// The builtin inflater against libdeflate.

Bytes deflated(const Bytes& bytes, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  // Sized to libdeflate's worst-case bound, then cut back to the size actually written.
  Bytes out(libdeflate_zlib_compress_bound(compressor, bytes.size()));
  out.resize(libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// Entries that inflate a thousand times their stored bytes add no more than a few times the
// streams' bytes in all: the entries past the budget are passed over.
TEST(PinStreams, WhatEntriesAddStaysInProportionToTheirStoredBytes) {
  constexpr std::size_t pin_count = 200;
  // Level 12, libdeflate's highest, squeezes a 30000-character name into a small entry, so
  // decompressed data is far larger than the stored bytes.
  const Bytes entry = deflated(pin_property_text(u"|NAME=" + std::u16string(30000, u'A')), 12);
  std::vector<test_support::EmbeddedFile> entries;
  for (std::size_t i = 0; i < pin_count; ++i) entries.push_back({std::to_string(i), entry});
  // Packs the 200 entries, named "0" to "199", into one stream.
  const Bytes wide = test_support::stored_entries("PinWideText", entries);
  detail::PinStreamBytes streams{};
  streams[static_cast<std::size_t>(PinStream::wide_text)] = wide;
  const auto pins = detail::read_pin_streams(streams, pin_count, fonts());
  std::size_t added = 0;
  // Without the budget, the names would add 200 times 30000 bytes; the sum counts what was
  // actually kept.
  for (const PinAdditions& pin : pins) added += pin.name ? pin.name->size() : 0;
  EXPECT_GT(added, 0U);
  // The bound is a fixed allowance plus a multiple of the stream's stored size, so it grows with
  // the input rather than with what it inflates to.
  EXPECT_LE(added, detail::most_pin_entry_bytes + detail::most_inflation * wide.size());
}

// Inflates into a buffer of exactly room_size bytes with either inflater, returning the bytes
// written or nothing when the inflater refuses.
std::optional<Bytes> inflated(bool builtin, const Bytes& zlib, std::size_t room_size) {
  Bytes room(room_size);
  const detail::ZlibInflater inflater;
  const auto size = builtin ? detail::builtin_inflate_zlib(zlib, room) : inflater.inflate(zlib, room);
  // A failed inflation is reported as no value, so tests compare an empty optional against a
  // refusal.
  if (!size) return std::nullopt;
  room.resize(*size);
  return room;
}

TEST(BuiltinInflate, AgreesWithLibdeflate) {
  // Texts that compress to stored, fixed and dynamic blocks, with long and overlapping matches.
  std::vector<Bytes> inputs = {{}, {'a'}, pin_property_text(u"|PINDEFINEDFUNCTION1=SPI1_RX")};
  // 70000 equal bytes force long matches that overlap their own output and span many blocks.
  Bytes repeated(70000, 'x');
  inputs.push_back(repeated);
  Bytes mixed;
  std::uint32_t state = 12345;
  // Every third byte comes from a linear congruential generator's top byte and the rest cycle
  // through 'a' to 'g', mixing literals with short matches.
  for (int i = 0; i < 40000; ++i) {
    state = state * 1103515245 + 12345;
    mixed.push_back(i % 3 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>('a' + i % 7));
  }
  inputs.push_back(mixed);
  for (const Bytes& input : inputs) {
    for (const int level : {0, 1, 6, 12}) {
      SCOPED_TRACE("size " + std::to_string(input.size()) + ", level " + std::to_string(level));
      const Bytes zlib = deflated(input, level);
      // Sixteen spare bytes make success independent of an exact fit; the next checks use one byte
      // less than the output to test refusal on overflow.
      const auto room = input.size() + 16;
      EXPECT_EQ(inflated(true, zlib, room), input);
      EXPECT_EQ(inflated(false, zlib, room), input);
      // Too little room, a stream cut short, a wrong checksum: both refuse.
      if (!input.empty()) {
        // Empty input is skipped here because it leaves no smaller room to try.
        EXPECT_FALSE(inflated(true, zlib, input.size() - 1));
        EXPECT_FALSE(inflated(false, zlib, input.size() - 1));
      }
      // Dropping the last five bytes removes the four-byte checksum and at least one byte before
      // it.
      const Bytes cut(zlib.begin(), zlib.end() - 5);
      EXPECT_FALSE(inflated(true, cut, room));
      EXPECT_FALSE(inflated(false, cut, room));
      Bytes wrong = zlib;
      // Changes one bit of the checksum's last byte while leaving the compressed data intact.
      wrong[wrong.size() - 1] ^= 0x40;
      EXPECT_FALSE(inflated(true, wrong, room));
      EXPECT_FALSE(inflated(false, wrong, room));
    }
  }
  // Headers that are not zlib's: another method, a preset dictionary, a bad check.
  for (const Bytes& header : {Bytes{0x79, 0x9C, 3, 0}, Bytes{0x78, 0xBB, 3, 0}, Bytes{0x78, 0x9D, 3, 0}}) {
    // Each header is followed by a small block, so a refusal can only come from the header's first
    // two bytes.
    EXPECT_FALSE(inflated(true, header, 16));
    EXPECT_FALSE(inflated(false, header, 16));
  }
}

// ---------------------------------------------------------------------------------------------
// What a drawing makes of them.

const PinRecord left_pin{.owner_part = 1, .conglomerate = test_support::conglomerate_points_left,
                         .length = 20, .x = -59, .y = 0, .name = "VCC", .number = "1"};
const PinRecord up_pin{.owner_part = 1, .conglomerate = 0x39, .length = 20, .x = 0, .y = 30,
                       .name = "GPIO0", .number = "2"};

// Builds a library holding both pins and the given named streams, then opens it from memory.
Library library_of(const std::vector<std::pair<std::string, Bytes>>& streams) {
  auto library = Library::open_bytes(test_support::library_with_pin_streams({left_pin, up_pin}, streams));
  EXPECT_TRUE(library) << library.error().message;
  return std::move(*library);
}

// Keeps only the pins among the drawing's items, in drawing order, so index 0 is left_pin and
// index 1 is up_pin.
std::vector<Pin> pins_of(const altium_schlib::Drawing& drawing) {
  std::vector<Pin> pins;
  for (const auto& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) pins.push_back(*pin);
  }
  return pins;
}

TEST(PinStreamsDrawn, EveryStreamReachesThePinItAddsTo) {
  const Library library = library_of({
      // 9.685 mil further in along x, 0.5 mil down, 0.2 mil longer.
      {"PinFrac", pin_stream("PinFrac", {{0, le32({96850, -5000, 2000})}})},
      {"PinWideText", pin_stream("PinWideText", {{1, pin_property_text(u"|NAME=G\u00D8\\|DESIGNATOR=B2")}})},
      {"PinFunctionData",
       pin_stream("PinFunctionData",
                  {{1, pin_property_text(u"|PINDEFINEDFUNCTIONSCOUNT=3|PINDEFINEDFUNCTION1=G\u00D8"
                                         u"|PINDEFINEDFUNCTION2=SDA|PINDEFINEDFUNCTION3=TX")}})},
      {"PinTextData", pin_stream("PinTextData", {{0, {0x11, 0xE0, 0x93, 0x04, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0x00}}})},
      {"PinPackageLength", pin_stream("PinPackageLength", {{1, pin_property_text(u"|PINPACKAGELENGTH=15")}})},
      {"PinSymbolLineWidth", pin_stream("PinSymbolLineWidth", {{1, pin_property_text(u"|SYMBOL_LINEWIDTH=3")}})},
  });
  // Draws part 1 of the first component, which owns both pins.
  const auto drawing = library.drawing(altium_schlib::first_component, {1, 0});
  ASSERT_TRUE(drawing) << drawing.error().message;
  const std::vector<Pin> pins = pins_of(*drawing);
  ASSERT_EQ(pins.size(), 2U);
  // The record puts the body end at -590 (x of -59 at ten times), and the fraction 96850 moves it
  // 9.685 inward to -580.315; y drops by 0.5.
  EXPECT_DOUBLE_EQ(pins[0].body_end.x, -580.315);
  EXPECT_DOUBLE_EQ(pins[0].body_end.y, -0.5);
  // The record's length 20 gives 200, and the fraction 2000 adds 0.2.
  EXPECT_DOUBLE_EQ(pins[0].length, 200.2);
  // The electrical end lies a full length beyond the body end: -580.315 - 200.2 = -780.515.
  EXPECT_DOUBLE_EQ(pins[0].electrical_end.x, -780.515);
  EXPECT_DOUBLE_EQ(pins[0].electrical_end.y, -0.5);
  EXPECT_EQ(pins[0].extras->name_style.margin, 30.0);
  EXPECT_EQ(pins[0].extras->name_style.font->family, "Arial");
  // The package-length entry is keyed to pin 1, so pin 0 has none.
  EXPECT_FALSE(pins[0].extras->package_length);

  EXPECT_EQ(pins[1].name, "G\u00D8\\");
  EXPECT_EQ(pins[1].display_name, "G\u00D8");
  // The trailing backslash is dropped from the display name and yields the one overline range {1,
  // 2}.
  EXPECT_EQ(pins[1].overline, (std::vector<altium_schlib::CharacterRange>{{1, 2}}));
  EXPECT_EQ(pins[1].designator, "B2");
  EXPECT_EQ(pins[1].extras->functions, (std::vector<std::string>{"G\u00D8", "SDA", "TX"}));
  EXPECT_EQ(pins[1].extras->package_length, 150.0);
  EXPECT_EQ(pins[1].extras->symbol_line_width, 50.0);
  // With no fraction entry, pin 1's body end is just its record's (0, 30) at ten times.
  EXPECT_EQ(pins[1].body_end, (Point{0, 300}));

  // The document carries what was added, and only where it was.
  const std::string document = altium_schlib::drawing_document_text(*drawing);
  // Font 2 gives the family, bold and size 60; margin 30 comes from the text-data entry.
  EXPECT_NE(document.find(R"("name_style":{"color":"#000000","font":{"bold":true,"family":"Arial","italic":false,"size":60},"margin":30})"),
            std::string::npos) << document;
  EXPECT_NE(document.find("\"functions\":[\"G\u00D8\",\"SDA\",\"TX\"]"), std::string::npos);
  EXPECT_NE(document.find(R"("package_length":150)"), std::string::npos);
  EXPECT_NE(document.find(R"("symbol_line_width":50)"), std::string::npos);
  // No entry set a designator style, so the document leaves the key out instead of writing an
  // empty one.
  EXPECT_EQ(document.find("designator_style"), std::string::npos);
  // The text form is the document dumped compactly, with any invalid UTF-8 replaced instead of
  // throwing.
  EXPECT_EQ(document, altium_schlib::drawing_document(*drawing).dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace));

  // The name is drawn in its own font, 30 mil into the body.
  const std::string svg = altium_schlib::render_drawing_svg(*drawing);
  EXPECT_NE(svg.find(R"(font-family="Arial")"), std::string::npos) << svg;

  // KiCad: the fractional ends exactly, and every function but the pin's own (displayed) name
  // as an alternate of the pin's type and shape.
  struct Sink final : altium_schlib::TextSink {
    std::string text;
    void write(std::string_view piece) override { text.append(piece); }
  } sink;
  (void)altium_schlib::write_kicad_symbol_library(library, sink);
  // At 0.0254 mm per mil: -780.515 gives -19.825081, so -19.8251; -0.5 gives -0.0127; 200.2 gives
  // 5.08508, so 5.0851.
  EXPECT_NE(sink.text.find("(at -19.8251 -0.0127 0) (length 5.0851)"), std::string::npos) << sink.text;
  EXPECT_NE(sink.text.find("(alternate \"SDA\" input line)\n        (alternate \"TX\" input line)\n      )"),
            std::string::npos) << sink.text;
  // "GØ" is the pin's display name, so it is not repeated as an alternate.
  EXPECT_EQ(sink.text.find("(alternate \"G\u00D8\""), std::string::npos);
}

TEST(PinStreamsDrawn, WithoutStreamsOrWithDamagedOnesThePinsAreTheRecords) {
  // The stream names differ in case, and the bytes are not a valid stream; the pins must still
  // come out exactly as their records describe.
  Bytes garbage = {0xFF, 0xFF, 0xFF, 0x01, 0xD0};
  for (const auto& streams : {std::vector<std::pair<std::string, Bytes>>{},
                              std::vector<std::pair<std::string, Bytes>>{{"PinFrac", garbage},
                                                                         {"pinwidetext", garbage}}}) {
    const auto drawing = library_of(streams).drawing(altium_schlib::first_component, {1, 0});
    ASSERT_TRUE(drawing);
    const std::vector<Pin> pins = pins_of(*drawing);
    ASSERT_EQ(pins.size(), 2U);
    // The record's position alone, with no fraction applied.
    EXPECT_EQ(pins[0].body_end, (Point{-590, 0}));
    EXPECT_EQ(pins[1].name, "GPIO0");
    // No stream added anything, so the pin has no extras at all.
    EXPECT_FALSE(pins[1].extras);
  }
}

// ---------------------------------------------------------------------------------------------
// The real libraries' streams.

TEST(PinStreamsCorpus, RealLibrariesStreams) {
  const auto folder = test_support::corpus_folder();
  const auto path = [&](std::string_view name) { return (folder / name).string(); };
  const std::string custom = path("samyarsadat_Altium-Library--symbols_custom_custom.SchLib");
  // The remaining checks read several corpus files, but only this one is tested for existence
  // before skipping.
  if (!std::filesystem::exists(custom)) GTEST_SKIP() << "no corpus at " << folder;

  // Every part's pins, in part order.
  const auto pins = [](const std::string& file, std::string_view component) {
    auto library = Library::open_path(file);
    EXPECT_TRUE(library);
    std::vector<Pin> all;
    // Tries part numbers from 1 up until the first part the library cannot draw.
    for (int part = 1;; ++part) {
      auto drawing = library->drawing(component, {part, 0});
      if (!drawing) break;
      for (Pin& pin : pins_of(*drawing)) {
        // Keeps only the pins owned by the part being drawn, so each pin appears under its own
        // part.
        if (pin.owner_part == part) all.push_back(std::move(pin));
      }
    }
    return all;
  };
  const auto designated = [](const std::vector<Pin>& among, std::string_view designator) {
    for (const Pin& pin : among) {
      if (pin.designator == designator) return pin;
    }
    // Records a failure and returns a default pin, so the checks that follow still run.
    ADD_FAILURE() << "no pin " << designator;
    return Pin{};
  };
  // The fuse's pin 1 ends 0.315 mil short of its body's edge at 200 mil, where the record alone
  // puts it at 190.
  const auto fuse = pins(custom, "FRU400-30F");
  ASSERT_EQ(fuse.size(), 2U);
  // 199.685 is the 200-mil edge less the fraction's 0.315.
  EXPECT_EQ(fuse[1].body_end.x, 199.685);
  const auto module = pins(custom, "PGA2350");
  // Module pin 12 has six defined functions, listed in their stored order.
  EXPECT_EQ(module[12].extras->functions,
            (std::vector<std::string>{"SPI1_RX", "I2C0_SDA", "UART1_TX", "PWM8_A", "ADC_0", "PIO"}));
  const auto sensor = pins(path("samyarsadat_Altium-Library--symbols_altiumll_altiumll.SchLib"), "BME690");
  EXPECT_EQ(sensor[2].extras->selected_functions, (std::vector<std::string>{"SDA"}));
  const auto comparator =
      pins(path("ximtech_altium-library--symbols_Comparator_SCH_-_COMPARATOR_-_MICROCHIP_MCP6547T-I_SN.SCHLIB"),
           "MICROCHIP MCP6547T-I SN");
  // VDD (pin index 3): 50 mil in, in font 2 (6 pt); the inputs' names at the body end.
  const Pin vdd = designated(comparator, "8");
  EXPECT_EQ(vdd.extras->name_style.margin, 50.0);
  ASSERT_TRUE(vdd.extras->name_style.font);
  EXPECT_EQ(vdd.extras->name_style.font->size, 60);
  // Pin 6 has a margin of exactly zero, while pin 7 has none at all; the two are kept apart.
  EXPECT_EQ(designated(comparator, "6").extras->name_style.margin, 0.0);
  EXPECT_FALSE(designated(comparator, "7").extras->name_style.margin);
  const auto crystal = pins(path("ximtech_altium-library--symbols_Crystals_SCH_-_CRYSTALS_-_NDK_CRYSTAL_NX3225SA.SCHLIB"),
                            "NDK Crystal NX3225SA");
  // Zero package length and line width are expected as present zeros, not as absent values.
  EXPECT_EQ(crystal[0].extras->package_length, 0.0);
  EXPECT_EQ(crystal[0].extras->symbol_line_width, 0.0);
}

}  // namespace
