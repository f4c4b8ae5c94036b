// Check groups 4, 5 and 6: the directory chain, the directory entries and the directory tree.
#include <string>

#include "cfb/byte_cursor.hpp"
#include "cfb/chain.hpp"
#include "cfb/checks.hpp"
#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/text.hpp"

namespace cfb::detail {
namespace {

// Characters that would make a name unusable in a path, in the order they are looked for.
constexpr std::string_view forbidden_name_characters = "/\\:!";

// Gives the word that the tree-check messages use for a type. The fallback covers a value outside
// the four enumerators, for which the switch would otherwise return nothing.
[[nodiscard]] std::string type_name(ObjectType type) {
  switch (type) {
    case ObjectType::unallocated:
      return "Unallocated";
    case ObjectType::storage:
      return "Storage";
    case ObjectType::stream:
      return "Stream";
    case ObjectType::root:
      return "Root";
  }
  return "Unknown";
}

// Only the no-stream mark counts as no link. Whether a link is in range is tested separately,
// against the slot limit here and against the entry count in the tree check.
[[nodiscard]] bool is_link(std::uint32_t id) noexcept { return id != layout::no_stream; }

// Group 5: one 128-byte slot, checks in field order, then the repairs.
[[nodiscard]] std::expected<DirectoryEntry, Error> parse_entry(
    std::span<const std::uint8_t, layout::entry_size> slot, std::uint16_t major_version) {
  // Every field is read up front, so the checks below can run in the fixed order that decides
  // which message a slot with several faults gets.
  const FixedRecord<layout::entry_size> fields(slot);
  const auto name_field = fields.bytes<layout::entry_name_offset, layout::entry_name_size>();
  const auto name_length = fields.u16le<layout::entry_name_length_offset>();
  const auto object_type = fields.u8<layout::entry_object_type_offset>();
  const auto color = fields.u8<layout::entry_color_offset>();
  const auto left_sibling = fields.u32le<layout::entry_left_sibling_offset>();
  const auto right_sibling = fields.u32le<layout::entry_right_sibling_offset>();
  const auto child = fields.u32le<layout::entry_child_offset>();
  const auto start_sector = fields.u32le<layout::entry_start_sector_offset>();
  const auto size = fields.u64le<layout::entry_stream_size_offset>();

  if (name_length > layout::max_name_length) {
    return fail("Malformed directory entry (name length too large: {})", name_length);
  }
  if (name_length % 2 != 0) {
    return fail("Malformed directory entry (odd name length: {})", name_length);
  }
  // The length counts the terminating NUL, which is not part of the name (and need not be
  // there); lengths 0 and 2 both give the empty name.
  const std::size_t name_bytes = name_length == 0 ? 0 : name_length - layout::name_unit_size;
  // Example: a length field of 10 takes 8 bytes, four UTF-16 units, and leaves out the terminator.
  // The earlier length checks keep this within the name field.
  auto name = utf16le_to_utf8(name_field.first(name_bytes));
  if (!name) return fail("Malformed directory entry (name not valid UTF-16)");
  // Only these three types have their names searched. A root's name is replaced below, and a slot
  // of unknown type fails its type check instead.
  if (object_type == layout::type_unallocated || object_type == layout::type_storage ||
      object_type == layout::type_stream) {
    // Characters are tried in the string's order, so a name holding both ':' and '/' reports '/'.
    for (const char forbidden : forbidden_name_characters) {
      if (name->find(forbidden) != std::string::npos) {
        return fail("Object name cannot contain {} character", std::string_view(&forbidden, 1));
      }
    }
  }
  if (object_type != layout::type_unallocated && object_type != layout::type_storage &&
      object_type != layout::type_stream && object_type != layout::type_root) {
    return fail("Malformed directory entry (invalid object type: {})", object_type);
  }
  // Only the colour's value is checked; the tree check never uses colours.
  if (color != layout::color_red && color != layout::color_black) {
    return fail("Malformed directory entry (invalid color: {})", color);
  }
  // Whether a sibling exists in the directory cannot be known from one slot. That is tested in
  // group 6, once every entry has been read.
  if (is_link(left_sibling) && left_sibling > layout::max_regular_stream_id) {
    return fail("Malformed directory entry (invalid left sibling: {})", left_sibling);
  }
  if (is_link(right_sibling) && right_sibling > layout::max_regular_stream_id) {
    return fail("Malformed directory entry (invalid right sibling: {})", right_sibling);
  }
  // This comes before the range test, so a stream whose child is out of range still reports the
  // non-empty child.
  if (object_type == layout::type_stream && is_link(child)) {
    return fail("Malformed directory entry (non-empty stream child: {})", child);
  }
  if (is_link(child) && child > layout::max_regular_stream_id) {
    return fail("Malformed directory entry (invalid child: {})", child);
  }

  // Example: in version 3 a stored size of 0x100000010 keeps only its low 4 bytes and becomes
  // 0x10.
  DirectoryEntry entry{
      std::move(*name),
      static_cast<ObjectType>(object_type),
      left_sibling,
      right_sibling,
      child,
      start_sector,
      major_version == layout::major_version_3 ? size & layout::version_3_size_mask : size};
  // Permissive: a storage has no stream of its own, whatever its start and size fields hold.
  if (entry.type == ObjectType::storage) {
    entry.start_sector = 0;
    entry.size = 0;
  }
  // Permissive: the root entry's name is fixed by the format, not taken from the file.
  if (entry.type == ObjectType::root) entry.name = layout::root_entry_name;
  return entry;
}

}  // namespace

std::expected<std::vector<DirectoryEntry>, Error> read_directory(
    ImageView image, const Header& header, Geometry geometry, std::span<const std::uint32_t> fat) {
  std::vector<DirectoryEntry> entries;
  // One flag per sector of the file. Because a sector is only marked after its range tests, the
  // walk runs at most the sector count of steps, whatever the FAT holds.
  std::vector<bool> visited(static_cast<std::size_t>(geometry.sector_count));
  std::vector<std::uint8_t> bytes;
  std::uint32_t sector = header.first_directory_sector;
  // Unlike the DIFAT walk, only the end mark ends this chain; any other value above the regular
  // range fails just below.
  while (sector != layout::end_of_chain) {
    if (sector > layout::max_regular_sector) {
      return fail("Directory chain includes invalid sector index {}", sector);
    }
    if (sector >= geometry.sector_count) {
      return fail("Directory chain includes sector index {}, but sector count is only {}",
                  sector, geometry.sector_count);
    }
    if (visited[sector]) {
      return fail("Directory chain includes duplicate sector index {}", sector);
    }
    visited[sector] = true;
    if (auto read = read_sector(image, geometry.sector_size, sector, bytes); !read) {
      return std::unexpected(read.error());
    }
    // Every slot is parsed and checked, the unused ones too.
    // A sector holds a whole number of slots.
    for (std::size_t offset = 0; offset < bytes.size(); offset += layout::entry_size) {
      const std::span<const std::uint8_t, layout::entry_size> slot(bytes.data() + offset,
                                                                   layout::entry_size);
      auto entry = parse_entry(slot, header.major_version);
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
    // This fails when the FAT has no entry for the sector.
    const auto next = next_sector(fat, sector);
    if (!next) return std::unexpected(next.error());
    sector = *next;
  }
  return entries;
}

std::expected<void, Error> check_directory_tree(std::span<const DirectoryEntry> entries) {
  // The directory is empty only when the header's first directory sector is already the end mark.
  if (entries.empty()) return fail("Malformed directory (root entry is missing)");
  const DirectoryEntry& root = entries[layout::root_entry_index];
  if (root.size % layout::mini_sector_size != 0) {
    return fail("Malformed directory (root stream len is {}, but should be multiple of {})",
                root.size, layout::mini_sector_size);
  }
  // Depth first with an explicit stack: real files have sibling trees thousands deep.
  std::vector<bool> visited(entries.size());
  // The tree starts at entry 0. A link is pushed only after its range test, so every index popped
  // from the stack is in range.
  std::vector<std::uint32_t> pending{layout::root_entry_index};
  while (!pending.empty()) {
    const std::uint32_t index = pending.back();
    pending.pop_back();
    // An entry reached twice, whether through a loop or through two parents, fails here when it
    // comes off the stack the second time.
    if (visited[index]) return fail("Malformed directory (loop in tree)");
    visited[index] = true;
    const DirectoryEntry& entry = entries[index];
    // The root type is only allowed at index 0, and any other reachable root entry fails. Entries
    // that cannot be reached are never type-checked.
    if (index == layout::root_entry_index) {
      if (entry.type != ObjectType::root) {
        return fail("Malformed directory (root entry has object type {})", type_name(entry.type));
      }
    } else if (entry.type != ObjectType::storage && entry.type != ObjectType::stream) {
      return fail("Malformed directory (non-root entry with object type {})",
                  type_name(entry.type));
    }
    if (is_link(entry.left_sibling)) {
      if (entry.left_sibling >= entries.size()) {
        return fail(
            "Malformed directory (left sibling index is {}, but directory entry count is {})",
            entry.left_sibling, entries.size());
      }
      const DirectoryEntry& left = entries[entry.left_sibling];
      // Each entry is compared only with its direct siblings, so a deeper descendant can still be
      // out of order. Both messages put the parent entry's name first.
      if (compare_names(left.name, entry.name) != std::strong_ordering::less) {
        return fail("Malformed directory (name ordering, {} vs {})",
                    quote_name(entry.name), quote_name(left.name));
      }
      pending.push_back(entry.left_sibling);
    }
    if (is_link(entry.right_sibling)) {
      if (entry.right_sibling >= entries.size()) {
        return fail(
            "Malformed directory (right sibling index is {}, but directory entry count is {})",
            entry.right_sibling, entries.size());
      }
      const DirectoryEntry& right = entries[entry.right_sibling];
      if (compare_names(entry.name, right.name) != std::strong_ordering::less) {
        return fail("Malformed directory (name ordering, {} vs {})",
                    quote_name(entry.name), quote_name(right.name));
      }
      pending.push_back(entry.right_sibling);
    }
    // A stream with a child was already refused when its slot was parsed, so only the root and
    // storages get this far.
    if (is_link(entry.child)) {
      if (entry.child >= entries.size()) {
        return fail("Malformed directory (child index is {}, but directory entry count is {})",
                    entry.child, entries.size());
      }
      pending.push_back(entry.child);
    }
  }
  // Slots that the walk does not reach, unused ones included, stay in the list unchecked beyond
  // their parse.
  return {};
}

}  // namespace cfb::detail
