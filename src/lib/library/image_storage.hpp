// The library's storage of embedded files, the root stream "Storage", where the images that
// image records embed are kept by file name.
//
// It is a chain of records: a 4-byte header, its low 24 bits (little-endian) the body's length
// and its top byte the kind (0: property text, 1: binary), then the body. The first is a
// property record, "|HEADER=Icon storage|Weight=N" (N: the files held). Each file is a binary
// record whose body is
//   0xD0, the file name (one byte of length, then that many bytes in the code page), a u32le
//   byte count C, then C bytes: the file deflated in a zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

inline constexpr std::string_view image_storage_stream = "/Storage";
inline constexpr std::size_t storage_header_size = 4;
inline constexpr std::uint32_t storage_length_mask = 0x00FFFFFF;
inline constexpr unsigned storage_kind_shift = 24;
inline constexpr std::uint8_t storage_binary_kind = 1;
inline constexpr std::uint8_t stored_file_marker = 0xD0;

/// A file name as files are looked up: decoded as image records' texts are, ASCII letters in
/// lower case (the names are Windows paths).
[[nodiscard]] std::string image_lookup_name(std::string_view name);

/// One file of the storage: its lookup name and its whole record, header included, as stored.
struct StoredFileRecord {
  std::string lookup_name;
  std::span<const std::uint8_t> record;
};

/// Every file record of a Storage stream, in stream order, up to the first record that does not
/// fit in the stream. Throws std::bad_alloc.
[[nodiscard]] std::vector<StoredFileRecord> stored_file_records(std::span<const std::uint8_t> storage);

/// Whether any image among `items` is embedded, so that the storage is worth reading.
[[nodiscard]] bool has_embedded_image(std::span<const DrawingItem> items) noexcept;

/// Gives each embedded image among `items` the stored bytes of the first file in `storage` (the
/// Storage stream's bytes) whose name is the image's file name, letters compared without regard
/// to ASCII case; a file of more than most_stored_image_bytes is left out. The walk stops at the
/// first record that does not fit in the stream: what was found before it stays. Costs
/// (records + images) x log(images). Throws std::bad_alloc.
void attach_stored_images(std::span<const std::uint8_t> storage, std::vector<DrawingItem>& items);

}  // namespace altium_schlib::detail
