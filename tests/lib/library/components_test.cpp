// Every component of a library: the listing with storage and full names, the parse of a named
// component, and the first listed component being the one the first-component parse reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "support/cfb_builder.hpp"
#include "support/corpus.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::string_view_literals;
using altium_schlib::list_altium_schlib_components;
using altium_schlib::parse_altium_schlib_bytes;
using altium_schlib::parse_altium_schlib_component;
using test_support::build_cfb;
using test_support::CfbNode;
using test_support::DataStream;
using test_support::storage;
using test_support::stream;
using Bytes = std::vector<std::uint8_t>;

// A component storage whose Data stream holds one pin named after the storage, so a test can
// tell which stream was read.
CfbNode component(const std::string& name) {
  // The pin is named after its storage, so a parse result's first pin name tells which storage's
  // Data stream was read. Its number is fixed at "1" and is never checked.
  return storage(name, {stream("Data", DataStream{}.pin({.name = name, .number = "1"}).bytes)});
}

// A SectionKeys stream: one property record holding `text`, closed by a NUL as writers do.
CfbNode section_keys(std::string_view text) {
  // property() frames the text as one record. The appended NUL is what the "closing NUL" row
  // relies on, since the expected value must not take that byte into the last entry.
  return stream("SectionKeys", DataStream{}.property(std::string(text) + '\0').bytes);
}

// Every test library is a compound file whose nodes sit directly under "Root Entry". Only the
// built image's bytes are kept.
Bytes library(std::vector<CfbNode> children) {
  return build_cfb(storage("Root Entry", std::move(children))).bytes;
}

// "storage=full" per component, joined by ", ", or the failure's message.
std::string listing_of(std::span<const std::uint8_t> bytes) {
  // A string rather than a container lets one EXPECT_EQ compare the whole listing, order included,
  // against a row. For example, A mapped to "Long A" and C unmapped give "A=Long A, C=C", and a
  // library without components gives "".
  const auto components = list_altium_schlib_components(bytes);
  // A failure is folded into the same string with an "error: " prefix, so a row expecting a
  // listing shows the message instead of reading a missing value.
  if (!components) return "error: " + components.error().message;
  std::string out;
  for (const auto& [storage_name, full_name] : *components) {
    // The separator goes only between entries, so a single component has no trailing ", ".
    if (!out.empty()) out += ", ";
    out += storage_name + "=" + full_name;
  }
  return out;
}

// The first-component parse and the parse of the first listed component agree, failures
// included; a library without components lists none and fails the first-component parse.
void expect_first_listed_is_first_parsed(std::span<const std::uint8_t> bytes) {
  // The listing and the first-component parse read the same bytes independently; neither result is
  // derived from the other.
  const auto components = list_altium_schlib_components(bytes);
  const auto first = parse_altium_schlib_bytes(bytes);
  // When the listing fails, the first-component parse must fail with the very same message, so
  // both entry points share one way of opening the container.
  if (!components) {
    EXPECT_TRUE(fails_with(first, components.error().message));
    return;
  }
  // An empty listing is a success of the listing but a failure of the first-component parse, with
  // exactly this message.
  if (components->empty()) {
    EXPECT_TRUE(fails_with(first, "no component storages found in SchLib"));
    return;
  }
  // This parses the storage named first in the listing. If the listing order and the order the
  // first-component parse uses ever differed, the two results would carry different pin names and
  // the comparison below would fail.
  const auto named = parse_altium_schlib_component(bytes, components->front().storage_name);
  // ASSERT rather than EXPECT, because reading the value or the error of the wrong alternative
  // below would be invalid.
  ASSERT_EQ(named.has_value(), first.has_value());
  if (first) {
    EXPECT_EQ(*named, *first);
  } else {
    // A failing first component, such as one with no Data stream, must fail with the same message
    // whichever entry point reads it.
    EXPECT_EQ(named.error().message, first.error().message);
  }
}

