/*
 * Reads a library's file header stream into a FileHeader and writes one back with a new component
 * list. header_of_text splits the property text: it keeps the other keys in order, groups the
 * component-list keys by their index into `list` (and takes them out of the text), and copies the
 * numbered font keys into `fonts`. read_file_header and default_file_header produce that
 * structure. make_list_entry builds one component's keys. build_file_header walks the kept text,
 * writes the list where CompCount stood, updates FontIdCount and Weight, inserts appended fonts
 * after the last font key, and then adds the counted name list when the base had one.
 */
#include "lib/edit/file_header.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "cfb/byte_cursor.hpp"
#include "lib/edit/record_edit.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

// Marks a twin key: make_list_entry writes the UTF-8 text under this prefix beside the plain key,
// which holds the code-page encoding.
constexpr std::string_view utf8_twin_prefix = "%UTF8%";
constexpr std::array<std::string_view, 4> list_stems = {"LibRef", "CompDescr", "PartCount",
                                                        "AliasCount"};
constexpr std::array<std::string_view, 7> font_stems = {"FontName", "Size",      "Bold",
                                                        "Italic",   "Rotation",  "Underline",
                                                        "StrikeOut"};
// Each name in the trailing list is cut to this many bytes, because its length is also written as
// a single byte.
constexpr std::size_t most_name_list_bytes = 255;

// The header real libraries carry, for a library made from nothing (the keys and their order
// of the libraries of the last years; no UniqueID, which would have to be random).
constexpr std::string_view default_header_text =
    "|HEADER=Protel for Windows - Schematic Library Editor Binary File Version 5.0|Weight=1"
    "|MinorVersion=9|FontIdCount=1|Size1=10|FontName1=Times New Roman|UseMBCS=T|IsBOC=T"
    "|SheetStyle=9|BorderOn=T|SheetNumberSpaceSize=12|AreaColor=16317695|SnapGridOn=T"
    "|SnapGridSize=10|VisibleGridOn=T|VisibleGridSize=10|CustomX=18000|CustomY=18000"
    "|UseCustomSheet=T|ReferenceZonesOn=T|Display_Unit=0|CompCount=0";

// `key` without a leading "%UTF8%" (any case), and whether it had it.
std::pair<std::string_view, bool> without_twin_prefix(std::string_view key) {
  // The key must be longer than the prefix, so a key of exactly "%UTF8%" is taken as it stands and
  // leaves no empty body.
  if (key.size() > utf8_twin_prefix.size() &&
      equals_ignoring_ascii_case(key.substr(0, utf8_twin_prefix.size()), utf8_twin_prefix)) {
    return {key.substr(utf8_twin_prefix.size()), true};
  }
  return {key, false};
}

// Digits at `text`'s start: the number and how many; nothing without a digit or with a leading
// zero before others, or a number past the size range.
std::optional<std::pair<std::size_t, std::size_t>> leading_number(std::string_view text) {
  // Example: "12Alias3" gives {12, 2}. "012" gives nothing. "0" alone gives {0, 1}. Digits that
  // overflow std::size_t make from_chars fail, and that also gives nothing.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || (digits > 1 && text[0] == '0')) return std::nullopt;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, number);
  if (error != std::errc{}) return std::nullopt;
  return std::pair{number, digits};
}

// `key` as STEM<index> for one of `stems` (any letter case, "%UTF8%" allowed before it).
std::optional<IndexedHeaderKey> stem_and_index(std::string_view key,
                                               std::span<const std::string_view> stems) {
  // The stem returned keeps the prefix and the letter case as read, so "%UTF8%libref12" gives stem
  // "%UTF8%libref" and index 12, and is written back spelled the same way.
  const auto [body, twin] = without_twin_prefix(key);
  for (const std::string_view stem : stems) {
    if (body.size() <= stem.size() || !equals_ignoring_ascii_case(body.substr(0, stem.size()), stem)) {
      continue;
    }
    const auto number = leading_number(body.substr(stem.size()));
    // The digits must end the key, so "LibRef1x" matches no stem.
    if (!number || stem.size() + number->second != body.size()) continue;
    return IndexedHeaderKey{std::string(key.substr(0, key.size() - number->second)), number->first, ""};
  }
  return std::nullopt;
}

