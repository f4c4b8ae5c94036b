// The text of a failed system call, as the library writes it: the C library's description
// followed by " (os error N)".
#pragma once

#include <cstring>
#include <string>

namespace companion {

[[nodiscard]] inline std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

}  // namespace companion
