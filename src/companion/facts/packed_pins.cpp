/*
 * Packs each pin of a component into a compact byte record and keeps the records in growing
 * blocks, so that PackedPins can hold millions of pins cheaply. Writer encodes a pin as a varint
 * mask of the fields present, then those fields, leaving out each one at its default; Reader
 * decodes them in the same order. take writes one size-prefixed record per pin, sort then collects
 * each record's position and orders the records by place and designator, and operator[] yields a
 * PinFacts view that unpack_pin turns back into a pin. begin_drawing must come before a drawing's
 * pins, and sort must come after the last pin.
 */
#include "companion/facts/packed_pins.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "companion/facts/natural_order.hpp"

namespace companion {

namespace as = altium_schlib;

namespace {

// The fields of a packed pin, in the order they are written; the pin's first bytes say which
// are there (a varint of these bits), and a field at its default is not.
enum Bit : unsigned {
  // Each value is a bit in the presence mask and also fixes the field order; pack and unpack_pin
  // must use this same order, because Reader only moves forward.
  owner_part,
  display_mode,
  designator,
  name,
  description,
  electrical_type,
  end_x,
  end_y,
  length,
  orientation,
  flags,
  colour,
  decorations,
  extras,  // 1 + the index of the pin's extras among the PackedPins'
};

// These are bits of the flags field; a pin with all three false stores 0, so the field is left
// out.
constexpr unsigned hidden_flag = 1;
constexpr unsigned show_name_flag = 2;
constexpr unsigned show_designator_flag = 4;

// Zigzag maps signed values to unsigned ones so that small magnitudes stay small: 0→0, -1→1, 1→2,
// -2→3; value >> 63 is all ones for a negative value.
std::uint64_t zigzag(std::int64_t value) noexcept {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Inverse of zigzag: 3 gives 1 ^ -1, which is -2.
std::int64_t unzigzag(std::uint64_t value) noexcept {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// A number of the model that is an integer of less than 2^52 (as every pin's read from a file
// is) takes a varint of twice its zigzag; any other its 8 bytes after a 1.
constexpr double most_packed_integer = 4503599627370496.0;  // 2^52

class Writer {
 public:
  // A zero integer writes nothing and sets no bit; Reader returns 0 for an absent bit, so zero
  // still reads back as zero.
  void integer(Bit bit, std::int64_t value) {
    if (value != 0) put(bit, zigzag(value));
  }
  // An empty text is left out; any other text is written as its length varint, then its bytes.
  void text(Bit bit, std::string_view value) {
    if (value.empty()) return;
    put(bit, value.size());
    bytes_.append(value);
  }
  void real(Bit bit, double value) {
    // Only +0 is left out; -0 fails the integer test below because it equals 0, so it takes the
    // 8-byte path and reads back as -0.
    if (std::bit_cast<std::uint64_t>(value) == 0) return;  // +0
    // An integral value is tagged by an even varint, its zigzag shifted left: 12 gives zigzag 24
    // and tag 48. The low bit 0 tells Reader::real that no raw bytes follow.
    if (value != 0 && std::trunc(value) == value && std::fabs(value) < most_packed_integer) {
      put(bit, zigzag(static_cast<std::int64_t>(value)) << 1);
      return;
    }
    // Anything else, such as 12.5 or NaN, is written as tag 1 followed by the raw IEEE bits, least
    // significant byte first.
    put(bit, 1);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) bytes_ += static_cast<char>(bits >> shift);
  }
  // The fields, after the varint of which are there.
  [[nodiscard]] std::string take() {
    std::string packed;
    // The mask varint goes first, so Reader knows which fields follow before it reads any of them.
    varint(packed, present_);
    return packed + bytes_;
  }
  static void varint(std::string& out, std::uint64_t value) {
    // Seven bits go into each byte, lowest group first, with the high bit set on every byte but
    // the last: 300 gives 0xAC 0x02.
    for (; value >= 0x80; value >>= 7) out += static_cast<char>(value | 0x80);
    out += static_cast<char>(value);
  }

 private:
  void put(Bit bit, std::uint64_t value) {
    // The 14 Bit values fit in present_, and pack calls put at most once per bit.
    present_ |= 1U << bit;
    varint(bytes_, value);
  }
  unsigned present_ = 0;
  std::string bytes_{};
};

// Reads the varint at `at` and moves past it.
std::uint64_t read_varint(const std::uint8_t*& at) noexcept {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    // Reading stops only at the first byte below 0x80, so the bytes must hold a complete varint as
    // Writer writes it.
    const std::uint8_t byte = *at++;
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if (byte < 0x80) return value;
  }
}

class Reader {
 public:
  // The constructor consumes the presence mask, leaving at_ on the first field.
  explicit Reader(const std::uint8_t* at) noexcept : at_(at) { present_ = static_cast<unsigned>(varint()); }
  [[nodiscard]] bool has(Bit bit) const noexcept { return (present_ & (1U << bit)) != 0; }
  std::int64_t integer(Bit bit) noexcept { return has(bit) ? unzigzag(varint()) : 0; }
  std::string_view text(Bit bit) noexcept {
    if (!has(bit)) return {};
    const auto size = static_cast<std::size_t>(varint());
    const std::string_view value(reinterpret_cast<const char*>(at_), size);
    at_ += size;
    return value;
  }
  double real(Bit bit) noexcept {
    if (!has(bit)) return 0;
    const std::uint64_t tag = varint();
    // An even tag holds a zigzagged integer in its upper bits; an odd tag means 8 raw bytes
    // follow.
    if ((tag & 1) == 0) return static_cast<double>(unzigzag(tag >> 1));
    std::uint64_t bits = 0;
    for (int shift = 0; shift < 64; shift += 8) bits |= std::uint64_t{*at_++} << shift;
    return std::bit_cast<double>(bits);
  }
  std::uint64_t varint() noexcept { return read_varint(at_); }

