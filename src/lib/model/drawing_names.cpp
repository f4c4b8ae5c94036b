// The names of the drawing's enumerations: one spelling each, for every output that spells them;
// and the line of a component whose claimed parts are cut.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib {

// The solid case breaks out of the switch, so it and any value with no case of its own reach the
// return below and are spelled "solid".
std::string_view line_style_name(LineStyle style) noexcept {
  switch (style) {
    case LineStyle::dashed: return "dashed";
    case LineStyle::dotted: return "dotted";
    case LineStyle::dash_dotted: return "dash_dotted";
    case LineStyle::solid: break;
  }
  return "solid";
}

// As in line_style_name, none and any value with no case fall through to the closing "none".
std::string_view line_shape_name(LineShape shape) noexcept {
  switch (shape) {
    case LineShape::arrow: return "arrow";
    case LineShape::solid_arrow: return "solid_arrow";
    case LineShape::tail: return "tail";
    case LineShape::solid_tail: return "solid_tail";
    case LineShape::circle: return "circle";
    case LineShape::square: return "square";
    case LineShape::none: break;
  }
  return "none";
}

// The table is read by the enumeration's underlying value: three rows from bottom to top, each
// left, center, right. Its order must follow the enumeration's, so value 4 gives "middle-center".
std::string_view justification_name(Justification justification) noexcept {
  constexpr std::string_view names[] = {"bottom-left",   "bottom-center", "bottom-right",
                                        "middle-left",   "middle-center", "middle-right",
                                        "top-left",      "top-center",    "top-right"};
  const auto index = static_cast<std::size_t>(justification);
  // An index of 9 or more is spelled as index 0, "bottom-left".
  return index < std::size(names) ? names[index] : names[0];
}

// Label and any value with no case share the closing return.
std::string_view text_source_name(TextSource source) noexcept {
  switch (source) {
    case TextSource::designator: return "designator";
    case TextSource::parameter: return "parameter";
    case TextSource::text_frame: return "text_frame";
    case TextSource::label: break;
  }
  return "label";
}

// Unknown, like any value with no case, is spelled "unknown".
std::string_view electrical_type_name(ElectricalType type) noexcept {
  switch (type) {
    case ElectricalType::input: return "input";
    case ElectricalType::io: return "io";
    case ElectricalType::output: return "output";
    case ElectricalType::open_collector: return "open_collector";
    case ElectricalType::passive: return "passive";
    case ElectricalType::hiz: return "hiz";
    case ElectricalType::open_emitter: return "open_emitter";
    case ElectricalType::power: return "power";
    case ElectricalType::unknown: break;
  }
  return "unknown";
}

// Returns a std::string rather than a view because the fallback below builds its text; none is
// spelled as the empty string.
std::string pin_symbol_name(PinSymbol symbol) {
  switch (symbol) {
    case PinSymbol::none: return "";
    case PinSymbol::dot: return "dot";
    case PinSymbol::right_left_signal_flow: return "right_left_signal_flow";
    case PinSymbol::clock: return "clock";
    case PinSymbol::active_low_input: return "active_low_input";
    case PinSymbol::analog_signal_in: return "analog_signal_in";
    case PinSymbol::not_logic_connection: return "not_logic_connection";
    case PinSymbol::postponed_output: return "postponed_output";
    case PinSymbol::open_collector: return "open_collector";
    case PinSymbol::hiz: return "hiz";
    case PinSymbol::high_current: return "high_current";
    case PinSymbol::pulse: return "pulse";
    case PinSymbol::schmitt: return "schmitt";
    case PinSymbol::active_low_output: return "active_low_output";
    case PinSymbol::open_collector_pull_up: return "open_collector_pull_up";
    case PinSymbol::open_emitter: return "open_emitter";
    case PinSymbol::open_emitter_pull_up: return "open_emitter_pull_up";
    case PinSymbol::digital_signal_in: return "digital_signal_in";
    case PinSymbol::shift_left: return "shift_left";
    case PinSymbol::open_output: return "open_output";
    case PinSymbol::left_right_signal_flow: return "left_right_signal_flow";
    case PinSymbol::bidirectional_signal_flow: return "bidirectional_signal_flow";
  }
  // A value with no case, say 40, is spelled "code40", so it still gets a spelling of its own.
  return "code" + std::to_string(static_cast<unsigned>(symbol));
}

std::optional<Error> parts_cut(const Drawing& drawing) {
  // Nothing is reported unless more parts are claimed than part_count keeps; read_drawing sets
  // part_count to the least of the claimed count, the record count (at least 1) and most_parts.
  if (drawing.claimed_part_count <= drawing.part_count) return std::nullopt;
  std::string message = "component " + drawing.storage_name + " claims " +
                        std::to_string(drawing.claimed_part_count) + " parts, more than ";
  // A part_count at most_parts means the read limit cut the parts; below it, the record count did.
  // Claimed 5 with 3 kept gives "component X claims 5 parts, more than its records can hold: 3 are
  // read".
  if (drawing.part_count >= most_parts) {
    message += "the " + std::to_string(most_parts) + " that are read";
  } else {
    message += "its records can hold: " + std::to_string(drawing.part_count) + " are read";
  }
  return Error{ErrorCode::too_large, std::move(message)};
}

}  // namespace altium_schlib
