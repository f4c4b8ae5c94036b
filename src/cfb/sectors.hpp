// Reading sectors out of the working image. The image may be longer than the bytes that are
// stored (ImageView): the missing bytes read as 0xFF without being allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "cfb/compound_file.hpp"

namespace cfb::detail {

struct Geometry {
  std::uint32_t sector_size;
  std::uint64_t sector_count;  // (image size - 1) / sector size: the last one may be partial
};

[[nodiscard]] Geometry geometry_of(ImageView image, std::uint32_t sector_size) noexcept;

/// Sector n begins after the header sector, at (n + 1) * sector size.
[[nodiscard]] std::uint64_t sector_offset(std::uint32_t sector, std::uint32_t sector_size) noexcept;

/// Succeeds when the image holds the whole of `sector` (stored or fill); otherwise fails with
/// "failed to fill whole buffer", which only happens to the partial last sector of an image
/// that is not padded.
[[nodiscard]] std::expected<void, Error> require_sector(ImageView image, std::uint32_t sector_size,
                                                        std::uint32_t sector);

/// Replaces `out` with the `length` bytes at `offset`, the fill applied; fails with "failed to
/// fill whole buffer" when the image ends before them.
[[nodiscard]] std::expected<void, Error> read_image(ImageView image, std::uint64_t offset,
                                                    std::size_t length,
                                                    std::vector<std::uint8_t>& out);

/// Replaces `out` with the bytes of one whole sector.
[[nodiscard]] std::expected<void, Error> read_sector(ImageView image, std::uint32_t sector_size,
                                                     std::uint32_t sector,
                                                     std::vector<std::uint8_t>& out);

/// Replaces `entries` with the 4-byte entries of one whole sector of a FAT, MiniFAT or DIFAT.
[[nodiscard]] std::expected<void, Error> read_table_sector(ImageView image,
                                                           std::uint32_t sector_size,
                                                           std::uint32_t sector,
                                                           std::vector<std::uint32_t>& entries);

/// Appends `length` bytes at `offset`, the fill applied. The image must hold them.
void append_image(ImageView image, std::uint64_t offset, std::size_t length,
                  std::vector<std::uint8_t>& out);

}  // namespace cfb::detail
