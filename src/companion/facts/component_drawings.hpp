// One component as the companion reads it: its names and the drawings of its parts, or why it
// could not be read; and the few facts the library checks, the pin table and the long listing
// take from it.
#pragma once

#include <altium_schlib/altium_schlib.hpp>
#include <altium_schlib/drawing.hpp>
#include <altium_schlib/library.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "companion/facts/number_text.hpp"
#include "companion/facts/packed_pins.hpp"

namespace companion {

/// A component's names, as the library lists them, and the drawings read of it (see
/// `DrawingsRead`), or the error of the first drawing that could not be read.
struct ComponentDrawings {
  altium_schlib::ComponentName name{};
  std::expected<std::vector<altium_schlib::Drawing>, altium_schlib::Error> drawings{};
};

/// Which drawings of a component `read_component` reads, in order of part, then display mode.
enum class DrawingsRead {
  /// Every part in every display mode, each drawing whole: what the text form says.
  every_mode,
  /// Every part in display mode 0 (parts 1..N, at least one). Only part 1's drawing is whole: of
  /// the others only their own pins are kept, since what every part draws is in part 1's too.
  mode_0_own_pins,
};

/// The most drawings of one component that `read_component` reads: as many as the parts of a
/// component that are read (`altium_schlib::most_parts`), in every display mode together.
inline constexpr long long most_drawings_read = altium_schlib::most_parts;

/// Reads the drawings `which` names of `name` from `library` (defined in read_component.cpp).
/// Fails as `Library::drawing` fails, with `altium_schlib::parts_cut`'s error when the parts
/// claimed are cut, or, with several display modes read, with "component {storage name} has
/// {N} parts in {M} display modes, {N*M} drawings, more than the 1000 that are read". Never
/// throws: running out of memory is the error "out of memory". With `pins` (and every_mode),
/// the pins of each drawing are taken by it as they are read, told of each drawing first,
/// rather than kept in the drawing.
[[nodiscard]] ComponentDrawings read_component(const altium_schlib::Library& library,
                                               const altium_schlib::ComponentName& name,
                                               DrawingsRead which, PackedPins* pins = nullptr);

/// A pin of a component and the part it belongs to: its owner part, or 0 for a pin drawn in
/// every part of a multi-part component (1 when there is one part).
struct PartPin {
  int part = 0;
  const altium_schlib::Pin* pin = nullptr;
};

/// The part a pin belongs to: its owner part, or 0 when it is drawn in every part.
[[nodiscard]] int pin_part(const altium_schlib::Pin& pin) noexcept;

/// The pins of one part's drawing, in stream order; those drawn in every part included.
[[nodiscard]] std::vector<const altium_schlib::Pin*> pins_of(const altium_schlib::Drawing& drawing);

/// The pins of part `index` + 1: for part 1 its drawing's pins; for a later part the pins that
/// every part draws (from part 1's drawing), then its own, each in stream order.
[[nodiscard]] std::vector<const altium_schlib::Pin*> part_pins(
    const std::vector<altium_schlib::Drawing>& parts, std::size_t index);

/// Every pin of a component once: the pins of part 1's drawing in stream order (those of every
/// part among them), then the own pins of each further part. A pin that every part draws is
/// in each drawing, and counted here only once.
[[nodiscard]] std::vector<PartPin> component_pins(const std::vector<altium_schlib::Drawing>& parts);

/// The component's designator: the first text of part 1 whose source is the designator; none
/// when it has none.
[[nodiscard]] const altium_schlib::Text* designator_of(const altium_schlib::Drawing& drawing);

/// The designator's prefix: its text without any `?` ("U" for "U?").
[[nodiscard]] std::string designator_prefix(std::string_view designator);

}  // namespace companion
