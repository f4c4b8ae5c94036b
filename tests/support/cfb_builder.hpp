// Writes MS-CFB compound files in code: a valid image from a tree of storages and streams, plus
// a map of where every structure landed so tests can corrupt single fields afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct CfbNode {
  enum class Kind { storage, stream };
  std::string name;  // UTF-8; written as UTF-16
  Kind kind = Kind::storage;
  std::vector<std::uint8_t> data;  // streams only
  std::vector<CfbNode> children;   // storages only
};

[[nodiscard]] CfbNode storage(std::string name, std::vector<CfbNode> children = {});
[[nodiscard]] CfbNode stream(std::string name, std::vector<std::uint8_t> data);
[[nodiscard]] CfbNode stream(std::string name, std::string_view data);

enum class SiblingShape {
  balanced,  // a balanced binary tree over the children in compound-file name order
  chain,     // every child the right sibling of the one before it: a tree as deep as it is long
};

struct CfbOptions {
  int major_version = 3;  // 3: 512-byte sectors, 4: 4096-byte sectors
  SiblingShape shape = SiblingShape::balanced;
  // false keeps the children in the order given (to build trees whose name order is wrong)
  bool sort_children = true;
  // FAT sectors past this many are listed in DIFAT sectors instead of the header
  std::uint32_t header_difat_slots = 109;
};

/// A built image and where its parts are. Offsets are byte offsets into `bytes`.
struct CfbImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t sector_size = 512;
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> difat_sectors;
  std::vector<std::uint32_t> directory_sectors;
  std::vector<std::uint32_t> minifat_sectors;
  std::vector<std::uint32_t> mini_stream_sectors;  // the root entry's chain, in order
  std::vector<std::string> entry_paths;  // by entry index: "/" for the root, "/R1", "/R1/Data"

  [[nodiscard]] std::size_t sector_offset(std::uint32_t sector) const;
  [[nodiscard]] std::size_t entry_offset(std::uint32_t entry_index) const;  // the 128-byte slot
  [[nodiscard]] std::uint32_t entry_index(std::string_view path) const;     // aborts if unknown
  [[nodiscard]] std::size_t fat_entry_offset(std::uint32_t index) const;
  [[nodiscard]] std::size_t minifat_entry_offset(std::uint32_t index) const;
  [[nodiscard]] std::uint32_t start_sector(std::string_view path) const;

  [[nodiscard]] std::uint32_t get_u32(std::size_t offset) const;
  // Writes little-endian values in place; the image grows with 0x00 bytes when needed.
  void put_u8(std::size_t offset, std::uint8_t value);
  void put_u16(std::size_t offset, std::uint16_t value);
  void put_u32(std::size_t offset, std::uint32_t value);
  void put_u64(std::size_t offset, std::uint64_t value);
};

/// Builds a valid image. `root` must be a storage; its name is written as given ("Root Entry"
/// when empty). Names take at most 31 UTF-16 code units; a UTF-8-encoded surrogate code point
/// (ED A0 80 ...) is written as that lone UTF-16 unit. Children become entries breadth first:
/// the root's children are entries 1..n in name order (or given order), then their children.
/// Sectors: FAT, DIFAT, directory, MiniFAT, mini stream, then the large streams in entry order.
/// Misuse (a stream as root, a name too long, a version other than 3 or 4) aborts.
[[nodiscard]] CfbImage build_cfb(const CfbNode& root, const CfbOptions& options = {});

}  // namespace test_support
