// What a file that cannot be used as a library is called in messages, without its path: every
// command says it after the path, and the WebAssembly page beside the file's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "altium_schlib/error.hpp"

namespace companion {

/// "not a symbol library (it is not a compound document)" (ErrorCode::not_a_library) or
/// "damaged library: {message}" (ErrorCode::damaged_library), `message` being the error's
/// message as the caller shows it; none for other failures.
[[nodiscard]] inline std::optional<std::string> unusable_library_text(
    const altium_schlib::Error& error, std::string_view message) {
  if (error.code == altium_schlib::ErrorCode::not_a_library) {
    return "not a symbol library (it is not a compound document)";
  }
  if (error.code == altium_schlib::ErrorCode::damaged_library) {
    return "damaged library: " + std::string(message);
  }
  return std::nullopt;
}

}  // namespace companion
