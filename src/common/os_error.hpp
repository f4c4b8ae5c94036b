// The text of a failed system call, for the library's messages and for the project's programs:
// the C library's description of the error number, then " (os error N)".
#pragma once

#include <cstring>
#include <string>

namespace common {

[[nodiscard]] inline std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

}  // namespace common
