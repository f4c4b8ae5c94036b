/*
 * Tests build_symbol_document, which reads a component's record stream and returns either a JSON
 * object with seven keys or an error naming the component when no binary pin record is read.
 * DataStream assembles the stream from text property records, binary pin records and raw frames.
 * description and part_count come from the last RECORD=1 record, body from the last complete
 * RECORD=14 record, and pins from the pin records in stream order. Key spelling and number parsing
 * each get their own table, and the final test goes through parse_altium_schlib_bytes on a
 * compound file image.
 */
#include "lib/json/symbol_document.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "support/cfb_builder.hpp"
#include "support/json_kind.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using altium_schlib::detail::build_symbol_document;
using nlohmann::json;
using test_support::build_cfb;
using test_support::DataStream;
using test_support::kind_of;

// A stream with one pin behind the given records, so the document is always made.
json document_of(DataStream records) {
  // The trailing pin is needed because a stream without pins fails, so the tables below see only
  // the effect of their own records.
  const auto stream = records.pin({.name = "P", .number = "1"}).bytes;
  auto document = build_symbol_document(stream, "R1");
  EXPECT_TRUE(document.has_value());
  // On failure the EXPECT above has already recorded it, and a null json stands in for the
  // document.
  return document.value_or(json{});
}

TEST(SymbolDocument, HoldsExactlyTheDocumentKeysWithTheirRepresentations) {
  const auto stream = DataStream{}
                          .property("|RECORD=1|LibReference=R1|ComponentDescription=Dual op-amp"
                                    "|PartCount=3|\0"sv)
                          .property("|RECORD=14|Location.X=-30|Location.Y=-10|Corner.X=30"
                                    "|Corner.Y=10.5|\0"sv)
                          .pin({.conglomerate = 0x07, .length = 20, .x = -1, .y = 0,
                                .name = "IN+", .number = "3"})
                          .pin({.conglomerate = 0xFE, .length = -5, .x = 0, .y = -32768})
                          .bytes;
  const auto result = build_symbol_document(stream, "OPAMP<2>");
  ASSERT_TRUE(result.has_value());
  const json& document = *result;

  std::vector<std::string> keys;
  // nlohmann::json keeps object keys sorted, so this list is alphabetical rather than in insertion
  // order, and any extra or missing key breaks the equality.
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_source", "body", "description", "module_name",
                                            "part_count", "pin_count", "pins"}));
  EXPECT_EQ(document["module_name"], "OPAMP<2>");
  EXPECT_EQ(document["description"], "Dual op-amp");
  EXPECT_EQ(document["_source"], "altium_schlib");
  // part_count is parsed from the text 3 into an integer, while pin_count counts the two binary
  // pin records.
  EXPECT_EQ(kind_of(document["part_count"]), "unsigned 3");
  EXPECT_EQ(kind_of(document["pin_count"]), "unsigned 2");

  const json& body = document["body"];
  EXPECT_EQ(body.size(), 4u);
  // Body coordinates are always doubles, even when the text is an integer such as -30. Location
  // gives x1 and y1, and Corner gives x2 and y2.
  EXPECT_EQ(kind_of(body["x1"]), "double -30.0");
  EXPECT_EQ(kind_of(body["y1"]), "double -10.0");
  EXPECT_EQ(kind_of(body["x2"]), "double 30.0");
  EXPECT_EQ(kind_of(body["y2"]), "double 10.5");

  ASSERT_EQ(document["pins"].size(), 2u);
  const json& first = document["pins"][0];
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(first["name"], "IN+");
  EXPECT_EQ(first["number"], "3");
  EXPECT_EQ(kind_of(first["x"]), "signed -1");
  EXPECT_EQ(kind_of(first["y"]), "unsigned 0");
  EXPECT_EQ(kind_of(first["length"]), "unsigned 20");
  EXPECT_EQ(kind_of(first["conglomerate"]), "unsigned 7");
  // Every rotation in these tests matches the low two bits of conglomerate times 90: 0x07 gives 3,
  // so 270, and 0xFE gives 2, so 180. conglomerate itself is kept whole.
  EXPECT_EQ(kind_of(first["rotation"]), "unsigned 270");

  const json& second = document["pins"][1];  // empty texts still make a pin
  EXPECT_EQ(second["name"], "");
  EXPECT_EQ(second["number"], "");
  EXPECT_EQ(kind_of(second["x"]), "unsigned 0");
  // -32768, the lowest 16-bit value, and the negative length arrive as signed integers, not
  // doubles.
  EXPECT_EQ(kind_of(second["y"]), "signed -32768");
  EXPECT_EQ(kind_of(second["length"]), "signed -5");
  EXPECT_EQ(kind_of(second["conglomerate"]), "unsigned 254");
  EXPECT_EQ(kind_of(second["rotation"]), "unsigned 180");
}

