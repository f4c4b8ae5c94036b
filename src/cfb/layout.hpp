// The on-disk layout of an MS-CFB compound file: field offsets, sizes and sentinel values.
// Offsets of header fields are from the start of the image; offsets of directory entry fields
// are from the start of the entry's 128-byte slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cfb::layout {

// Header (the first 512 bytes of the image, whatever the sector size).
inline constexpr std::size_t header_size = 512;
inline constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::size_t header_minor_version_offset = 0x18;
inline constexpr std::size_t header_major_version_offset = 0x1A;
inline constexpr std::size_t header_byte_order_offset = 0x1C;
inline constexpr std::size_t header_sector_shift_offset = 0x1E;
inline constexpr std::size_t header_mini_sector_shift_offset = 0x20;
inline constexpr std::size_t header_directory_sector_count_offset = 0x28;  // 0 in version 3
inline constexpr std::size_t header_fat_sector_count_offset = 0x2C;
inline constexpr std::size_t header_first_directory_sector_offset = 0x30;
inline constexpr std::size_t header_mini_stream_cutoff_offset = 0x38;
inline constexpr std::size_t header_first_minifat_sector_offset = 0x3C;
inline constexpr std::size_t header_minifat_sector_count_offset = 0x40;
inline constexpr std::size_t header_first_difat_sector_offset = 0x44;
inline constexpr std::size_t header_difat_sector_count_offset = 0x48;
inline constexpr std::size_t header_difat_offset = 0x4C;
inline constexpr std::size_t header_difat_entries = 109;

inline constexpr std::uint16_t byte_order_mark = 0xFFFE;
inline constexpr std::uint16_t minor_version = 0x003E;
inline constexpr std::uint16_t major_version_3 = 3;
inline constexpr std::uint16_t major_version_4 = 4;
inline constexpr std::uint16_t sector_shift_version_3 = 9;   // 512-byte sectors
inline constexpr std::uint16_t sector_shift_version_4 = 12;  // 4096-byte sectors
inline constexpr std::uint16_t mini_sector_shift = 6;
inline constexpr std::uint32_t mini_sector_size = 64;
inline constexpr std::uint32_t mini_stream_cutoff = 4096;
// Version 3 keeps only the low 4 bytes of a directory entry's 8-byte size field.
inline constexpr std::uint64_t version_3_size_mask = 0xFFFFFFFF;

// Sector numbers and allocation-table values.
inline constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
inline constexpr std::uint32_t invalid_sector = 0xFFFFFFFB;  // reserved: never a valid FAT entry
inline constexpr std::uint32_t difat_sector = 0xFFFFFFFC;
inline constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
inline constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
inline constexpr std::uint32_t free_sector = 0xFFFFFFFF;
inline constexpr std::size_t table_entry_size = 4;  // FAT, MiniFAT and DIFAT entries

// Directory entries.
inline constexpr std::size_t entry_size = 128;
inline constexpr std::size_t entry_name_offset = 0;
inline constexpr std::size_t entry_name_size = 64;  // 32 UTF-16 code units
inline constexpr std::size_t entry_name_length_offset = 0x40;
inline constexpr std::size_t entry_object_type_offset = 0x42;
inline constexpr std::size_t entry_color_offset = 0x43;
inline constexpr std::size_t entry_left_sibling_offset = 0x44;
inline constexpr std::size_t entry_right_sibling_offset = 0x48;
inline constexpr std::size_t entry_child_offset = 0x4C;
inline constexpr std::size_t entry_start_sector_offset = 0x74;
inline constexpr std::size_t entry_stream_size_offset = 0x78;

inline constexpr std::uint16_t max_name_length = 64;  // bytes, the terminating NUL included
inline constexpr std::size_t max_name_units = 31;      // UTF-16 code units before that NUL
inline constexpr std::size_t name_unit_size = 2;      // one UTF-16 code unit
inline constexpr std::uint8_t type_unallocated = 0;
inline constexpr std::uint8_t type_storage = 1;
inline constexpr std::uint8_t type_stream = 2;
inline constexpr std::uint8_t type_root = 5;
inline constexpr std::uint8_t color_red = 0;
inline constexpr std::uint8_t color_black = 1;
inline constexpr std::uint32_t max_regular_stream_id = 0xFFFFFFFA;
inline constexpr std::uint32_t no_stream = 0xFFFFFFFF;  // an absent sibling or child link
inline constexpr std::uint32_t root_entry_index = 0;
inline constexpr std::string_view root_entry_name = "Root Entry";

}  // namespace cfb::layout
