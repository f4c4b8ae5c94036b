#include "cfb/chain.hpp"

#include "cfb/layout.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {
namespace {

[[nodiscard]] bool is_valid_next(std::uint32_t next, std::size_t table_length) noexcept {
  return next == layout::end_of_chain ||
         (next <= layout::max_regular_sector && next < table_length);
}

}  // namespace

std::expected<std::uint32_t, Error> next_sector(std::span<const std::uint32_t> fat,
                                                std::uint32_t sector) {
  if (sector >= fat.size()) {
    return fail("Found reference to sector " + dec(sector) + ", but FAT has only " +
                dec(fat.size()) + " entries");
  }
  const std::uint32_t next = fat[sector];
  if (!is_valid_next(next, fat.size())) return fail("next_id (" + dec(next) + ") is invalid");
  return next;
}

std::expected<std::vector<std::uint32_t>, Error> sector_chain(std::span<const std::uint32_t> fat,
                                                              std::uint32_t start) {
  std::vector<std::uint32_t> sectors;
  std::uint32_t current = start;
  while (current != layout::end_of_chain) {
    sectors.push_back(current);
    const auto next = next_sector(fat, current);
    if (!next) return std::unexpected(next.error());
    if (*next == start) return fail("Chain contained duplicate sector id " + dec(*next));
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
    if (current >= minifat.size()) {
      return fail("Found reference to mini sector " + dec(current) + ", but MiniFAT has only " +
                  dec(minifat.size()) + " entries");
    }
    const std::uint32_t next = minifat[current];
    if (!is_valid_next(next, minifat.size())) return fail("next_id (" + dec(next) + ") is invalid");
    if (next == start) return fail("Minichain contained duplicate sector id " + dec(next));
    current = next;
  }
  return sectors;
}

}  // namespace cfb::detail