// One table row: a trace label, the root's children, and the expected listing_of string.
struct ListingCase {
  const char* name;
  std::vector<CfbNode> children;
  std::string listing;
};

// Each row's library lists as the row says, and its first listed component is the one the
// first-component parse reads.
void expect_listings(std::span<const ListingCase> cases) {
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The image is rebuilt from each row's nodes. The children are copied, because library() takes
    // them by value and moves them into the root.
    const Bytes bytes = library(row.children);
    EXPECT_EQ(listing_of(bytes), row.listing);
    expect_first_listed_is_first_parsed(bytes);
  }
}

TEST(ListComponents, ListsComponentStoragesInListingOrderWithTheirExclusions) {
  // In the first row the order is by length, then by upper-case form. "R1" (2 characters) comes
  // before the three-letter names, where "CAP" sorts before "RES", and then "BETA" before "ZETA".
  // The listing keeps each stored spelling. Plain streams are never components, even one named
  // Data. Reserved names match only in their exact case. The last row shows length winning over
  // letters: "Empty" (5) comes before "ZZZZZZ" (6).
  const ListingCase cases[] = {
      {"name order: shorter first, then by upper-case form",
       {component("RES"), component("cap"), component("R1"), component("Zeta"),
        component("beta")},
       "R1=R1, cap=cap, RES=RES, beta=beta, Zeta=Zeta"},
      {"reserved names and streams are passed over",
       {component("Library"), component("FileVersionInfo"), component("\x01Info"),
        stream("FileHeader", "x"sv), stream("Storage", "x"sv), component("U1")},
       "U1=U1"},
      {"a storage named like Library in another letter case is a component",
       {component("LIBRARY"), component("fileversioninfo")},
       "LIBRARY=LIBRARY, fileversioninfo=fileversioninfo"},
      {"no components", {component("Library"), stream("Data", "x"sv)}, ""},
      {"a component without a Data stream is listed", {storage("Empty"), component("ZZZZZZ")},
       "Empty=Empty, ZZZZZZ=ZZZZZZ"},
  };
  // expect_listings also runs each row through the first-component parse, so the "no components"
  // row checks that parse's failure message too.
  expect_listings(cases);
}

TEST(ListComponents, FailsOnlyAsTheContainerFails) {
  // Empty input fails at the container's signature check, and the listing passes that message
  // through unchanged.
  EXPECT_TRUE(fails_with(list_altium_schlib_components(Bytes{}),
                         "not an OLE2 compound document (bad magic)"));
  // The eight signature bytes alone, with no header after them. The expected text is the container
  // reader's own message behind an "open OLE2: " prefix.
  const Bytes signature_only = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_TRUE(fails_with(list_altium_schlib_components(signature_only),
                         "open OLE2: Invalid CFB byte order mark (expected 0xFFFE, found 0xFFFF)"));
}

