// The test-image writer itself: where it puts things, read back by following its own tables.
#include "support/cfb_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_support::CfbImage;
using test_support::CfbOptions;
using test_support::SiblingShape;
using test_support::storage;
using test_support::stream;

// Marks the end of a FAT or MiniFAT chain. read_chain stops on it, and an empty stream's start
// sector holds it.
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
// Sibling or child pointer meaning no entry; in_order stops descending on it.
constexpr std::uint32_t no_entry = 0xFFFFFFFF;

// Fills byte i with seed + 7*i, wrapping mod 256 (seed 1 gives 1, 8, 15, ...), so a stream read
// back from the wrong place shows up as a mismatch.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

// Follows a FAT chain (or a MiniFAT chain inside the mini stream) and collects `size` bytes.
std::vector<std::uint8_t> read_chain(const CfbImage& image, std::uint32_t start, std::uint64_t size,
                                     bool mini) {
  std::vector<std::uint8_t> out;
  // Mini sectors are 64 bytes; regular sectors take the image's size (512 or 4096).
  const std::size_t unit = mini ? 64 : image.sector_size;
  for (std::uint32_t sector = start; sector != end_of_chain && out.size() < size;) {
    // A mini sector is placed by its index times 64 from the first mini stream sector. This holds
    // only while the builder lays the mini stream out contiguously: mini sector 3 sits 192 bytes
    // into it.
    const std::size_t offset =
        mini ? image.sector_offset(image.mini_stream_sectors.front()) + sector * unit
             : image.sector_offset(sector);
    out.insert(out.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               image.bytes.begin() + static_cast<std::ptrdiff_t>(offset + unit));
    // The next link comes from the same table the chain lives in.
    sector =
        image.get_u32(mini ? image.minifat_entry_offset(sector) : image.fat_entry_offset(sector));
  }
  out.resize(static_cast<std::size_t>(size));
  return out;
}

std::uint64_t entry_size(const CfbImage& image, const std::string& path) {
  // The 64-bit stream size sits at byte 0x78 of the entry and is read as two little-endian halves.
  const std::size_t offset = image.entry_offset(image.entry_index(path)) + 0x78;
  return image.get_u32(offset) | (std::uint64_t{image.get_u32(offset + 4)} << 32);
}

TEST(CfbBuilder, PlacesStreamsByCutoffInBothVersions) {
  // 100 bytes falls below the 4096-byte cutoff, so it goes to the mini stream; 5000 bytes goes to
  // regular FAT sectors.
  const auto small = pattern(100, 1);
  const auto large = pattern(5000, 2);
  const auto root =
      storage("Root Entry", {storage("R1", {stream("Data", small), stream("Big", large)}),
                             stream("Empty", std::vector<std::uint8_t>{})});
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    const CfbImage image = test_support::build_cfb(root, {.major_version = version});
    // Version 3 uses 512-byte sectors and version 4 uses 4096-byte sectors.
    const std::uint32_t sector_size = version == 3 ? 512 : 4096;
    ASSERT_EQ(image.sector_size, sector_size);
    // Each image is padded to a whole number of sectors.
    EXPECT_EQ(image.bytes.size() % sector_size, 0U);
    EXPECT_EQ(image.get_u32(0), 0xE011CFD0U);
    EXPECT_EQ(image.get_u32(0x1C) & 0xFFFF, 0xFFFEU);
    // The header fields checked here are the FAT sector count, the first directory sector, the
    // first MiniFAT sector and the first header DIFAT slot.
    EXPECT_EQ(image.get_u32(0x2C), image.fat_sectors.size());
    EXPECT_EQ(image.get_u32(0x30), image.directory_sectors.front());
    EXPECT_EQ(image.get_u32(0x3C), image.minifat_sectors.front());
    EXPECT_EQ(image.get_u32(0x4C), image.fat_sectors.front());
    // A FAT sector's own FAT entry carries the FAT-sector mark.
    EXPECT_EQ(image.get_u32(image.fat_entry_offset(image.fat_sectors.front())), 0xFFFFFFFDU);
    // Root entry: the mini stream is its chain, sized in whole mini sectors.
    EXPECT_EQ(image.start_sector("/"), image.mini_stream_sectors.front());
    // The 100-byte stream rounds up to two 64-byte mini sectors (128 bytes); the empty stream adds
    // nothing.
    EXPECT_EQ(entry_size(image, "/"), 128U);
    EXPECT_EQ(read_chain(image, image.start_sector("/R1/Data"), 100, true), small);
    EXPECT_EQ(read_chain(image, image.start_sector("/R1/Big"), 5000, false), large);
    EXPECT_EQ(entry_size(image, "/R1/Big"), 5000U);
    // An empty stream has no chain and size 0, even though it sits below the cutoff.
    EXPECT_EQ(image.start_sector("/Empty"), end_of_chain);
    EXPECT_EQ(entry_size(image, "/Empty"), 0U);
  }
}

