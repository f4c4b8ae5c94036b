// altium_schlib: the JSON documents of the typed model: a Symbol as the symbol document, a
// Drawing as the drawing document. The one public header besides altium_schlib.hpp (which
// includes this one) that needs nlohmann_json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include <altium_schlib/drawing.hpp>
#include <altium_schlib/error.hpp>
#include <altium_schlib/symbol.hpp>

namespace altium_schlib {

/// The symbol document of a symbol, exactly what the parse functions return: module_name,
/// description, part_count (the symbol's stored_part_count), pin_count, pins (conglomerate,
/// length, name, number, rotation, x, y), body (null when absent; a coordinate that is not finite
/// is null) and _source. Integers of 0 or more are held unsigned, negative ones signed,
/// coordinates of the body as doubles. Throws std::bad_alloc when memory runs out.
[[nodiscard]] ALTIUM_SCHLIB_API nlohmann::json symbol_document(const Symbol& symbol);

/// The drawing document: one JSON object with the component, part and display mode, and every
/// item with its kind and fields, geometry in mils; enumerations spelled by the name functions
/// of drawing.hpp (a line shape of none and a pin decoration of none are null). Throws
/// std::bad_alloc when memory runs out.
[[nodiscard]] ALTIUM_SCHLIB_API nlohmann::json drawing_document(const Drawing& drawing);

/// The drawing document as one line of JSON, byte for byte what
/// `drawing_document(drawing).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)`
/// prints, written straight from the drawing (see `write_drawing_document` in canvas.hpp for
/// the same text in pieces). Throws std::bad_alloc.
[[nodiscard]] ALTIUM_SCHLIB_API std::string drawing_document_text(const Drawing& drawing);

}  // namespace altium_schlib
