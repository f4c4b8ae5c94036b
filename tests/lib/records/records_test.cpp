/*
 * Checks the low-level record readers in altium_schlib::detail against tables of cases. field
 * looks up a key in "|"-separated property text, and read_pstr reads one length-prefixed string
 * and moves a position past it. decode_pin_record takes a pin's fixed fields and two strings out
 * of a binary body, and walk_records splits a framed stream into property and pin callbacks.
 * Inputs come from bytes_of or from the test_support builders pin_record_body and DataStream, and
 * each row runs under SCOPED_TRACE so a failure names it. Truncated and over-long inputs must give
 * empty or zero fields and no read outside the given span.
 */
#include "lib/records/records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_builder.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using altium_schlib::detail::decode_pin_record;
using altium_schlib::detail::field;
using altium_schlib::detail::PinFields;
using altium_schlib::detail::read_pstr;
using altium_schlib::detail::walk_records;
using test_support::DataStream;
using test_support::pin_record_body;
using test_support::PinRecord;
using Bytes = std::vector<std::uint8_t>;

// The UTF-8 form of U+FFFD, which the expected values hold wherever a reader replaced ill-formed
// bytes.
#define FFFD "\xEF\xBF\xBD"

// Copies each char of the view into one byte; embedded NUL bytes survive because the literals are
// built with the sv suffix.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// --- field ---------------------------------------------------------------------------------

struct FieldCase {
  // Like key and expected, a view of a string literal with static storage.
  std::string_view text;
  std::string_view key;
  // std::nullopt when the key must not be found; an empty view when it is found with an empty
  // value.
  std::optional<std::string_view> expected;
};

// Rows read as: the first "|"-separated piece that begins with key followed by "=" gives the rest
// of that piece, trimmed of white space at both ends. "| RECORD=1" fails because the space comes
// before the probe, while "|RECORD= 14 |" gives "14".
const FieldCase field_cases[] = {
    {"|RECORD=1|PartCount=2"sv, "PartCount"sv, "2"sv},
    {"|RECORD=1|PartCount=2"sv, "Partcount"sv, std::nullopt},  // case-sensitive
    {"|RECORD= 14 |"sv, "RECORD"sv, "14"sv},
    {"| RECORD=1|"sv, "RECORD"sv, std::nullopt},                 // no trim before the probe
    {"|RECORD=|"sv, "RECORD"sv, ""sv},                            // present, empty
    {"|RECORD= \t |"sv, "RECORD"sv, ""sv},
    {"|A=1|A=2"sv, "A"sv, "1"sv},                                  // first piece wins
    {"|Location.X=5|X=7"sv, "X"sv, "7"sv},                        // only at the start of a piece
    {"|XLocation.X=5"sv, "Location.X"sv, std::nullopt},
    {"|RECORD"sv, "RECORD"sv, std::nullopt},                       // no "="
    {"|RECORDS=1|RECORD=2"sv, "RECORD"sv, "2"sv},                 // probe includes the "="
    {"|Text=a=b|"sv, "Text"sv, "a=b"sv},                          // "=" inside a value
    {"A=first|A=second"sv, "A"sv, "first"sv},                      // the piece before any "|"
    {"|||A=x"sv, "A"sv, "x"sv},                                    // empty pieces
    {"|A=1\0"sv, "A"sv, "1\0"sv},                                  // U+0000 is not trimmed
    {"|A=\xE3\x80\x80v\xC2\xA0|"sv, "A"sv, "v"sv},                // Unicode white space is
    {""sv, "A"sv, std::nullopt},
    {"|=x"sv, ""sv, "x"sv},                                        // empty key: probe "="
};

TEST(Field, FindsTheFirstPieceStartingWithKeyAndEquals) {
  for (const auto& row : field_cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << row.text << "\" key " << row.key);
    const std::optional<std::string_view> value = field(row.text, row.key);
    // ASSERT leaves the test when presence differs, so *row.expected below is read only when an
    // expected value exists.
    ASSERT_EQ(value.has_value(), row.expected.has_value());
    if (value) {
      EXPECT_EQ(*value, *row.expected);
    }
  }
}

// --- read_pstr -----------------------------------------------------------------------------

struct PstrCase {
  const char* name;
  std::string_view body;
  // The position before the call; end is the position expected after it.
  std::size_t start;
  std::string_view expected;
  std::size_t end;
};

