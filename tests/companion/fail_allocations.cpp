// Preloaded into the companion by tests: once the program makes a file whose name ends in
// ".tmp" (a temporary output), every allocation of a mebibyte or more fails, as when memory
// runs out while an output is being written.
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);

namespace {
std::atomic<bool> failing{false};
constexpr std::size_t large = std::size_t{1} << 20;

bool is_temporary(const char* name) {
  const std::size_t length = std::strlen(name);
  return length >= 4 && std::strcmp(name + length - 4, ".tmp") == 0;
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size >= large && failing.load(std::memory_order_relaxed)) return nullptr;
  return __libc_malloc(size);
}

extern "C" int openat(int directory, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  using OpenAt = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
  const int fd = real(directory, name, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && is_temporary(name)) failing = true;
  return fd;
}
