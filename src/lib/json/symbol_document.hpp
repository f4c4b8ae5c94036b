// The symbol document: the JSON projection of a symbol.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/symbol.hpp"

namespace altium_schlib::detail {

/// `symbol_document(symbol)`, taking the symbol's texts instead of copying them, so a parse
/// holds each name once. What is left of `symbol` is only fit to be destroyed. Throws
/// std::bad_alloc; the document made so far is then released without allocating.
[[nodiscard]] nlohmann::json take_symbol_document(Symbol&& symbol);

/// The document of a component's Data stream: `read_symbol`, then its projection. Fails as
/// `read_symbol` does.
[[nodiscard]] std::expected<nlohmann::json, Error> build_symbol_document(
    std::span<const std::uint8_t> data_stream, std::string_view component_name);

}  // namespace altium_schlib::detail
