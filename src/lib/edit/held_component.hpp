// What the library writer holds: each component's storage copied whole, and each library that
// components were copied from, with what its root keeps beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/error.hpp"
#include "altium_schlib/writer.hpp"
#include "lib/edit/file_header.hpp"
#include "lib/edit/record_edit.hpp"
#include "lib/library/image_storage.hpp"

namespace altium_schlib::detail {

/// A storage or stream of a held tree, flat: entry 0 is the tree's top, every other names its
/// storage by index (below its own).
struct HeldEntry {
  std::string name;
  bool is_storage = false;
  std::uint32_t parent = 0;
  std::vector<std::uint8_t> bytes{};
};

inline constexpr std::size_t no_source = static_cast<std::size_t>(-1);

/// Names in compound-file name order.
struct NameLess {
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const;
};

/// A component to be written.
struct HeldComponent {
  std::string full_name{};
  // The storage name it had in its library, kept while no earlier component has it; empty for
  // a new or renamed component, whose storage is named from the full name.
  std::string kept_storage_name{};
  std::vector<HeldEntry> entries{};  // entries[0]: the component's storage
  std::size_t source = no_source;  // index of the library it came from
  std::size_t source_position = 0;  // its index in that library's listing
  // Its entry in its library's header list, while its name, description and part count are
  // as listed there.
  std::optional<HeaderListEntry> list_entry{};
  bool renamed_or_described = false;
  bool records_added_or_removed = false;
  // The files of the images it draws: lookup name and the whole storage record.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images{};

  /// The index of its Data stream among `entries`, if it has one.
  [[nodiscard]] std::optional<std::size_t> data_entry() const;
};

/// A library that components were copied from, as read once; not changed afterwards, so that
/// writers may share it.
struct SourceLibrary {
  std::uint64_t opening = 0;  // the opened library's `Library::State::opening`
  std::size_t component_count = 0;
  FileHeader header;
  bool has_file_header = false;
  std::vector<StoredFileRecord> image_files;  // views of `storage`
  std::vector<std::uint8_t> storage;          // the Storage stream; empty when it has none
  bool has_storage = false;
  std::optional<std::vector<std::uint8_t>> section_keys;
  // The root's entries that are neither components nor FileHeader, Storage or SectionKeys
  // (FileVersionInfo, ...): entry 0 stands for the root.
  std::vector<HeldEntry> other_root_entries{{}};
  // The header list's entries not yet given to a component, by listed full name and by the
  // storage name made from it (compound-file name order), each in list order.
  std::map<std::string, std::vector<std::size_t>> list_by_name;
  std::map<std::string, std::vector<std::size_t>, NameLess> list_by_storage_name;
};

/// A new component's Data stream from its records. Fails with `cannot_write`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> data_stream_of(
    const NewComponent& component);

/// The first component record (RECORD=1) among `list`'s records.
[[nodiscard]] std::optional<std::size_t> component_record(const RecordList& list);

/// The embedded images' lookup names that the records of a Data stream draw.
[[nodiscard]] std::vector<std::string> embedded_image_names(std::span<const std::uint8_t> data);

/// The font ids the property records of a Data stream name (FontID, any letter case).
[[nodiscard]] std::set<std::int64_t> font_ids(std::span<const std::uint8_t> data);

/// Whether a written key is FontID (any letter case).
[[nodiscard]] bool equals_font_id(std::string_view key) noexcept;

/// The Data stream with every FontID value replaced by `map(old)`. Fails as `make_record`.
template <typename Map>
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> with_font_ids(
    std::span<const std::uint8_t> data, Map&& map) {
  RecordList list = split_records(data);
  for (auto& record : list.records) {
    if (!is_property_record(record)) continue;
    PropertyPieces pieces(record_text(record));
    bool changed = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!equals_font_id(pieces.key(i))) continue;
      const auto old = integer_of(pieces.value(i));
      if (!old) continue;
      const std::int64_t now = map(*old);
      if (now == *old) continue;
      pieces.set_value(i, std::to_string(now));
      changed = true;
    }
    if (!changed) continue;
    auto remade = make_record(pieces.body(), record[2], record[3]);
    if (!remade) return std::unexpected(std::move(remade.error()));
    record = std::move(*remade);
  }
  return join_records(list);
}

}  // namespace altium_schlib::detail
