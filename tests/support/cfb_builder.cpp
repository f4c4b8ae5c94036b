/*
 * Builds compound file (CFB) images in memory for tests. A tree of storage and stream nodes is
 * laid out breadth first as directory entries, streams below the cutoff go into the mini stream,
 * and the rest get their own sector runs. The FAT, MiniFAT and DIFAT are then sized and written to
 * match. Sectors are numbered in a fixed order (FAT, DIFAT, directory, MiniFAT, mini stream, then
 * the large streams), so every chain is one contiguous run. The returned image keeps the sector
 * lists and entry paths. Its offset helpers and put_ methods let a test find a field by path and
 * overwrite bytes. Misuse prints a message and aborts.
 */
#include "support/cfb_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cfb/name_order.hpp"
#include "support/cfb_layout.hpp"

namespace test_support {
namespace {

using namespace cfb_layout;

// Aborting stops a test at the bad builder input, rather than letting it go on with a half-built
// image.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "build_cfb: %s\n", what);
  std::abort();
}

// Rounds up: ceil_div(0, 512) is 0 and ceil_div(513, 512) is 2.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// All fields are written little-endian, low byte first.
void write_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void write_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void write_u64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Lenient on purpose: surrogates encoded in three bytes pass through, so tests can write names
// that are not valid UTF-16.
std::u16string to_utf16(std::string_view utf8) {
  // Continuation bytes are masked but not checked. For example, the code point 0x1F600 minus
  // 0x10000 is 0xF600, which becomes the pair 0xD800 + 0x3D and 0xDC00 + 0x200.
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    char32_t cp = lead;
    if (lead >= 0xF0) {
      length = 4;
      cp = lead & 0x07U;
    } else if (lead >= 0xE0) {
      length = 3;
      cp = lead & 0x0FU;
    } else if (lead >= 0xC0) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0x80) {
      misuse("name is not UTF-8");
    }
    // Rejects a sequence whose lead byte promises more bytes than remain.
    if (length > utf8.size() - i) misuse("name is not UTF-8");
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
    }
    i += length;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  // The limit counts UTF-16 units, so a surrogate pair uses two of the 31.
  if (out.size() > max_name_units) misuse("name longer than 31 UTF-16 code units");
  return out;
}

// node points into the caller's tree, which must outlive the build. left, right and child are
// entry indices, with no_stream meaning no link. start is a sector, or a mini sector for short
// streams.
struct Entry {
  const CfbNode* node = nullptr;
  std::u16string name;
  std::uint8_t type = type_storage;
  std::uint32_t left = no_stream;
  std::uint32_t right = no_stream;
  std::uint32_t child = no_stream;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

// Links the children at entries [first, first + count) into a sibling tree and returns its root.
std::uint32_t link_siblings(std::vector<Entry>& entries, std::uint32_t first, std::uint32_t count,
                            SiblingShape shape) {
  // No children leaves the parent's child field as no_stream.
  if (count == 0) return no_stream;
  if (shape == SiblingShape::chain) {
    // Each child's right sibling is the next one, which makes a right-leaning list as deep as
    // count.
    for (std::uint32_t i = 0; i + 1 < count; ++i) entries[first + i].right = first + i + 1;
    return first;
  }
  // Balanced: the middle of each range is the root of its subtree; explicit stack, since a
  // benchmark builds storages with thousands of children.
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t* link;
  };
  std::uint32_t root = no_stream;
  // Each range's link points at the field that takes its subtree's root; the first one fills root.
  // entries is never resized in this function, so pointers into it do not go stale.
  std::vector<Range> pending{{0, count, &root}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    if (range.begin >= range.end) continue;
    // With count 5 the root is 2, its left subtree [0, 2) has root 1, and its right subtree [3, 5)
    // has root 4.
    const std::uint32_t middle = range.begin + (range.end - range.begin) / 2;
    Entry& entry = entries[first + middle];
    *range.link = first + middle;
    pending.push_back({range.begin, middle, &entry.left});
    pending.push_back({middle + 1, range.end, &entry.right});
  }
  return root;
}

// Marks the sectors [first, first + count) as one chain.
void chain_run(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto sector = static_cast<std::uint32_t>(first + i);
    // Counting 3 from sector 10 links 10 → 11 → 12 and marks 12 as end of chain.
    table[sector] = i + 1 < count ? sector + 1 : end_of_chain;
  }
}

}  // namespace

