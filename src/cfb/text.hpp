// Text conversions of the reader: directory names are UTF-16 on disk and UTF-8 in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cfb::detail {

/// Decodes little-endian UTF-16 code units to UTF-8. U+0000 is kept as a character. Nothing
/// when a surrogate is unpaired (the text is not valid UTF-16).
[[nodiscard]] std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> units);

}  // namespace cfb::detail
