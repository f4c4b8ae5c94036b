// KiCad symbol libraries as new components: small built texts read into records (one row per pin
// type, shape, graphic kind, fill, property, derived symbol, units and body styles, each
// version's syntax), the reader's errors with their positions, and the round trip through our
// own export over Debian's kicad-symbols where it is installed: the components built into a
// library, exported again, and every pin and shape compared with the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"
#include "lib/kicad/sexpr.hpp"
#include "lib/records/pin_record.hpp"
#include "support/sanitizer.hpp"

namespace {

using namespace std::literals;
using altium_schlib::ComponentRecord;
using altium_schlib::KicadImport;
using altium_schlib::NewComponent;
using altium_schlib::detail::kicad::no_node;
using altium_schlib::detail::kicad::read_sexpr;
using altium_schlib::detail::kicad::SexprTree;

// The text of one symbol library holding `symbols`, in the syntax of `version`.
std::string library_text(std::string_view symbols, std::string_view version = "20211014") {
  return "(kicad_symbol_lib (version " + std::string(version) + ") (generator kicad_symbol_editor)\n" +
         std::string(symbols) + "\n)\n";
}

// On a read error this records a test failure carrying the reader's message and returns an empty
// import. Callers' size assertions then fail cleanly instead of dereferencing a missing value.
KicadImport read_ok(const std::string& text) {
  auto read = altium_schlib::read_kicad_symbol_library(text, "lib.kicad_sym");
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
  return read ? *read : KicadImport{};
}

// A property record as "|KEY=VALUE|...", the form the records take in a file.
std::string record_text(const ComponentRecord& record) {
  std::string out;
  // Only property records have text here; any other alternative, such as a pin's binary body,
  // yields the empty string.
  const auto* fields = std::get_if<altium_schlib::PropertyRecordFields>(&record);
  if (fields == nullptr) return out;
  // Fields come out in the record's own order, so every expected string in the tables must list
  // keys in that same order.
  for (const auto& [key, value] : fields->properties) out += "|" + key + "=" + value;
  return out;
}

// Pins are told apart from the other records by being binary bodies rather than key/value text.
bool is_pin(const ComponentRecord& record) { return std::holds_alternative<altium_schlib::BinaryRecord>(record); }

const std::vector<std::uint8_t>& body_of(const ComponentRecord& record) {
  // std::get throws std::bad_variant_access for a non-binary record, so callers test is_pin first.
  return std::get<altium_schlib::BinaryRecord>(record).body;
}

// The records of the only component read from `symbol`, as text (binary ones as "pin").
std::vector<std::string> records_of(const std::string& symbol, std::string_view version = "20211014") {
  const KicadImport read = read_ok(library_text(symbol, version));
  // Every caller builds exactly one symbol. The empty check after this keeps the loop from
  // indexing a component that was never made.
  EXPECT_EQ(read.components.size(), 1U);
  std::vector<std::string> out;
  if (read.components.empty()) return out;
  for (const ComponentRecord& record : read.components[0].records) {
    // Binary bodies are opaque at this level, so they stand in as the word "pin"; tests that care
    // about pin fields decode the bodies themselves.
    out.push_back(is_pin(record) ? "pin" : record_text(record));
  }
  return out;
}

// The records of kind `record` ("|RECORD=14|") with their UniqueID and IndexInSheet taken away.
std::vector<std::string> records_of_kind(const std::vector<std::string>& records, std::string_view record) {
  std::vector<std::string> out;
  for (std::string text : records) {
    // This is a prefix match, so "|RECORD=4" also keeps records 41, 44, 45 and so on; callers rely
    // on that.
    if (!text.starts_with(record)) continue;
    // Each field is erased from its "|" up to the next "|". For example,
    // "|RECORD=14|UniqueID=AB|Color=1" becomes "|RECORD=14|Color=1", and a field that is last is
    // erased to the end. `text` is a copy, so the caller's vector is untouched.
    for (const std::string_view key : {"|UniqueID="sv, "|IndexInSheet="sv}) {
      const std::size_t at = text.find(key);
      if (at == std::string::npos) continue;
      const std::size_t end = text.find('|', at + 1);
      text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    out.push_back(text);
  }
  return out;
}

// A symbol of one unit holding `items`.
std::string symbol_with(std::string_view items, std::string_view name = "S") {
  // The unit symbol is NAME_1_1, unit 1 in body style 1. The Reference property gives every
  // component a designator record, which is why ShapesAndFills expects three records.
  return "(symbol \"" + std::string(name) + "\" (in_bom yes) (on_board yes)\n(property \"Reference\" \"U\" (id 0) (at 0 0 0) (effects (font (size 1.27 1.27))))\n(symbol \"" +
         std::string(name) + "_1_1\" " + std::string(items) + "))";
}

// ---- the pin record's encoder, read back by its decoder -------------------------------------

TEST(PinRecordEncoder, DecodesToWhatWasEncoded) {
  using altium_schlib::detail::PinRecordBody;
  // Row one sets orientation 2, hidden and show-name, leaves show-designator off, and has
  // backslashes in its name. Row two uses the largest and smallest signed 16-bit values, owner
  // part -1 and an empty name. Row three has a 300-character name and a one-byte non-ASCII
  // designator.
  const PinRecordBody rows[] = {
      {.owner_part = 3, .display_mode = 1, .inner_edge = 3, .outer_edge = 1, .description = "clock in",
       .electrical_type = 7, .flags = 0x20 | 0x08 | 0x04 | 2, .length = 30, .x = -120, .y = 45,
       .colour = 0x123456, .name = "C\\L\\K\\", .designator = "12"},
      {.owner_part = -1, .outside = 6, .electrical_type = 4, .flags = 0x20 | 0x10 | 3, .length = 1,
       .x = 32767, .y = -32768, .name = "", .designator = "A1"},
      {.owner_part = 1, .electrical_type = 1, .flags = 0x38, .length = 20, .name = std::string(300, 'N'),
       .designator = "\x96"},
  };
  for (const PinRecordBody& row : rows) {
    SCOPED_TRACE(row.designator);
    // The encoder and decoder are tested as a pair, so any change to the body's layout must keep
    // both in step.
    const auto body = altium_schlib::detail::encode_pin_record(row);
    const auto decoded = altium_schlib::detail::decode_drawn_pin(body);
    const altium_schlib::Pin& pin = decoded.pin;
    EXPECT_EQ(pin.owner_part, row.owner_part);
    EXPECT_EQ(decoded.display_mode, row.display_mode);
    EXPECT_EQ(static_cast<int>(pin.inner_edge), row.inner_edge);
    EXPECT_EQ(static_cast<int>(pin.outer_edge), row.outer_edge);
    EXPECT_EQ(static_cast<int>(pin.outside), row.outside);
    EXPECT_EQ(pin.description, row.description);
    EXPECT_EQ(static_cast<int>(pin.electrical_type), row.electrical_type);
    // The low two flag bits count quarter turns, so flags holding 2 decode as 180 degrees.
    EXPECT_EQ(pin.orientation, (row.flags & 3) * 90);
    EXPECT_EQ(pin.hidden, (row.flags & 0x04) != 0);
    EXPECT_EQ(pin.show_name, (row.flags & 0x08) != 0);
    EXPECT_EQ(pin.show_designator, (row.flags & 0x10) != 0);
    // Length and coordinates are stored at a tenth of the decoded scale: length 30 comes back as
    // 300, and x = -120 comes back as -1200.
    EXPECT_EQ(pin.length, 10.0 * row.length);
    EXPECT_EQ(pin.body_end.x, 10.0 * row.x);
    EXPECT_EQ(pin.body_end.y, 10.0 * row.y);
    // The colour holds red in its low byte and blue from bit 16 up, so 0x123456 decodes to red
    // 0x56 and blue 0x12.
    EXPECT_EQ(pin.colour.red, row.colour & 0xFF);
    EXPECT_EQ(pin.colour.blue, row.colour >> 16);
    // A name longer than 255 characters comes back cut to its first 255; the 300-character row
    // exercises that cut.
    EXPECT_EQ(pin.name, row.name.substr(0, 255));
    // The one-byte designator comes back as a three-byte UTF-8 sequence; every other designator
    // comes back unchanged.
    EXPECT_EQ(pin.designator, row.designator == "\x96" ? "\xE2\x80\x93" : row.designator);
    // As real libraries write it: formal type 1, three empty texts behind the designator.
    EXPECT_EQ(body[13 + row.description.size()], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(body.end() - 3, body.end()), std::vector<std::uint8_t>(3, 0));
  }
}

// ---- records made from small texts -----------------------------------------------------------

struct PinRow {
  // This is shown through SCOPED_TRACE, so a failing row names itself.
  std::string name;
  std::string pin;       // the pin's text
  // The expected text has exactly describe_pin's layout, so a whole pin is compared as one string.
  std::string expected;  // type, marks (inner, outer, outside), flags, length, x, y, name, number
};

// Decoding happens first and every field the tests compare goes into one line, so a mismatch shows
// all fields side by side. Length and body end are in decoded units, where 2.54 mm reads as 100.
std::string describe_pin(const std::vector<std::uint8_t>& body) {
  const auto decoded = altium_schlib::detail::decode_drawn_pin(body);
  const altium_schlib::Pin& pin = decoded.pin;
  std::ostringstream out;
  out << static_cast<int>(pin.electrical_type) << " marks " << static_cast<int>(pin.inner_edge) << ","
      << static_cast<int>(pin.outer_edge) << "," << static_cast<int>(pin.outside) << " o" << pin.orientation
      << (pin.hidden ? " hidden" : "") << (pin.show_name ? " name" : "") << (pin.show_designator ? " number" : "")
      << " len " << pin.length << " body " << pin.body_end.x << "," << pin.body_end.y << " \"" << pin.name
      << "\" \"" << pin.designator << "\" part " << pin.owner_part << " mode " << decoded.display_mode;
  return out.str();
}

TEST(KicadImport, PinsTypesShapesAndPlaces) {
  // In row one, the pin is at (-5.08, 2.54) with angle 0 and length 2.54, which is (-200, 100)
  // plus 100 along x in decoded units, so the body end is (-100, 100). The record's orientation
  // points opposite to KiCad's angle: 0 gives 180, 270 gives 90, 90 gives 270 and 180 gives 0.
  // Power-out, unspecified and no-connect fall onto the power and passive codes, and a name of "~"
  // comes back empty.
  const PinRow rows[] = {
      {"input at the left, pointing right", R"((pin input line (at -5.08 2.54 0) (length 2.54) (name "A" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))",
       "0 marks 0,0,0 o180 name number len 100 body -100,100 \"A\" \"1\" part 1 mode 0"},
      {"output pointing down from the top", R"((pin output line (at 0 5.08 270) (length 2.54) (name "Y") (number "2")))",
       "2 marks 0,0,0 o90 name number len 100 body 0,100 \"Y\" \"2\" part 1 mode 0"},
      {"bidirectional", R"((pin bidirectional line (at 0 0 180) (length 1.27) (name "IO") (number "3")))", "1 marks 0,0,0 o0 name number len 50 body -50,0 \"IO\" \"3\" part 1 mode 0"},
      {"tri-state", R"((pin tri_state line (at 0 0 90) (length 2.54) (name "Z") (number "4")))", "5 marks 0,0,0 o270 name number len 100 body 0,100 \"Z\" \"4\" part 1 mode 0"},
      {"passive", R"((pin passive line (at 0 0 0) (length 2.54) (name "~") (number "5")))", "4 marks 0,0,0 o180 name number len 100 body 100,0 \"\" \"5\" part 1 mode 0"},
      {"power in", R"((pin power_in line (at 0 0 0) (length 2.54) hide (name "VCC") (number "6")))", "7 marks 0,0,0 o180 hidden name number len 100 body 100,0 \"VCC\" \"6\" part 1 mode 0"},
      {"power out, as power", R"((pin power_out line (at 0 0 0) (length 2.54) (name "V") (number "7")))", "7 marks 0,0,0 o180 name number len 100 body 100,0 \"V\" \"7\" part 1 mode 0"},
      {"open collector", R"((pin open_collector line (at 0 0 0) (length 2.54) (name "OC") (number "8")))", "3 marks 0,0,0 o180 name number len 100 body 100,0 \"OC\" \"8\" part 1 mode 0"},
      {"open emitter", R"((pin open_emitter line (at 0 0 0) (length 2.54) (name "OE") (number "9")))", "6 marks 0,0,0 o180 name number len 100 body 100,0 \"OE\" \"9\" part 1 mode 0"},
      {"unspecified, as passive", R"((pin unspecified line (at 0 0 0) (length 2.54) (name "U") (number "10")))", "4 marks 0,0,0 o180 name number len 100 body 100,0 \"U\" \"10\" part 1 mode 0"},
      {"not connected, as passive", R"((pin no_connect line (at 0 0 0) (length 2.54) (name "NC") (number "11")))", "4 marks 0,0,0 o180 name number len 100 body 100,0 \"NC\" \"11\" part 1 mode 0"},
      {"inverted", R"((pin input inverted (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 0,1,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"clock", R"((pin input clock (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 3,0,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"inverted clock", R"((pin input inverted_clock (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 3,1,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"input low", R"((pin input input_low (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 0,4,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"clock low", R"((pin input clock_low (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 3,4,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"output low", R"((pin output output_low (at 0 0 0) (length 2.54) (name "A") (number "1")))", "2 marks 0,17,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"edge clock high", R"((pin input edge_clock_high (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 0,3,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"non-logic", R"((pin input non_logic (at 0 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 0,0,6 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"overlines", R"((pin input line (at 0 0 0) (length 2.54) (name "~{RST}/~{C{S}}x~y") (number "1")))", "0 marks 0,0,0 o180 name number len 100 body 100,0 \"R\\S\\T\\/C\\{\\S\\}\\x~y\" \"1\" part 1 mode 0"},
      {"KiCad 9's (hide yes)", R"((pin input line (at 0 0 0) (length 2.54) (hide yes) (name "A") (number "1")))", "0 marks 0,0,0 o180 hidden name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
      {"off the 10-mil grid: the nearest point", R"((pin input line (at 0.1 0 0) (length 2.54) (name "A") (number "1")))", "0 marks 0,0,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0"},
  };
  for (const PinRow& row : rows) {
    SCOPED_TRACE(row.name);
    const KicadImport read = read_ok(library_text(symbol_with(row.pin)));
    ASSERT_EQ(read.components.size(), 1U);
    const auto& records = read.components[0].records;
    // The pin is located by kind rather than position, so the component header and designator
    // records may sit anywhere around it.
    const auto pin = std::ranges::find_if(records, is_pin);
    ASSERT_NE(pin, records.end());
    EXPECT_EQ(describe_pin(body_of(*pin)), row.expected);
  }
  // The overlined runs are written in the library's form, a backslash after each character.
  const KicadImport read = read_ok(library_text(symbol_with(R"((pin input line (at 0 0 0) (length 2.54) (name "~{RST}") (number "1")))")));
  // Index 1 assumes the component record comes first and the single pin second, as in these
  // one-pin symbols.
  const auto decoded = altium_schlib::detail::decode_drawn_pin(body_of(read.components[0].records[1]));
  EXPECT_EQ(decoded.pin.name, "R\\S\\T\\");
}

TEST(KicadImport, PinNamesAndNumbersHiddenBySymbol) {
  // One fixed pin is used for every row, so only the name and number flags in the description can
  // vary.
  const std::string pin = R"((pin input line (at 0 0 0) (length 2.54) (name "A") (number "1")))";
  const struct {
    std::string settings;
    std::string expected;
  } rows[] = {
      {"", " name number"},
      {"(pin_names (offset 0) hide)", " number"},
      {"(pin_names (hide yes))", " number"},
      {"(pin_numbers hide)", " name"},
      {"(pin_numbers (hide yes)) (pin_names (offset 1) (hide yes))", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    // The settings sit on the outer symbol, not on the pin. Both the bare "hide" atom and "(hide
    // yes)" must hide, and "(offset ...)" must not matter.
    const KicadImport read = read_ok(library_text("(symbol \"S\" " + row.settings + " (symbol \"S_1_1\" " + pin + "))"));
    ASSERT_EQ(read.components.size(), 1U);
    // The pin's own text never hides anything, so the missing " name" or " number" comes only from
    // the symbol-level settings.
    EXPECT_EQ(describe_pin(body_of(read.components[0].records[1])),
              "0 marks 0,0,0 o180" + row.expected + " len 100 body 100,0 \"A\" \"1\" part 1 mode 0");
  }
}

TEST(KicadImport, ShapesAndFills) {
  const struct {
    std::string name;
    std::string item;
    std::string expected;  // the record, without UniqueID and IndexInSheet
  } rows[] = {
      {"rectangle, background fill", "(rectangle (start -5.08 2.54) (end 5.08 -2.54) (stroke (width 0.254) (type default) (color 0 0 0 0)) (fill (type background)))",
       "|RECORD=14|IsNotAccesible=T|OwnerPartId=1|Location.X=-20|Location.Y=10|Corner.X=20|Corner.Y=-10|LineWidth=1|Color=128|AreaColor=11599871|IsSolid=T"},
      {"rectangle, no fill, exact fractions", "(rectangle (start 0.1 -0.0001) (end 1 2) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=14|IsNotAccesible=T|OwnerPartId=1|Location.X_Frac=39370|Location.Y_Frac=-39|Corner.X=3|Corner.X_Frac=93701|Corner.Y=7|Corner.Y_Frac=87402|Color=128"},
      {"rectangle, outline fill in the stroke's colour", "(rectangle (start 0 0) (end 2.54 2.54) (stroke (width 0.762) (type default) (color 255 0 0 1)) (fill (type outline)))",
       "|RECORD=14|IsNotAccesible=T|OwnerPartId=1|Corner.X=10|Corner.Y=10|LineWidth=2|Color=255|AreaColor=255|IsSolid=T"},
      {"rectangle, KiCad 8's colour fill", "(rectangle (start 0 0) (end 2.54 2.54) (stroke (width 1.27) (type default)) (fill (type color) (color 0 128 255 1)))",
       "|RECORD=14|IsNotAccesible=T|OwnerPartId=1|Corner.X=10|Corner.Y=10|LineWidth=3|Color=128|AreaColor=16744448|IsSolid=T"},
      {"circle", "(circle (center 1.27 0) (radius 0.635) (stroke (width 0.254) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=8|IsNotAccesible=T|OwnerPartId=1|Location.X=5|Radius=2|Radius_Frac=50000|SecondaryRadius=2|SecondaryRadius_Frac=50000|LineWidth=1|Color=128"},
      {"arc, counter-clockwise", "(arc (start 2.54 0) (mid 0 2.54) (end -2.54 0) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=12|IsNotAccesible=T|OwnerPartId=1|Radius=10|EndAngle=180|Color=128"},
      {"arc, clockwise: the ends swapped", "(arc (start -2.54 0) (mid 0 2.54) (end 2.54 0) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=12|IsNotAccesible=T|OwnerPartId=1|Radius=10|EndAngle=180|Color=128"},
      {"arc over 180 degrees", "(arc (start 0 2.54) (mid 0 -2.54) (end 2.54 0) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=12|IsNotAccesible=T|OwnerPartId=1|Radius=10|StartAngle=90|Color=128"},
      {"arc through three points on a line: a line", "(arc (start 0 0) (mid 1.27 0) (end 2.54 0) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))",
       "|RECORD=6|IsNotAccesible=T|OwnerPartId=1|Color=128|LocationCount=2|X2=10"},
      {"open polyline, dashed (KiCad 7)", "(polyline (pts (xy 0 0) (xy 2.54 0) (xy 2.54 2.54)) (stroke (width 0.254) (type dash)) (fill (type none)))",
       "|RECORD=6|IsNotAccesible=T|OwnerPartId=1|LineWidth=1|Color=128|LineStyle=1|LocationCount=3|X2=10|X3=10|Y3=10"},
      {"closed filled polyline: a polygon", "(polyline (pts (xy 0 0) (xy 2.54 0) (xy 0 2.54) (xy 0 0)) (stroke (width 0) (type default)) (fill (type outline)))",
       "|RECORD=7|IsNotAccesible=T|OwnerPartId=1|Color=128|AreaColor=128|IsSolid=T|LocationCount=3|X2=10|Y3=10"},
      {"bezier", "(bezier (pts (xy 0 0) (xy 1.27 1.27) (xy 2.54 1.27) (xy 3.81 0)) (stroke (width 0) (type default)) (fill (type none)))",
       "|RECORD=5|IsNotAccesible=T|OwnerPartId=1|Color=128|LocationCount=4|X2=5|Y2=5|X3=10|Y3=5|X4=15"},
      {"text, turned, justified", "(text \"Hi|there\" (at 1.27 2.54 900) (effects (font (size 1.27 1.27)) (justify left bottom)))",
       "|RECORD=4|IsNotAccesible=T|OwnerPartId=1|Location.X=5|Location.Y=10|Orientation=1|Color=8388608|FontID=1|Text=Hi\xC2\xA6there"},
      {"text box, KiCad 8's position and size (down the page)", "(text_box \"a\\nb\" (at 0 2.54 0) (size 5.08 -2.54) (stroke (width 0) (type default)) (fill (type background)) (effects (font (size 1.27 1.27)) (justify right)))",
       "|RECORD=28|IsNotAccesible=T|OwnerPartId=1|Location.Y=10|Corner.X=20|AreaColor=11599871|FontID=1|IsSolid=T|Alignment=3|WordWrap=T|Text=a~1b|ShowBorder=T|Color=128|TextColor=8388608"},
      {"text box, KiCad 9's margins and bold font", "(text_box \"10V\\nREF\" (at -17.78 6.35 0) (size 7.62 -7.62) (margins 1.016 1.016 1.016 1.016) (stroke (width 0.254) (type default)) (fill (type none)) (effects (font (size 1.27 1.27) (bold yes))))",
       "|RECORD=28|IsNotAccesible=T|OwnerPartId=1|Location.X=-70|Location.Y=25|Corner.X=-40|Corner.Y=-5|FontID=1|Alignment=2|WordWrap=T|Text=10V~1REF|ShowBorder=T|LineWidth=1|Color=128|TextColor=8388608"},
      {"text box, KiCad 7's corners, no border", "(text_box \"t\" (start 0 0) (end 2.54 2.54) (stroke (width -0.0001) (type default)) (fill (type none)) (effects (font (size 1.27 1.27))))",
       "|RECORD=28|IsNotAccesible=T|OwnerPartId=1|Corner.X=10|Corner.Y=10|FontID=1|Alignment=2|WordWrap=T|Text=t|Color=128|TextColor=8388608"},
  };
  // In the text-box rows a negative size height runs down the page. (at 0 2.54) with size (5.08,
  // -2.54) spans y 10 down to 0 in record units. A stroke width below zero drops ShowBorder.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> records = records_of(symbol_with(row.item));
    // The three records are the component header, the one item, and the designator from
    // symbol_with's Reference property.
    ASSERT_EQ(records.size(), 3U);  // component, the item, the designator
    // Filtering on "|RECORD=" keeps the item record and strips its UniqueID and IndexInSheet,
    // which the expected strings leave out.
    EXPECT_EQ(records_of_kind({records[1]}, "|RECORD="), std::vector<std::string>{row.expected});
  }
}

TEST(KicadImport, ShapesFilledWithTheBodyOrAColourComeFirst) {
  // KiCad paints those fills beneath every line; the library draws its records in order.
  const std::vector<std::string> records = records_of(R"((symbol "S" (in_bom yes) (on_board yes)
    (property "Reference" "U" (at 0 0 0) (effects (font (size 1.27 1.27))))
    (symbol "S_0_1"
      (polyline (pts (xy 0 0) (xy 2.54 2.54)) (stroke (width 0) (type default)) (fill (type none)))
      (rectangle (start -5.08 -5.08) (end 5.08 5.08) (stroke (width 0) (type default)) (fill (type background))))
    (symbol "S_1_1"
      (circle (center 0 0) (radius 1.27) (stroke (width 0) (type default)) (fill (type outline)))
      (polyline (pts (xy 0 0) (xy 2.54 0) (xy 0 2.54)) (stroke (width 0) (type default)) (fill (type color) (color 0 0 255 1)))
      (polyline (pts (xy 0 0) (xy 0 2.54)) (stroke (width 0) (type default)) (fill (type background)))
      (pin input line (at -7.62 0 0) (length 2.54) (name "A") (number "1")))))");
  std::vector<std::string> kinds;
  // Each record is cut at its second "|", leaving only its kind, so this test checks order alone.
  for (const std::string& record : records) kinds.push_back(record == "pin" ? record : record.substr(0, record.find('|', 1)));
  // The background-filled rectangle and the colour-filled triangle, which becomes a polygon, move
  // ahead of the unfilled polyline. The outline-filled circle and the two-point polyline, which
  // becomes a plain line with no inside, keep their file order. Pins and the designator follow all
  // shapes.
  EXPECT_EQ(kinds, (std::vector<std::string>{"|RECORD=1", "|RECORD=14", "|RECORD=7", "|RECORD=6", "|RECORD=8", "|RECORD=6",
                                             "pin", "|RECORD=34"}));
}

TEST(KicadImport, PropertiesComponentAndFootprint) {
  const std::string symbol = R"((symbol "74HC00" (pin_names (offset 1.016)) (in_bom yes) (on_board yes)
    (property "Reference" "U" (id 0) (at 0 1.27 0) (effects (font (size 1.27 1.27))))
    (property "Value" "74HC00" (id 1) (at 0 -1.27 90) (effects (font (size 1.27 1.27)) (justify left)))
    (property "Footprint" "Package_DIP:DIP-14_W7.62mm" (id 2) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "Datasheet" "http://www.ti.com/lit/gpn/sn74hc00" (id 3) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "ki_locked" "" (id 4) (at 0 0 0) (effects (font (size 1.27 1.27))))
    (property "ki_keywords" "HCMOS nand 2-input" (id 5) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "ki_description" "quad 2-input NAND gate, 10 \u00b0C" (id 6) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "ki_fp_filters" "DIP*W7.62mm*" (id 7) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "Sim.Device" "SPICE" (id 8) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (symbol "74HC00_1_1" (pin input line (at 0 0 0) (length 2.54) (name "A") (number "1")))
    (symbol "74HC00_2_1" (pin input line (at 0 0 0) (length 2.54) (name "A") (number "4")))
  ))";
  std::string text = symbol;
  // A raw string does not process escapes, so the six characters of the escape are swapped for the
  // two UTF-8 bytes by hand.
  text.replace(text.find("\\u00b0"), 6, "\xC2\xB0");
  const std::vector<std::string> records = records_of(text);
  ASSERT_FALSE(records.empty());
  // Two units give PartCount 3. ki_locked becomes PartIDLocked=T, ki_description becomes the
  // description, and each of the two pins counts toward AllPinCount.
  EXPECT_EQ(records_of_kind(records, "|RECORD=1|"),
            std::vector<std::string>{"|RECORD=1|LibReference=74HC00|ComponentDescription=quad 2-input NAND gate, 10 \xC2\xB0" "C|PartCount=3|"
                                     "DisplayModeCount=1|OwnerPartId=-1|CurrentPartId=1|LibraryPath=*|SourceLibraryName=*|"
                                     "TargetFileName=*|AreaColor=11599871|Color=128|PartIDLocked=T|DesignItemId=74HC00|AllPinCount=2"});
  // The Reference at y 1.27 mm becomes Location.Y=5, and its text gains a "?".
  EXPECT_EQ(records_of_kind(records, "|RECORD=34|"),
            std::vector<std::string>{"|RECORD=34|OwnerPartId=-1|Location.Y=5|Justification=4|Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1"});
  // Value becomes the Comment parameter, with its 90-degree turn as Orientation=1. The Footprint's
  // part before the colon becomes "Footprint Library", the ki_ names are renamed, and other
  // properties keep their own names. Reference, Value's name, ki_description and ki_locked make no
  // parameter of their own.
  EXPECT_EQ(records_of_kind(records, "|RECORD=41|"),
            (std::vector<std::string>{
                "|RECORD=41|OwnerPartId=-1|Location.Y=-5|Orientation=1|Justification=3|Color=8388608|FontID=1|Text=74HC00|Name=Comment",
                "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=Package_DIP|Name=Footprint Library",
                "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=http://www.ti.com/lit/gpn/sn74hc00|Name=Datasheet",
                "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=HCMOS nand 2-input|Name=Keywords",
                "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=DIP*W7.62mm*|Name=Footprint Filters",
                "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=SPICE|Name=Sim.Device"}));
  // The prefix "|RECORD=4" also matches 44 through 48, so this list adds the footprint records.
  // These name the footprint's part after the colon as a PCB model.
  EXPECT_EQ(records_of_kind(records, "|RECORD=4"),
            (std::vector<std::string>{"|RECORD=41|OwnerPartId=-1|Location.Y=-5|Orientation=1|Justification=3|Color=8388608|FontID=1|Text=74HC00|Name=Comment",
                                      "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=Package_DIP|Name=Footprint Library",
                                      "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=http://www.ti.com/lit/gpn/sn74hc00|Name=Datasheet",
                                      "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=HCMOS nand 2-input|Name=Keywords",
                                      "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=DIP*W7.62mm*|Name=Footprint Filters",
                                      "|RECORD=41|OwnerPartId=-1|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=SPICE|Name=Sim.Device",
                                      "|RECORD=44",
                                      "|RECORD=45|OwnerIndex=0|UseComponentLibrary=T|ModelName=DIP-14_W7.62mm|ModelType=PCBLIB|DatafileCount=1|"
                                      "ModelDatafileEntity0=DIP-14_W7.62mm|ModelDatafileKind0=PCBLib|IsCurrent=T",
                                      "|RECORD=46|OwnerIndex=11",
                                      "|RECORD=48|OwnerIndex=11"}));
}

TEST(KicadImport, UnitsBodyStylesAndDerivedSymbols) {
  // Unit 0 holds the body of every unit; style 0 items are in both display modes.
  const std::string text = library_text(R"(
    (symbol "G" (property "Reference" "U" (at 0 0 0)) (property "ki_description" "parent" (at 0 0 0))
      (symbol "G_0_1" (rectangle (start 0 0) (end 2.54 2.54)))
      (symbol "G_0_0" (circle (center 0 0) (radius 1.27)))
      (symbol "G_1_1" (pin input line (at 0 0 0) (length 2.54) (name "A") (number "1")))
      (symbol "G_1_2" (pin input inverted (at 0 0 0) (length 2.54) (name "A") (number "1")))
      (symbol "G_2_1" (pin input line (at 0 0 0) (length 2.54) (name "B") (number "2")))
      (symbol "G_1_3" (pin input line (at 0 0 0) (length 2.54) (name "C") (number "9"))))
    (symbol "G_child" (extends "G") (property "Reference" "IC" (at 0 0 0)) (property "ki_description" "child" (at 0 0 0)))
    (symbol "orphan" (extends "missing") (property "Reference" "U" (at 0 0 0))))");
  const KicadImport read = read_ok(text);
  // The orphan fails on its own, while G and its derived symbol still convert.
  ASSERT_EQ(read.components.size(), 2U);
  ASSERT_EQ(read.failures.size(), 1U);
  EXPECT_EQ(read.failures[0].message, "lib.kicad_sym:11:22: symbol orphan: it extends a symbol that is not in the file");
  ASSERT_EQ(read.notes.size(), 2U);
  // G_1_3 is body style 3, so its one pin is dropped with a note. The second note is not checked
  // here.
  EXPECT_EQ(read.notes[0], "G: 1 item of a body style past the second left out");
  // The derived symbol has no body of its own, so both components must show G's shapes and pins.
  for (const NewComponent& component : read.components) {
    SCOPED_TRACE(component.full_name);
    std::vector<std::string> shapes;  // kind, part, mode of each drawn record
    std::vector<std::string> pins;
    for (const ComponentRecord& record : component.records) {
      if (is_pin(record)) {
        pins.push_back(describe_pin(body_of(record)));
        continue;
      }
      const std::string line = record_text(record);
      if (line.starts_with("|RECORD=14") || line.starts_with("|RECORD=8")) {
        // Each shape is cut before its first coordinate field, so only kind, part and display mode
        // remain to compare.
        shapes.push_back(line.substr(0, std::min({line.find("|Location"), line.find("|Corner"), line.find("|Radius")})));
      }
    }
    for (std::string& shape : shapes) {
      // IndexInSheet differs per record, so it is erased before comparing.
      const std::size_t index = shape.find("|IndexInSheet=");
      shape.erase(index, shape.find('|', index + 1) - index);
    }
    // G_0_1's rectangle goes into each unit in mode 0 only. G_0_0's circle goes into both units
    // and both modes, and mode 0 writes no OwnerPartDisplayMode field.
    EXPECT_EQ(shapes, (std::vector<std::string>{
                          "|RECORD=14|IsNotAccesible=T|OwnerPartId=1", "|RECORD=14|IsNotAccesible=T|OwnerPartId=2",
                          "|RECORD=8|IsNotAccesible=T|OwnerPartId=1", "|RECORD=8|IsNotAccesible=T|OwnerPartId=1|OwnerPartDisplayMode=1",
                          "|RECORD=8|IsNotAccesible=T|OwnerPartId=2", "|RECORD=8|IsNotAccesible=T|OwnerPartId=2|OwnerPartDisplayMode=1"}));
    // G_1_2's inverted pin lands in part 1, mode 1. The style-3 pin from G_1_3 is absent.
    EXPECT_EQ(pins, (std::vector<std::string>{
                        "0 marks 0,0,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 0",
                        "0 marks 0,1,0 o180 name number len 100 body 100,0 \"A\" \"1\" part 1 mode 1",
                        "0 marks 0,0,0 o180 name number len 100 body 100,0 \"B\" \"2\" part 2 mode 0"}));
    const std::string header = record_text(component.records.front());
    // DisplayModeCount is 2 because a style-2 unit exists; the dropped style 3 adds no mode.
    EXPECT_NE(header.find("|PartCount=3|DisplayModeCount=2|"), std::string::npos) << header;
  }
  const auto description = [&](const NewComponent& component) { return record_text(component.records.front()); };
  EXPECT_NE(description(read.components[0]).find("ComponentDescription=parent"), std::string::npos);
  EXPECT_NE(description(read.components[1]).find("ComponentDescription=child"), std::string::npos);
  // The last record is the designator, which uses the derived symbol's own Reference "IC".
  EXPECT_NE(record_text(read.components[1].records.back()).find("Text=IC?"), std::string::npos);
}

TEST(KicadImport, EachVersionsSyntax) {
  // KiCad 6 (ids, bare "hide"), KiCad 7 (no ids), KiCad 8 (Description property, exclude_from_sim),
  // KiCad 9 (generator_version, embedded_fonts, "(hide yes)" everywhere).
  const struct {
    std::string version;
    std::string symbol;
  } rows[] = {
      {"20211014", R"((symbol "P" (power) (pin_names (offset 0) hide) (in_bom yes) (on_board yes)
         (property "Reference" "#PWR" (id 0) (at 0 -3.81 0) (effects (font (size 1.27 1.27)) hide))
         (property "ki_description" "Power symbol" (id 5) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
         (symbol "P_0_1" (polyline (pts (xy 0 0) (xy 0 1.27)) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none))))
         (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) hide (name "VCC" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))))"},
      {"20220914", R"((symbol "P" (power) (pin_names (offset 0) hide) (in_bom yes) (on_board yes)
         (property "Reference" "#PWR" (at 0 -3.81 0) (effects (font (size 1.27 1.27)) hide))
         (property "ki_description" "Power symbol" (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
         (symbol "P_0_1" (polyline (pts (xy 0 0) (xy 0 1.27)) (stroke (width 0) (type default)) (fill (type none))))
         (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) hide (name "VCC" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))))"},
      {"20231120", R"((symbol "P" (power) (pin_names (offset 0) hide) (exclude_from_sim no) (in_bom yes) (on_board yes)
         (property "Reference" "#PWR" (at 0 -3.81 0) (effects (font (size 1.27 1.27)) hide))
         (property "Description" "Power symbol" (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
         (symbol "P_0_1" (polyline (pts (xy 0 0) (xy 0 1.27)) (stroke (width 0) (type default)) (fill (type none))))
         (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) hide (name "VCC" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))
         (embedded_fonts no)))"},
      {"20241209", R"((symbol "P" (power) (pin_names (offset 0) (hide yes)) (exclude_from_sim no) (in_bom yes) (on_board yes)
         (property "Reference" "#PWR" (at 0 -3.81 0) (hide yes) (effects (font (size 1.27 1.27))))
         (property "Description" "Power symbol" (at 0 0 0) (hide yes) (effects (font (size 1.27 1.27))))
         (symbol "P_0_1" (polyline (pts (xy 0 0) (xy 0 1.27)) (stroke (width 0) (type default)) (fill (type none))))
         (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) (hide yes) (name "VCC" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))
         (embedded_fonts no)))"},
  };
  // This holds the first version's records, and each later version must produce exactly the same
  // ones.
  std::optional<std::vector<std::string>> first;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    std::string symbol = row.symbol;
    std::vector<std::string> records = records_of(symbol, row.version);
    for (std::string& record : records) {
      if (record == "pin") continue;
      // Every text record starts with "|", so this keeps the record itself and only strips its
      // UniqueID and IndexInSheet.
      record = records_of_kind({record}, "|")[0];
    }
    // The four records are the component, the polyline, the pin and the designator.
    ASSERT_EQ(records.size(), 4U);
    // -3.81 mm becomes Location.Y=-15. Both the bare "hide" inside effects and KiCad 9's
    // property-level "(hide yes)" must give IsHidden.
    EXPECT_EQ(records[3], "|RECORD=34|OwnerPartId=-1|Location.Y=-15|Justification=4|Color=8388608|FontID=1|IsHidden=T|Text=#PWR?|Name=Designator|ReadOnlyState=1");
    // KiCad 8's "Description" property must give the same description as KiCad 6's ki_description.
    EXPECT_NE(records[0].find("|ComponentDescription=Power symbol|"), std::string::npos);
    if (first) {
      EXPECT_EQ(records, *first);
    }
    first = records;
  }
}

TEST(KicadImport, ErrorsNameFileLineAndColumn) {
  const struct {
    std::string name;
    std::string text;
    std::string message;
  } rows[] = {
      {"empty", "", "lib.kicad_sym:1:1: no list in the text"},
      {"unclosed list", "(kicad_symbol_lib (version 20211014)\n  (symbol \"A\"\n", "lib.kicad_sym:2:3: list not closed"},
      {"stray parenthesis", "(kicad_symbol_lib (version 20211014))\n)", "lib.kicad_sym:2:1: text after the end of the top-level list"},
      {"unclosed string", "(kicad_symbol_lib (version 20211014)\n (symbol \"\xC3\xA4\xC3\xA4 ", "lib.kicad_sym:2:10: string not closed"},
      {"atom first", "kicad_symbol_lib", "lib.kicad_sym:1:1: expected \"(\" at the start of the text"},
      {"another file", "(kicad_sch (version 20211014))", "lib.kicad_sym:1:1: not a KiCad symbol library: it does not start with \"(kicad_symbol_lib\""},
      {"no version", "(kicad_symbol_lib)", "lib.kicad_sym:1:1: the library has no (version N)"},
      {"old version", "(kicad_symbol_lib (version 20200101))", "lib.kicad_sym:1:19: version 20200101 is not one this reader knows (20211014, KiCad 6, to 20241209, KiCad 9)"},
      {"newer version", "(kicad_symbol_lib\n (version 20250114))", "lib.kicad_sym:2:2: version 20250114 is not one this reader knows (20211014, KiCad 6, to 20241209, KiCad 9)"},
      {"too deep", "(kicad_symbol_lib " + std::string(300, '(') + std::string(300, ')') + ")",
       "lib.kicad_sym:1:274: lists nested deeper than 256"},
  };
  // Every row fails the whole read with one error code; only the message tells the cases apart.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = altium_schlib::read_kicad_symbol_library(row.text, "lib.kicad_sym");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, altium_schlib::ErrorCode::not_a_kicad_library);
    // Positions count characters from 1. "  (symbol" opens at 2:3 and is the innermost list left
    // open. The string starts at 2:10 after " (symbol ". For "too deep", the first nested "(" is
    // at column 19 at depth 2, so depth 257 is reached at column 19 + 255 = 274.
    EXPECT_EQ(read.error().message, row.message);
  }
}

TEST(KicadImport, SymbolsLeftOutAndChosen) {
  // 30 items of every unit in 4096 units: more records than a file of this size may make.
  std::string repeated;
  // The 30 circles in unit 0 are copied into every unit; 4096 units make 122880 items, more than
  // the reader allows for this text.
  for (int i = 0; i < 30; ++i) repeated += "(circle (center 0 0) (radius 1))";
  // The first "good" holds unknown lists, future_token and squiggle, which must be skipped, not
  // fail. The later "good" is a duplicate that fails by name.
  const std::string text = library_text(R"(
    (symbol "good" (future_token (deep (deeper 1))) (symbol "good_1_1" (pin input line (at 0 0 0) (length 2.54) (name "A") (number "1")) (squiggle 1 2)))
    (symbol "bad number" (symbol "bad number_1_1" (pin input line (at x 0 0) (length 2.54))))
    (symbol "bad unit" (symbol "bad unit_one" (rectangle (start 0 0) (end 1 1))))
    (symbol "far" (symbol "far_1_1" (rectangle (start 0 0) (end 100001 1))))
    (symbol "good" (symbol "good_1_1"))
    (symbol "repeated" (symbol "repeated_0_1" )" + repeated + R"() (symbol "repeated_4096_1")))");
  auto read = altium_schlib::read_kicad_symbol_library(text, "lib.kicad_sym");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->components.size(), 1U);
  EXPECT_EQ(read->components[0].full_name, "good");
  std::vector<std::string> failures;
  for (const auto& failure : read->failures) failures.push_back(failure.message);
  // Failures are listed in file order, each with the position of what was wrong. 100001 mm fails
  // because it is past the reader's 100000 mm bound.
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "lib.kicad_sym:4:71: symbol bad number: expected a number, found \"x\"",
                          "lib.kicad_sym:5:24: symbol bad unit: unit symbol \"bad unit_one\" is not named NAME_UNIT_STYLE",
                          "lib.kicad_sym:6:65: symbol far: the number 100001 is past 100000 mm",
                          "lib.kicad_sym:7:5: symbol good: an earlier symbol has its name",
                          "lib.kicad_sym:8:24: symbol repeated: its units repeat more items than the file's size allows"}));
  const std::vector<std::string> only = {"far", "good", "absent"};
  // The third argument limits the read to the named symbols. A name not in the file is reported
  // first, "far" still fails, and "good" converts.
  read = altium_schlib::read_kicad_symbol_library(text, "lib.kicad_sym", only);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->components.size(), 1U);
  ASSERT_EQ(read->failures.size(), 3U);
  EXPECT_EQ(read->failures[0].message, "symbol absent is not in lib.kicad_sym");
}

