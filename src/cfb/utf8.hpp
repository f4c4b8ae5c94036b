// UTF-8 for the compound-file reader and the library: validation, decoding, encoding and the
// UTF-16 length, on the well-formed sequences of src/common. The compound-file reader uses it for entry names; the library builds
// its lossy decoding of record text on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/utf8_sequence.hpp"

namespace cfb::utf8 {

// The well-formed sequences: one rule for the library and the programs (src/common).
using common::utf8::Sequence;
using common::utf8::sequence_at;

/// The length of the longest well-formed prefix of `bytes`.
[[nodiscard]] std::size_t valid_prefix_length(std::span<const std::uint8_t> bytes) noexcept;

/// Whether `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid(std::string_view text) noexcept;

/// Decodes the character at `pos` and moves `pos` past it; an ill-formed subpart decodes as
/// U+FFFD. `pos` must be below `text.size()`.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

/// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
using common::utf8::append;

/// The number of UTF-16 code units of well-formed `text`: one per character, two for those
/// above U+FFFF.
[[nodiscard]] std::size_t utf16_length(std::string_view text) noexcept;

}  // namespace cfb::utf8
