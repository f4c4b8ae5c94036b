/*
 * Follows a chain of sectors through a FAT or MiniFAT table, from a start sector to end_of_chain,
 * and returns the sectors in chain order. A reference past the table, a link that is neither
 * end_of_chain nor a regular sector in the table, or a link back to the start sector fails with a
 * message.
 */
#include "cfb/chain.hpp"

#include "cfb/layout.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {
namespace {

// A link is valid when it ends the chain, or names a regular sector that has an entry in the
// table.
[[nodiscard]] bool is_valid_next(std::uint32_t next, std::size_t table_length) noexcept {
  return next == layout::end_of_chain ||
         (next <= layout::max_regular_sector && next < table_length);
}

}  // namespace

std::expected<std::uint32_t, Error> next_sector(std::span<const std::uint32_t> fat,
                                                std::uint32_t sector) {
  if (sector >= fat.size()) {
    return fail("Found reference to sector {}, but FAT has only {} entries", sector, fat.size());
  }
  const std::uint32_t next = fat[sector];
  if (!is_valid_next(next, fat.size())) return fail("next_id ({}) is invalid", next);
  return next;
}

std::expected<std::vector<std::uint32_t>, Error> sector_chain(std::span<const std::uint32_t> fat,
                                                              std::uint32_t start) {
  std::vector<std::uint32_t> sectors;
  std::uint32_t current = start;
  // A start of end_of_chain gives an empty list.
  while (current != layout::end_of_chain) {
    sectors.push_back(current);
    const auto next = next_sector(fat, current);
    if (!next) return std::unexpected(next.error());
    // Only a link back to the start sector is caught here: with start 5 and links 5 -> 7 -> 5, the
    // chain fails when 7's link is read.
    if (*next == start) return fail("Chain contained duplicate sector id {}", *next);
    current = *next;
  }
  return sectors;
}

std::expected<std::vector<std::uint32_t>, Error> mini_sector_chain(
    std::span<const std::uint32_t> minifat, std::uint32_t start) {
  std::vector<std::uint32_t> sectors;
  std::uint32_t current = start;
  while (current != layout::end_of_chain) {
    sectors.push_back(current);
    // Does the same checks as next_sector, but names the MiniFAT in its messages.
    if (current >= minifat.size()) {
      return fail("Found reference to mini sector {}, but MiniFAT has only {} entries",
                  current, minifat.size());
    }
    const std::uint32_t next = minifat[current];
    if (!is_valid_next(next, minifat.size())) return fail("next_id ({}) is invalid", next);
    if (next == start) return fail("Minichain contained duplicate sector id {}", next);
    current = next;
  }
  return sectors;
}

}  // namespace cfb::detail
