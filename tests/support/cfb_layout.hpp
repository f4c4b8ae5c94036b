// The compound-file layout as the tests, the test builder and the tools write it: restated here
// rather than taken from the reader, so that a wrong constant in the reader fails a test.
// Header offsets are from the start of the image; entry offsets from the start of the
// entry's 128-byte slot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support::cfb_layout {

// Header.
inline constexpr std::size_t header_size = 512;
inline constexpr std::size_t header_minor_version_offset = 0x18;
inline constexpr std::size_t header_major_version_offset = 0x1A;
inline constexpr std::size_t header_byte_order_offset = 0x1C;
inline constexpr std::size_t header_sector_shift_offset = 0x1E;
inline constexpr std::size_t header_mini_sector_shift_offset = 0x20;
inline constexpr std::size_t header_directory_sector_count_offset = 0x28;
inline constexpr std::size_t header_fat_sector_count_offset = 0x2C;
inline constexpr std::size_t header_first_directory_sector_offset = 0x30;
inline constexpr std::size_t header_mini_stream_cutoff_offset = 0x38;
inline constexpr std::size_t header_first_minifat_sector_offset = 0x3C;
inline constexpr std::size_t header_minifat_sector_count_offset = 0x40;
inline constexpr std::size_t header_first_difat_sector_offset = 0x44;
inline constexpr std::size_t header_difat_sector_count_offset = 0x48;
inline constexpr std::size_t header_difat_offset = 0x4C;
inline constexpr std::size_t header_difat_entries = 109;

// Sector numbers and allocation-table values.
inline constexpr std::uint32_t difat_sector = 0xFFFFFFFC;
inline constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
inline constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
inline constexpr std::uint32_t free_sector = 0xFFFFFFFF;
inline constexpr std::uint64_t mini_sector_size = 64;
inline constexpr std::uint64_t mini_stream_cutoff = 4096;

// Directory entries.
inline constexpr std::size_t entry_size = 128;
inline constexpr std::size_t entry_name_length_offset = 0x40;
inline constexpr std::size_t entry_object_type_offset = 0x42;
inline constexpr std::size_t entry_color_offset = 0x43;
inline constexpr std::size_t entry_left_sibling_offset = 0x44;
inline constexpr std::size_t entry_right_sibling_offset = 0x48;
inline constexpr std::size_t entry_child_offset = 0x4C;
inline constexpr std::size_t entry_start_sector_offset = 0x74;
inline constexpr std::size_t entry_stream_size_offset = 0x78;
inline constexpr std::size_t max_name_units = 31;  // 64-byte field with its terminating NUL
inline constexpr std::uint32_t no_stream = 0xFFFFFFFF;  // an absent sibling or child link
inline constexpr std::uint8_t type_storage = 1;
inline constexpr std::uint8_t type_stream = 2;
inline constexpr std::uint8_t type_root = 5;
inline constexpr std::uint8_t color_black = 1;

}  // namespace test_support::cfb_layout
