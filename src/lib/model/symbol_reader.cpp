#include "lib/model/symbol_reader.hpp"

#include <optional>
#include <string>
#include <utility>

#include "cfb/message.hpp"
#include "lib/records/decimal.hpp"
#include "lib/records/records.hpp"

namespace altium_schlib::detail {
namespace {

void take_component_record(std::string_view text, Symbol& symbol) {
  // A later component record without the keys resets them: it describes the component anew.
  symbol.description = property_view(text, "ComponentDescription").value_or(std::string_view{});
  symbol.stored_part_count = 1;
  if (const auto part_count = property_view(text, "PartCount")) {
    if (const auto value = parse_decimal_integer(*part_count)) symbol.stored_part_count = *value;
  }
}

void take_rectangle_record(std::string_view text, Symbol& symbol) {
  const auto coordinate = [&](std::string_view key) -> std::optional<double> {
    const auto value = property_view(text, key);
    if (!value) return std::nullopt;
    return parse_decimal_double(*value);
  };
  const auto x1 = coordinate("Location.X");
  const auto y1 = coordinate("Location.Y");
  const auto x2 = coordinate("Corner.X");
  const auto y2 = coordinate("Corner.Y");
  if (!x1 || !y1 || !x2 || !y2) return;  // an incomplete rectangle keeps the earlier one
  symbol.body = SymbolBody{*x1, *y1, *x2, *y2};
}

void take_property_record(std::string_view text, Symbol& symbol) {
  const auto record = property_view(text, "RECORD");
  if (record == "1") {
    take_component_record(text, symbol);
  } else if (record == "14") {
    take_rectangle_record(text, symbol);
  }
}

}  // namespace

std::expected<Symbol, Error> read_symbol(std::span<const std::uint8_t> data_stream,
                                         std::string_view component_name) {
  Symbol symbol;
  // Counted first: the pins are the bulk of a symbol, and a vector that grows by doubling would
  // hold half as much again, and twice as much while it moves.
  symbol.pins.reserve(count_pin_records(data_stream));
  walk_records(
      data_stream, [&](std::string_view text) { take_property_record(text, symbol); },
      [&](PinFields&& pin) { symbol.pins.push_back(std::move(pin)); });
  if (symbol.pins.empty()) {
    return std::unexpected(
        Error{ErrorCode::no_pins,
              cfb::detail::message("no pins parsed from component {}", component_name)});
  }
  symbol.module_name = component_name;
  return symbol;
}

}  // namespace altium_schlib::detail