 private:
  const std::uint8_t* at_;
  unsigned present_ = 0;
};

// extras_number is 1-based; 0 means the pin has no extras and is left out like any other zero.
std::string pack(const as::Pin& pin, int display_mode, std::size_t extras_number) {
  Writer writer;
  writer.integer(owner_part, pin.owner_part);
  writer.integer(Bit::display_mode, display_mode);
  writer.text(designator, pin.designator);
  writer.text(name, pin.name);
  writer.text(description, pin.description);
  writer.integer(electrical_type, static_cast<std::int64_t>(pin.electrical_type));
  writer.real(end_x, pin.electrical_end.x);
  writer.real(end_y, pin.electrical_end.y);
  writer.real(length, pin.length);
  writer.integer(orientation, pin.orientation);
  writer.integer(flags, (pin.hidden ? hidden_flag : 0) | (pin.show_name ? show_name_flag : 0) |
                            (pin.show_designator ? show_designator_flag : 0));
  // Red, green and blue are packed into the low three bytes, so black packs to 0 and is left out.
  writer.integer(colour, pin.colour.red | pin.colour.green << 8 | pin.colour.blue << 16);
  // The four decoration codes go one per byte, inner edge lowest; unpack_pin splits them with the
  // same shifts.
  writer.integer(decorations, static_cast<std::int64_t>(pin.inner_edge) |
                                  static_cast<std::int64_t>(pin.outer_edge) << 8 |
                                  static_cast<std::int64_t>(pin.inside) << 16 |
                                  static_cast<std::int64_t>(pin.outside) << 24);
  writer.integer(Bit::extras, static_cast<std::int64_t>(extras_number));
  return writer.take();
}

}  // namespace

// Fields are read in exactly the order pack wrote them, since each read advances the cursor; the
// display mode is read only to step past it.
as::Pin unpack_pin(const PinFacts& facts) {
  Reader reader(facts.packed);
  as::Pin pin;
  pin.owner_part = static_cast<int>(reader.integer(owner_part));
  static_cast<void>(reader.integer(Bit::display_mode));
  pin.designator = reader.text(designator);
  pin.name = reader.text(name);
  pin.description = reader.text(description);
  pin.electrical_type = static_cast<as::ElectricalType>(reader.integer(electrical_type));
  pin.electrical_end.x = reader.real(end_x);
  pin.electrical_end.y = reader.real(end_y);
  pin.length = reader.real(length);
  pin.orientation = static_cast<int>(reader.integer(orientation));
  const auto flag_bits = static_cast<unsigned>(reader.integer(flags));
  pin.hidden = (flag_bits & hidden_flag) != 0;
  pin.show_name = (flag_bits & show_name_flag) != 0;
  pin.show_designator = (flag_bits & show_designator_flag) != 0;
  const auto rgb = static_cast<std::uint32_t>(reader.integer(colour));
  pin.colour = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb >> 16)};
  const auto codes = static_cast<std::uint32_t>(reader.integer(decorations));
  pin.inner_edge = static_cast<as::PinSymbol>(codes & 0xFF);
  pin.outer_edge = static_cast<as::PinSymbol>(codes >> 8 & 0xFF);
  pin.inside = static_cast<as::PinSymbol>(codes >> 16 & 0xFF);
  pin.outside = static_cast<as::PinSymbol>(codes >> 24 & 0xFF);
  const auto extras_number = static_cast<std::size_t>(reader.integer(Bit::extras));
  // A number of 0, a number past the end, or a missing extras vector leaves pin.extras at its
  // default.
  if (extras_number > 0 && facts.extras != nullptr && extras_number <= facts.extras->size()) {
    pin.extras = (*facts.extras)[extras_number - 1];
  }
  return pin;
}

