// Paths as the companion writes them in its messages and list lines: one line stays one line
// and every byte of the path can be read back.
#pragma once

#include <string>
#include <string_view>

namespace companion {

/// `path` with TAB, LF and CR written \t, \n and \r, a backslash as \\, and every other byte
/// of a control character (U+0000-U+001F, U+007F-U+009F) or of ill-formed UTF-8 as \xNN
/// (upper-case hex digits). Everything else, well-formed UTF-8 included, is kept.
[[nodiscard]] std::string quote_path(std::string_view path);

/// `message` with the first place where `path` appears as the library prints it (ill-formed
/// UTF-8 replaced by U+FFFD) written as `quote_path` writes it, so that the path reads the same
/// in a line's prefix and inside its message.
[[nodiscard]] std::string quote_path_in(std::string message, std::string_view path);

}  // namespace companion
