// The library's storage of embedded files, the root stream "Storage", where the images that
// image records embed are kept by file name: a stream of stored entries (stored_entries.hpp),
// "|HEADER=Icon storage|Weight=N" first, each entry's key the file name in the code page.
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