// ---- the round trip through our own export over Debian's kicad-symbols ------------------------

// The folder of KiCad's official symbol library, when installed.
std::filesystem::path kicad_symbols_folder() {
  // A non-empty KICAD_SYMBOLS_DIR overrides the default folder, so the test can run against a
  // library installed elsewhere.
  if (const char* folder = std::getenv("KICAD_SYMBOLS_DIR"); folder != nullptr && *folder != '\0') return folder;
  return "/usr/share/kicad/symbols";
}

// A library holding `components`, written by the library writer.
std::vector<std::uint8_t> library_of_new(const std::vector<NewComponent>& components) {
  altium_schlib::LibraryWriter writer;
  for (const NewComponent& component : components) {
    // Each component is expected to add; EXPECT rather than ASSERT lets the remaining components
    // be tried after one fails.
    const auto added = writer.add_component(component);
    EXPECT_TRUE(added.has_value()) << component.full_name << ": " << (added ? "" : added.error().message);
  }
  auto bytes = writer.write_bytes();
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
  // When writing fails this returns no bytes, so the caller's later open of the library fails too.
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The exporter writes in pieces, which are joined here into one string for read_sexpr to parse.
struct StringSink final : altium_schlib::TextSink {
  std::string text;
  void write(std::string_view piece) override { text += piece; }
};

// A pin may differ by 0.0001 mm; the extra 1e-9 lets a difference of exactly that size pass
// despite floating-point rounding.
constexpr double pin_tolerance = 0.0001 + 1e-9;
// Shapes pass through fractions and arc geometry, so they get a looser bound than pins.
constexpr double shape_tolerance = 0.001;

struct P {
  double x = 0;
  double y = 0;
};

// With a tolerance of 0 this tests exact equality; the arc and polyline checks use it that way to
// find closed outlines.
bool near(P a, P b, double tolerance) { return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance; }

// A pin or shape of one unit and body style, read from either file.
struct Item {
  // Two items can pair up only when their keys match exactly; only their points are then compared
  // within tolerance.
  std::string key;         // unit, style, kind and what is compared exactly
  std::vector<P> points;   // compared within the tolerance
  double tolerance = shape_tolerance;
};

double num(const SexprTree& tree, std::uint32_t node) {
  // A missing node reads as 0, and strtod also yields 0 for text that is not a number.
  return node == no_node ? 0 : std::strtod(tree.value(node).c_str(), nullptr);
}
// (xy X Y), (at X Y A), (start X Y) and similar lists hold x and y as children 1 and 2.
P xy(const SexprTree& tree, std::uint32_t list) { return {num(tree, tree.child(list, 1)), num(tree, tree.child(list, 2))}; }

// A pin name as characters and overlines: "~{A}~{B}" and "~{AB}" alike.
std::string overlined(const std::string& name) {
  // A name of "~" alone means no name, matching the import's empty name.
  if (name == "~") return "";
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, 2, "~{") == 0) {
      const std::size_t close = name.find('}', i);
      if (close != std::string::npos) {
        // Each overlined character is followed by \x01, so "~{A}~{B}" and "~{AB}" both give
        // "A\x01B\x01". A "~{" with no closing brace is kept as literal text.
        for (std::size_t k = i + 2; k < close; ++k) out += std::string(1, name[k]) + "\x01";
        i = close + 1;
        continue;
      }
    }
    out += name[i++];
  }
  return out;
}