// A key of the component list: LibRef<i>, CompDescr<i>, PartCount<i>, AliasCount<i>,
// Comp<i>Alias<j>.
std::optional<IndexedHeaderKey> list_key(std::string_view key) {
  // The stems are tried first, so "CompDescr5" is taken as CompDescr. "CompCount" fails below
  // because "Count" has no leading digit.
  if (auto found = stem_and_index(key, list_stems)) return found;
  const auto [body, twin] = without_twin_prefix(key);
  constexpr std::string_view comp = "Comp";
  constexpr std::string_view alias = "Alias";
  if (body.size() <= comp.size() || !equals_ignoring_ascii_case(body.substr(0, comp.size()), comp)) {
    return std::nullopt;
  }
  const auto number = leading_number(body.substr(comp.size()));
  if (!number) return std::nullopt;
  const std::string_view rest = body.substr(comp.size() + number->second);
  if (rest.size() <= alias.size() || !equals_ignoring_ascii_case(rest.substr(0, alias.size()), alias)) {
    return std::nullopt;
  }
  const auto second = leading_number(rest.substr(alias.size()));
  if (!second || alias.size() + second->second != rest.size()) return std::nullopt;
  // The stem covers any "%UTF8%" prefix plus "Comp", so "Comp3Alias1" gives stem "Comp", index 3
  // and tail "Alias1".
  const std::size_t stem_length = key.size() - body.size() + comp.size();
  return IndexedHeaderKey{std::string(key.substr(0, stem_length)), number->first, std::string(rest)};
}

bool is_key(std::string_view written, std::string_view key) {
  return equals_ignoring_ascii_case(written, key);
}

bool is_ascii(std::string_view text) noexcept {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// `stored` keeps the whole stream as read. The parsed parts below are views of its first record's
// text.
FileHeader header_of_text(std::string_view text, std::vector<std::uint8_t> stored) {
  FileHeader header;
  header.stored = std::move(stored);
  PropertyPieces pieces(text);
  bool capitals_seen = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view key = pieces.key(i);
    const std::string_view value = pieces.value(i);
    if (is_key(key, "CompCount")) {
      // Only the last CompCount counts here: capital spelling is recorded when it reads exactly
      // "COMPCOUNT", so new keys can be spelled to match.
      capitals_seen = key == "COMPCOUNT";
    } else if (is_key(key, "FontIdCount")) {
      // A FontIdCount whose value is not an integer leaves font_count unchanged.
      if (const auto count = integer_of(value)) header.font_count = *count;
    } else if (auto entry_key = list_key(key)) {
      const std::size_t index = entry_key->index;
      // The index moves from the key into the list position. build_file_header numbers each entry
      // anew by its place in the contents.
      entry_key->index = 0;
      header.list[index].pieces.push_back({std::move(*entry_key), std::string(value)});
    } else if (auto font_key = stem_and_index(key, font_stems)) {
      // Font keys are copied here but stay in the text, so they are written back where they stood.
      header.fonts[font_key->index].keys.push_back({font_key->stem, std::string(value)});
    }
  }
  header.capital_keys = capitals_seen;
  // List keys are removed from the text, so build_file_header writes the list only from its
  // contents, at CompCount's place.
  pieces.erase_keys([](std::string_view key) { return list_key(key).has_value(); });
  header.text = std::move(pieces);
  return header;
}

}  // namespace

bool HeaderFont::same_as(const HeaderFont& other) const {
  // Key order is ignored: names match in any letter case, but values must be equal byte for byte.
  if (keys.size() != other.keys.size()) return false;
  return std::ranges::all_of(keys, [&](const auto& key) {
    return std::ranges::any_of(other.keys, [&](const auto& theirs) {
      return equals_ignoring_ascii_case(key.first, theirs.first) && key.second == theirs.second;
    });
  });
}

// A "%UTF8%LibRef" key wins wherever it stands. Otherwise the first plain LibRef is decoded from
// the code page. With neither, the result is empty.
std::string FileHeader::listed_name(const HeaderListEntry& entry) {
  std::optional<std::string> plain;
  for (const auto& [key, value] : entry.pieces) {
    const auto [stem, twin] = without_twin_prefix(key.stem);
    if (!equals_ignoring_ascii_case(stem, "LibRef") || !key.tail.empty()) continue;
    if (twin) return decode_utf8_lossy(std::string_view(value));
    if (!plain) plain = decode_code_page_text(value);
  }
  return plain.value_or(std::string());
}

FileHeader read_file_header(std::span<const std::uint8_t> stream) {
  cfb::ByteCursor cursor(stream);
  const auto body = next_record_body(cursor);
  // A stream without a leading property record keeps only its bytes. `text` stays empty, and
  // build_file_header then starts from a lone NUL.
  if (!body || body->front() != property_record_kind) {
    FileHeader header;
    header.stored.assign(stream.begin(), stream.end());
    return header;
  }
  FileHeader header = header_of_text(
      std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
      std::vector<std::uint8_t>(stream.begin(), stream.end()));
  // Bytes after the first record are taken as a name list, so one is written again on build.
  header.has_name_list = cursor.remaining() > 0;
  return header;
}

FileHeader default_file_header() {
  std::string text(default_header_text);
  // A trailing NUL is added, matching the lone NUL that build_file_header falls back to.
  text.push_back('\0');
  FileHeader header = header_of_text(text, {});
  // A library made from nothing gets a name list.
  header.has_name_list = true;
  return header;
}