CfbNode storage(std::string name, std::vector<CfbNode> children) {
  CfbNode node;
  node.name = std::move(name);
  node.kind = CfbNode::Kind::storage;
  node.children = std::move(children);
  return node;
}

CfbNode stream(std::string name, std::vector<std::uint8_t> data) {
  CfbNode node;
  node.name = std::move(name);
  node.kind = CfbNode::Kind::stream;
  node.data = std::move(data);
  return node;
}

CfbNode stream(std::string name, std::string_view data) {
  return stream(std::move(name), std::vector<std::uint8_t>(data.begin(), data.end()));
}

CfbImage build_cfb(const CfbNode& root, const CfbOptions& options) {
  if (options.major_version != 3 && options.major_version != 4) misuse("major version not 3 or 4");
  if (options.header_difat_slots > header_difat_entries)
    misuse("more than 109 header DIFAT slots");
  if (root.kind != CfbNode::Kind::storage) misuse("the root must be a storage");

  CfbImage image;
  const std::uint32_t sector_size = options.major_version == 3 ? 512 : 4096;
  // Each of these tables holds 4-byte sector numbers: 128 per sector in version 3 and 1024 in
  // version 4.
  const std::uint32_t per_sector = sector_size / 4;  // FAT, MiniFAT and DIFAT entries per sector
  const std::uint32_t entries_per_sector = sector_size / static_cast<std::uint32_t>(entry_size);
  image.sector_size = sector_size;

  // Directory entries, breadth first: each storage's children get consecutive indices.
  std::vector<Entry> entries;
  // An empty root name falls back to "Root Entry". The root's path is "/".
  entries.push_back({&root, to_utf16(root.name.empty() ? "Root Entry" : root.name), type_root});
  image.entry_paths.emplace_back("/");
  std::vector<const CfbNode*> children;
  // entries grows inside the loop, so every storage is visited after its parent, breadth first.
  // node is a reference into the caller's tree, so push_back cannot invalidate it.
  for (std::size_t parent = 0; parent < entries.size(); ++parent) {
    const CfbNode& node = *entries[parent].node;
    if (node.kind == CfbNode::Kind::stream) {
      if (!node.children.empty()) misuse("a stream with children");
      continue;
    }
    children.clear();
    for (const CfbNode& child : node.children) children.push_back(&child);
    if (options.sort_children) {
      // A stable sort leaves children with equal names in caller order. With sort_children off,
      // the caller's order is used as it stands.
      std::stable_sort(children.begin(), children.end(), [](const CfbNode* a, const CfbNode* b) {
        return cfb::compare_names(a->name, b->name) < 0;
      });
    }
    const auto first = static_cast<std::uint32_t>(entries.size());
    // Root children get "/name"; deeper ones get the parent path, a slash and the name.
    const std::string prefix = parent == 0 ? "/" : image.entry_paths[parent] + "/";
    for (const CfbNode* child : children) {
      const bool is_stream = child->kind == CfbNode::Kind::stream;
      entries.push_back({child, to_utf16(child->name), is_stream ? type_stream : type_storage});
      image.entry_paths.push_back(prefix + child->name);
    }
    const std::uint32_t root_of_children =
        link_siblings(entries, first, static_cast<std::uint32_t>(children.size()), options.shape);
    entries[parent].child = root_of_children;
  }

  // Stream placement: below the cutoff in the mini stream, otherwise in regular sectors.
  std::uint64_t mini_sector_count = 0;
  std::uint64_t large_sector_count = 0;
  for (Entry& entry : entries) {
    if (entry.type != type_stream) continue;
    entry.size = entry.node->data.size();
    // Empty streams take no sectors and start at end_of_chain.
    if (entry.size == 0) {
      entry.start = end_of_chain;
    } else if (entry.size < mini_stream_cutoff) {
      entry.start = static_cast<std::uint32_t>(mini_sector_count);
      mini_sector_count += ceil_div(entry.size, mini_sector_size);
    } else {
      // The start of a large stream is set only after every other region has its sector numbers.
      large_sector_count += ceil_div(entry.size, sector_size);
    }
  }

  const std::uint64_t directory_count = ceil_div(entries.size(), entries_per_sector);
  const std::uint64_t minifat_count = ceil_div(mini_sector_count * 4, sector_size);
  const std::uint64_t mini_stream_count =
      ceil_div(mini_sector_count * mini_sector_size, sector_size);
  const std::uint64_t content_count =
      directory_count + minifat_count + mini_stream_count + large_sector_count;

  // The FAT must also cover its own sectors and the DIFAT sectors that list it.
  const std::uint32_t header_slots = options.header_difat_slots;
  // Each DIFAT sector lists per_sector − 1 FAT sectors; its last slot links to the next DIFAT
  // sector.
  auto difat_count_for = [&](std::uint64_t fat_count) -> std::uint64_t {
    return fat_count > header_slots ? ceil_div(fat_count - header_slots, per_sector - 1) : 0;
  };
  std::uint64_t fat_count = ceil_div(content_count, per_sector);
  // Adding FAT sectors adds sectors that must be covered too. With 128 entries per sector, content
  // 200 needs 2 FAT sectors (256 ≥ 202), but content 255 needs 3, because 256 < 257.
  while (fat_count * per_sector < content_count + fat_count + difat_count_for(fat_count)) {
    ++fat_count;
  }
  const std::uint64_t difat_count = difat_count_for(fat_count);
  const std::uint64_t sector_count = content_count + fat_count + difat_count;
  if (sector_count > 0xFFFFFFFAULL) misuse("image too large");

  // Sector numbers, in file order.
  std::uint32_t next = 0;
  // Numbers run on from next, so the order of the allocate calls below is the order of regions in
  // the file.
  auto allocate = [&next](std::vector<std::uint32_t>& list, std::uint64_t count) {
    list.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) list.push_back(next++);
  };
  allocate(image.fat_sectors, fat_count);
  allocate(image.difat_sectors, difat_count);
  allocate(image.directory_sectors, directory_count);
  allocate(image.minifat_sectors, minifat_count);
  allocate(image.mini_stream_sectors, mini_stream_count);

  // Sized to whole FAT sectors; entries past the last used sector stay free.
  std::vector<std::uint32_t> fat(static_cast<std::size_t>(fat_count * per_sector), free_sector);
  for (std::uint32_t sector : image.fat_sectors) fat[sector] = fat_sector;
  for (std::uint32_t sector : image.difat_sectors) fat[sector] = difat_sector;
  // front() is called only when the region exists, since its list is otherwise empty.
  if (directory_count > 0) chain_run(fat, image.directory_sectors.front(), directory_count);
  if (minifat_count > 0) chain_run(fat, image.minifat_sectors.front(), minifat_count);
  if (mini_stream_count > 0) chain_run(fat, image.mini_stream_sectors.front(), mini_stream_count);
  for (Entry& entry : entries) {
    if (entry.type != type_stream || entry.size < mini_stream_cutoff) continue;
    const std::uint64_t count = ceil_div(entry.size, sector_size);
    // Large streams follow the mini stream, each getting the next run of sectors in entry order.
    entry.start = next;
    chain_run(fat, next, count);
    next += static_cast<std::uint32_t>(count);
  }
  // The root entry holds the mini stream's start and its size, counted in whole mini sectors
  // rather than as the sum of the stream sizes.
  entries[0].start = mini_stream_count > 0 ? image.mini_stream_sectors.front() : end_of_chain;
  entries[0].size = mini_sector_count * mini_sector_size;

  // The extra sector is the header, so sector n begins at (n + 1) × sector_size, as sector_offset
  // assumes. Bytes not written below stay zero.
  image.bytes.assign(static_cast<std::size_t>((sector_count + 1) * sector_size), 0);
  std::vector<std::uint8_t>& bytes = image.bytes;

  // Header.
  static constexpr std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(bytes.data(), signature, sizeof signature);
  write_u16(bytes, header_minor_version_offset, 0x003E);
  write_u16(bytes, header_major_version_offset, static_cast<std::uint16_t>(options.major_version));
  write_u16(bytes, header_byte_order_offset, 0xFFFE);
  write_u16(bytes, header_sector_shift_offset, options.major_version == 3 ? 9 : 12);
  write_u16(bytes, header_mini_sector_shift_offset, 6);
  // Number of directory sectors: always 0 in version 3.
  write_u32(bytes, header_directory_sector_count_offset,
            options.major_version == 3 ? 0 : static_cast<std::uint32_t>(directory_count));
  write_u32(bytes, header_fat_sector_count_offset, static_cast<std::uint32_t>(fat_count));
  // front() always exists here, because the root entry alone needs one directory sector.
  write_u32(bytes, header_first_directory_sector_offset, image.directory_sectors.front());
  write_u32(bytes, header_mini_stream_cutoff_offset,
            static_cast<std::uint32_t>(mini_stream_cutoff));
  write_u32(bytes, header_first_minifat_sector_offset,
            minifat_count > 0 ? image.minifat_sectors.front() : end_of_chain);
  write_u32(bytes, header_minifat_sector_count_offset, static_cast<std::uint32_t>(minifat_count));
  write_u32(bytes, header_first_difat_sector_offset,
            difat_count > 0 ? image.difat_sectors.front() : end_of_chain);
  write_u32(bytes, header_difat_sector_count_offset, static_cast<std::uint32_t>(difat_count));

  // DIFAT: the header's slots first, then DIFAT sectors of (per_sector - 1) entries and a link.
  for (std::uint32_t slot = 0; slot < header_difat_entries; ++slot) {
    // Slots past header_difat_slots stay free even when more FAT sectors exist, which pushes the
    // rest into DIFAT sectors.
    const bool used = slot < header_slots && slot < fat_count;
    write_u32(bytes, header_difat_offset + 4 * slot, used ? image.fat_sectors[slot] : free_sector);
  }
  // Numbering in DIFAT sectors resumes at the first FAT sector not listed in the header.
  std::size_t listed = std::min<std::size_t>(header_slots, image.fat_sectors.size());
  for (std::size_t d = 0; d < image.difat_sectors.size(); ++d) {
    const std::size_t base = image.sector_offset(image.difat_sectors[d]);
    for (std::uint32_t slot = 0; slot + 1 < per_sector; ++slot) {
      const bool used = listed < image.fat_sectors.size();
      write_u32(bytes, base + 4 * slot, used ? image.fat_sectors[listed] : free_sector);
      if (used) ++listed;
    }
    const bool last = d + 1 == image.difat_sectors.size();
    // The last DIFAT sector ends the chain; each other one links to the next.
    write_u32(bytes, base + 4 * (per_sector - 1), last ? end_of_chain : image.difat_sectors[d + 1]);
  }

  // FAT.
  for (std::size_t i = 0; i < fat.size(); ++i) {
    write_u32(bytes, image.fat_entry_offset(static_cast<std::uint32_t>(i)), fat[i]);
  }

  // Directory: every slot written; unused ones all zero except for "no link" siblings and child.
  for (std::size_t i = 0; i < directory_count * entries_per_sector; ++i) {
    // Unused slots still get no_stream links, since zero would be a valid entry index.
    const std::size_t base = image.entry_offset(static_cast<std::uint32_t>(i));
    write_u32(bytes, base + entry_left_sibling_offset, no_stream);
    write_u32(bytes, base + entry_right_sibling_offset, no_stream);
    write_u32(bytes, base + entry_child_offset, no_stream);
    if (i >= entries.size()) continue;
    const Entry& entry = entries[i];
    // The name is written without its terminator; the zero bytes already present after it serve as
    // one.
    for (std::size_t k = 0; k < entry.name.size(); ++k) {
      write_u16(bytes, base + 2 * k, static_cast<std::uint16_t>(entry.name[k]));
    }
    // The length is in bytes and includes the terminator: "AB" gives 6.
    write_u16(bytes, base + entry_name_length_offset,
              static_cast<std::uint16_t>(2 * (entry.name.size() + 1)));
    bytes[base + entry_object_type_offset] = entry.type;
    // Every entry is coloured black, whatever shape the sibling tree has.
    bytes[base + entry_color_offset] = color_black;
    write_u32(bytes, base + entry_left_sibling_offset, entry.left);
    write_u32(bytes, base + entry_right_sibling_offset, entry.right);
    write_u32(bytes, base + entry_child_offset, entry.child);
    write_u32(bytes, base + entry_start_sector_offset, entry.start);
    write_u64(bytes, base + entry_stream_size_offset, entry.size);
  }

  // MiniFAT and the mini stream (contiguous, so each short stream is one run of bytes).
  std::vector<std::uint32_t> minifat(static_cast<std::size_t>(minifat_count * per_sector),
                                     free_sector);
  for (const Entry& entry : entries) {
    if (entry.type != type_stream || entry.size == 0 || entry.size >= mini_stream_cutoff) continue;
    chain_run(minifat, entry.start, ceil_div(entry.size, mini_sector_size));
    // The mini stream's sectors are contiguous, so a mini sector's bytes are found by a plain
    // offset from the first one.
    const std::size_t offset = image.sector_offset(image.mini_stream_sectors.front()) +
                               static_cast<std::size_t>(entry.start * mini_sector_size);
    // Only the stream's own bytes are copied; the rest of its last mini sector stays zero.
    std::memcpy(bytes.data() + offset, entry.node->data.data(), entry.node->data.size());
  }
  for (std::size_t i = 0; i < minifat.size(); ++i) {
    write_u32(bytes, image.minifat_entry_offset(static_cast<std::uint32_t>(i)), minifat[i]);
  }

  // Large streams, each on its own run of sectors.
  for (const Entry& entry : entries) {
    if (entry.type != type_stream || entry.size < mini_stream_cutoff) continue;
    // Each large stream is copied into its contiguous run; the tail of its last sector stays zero.
    std::memcpy(bytes.data() + image.sector_offset(entry.start), entry.node->data.data(),
                entry.node->data.size());
  }
  return image;
}

