// Check group 1: the header.
#include "cfb/byte_cursor.hpp"
#include "cfb/checks.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {

// Reads the 512 header bytes, then checks the byte order mark, the major version, the sector shift
// for that version, the mini sector shift and the mini stream cutoff, in that order, returning the
// first mismatch. Only then does it fill the Header.
std::expected<Header, Error> check_header(ImageView image) {
  std::vector<std::uint8_t> bytes;
  // An image shorter than 512 bytes fails here with the fill failure message, before any field is
  // read.
  if (auto read = read_image(image, 0, layout::header_size, bytes); !read) {
    return std::unexpected(read.error());
  }
  const FixedRecord<layout::header_size> fields(
      std::span<const std::uint8_t, layout::header_size>(bytes.data(), layout::header_size));
  const auto byte_order = fields.u16le<layout::header_byte_order_offset>();
  const auto major_version = fields.u16le<layout::header_major_version_offset>();
  const auto sector_shift = fields.u16le<layout::header_sector_shift_offset>();
  const auto mini_sector_shift = fields.u16le<layout::header_mini_sector_shift_offset>();
  const auto mini_stream_cutoff = fields.u32le<layout::header_mini_stream_cutoff_offset>();

  if (byte_order != layout::byte_order_mark) {
    return fail("Invalid CFB byte order mark (expected 0x{:04X}, found 0x{:04X})",
                layout::byte_order_mark, byte_order);
  }
  if (major_version != layout::major_version_3 && major_version != layout::major_version_4) {
    return fail("CFB version {} is not supported", major_version);
  }
  // The version fixes the shift: version 3 needs 9 and version 4 needs 12. Any other version was
  // already rejected above.
  const std::uint16_t expected_shift = major_version == layout::major_version_3
                                           ? layout::sector_shift_version_3
                                           : layout::sector_shift_version_4;
  if (sector_shift != expected_shift) {
    return fail("Incorrect sector shift for CFB version {} (expected {}, found {})",
                major_version, expected_shift, sector_shift);
  }
  if (mini_sector_shift != layout::mini_sector_shift) {
    return fail("Incorrect mini sector shift (expected {}, found {})", layout::mini_sector_shift,
                mini_sector_shift);
  }
  if (mini_stream_cutoff != layout::mini_stream_cutoff) {
    return fail("Incorrect mini stream cutoff (expected {}, found {})", layout::mini_stream_cutoff,
                mini_stream_cutoff);
  }

  Header header{};
  header.major_version = major_version;
  // The checked shift gives the size: 1 << 9 = 512 bytes and 1 << 12 = 4096 bytes.
  header.sector_size = std::uint32_t{1} << expected_shift;
  header.first_directory_sector = fields.u32le<layout::header_first_directory_sector_offset>();
  header.first_minifat_sector = fields.u32le<layout::header_first_minifat_sector_offset>();
  // A free mark in place of the first DIFAT sector ends the chain like the end-of-chain mark.
  const auto first_difat_sector = fields.u32le<layout::header_first_difat_sector_offset>();
  // After this mapping, later code needs to test only end_of_chain to find an empty DIFAT chain.
  header.first_difat_sector =
      first_difat_sector == layout::free_sector ? layout::end_of_chain : first_difat_sector;
  // The header's DIFAT entries count up to the first free one; those after it are ignored.
  const auto difat =
      fields.u32le_array<layout::header_difat_offset, layout::header_difat_entries>();
  // Entries are copied in order until the first free mark. If none of the 109 is free, difat_count
  // reaches 109. A value from 0xFFFFFFFB to 0xFFFFFFFE, end_of_chain included, fails instead of
  // ending the list.
  for (const std::uint32_t sector : difat) {
    if (sector == layout::free_sector) break;
    if (sector > layout::max_regular_sector) {
      return fail("Initial DIFAT array refers to invalid sector index 0x{:08X}", sector);
    }
    header.difat[header.difat_count++] = sector;
  }
  return header;
}

}  // namespace cfb::detail
