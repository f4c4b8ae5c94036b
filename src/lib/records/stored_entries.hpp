// The streams that keep one zlib-deflated entry per key: the library's storage of embedded files
// (the root stream "Storage", keyed by file name) and the pin streams beside a component's Data
// (keyed by the pin's index).
//
// Such a stream is a chain of records: a 4-byte header, its low 24 bits (little-endian) the
// body's length and its top byte the kind (0: property text, 1: binary), then the body. The first
// is a property record, "|HEADER={what}|Weight=N" (N: the entries held). Each entry is a binary
// record whose body is
//   0xD0, the key (one byte of length, then that many bytes), a u32le byte count C, then C
//   bytes: the entry deflated in a zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cfb/byte_cursor.hpp"

namespace altium_schlib::detail {

inline constexpr std::size_t stored_header_size = 4;
inline constexpr std::uint32_t stored_length_mask = 0x00FFFFFF;
inline constexpr unsigned stored_kind_shift = 24;
inline constexpr std::uint8_t stored_binary_kind = 1;
inline constexpr std::uint8_t stored_entry_marker = 0xD0;

/// One entry's key and deflated bytes, views into its stream.
struct StoredEntry {
  std::span<const std::uint8_t> key;
  std::span<const std::uint8_t> bytes;
};

/// The entry in a binary record's `body`, when it is one: the marker, a key and bytes that fit.
[[nodiscard]] std::optional<StoredEntry> stored_entry(std::span<const std::uint8_t> body) noexcept;

/// Calls `on_entry(StoredEntry, std::span<const std::uint8_t> record)` for each entry of such a
/// stream, the record whole with its header, in stream order, while it returns true; the walk
/// stops at the first record that does not fit in the stream.
template <typename OnEntry>
void for_each_stored_entry(std::span<const std::uint8_t> stream, OnEntry&& on_entry) {
  cfb::ByteCursor cursor(stream);
  while (true) {
    const std::size_t start = cursor.position();
    const auto header = cursor.u32le();
    if (!header) return;
    const auto body = cursor.bytes(*header & stored_length_mask);
    if (!body) return;
    if ((*header >> stored_kind_shift) != stored_binary_kind) continue;
    const auto entry = stored_entry(*body);
    if (!entry) continue;
    if (!on_entry(*entry, stream.subspan(start, stored_header_size + body->size()))) return;
  }
}

}  // namespace altium_schlib::detail
