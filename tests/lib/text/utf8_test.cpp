/*
 * Checks that lossy UTF-8 decoding puts one U+FFFD in place of each maximal ill-formed subpart, in
 * its string, span and buffered forms. One case table drives both the lossy decoder and the
 * reader's per-character decoder and validator, so a row added to it is checked against both. The
 * buffered form must return a view of valid input in place and use the buffer only for repaired
 * text. A second table fixes the exact set of characters that trimming removes from either end.
 */
#include "lib/text/utf8.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cfb/utf8.hpp"

namespace {

using namespace std::string_view_literals;
using altium_schlib::detail::decode_utf8_lossy;
using altium_schlib::detail::trim_white_space;

// A macro rather than a constant so that it joins adjacent string literals, and a trailing ""sv
// then makes the whole sequence one string_view literal.
#define FFFD "\xEF\xBF\xBD"

// Views the same bytes as unsigned, for the span overloads; nothing is copied.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DecodeCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

const DecodeCase decode_cases[] = {
    {"empty", ""sv, ""sv},
    {"ascii", "|RECORD=1|Name=R1"sv, "|RECORD=1|Name=R1"sv},
    {"two, three and four byte characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv},
    {"U+0000 kept", "a\0b\0"sv, "a\0b\0"sv},
    {"highest scalar values", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"sv,
     "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"sv},
    // The Unicode Standard's own example of maximal subparts.
    {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
     "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"sv},
    {"surrogate", "\xED\xA0\x80"sv, FFFD FFFD FFFD ""sv},
    {"overlong two bytes", "\xC0\xAF"sv, FFFD FFFD ""sv},
    {"overlong three bytes", "\xE0\x80\xAF"sv, FFFD FFFD FFFD ""sv},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF"sv, FFFD FFFD FFFD FFFD ""sv},
    {"above U+10FFFF", "\xF4\x90\x80\x80"sv, FFFD FFFD FFFD FFFD ""sv},
    {"bytes that never start a sequence", "\xF5\xFE\xFF\xC1"sv, FFFD FFFD FFFD FFFD ""sv},
    {"truncated at the end", "x\xF0\x9F\x98"sv, "x" FFFD ""sv},
    {"truncated before ascii", "\xE2\x82x"sv, FFFD "x"sv},
    {"lone continuation", "\x80x"sv, FFFD "x"sv},
    // Past the eight-byte ASCII stride, on and off the stride boundary.
    {"bad byte after a long ascii run", "0123456789abcdef\xFFxyz"sv,
     "0123456789abcdef" FFFD "xyz"sv},
    {"bad byte inside the stride", "0123\xFF" "56789abcdef"sv, "0123" FFFD "56789abcdef"sv},
    {"valid character after a long ascii run", "0123456789\xC3\xA9"sv, "0123456789\xC3\xA9"sv},
};

TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  for (const auto& row : decode_cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_utf8_lossy(row.input), row.expected);
    EXPECT_EQ(decode_utf8_lossy(bytes_of(row.input)), row.expected);
    // Starting with stale content shows that the buffered form does not append to what the buffer
    // already held.
    std::string buffer = "stale";
    EXPECT_EQ(decode_utf8_lossy(bytes_of(row.input), buffer), row.expected);
  }
}

// The reader's decoder and validator are the same rules: decoding character by character and
// encoding again gives the lossy decoding, and only the rows left unchanged are valid.
TEST(SharedUtf8, DecoderAndValidatorAgreeWithLossyDecoding) {
  for (const auto& row : decode_cases) {
    SCOPED_TRACE(row.name);
    std::string reencoded;
    for (std::size_t pos = 0; pos < row.input.size();) {
      // next_code_point advances pos past each character or ill-formed subpart, so the loop always
      // ends.
      cfb::utf8::append(reencoded, cfb::utf8::next_code_point(row.input, pos));
    }
    EXPECT_EQ(reencoded, row.expected);
    // Input is valid exactly when lossy decoding leaves it unchanged.
    EXPECT_EQ(cfb::utf8::is_valid(row.input), row.input == row.expected);
  }
  // The one-, two- and three-byte characters take one UTF-16 unit each and the four-byte one takes
  // two: 5 in all.
  EXPECT_EQ(cfb::utf8::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv), 5U);
}

TEST(DecodeUtf8Lossy, BufferedFormViewsValidInputInPlace) {
  const auto valid = "|Text=\xC3\xA9"sv;
  std::string buffer;
  const std::string_view in_place = decode_utf8_lossy(bytes_of(valid), buffer);
  // The same data pointer shows that valid input is returned without being copied into the buffer.
  EXPECT_EQ(in_place.data(), valid.data());
  EXPECT_EQ(in_place.size(), valid.size());

  const auto damaged = "|Text=\xFF"sv;
  const std::string_view repaired = decode_utf8_lossy(bytes_of(damaged), buffer);
  // Repaired text lives in the caller's buffer, so the view is valid only while the buffer is
  // unchanged.
  EXPECT_EQ(repaired.data(), buffer.data());
  EXPECT_EQ(repaired, "|Text=" FFFD ""sv);
}

struct TrimCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

const TrimCase trim_cases[] = {
    {"empty", ""sv, ""sv},
    {"all white space", " \t\n"sv, ""sv},
    {"ascii set", "\t\n\v\f\r a b \r\f\v\n\t"sv, "a b"sv},
    {"U+0085 and U+00A0", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85"sv, "x"sv},
    {"U+1680", "\xE1\x9A\x80x\xE1\x9A\x80"sv, "x"sv},
    {"U+2000 and U+200A", "\xE2\x80\x80x\xE2\x80\x8A"sv, "x"sv},
    {"U+2028, U+2029, U+202F", "\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF"sv, "x"sv},
    {"U+205F and U+3000", "\xE2\x81\x9Fx\xE3\x80\x80"sv, "x"sv},
    {"U+0000 stays", "\0 x \0"sv, "\0 x \0"sv},
    {"U+200B is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B"sv, "\xE2\x80\x8Bx\xE2\x80\x8B"sv},
    {"U+180E and U+FEFF are not white space", "\xE1\xA0\x8Ex\xEF\xBB\xBF"sv,
     "\xE1\xA0\x8Ex\xEF\xBB\xBF"sv},
    {"U+00C2 before a final U+0085 byte pair", "\xC3\x82\xC2\x85"sv, "\xC3\x82"sv},
    {"inner white space stays", "  a\xE3\x80\x80 b  "sv, "a\xE3\x80\x80 b"sv},
};

TEST(TrimWhiteSpace, RemovesExactlyTheWhiteSpaceSetFromBothEnds) {
  for (const auto& row : trim_cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_white_space(row.input), row.expected);
  }
}

}  // namespace
