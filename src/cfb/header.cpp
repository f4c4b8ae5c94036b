// Check group 1: the header.
#include "cfb/byte_cursor.hpp"
#include "cfb/checks.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {

std::expected<Header, Error> check_header(ImageView image) {
  std::vector<std::uint8_t> bytes;
  if (auto read = read_image(image, 0, layout::header_size, bytes); !read) {
    return std::unexpected(read.error());
  }
  const auto u16_at = [&bytes](std::size_t offset) { return ByteCursor(bytes, offset).u16le(); };
  const auto u32_at = [&bytes](std::size_t offset) { return ByteCursor(bytes, offset).u32le(); };
  const auto byte_order = u16_at(layout::header_byte_order);
  const auto major_version = u16_at(layout::header_major_version);
  const auto sector_shift = u16_at(layout::header_sector_shift);
  const auto mini_sector_shift = u16_at(layout::header_mini_sector_shift);
  const auto mini_stream_cutoff = u32_at(layout::header_mini_stream_cutoff);
  const auto first_directory_sector = u32_at(layout::header_first_directory_sector);
  const auto first_minifat_sector = u32_at(layout::header_first_minifat_sector);
  const auto first_difat_sector = u32_at(layout::header_first_difat_sector);
  // The buffer holds the whole header, so every field is there.
  if (!byte_order || !major_version || !sector_shift || !mini_sector_shift || !mini_stream_cutoff ||
      !first_directory_sector || !first_minifat_sector || !first_difat_sector) {
    return fail(std::string(fill_failure));
  }

  if (*byte_order != layout::byte_order_mark) {
    return fail("Invalid CFB byte order mark (expected 0x" + hex(layout::byte_order_mark, 4) +
                ", found 0x" + hex(*byte_order, 4) + ")");
  }
  if (*major_version != layout::major_version_3 && *major_version != layout::major_version_4) {
    return fail("CFB version " + dec(*major_version) + " is not supported");
  }
  const std::uint16_t expected_shift = *major_version == layout::major_version_3
                                           ? layout::sector_shift_version_3
                                           : layout::sector_shift_version_4;
  if (*sector_shift != expected_shift) {
    return fail("Incorrect sector shift for CFB version " + dec(*major_version) + " (expected " +
                dec(expected_shift) + ", found " + dec(*sector_shift) + ")");
  }
  if (*mini_sector_shift != layout::mini_sector_shift) {
    return fail("Incorrect mini sector shift (expected " + dec(layout::mini_sector_shift) +
                ", found " + dec(*mini_sector_shift) + ")");
  }
  if (*mini_stream_cutoff != layout::mini_stream_cutoff) {
    return fail("Incorrect mini stream cutoff (expected " + dec(layout::mini_stream_cutoff) +
                ", found " + dec(*mini_stream_cutoff) + ")");
  }

  Header header{};
  header.major_version = *major_version;
  header.sector_size = std::uint32_t{1} << expected_shift;
  header.first_directory_sector = *first_directory_sector;
  header.first_minifat_sector = *first_minifat_sector;
  // A free mark in place of the first DIFAT sector ends the chain like the end-of-chain mark.
  header.first_difat_sector =
      *first_difat_sector == layout::free_sector ? layout::end_of_chain : *first_difat_sector;
  // The header's DIFAT entries count up to the first free one; those after it are ignored.
  ByteCursor difat(bytes, layout::header_difat);
  for (std::uint32_t& entry : header.difat) {
    const auto sector = difat.u32le();
    if (!sector || *sector == layout::free_sector) break;
    if (*sector > layout::max_regular_sector) {
      return fail("Initial DIFAT array refers to invalid sector index 0x" + hex(*sector, 8));
    }
    entry = *sector;
    ++header.difat_count;
  }
  return header;
}

}  // namespace cfb::detail
