// The drawing of one part and display mode of a component, read from its Data stream.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/error.hpp"
#include "lib/model/pin_streams.hpp"
#include "lib/records/font_table.hpp"

namespace altium_schlib {
class PinSink;
}  // namespace altium_schlib

namespace altium_schlib::detail {

/// Which component (its names, for the drawing and the messages) and which of its parts and
/// display modes to draw.
struct DrawingChoice {
  std::string_view storage_name;
  std::string_view full_name;
  PartChoice shown{};  // part 1-based, display mode 0-based
};

/// Walks a component's Data stream once and keeps, in stream order, every drawing record of the
/// chosen part (its own, and those of part 0 or less, which are in every part) and display mode
/// as an item; texts take their fonts from `fonts`. The component record (the last one counts)
/// gives description, part count (PARTCOUNT - 1, at least 1) and display mode count (at least
/// 1); implementation records give the footprints. Unknown records, and damage that ends the
/// walk, are passed over. Fails with "no part {N} in component {name} (it has {K})", "no
/// display mode {M} in component {name} (it has {K})" (name: the full name), or when the items
/// would need more points and font-name bytes than the stream's length plus 65535: a record
/// that declares 65535 points costs that much whatever it holds. Pin i of the stream (every
/// pin record counted) takes `additions[i]` where there is one (read_pin_streams). With `sink`,
/// each pin of the choice is handed to it as it is read rather than kept among the items.
[[nodiscard]] std::expected<Drawing, Error> read_drawing(
    std::span<const std::uint8_t> data_stream, const FontTable& fonts, const DrawingChoice& choice,
    std::span<const PinAdditions> additions = {}, PinSink* sink = nullptr);

/// Every part of one display mode, read in one walk: `drawing` holds the items of all parts in
/// stream order, as `read_drawing` reads them for part 1 (its part is 1), and `owners[i]` is the
/// owner part of item i (0 or less: every part).
struct EveryPart {
  Drawing drawing;
  std::vector<int> owners;
};

/// Reads `choice.shown.display_mode` of every part; fails as `read_drawing` does for part 1.
[[nodiscard]] std::expected<EveryPart, Error> read_every_part(
    std::span<const std::uint8_t> data_stream, const FontTable& fonts, const DrawingChoice& choice,
    std::span<const PinAdditions> pins = {});

}  // namespace altium_schlib::detail
