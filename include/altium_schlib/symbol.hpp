// altium_schlib: the typed model of a component's symbol, as the preview reads it. The symbol
// document (JSON, documents.hpp) is a projection of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <altium_schlib/error.hpp>

namespace altium_schlib {

/// One binary pin record, as the preview reads it.
struct SymbolPin {
  std::string name{};
  std::string number{};
  std::uint8_t conglomerate = 0;  // orientation in its two low bits, then the flags
  std::int64_t length = 0;        // 10-mil units, the stored 16-bit value sign-extended
  std::int64_t x = 0;
  std::int64_t y = 0;
};

/// The body rectangle: the coordinates of the last complete rectangle record.
struct SymbolBody {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

/// What the preview knows of a component. Destroying it allocates nothing.
struct Symbol {
  std::string module_name{};  // the storage name
  std::string description{};
  // The file's PartCount as stored, one more than the real parts (a single-part component has
  // 2); 1 when absent or not an integer. The symbol document's "part_count".
  std::int64_t stored_part_count = 1;
  std::vector<SymbolPin> pins{};  // in stream order
  std::optional<SymbolBody> body{};
};

/// The symbol document as one line of JSON, byte for byte what
/// `symbol_document(symbol).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)`
/// prints, written straight from the symbol: the text is about the size of the file's pin
/// records, where the document takes many times more. Its capacity holds one byte more, for a
/// line feed. Throws std::bad_alloc.
[[nodiscard]] ALTIUM_SCHLIB_API std::string symbol_document_text(const Symbol& symbol);

/// Draws a symbol as `render_symbol_svg(symbol_document(symbol))` draws it, byte for byte,
/// without making the document. Throws std::bad_alloc when memory runs out.
[[nodiscard]] ALTIUM_SCHLIB_API std::string render_symbol_svg(const Symbol& symbol);

}  // namespace altium_schlib