std::size_t CfbImage::sector_offset(std::uint32_t sector) const {
  // Sector 0 follows the header sector, so in a 512-byte image sector 3 starts at byte 2048.
  return (static_cast<std::size_t>(sector) + 1) * sector_size;
}

std::size_t CfbImage::entry_offset(std::uint32_t entry_index) const {
  const std::uint32_t per_sector = sector_size / static_cast<std::uint32_t>(entry_size);
  // Aborts when the index falls past the directory sectors the image has.
  if (entry_index / per_sector >= directory_sectors.size()) misuse("entry index out of range");
  return sector_offset(directory_sectors[entry_index / per_sector]) +
         (entry_index % per_sector) * entry_size;
}

// A linear search by path; a path that matches no entry aborts, so a mistyped path in a test stops
// it at once.
std::uint32_t CfbImage::entry_index(std::string_view path) const {
  for (std::size_t i = 0; i < entry_paths.size(); ++i) {
    if (entry_paths[i] == path) return static_cast<std::uint32_t>(i);
  }
  std::fprintf(stderr, "build_cfb: no entry at %.*s\n", static_cast<int>(path.size()), path.data());
  std::abort();
}

std::size_t CfbImage::fat_entry_offset(std::uint32_t index) const {
  const std::uint32_t per_sector = sector_size / 4;
  if (index / per_sector >= fat_sectors.size()) misuse("FAT index out of range");
  return sector_offset(fat_sectors[index / per_sector]) +
         4 * static_cast<std::size_t>(index % per_sector);
}

