// The pins of a component as its text form and diff keep them: packed into a few bytes each, so
// that a component of millions of pins costs little more than its records. The pin model takes
// over 200 bytes a pin where a pin record may take 5.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"

namespace companion {

/// Where a fact of a component lives: a part (0: every part) and a display mode.
struct Place {
  int part = 0;
  int display_mode = 0;
  friend auto operator<=>(const Place&, const Place&) = default;
};

/// A pin, found by its place and designator; `packed` is the rest of it, held by the
/// component's PackedPins, which `unpack_pin` makes a pin of again.
struct PinFacts {
  Place place{};
  std::string_view designator{};
  const std::uint8_t* packed = nullptr;
  // What the pin streams add to pins (few have any), held out of line by the PackedPins.
  const std::vector<std::shared_ptr<const altium_schlib::PinExtras>>* extras = nullptr;
};

/// The pin as packed: what its line prints (designator, name, electrical type and end, length,
/// orientation, flags, colour, description, decorations, what the pin streams add) and its owner
/// part; its display name, overline and body end are left empty.
[[nodiscard]] altium_schlib::Pin unpack_pin(const PinFacts& pin);

/// Pins (and parts) in their order: place, then designator in natural order.
[[nodiscard]] std::strong_ordering compare_pins(const PinFacts& a, const PinFacts& b) noexcept;

/// The pins of a component's drawings, taken as the drawings are read, in order of part, then
/// display mode: a pin of a part (owner part above 0) from its part's drawing, a pin of every
/// part (owner part 0 or less, in every part's drawing) once, from the first drawing of its
/// display mode. Each pin is a few bytes, a field at its default none.
class PackedPins final : public altium_schlib::PinSink {
 public:
  /// The drawing whose pins come next: its display mode.
  void begin_drawing(int display_mode);
  /// Takes a pin of that drawing, as said above.
  void pin(altium_schlib::Pin&& pin) override { take(pin); }
  void take(const altium_schlib::Pin& pin);

  /// Puts the pins in their order (`compare_pins`, then the order they were taken); with
  /// `part_count` the component's parts: a pin of every part is part 1's when there is one
  /// part, else part 0's. Once sorted, no pin is taken.
  void sort(int part_count);

  [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
  /// Pin `i` in order; valid while this is.
  [[nodiscard]] PinFacts operator[](std::size_t i) const noexcept;

 private:
  // The packed pins back to back, each after its size, in blocks that never move: the first of
  // 256 bytes, each next one twice the one before up to 64 KiB, so that a component of one pin
  // takes little and one of millions no more room than its pins and a block.
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  static constexpr std::size_t first_block_size = 256;
  static constexpr std::size_t largest_block_size = 64 * 1024;
  [[nodiscard]] PinFacts at(std::uint64_t position) const noexcept;

  std::vector<Block> blocks_{};
  std::vector<std::shared_ptr<const altium_schlib::PinExtras>> extras_{};
  std::size_t taken_ = 0;
  std::set<int> modes_seen_{};
  bool shared_here_ = true;  // whether pins of every part are taken from this drawing
  int current_mode_ = 0;
  int shared_part_ = 0;
  // The positions (block << 32 | offset) of the pins in order, made once all are taken.
  std::vector<std::uint64_t> order_{};
};

}  // namespace companion
