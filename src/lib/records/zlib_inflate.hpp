// Inflating the zlib streams (RFC 1950) that a library keeps beside a component's records. One
// seam, `ZlibInflater`: libdeflate in the native builds; the WebAssembly build, which has no
// libdeflate, inflates with the small inflater of its own below, which the native tests compare
// with libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace altium_schlib::detail {

/// Inflates zlib streams, one after the other (one inflater per walk: libdeflate's state is made
/// once). Not shared between threads.
class ZlibInflater {
 public:
  /// Throws std::bad_alloc.
  ZlibInflater();
  ~ZlibInflater();
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  /// Inflates the zlib stream at the start of `zlib` into `room`: the size inflated, or nothing
  /// when the stream is damaged (a bad header or block, a wrong Adler-32 checksum, input that
  /// ends too soon) or inflates to more than `room` holds. Bytes behind the stream are ignored.
  /// Allocates nothing; never reads or writes outside the spans.
  [[nodiscard]] std::optional<std::size_t> inflate(std::span<const std::uint8_t> zlib,
                                                   std::span<std::uint8_t> room) const;

 private:
  [[maybe_unused]] void* decompressor_ = nullptr;  // libdeflate's, where the build has it
};

/// The inflater of the builds without libdeflate, with the contract of `ZlibInflater::inflate`.
/// Decodes bit by bit: it is meant for streams of a few kilobytes.
[[nodiscard]] std::optional<std::size_t> builtin_inflate_zlib(std::span<const std::uint8_t> zlib,
                                                              std::span<std::uint8_t> room);

}  // namespace altium_schlib::detail
