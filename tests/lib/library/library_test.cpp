// The library handle and the typed symbol: opened once, a Library answers exactly as the four
// functions do (listing, named and first components, every message), a Symbol projects to the
// very document they return, and it draws the very same SVG.
#include "altium_schlib/library.hpp"
#include "altium_schlib/canvas.hpp"

// The typed headers need no JSON: library.hpp and canvas.hpp, with symbol.hpp and drawing.hpp,
// leave it out.
#ifdef NLOHMANN_JSON_VERSION_MAJOR
#error "library.hpp or canvas.hpp brings in nlohmann/json.hpp"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/symbol.hpp"
#include "support/cfb_builder.hpp"
#include "support/corpus.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"
#include "support/temp_file.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using altium_schlib::Library;
using altium_schlib::Symbol;
using test_support::build_cfb;
using test_support::CfbNode;
using test_support::DataStream;
using test_support::storage;
using test_support::stream;
using Bytes = std::vector<std::uint8_t>;

// Wraps the records as a storage holding a single stream called "Data", the stream the reader
// opens as /<name>/Data.
CfbNode component(const std::string& name, DataStream data) {
  return storage(name, {stream("Data", data.bytes)});
}

// A library with full names, a component without Data, one without pins and one with a body.
Bytes sample_library() {
  // SectionKeys pairs full names with storage names (the second full name, RES, points at the CAP
  // storage while a RES storage also exists); OPAMP carries edge values such as a pin length of
  // -5, y of -32768 and a Location.Y beyond the double range.
  return build_cfb(
             storage("Root Entry",
                     {stream("SectionKeys",
                             DataStream{}
                                 .property("|KeyCount=2|LibRef0=Operational amplifier, dual"
                                           "|SectionKey0=OPAMP|LibRef1=RES|SectionKey1=CAP\0"sv)
                                 .bytes),
                      component("OPAMP",
                                DataStream{}
                                    .property("|RECORD=1|ComponentDescription=Dual|PartCount=3|\0"sv)
                                    .property("|RECORD=14|Location.X=-30|Location.Y=-1e999"
                                              "|Corner.X=30|Corner.Y=10.5|\0"sv)
                                    .pin({.conglomerate = 0x07, .length = 20, .x = -1, .y = 0,
                                          .name = "IN\\+\\", .number = "3"})
                                    .pin({.conglomerate = 0xFE, .length = -5, .x = 0,
                                          .y = -32768, .name = "<OUT>", .number = "1"})),
                      component("CAP", DataStream{}.pin({.name = "C", .number = "1"})),
                      component("RES", DataStream{}.pin({.name = "R", .number = "2"})),
                      component("NOPINS", DataStream{}.property("|RECORD=1\0"sv)),
                      storage("NODATA")}))
      .bytes;
}

// The document of `symbol`, or "error <code>: <message>".
std::string outcome(const std::expected<Symbol, altium_schlib::Error>& symbol) {
  // Flattens a failure into text that includes the code's name, so a single string comparison
  // checks code and message as well as the document.
  if (!symbol) {
    return std::string("error ") + error_code_name(symbol.error().code) + ": " + symbol.error().message;
  }
  return altium_schlib::symbol_document(*symbol).dump();
}

// The JSON overload, so results from the free functions and from a Library print through the same
// format.
std::string outcome(const std::expected<nlohmann::json, altium_schlib::Error>& document) {
  if (!document) {
    return std::string("error ") + error_code_name(document.error().code) + ": " +
           document.error().message;
  }
  return document->dump();
}