TEST(ListComponents, TakesFullNamesFromSectionKeys) {
  // The name is 50 characters long. The storages below are named by its first 31 characters, so
  // only the SectionKeys mapping can bring back the full name.
  const std::string long_a = "A component name longer than thirty-one characters";
  // In the "exact key wins" row, index 0 picks LibRef0 over LIBREF0, and index 1 picks libref1,
  // the first of two other spellings. Index 2 is never read because KeyCount=2, so C keeps its
  // name. In the white-space row, " C" sorts before "A B": both have 3 characters, and a space
  // sorts before 'A'. A storage "AB \t " drops its trailing blanks and matches key "ab" without
  // regard to case.
  const ListingCase cases[] = {
      {"mixed-case keys",
       {section_keys("|KeyCount=2|LibRef0=Long A|SectionKey0=A|LibRef1=Long B|SectionKey1=B"),
        component("A"), component("B")},
       "A=Long A, B=Long B"},
      {"upper-case keys, as most files write them",
       {section_keys("|KEYCOUNT=1|LIBREF0=" + long_a + "|SECTIONKEY0=" + long_a.substr(0, 31)),
        component(long_a.substr(0, 31))},
       long_a.substr(0, 31) + "=" + long_a},
      {"a storage missing from the stream keeps its name",
       {section_keys("|KeyCount=1|LibRef0=Long A|SectionKey0=A"), component("A"),
        component("C")},
       "A=Long A, C=C"},
      {"an entry naming an absent storage changes nothing",
       {section_keys("|KeyCount=2|LibRef0=Gone|SectionKey0=Q|LibRef1=Long A|SectionKey1=A"),
        component("A")},
       "A=Long A"},
      {"storage names compared as the compound file compares them",
       {section_keys("|KeyCount=1|LibRef0=Long A|SectionKey0=abc"), component("ABC")},
       "ABC=Long A"},
      {"the closing NUL is no part of the last value, blanks are trimmed",
       {section_keys("|KeyCount=1|SectionKey0=A|LibRef0= Long A "), component("A")},
       "A=Long A"},
      {"the exact key wins, then the first other spelling, the UTF-8 twin before both",
       {section_keys("|KeyCount=2|LIBREF0=x|LibRef0=Long A|SectionKey0=A"
                     "|libref1=Long B|LIBREF1=y|SectionKey1=B|"
                     "LibRef2=z|%utf8%LIBREF2=w|SectionKey2=C"),
        component("A"), component("B"), component("C")},
       "A=Long A, B=Long B, C=C"},
      {"a UTF-8 twin",
       {section_keys("|KeyCount=1|LibRef0=10\xB0" "C|%UTF8%LibRef0=10\xC2\xB0" "C|SectionKey0=T"),
        component("T")},
       "T=10\xC2\xB0" "C"},
      {"entries from KeyCount on are not read",
       {section_keys("|KeyCount=1|LibRef0=Long A|SectionKey0=A|LibRef1=Long B|SectionKey1=B"),
        component("A"), component("B")},
       "A=Long A, B=B"},
      {"indices written with leading zeros or signs are not entries",
       {section_keys("|KeyCount=2|LibRef01=Long A|SectionKey01=A|LibRef+1=Long B"
                     "|SectionKey+1=B"),
        component("A"), component("B")},
       "A=A, B=B"},
      {"an empty full name keeps the storage name",
       {section_keys("|KeyCount=1|LibRef0=|SectionKey0=A"), component("A")}, "A=A"},
      {"the first mapping of a storage counts",
       {section_keys("|KeyCount=2|LibRef0=First|SectionKey0=A|LibRef1=Second|SectionKey1=a"),
        component("A")},
       "A=First"},
      {"a storage name cut at 31 characters ending in a space takes the key without it",
       {section_keys("|KEYCOUNT=1|LIBREF0=SI LABS EFM32GG11B820F2048IM64 64-PIN QFN 9X9"
                     "|SECTIONKEY0=SI LABS EFM32GG11B820F2048IM64 "),
        component("SI LABS EFM32GG11B820F2048IM64 ")},
       "SI LABS EFM32GG11B820F2048IM64 =SI LABS EFM32GG11B820F2048IM64 64-PIN QFN 9X9"},
      {"trailing white space of any kind, and letter case as the compound file compares",
       {section_keys("|KeyCount=1|LibRef0=Long A|SectionKey0=ab"), component("AB \t ")},
       "AB \t =Long A"},
      {"white space inside or in front of a name is kept",
       {section_keys("|KeyCount=2|LibRef0=Long A|SectionKey0=AB|LibRef1=Long C|SectionKey1=C"),
        component("A B"), component(" C")},
       " C= C, A B=A B"},
      {"a storage of white space alone keeps its name",
       {section_keys("|KeyCount=1|LibRef0=Long A|SectionKey0=A"), component("  ")},
       "  =  "},
      {"no KeyCount", {section_keys("|LibRef0=Long A|SectionKey0=A"), component("A")}, "A=A"},
      {"KeyCount not a number",
       {section_keys("|KeyCount=one|LibRef0=Long A|SectionKey0=A"), component("A")}, "A=A"},
      {"KeyCount negative",
       {section_keys("|KeyCount=-1|LibRef0=Long A|SectionKey0=A"), component("A")}, "A=A"},
      {"a record cut short",
       {stream("SectionKeys", DataStream{}
                                  .frame_with_length(200, Bytes{'|', 'K', 'e', 'y', 'C', 'o'})
                                  .bytes),
        component("A")},
       "A=A"},
      {"not a record stream", {stream("SectionKeys", "KeyCount=1|LibRef0=L|SectionKey0=A"sv),
                               component("A")},
       "A=A"},
      {"an empty stream", {stream("SectionKeys", Bytes{}), component("A")}, "A=A"},
      {"no stream", {component("A")}, "A=A"},
      {"a later record with KeyCount when the first has none",
       {stream("SectionKeys", DataStream{}
                                  .property("|Other=1\0"sv)
                                  .property("|KeyCount=1|LibRef0=Long A|SectionKey0=A\0"sv)
                                  .bytes),
        component("A")},
       "A=Long A"},
  };
  // Every row also runs expect_first_listed_is_first_parsed, so a full-name mapping must never
  // change which component the first-component parse picks.
  expect_listings(cases);
}

