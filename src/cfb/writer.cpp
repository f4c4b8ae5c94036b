// Writing a compound file: the layout planned from the entries alone, checked before a byte is
// written, then emitted sector by sector.
#include "cfb/writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cfb/layout.hpp"
#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/utf8.hpp"

namespace cfb {
namespace {

constexpr std::uint32_t sector_size = 512;
constexpr std::uint32_t entries_per_sector = sector_size / layout::table_entry_size;  // 128
constexpr std::uint32_t fat_slots_per_difat_sector = entries_per_sector - 1;  // + next DIFAT
constexpr std::uint32_t directory_entries_per_sector = sector_size / layout::entry_size;
constexpr std::uint32_t mini_sectors_per_sector = sector_size / layout::mini_sector_size;

// Rounds up: ceil_div(600, 512) is 2, and an `a` of zero gives zero.
[[nodiscard]] std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) noexcept {
  return (a + b - 1) / b;
}

void put_u16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) noexcept {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) noexcept {
  for (std::size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) noexcept {
  for (std::size_t i = 0; i < 8; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The name's own faults, or none.
[[nodiscard]] std::expected<void, Error> check_name(std::size_t index, std::string_view name) {
  if (name.empty()) return detail::fail("entry {}: the name is empty", index);
  if (!utf8::is_valid(name)) return detail::fail("entry {}: the name is not UTF-8", index);
  const std::size_t units = utf8::utf16_length(name);
  if (units > layout::max_name_units) {
    return detail::fail("entry {}: the name {} has {} UTF-16 units, more than the 31 a name holds",
                        index, quote_name(name), units);
  }
  // The explicit length 5 keeps the NUL inside the set; a string_view built from the literal alone
  // would stop before it.
  if (name.find_first_of(std::string_view("/\\:!\0", 5)) != std::string_view::npos) {
    return detail::fail("entry {}: the name {} holds one of / \\ : ! or NUL, which names cannot hold",
                        index, quote_name(name));
  }
  return {};
}

// Where every entry lands and what it links to.
struct PlannedEntry {
  std::uint32_t left = layout::no_stream;
  std::uint32_t right = layout::no_stream;
  std::uint32_t child = layout::no_stream;
  std::uint8_t color = layout::color_black;
  // Stays end_of_chain for storages and empty streams; for a small stream it is a mini sector
  // index inside the mini stream, otherwise a file sector number.
  std::uint32_t start = layout::end_of_chain;
  bool mini = false;
};

// One storage's children (sorted in name order) as a balanced tree: the middle one the top,
// each half the same way below it, built with an explicit stack. Every absent link then lies on
// the deepest two levels; the nodes of the deepest level are red unless that level is full, so
// every path from the top to an absent link passes the same number of black nodes.
void link_siblings(std::span<const std::uint32_t> sorted, std::span<PlannedEntry> planned,
                   std::uint32_t parent) {
  const std::size_t count = sorted.size();
  std::size_t full_levels = 0;  // floor(log2(count + 1))
  while ((std::size_t{2} << full_levels) <= count + 1) ++full_levels;
  // Five children give full_levels 2 and a deepest level that is not full, so the two nodes at
  // depth 2 turn red; three children fill depths 0 and 1, no node reaches depth 2, and all stay
  // black.
  const bool last_level_full = (std::size_t{1} << full_levels) == count + 1;

  struct Range {
    std::size_t begin;
    std::size_t end;  // past the last
    std::size_t depth;
    // Points into planned, whose size does not change here, so the pointer stays valid while
    // pending grows.
    std::uint32_t* link;  // where the subtree's top is written
  };
  // With no children the only range is empty and the parent's child link stays no_stream.
  std::vector<Range> pending{{0, count, 0, &planned[parent].child}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    if (range.begin == range.end) continue;
    // For five sorted children, index 2 becomes the top, then 1 and 4 below it, then 0 and 3.
    const std::size_t middle = range.begin + (range.end - range.begin) / 2;
    const std::uint32_t index = sorted[middle];
    *range.link = index;
    planned[index].color =
        !last_level_full && range.depth == full_levels ? layout::color_red : layout::color_black;
    pending.push_back({range.begin, middle, range.depth + 1, &planned[index].left});
    pending.push_back({middle + 1, range.end, range.depth + 1, &planned[index].right});
  }
}

// The directory entry of `entry` at `slot` (128 bytes).
void put_entry(std::span<std::uint8_t> slot, const WriteEntry& entry, bool is_root,
               const PlannedEntry& planned, std::uint64_t root_size) {
  // The root always takes the layout's fixed name, whatever entry 0 holds.
  const std::string_view name = is_root ? layout::root_entry_name : std::string_view(entry.name);
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t code_point = utf8::next_code_point(name, pos);
    // Code points above U+FFFF become a surrogate pair, two units, just as utf16_length counted
    // them when the name was checked.
    if (code_point >= 0x10000) {
      const char32_t v = code_point - 0x10000;
      put_u16(slot, 2 * units++, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      put_u16(slot, 2 * units++, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put_u16(slot, 2 * units++, static_cast<std::uint16_t>(code_point));
    }
  }
  // The length in bytes counts a terminating NUL, so a 10-unit name gives 22; the slot arrives
  // zeroed, so the terminator is already there.
  put_u16(slot, layout::entry_name_length_offset, static_cast<std::uint16_t>(2 * (units + 1)));
  slot[layout::entry_object_type_offset] =
      is_root ? layout::type_root : entry.is_storage ? layout::type_storage : layout::type_stream;
  slot[layout::entry_color_offset] = planned.color;
  put_u32(slot, layout::entry_left_sibling_offset, planned.left);
  put_u32(slot, layout::entry_right_sibling_offset, planned.right);
  put_u32(slot, layout::entry_child_offset, planned.child);
  // Storages keep start sector and size at zero from the zeroed slot; the root records the mini
  // stream's start and its byte size.
  if (is_root) {
    put_u32(slot, layout::entry_start_sector_offset, planned.start);
    put_u64(slot, layout::entry_stream_size_offset, root_size);
  } else if (!entry.is_storage) {
    put_u32(slot, layout::entry_start_sector_offset, planned.start);
    put_u64(slot, layout::entry_stream_size_offset, entry.data.size());
  }
}

void put_empty_entry(std::span<std::uint8_t> slot) {
  put_u32(slot, layout::entry_left_sibling_offset, layout::no_stream);
  put_u32(slot, layout::entry_right_sibling_offset, layout::no_stream);
  put_u32(slot, layout::entry_child_offset, layout::no_stream);
}

// A count or index within the file being written, which is checked against the largest file
// allowed (under 4 GiB) before anything is sized by it: a size_t on every platform.
[[nodiscard]] std::size_t as_size(std::uint64_t value) noexcept { return static_cast<std::size_t>(value); }

// A run of `count` table entries from `first`, each pointing to the next, the last ending.
void put_chain(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint64_t count) {
  // first 5 and count 3 give 5 to 6, 6 to 7, 7 to end_of_chain; a count of zero writes nothing.
  for (std::uint64_t i = 0; i < count; ++i) {
    table[as_size(first + i)] = i + 1 == count ? layout::end_of_chain : static_cast<std::uint32_t>(first + i + 1);
  }
}

void emit_table(const std::vector<std::uint32_t>& table,
                const std::function<void(std::span<const std::uint8_t>)>& out) {
  // Each entry becomes four little-endian bytes; an empty table still calls out, with an empty
  // piece.
  std::vector<std::uint8_t> bytes(table.size() * layout::table_entry_size);
  for (std::size_t i = 0; i < table.size(); ++i) put_u32(bytes, 4 * i, table[i]);
  out(bytes);
}

}  // namespace

std::expected<void, Error> write_compound_file(
    std::span<const WriteEntry> entries, std::uint64_t most_bytes,
    const std::function<void(std::span<const std::uint8_t>)>& out) {
  // The root is checked apart from the loop below, which starts at 1; its name is never checked
  // because put_entry writes the fixed one.
  if (entries.empty() || !entries[0].is_storage) {
    return detail::fail("entry 0: the root must be a storage");
  }
  if (entries.size() > layout::max_regular_stream_id) {
    return detail::fail("{} entries, more than a directory holds", entries.size());
  }
  const auto entry_count = static_cast<std::uint32_t>(entries.size());

  // Names, parents and each storage's children.
  std::vector<std::vector<std::uint32_t>> children(entry_count);
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    const WriteEntry& entry = entries[i];
    if (auto checked = check_name(i, entry.name); !checked) return checked;
    // Requiring a parent index below the entry's own keeps the tree free of cycles and lets a
    // single pass collect every storage's children.
    if (entry.parent >= i || !entries[entry.parent].is_storage) {
      return detail::fail("entry {}: its parent {} is not an earlier storage", i, entry.parent);
    }
    if (!entry.is_storage && entry.data.size() > most_bytes) {
      return detail::fail("entry {}: the stream {} of {} bytes is larger than the {} allowed", i,
                          quote_name(entry.name), std::uint64_t{entry.data.size()}, most_bytes);
    }
    children[entry.parent].push_back(i);
  }
  std::vector<PlannedEntry> planned(entry_count);
  for (std::uint32_t parent = 0; parent < entry_count; ++parent) {
    auto& list = children[parent];
    const auto by_name = [&](std::uint32_t a, std::uint32_t b) {
      return compare_names(entries[a].name, entries[b].name) == std::strong_ordering::less;
    };
    // Children were pushed in entry order, which stable_sort keeps for names that compare equal,
    // so a duplicate is reported against the earlier entry.
    std::ranges::stable_sort(list, by_name);
    for (std::size_t k = 1; k < list.size(); ++k) {
      // After sorting, neighbours that are not strictly ordered compare equal, which means the
      // name is taken.
      if (!by_name(list[k - 1], list[k])) {
        return detail::fail("entry {}: the name {} is taken in its storage by entry {}", list[k],
                            quote_name(entries[list[k]].name), list[k - 1]);
      }
    }
    link_siblings(list, planned, parent);
    // Swapping with an empty vector frees the list's memory once its order lives in planned.
    std::vector<std::uint32_t>().swap(list);
  }

  // Sizes in sectors: the directory, the small streams' mini sectors, the large streams.
  std::uint64_t mini_sectors = 0;
  std::uint64_t stream_sectors = 0;
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    const std::uint64_t size = entries[i].data.size();
    // Storages and empty streams own no sector; an empty stream keeps start end_of_chain and is
    // neither mini nor large.
    if (entries[i].is_storage || size == 0) continue;
    if (size < layout::mini_stream_cutoff) {
      planned[i].mini = true;
      // A small stream starts at the running count of mini sectors: with 64-byte mini sectors a
      // 100-byte stream takes 2, so the next starts 2 later. The min keeps the value within 32
      // bits.
      planned[i].start = static_cast<std::uint32_t>(std::min<std::uint64_t>(mini_sectors, layout::max_regular_sector));
      mini_sectors += ceil_div(size, layout::mini_sector_size);
    } else {
      stream_sectors += ceil_div(size, sector_size);
    }
  }
  // If directory entries are 128 bytes, 4 fit in a sector, so 9 entries take 3 sectors.
  const std::uint64_t directory_sectors = ceil_div(entry_count, directory_entries_per_sector);
  const std::uint64_t minifat_sectors = ceil_div(mini_sectors, entries_per_sector);
  const std::uint64_t mini_stream_sectors = ceil_div(mini_sectors, mini_sectors_per_sector);
  const std::uint64_t other_sectors =
      directory_sectors + minifat_sectors + mini_stream_sectors + stream_sectors;
  // The FAT lists every sector, its own and the DIFAT's included.
  std::uint64_t fat_sectors = 1;
  std::uint64_t difat_sectors = 0;
  // Adds FAT sectors until they hold an entry for every sector, counting themselves and the DIFAT
  // sectors their own count needs. With 200 other sectors and no DIFAT, one FAT sector holds 128
  // entries, fewer than 201; two hold 256, enough for 202.
  while (true) {
    difat_sectors = fat_sectors <= layout::header_difat_entries
                        ? 0
                        : ceil_div(fat_sectors - layout::header_difat_entries, fat_slots_per_difat_sector);
    if (fat_sectors * entries_per_sector >= fat_sectors + difat_sectors + other_sectors) break;
    ++fat_sectors;
  }
  const std::uint64_t sector_count = fat_sectors + difat_sectors + other_sectors;
  const std::uint64_t file_bytes = layout::header_size + sector_count * sector_size;
  // Both bounds are checked before anything is written; staying within max_regular_sector also
  // keeps every sector number below within 32 bits.
  if (file_bytes > most_bytes || sector_count > layout::max_regular_sector) {
    return detail::fail("the file would take {} bytes, more than the {} allowed", file_bytes,
                        most_bytes);
  }

  // Sector numbers, in file order.
  const auto first_difat = static_cast<std::uint32_t>(fat_sectors);
  const auto first_directory = static_cast<std::uint32_t>(first_difat + difat_sectors);
  const auto first_minifat = static_cast<std::uint32_t>(first_directory + directory_sectors);
  const auto first_mini_stream = static_cast<std::uint32_t>(first_minifat + minifat_sectors);
  auto next_stream_sector = static_cast<std::uint32_t>(first_mini_stream + mini_stream_sectors);

  // Whole FAT sectors are allocated, so the tail past the last used sector stays free_sector.
  std::vector<std::uint32_t> fat(as_size(fat_sectors * entries_per_sector), layout::free_sector);
  for (std::uint32_t s = 0; s < fat_sectors; ++s) fat[s] = layout::fat_sector;
  for (std::uint32_t s = 0; s < difat_sectors; ++s) fat[first_difat + s] = layout::difat_sector;
  put_chain(fat, first_directory, directory_sectors);
  put_chain(fat, first_minifat, minifat_sectors);
  put_chain(fat, first_mini_stream, mini_stream_sectors);
  // Large streams are placed back to back in entry order, each as one contiguous chain.
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    if (entries[i].is_storage || entries[i].data.empty() || planned[i].mini) continue;
    const std::uint64_t count = ceil_div(entries[i].data.size(), sector_size);
    planned[i].start = next_stream_sector;
    put_chain(fat, next_stream_sector, count);
    next_stream_sector += static_cast<std::uint32_t>(count);
  }
  std::vector<std::uint32_t> minifat(as_size(minifat_sectors * entries_per_sector), layout::free_sector);
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    if (!planned[i].mini) continue;
    put_chain(minifat, planned[i].start, ceil_div(entries[i].data.size(), layout::mini_sector_size));
  }
  // Without small streams there is no mini stream, so the root's start is end_of_chain.
  planned[0].start = mini_sectors == 0 ? layout::end_of_chain : first_mini_stream;

  // The header.
  std::vector<std::uint8_t> header(layout::header_size, 0);
  std::memcpy(header.data(), layout::signature, sizeof layout::signature);
  put_u16(header, layout::header_minor_version_offset, layout::minor_version);
  put_u16(header, layout::header_major_version_offset, layout::major_version_3);
  put_u16(header, layout::header_byte_order_offset, layout::byte_order_mark);
  put_u16(header, layout::header_sector_shift_offset, layout::sector_shift_version_3);
  put_u16(header, layout::header_mini_sector_shift_offset, layout::mini_sector_shift);
  put_u32(header, layout::header_fat_sector_count_offset, static_cast<std::uint32_t>(fat_sectors));
  put_u32(header, layout::header_first_directory_sector_offset, first_directory);
  put_u32(header, layout::header_mini_stream_cutoff_offset, layout::mini_stream_cutoff);
  put_u32(header, layout::header_first_minifat_sector_offset,
          minifat_sectors == 0 ? layout::end_of_chain : first_minifat);
  put_u32(header, layout::header_minifat_sector_count_offset, static_cast<std::uint32_t>(minifat_sectors));
  put_u32(header, layout::header_first_difat_sector_offset,
          difat_sectors == 0 ? layout::end_of_chain : first_difat);
  put_u32(header, layout::header_difat_sector_count_offset, static_cast<std::uint32_t>(difat_sectors));
  // The header's DIFAT lists the first FAT sectors, numbered 0, 1, 2 and so on because the FAT
  // comes first; unused slots are free.
  for (std::uint32_t k = 0; k < layout::header_difat_entries; ++k) {
    put_u32(header, layout::header_difat_offset + 4 * k, k < fat_sectors ? k : layout::free_sector);
  }
  // The out calls must follow file order: header, FAT, DIFAT, directory, MiniFAT, mini stream,
  // large streams. Nothing is emitted before this point, so every failure above leaves out
  // uncalled.
  out(header);
  emit_table(fat, out);

  // DIFAT sectors: the FAT sectors past the header's, 127 a sector, then the next one's number.
  std::vector<std::uint32_t> difat(as_size(difat_sectors * entries_per_sector), layout::free_sector);
  // FAT sector k past the header's goes to DIFAT slot k minus the header count: slot 130 lands in
  // DIFAT sector 1 at position 3, index 131, since each sector holds 127 numbers and then a link.
  for (std::uint64_t k = layout::header_difat_entries; k < fat_sectors; ++k) {
    const std::uint64_t slot = k - layout::header_difat_entries;
    difat[as_size((slot / fat_slots_per_difat_sector) * entries_per_sector + slot % fat_slots_per_difat_sector)] =
        static_cast<std::uint32_t>(k);
  }
  // The last entry of each DIFAT sector links to the next one, or ends the chain in the final
  // sector.
  for (std::uint64_t d = 0; d < difat_sectors; ++d) {
    difat[as_size(d * entries_per_sector + fat_slots_per_difat_sector)] =
        d + 1 == difat_sectors ? layout::end_of_chain : static_cast<std::uint32_t>(first_difat + d + 1);
  }
  emit_table(difat, out);

  std::vector<std::uint8_t> directory(as_size(directory_sectors * sector_size), 0);
  // Slots past the last entry fill the rest of the last directory sector as empty entries.
  for (std::uint32_t i = 0; i < directory_sectors * directory_entries_per_sector; ++i) {
    const std::span<std::uint8_t> slot(directory.data() + i * layout::entry_size, layout::entry_size);
    if (i < entry_count) {
      // The root's size is the whole mini stream, with each small stream rounded up to its mini
      // sectors.
      put_entry(slot, entries[i], i == 0, planned[i], mini_sectors * layout::mini_sector_size);
    } else {
      put_empty_entry(slot);
    }
  }
  out(directory);
  emit_table(minifat, out);

  // The mini stream, then the large streams, each padded with zeros to its last sector.
  static constexpr std::uint8_t zeros[sector_size] = {};
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    if (!planned[i].mini) continue;
    out(entries[i].data);
    const std::size_t tail = entries[i].data.size() % layout::mini_sector_size;
    // Padding each small stream to its mini sector keeps the next one at the mini sector the
    // MiniFAT gives it.
    if (tail != 0) out({zeros, layout::mini_sector_size - tail});
  }
  // The mini stream is padded to whole sectors so that large streams begin on a boundary: with
  // 64-byte mini sectors, 3 of them make 192 bytes and take 320 bytes of padding.
  if (const std::uint64_t tail = (mini_sectors * layout::mini_sector_size) % sector_size; tail != 0) {
    out({zeros, as_size(sector_size - tail)});
  }
  for (std::uint32_t i = 1; i < entry_count; ++i) {
    if (entries[i].is_storage || entries[i].data.empty() || planned[i].mini) continue;
    out(entries[i].data);
    // A 5000-byte stream fills 10 sectors, the last padded with 120 zeros.
    if (const std::size_t tail = entries[i].data.size() % sector_size; tail != 0) {
      out({zeros, sector_size - tail});
    }
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> compound_file_bytes(
    std::span<const WriteEntry> entries, std::uint64_t most_bytes) {
  std::vector<std::uint8_t> bytes;
  // Room for the streams, each rounded up to its sector, and the tables around them.
  std::uint64_t expected = layout::header_size + sector_size;
  for (const WriteEntry& entry : entries) {
    expected += layout::entry_size + (entry.data.size() + sector_size - 1) / sector_size * sector_size;
  }
  bytes.reserve(static_cast<std::size_t>(std::min(expected, most_bytes)));
  auto written = write_compound_file(entries, most_bytes, [&](std::span<const std::uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  });
  // The writer fails before its first out call, so on failure the buffer is still empty and is
  // dropped.
  if (!written) return std::unexpected(std::move(written.error()));
  return bytes;
}

}  // namespace cfb