TEST(SymbolDocument, PinsComeInStreamOrderAndOnlyFromBinaryPinRecords) {
  const auto stream = DataStream{}
                          .pin({.conglomerate = 0, .name = "A"})
                          .property("|RECORD=2|Name=X|Designator=9")  // a pin as text: no pin
                          .pin({.conglomerate = 1, .name = "B"})
                          .frame("\x01\x02\x03"sv)
                          .pin({.conglomerate = 0x16, .name = "C"})
                          .bytes;
  const auto document = build_symbol_document(stream, "R1");
  ASSERT_TRUE(document.has_value());
  // The text record with RECORD=2 and the raw frame add no pins, so three remain, in the order
  // they had in the stream.
  ASSERT_EQ((*document)["pins"].size(), 3u);
  EXPECT_EQ(kind_of((*document)["pin_count"]), "unsigned 3");
  const char* names[] = {"A", "B", "C"};
  const unsigned rotations[] = {0, 90, 180};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*document)["pins"][i]["name"], names[i]);
    EXPECT_EQ((*document)["pins"][i]["rotation"], rotations[i]);
  }
}

TEST(SymbolDocument, FailsNamingTheComponentWhenNoPinIsFound) {
  // Four ways to end with no pin: an empty stream, three loose bytes, text records only (a text
  // pin included), and a default pin placed after a zero-length frame, which is expected not to be
  // read.
  const std::vector<std::uint8_t> streams[] = {
      {},
      {0x7C, 0x00, 0x00},
      DataStream{}.property("|RECORD=1|PartCount=2").property("|RECORD=2|Name=A").bytes,
      DataStream{}.frame_with_length(0, {}).pin({}).bytes,
  };
  for (const auto& stream : streams) {
    // The stream's size labels the failing row.
    SCOPED_TRACE(stream.size());
    // The name appears verbatim in the message, its | included.
    EXPECT_TRUE(fails_with(build_symbol_document(stream, "My Part|2"),
                           "no pins parsed from component My Part|2"));
  }
}

// One row: the records to place ahead of the pin, then the expected description and part_count.
struct ComponentCase {
  const char* name;
  DataStream records;
  std::string description;
  std::string part_count;  // as kind_of shows it
};