std::size_t CfbImage::minifat_entry_offset(std::uint32_t index) const {
  const std::uint32_t per_sector = sector_size / 4;
  if (index / per_sector >= minifat_sectors.size()) misuse("MiniFAT index out of range");
  return sector_offset(minifat_sectors[index / per_sector]) +
         4 * static_cast<std::size_t>(index % per_sector);
}

std::uint32_t CfbImage::start_sector(std::string_view path) const {
  // Read back from bytes, so the result reflects any put_ edits made since the build.
  return get_u32(entry_offset(entry_index(path)) + entry_start_sector_offset);
}

std::uint32_t CfbImage::get_u32(std::size_t offset) const {
  // Checked as two comparisons so that offset + 4 cannot wrap around.
  if (offset > bytes.size() || 4 > bytes.size() - offset) misuse("get_u32 past the end");
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

void CfbImage::put_u8(std::size_t offset, std::uint8_t value) {
  // The put_ methods grow the image with zeros, so a test can write past the current end.
  if (offset >= bytes.size()) bytes.resize(offset + 1, 0);
  bytes[offset] = value;
}

void CfbImage::put_u16(std::size_t offset, std::uint16_t value) {
  if (offset + 2 > bytes.size()) bytes.resize(offset + 2, 0);
  write_u16(bytes, offset, value);
}

void CfbImage::put_u32(std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) bytes.resize(offset + 4, 0);
  write_u32(bytes, offset, value);
}

void CfbImage::put_u64(std::size_t offset, std::uint64_t value) {
  if (offset + 8 > bytes.size()) bytes.resize(offset + 8, 0);
  write_u64(bytes, offset, value);
}

}  // namespace test_support
