/*
 * Parses one stored-entry body (marker, length-prefixed key, u32le count, deflated bytes) into
 * views of `body`; gives nothing when the marker differs or any part runs past the end.
 */
#include "lib/records/stored_entries.hpp"

namespace altium_schlib::detail {

std::optional<StoredEntry> stored_entry(std::span<const std::uint8_t> body) noexcept {
  cfb::ByteCursor cursor(body);
  const auto marker = cursor.u8();
  if (!marker || *marker != stored_entry_marker) return std::nullopt;
  const auto key_length = cursor.u8();
  if (!key_length) return std::nullopt;
  const auto key = cursor.bytes(*key_length);
  const auto size = cursor.u32le();
  if (!key || !size) return std::nullopt;
  const auto bytes = cursor.bytes(*size);
  if (!bytes) return std::nullopt;
  return StoredEntry{*key, *bytes};
}

}  // namespace altium_schlib::detail