// Everything a Library gives agrees with the four functions over the same bytes: the listing,
// each component by every name (and some that name none), the first component, and the SVG.
void expect_library_agrees(std::span<const std::uint8_t> bytes,
                           const std::vector<std::string>& extra_names = {}) {
  // The Library and the listing must both succeed or both fail; on failure the message and code
  // must match and nothing else is compared.
  const auto library = Library::open_bytes(bytes);
  const auto listing = altium_schlib::list_altium_schlib_components(bytes);
  ASSERT_EQ(library.has_value(), listing.has_value());
  if (!library) {
    EXPECT_EQ(library.error().message, listing.error().message);
    EXPECT_EQ(library.error().code, listing.error().code);
    return;
  }
  ASSERT_EQ(library->components().size(), listing->size());
  // The names to try start with the caller's extras, which may name no component, and then gain
  // every storage name and full name the listing gives.
  std::vector<std::string> names = extra_names;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    EXPECT_EQ(library->components()[i].storage_name, (*listing)[i].storage_name);
    EXPECT_EQ(library->components()[i].full_name, (*listing)[i].full_name);
    names.push_back((*listing)[i].storage_name);
    names.push_back((*listing)[i].full_name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto symbol = library->symbol(name);
    // The free function reopens the bytes for each name, while the Library answers from its single
    // open, so any difference in lookup shows up here.
    const auto document = altium_schlib::parse_altium_schlib_component(bytes, name);
    EXPECT_EQ(outcome(symbol), outcome(document));
    if (symbol && document) {
      // The SVG drawn from the typed symbol must equal the one drawn from the document.
      EXPECT_EQ(altium_schlib::render_symbol_svg(*symbol),
                altium_schlib::render_symbol_svg(*document));
      // Compact dump with the replace handler, which substitutes invalid UTF-8 instead of
      // throwing, is the text symbol_document_text must reproduce byte for byte.
      EXPECT_EQ(altium_schlib::symbol_document_text(*symbol),
                document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  // Asking for the first component must match the bytes-only parse, whether both succeed or both
  // fail.
  EXPECT_EQ(outcome(library->symbol(altium_schlib::first_component)),
            outcome(altium_schlib::parse_altium_schlib_bytes(bytes)));
}

// Builds the sample library and checks a Library against the four functions on it, then on an
// image whose sibling tree is out of name order, then on inputs that fail to open or hold no
// usable component.
TEST(Library, AnswersAsTheFourFunctionsDo) {
  const Bytes bytes = sample_library();
  // The extras probe case (lower-case storage and full names), a name no component has, the empty
  // name, the reserved "Library", and a non-UTF-8 byte; "\xFF" "A" is split so the hex escape does
  // not swallow the A.
  expect_library_agrees(bytes, {"opamp", "Operational amplifier, dual", "operational amplifier, dual",
                                "nodata", "NOPINS", "LM358", "", "Library", "\xFF" "A"});
  // A directory whose sibling tree is in name order at each link but not as a whole ("Z" in the
  // left subtree of "D"), so the components are not listed in name order.
  std::vector<CfbNode> children;
  // With sort_children off, the children are linked in this order rather than sorted, giving the
  // tree the comment above describes.
  for (const char* name : {"B", "C", "Z", "D", "E", "F", "G"}) {
    children.push_back(component(name, DataStream{}.pin({.name = name, .number = "1"})));
  }
  const Bytes unordered =
      build_cfb(storage("Root Entry", std::move(children)), {.sort_children = false}).bytes;
  const auto opened = Library::open_bytes(unordered);
  ASSERT_TRUE(opened) << opened.error().message;
  // The listing follows the stored tree, not a sort, so Z is third.
  EXPECT_EQ(opened->components()[2].storage_name, "Z");
  // Lookups by lower-case names in an unordered tree, plus "A", which names none.
  expect_library_agrees(unordered, {"z", "d", "b", "A"});
  // The eight signature bytes alone, with no header after them.
  const Bytes signature_only = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const Bytes no_components = build_cfb(storage("Root Entry", {storage("Library")})).bytes;
  // Empty and signature-only bytes fail to open; the last image opens (see EachFailureHasItsCode)
  // and fails only when the first component is asked for.
  for (const Bytes& refused : {Bytes{}, signature_only, no_components}) expect_library_agrees(refused);
}

// Read with a sink, a drawing hands over its pins as they are read, in stream order, and keeps
// its other items; it fails as the drawing does.
TEST(Library, ADrawingHandsItsPinsToASink) {
  // Collects each pin moved in, so the test can compare what the sink received with the pins of
  // the drawing read without one.
  struct Kept final : altium_schlib::PinSink {
    void pin(altium_schlib::Pin&& pin) override { pins.push_back(std::move(pin)); }
    std::vector<altium_schlib::Pin> pins;
  };
  const auto library = Library::open_bytes(sample_library());
  ASSERT_TRUE(library) << library.error().message;
  const auto whole = library->drawing("OPAMP", {2, 0});
  ASSERT_TRUE(whole) << whole.error().message;
  Kept kept;
  const auto drawing = library->drawing("OPAMP", {2, 0}, kept);
  ASSERT_TRUE(drawing) << drawing.error().message;
  EXPECT_EQ(drawing->part_count, whole->part_count);
  // With a sink, pins leave the items, so only the body rectangle is left.
  ASSERT_EQ(drawing->items.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<altium_schlib::Rectangle>(drawing->items.front()));
  ASSERT_EQ(kept.pins.size(), 2U);
  for (std::size_t i = 0; i < kept.pins.size(); ++i) {
    // In OPAMP's stream the rectangle record comes before both pins, so sink pin i matches item i
    // + 1 of the whole drawing.
    const auto& expected = std::get<altium_schlib::Pin>(whole->items[i + 1]);
    EXPECT_EQ(kept.pins[i].designator, expected.designator);
    EXPECT_EQ(kept.pins[i].display_name, expected.display_name);
    EXPECT_EQ(kept.pins[i].overline, expected.overline);
    EXPECT_EQ(kept.pins[i].electrical_end, expected.electrical_end);
  }
  // A part choice that the drawing refuses fails the same way with a sink, with the same message.
  const auto missing = library->drawing("OPAMP", {3, 0}, kept);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, library->drawing("OPAMP", {3, 0}).error().message);
}

// The size of a component's records, found by name as a symbol is, without reading them.
TEST(Library, RecordBytesAreTheDataStreamsSize) {
  const Bytes bytes = sample_library();
  const auto library = Library::open_bytes(bytes);
  ASSERT_TRUE(library) << library.error().message;
  // The expected sizes come from the builder's own byte counts, so no size is hard-coded.
  const auto size_of = [](const DataStream& data) { return "bytes " + std::to_string(data.bytes.size()); };
  const std::string cap = size_of(DataStream{}.pin({.name = "C", .number = "1"}));
  struct Row {
    altium_schlib::ComponentChoice component;
    std::string expected;
  };
  // The full-name row rebuilds OPAMP's records exactly as sample_library does, so its size equals
  // that storage's Data stream.
  const std::vector<Row> rows = {
      {altium_schlib::first_component, cap},  // the first listed
      {"cap", cap},
      {"Operational amplifier, dual", size_of(DataStream{}
                                                  .property("|RECORD=1|ComponentDescription=Dual|PartCount=3|\0"sv)
                                                  .property("|RECORD=14|Location.X=-30|Location.Y=-1e999"
                                                            "|Corner.X=30|Corner.Y=10.5|\0"sv)
                                                  .pin({.conglomerate = 0x07, .length = 20, .x = -1, .y = 0,
                                                        .name = "IN\\+\\", .number = "3"})
                                                  .pin({.conglomerate = 0xFE, .length = -5, .x = 0,
                                                        .y = -32768, .name = "<OUT>", .number = "1"}))},
      {"NODATA", "error: open /NODATA/Data: No such stream: \"/NODATA/Data\""},
      {"LM358", "error: no component LM358 in SchLib"},
      {"", "error: no component  in SchLib"},
  };
  for (const Row& row : rows) {
    // The first-component choice has no name, so the trace shows a placeholder.
    SCOPED_TRACE(row.component.name().value_or("(the first)"));
    const auto size = library->record_bytes(row.component);
    EXPECT_EQ(size ? "bytes " + std::to_string(*size) : "error: " + size.error().message, row.expected);
  }
  // An image whose only storage is the reserved "Library" opens, yet has no first component to
  // measure.
  const Bytes empty = build_cfb(storage("Root Entry", {storage("Library")})).bytes;
  const auto none = Library::open_bytes(empty);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->record_bytes(altium_schlib::first_component).error().message,
            "no component storages found in SchLib");
}

// Every failure of opening and reading carries the code of its kind; the agreement above holds
// the four functions to the same codes.
TEST(Library, EachFailureHasItsCode) {
  using altium_schlib::ErrorCode;
  const auto library = Library::open_bytes(sample_library());
  ASSERT_TRUE(library);
  const auto none = Library::open_bytes(build_cfb(storage("Root Entry", {storage("Library")})).bytes);
  ASSERT_TRUE(none);
  const Bytes signature_only = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_TRUE(fails_with(Library::open_path("/nonexistent/x.SchLib"), ErrorCode::read_failed,
                         "read .SchLib /nonexistent/x.SchLib: No such file or directory (os error 2)"));
  // Four bytes that are not the signature are not_a_library, while a signature with a truncated
  // header is damaged_library.
  EXPECT_TRUE(fails_with(Library::open_bytes(Bytes{'t', 'e', 'x', 't'}), ErrorCode::not_a_library,
                         "not an OLE2 compound document (bad magic)"));
  // Short input is filled with 0xFF, so the byte order mark reads as 0xFFFF.
  EXPECT_TRUE(fails_with(Library::open_bytes(signature_only), ErrorCode::damaged_library,
                         "open OLE2: Invalid CFB byte order mark (expected 0xFFFE, found 0xFFFF)"));
  EXPECT_TRUE(fails_with(library->symbol("LM358"), ErrorCode::no_such_component,
                         "no component LM358 in SchLib"));
  EXPECT_TRUE(fails_with(none->symbol(altium_schlib::first_component), ErrorCode::no_such_component,
                         "no component storages found in SchLib"));
  // NOPINS has records but no pin record, which is its own code; NODATA fails earlier, at the
  // missing stream.
  EXPECT_TRUE(fails_with(library->symbol("NOPINS"), ErrorCode::no_pins,
                         "no pins parsed from component NOPINS"));
  EXPECT_TRUE(fails_with(library->symbol("NODATA"), ErrorCode::damaged_library,
                         R"(open /NODATA/Data: No such stream: "/NODATA/Data")"));
}

TEST(Library, TheSymbolHoldsTheRecordsAsTyped) {
  const auto library = Library::open_bytes(sample_library());
  ASSERT_TRUE(library);
  // Looked up by full name, yet module_name reports the storage name, OPAMP.
  const auto symbol = library->symbol("Operational amplifier, dual");
  ASSERT_TRUE(symbol) << symbol.error().message;
  EXPECT_EQ(symbol->module_name, "OPAMP");
  EXPECT_EQ(symbol->description, "Dual");
  EXPECT_EQ(symbol->stored_part_count, 3);
  ASSERT_EQ(symbol->pins.size(), 2U);
  EXPECT_EQ(symbol->pins[0].name, "IN\\+\\");
  // 0xFE, -5 and -32768 are kept exactly as stored.
  EXPECT_EQ(symbol->pins[1].conglomerate, 0xFE);
  EXPECT_EQ(symbol->pins[1].length, -5);
  EXPECT_EQ(symbol->pins[1].y, -32768);
  ASSERT_TRUE(symbol->body);
  // -1e999 is beyond the double range, so it reads as negative infinity.
  EXPECT_EQ(symbol->body->y1, -std::numeric_limits<double>::infinity());  // null in the document
  EXPECT_EQ(symbol->body->y2, 10.5);
}

// The document's text, written straight from the symbol, is what the document prints, for
// texts that need escaping, that are not ASCII or not UTF-8, numbers of every sign, and bodies
// with values that are not finite.
TEST(Library, TheDocumentTextIsTheDocumentPrinted) {
  // The reference text: the document printed compactly, with invalid UTF-8 replaced.
  const auto printed = [](const Symbol& symbol) {
    return altium_schlib::symbol_document(symbol).dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
  };
  // Covers the empty text, characters that need escaping, control bytes, non-ASCII text and byte
  // sequences that are not valid UTF-8; "10\xC2\xB0" "C" is split for the same hex-escape reason
  // as above.
  const std::string texts[] = {"",       "IN+",   "a\"b\\c/d", "\b\t\n\f\r\x01\x1f\x7f",
                               "10\xC2\xB0" "C", "\xFF\xFEx", "\xED\xA0\x80", "<&>"};
  Symbol symbol{.module_name = "\xED\xA0\x80U1\x01",
                .description = "Dual \"op\"",
                .stored_part_count = -3};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // Each pin pairs text i with text 7 - i; conglomerate i*37 wraps in a byte (i = 7 gives 259,
    // stored as 3); x climbs by 1000 from -32768 and y falls by 999 from 32767 (i = 7 gives -25768
    // and 25774).
    symbol.pins.push_back({.name = texts[i], .number = texts[std::size(texts) - 1 - i],
                           .conglomerate = static_cast<std::uint8_t>(i * 37),
                           .length = -static_cast<std::int64_t>(i), .x = -32768 + 1000 * static_cast<std::int64_t>(i),
                           .y = 32767 - 999 * static_cast<std::int64_t>(i)});
  }
  const double infinity = std::numeric_limits<double>::infinity();
  // No body, a finite body with 1e300 and -0.0, and a body that is only infinities and NaN apart
  // from 2.
  for (const auto& body : {std::optional<altium_schlib::SymbolBody>{},
                           std::optional<altium_schlib::SymbolBody>({-30, 0.1, 1e300, -0.0}),
                           std::optional<altium_schlib::SymbolBody>({infinity, -infinity, std::nan(""), 2})}) {
    symbol.body = body;
    EXPECT_EQ(altium_schlib::symbol_document_text(symbol), printed(symbol));
  }
  // A default symbol with empty texts, no pins and no body must print alike too.
  EXPECT_EQ(altium_schlib::symbol_document_text(Symbol{}), printed(Symbol{}));
}