HeaderListEntry make_list_entry(std::string_view full_name, std::string_view description,
                                std::optional<std::string_view> part_count, bool capital_keys) {
  HeaderListEntry entry;
  const auto add_text = [&](std::string_view stem, std::string_view text) {
    // Non-ASCII text gets a "%UTF8%" twin ahead of the code-page key, so listed_name can return it
    // exactly.
    if (!is_ascii(text)) {
      entry.pieces.push_back(
          {{std::string(utf8_twin_prefix) + key_spelled(stem, capital_keys), 0, ""}, std::string(text)});
    }
    entry.pieces.push_back({{key_spelled(stem, capital_keys), 0, ""}, encode_code_page_text(text)});
  };
  add_text("LibRef", full_name);
  if (!description.empty()) add_text("CompDescr", description);
  // Keys get index 0 here; push_list replaces it with the entry's position.
  if (part_count) entry.pieces.push_back({{key_spelled("PartCount", capital_keys), 0, ""}, std::string(*part_count)});
  return entry;
}

std::expected<std::vector<std::uint8_t>, Error> build_file_header(const FileHeader& base,
                                                                  const HeaderContents& contents) {
  // Starts from base's text, or a lone NUL, and clears its pieces, so every key below is pushed
  // anew in order.
  PropertyPieces out = base.text ? *base.text : PropertyPieces(std::string_view("\0", 1));
  out.clear();
  const auto push_list = [&](std::string_view count_key) {
    out.push_back(count_key, std::to_string(contents.entries.size()));
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
      for (const auto& [key, value] : contents.entries[i].pieces) {
        // Example: entry 1 with stem "Comp" and tail "Alias0" is written as "Comp1Alias0".
        out.push_back(key.stem + std::to_string(i) + key.tail, value);
      }
    }
  };
  // New font ids start one past the larger of FontIdCount and the highest font index.
  // FontIdCount=3 with keys up to FontName4 gives 5. With neither, the first id is 1.
  std::size_t next_font_id = 1;
  if (base.font_count > 0) next_font_id = static_cast<std::size_t>(base.font_count) + 1;
  if (!base.fonts.empty()) next_font_id = std::max(next_font_id, base.fonts.rbegin()->first + 1);
  std::optional<std::size_t> after_fonts;
  bool list_written = false;
  bool font_count_written = false;
  if (base.text) {
    const PropertyPieces& pieces = *base.text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string_view key = pieces.key(i);
      std::string_view value = pieces.value(i);
      if (is_key(key, "CompCount")) {
        // The list goes where the first CompCount stood. Any later CompCount is dropped.
        if (!list_written) push_list(key);
        list_written = true;
        continue;
      }
      std::string replaced;
      if (is_key(key, "FontIdCount")) {
        font_count_written = true;
        if (!contents.appended_fonts.empty()) {
          // Example: next id 5 with two appended fonts writes FontIdCount=6.
          replaced = std::to_string(next_font_id - 1 + contents.appended_fonts.size());
          value = replaced;
        }
        out.push_back(key, value);
        after_fonts = out.size();
        continue;
      }
      if (is_key(key, "Weight") && contents.weight) {
        replaced = std::to_string(*contents.weight);
        value = replaced;
      }
      out.push_back(key, value);
      // after_fonts follows the last font key or FontIdCount, so appended fonts land right after
      // them.
      if (stem_and_index(key, font_stems)) after_fonts = out.size();
    }
  }
  // A header without CompCount gets the count and the list at its end.
  if (!list_written) push_list(key_spelled("CompCount", base.capital_keys));
  if (!contents.appended_fonts.empty()) {
    std::size_t position = after_fonts.value_or(out.size());
    if (!font_count_written) {
      // A missing FontIdCount is inserted first, at the font position, ahead of the appended
      // fonts.
      out.insert(position++, key_spelled("FontIdCount", base.capital_keys),
                 std::to_string(next_font_id - 1 + contents.appended_fonts.size()));
    }
    std::size_t id = next_font_id;
    for (const HeaderFont& font : contents.appended_fonts) {
      // Each appended font keeps its stems in order and takes the next id.
      for (const auto& [stem, value] : font.keys) out.insert(position++, stem + std::to_string(id), value);
      ++id;
    }
  }
  auto record = make_root_record(out.body());
  // A failure to build the root record is passed on, and no stream is made.
  if (!record) return std::unexpected(std::move(record.error()));
  std::vector<std::uint8_t> stream = std::move(*record);
  if (base.has_name_list) {
    // The name list is a little-endian u32 count. Each name follows as a u32 of its length plus
    // one, a length byte, and then the bytes, so "R1" becomes 03 00 00 00, 02, 'R', '1'.
    put_u32(stream, static_cast<std::uint32_t>(contents.full_names.size()));
    for (const std::string& name : contents.full_names) {
      std::string bytes = encode_code_page_text(name);
      if (bytes.size() > most_name_list_bytes) bytes.resize(most_name_list_bytes);
      put_u32(stream, static_cast<std::uint32_t>(bytes.size() + 1));
      stream.push_back(static_cast<std::uint8_t>(bytes.size()));
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
  }
  return stream;
}

}  // namespace altium_schlib::detail