// Compares by place first (part, then display mode) and then by natural designator order;
// remaining ties are left to the caller, and sort breaks them by position.
std::strong_ordering compare_pins(const PinFacts& a, const PinFacts& b) noexcept {
  if (const auto order = a.place <=> b.place; order != 0) return order;
  return natural_compare(a.designator, b.designator);
}

void PackedPins::begin_drawing(int display_mode) {
  // Only the first drawing of each display mode takes pins of every part, so a pin shared by all
  // parts is taken once per mode, however many parts repeat it.
  shared_here_ = modes_seen_.insert(display_mode).second;
  current_mode_ = display_mode;
}

void PackedPins::take(const as::Pin& pin) {
  // A pin with owner part 0 or below belongs to every part; outside the first drawing of its mode
  // it is a repeat and is dropped.
  if (pin.owner_part <= 0 && !shared_here_) return;
  // The extras number passed to pack is the new size of extras_, so it is 1-based: the first pin
  // with extras gets 1.
  if (pin.extras) extras_.push_back(pin.extras);
  std::string packed = pack(pin, current_mode_, pin.extras ? extras_.size() : 0);
  std::string size;
  Writer::varint(size, packed.size());
  const std::size_t needed = size.size() + packed.size();
  // A record never spans two blocks: if it does not fit in what is left of the last block, a new
  // block is started. Earlier blocks never move, so pointers into them stay valid.
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < needed) {
    // Block sizes go 256, 512 and so on, doubling until the cap of 64 KiB (256 << 8); a record
    // larger than the cap gets a block of its own size.
    const std::size_t doubled = first_block_size << std::min<std::size_t>(blocks_.size(), 8);
    const std::size_t block_size = std::max(needed, std::min(doubled, largest_block_size));
    blocks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(block_size), block_size, 0});
  }
  Block& block = blocks_.back();
  std::memcpy(block.bytes.get() + block.used, size.data(), size.size());
  std::memcpy(block.bytes.get() + block.used + size.size(), packed.data(), packed.size());
  block.used += needed;
  ++taken_;
}

void PackedPins::sort(int part_count) {
  // With one part, a pin of every part is reported as part 1, so it sorts among that part's pins;
  // otherwise it is reported as part 0, ahead of all parts.
  shared_part_ = part_count == 1 ? 1 : 0;
  order_.reserve(taken_);
  for (std::size_t block = 0; block < blocks_.size(); ++block) {
    const std::uint8_t* const start = blocks_[block].bytes.get();
    for (const std::uint8_t* at = start; at != start + blocks_[block].used;) {
      // A position holds the block index above bit 32 and the offset below it; block 2 at offset
      // 40 is 2 << 32 | 40.
      order_.push_back(std::uint64_t{block} << 32 | static_cast<std::uint64_t>(at - start));
      // read_varint moves past the size prefix, and adding the size then lands on the next
      // record's prefix.
      const auto size = static_cast<std::size_t>(read_varint(at));
      at += size;
    }
  }
  std::sort(order_.begin(), order_.end(), [this](std::uint64_t a, std::uint64_t b) {
    const auto order = compare_pins(at(a), at(b));
    // Ties under compare_pins fall back to position, and positions rise in the order the pins were
    // taken, so equal pins keep that order.
    return order != 0 ? order < 0 : a < b;
  });
}

PinFacts PackedPins::operator[](std::size_t i) const noexcept { return at(order_[i]); }

// Skips the size prefix, so packed points at the presence mask and unpack_pin can decode the
// record from its start.
PinFacts PackedPins::at(std::uint64_t position) const noexcept {
  const std::uint8_t* start = blocks_[position >> 32].bytes.get() + (position & 0xFFFFFFFFU);
  static_cast<void>(read_varint(start));  // its size
  Reader reader(start);
  const auto owner = static_cast<int>(reader.integer(owner_part));
  const auto mode = static_cast<int>(reader.integer(Bit::display_mode));
  // designator is a view into the block, valid only while this PackedPins lives.
  return {.place = {owner > 0 ? owner : shared_part_, mode},
          .designator = reader.text(designator),
          .packed = start,
          .extras = &extras_};
}

}  // namespace companion
