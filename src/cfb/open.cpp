// Opening a compound file: the check groups in their fixed order, each stopping at its first
// fault.
#include "cfb/chain.hpp"
#include "cfb/checks.hpp"
#include "cfb/compound_file.hpp"

namespace cfb {

// Runs the check groups in a fixed order: header, DIFAT, FAT, directory, directory tree, MiniFAT.
// Each group needs the result of the group before it. The first failure is returned unchanged.
std::expected<CompoundFile, Error> CompoundFile::open(ImageView image) {
  const auto header = detail::check_header(image);
  if (!header) return std::unexpected(header.error());
  const detail::Geometry geometry = detail::geometry_of(image, header->sector_size);
  const auto difat = detail::read_difat(image, *header, geometry);
  if (!difat) return std::unexpected(difat.error());
  auto fat = detail::read_fat(image, *difat, geometry);
  if (!fat) return std::unexpected(fat.error());
  auto entries = detail::read_directory(image, *header, geometry, *fat);
  if (!entries) return std::unexpected(entries.error());
  if (auto tree = detail::check_directory_tree(*entries); !tree) {
    return std::unexpected(tree.error());
  }
  // The first directory entry is passed as the root. Its size caps the MiniFAT length.
  auto minifat = detail::read_minifat(image, *header, geometry, *fat, entries->front());
  if (!minifat) return std::unexpected(minifat.error());
  // The mini stream's chain is kept as an expected value and not checked here. A failure is stored
  // and is reported only when a read of a small stream needs it.
  auto mini_stream = detail::sector_chain(*fat, entries->front().start_sector);
  return CompoundFile(image, header->sector_size, std::move(*fat), std::move(*minifat),
                      std::move(*entries), std::move(mini_stream));
}

}  // namespace cfb