TEST(SymbolDocument, TheLastComponentRecordDecidesDescriptionAndPartCount) {
  // The defaults shown are an empty description and part_count 1. Each RECORD=1 record sets both,
  // so a later one without the keys resets them. Only the value 1, after trimming spaces and tabs,
  // marks a component record; 01 and 1.0 do not. The description is trimmed, and a trailing NUL
  // stays in it but makes the part count unreadable. Ill-formed bytes are replaced and the A after
  // them is kept.
  const ComponentCase cases[] = {
      {"no component record", DataStream{}.property("|RECORD=14|Location.X=1"), "", "unsigned 1"},
      {"one", DataStream{}.property("|RECORD=1|ComponentDescription= Timer |PartCount=2"),
       "Timer", "unsigned 2"},
      {"a later one without the keys resets them",
       DataStream{}.property("|RECORD=1|ComponentDescription=Timer|PartCount=2")
           .property("|RECORD=1|LibReference=X"),
       "", "unsigned 1"},
      {"a later one replaces both",
       DataStream{}.property("|RECORD=1|ComponentDescription=A|PartCount=2")
           .property("|RECORD=1|ComponentDescription=B|PartCount=4"),
       "B", "unsigned 4"},
      {"records of other kinds change nothing",
       DataStream{}.property("|RECORD=1|ComponentDescription=A|PartCount=2")
           .property("|RECORD=01|ComponentDescription=B|PartCount=3")
           .property("|RECORD=1.0|ComponentDescription=C|PartCount=4")
           .property("|ComponentDescription=E|PartCount=6"),
       "A", "unsigned 2"},
      {"RECORD value trimmed", DataStream{}.property("|RECORD= 1\t|PartCount=2"), "",
       "unsigned 2"},
      {"description ending in U+0000",
       DataStream{}.property("|RECORD=1|ComponentDescription=Timer\0"sv), "Timer\0"s,
       "unsigned 1"},
      {"part count ending in U+0000", DataStream{}.property("|RECORD=1|PartCount=2\0"sv), "",
       "unsigned 1"},
      {"ill-formed description repaired",
       DataStream{}.property("|RECORD=1|ComponentDescription=\xB5" "A"sv),
       "\xEF\xBF\xBD" "A", "unsigned 1"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const json document = document_of(row.records);
    EXPECT_EQ(document["description"], row.description);
    EXPECT_EQ(kind_of(document["part_count"]), row.part_count);
  }
}

// Like ComponentCase, plus the expected body.
struct KeySpellingCase {
  const char* name;
  DataStream records;
  std::string description;
  std::string part_count;  // as kind_of shows it
  std::string body;        // as kind_of shows it
};

// Writers spell keys in any letter case and may add a UTF-8 twin "%UTF8%<key>" of a text.
TEST(SymbolDocument, ReadsKeysInAnyLetterCaseAndPrefersTheUtf8Twin) {
  // Expected body for Location 0,0 and Corner 1,1, with every coordinate a double.
  const std::string unit_square = R"(object {"x1":0.0,"x2":1.0,"y1":0.0,"y2":1.0})";
  // Among spellings of one key, the exact spelling wins wherever it stands; otherwise the first in
  // the record wins. Only whole keys match, and they may differ only in ASCII letter case. A
  // %UTF8% twin, its prefix in any case, overrides its plain key, even for RECORD and for
  // coordinates, and its value is trimmed like the rest.
  const KeySpellingCase cases[] = {
      {"all upper case, as most files write them",
       DataStream{}
           .property("|RECORD=1|LIBREFERENCE=U1|COMPONENTDESCRIPTION=Timer|PARTCOUNT=3|\0"sv)
           .property("|RECORD=14|LOCATION.X=0|LOCATION.Y=0|CORNER.X=1|CORNER.Y=1|\0"sv),
       "Timer", "unsigned 3", unit_square},
      {"Record=1 and Record=14 make component and rectangle records",
       DataStream{}
           .property("|Record=1|PartCount=2")
           .property("|record=14|Location.x=0|location.Y=0|Corner.x=1|CORNER.y=1"),
       "", "unsigned 2", unit_square},
      {"the exact spelling wins over an earlier other spelling",
       DataStream{}.property("|RECORD=1|PARTCOUNT=5|partcount=6|PartCount=7"), "", "unsigned 7",
       "null"},
      {"the first of several other spellings wins",
       DataStream{}.property("|RECORD=1|PARTCOUNT=5|partcount=6|Partcount=7"), "", "unsigned 5",
       "null"},
      {"a blank before the key or a longer key does not match",
       DataStream{}.property("|RECORD=1| PARTCOUNT=3|XPARTCOUNT=4|PARTCOUNTX=5"), "",
       "unsigned 1", "null"},
      {"a spelling that differs in more than ASCII letter case does not match",
       DataStream{}.property("|RECORD=14|Location_X=0|Location.Y=0|Corner.X=1|Corner.Y=1"), "",
       "unsigned 1", "null"},
      {"the UTF-8 twin wins over the 8-bit text it repeats",
       DataStream{}.property(
           "|RECORD=1|ComponentDescription=10\xB0" "C|%UTF8%COMPONENTDESCRIPTION=10\xC2\xB0" "C|"sv),
       "10\xC2\xB0" "C", "unsigned 1", "null"},
      {"a twin alone, prefix in lower case",
       DataStream{}.property("|RECORD=1|%utf8%ComponentDescription= \xCE\xA9 |"sv),
       "\xCE\xA9", "unsigned 1", "null"},
      {"a twin of the record kind and of a coordinate",
       DataStream{}.property("|RECORD=2|%UTF8%RECORD=14|Location.X=5|%UTF8%LOCATION.X=0"
                             "|Location.Y=0|Corner.X=1|Corner.Y=1"),
       "", "unsigned 1", unit_square},
      {"the twin's prefix must start the piece",
       DataStream{}.property("|RECORD=1|ComponentDescription=A|X%UTF8%ComponentDescription=B"),
       "A", "unsigned 1", "null"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const json document = document_of(row.records);
    EXPECT_EQ(document["description"], row.description);
    EXPECT_EQ(kind_of(document["part_count"]), row.part_count);
    EXPECT_EQ(kind_of(document["body"]), row.body);
  }
}

TEST(SymbolDocument, PartCountTakesOnlyStrictDecimalIntegers) {
  // Accepted: one optional sign, leading zeros, blanks around the number, and values within the
  // int64 range, with nonnegative ones reported unsigned and -0 as 0. Anything else leaves the
  // default 1: 2^63 (though an unsigned 64-bit integer could hold it), decimals, exponents, hex,
  // signs without digits, inner blanks, suffixes and non-ASCII digits.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"+7", "unsigned 7"},
      {"007", "unsigned 7"},
      {"-2", "signed -2"},
      {"-0", "unsigned 0"},
      {"0", "unsigned 0"},
      {" 3 ", "unsigned 3"},
      {"9223372036854775807", "unsigned 9223372036854775807"},
      {"-9223372036854775808", "signed -9223372036854775808"},
      {"9223372036854775808", "unsigned 1"},
      {"-9223372036854775809", "unsigned 1"},
      {"99999999999999999999", "unsigned 1"},
      {"1.0", "unsigned 1"},
      {"2e1", "unsigned 1"},
      {"0x10", "unsigned 1"},
      {"", "unsigned 1"},
      {"+", "unsigned 1"},
      {"-", "unsigned 1"},
      {"+-1", "unsigned 1"},
      {"--1", "unsigned 1"},
      {"3 4", "unsigned 1"},
      {"4a", "unsigned 1"},
      {"\xD9\xA3", "unsigned 1"},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    // The value sits between the key and a closing |, so any text past the number is part of the
    // value.
    const json document =
        document_of(DataStream{}.property("|RECORD=1|PartCount=" + std::string(value) + "|"));
    EXPECT_EQ(kind_of(document["part_count"]), expected);
  }
}

struct RectangleCase {
  const char* name;
  DataStream records;
  std::string body;  // as kind_of shows it
};

TEST(SymbolDocument, TheLastCompleteRectangleRecordIsTheBody) {
  // Builds a complete rectangle record in which only x1 and y2 vary, with y1 fixed at -10 and x2
  // at 30.
  const auto rectangle = [](std::string_view x1, std::string_view y2) {
    return "|RECORD=14|Location.X=" + std::string(x1) + "|Location.Y=-10|Corner.X=30|Corner.Y=" +
           std::string(y2) + "|";
  };
  // Coordinates are read as floating text, so 1e3 and +.5 parse. A value that parses but is
  // infinite, NaN or out of range keeps the record and becomes null. A unit suffix, a trailing NUL
  // or a missing key makes the record incomplete, and an incomplete record leaves the earlier body
  // in place. Coordinates count only in RECORD=14 records.
  const RectangleCase cases[] = {
      {"none", DataStream{}, "null"},
      {"one", DataStream{}.property(rectangle("-30", "10")),
       R"(object {"x1":-30.0,"x2":30.0,"y1":-10.0,"y2":10.0})"},
      {"exponent", DataStream{}.property(rectangle("1e3", "+.5")),
       R"(object {"x1":1000.0,"x2":30.0,"y1":-10.0,"y2":0.5})"},
      {"infinite and NaN coordinates become null", DataStream{}.property(rectangle("nan", "inf")),
       R"(object {"x1":null,"x2":30.0,"y1":-10.0,"y2":null})"},
      {"too large becomes null", DataStream{}.property(rectangle("1e999", "10")),
       R"(object {"x1":null,"x2":30.0,"y1":-10.0,"y2":10.0})"},
      {"two: the second wins",
       DataStream{}.property(rectangle("-30", "10")).property(rectangle("-40", "20")),
       R"(object {"x1":-40.0,"x2":30.0,"y1":-10.0,"y2":20.0})"},
      {"missing coordinate",
       DataStream{}.property("|RECORD=14|Location.X=1|Location.Y=2|Corner.Y=3"), "null"},
      {"unit suffix", DataStream{}.property(rectangle("10mil", "10")), "null"},
      {"trailing U+0000", DataStream{}.property(rectangle("-30", "10\0"s)), "null"},
      {"an incomplete one keeps the earlier",
       DataStream{}.property(rectangle("-30", "10")).property(rectangle("-40", "10mil")),
       R"(object {"x1":-30.0,"x2":30.0,"y1":-10.0,"y2":10.0})"},
      {"coordinates in a record of another kind",
       DataStream{}.property("|RECORD=13|Location.X=1|Location.Y=2|Corner.X=3|Corner.Y=4"),
       "null"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const json document = document_of(row.records);
    EXPECT_EQ(kind_of(document["body"]), row.body);
    // Each body value must be null or a float, never an integer, checking the JSON kind directly
    // as well as through kind_of's text.
    if (document["body"].is_object()) {
      for (const auto& [key, value] : document["body"].items()) {
        EXPECT_TRUE(value.is_null() || value.is_number_float()) << key;
      }
    }
  }
}

// Whole libraries through the bytes entry: the loader and the document assembly together.
struct WholeLibraryCase {
  const char* name;
  std::string storage_name;
  std::vector<std::uint8_t> data;
  // Receives the row's parse result and asserts on it, so each row can test success or failure in
  // its own way.
  std::function<void(const std::expected<json, altium_schlib::Error>&)> check;
};

TEST(SymbolDocument, WholeLibrariesCarryTheDocumentThroughTheBytesEntry) {
  using test_support::storage;
  using test_support::stream;
  const WholeLibraryCase rows[] = {
      {"the whole document",
       "OPA",
       DataStream{}
           .property("|RECORD=1|ComponentDescription=Dual op-amp|PartCount=2")
           .property("|RECORD=14|Location.X=-30|Location.Y=10|Corner.X=30|Corner.Y=-40")
           .pin({.conglomerate = 0x02, .length = 20, .x = -40, .y = 0, .name = "IN+",
                 .number = "3"})
           .bytes,
       [](const std::expected<json, altium_schlib::Error>& document) {
         // The error message is streamed only when the assertion fails, so error() is read only
         // when there is no value.
         ASSERT_TRUE(document) << document.error().message;
         // The exact compact dump has sorted keys, body coordinates with .0 and pin numbers as
         // integers. module_name is taken from the storage name, and rotation 180 comes from
         // conglomerate 0x02.
         EXPECT_EQ(
             document->dump(),
             R"({"_source":"altium_schlib","body":{"x1":-30.0,"x2":30.0,"y1":10.0,"y2":-40.0},)"
             R"("description":"Dual op-amp","module_name":"OPA","part_count":2,"pin_count":1,)"
             R"("pins":[{"conglomerate":2,"length":20,"name":"IN+","number":"3","rotation":180,)"
             R"("x":-40,"y":0}]})");
       }},
      {"the last component and rectangle records decide",
       "LM358",
       DataStream{}
           .property("|RECORD=1|ComponentDescription=A|PartCount=5|\0"sv)
           .property("|RECORD=1|ComponentDescription=Dual op-amp|\0"sv)
           .property("|RECORD=14|Location.X=0|Location.Y=0|Corner.X=1|Corner.Y=1|\0"sv)
           .property("|RECORD=14|Location.X=-3|Location.Y=-4|Corner.X=3|Corner.Y=inf|")
           .pin({.x = -10, .name = "IN", .number = "1"})
           .bytes,
       [](const std::expected<json, altium_schlib::Error>& document) {
         ASSERT_TRUE(document.has_value()) << document.error().message;
         EXPECT_EQ((*document)["module_name"], "LM358");
         EXPECT_EQ((*document)["description"], "Dual op-amp");
         // The last component record has no PartCount, so the 5 from the earlier one is dropped
         // and the default 1 shows.
         EXPECT_EQ(kind_of((*document)["part_count"]), "unsigned 1");
         // The last rectangle wins even though its Corner.Y is inf, which shows as null.
         EXPECT_EQ(kind_of((*document)["body"]),
                   R"(object {"x1":-3.0,"x2":3.0,"y1":-4.0,"y2":null})");
         EXPECT_EQ(kind_of((*document)["pins"][0]["x"]), "signed -10");
       }},
      {"pins only",
       "LM358",
       DataStream{}.pin({.name = "A"}).pin({.name = "B"}).bytes,
       [](const std::expected<json, altium_schlib::Error>& bare) {
         ASSERT_TRUE(bare.has_value()) << bare.error().message;
         EXPECT_EQ(kind_of((*bare)["pin_count"]), "unsigned 2");
         EXPECT_EQ((*bare)["description"], "");
         EXPECT_EQ(kind_of((*bare)["part_count"]), "unsigned 1");
         EXPECT_TRUE((*bare)["body"].is_null());
       }},
      {"properties only",
       "LM358",
       DataStream{}.property("|RECORD=1|PartCount=2|\0"sv).bytes,
       [](const std::expected<json, altium_schlib::Error>& document) {
         // Properties alone give no pin, and the error names the component by its storage name.
         EXPECT_TRUE(fails_with(document, "no pins parsed from component LM358"));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A compound file whose root holds one storage named after the component, with the row's
    // records as its Data stream.
    const auto image =
        build_cfb(storage("Root Entry", {storage(row.storage_name, {stream("Data", row.data)})}));
    row.check(altium_schlib::parse_altium_schlib_bytes(image.bytes));
  }
}

}  // namespace
