// altium_schlib: which qualifying-symbol codes the drawing draws. IEEE symbol records and the
// four marks of a pin share one table of codes; a code outside it is drawn as nothing.
#pragma once

#include <altium_schlib/error.hpp>

namespace altium_schlib {

/// Whether the drawing draws a symbol for `code`, an IEEE symbol record's code or a pin mark's:
/// true for 1 to 34, false for 0 (none) and every other code.
[[nodiscard]] ALTIUM_SCHLIB_API bool draws_symbol_code(int code) noexcept;

}  // namespace altium_schlib