TEST(CfbBuilder, ListsFatSectorsPastHeaderSlotsInDifatSectors) {
  // 300 KiB of large stream needs 5 FAT sectors in version 3; two go to the header.
  const auto data = pattern(300 * 1024, 3);
  const CfbImage image = test_support::build_cfb(storage("Root Entry", {stream("S", data)}),
                                                 {.header_difat_slots = 2});
  ASSERT_EQ(image.fat_sectors.size(), 5U);
  ASSERT_EQ(image.difat_sectors.size(), 1U);
  // The header at 0x44 points to the first DIFAT sector, and 0x48 counts DIFAT sectors.
  EXPECT_EQ(image.get_u32(0x44), image.difat_sectors.front());
  EXPECT_EQ(image.get_u32(0x48), 1U);
  EXPECT_EQ(image.get_u32(0x4C + 8), 0xFFFFFFFFU);  // third header slot unused
  const std::size_t difat = image.sector_offset(image.difat_sectors.front());
  // The DIFAT sector lists the three FAT sectors that did not fit in the two header slots, in
  // order.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(image.get_u32(difat + 4 * i), image.fat_sectors[2 + i]);
  EXPECT_EQ(image.get_u32(difat + 4 * 3), 0xFFFFFFFFU);
  // The last u32 of a 512-byte DIFAT sector (offset 508) links to the next DIFAT sector; there is
  // only one here, so it holds end_of_chain.
  EXPECT_EQ(image.get_u32(difat + 508), end_of_chain);
  // The DIFAT sector's own FAT entry carries the DIFAT mark.
  EXPECT_EQ(image.get_u32(image.fat_entry_offset(image.difat_sectors.front())), 0xFFFFFFFCU);
  EXPECT_EQ(read_chain(image, image.start_sector("/S"), data.size(), false), data);
}

// In-order walk of the sibling tree under `parent`, as names' paths.
std::vector<std::string> in_order(const CfbImage& image, const std::string& parent) {
  std::vector<std::string> names;
  std::vector<std::uint32_t> stack;
  // The walk starts at the parent's child pointer (entry byte 0x4C).
  std::uint32_t node = image.get_u32(image.entry_offset(image.entry_index(parent)) + 0x4C);
  // The walk is iterative with an explicit stack, so deep sibling chains do not recurse.
  while (node != no_entry || !stack.empty()) {
    // Descends through left siblings (0x44), pushing each node onto the stack.
    for (; node != no_entry; node = image.get_u32(image.entry_offset(node) + 0x44))
      stack.push_back(node);
    node = stack.back();
    stack.pop_back();
    names.push_back(image.entry_paths[node]);
    // After a node is visited, the walk continues into its right subtree (0x48).
    node = image.get_u32(image.entry_offset(node) + 0x48);
  }
  return names;
}

TEST(CfbBuilder, SiblingTreesFollowNameOrderAndShape) {
  const auto root = storage(
      "Root Entry", {storage("ccc"), storage("B"), storage("dd"), storage("a"), storage("EE")});
  // Shorter names come first, then names compare by upper-case form: "a" < "B", "DD" < "EE", and
  // "ccc" comes last.
  const std::vector<std::string> sorted = {"/a", "/B", "/dd", "/EE", "/ccc"};
  const CfbImage balanced = test_support::build_cfb(root);
  EXPECT_EQ(in_order(balanced, "/"), sorted);
  // The balanced shape roots the five siblings at the middle one, "dd".
  EXPECT_EQ(balanced.get_u32(balanced.entry_offset(0) + 0x4C), balanced.entry_index("/dd"));

  const CfbImage chain = test_support::build_cfb(root, {.shape = SiblingShape::chain});
  EXPECT_EQ(in_order(chain, "/"), sorted);
  // In a chain each entry is the previous one's right sibling, so the first entry has no left
  // sibling.
  EXPECT_EQ(chain.get_u32(chain.entry_offset(chain.entry_index("/a")) + 0x44), no_entry);

  // Without sorting, the tree keeps the order given, and the walk returns that order.
  const CfbImage given = test_support::build_cfb(root, {.sort_children = false});
  EXPECT_EQ(in_order(given, "/"), (std::vector<std::string>{"/ccc", "/B", "/dd", "/a", "/EE"}));
}

}  // namespace
