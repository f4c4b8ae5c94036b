// Following chains of sectors through the FAT and of mini sectors through the MiniFAT.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "cfb/compound_file.hpp"

namespace cfb::detail {

/// The FAT entry of `sector`, which must be the end of the chain or a sector below the FAT's
/// length. Fails with "Found reference to sector {}, but FAT has only {} entries" or
/// "next_id ({}) is invalid".
[[nodiscard]] std::expected<std::uint32_t, Error> next_sector(std::span<const std::uint32_t> fat,
                                                              std::uint32_t sector);

/// The sectors of the chain from `start` up to the end-of-chain mark (`start` itself being the
/// mark gives no sector). Each step is checked by `next_sector`; a chain that comes back to
/// `start` fails with "Chain contained duplicate sector id {}". The FAT must have passed the
/// opening checks: with no sector pointed to twice, a loop can only run back through `start`,
/// so the walk ends within the FAT's length.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, Error> sector_chain(
    std::span<const std::uint32_t> fat, std::uint32_t start);

/// The same for mini sectors through the checked MiniFAT, with the messages "Found reference
/// to mini sector {}, but MiniFAT has only {} entries", "next_id ({}) is invalid" and
/// "Minichain contained duplicate sector id {}".
[[nodiscard]] std::expected<std::vector<std::uint32_t>, Error> mini_sector_chain(
    std::span<const std::uint32_t> minifat, std::uint32_t start);

}  // namespace cfb::detail
