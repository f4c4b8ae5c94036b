// A small inflater (RFC 1950 and 1951) for the builds without libdeflate: canonical Huffman codes
// decoded a bit at a time, every read and write checked against its span.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/records/zlib_inflate.hpp"

namespace altium_schlib::detail {
namespace {

// The zlib header: compression method 8 (deflate) in the low nibble of the first byte, a window
// of at most 2^(7+8) bytes in its high nibble, no preset dictionary, and both bytes together a
// multiple of 31. The Adler-32 checksum of the inflated bytes follows the deflate stream.
constexpr std::uint8_t zlib_method_deflate = 8;
constexpr unsigned zlib_most_window_code = 7;
constexpr std::uint8_t zlib_preset_dictionary = 0x20;
constexpr unsigned zlib_header_check = 31;
// 65521 is the largest prime below 2^16, so each Adler-32 sum fits in 16 bits.
constexpr std::uint32_t adler_modulus = 65521;

constexpr int most_code_bits = 15;
constexpr int most_length_codes = 286;   // literal/length symbols a dynamic block may define
constexpr int most_distance_codes = 30;
constexpr int fixed_length_codes = 288;  // the fixed code defines two more, never used
constexpr int end_of_block = 256;
constexpr int code_length_codes = 19;

// Base and extra bits of the length symbols 257..285 and of the distance symbols 0..29.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of the code-length code.
constexpr std::array<std::uint8_t, code_length_codes> code_length_order = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads bits least significant first, and reads whole bytes through byte(). buffer_ holds held_
// bits that have not been used yet, in its low bits. Between calls held_ stays below 8, because
// bits() loads a byte only while it holds fewer bits than asked. So align() drops only the rest of
// the byte last loaded.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes, std::size_t position) noexcept
      : bytes_(bytes), position_(position) {}

  /// The next `count` bits (at most 16), least significant first.
  [[nodiscard]] std::optional<unsigned> bits(int count) noexcept {
    // With count at most 16 and fewer than 8 bits held, held_ never passes 23, so the 32-bit
    // buffer cannot overflow. On a short stream the bytes already loaded stay in the buffer and
    // nullopt is returned; every caller then gives up.
    while (held_ < count) {
      if (position_ == bytes_.size()) return std::nullopt;
      buffer_ |= static_cast<std::uint32_t>(bytes_[position_++]) << held_;
      held_ += 8;
    }
    // Example: a buffer of 0b1101 and a count of 2 give 0b01 and leave 0b11.
    const unsigned value = buffer_ & ((1U << count) - 1);
    buffer_ >>= count;
    held_ -= count;
    return value;
  }

  /// Drops the bits left of the current byte: the reader then stands on a byte boundary.
  void align() noexcept {
    buffer_ = 0;
    held_ = 0;
  }

