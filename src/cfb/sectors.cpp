/*
 * Maps sector numbers to image offsets and reads whole sectors or byte ranges. Every read first
 * checks that the range fits in the image size. append_image then copies the stored bytes and pads
 * anything past them with 0xFF. read_image and read_sector replace their output, and
 * read_table_sector decodes the bytes into 4-byte entries.
 */
#include "cfb/sectors.hpp"

#include <algorithm>

#include "cfb/byte_cursor.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {
namespace {

// What the working image holds past the stored bytes of a short file.
constexpr std::uint8_t fill_byte = 0xFF;

// Compares length with size minus offset rather than adding offset and length, so the sum cannot
// wrap. The offset is checked first, so the subtraction cannot underflow.
[[nodiscard]] bool image_holds(ImageView image, std::uint64_t offset,
                               std::uint64_t length) noexcept {
  return offset <= image.size() && length <= image.size() - offset;
}

}  // namespace

Geometry geometry_of(ImageView image, std::uint32_t sector_size) noexcept {
  // The header takes the first sector's place. A 1536-byte image with 512-byte sectors gives 1535
  // / 512 = 2 sectors, and 1537 bytes gives 3, the last one partial. An empty image gives 0 and
  // avoids 0 - 1.
  const std::uint64_t count = image.size() == 0 ? 0 : (image.size() - 1) / sector_size;
  return {sector_size, count};
}

std::uint64_t sector_offset(std::uint32_t sector, std::uint32_t sector_size) noexcept {
  // The add is done in 64 bits, so 0xFFFFFFFA + 1 cannot wrap. With 512-byte sectors, sector 0
  // begins at 512.
  return (std::uint64_t{sector} + 1) * sector_size;
}

std::expected<void, Error> require_sector(ImageView image, std::uint32_t sector_size,
                                          std::uint32_t sector) {
  if (!image_holds(image, sector_offset(sector, sector_size), sector_size)) {
    return fail(fill_failure);
  }
  return {};
}

std::expected<void, Error> read_image(ImageView image, std::uint64_t offset, std::size_t length,
                                      std::vector<std::uint8_t>& out) {
  if (!image_holds(image, offset, length)) return fail(fill_failure);
  out.clear();
  append_image(image, offset, length, out);
  return {};
}

std::expected<void, Error> read_sector(ImageView image, std::uint32_t sector_size,
                                       std::uint32_t sector, std::vector<std::uint8_t>& out) {
  return read_image(image, sector_offset(sector, sector_size), sector_size, out);
}

std::expected<void, Error> read_table_sector(ImageView image, std::uint32_t sector_size,
                                             std::uint32_t sector,
                                             std::vector<std::uint32_t>& entries) {
  std::vector<std::uint8_t> bytes;
  if (auto read = read_sector(image, sector_size, sector, bytes); !read) return read;
  entries.clear();
  ByteCursor cursor(bytes);
  while (const auto entry = cursor.u32le()) entries.push_back(*entry);
  return {};
}

void append_image(ImageView image, std::uint64_t offset, std::size_t length,
                  std::vector<std::uint8_t>& out) {
  const auto stored = image.stored();
  // Copies only the part that lies inside the stored bytes. An offset at or past the stored end
  // copies nothing.
  const std::uint64_t stored_end = std::min<std::uint64_t>(offset + length, stored.size());
  if (offset < stored_end) {
    out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(offset),
               stored.begin() + static_cast<std::ptrdiff_t>(stored_end));
  }
  const std::uint64_t copied = offset < stored_end ? stored_end - offset : 0;
  // The rest is filled with 0xFF. For example, with 1000 stored bytes, offset 900 and length 512,
  // 100 bytes are copied and 412 are filled.
  out.insert(out.end(), static_cast<std::size_t>(length - copied), fill_byte);
}

}  // namespace cfb::detail