// Rows read as: on success the position passes the length byte and the text, so start 0 and length
// 3 end at 4. A length byte whose text does not fit is still consumed (end 1) and gives "". A
// position at or past the body end gives "" and stays where it was, so 7 stays 7.
const PstrCase pstr_cases[] = {
    {"text", "\x03" "ABCx"sv, 0, "ABC"sv, 4},
    {"text ending at the body end", "x\x02" "AB"sv, 1, "AB"sv, 4},
    {"empty text", "\x00x"sv, 0, ""sv, 1},
    {"position at the end", "AB"sv, 2, ""sv, 2},
    {"position past the end", "AB"sv, 7, ""sv, 7},
    {"text one byte too long: length byte consumed", "\x03" "AB"sv, 0, ""sv, 1},
    {"length byte 255 on a short body", "\xFF" "AB"sv, 0, ""sv, 1},
    {"ill-formed text", "\x02\xFF" "A"sv, 0, FFFD "A"sv, 3},
};

TEST(ReadPstr, ReadsLengthPrefixedTextWithinTheBody) {
  for (const auto& row : pstr_cases) {
    SCOPED_TRACE(row.name);
    const Bytes body = bytes_of(row.body);
    // Passed by reference; read_pstr moves it.
    std::size_t position = row.start;
    EXPECT_EQ(read_pstr(body, position), row.expected);
    EXPECT_EQ(position, row.end);
  }
}

TEST(ReadPstr, NeverReadsBehindTheBody) {
  // The length byte 4 plus "ABCD" needs five bytes, which the vector holds, but the span given
  // below ends after four.
  const Bytes stream = bytes_of("\x04" "ABCD"sv);  // the text would fit the stream, not the body
  std::size_t position = 0;
  // Inside a four-byte body the text counts as too long: "" comes back and only the length byte is
  // consumed.
  EXPECT_EQ(read_pstr(std::span(stream).first(4), position), "");
  EXPECT_EQ(position, 1u);
}

// --- binary pin records ----------------------------------------------------------------------

std::string describe(const PinFields& pin) {
  // Puts every compared PinFields member into one string, so a mismatch prints all fields at once.
  return "conglomerate " + std::to_string(pin.conglomerate) + " length " +
         std::to_string(pin.length) + " x " + std::to_string(pin.x) + " y " +
         std::to_string(pin.y) + " name '" + pin.name + "' number '" + pin.number + "'";
}

// Takes the body by value and shrinks it to its first length bytes; this length is the L in the
// case names.
Bytes truncated(Bytes body, std::size_t length) {
  body.resize(length);
  return body;
}