// Stream chains are only followed when a stream is read; the listing reads no Data stream and
// survives an unreadable SectionKeys.
TEST(ListComponents, ReadsNoDataStreamAndSurvivesAnUnreadableSectionKeys) {
  // The pin record is padded with zero bytes to 5000 so that the Data stream occupies a chain of
  // FAT sectors that can be broken below.
  Bytes big_data = DataStream{}.pin({.name = "P"}).bytes;
  big_data.resize(5000, 0x00);  // regular sectors, not the mini stream
  // The 5000 trailing blanks make SectionKeys large as well. Because blanks are trimmed from the
  // last value, the full name still reads "Long A".
  const std::string keys = "|KeyCount=1|LibRef0=Long A|SectionKey0=A" + std::string(5000, ' ');
  auto image = build_cfb(storage(
      "Root Entry", {storage("A", {stream("Data", big_data)}),
                     stream("SectionKeys", DataStream{}.property(keys).bytes)}));
  // Before corruption the full name is found, so the SectionKeys chain is known to be followed.
  EXPECT_EQ(listing_of(image.bytes), "A=Long A");

  // Both chains broken: each stream's first sector now leads to a free FAT entry.
  for (const char* path : {"/A/Data", "/SectionKeys"}) {
    // start_sector and fat_entry_offset locate each stream's first FAT entry inside the built
    // image, so only that one entry is overwritten.
    image.put_u32(image.fat_entry_offset(image.start_sector(path)), 0xFFFFFFFF);
  }
  // The listing still succeeds. The unreadable SectionKeys falls back to storage names, and the
  // broken Data chain is never walked.
  EXPECT_EQ(listing_of(image.bytes), "A=A");
  // Parsing the component does walk the broken Data chain, so it fails. Only the message's prefix
  // is checked.
  const auto document = parse_altium_schlib_component(image.bytes, "A");
  ASSERT_FALSE(document);
  EXPECT_TRUE(document.error().message.starts_with("next_id (")) << document.error().message;
}

struct NamedCase {
  const char* name;
  std::string wanted;
  // The expected value is compared with both the first pin name and module_name.
  std::string result;  // the parsed document's first pin name, or "error: <message>"
};

