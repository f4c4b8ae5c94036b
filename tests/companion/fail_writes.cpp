// Preloaded into the companion by tests: a disk that fills up. Once FULL_DISK_AFTER writes to
// regular files have been made, every further write to a regular file fails with ENOSPC, as
// it does on a full disk; making files and folders still works, as it often does there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

// Whether one more write may be made: counts down from FULL_DISK_AFTER; always without it.
bool take_write() {
  static const long allowed = [] {
    const char* text = std::getenv("FULL_DISK_AFTER");
    return text != nullptr ? std::strtol(text, nullptr, 10) : -1;
  }();
  if (allowed < 0) return true;
  static std::atomic<long> left{allowed};
  return left.fetch_sub(1) > 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  using Write = ssize_t (*)(int, const void*, std::size_t);
  static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  struct stat status {};
  if (fd > STDERR_FILENO && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      !take_write()) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, size);
}