// Appends raw tail bytes to a copy of head, for bodies that pin_record_body does not produce.
Bytes concat(Bytes head, std::string_view tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Non-zero bytes in every position the reader must not take as a field (electrical type 5 sits
// where a one-byte-off reader would look for the conglomerate).
const PinRecord base_pin{.electrical = 5, .conglomerate = 0x33, .length = 30, .x = -10, .y = 20,
                         .name = "ABC", .number = "12", .tail = {9, 9, 9}};
// base_pin without a description, so its fields sit at the offsets written out by hand in the
// layout test below.
const Bytes plain = pin_record_body(base_pin);
// The same pin with a description, which moves every field behind it by the description's length.
const Bytes described = [] {
  PinRecord pin = base_pin;
  pin.description = "hello";  // d = 5
  return pin_record_body(pin);
}();

struct PinCase {
  const char* name;
  Bytes body;
  std::string expected;
};

// Built once on first call. Rows read as: the description length byte sits at offset 12 with its
// text right after it. Each two-byte field is read only when both its bytes lie inside the body:
// conglomerate at 15 + d, length at 16 + d, x at 18 + d, y at 20 + d. Name and number follow at 26
// + d. With d = 0, L = 16 is the first size that gives conglomerate 51 (0x33), and L = 30 holds
// the name's length byte at 26 plus "ABC".
const std::vector<PinCase>& pin_cases() {
  static const std::vector<PinCase> cases = {
      {"L = 1, the kind byte only", truncated(plain, 1),
       "conglomerate 0 length 0 x 0 y 0 name '' number ''"},
      {"L = 12, no description length", truncated(plain, 12),
       "conglomerate 0 length 0 x 0 y 0 name '' number ''"},
      {"L = 15, conglomerate just outside", truncated(plain, 15),
       "conglomerate 0 length 0 x 0 y 0 name '' number ''"},
      {"L = 16, conglomerate", truncated(plain, 16),
       "conglomerate 51 length 0 x 0 y 0 name '' number ''"},
      {"L = 17, half a length", truncated(plain, 17),
       "conglomerate 51 length 0 x 0 y 0 name '' number ''"},
      {"L = 21, half a y", truncated(plain, 21),
       "conglomerate 51 length 30 x -10 y 0 name '' number ''"},
      {"L = 22, all fixed fields", truncated(plain, 22),
       "conglomerate 51 length 30 x -10 y 20 name '' number ''"},
      {"L = 26, no name length", truncated(plain, 26),
       "conglomerate 51 length 30 x -10 y 20 name '' number ''"},
      {"L = 30, name without number", truncated(plain, 30),
       "conglomerate 51 length 30 x -10 y 20 name 'ABC' number ''"},
      {"L = 33, name and number", truncated(plain, 33),
       "conglomerate 51 length 30 x -10 y 20 name 'ABC' number '12'"},
      {"whole record with a tail", plain,
       "conglomerate 51 length 30 x -10 y 20 name 'ABC' number '12'"},
      {"name longer than the body: number length at 27",
       concat(truncated(plain, 26), "\x0A\x01" "7"sv),
       "conglomerate 51 length 30 x -10 y 20 name '' number '7'"},
      {"number longer than the body", concat(truncated(plain, 26), "\x01" "A\x05" "12"sv),
       "conglomerate 51 length 30 x -10 y 20 name 'A' number ''"},
      {"d = 5, whole record", described,
       "conglomerate 51 length 30 x -10 y 20 name 'ABC' number '12'"},
      {"d = 5, L = 20, conglomerate just outside", truncated(described, 20),
       "conglomerate 0 length 0 x 0 y 0 name '' number ''"},
      {"d = 5, L = 21, conglomerate", truncated(described, 21),
       "conglomerate 51 length 0 x 0 y 0 name '' number ''"},
      {"d = 5, L = 26, half a y", truncated(described, 26),
       "conglomerate 51 length 30 x -10 y 0 name '' number ''"},
      {"d = 5, L = 27, all fixed fields", truncated(described, 27),
       "conglomerate 51 length 30 x -10 y 20 name '' number ''"},
      {"description running past the body",
       concat(truncated(plain, 12), "\xC8hello world, and so on"sv),
       "conglomerate 0 length 0 x 0 y 0 name '' number ''"},
      {"extreme 16-bit values",
       pin_record_body({.length = 0x7FFF, .x = -1, .y = -32768, .name = "N", .number = "1"}),
       "conglomerate 0 length 32767 x -1 y -32768 name 'N' number '1'"},
      {"ill-formed name", pin_record_body({.name = "A\xFF", .number = "\xC0"}),
       "conglomerate 0 length 0 x 0 y 0 name 'A" FFFD "' number '" FFFD "'"},
  };
  return cases;
}

// The "name longer than the body" row depends on read_pstr consuming an over-long length byte: the
// name comes back "" and the number is read from offset 27, giving "7". A description length of
// 200 after offset 12, which runs past the body, leaves every field at zero.
TEST(DecodePinRecord, ReadsFieldsBehindTheDescriptionAndOnlyInsideTheBody) {
  for (const auto& row : pin_cases()) {
    SCOPED_TRACE(row.name);
    // An exact-size copy, so a read past the body is caught by the address sanitizer too.
    const Bytes body = row.body;
    EXPECT_EQ(describe(decode_pin_record(body)), row.expected);
  }
}

TEST(DecodePinRecord, WithoutDescriptionNameAndFieldsSitAtTheDocumentedOffsets) {
  // Written out by hand rather than by the builder, to pin the layout down independently.
  Bytes body(26, 0x00);
  // The zero left at offset 12 is the description length, so nothing moves.
  body[0] = 0x02;
  body[14] = 0x05;                 // electrical type, not read
  body[15] = 0x07;                 // conglomerate
  // Two-byte fields are little-endian: 0xF6 0xFF is 0xFFF6, which is -10 as a signed 16-bit value.
  body[16] = 0x1E, body[17] = 0;   // length 30
  body[18] = 0xF6, body[19] = 0xFF;  // x -10
  body[20] = 0x14, body[21] = 0;   // y 20
  // Name at 26 as length 3 plus "ABC", number at 30 as length 2 plus "12", 33 bytes in all.
  body = concat(body, "\x03" "ABC\x02" "12"sv);
  EXPECT_EQ(describe(decode_pin_record(body)),
            "conglomerate 7 length 30 x -10 y 20 name 'ABC' number '12'");
}

// --- the record walk -----------------------------------------------------------------------

std::vector<std::string> walk(std::span<const std::uint8_t> stream) {
  // Records each callback as a tagged string, property text whole and pins by name, so one vector
  // shows both kind and order.
  std::vector<std::string> events;
  walk_records(
      stream, [&](std::string_view text) { events.push_back("property " + std::string(text)); },
      [&](PinFields&& pin) { events.push_back("pin " + pin.name); });
  return events;
}

using Events = std::vector<std::string>;

struct WalkCase {
  const char* name;
  Bytes stream;
  Events expected;
};

const std::vector<WalkCase>& walk_cases() {
  // A default PinRecord except for its name, the only pin field the events show.
  const auto pin = [](std::string name) { return PinRecord{.name = std::move(name)}; };
  // A one-byte body holding "|", which is already a property.
  const Bytes one_byte_body = {0x7C};
  // Rows read as: each frame is a 4-byte header whose first two bytes give the body length L,
  // little-endian, followed by L body bytes. The walk stops at L = 0, at a header that does not
  // fit, or at a body that would run past the end, and drops everything after that point. Bodies
  // starting with "|" become properties and pin bodies become pins. Other bodies, "RECORD=1"
  // without its leading "|" included, are passed over, and "|RECORD=2" text stays a property.
  static const std::vector<WalkCase> cases = {
      {"empty", {}, {}},
      {"1 byte", {0x05}, {}},
      {"3 bytes", {0x05, 0x00, 0x00}, {}},
      {"4 bytes with L = 0", {0x00, 0x00, 0x00, 0x00}, {}},
      {"4 bytes with L = 1", {0x01, 0x00, 0x00, 0x00}, {}},
      {"5 bytes with L = 1", DataStream{}.frame(one_byte_body).bytes, {"property |"}},
      {"L = 0 first ends the walk", DataStream{}.frame_with_length(0, {}).property("|A=1").bytes,
       {}},
      {"L = 0 after a record",
       DataStream{}.property("|A=1").frame_with_length(0, {}).property("|B=2").bytes,
       {"property |A=1"}},
      {"record ending exactly at the end",
       DataStream{}.property("|A=1").pin(pin("P")).bytes, {"property |A=1", "pin P"}},
      {"record running one byte past the end",
       DataStream{}.property("|A=1").frame_with_length(5, bytes_of("|B=2")).bytes,
       {"property |A=1"}},
      {"1 trailing byte", DataStream{}.property("|A=1").raw("\x7C"sv).bytes, {"property |A=1"}},
      {"3 trailing bytes", DataStream{}.property("|A=1").raw("\x01\x00\x00"sv).bytes,
       {"property |A=1"}},
      {"header bytes 2 and 3 ignored",
       DataStream{}.frame("|A=1"sv, 0xFFFF).frame(pin_record_body(pin("Q")), 0x0000).bytes,
       {"property |A=1", "pin Q"}},
      {"other kinds passed over",
       DataStream{}.frame("\x01|A=1"sv).frame("RECORD=1"sv).frame("\x00|"sv).frame("\xFF"sv)
           .frame("\x03"sv).pin(pin("P")).property("|B=2").bytes,
       {"pin P", "property |B=2"}},
      {"property text kept whole, U+0000 included", DataStream{}.property("|A=1\0"sv).bytes,
       {"property |A=1\0"s}},
      {"ill-formed property text repaired", DataStream{}.property("|A=\xFF" "1"sv).bytes,
       {"property |A=" FFFD "1"}},
      {"a pin property record adds no pin", DataStream{}.property("|RECORD=2|Name=X").bytes,
       {"property |RECORD=2|Name=X"}},
  };
  return cases;
}

TEST(WalkRecords, DeliversRecordsInStreamOrderUntilTheFramingEnds) {
  for (const auto& row : walk_cases()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk(row.stream), row.expected);
  }
}

TEST(WalkRecords, NeverReadsBehindTheStream) {
  // The last record needs one byte more than the stream holds; the memory behind the stream
  // has it, and must not be used.
  const Bytes memory = DataStream{}.property("|A=1").property("|B=2").bytes;
  // Only "|A=1" comes through: the second body ends one byte past the span, and the walk stops
  // although the vector holds that byte.
  EXPECT_EQ(walk(std::span(memory).first(memory.size() - 1)), Events{"property |A=1"});
}

}  // namespace
