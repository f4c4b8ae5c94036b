// Assembly of the symbol document from a component's Data stream.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"

namespace altium_schlib::detail {

/// Walks the records of a component's Data stream once and assembles the symbol document:
/// `module_name` (the name as given), `description` and `part_count` from the last component
/// record, `pins` (one per binary pin record, in stream order) with `pin_count`, `body` from the
/// last rectangle record whose four coordinates parse (else null), and `_source`. Damaged or
/// unknown records are passed over; fails with "no pins parsed from component {component_name}"
/// when no binary pin record was found.
[[nodiscard]] std::expected<nlohmann::json, Error> build_symbol_document(
    std::span<const std::uint8_t> data_stream, std::string_view component_name);

}  // namespace altium_schlib::detail