  // Reads the byte at position_, past any buffered bits, so it is the stream's next byte only
  // after align(); stored() and the trailer both align first.
  [[nodiscard]] std::optional<std::uint8_t> byte() noexcept {
    if (position_ == bytes_.size()) return std::nullopt;
    return bytes_[position_++];
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_;
  std::uint32_t buffer_ = 0;
  int held_ = 0;
};

/// A canonical Huffman code: the number of codes of each length, and the symbols in code order.
struct Huffman {
  // count[n] is the number of symbols with an n-bit code; count[0] counts the unused symbols.
  std::array<std::uint16_t, most_code_bits + 1> count{};
  // Sorted by code length, then by symbol value, which is canonical code order. It is sized for
  // the largest alphabet, the fixed literal/length code.
  std::array<std::uint16_t, fixed_length_codes> symbol{};
};

/// Builds the code of `lengths`: 0 when it is complete, above 0 when codes are missing, below 0
/// when it is over-subscribed.
int build(Huffman& code, std::span<const std::uint8_t> lengths) noexcept {
  // Each length must be at most most_code_bits. The callers keep this: fixed lengths are at most
  // 9, code-length lengths are 3-bit, and decoded lengths are below 16.
  code.count.fill(0);
  for (const std::uint8_t length : lengths) ++code.count[length];
  if (code.count[0] == lengths.size()) return 0;  // no codes: complete, and never decoded
  // left counts the codes of the current length still unused: it doubles per length, then the used
  // ones are subtracted. Example: lengths {1,2,2} give 2-1=1, then 2-2=0, then 0 for every longer
  // length, so the code is complete. Lengths {1,1,1} give 2-3=-1, so it is over-subscribed.
  int left = 1;
  for (int length = 1; length <= most_code_bits; ++length) {
    left = 2 * left - code.count[static_cast<std::size_t>(length)];
    if (left < 0) return left;
  }
  // offsets[n] is where the first n-bit symbol goes in code.symbol, that is, the count of all
  // shorter codes. Example: lengths {2,1,2} give offsets[2]=1, so the symbol order is 1, 0, 2.
  std::array<std::uint16_t, most_code_bits + 1> offsets{};
  for (int length = 1; length < most_code_bits; ++length) {
    offsets[static_cast<std::size_t>(length + 1)] = static_cast<std::uint16_t>(
        offsets[static_cast<std::size_t>(length)] + code.count[static_cast<std::size_t>(length)]);
  }
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) code.symbol[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  return left;
}

// Reads a code one bit at a time, first bit most significant. The codes of each length are
// consecutive numbers starting at first, so a code belongs to this length when it lies below first
// + count. Its symbol then sits at index plus its distance from first.
std::optional<int> decode(BitReader& in, const Huffman& code) noexcept {
  int bits = 0;   // the bits read so far, first bit most significant
  int first = 0;  // the first code of the current length
  int index = 0;  // its symbol's index
  for (int length = 1; length <= most_code_bits; ++length) {
    const auto bit = in.bits(1);
    if (!bit) return std::nullopt;
    bits |= static_cast<int>(*bit);
    const int count = code.count[static_cast<std::size_t>(length)];
    // Example with lengths {2,1,2}: reading bit 1 misses at length 1 (1-1 is not below 0), and
    // first becomes 2. Reading bit 0 gives bits 2, and 2-2 < 2, so the result is symbol[1+0],
    // which is symbol 0.
    if (bits - count < first) return code.symbol[static_cast<std::size_t>(index + (bits - first))];
    index += count;
    first = (first + count) << 1;
    bits <<= 1;
  }
  return std::nullopt;  // a code the table does not hold
}

// Writes the blocks of one stream into out_ in turn. size_ counts the bytes written and carries
// across blocks, so a back-reference may reach into an earlier block's output. Nothing is written
// past out_: a stream needing more room fails.
class Inflate {
 public:
  Inflate(BitReader& in, std::span<std::uint8_t> out) noexcept : in_(in), out_(out) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  // A stored block first drops the bits left in the current byte. It then has a 16-bit length and
  // its ones' complement, both little-endian, followed by that many raw bytes.
  [[nodiscard]] bool stored() noexcept {
    in_.align();
    std::array<std::uint8_t, 4> header{};
    for (std::uint8_t& byte : header) {
      const auto read = in_.byte();
      if (!read) return false;
      byte = *read;
    }
    const unsigned length = header[0] | (unsigned{header[1]} << 8U);
    const unsigned complement = header[2] | (unsigned{header[3]} << 8U);
    // Example: a length of 0x0005 must come with a complement of 0xFFFA.
    if (length != (~complement & 0xFFFFU)) return false;
    // Fails rather than truncating when the room left is short.
    if (length > out_.size() - size_) return false;
    for (unsigned i = 0; i < length; ++i) {
      const auto byte = in_.byte();
      if (!byte) return false;
      out_[size_++] = *byte;
    }
    return true;
  }

