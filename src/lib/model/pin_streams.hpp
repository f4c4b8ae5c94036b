// The pin streams: streams beside a component's Data that add to its pins what the binary pin
// record cannot hold. Each is a stream of stored entries (lib/records/stored_entries.hpp), its
// header record "|HEADER={stream name}|Weight=N", one entry per pin that has something to add,
// keyed by the pin's index among the component's pin records (0-based, in stream order, every
// part and display mode counted) written in ASCII decimal digits. What each entry inflates to:
//   PinFrac            12 bytes: i32le x, y and length fractions of the pin record's body end
//                      and length, in 1/100,000 of 10 mil (as the property records' _FRAC keys)
//   PinTextData        the name's settings, then the designator's: a flags byte; with 0x01 a
//                      u32le margin (1/100,000 of 10 mil); with 0x10 a u16le font id and a u32le
//                      colour (0x00BBGGRR)
//   PinWideText        a property text (below): NAME, DESIGNATOR, DESC
//   PinFunctionData    a property text: PINDEFINEDFUNCTION<n> (and ...COUNT), the functions
//                      defined; PINSELECTEDFUNCTION<n> (and ...COUNT), those selected
//   PinPackageLength   a property text: PINPACKAGELENGTH (10 mil) and PINPACKAGELENGTH_FRAC
//   PinSymbolLineWidth a property text: SYMBOL_LINEWIDTH, a line width code
// A property text is a u32le byte count B, then B bytes of UTF-16LE: "|KEY=VALUE|...".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "lib/records/font_table.hpp"

namespace altium_schlib::detail {

enum class PinStream : std::uint8_t {
  fraction,
  text_data,
  wide_text,
  function_data,
  package_length,
  symbol_line_width,
};

/// The streams' names, by PinStream.
inline constexpr std::array<std::string_view, 6> pin_stream_names = {
    "PinFrac", "PinTextData", "PinWideText", "PinFunctionData", "PinPackageLength",
    "PinSymbolLineWidth"};

/// The most bytes one entry inflates to that are read: a pin's entry holds a few hundred (its
/// functions' names); a larger one is passed over.
inline constexpr std::size_t most_pin_entry_bytes = std::size_t{64} << 10;

/// How many times their stored bytes a component's pin streams may inflate to in all, beside
/// one largest entry; the entries past that are passed over.
inline constexpr std::size_t most_inflation = 16;

/// The most digits of a pin's index in an entry's key.
inline constexpr std::size_t most_pin_index_digits = 9;

/// PinTextData: the flags of a text's settings, and the margin and font that they announce.
inline constexpr std::uint8_t pin_text_margin_set = 0x01;
inline constexpr std::uint8_t pin_text_font_set = 0x10;

/// The entries' bytes of a stream, by PinStream: empty for a stream the component lacks.
using PinStreamBytes = std::array<std::span<const std::uint8_t>, pin_stream_names.size()>;

/// What the pin streams add to one pin.
struct PinAdditions {
  bool any = false;  // whether any stream has an entry for the pin
  std::optional<std::array<std::int32_t, 3>> fraction{};  // x, y, length
  std::optional<std::string> name{};
  std::optional<std::string> designator{};
  std::optional<std::string> description{};
  /// What only the streams say; null until a stream says something of it.
  std::shared_ptr<PinExtras> extras{};

  /// `extras`, made when it is first needed.
  [[nodiscard]] PinExtras& made_extras();
};

/// The pin index in an entry's key: ASCII decimal digits only, at most most_pin_index_digits.
[[nodiscard]] std::optional<std::size_t> pin_entry_index(std::span<const std::uint8_t> key) noexcept;

/// Reads one inflated entry of `stream` into `pin`; a short or malformed entry adds nothing.
/// Texts that are not valid UTF-16 are passed over. Throws std::bad_alloc.
void read_pin_entry(PinStream stream, std::span<const std::uint8_t> entry, const FontTable& fonts,
                    PinAdditions& pin);

/// What the streams add to each of `pin_count` pins, by pin index: empty when no stream has an
/// entry for a pin below `pin_count`. The first entry of a pin in a stream counts; entries of
/// pins past `pin_count`, with a malformed key, or that do not inflate within
/// most_pin_entry_bytes or past the streams' inflation budget (most_inflation) are passed over.
/// Inflates at most one entry per pin and stream. Throws
/// std::bad_alloc.
[[nodiscard]] std::vector<PinAdditions> read_pin_streams(const PinStreamBytes& streams,
                                                         std::size_t pin_count,
                                                         const FontTable& fonts);

/// Gives `pin` what `additions` hold: the fractions move its ends and lengthen it, the wide
/// texts replace its name (display name and overlines with it), designator and description.
void apply_pin_additions(const PinAdditions& additions, Pin& pin);

}  // namespace altium_schlib::detail
