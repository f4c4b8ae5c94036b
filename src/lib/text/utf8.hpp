// Small text helpers of our own: lossy UTF-8 decoding, the Unicode White_Space trim and the
// ASCII letter-case comparison.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace altium_schlib::detail {

/// Decodes bytes as UTF-8: valid text is copied unchanged, and each maximal ill-formed subpart
/// becomes one U+FFFD (surrogate encodings and overlong forms are ill-formed). U+0000 is kept.
/// Never fails; the result is always valid UTF-8.
[[nodiscard]] std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

/// The same decoding without a copy for the common case: when `bytes` are valid UTF-8 the
/// result views `bytes` themselves; otherwise `buffer` is overwritten with the decoded text and
/// the result views `buffer`. The view lives as long as both arguments stay unchanged.
[[nodiscard]] std::string_view decode_utf8_lossy(std::span<const std::uint8_t> bytes,
                                                 std::string& buffer);

/// Removes characters of the Unicode White_Space set from both ends of valid UTF-8 text
/// (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000). U+0000 is not white space. The result views `text`.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

/// The same removal at the end of the text only.
[[nodiscard]] std::string_view trim_trailing_white_space(std::string_view text);

/// Whether `a` and `b` are equal when only the letters A-Z and a-z are folded; every other byte
/// compares as it is.
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

}  // namespace altium_schlib::detail
