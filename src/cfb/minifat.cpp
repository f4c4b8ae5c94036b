// Check group 7: the MiniFAT.
#include "cfb/chain.hpp"
#include "cfb/checks.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {

std::expected<std::vector<std::uint32_t>, Error> read_minifat(ImageView image, const Header& header,
                                                              Geometry geometry,
                                                              std::span<const std::uint32_t> fat,
                                                              const DirectoryEntry& root) {
  // A free mark as the first MiniFAT sector is not an end: it fails as a sector number.
  const auto chain = sector_chain(fat, header.first_minifat_sector);
  if (!chain) return std::unexpected(chain.error());
  std::vector<std::uint32_t> minifat;
  std::vector<std::uint32_t> entries;
  for (const std::uint32_t sector : *chain) {
    if (auto read = read_table_sector(image, geometry.sector_size, sector, entries); !read) {
      return std::unexpected(read.error());
    }
    minifat.insert(minifat.end(), entries.begin(), entries.end());
  }
  while (!minifat.empty() && minifat.back() == layout::free_sector) minifat.pop_back();
  // Permissive: entries past the mini stream's capacity could never be used and are cut off.
  const std::uint64_t capacity = root.size / layout::mini_sector_size;
  if (minifat.size() > capacity) minifat.resize(static_cast<std::size_t>(capacity));

  for (std::size_t index = 0; index < minifat.size(); ++index) {
    if (minifat[index] <= layout::max_regular_sector && minifat[index] >= minifat.size()) {
      return fail("Malformed MiniFAT (MiniFAT has {} entries, but mini sector {} points to {})",
                  minifat.size(), index, minifat[index]);
    }
  }
  std::vector<bool> pointed_to(minifat.size());
  for (const std::uint32_t entry : minifat) {
    if (entry > layout::max_regular_sector) continue;
    if (pointed_to[entry]) {
      return fail("Malformed MiniFAT (mini sector {} pointed to twice)", entry);
    }
    pointed_to[entry] = true;
  }
  return minifat;
}

}  // namespace cfb::detail
