// Writing a whole text to a file descriptor with write(2), for the project's programs, which
// keep iostreams out of their start-up.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace common {

/// Writes all of `text` to `fd`, again after a short or interrupted write; returns 0, or the
/// errno of the failed write.
[[nodiscard]] inline int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace common