TEST(ParseComponent, FindsTheComponentByStorageNameOrFullName) {
  // The names collide on purpose. SectionKey1 gives storage CAP the full name "RES", which is also
  // a storage name, and SectionKey2 gives Q the full name "Same", also a storage name. NODATA has
  // no Data stream, and the last storage name is non-ASCII UTF-8.
  const Bytes bytes = library(
      {section_keys("|KeyCount=3|LibRef0=Operational amplifier, dual|SectionKey0=OPAMP"
                    "|LibRef1=RES|SectionKey1=CAP|LibRef2=Same|SectionKey2=Q"),
       component("OPAMP"), component("CAP"), component("RES"), component("Q"),
       component("Same"), storage("NODATA"), component("\xC3\xA9x")});
  // "RES" reads storage RES rather than CAP, and "Same" reads storage Same rather than Q, so a
  // storage-name match is tried before any full name. Storage names match in any letter case,
  // beyond ASCII too, while full names match only exactly. "nodata" finds NODATA and then fails to
  // open its Data stream, and the message shows the stored spelling. For the ill-formed name, the
  // message carries a repaired form rather than the raw byte.
  const NamedCase cases[] = {
      {"storage name", "OPAMP", "OPAMP"},
      {"storage name in another letter case", "opAmp", "OPAMP"},
      {"storage name in another letter case, beyond ASCII", "\xC3\x89X", "\xC3\xA9x"},
      {"full name", "Operational amplifier, dual", "OPAMP"},
      {"full names compare exactly", "operational amplifier, dual",
       "error: no component operational amplifier, dual in SchLib"},
      {"a storage name before another component's full name", "RES", "RES"},
      {"a storage name before a full name listed earlier", "Same", "Same"},
      {"the first-component parse's failures", "nodata",
       "error: open /NODATA/Data: No such stream: \"/NODATA/Data\""},
      {"unknown name", "LM358", "error: no component LM358 in SchLib"},
      {"empty name", "", "error: no component  in SchLib"},
      {"a reserved storage is no component", "Library", "error: no component Library in SchLib"},
      {"ill-formed UTF-8 shown repaired", "\xFF" "A", "error: no component \xEF\xBF\xBD" "A in SchLib"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto document = parse_altium_schlib_component(bytes, row.wanted);
    if (!document) {
      EXPECT_EQ("error: " + document.error().message, row.result);
      continue;
    }
    // Both fields must equal the storage name, even when the component was asked for by full name:
    // "Operational amplifier, dual" yields "OPAMP".
    EXPECT_EQ(document->at("pins").at(0).at("name"), row.result);
    EXPECT_EQ(document->at("module_name"), row.result);
  }
  // Input that is not a compound file fails before any name is looked up.
  EXPECT_TRUE(fails_with(parse_altium_schlib_component(Bytes{}, "A"),
                         "not an OLE2 compound document (bad magic)"));
  // A library without storages reports the name-specific failure, not the "no component storages"
  // message of the first-component parse.
  EXPECT_TRUE(fails_with(parse_altium_schlib_component(library({}), "A"),
                         "no component A in SchLib"));
}

// Real libraries written by the design tool, when the corpus folder is present.
TEST(ListComponents, TheFirstListedComponentIsTheFirstParsedOverTheCorpus) {
  const std::filesystem::path folder = test_support::corpus_folder();
  // Without the corpus folder the test is skipped, not failed.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int libraries = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    ++libraries;
    const Bytes bytes = test_support::file_bytes(path);
    const auto components = list_altium_schlib_components(bytes);
    // ASSERT stops at the first library the listing cannot open, since nothing after it can be
    // checked.
    ASSERT_TRUE(components) << components.error().message;
    EXPECT_FALSE(components->empty());
    expect_first_listed_is_first_parsed(bytes);
    for (const auto& component : *components) {
      // Every component is found by either of its names, and by both as the same one.
      const auto by_storage = parse_altium_schlib_component(bytes, component.storage_name);
      // For a component that SectionKeys does not map, full_name equals storage_name, so both
      // lookups ask for the same name.
      const auto by_full = parse_altium_schlib_component(bytes, component.full_name);
      ASSERT_EQ(by_storage.has_value(), by_full.has_value());
      if (by_storage) {
        EXPECT_EQ(*by_storage, *by_full);
      } else {
        EXPECT_EQ(by_storage.error().message, by_full.error().message);
      }
    }
  }
  // This guards against a corpus folder that exists but yields no libraries, which would otherwise
  // pass without checking anything.
  EXPECT_GT(libraries, 0);
}

}  // namespace
