// The seam of inflation: libdeflate where the build has it (ALTIUM_SCHLIB_LIBDEFLATE), the
// builtin inflater elsewhere.
#include "lib/records/zlib_inflate.hpp"

#include <new>

#if ALTIUM_SCHLIB_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace altium_schlib::detail {

#if ALTIUM_SCHLIB_LIBDEFLATE

// The decompressor is made once here and reused by every `inflate` call; a null result from
// libdeflate is reported as std::bad_alloc.
ZlibInflater::ZlibInflater() : decompressor_(libdeflate_alloc_decompressor()) {
  if (decompressor_ == nullptr) throw std::bad_alloc();
}

ZlibInflater::~ZlibInflater() {
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decompressor_));
}

std::optional<std::size_t> ZlibInflater::inflate(std::span<const std::uint8_t> zlib,
                                                 std::span<std::uint8_t> room) const {
  std::size_t size = 0;
  // Passing a non-null actual-size pointer lets the output be shorter than `room`; `size` receives
  // the number of bytes written.
  const libdeflate_result result =
      libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(decompressor_), zlib.data(),
                                 zlib.size(), room.data(), room.size(), &size);
  // Any result other than success, including output larger than `room`, becomes nothing.
  if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
  return size;
}

#else

ZlibInflater::ZlibInflater() = default;
ZlibInflater::~ZlibInflater() = default;

std::optional<std::size_t> ZlibInflater::inflate(std::span<const std::uint8_t> zlib,
                                                 std::span<std::uint8_t> room) const {
  // Without libdeflate, decompressor_ stays null and unused, and the builtin inflater does the
  // work.
  return builtin_inflate_zlib(zlib, room);
}

#endif

}  // namespace altium_schlib::detail