// The pin types and shapes as they come back: the types the library has no code for as the
// nearest it has.
std::string pin_type_back(std::string_view type) {
  // Power-out comes back as power-in, and unspecified, no-connect and free come back as passive,
  // as the pin table above shows for the import.
  if (type == "power_out") return "power_in";
  if (type == "unspecified" || type == "no_connect" || type == "free") return "passive";
  return std::string(type);
}

// The points of an arc in counter-clockwise order, with a point on it between.
struct ArcPoints {
  P start;
  P mid;
  P end;
};
std::optional<ArcPoints> ccw_arc(P a, P m, P b) {
  // The cross product of a→m and m→b is positive for a left turn, meaning counter-clockwise. For
  // (2.54, 0), (0, 2.54), (-2.54, 0) it is 6.45 + 6.45 > 0, so the order is kept; otherwise the
  // ends swap.
  if ((m.x - a.x) * (b.y - m.y) - (m.y - a.y) * (b.x - m.x) > 0) return ArcPoints{a, m, b};
  return ArcPoints{b, m, a};
}

// Every pin and shape of a symbol, by unit and style; unit 0 and style 0 items go into every
// unit and style the symbol has, as they are written. `expand` is false for our export, which
// writes each unit's own.
std::vector<Item> items_of(const SexprTree& tree, std::uint32_t body, std::string_view body_name, bool source) {
  struct Sub {
    std::uint32_t node;
    int unit;
    int style;
  };
  std::vector<Sub> subs;
  int units = 1;
  bool second = false;
  // Only sub-symbols are scanned. A top-level item outside them, such as a property, is never
  // compared.
  for (std::uint32_t at = tree[body].first_child; at != no_node; at = tree[at].next) {
    if (tree.head(at) != "symbol") continue;
    const std::string name = tree.value(tree.child(at, 1));
    // The unit and style come from the last two underscores, so a base name with its own
    // underscores still parses. "G_child_1_2" gives unit 1, style 2.
    const std::size_t last = name.rfind('_');
    const std::size_t before = name.rfind('_', last - 1);
    const int unit = std::atoi(name.substr(before + 1, last - before - 1).c_str());
    const int style = std::atoi(name.substr(last + 1).c_str());
    // Styles past 2 are skipped, as the import leaves them out.
    if (style > 2) continue;
    units = std::max(units, unit);
    second = second || style == 2;
    subs.push_back({at, unit, style});
  }
  static_cast<void>(body_name);
  std::vector<Item> items;
  for (const Sub& sub : subs) {
    // Unit 0 expands to units 1 to N, where N is the highest unit number. Style 0 expands to both
    // styles when any style-2 unit exists, otherwise to style 1 only. For G above, G_0_0 gives
    // 1/1, 1/2, 2/1 and 2/2.
    for (int unit = sub.unit == 0 ? 1 : sub.unit; unit <= (sub.unit == 0 ? units : sub.unit); ++unit) {
      for (int style = sub.style == 2 ? 2 : 1; style <= (sub.style == 0 && second ? 2 : (sub.style == 2 ? 2 : 1)); ++style) {
        const std::string where = std::to_string(unit) + "/" + std::to_string(style) + " ";
        for (std::uint32_t item = tree[sub.node].first_child; item != no_node; item = tree[item].next) {
          const std::string_view kind = tree.head(item);
          const std::uint32_t fill = tree.find(item, "fill");
          // A missing fill reads as "none". A colour fill is compared under the same name as a
          // background fill, since the two come back alike.
          std::string fill_type = fill == no_node ? "none" : tree.value(tree.child(tree.find(fill, "type"), 1));
          if (fill_type == "color") fill_type = "background";
          if (kind == "pin") {
            const std::uint32_t at = tree.find(item, "at");
            const std::uint32_t name = tree.find(item, "name");
            const std::uint32_t number = tree.find(item, "number");
            const std::uint32_t hide = tree.find(item, "hide");
            // A pin is hidden either by the bare "hide" atom or by a "(hide X)" list where X is
            // not "no".
            const bool hidden = tree.has_atom(item, "hide") || (hide != no_node && tree.atom(tree.child(hide, 1)) != "no");
            const double angle = num(tree, tree.child(at, 3));
            // The key holds everything compared exactly: where, type after pin_type_back, shape,
            // rounded angle, overlined name, number and hidden flag. Tip and length go in points,
            // compared within the pin tolerance.
            Item pin{.key = where + "pin " + pin_type_back(tree.atom(tree.child(item, 1))) + " " +
                            std::string(tree.atom(tree.child(item, 2))) + " " + std::to_string(std::lround(angle)) +
                            " [" + overlined(name == no_node ? "" : tree.value(tree.child(name, 1))) + "] [" +
                            (number == no_node ? "" : tree.value(tree.child(number, 1))) + "]" + (hidden ? " hidden" : ""),
                     .points = {xy(tree, at), {num(tree, tree.child(tree.find(item, "length"), 1)), 0}},
                     .tolerance = pin_tolerance};
            if (source) {
              // The record holds 10-mil units: a pin off that grid comes back on it.
              const double a = angle * std::numbers::pi / 180;
              const P tip = pin.points[0];
              const double length = pin.points[1].x;
              // std::round of cos and sin gives -1, 0 or 1 for the four right angles, so the root
              // lies exactly along the pin's axis.
              const P root{tip.x + length * std::round(std::cos(a)), tip.y + length * std::round(std::sin(a))};
              const auto grid = [](double mm) { return std::round(mm / 0.254) * 0.254; };
              const P root_grid{grid(root.x), grid(root.y)};
              const double length_grid = grid(length);
              // The root and the length are snapped to the 0.254 mm grid, and the tip is rebuilt
              // from them. For a tip at (0.1, 0), angle 0 and length 2.54, the root 2.64 snaps to
              // 2.54, so the tip comes back at 0.
              pin.points = {{root_grid.x - length_grid * std::round(std::cos(a)), root_grid.y - length_grid * std::round(std::sin(a))},
                            {length_grid, 0}};
            }
            items.push_back(pin);
          } else if (kind == "rectangle") {
            items.push_back({where + "rectangle " + fill_type, {xy(tree, tree.find(item, "start")), xy(tree, tree.find(item, "end"))}});
          } else if (kind == "text_box" && source) {
            // Our export draws a text box's border or fill as a rectangle (KiCad 7's corners,
            // or KiCad 8's position and size).
            P corner1 = xy(tree, tree.find(item, "start"));
            P corner2 = xy(tree, tree.find(item, "end"));
            // KiCad 8 and 9 write a position and size instead of start and end; the second corner
            // is the position plus the size, which may be negative.
            if (tree.find(item, "start") == no_node) {
              corner1 = xy(tree, tree.find(item, "at"));
              const P size = xy(tree, tree.find(item, "size"));
              corner2 = {corner1.x + size.x, corner1.y + size.y};
            }
            const std::uint32_t stroke = tree.find(item, "stroke");
            // A border is drawn only with a width of at least 0 and a stroke type other than
            // "none"; a box with neither border nor fill is expected to leave nothing.
            const bool border = num(tree, tree.child(tree.find(stroke, "width"), 1)) >= 0 &&
                                tree.atom(tree.child(tree.find(stroke, "type"), 1)) != "none";
            if (border || fill_type != "none") items.push_back({where + "rectangle " + fill_type, {corner1, corner2}});
          } else if (kind == "circle") {
            items.push_back({where + "circle " + fill_type,
                             {xy(tree, tree.find(item, "center")), {num(tree, tree.child(tree.find(item, "radius"), 1)), 0}}});
          } else if (kind == "arc") {
            const auto arc = ccw_arc(xy(tree, tree.find(item, "start")), xy(tree, tree.find(item, "mid")), xy(tree, tree.find(item, "end")));
            if (!source) {
              // An exported arc is taken as written, in counter-clockwise order, without being
              // split.
              items.push_back({where + "arc", {arc->start, arc->mid, arc->end}});
              continue;
            }
            // Our export writes an arc of 180 degrees or more as its two halves, and one that
            // ends where it starts as the circle through its middle.
            const P a = arc->start;
            const P m = arc->mid;
            const P b = arc->end;
            // An arc that ends where it starts is a full circle: the centre is halfway to the
            // middle point, and the radius is half that distance.
            if (near(a, b, 0)) {
              items.push_back({where + "circle none", {{(a.x + m.x) / 2, (a.y + m.y) / 2}, {std::hypot(a.x - m.x, a.y - m.y) / 2, 0}}});
              continue;
            }
            // This is the circumcentre of the three points. d is never zero here: a, m and b
            // collinear would make it zero, and the import turns such an arc into a line.
            const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
            const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
            const P c{(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
                      (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d};
            const double r = std::hypot(a.x - c.x, a.y - c.y);
            const double from = std::atan2(a.y - c.y, a.x - c.x);
            double sweep = std::atan2(b.y - c.y, b.x - c.x) - from;
            while (sweep <= 0) sweep += 2 * std::numbers::pi;
            const auto on = [&](double t) { return P{c.x + r * std::cos(t), c.y + r * std::sin(t)}; };
            if (sweep < std::numbers::pi - 1e-9) {
              items.push_back({where + "arc", {a, m, b}});
            } else {
              // A sweep of half a turn or more becomes two arcs split at the middle angle, each
              // with its quarter point as its middle. Start (0, 2.54), mid (0, -2.54), end (2.54,
              // 0) runs from 90° through 270°, so it splits at 225°.
              items.push_back({where + "arc", {a, on(from + sweep / 4), on(from + sweep / 2)}});
              items.push_back({where + "arc", {on(from + sweep / 2), on(from + 3 * sweep / 4), b}});
            }
          } else if (kind == "polyline" || kind == "bezier") {
            Item line{"", {}};
            for (std::uint32_t p = tree[tree.find(item, "pts")].first_child; p != no_node; p = tree[p].next) {
              if (tree.head(p) == "xy") line.points.push_back(xy(tree, p));
            }
            // A line of two points has no inside to fill.
            const bool closed = !line.points.empty() && near(line.points.front(), line.points.back(), 0);
            // Fill is dropped when there is no inside: a bezier, an open line of two points, or a
            // closed one of three, where the third point only returns to the first.
            if (kind == "bezier" || line.points.size() <= (closed ? 3U : 2U)) fill_type = "none";
            line.key = where + std::string(kind) + " " + fill_type;
            // A filled outline comes back closed.
            if (source && fill_type != "none" && line.points.size() > 2 && !near(line.points.front(), line.points.back(), 0)) {
              line.points.push_back(line.points.front());
            }
            // Fewer than two points draw nothing, so no item is expected.
            if (line.points.size() >= 2) items.push_back(line);
          }
        }
      }
    }
  }
  return items;
}

// Whether two arcs agree: the same ends, and the middle of each on the other's circle side.
bool same_arc(const Item& a, const Item& b) {
  // The ends are compared first, and they must be in the same order; ccw_arc already put both
  // sides' arcs in counter-clockwise order.
  if (!near(a.points[0], b.points[0], shape_tolerance) || !near(a.points[2], b.points[2], shape_tolerance)) return false;
  // The source's middle lies on the arc drawn back: same distance to the chord's side.
  const auto side = [](const Item& arc, P point) {
    const P s = arc.points[0];
    const P e = arc.points[2];
    return (e.x - s.x) * (point.y - s.y) - (e.y - s.y) * (point.x - s.x);
  };
  // The middles are compared by which side of a's chord they lie on, not by position. This is
  // because a split half's middle is a quarter point while the source's may lie anywhere on the
  // arc.
  return (side(a, a.points[1]) > 0) == (side(a, b.points[1]) > 0);
}

// The differences between the source's items and ours, as lines; empty when they agree.
std::vector<std::string> differences(std::vector<Item> source, std::vector<Item> back) {
  std::vector<std::string> out;
  for (const Item& want : source) {
    // The first unused item on our side with the same key, count and points within tolerance is
    // taken, and erased below so it cannot match twice.
    const auto found = std::ranges::find_if(back, [&](const Item& have) {
      if (have.key != want.key || have.points.size() != want.points.size()) return false;
      if (want.key.ends_with("arc")) return same_arc(want, have);
      for (std::size_t i = 0; i < want.points.size(); ++i) {
        if (!near(want.points[i], have.points[i], want.tolerance)) return false;
      }
      return true;
    });
    if (found == back.end()) {
      std::string where;
      // A missing item lists its own points and those of every item on our side with its key, to
      // show how close they came.
      for (const P& p : want.points) where += " (" + std::to_string(p.x) + " " + std::to_string(p.y) + ")";
      for (const Item& have : back) {
        if (have.key != want.key) continue;
        where += " | has";
        for (const P& p : have.points) where += " (" + std::to_string(p.x) + " " + std::to_string(p.y) + ")";
      }
      out.push_back("missing " + want.key + where);
    } else {
      back.erase(found);
    }
  }
  // Whatever is left unmatched on our side was written without a counterpart in the source.
  for (const Item& extra : back) out.push_back("extra " + extra.key);
  return out;
}

struct RoundTrip {
  // `symbols` counts every top-level symbol read, and `converted` counts those found in the
  // export; the gap between them is what the import left out.
  std::size_t files = 0;
  std::size_t symbols = 0;
  std::size_t converted = 0;
  std::size_t pins = 0;
  std::size_t shapes = 0;
  std::vector<std::string> failures;
  std::vector<std::string> mismatches;
};

// Reads `text` (named `file`), builds a library of what it became, exports that, and compares.
void round_trip(const std::string& text, const std::string& file, RoundTrip& totals) {
  auto read = altium_schlib::read_kicad_symbol_library(text, file);
  // gtest builds the streamed message only when the assertion fails, so error() is called only on
  // a failed read. The same holds for failures[0] below.
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ++totals.files;
  for (const auto& failure : read->failures) totals.failures.push_back(failure.message);
  // The read components are written into a library and that library is opened again, so the export
  // sees them exactly as stored in bytes.
  auto library = altium_schlib::Library::open_bytes(library_of_new(read->components));
  ASSERT_TRUE(library.has_value()) << library.error().message;
  StringSink sink;
  const auto exported = altium_schlib::write_kicad_symbol_library(*library, sink);
  ASSERT_TRUE(exported.failures.empty()) << exported.failures[0].message;
  auto back = read_sexpr(sink.text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  auto source = read_sexpr(text);
  ASSERT_TRUE(source.has_value());

  std::map<std::string, std::uint32_t> by_name;
  std::vector<std::uint32_t> source_symbols;
  // Node 0 is the top-level list, and its children are the file's symbols.
  for (std::uint32_t at = (*source)[0].first_child; at != no_node; at = (*source)[at].next) {
    if (source->head(at) != "symbol") continue;
    by_name.emplace(source->value(source->child(at, 1)), at);
    source_symbols.push_back(at);
  }
  std::map<std::string, std::uint32_t> back_by_name;
  for (std::uint32_t at = (*back)[0].first_child; at != no_node; at = (*back)[at].next) {
    if (back->head(at) != "symbol") continue;
    // The Value property keeps the full name.
    for (std::uint32_t p = (*back)[at].first_child; p != no_node; p = (*back)[p].next) {
      if (back->head(p) == "property" && back->value(back->child(p, 1)) == "Value") {
        back_by_name.emplace(back->value(back->child(p, 2)), at);
      }
    }
  }
  totals.symbols += source_symbols.size();
  for (const std::uint32_t symbol : source_symbols) {
    const std::string name = source->value(source->child(symbol, 1));
    const auto found = back_by_name.find(name);
    if (found == back_by_name.end()) continue;  // left out, and counted as a failure
    ++totals.converted;
    std::uint32_t body = symbol;
    while (source->find(body, "extends") != no_node) body = by_name.at(source->value(source->child(source->find(body, "extends"), 1)));
    const std::vector<Item> want = items_of(*source, body, name, true);
    const std::vector<Item> have = items_of(*back, found->second, name, false);
    // Keys begin "U/S " and then the kind, so " pin " picks out pins; everything else counts as a
    // shape.
    for (const Item& item : want) (item.key.find(" pin ") != std::string::npos ? totals.pins : totals.shapes) += 1;
    for (const std::string& difference : differences(want, have)) {
      totals.mismatches.push_back(file + ": " + name + ": " + difference);
    }
  }
}

void round_trip_file(const std::filesystem::path& path, RoundTrip& totals) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read in binary mode, so its bytes reach the reader unchanged.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  round_trip(text, path.filename().string(), totals);
}

// Every pin type and shape, and the shapes whose geometry the records change most: arcs either
// way round and over half a turn, outlines filled and closed or not, exact fractions.
TEST(KicadImportRoundTrip, BuiltSymbolsComeBackFromOurExport) {
  std::string pins;
  // Every one of these types is combined with every shape: 12 × 9 = 108 pins.
  const char* types[] = {"input", "output", "bidirectional", "tri_state", "passive", "free", "unspecified",
                         "power_in", "power_out", "open_collector", "open_emitter", "no_connect"};
  const char* shapes[] = {"line", "inverted", "clock", "inverted_clock", "input_low", "clock_low",
                          "output_low", "edge_clock_high", "non_logic"};
  int n = 0;
  for (const char* type : types) {
    for (const char* shape : shapes) {
      // Each pin n sits at x = n·2.54 with angle n % 4 × 90 and length 3.81, and every fifth pin
      // is hidden. Its name "~{P}" followed by n tests an overline ahead of plain characters.
      pins += "(pin " + std::string(type) + " " + shape + " (at " + std::to_string(n * 2.54) + " -7.62 " +
              std::to_string(n % 4 * 90) + ") (length 3.81)" + (n % 5 == 0 ? " hide" : "") +
              " (name \"~{P}" + std::to_string(n) + "\") (number \"" + std::to_string(n) + "\"))\n";
      ++n;
    }
  }
  // all_0_1's shapes go into both units and both styles. The arcs run each way round and past half
  // a turn, and the odd fractions exercise the _Frac fields.
  const std::string text = library_text(R"k(
    (symbol "all" (pin_names (offset 0.254))
      (symbol "all_0_1"
        (arc (start 2.54 0) (mid 0 2.54) (end -2.54 0))
        (arc (start -2.54 0) (mid 0 2.54) (end 2.54 0))
        (arc (start 0 2.54) (mid 0 -2.54) (end 2.54 0))
        (arc (start 2.54 0) (mid 0 -2.54) (end 0 2.54))
        (arc (start 1.0001 0.3333) (mid 0.1234 1.1) (end -0.777 0.4))
        (polyline (pts (xy 0 0) (xy 1 0) (xy 1 1)) (fill (type background)))
        (polyline (pts (xy 0 0) (xy 1 0) (xy 1 1) (xy 0 0)) (fill (type outline)))
        (polyline (pts (xy 0 0) (xy 1 0)) (fill (type outline)))
        (polyline (pts (xy 0.0001 -0.0001) (xy 1.2345 6.789) (xy 3 4)) (stroke (width 0.1) (type dash)))
        (rectangle (start -0.0001 0.0001) (end 12.3456 -7.8901) (fill (type background)))
        (circle (center 0.5 0.5) (radius 0.3333) (fill (type none)))
        (bezier (pts (xy 0 0) (xy 1 2) (xy 3 2) (xy 4 0))))
      (symbol "all_1_1" )k" + pins + R"k()
      (symbol "all_2_1" (pin input line (at 0 0 0) (length 2.54) (name "B") (number "B1")))
      (symbol "all_1_2" (pin input inverted (at 0 0 0) (length 2.54) (name "B") (number "B1")))))k");
  RoundTrip totals;
  round_trip(text, "built.kicad_sym", totals);
  // The one symbol must convert, or none of its items would be compared.
  EXPECT_EQ(totals.converted, 1U);
  EXPECT_EQ(totals.pins, 110U);  // 108 in unit 1, one in unit 2, one in the second body style
  for (const std::string& mismatch : totals.mismatches) ADD_FAILURE() << mismatch;
}

TEST(KicadImportRoundTrip, DebiansKicadSymbolsComeBackFromOurExport) {
  const std::filesystem::path folder = kicad_symbols_folder();
  // Without the installed library the test is skipped rather than failed.
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "no KiCad symbol library at " << folder << " (scripts/setup kicad installs it)";
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".kicad_sym") files.push_back(entry.path());
  }
  // The files are sorted so the run order, and with it the reported mismatches, is the same on
  // every machine.
  std::ranges::sort(files);
  // A sample of libraries of every kind (logic with De Morgan bodies, analog of many units, the
  // discrete parts' arcs and texts, power symbols), or all of them with KICAD_ROUNDTRIP_ALL=1.
  const bool all = std::getenv("KICAD_ROUNDTRIP_ALL") != nullptr;
#ifdef TEST_SUPPORT_SANITIZED
  // Under a sanitizer, slower some ten times: logic and power alone.
  const std::vector<std::string> sample = {"4xxx.kicad_sym", "power.kicad_sym"};
#else
  const std::vector<std::string> sample = {"4xxx.kicad_sym", "Amplifier_Operational.kicad_sym", "Device.kicad_sym",
                                           "power.kicad_sym", "Relay.kicad_sym"};
#endif
  const auto started = std::chrono::steady_clock::now();
  RoundTrip totals;
  for (const auto& path : files) {
    // Files outside the sample are skipped unless every file was asked for.
    if (!all && std::ranges::find(sample, path.filename().string()) == sample.end()) continue;
    SCOPED_TRACE(path.string());
    round_trip_file(path, totals);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "round trip: " << totals.files << " files, " << totals.symbols << " symbols, " << totals.converted
            << " converted, " << totals.failures.size() << " left out, " << totals.pins << " pins and " << totals.shapes
            << " shapes compared, " << totals.mismatches.size() << " differences, " << seconds << " s\n";
  // Only the first 20 left-out symbols are printed; the EXPECT below still fails on any of them.
  for (std::size_t i = 0; i < totals.failures.size() && i < 20; ++i) std::cout << "  left out: " << totals.failures[i] << "\n";
  // The first 40 mismatches are reported as failures; when there are more, the printed totals
  // still show the full count.
  for (std::size_t i = 0; i < totals.mismatches.size() && i < 40; ++i) ADD_FAILURE() << totals.mismatches[i];
  EXPECT_TRUE(totals.failures.empty());
  // A sample that converted nothing would pass every comparison trivially, so at least one
  // conversion is required.
  EXPECT_GT(totals.converted, 0U);
}

}  // namespace