  [[nodiscard]] bool fixed() noexcept {
    std::array<std::uint8_t, fixed_length_codes + most_distance_codes> lengths{};
    for (int symbol = 0; symbol < fixed_length_codes; ++symbol) {
      // 144 symbols of 8 bits, 112 of 9, 24 of 7 and 8 of 8: together these fill the code exactly.
      lengths[static_cast<std::size_t>(symbol)] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    for (int symbol = 0; symbol < most_distance_codes; ++symbol) {
      lengths[static_cast<std::size_t>(fixed_length_codes + symbol)] = 5;
    }
    // Both build results are ignored. The literal/length code is complete. The 30 five-bit
    // distance codes leave 2 of 32 unused, and decode rejects those as codes the table does not
    // hold.
    Huffman length_code;
    Huffman distance_code;
    (void)build(length_code, std::span(lengths).first(fixed_length_codes));
    (void)build(distance_code, std::span(lengths).subspan(fixed_length_codes));
    return codes(length_code, distance_code);
  }

  // The header gives the counts of literal/length lengths (257 plus 5 bits), distance lengths (1
  // plus 5 bits) and code-length lengths (4 plus 4 bits). Then come the 3-bit code-length lengths
  // in code_length_order. Last come the literal/length and distance lengths as one run, coded with
  // that code.
  [[nodiscard]] bool dynamic() noexcept {
    const auto length_count = in_.bits(5);
    const auto distance_count = in_.bits(5);
    const auto code_length_count = in_.bits(4);
    if (!length_count || !distance_count || !code_length_count) return false;
    const int lengths_total = static_cast<int>(*length_count) + 257;
    const int distances_total = static_cast<int>(*distance_count) + 1;
    // Example: a 5-bit count of 31 gives 288 literal/length lengths, more than the 286 symbols a
    // block may define, so the block is rejected.
    if (lengths_total > most_length_codes || distances_total > most_distance_codes) return false;

    std::array<std::uint8_t, most_length_codes + most_distance_codes> lengths{};
    // Reads up to 19 entries (15+4); entries that are not read stay 0.
    for (unsigned i = 0; i < *code_length_count + 4; ++i) {
      const auto length = in_.bits(3);
      if (!length) return false;
      lengths[code_length_order[i]] = static_cast<std::uint8_t>(*length);
    }
    Huffman length_code;
    // The code-length code must be complete; an incomplete or over-subscribed one is rejected.
    if (build(length_code, std::span(lengths).first(code_length_codes)) != 0) return false;

    const int total = lengths_total + distances_total;
    lengths.fill(0);
    for (int index = 0; index < total;) {
      const auto symbol = decode(in_, length_code);
      if (!symbol) return false;
      // Symbols 0-15 are lengths. 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros,
      // and 18 writes 11-138 zeros.
      if (*symbol < 16) {
        lengths[static_cast<std::size_t>(index++)] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      std::optional<unsigned> times;
      if (*symbol == 16) {
        if (index == 0) return false;
        repeated = lengths[static_cast<std::size_t>(index - 1)];
        times = in_.bits(2).transform([](unsigned n) { return n + 3; });
      } else if (*symbol == 17) {
        times = in_.bits(3).transform([](unsigned n) { return n + 3; });
      } else {
        times = in_.bits(7).transform([](unsigned n) { return n + 11; });
      }
      // A repeat may cross from the literal/length part into the distance part, since both form
      // one run, but it may not pass their end. Example: at index 284 of 286, at most 2 entries
      // may follow.
      if (!times || static_cast<int>(*times) > total - index) return false;
      for (unsigned i = 0; i < *times; ++i) lengths[static_cast<std::size_t>(index++)] = repeated;
    }
    // A block with no end-of-block code could never end.
    if (lengths[end_of_block] == 0) return false;

    // An incomplete code is allowed only as a single code of one bit.
    Huffman literal_code;
    Huffman distance_code;
    const auto literals = std::span(lengths).first(static_cast<std::size_t>(lengths_total));
    const auto distances =
        std::span(lengths).subspan(static_cast<std::size_t>(lengths_total),
                                   static_cast<std::size_t>(distances_total));
    // lengths_total - count[0] is the number of symbols given a length. Example: only symbol 0
    // given a length leaves left positive and is accepted.
    const int literal_left = build(literal_code, literals);
    if (literal_left < 0 ||
        (literal_left > 0 && lengths_total - literal_code.count[0] != 1)) {
      return false;
    }
    const int distance_left = build(distance_code, distances);
    if (distance_left < 0 ||
        (distance_left > 0 && distances_total - distance_code.count[0] != 1)) {
      return false;
    }
    return codes(literal_code, distance_code);
  }

 private:
  // Decodes symbols until end-of-block. A symbol below 256 is a literal byte. Symbols 257-285 give
  // a length from length_base plus extra bits, then a distance symbol plus its extra bits, then a
  // copy from that far back.
  [[nodiscard]] bool codes(const Huffman& literal_code, const Huffman& distance_code) noexcept {
    while (true) {
      const auto symbol = decode(in_, literal_code);
      if (!symbol) return false;
      if (*symbol < end_of_block) {
        if (size_ == out_.size()) return false;
        out_[size_++] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      if (*symbol == end_of_block) return true;
      // Example: symbol 266 is index 9, base 13 with 1 extra bit, so the length is 13 or 14.
      // Symbols 286 and 287 of the fixed code fall past the table and fail.
      const auto length_symbol = static_cast<std::size_t>(*symbol - 257);
      if (length_symbol >= length_base.size()) return false;
      const auto length_more = in_.bits(length_extra[length_symbol]);
      const auto distance_symbol = decode(in_, distance_code);
      if (!length_more || !distance_symbol) return false;
      const auto distance_index = static_cast<std::size_t>(*distance_symbol);
      if (distance_index >= distance_base.size()) return false;
      const auto distance_more = in_.bits(distance_extra[distance_index]);
      if (!distance_more) return false;
      const std::size_t length = length_base[length_symbol] + *length_more;
      const std::size_t distance = distance_base[distance_index] + *distance_more;
      // The distance is bounded by the bytes already written, since the whole output serves as the
      // window. The copy must also fit in the room left.
      if (distance > size_ || length > out_.size() - size_) return false;
      // Copies front to back, one byte at a time, so a copy longer than its distance repeats
      // itself. Example: distance 1 and length 4 after "a" give "aaaa".
      for (std::size_t i = 0; i < length; ++i, ++size_) out_[size_] = out_[size_ - distance];
    }
  }

  BitReader& in_;
  std::span<std::uint8_t> out_;
  std::size_t size_ = 0;
};

// a is 1 plus the sum of the bytes, and b is the sum of the successive values of a, both taken
// modulo 65521 at each step, so neither overflows. Example: the single byte 0x61 gives 0x00620062.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) noexcept {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % adler_modulus;
    b = (b + a) % adler_modulus;
  }
  return (b << 16) | a;
}

}  // namespace

// Returns the number of bytes inflated into room. It returns nullopt for a bad header, a bad or
// short block, output that does not fit, or a checksum mismatch. Bytes after the checksum are not
// examined.
std::optional<std::size_t> builtin_inflate_zlib(std::span<const std::uint8_t> zlib,
                                                std::span<std::uint8_t> room) {
  if (zlib.size() < 2) return std::nullopt;
  const std::uint8_t method = zlib[0];
  const std::uint8_t flags = zlib[1];
  // Example header 0x78 0x9C: method 8, window code 7, no dictionary flag, and 0x789C = 30876 = 31
  // × 996.
  if ((method & 0x0F) != zlib_method_deflate || (method >> 4) > zlib_most_window_code ||
      (flags & zlib_preset_dictionary) != 0 || ((unsigned{method} << 8U) | flags) % zlib_header_check != 0) {
    return std::nullopt;
  }
  BitReader in(zlib, 2);
  Inflate inflate(in, room);
  // Each block starts with a final-block bit and a 2-bit type; type 3 is rejected.
  bool last = false;
  while (!last) {
    const auto final_bit = in.bits(1);
    const auto type = in.bits(2);
    if (!final_bit || !type) return std::nullopt;
    last = *final_bit == 1;
    const bool done = *type == 0   ? inflate.stored()
                      : *type == 1 ? inflate.fixed()
                      : *type == 2 ? inflate.dynamic()
                                   : false;
    if (!done) return std::nullopt;
  }
  // The checksum starts on the byte boundary after the last block and is big-endian, unlike the
  // little-endian stored lengths.
  in.align();
  std::uint32_t stated = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = in.byte();
    if (!byte) return std::nullopt;
    stated = (stated << 8) | *byte;
  }
  // On a mismatch room still holds the inflated bytes, but nullopt is returned.
  if (stated != adler32(room.first(inflate.size()))) return std::nullopt;
  return inflate.size();
}

}  // namespace altium_schlib::detail
