// The library's header stream (FileHeader) as the writer keeps and rebuilds it: one property
// record (the library's settings, its font table and its component list), then in many files a
// binary list of the components' names:
//   u32le count, then per component u32le (L + 1), one byte L and L bytes of the full name in
//   the code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/error.hpp"
#include "lib/edit/record_edit.hpp"

namespace altium_schlib::detail {

/// A key of the header split around its index: "LibRef" 3 "" or "Comp" 3 "Alias0" ("%UTF8%"
/// kept in the stem).
struct IndexedHeaderKey {
  std::string stem;
  std::size_t index = 0;
  std::string tail;
};

/// One font of a font table: its keys without the id ("FontName", "Size", ...), spelled and
/// ordered as written, and their values.
struct HeaderFont {
  std::vector<std::pair<std::string, std::string>> keys;
  /// Whether two fonts are the same: the same keys (any letter case) with the same values.
  [[nodiscard]] bool same_as(const HeaderFont& other) const;
};

/// A component's entry in the header's list: its keys (index taken out) and values, as written.
struct HeaderListEntry {
  std::vector<std::pair<IndexedHeaderKey, std::string>> pieces;
};

/// A library's header as read: the text record's pieces, whether a binary list follows it, its
/// fonts by id (1..count) and its list entries by index.
struct FileHeader {
  std::vector<std::uint8_t> stored;  // the stream as it is
  // The text record's pieces without the component list (CompCount kept, to mark its place),
  // so that a header is rebuilt in proportion to its own keys.
  std::optional<PropertyPieces> text;
  bool has_name_list = false;
  bool capital_keys = false;
  std::int64_t font_count = 0;           // FontIdCount
  std::map<std::size_t, HeaderFont> fonts;  // by id
  std::map<std::size_t, HeaderListEntry> list;  // by index

  /// The full name an entry lists: its LibRef's UTF-8 twin, else the LibRef decoded.
  [[nodiscard]] static std::string listed_name(const HeaderListEntry& entry);
};

/// Reads a FileHeader stream; a stream that is not a property record gives a header without
/// text (rebuilt as a header of a library made from nothing).
[[nodiscard]] FileHeader read_file_header(std::span<const std::uint8_t> stream);

/// The header of a library made from nothing: the keys, in order and spelling, of the headers
/// real libraries carry, one font (Times New Roman, 10 points), and the binary name list.
[[nodiscard]] FileHeader default_file_header();

/// What a written header lists.
struct HeaderContents {
  std::vector<HeaderListEntry> entries;  // by written index
  std::vector<std::string> full_names;   // for the binary list, UTF-8
  std::vector<HeaderFont> appended_fonts;  // after the base's own
  std::optional<std::int64_t> weight;      // Weight: every record of the library, plus one
};

/// The base header with its component list, Weight and fonts rebuilt from `contents`: every
/// other piece in order and spelling as the base has it; the list where the base's CompCount
/// was (at the end without one); appended fonts after the base's last font key. Fails as
/// `make_record` fails.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> build_file_header(
    const FileHeader& base, const HeaderContents& contents);

/// A fresh list entry for a component: LibRef (with its UTF-8 twin when not ASCII), CompDescr
/// when the description is not empty (likewise), PartCount as the component record stores it
/// (left out when it does not). Keys in capitals when `capital_keys`.
[[nodiscard]] HeaderListEntry make_list_entry(std::string_view full_name,
                                              std::string_view description,
                                              std::optional<std::string_view> part_count,
                                              bool capital_keys);

}  // namespace altium_schlib::detail
