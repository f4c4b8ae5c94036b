// The opening checks of a compound file, one function per check group, in the order in which
// CompoundFile::open runs them. Each stops at the first fault and returns its message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "cfb/compound_file.hpp"
#include "cfb/layout.hpp"
#include "cfb/sectors.hpp"

namespace cfb::detail {

/// The header fields the reader uses.
struct Header {
  std::uint16_t major_version;
  std::uint32_t sector_size;
  std::uint32_t first_directory_sector;
  std::uint32_t first_minifat_sector;
  std::uint32_t first_difat_sector;  // a free mark already read as the end of the chain
  // The header's FAT sector numbers before its first free entry: difat[0, difat_count).
  std::array<std::uint32_t, layout::header_difat_entries> difat;
  std::size_t difat_count;
};

/// The FAT sectors listed by the header and the DIFAT chain, and the DIFAT chain's sectors.
struct Difat {
  std::vector<std::uint32_t> fat_sectors;  // trailing free entries dropped
  std::vector<std::uint32_t> difat_sectors;
};

/// Group 1: byte order, version, sector shifts, mini stream cutoff, header DIFAT entries.
[[nodiscard]] std::expected<Header, Error> check_header(ImageView image);

/// Group 2: follows the DIFAT chain and collects the DIFAT list.
[[nodiscard]] std::expected<Difat, Error> read_difat(ImageView image, const Header& header,
                                                     Geometry geometry);

/// Group 3: reads the FAT sectors of the DIFAT list, trims the FAT, re-marks the DIFAT and FAT
/// sectors, and checks every entry.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, Error> read_fat(ImageView image,
                                                                        const Difat& difat,
                                                                        Geometry geometry);

/// Groups 4 and 5: follows the directory chain and parses every slot of its sectors.
[[nodiscard]] std::expected<std::vector<DirectoryEntry>, Error> read_directory(
    ImageView image, const Header& header, Geometry geometry, std::span<const std::uint32_t> fat);

/// Group 6: walks the tree from the root entry and checks its shape, types and name order.
[[nodiscard]] std::expected<void, Error> check_directory_tree(
    std::span<const DirectoryEntry> entries);

/// Group 7: reads the MiniFAT along its FAT chain, trims it, and checks every entry.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, Error> read_minifat(
    ImageView image, const Header& header, Geometry geometry, std::span<const std::uint32_t> fat,
    const DirectoryEntry& root);

}  // namespace cfb::detail
