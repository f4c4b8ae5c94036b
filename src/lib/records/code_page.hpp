// Texts as the drawing reads them: writers store a text in their Windows code page, or in UTF-8
// when a text needs it.
#pragma once

#include <string>
#include <string_view>

namespace altium_schlib::detail {

/// `bytes` as UTF-8 when they are well-formed UTF-8, otherwise as Windows-1252, whose five
/// unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD. The result is valid UTF-8.
[[nodiscard]] std::string decode_code_page_text(std::string_view bytes);

/// Well-formed UTF-8 `text` in Windows-1252, as writers store a text beside its UTF-8 twin: each
/// character the code page lacks becomes "?". ASCII is unchanged.
[[nodiscard]] std::string encode_code_page_text(std::string_view text);

}  // namespace altium_schlib::detail
