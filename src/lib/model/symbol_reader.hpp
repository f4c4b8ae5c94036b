// The one record walk from a component's Data stream to its typed symbol.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "altium_schlib/error.hpp"
#include "altium_schlib/symbol.hpp"

namespace altium_schlib::detail {

/// Walks the records of a component's Data stream once and builds its symbol: `module_name`
/// (the name as given), `description` and `stored_part_count` from the last component record,
/// one pin per binary pin record in stream order, and `body` from the last rectangle record
/// whose four coordinates parse. Damaged or unknown records are passed over; fails with "no pins parsed
/// from component {component_name}" when no binary pin record was found.
[[nodiscard]] std::expected<Symbol, Error> read_symbol(std::span<const std::uint8_t> data_stream,
                                                       std::string_view component_name);

}  // namespace altium_schlib::detail
