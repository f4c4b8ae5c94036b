// The one way untrusted bytes are read: a bounds-checked little-endian cursor over a span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cfb {

/// Reads little-endian integers and byte runs from a span. Every read is checked against the
/// remaining length (written `n > size - pos`, never `pos + n > size`); a read that does not
/// fit returns nothing and leaves the position where it was.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
      : bytes_(bytes), position_(position <= bytes.size() ? position : bytes.size()) {}

  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - position_; }

  [[nodiscard]] std::optional<std::uint8_t> u8() noexcept {
    if (1 > remaining()) return std::nullopt;
    return bytes_[position_++];
  }
  [[nodiscard]] std::optional<std::uint16_t> u16le() noexcept { return little_endian<std::uint16_t>(); }
  [[nodiscard]] std::optional<std::uint32_t> u32le() noexcept { return little_endian<std::uint32_t>(); }
  [[nodiscard]] std::optional<std::uint64_t> u64le() noexcept { return little_endian<std::uint64_t>(); }
  [[nodiscard]] std::optional<std::int16_t> i16le() noexcept {
    const auto value = u16le();
    if (!value) return std::nullopt;
    return static_cast<std::int16_t>(*value);
  }

  /// The next `n` bytes as a view into the underlying span.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) noexcept {
    if (n > remaining()) return std::nullopt;
    const auto run = bytes_.subspan(position_, n);
    position_ += n;
    return run;
  }

  [[nodiscard]] bool skip(std::size_t n) noexcept {
    if (n > remaining()) return false;
    position_ += n;
    return true;
  }

 private:
  template <typename T>
  [[nodiscard]] std::optional<T> little_endian() noexcept {
    if (sizeof(T) > remaining()) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(value | (static_cast<T>(bytes_[position_ + i]) << (8 * i)));
    }
    position_ += sizeof(T);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_;
};

}  // namespace cfb