TEST(Library, OwnsItsBytesAndMoves) {
  std::optional<Library> kept;
  {
    Bytes bytes = sample_library();
    auto library = Library::open_bytes(bytes);
    ASSERT_TRUE(library);
    // Zeroing the caller's buffer after opening shows the Library holds its own copy of the bytes.
    std::fill(bytes.begin(), bytes.end(), 0);
    kept.emplace(std::move(*library));
  }
  Library moved = std::move(*kept);
  // Five storages: OPAMP, CAP, RES, NOPINS and NODATA.
  EXPECT_EQ(moved.components().size(), 5U);
  // The reference is parsed from a freshly built sample, since the original buffer is gone.
  EXPECT_EQ(outcome(moved.symbol("RES")),
            outcome(altium_schlib::parse_altium_schlib_component(sample_library(), "RES")));
}

TEST(Library, OpensAPathAsTheParseOfAPathReadsIt) {
  // Writes the sample to a temporary file, so opening a path and parsing a path read the same
  // bytes.
  const std::string file = test_support::temp_file_with("library.SchLib", sample_library());
  const auto library = Library::open_path(file);
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(outcome(library->symbol(altium_schlib::first_component)),
            outcome(altium_schlib::parse_altium_schlib_path(file)));
  // A missing file, a directory, a name holding a NUL (kept by the s literal), and a non-UTF-8
  // byte; each must fail with the path parse's message.
  for (const std::string& path : {"/nonexistent/x.SchLib"s, "/"s, "a\0b"s, "\xFF/missing"s}) {
    SCOPED_TRACE(path);
    const auto opened = Library::open_path(path);
    const auto parsed = altium_schlib::parse_altium_schlib_path(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(fails_with(opened, parsed.error().message));
  }
}

// Real libraries: every component through one Library against the named parse, document and
// SVG alike.
TEST(Library, AnswersAsTheFourFunctionsDoOverTheCorpus) {
  const std::filesystem::path folder = test_support::corpus_folder();
  // The corpus is optional; without its folder the test is skipped rather than failed.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int libraries = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    ++libraries;
    expect_library_agrees(test_support::file_bytes(path));
  }
  // A folder holding no libraries must not pass silently.
  EXPECT_GT(libraries, 0);
}

}  // namespace
