// Texts of people (paths, and the names and texts of a library) as the companion writes them
// in its lines for people: one line stays one line, one field stays one field, and every byte
// can be read back.
#pragma once

#include <string>
#include <string_view>

namespace companion {

/// `text` with TAB, LF and CR written \t, \n and \r, a backslash as \\, and every other byte
/// of a control character (U+0000-U+001F, U+007F-U+009F) or of ill-formed UTF-8 as \xNN
/// (upper-case hex digits). Everything else, well-formed UTF-8 included, is kept. The one
/// quoting of every line for people (list, lint, the TAB-separated pin table, --verbose, the
/// paths in messages); JSON and CSV keep their own.
[[nodiscard]] std::string quote_text(std::string_view text);

/// A path, quoted as `quote_text` quotes any text.
[[nodiscard]] inline std::string quote_path(std::string_view path) { return quote_text(path); }

/// `message` with the first place where `path` appears as the library prints it (ill-formed
/// UTF-8 replaced by U+FFFD) written as `quote_path` writes it, so that the path reads the same
/// in a line's prefix and inside its message.
[[nodiscard]] std::string quote_path_in(std::string message, std::string_view path);

}  // namespace companion
