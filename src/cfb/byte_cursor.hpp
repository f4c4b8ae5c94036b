// The one way untrusted bytes are read: a bounds-checked little-endian cursor over a span, and
// its fixed-size form for records of a known size, whose bounds are checked when compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cfb {
namespace detail {

/// The little-endian value of the sizeof(T) bytes at `bytes`.
template <typename T>
[[nodiscard]] constexpr T load_little_endian(const std::uint8_t* bytes) noexcept {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (static_cast<T>(bytes[i]) << (8 * i)));
  }
  return value;
}

}  // namespace detail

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
    const T value = detail::load_little_endian<T>(bytes_.data() + position_);
    position_ += sizeof(T);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_;
};

/// Reads the fields of a record of `size` bytes (the header, a directory entry) at offsets
/// known when the program is compiled. A field that would not fit does not compile, so no read
/// can fail.
template <std::size_t size>
class FixedRecord {
 public:
  explicit FixedRecord(std::span<const std::uint8_t, size> bytes) noexcept : bytes_(bytes) {}

  template <std::size_t offset>
  [[nodiscard]] std::uint8_t u8() const noexcept {
    return field<offset, std::uint8_t>();
  }
  template <std::size_t offset>
  [[nodiscard]] std::uint16_t u16le() const noexcept {
    return field<offset, std::uint16_t>();
  }
  template <std::size_t offset>
  [[nodiscard]] std::uint32_t u32le() const noexcept {
    return field<offset, std::uint32_t>();
  }
  template <std::size_t offset>
  [[nodiscard]] std::uint64_t u64le() const noexcept {
    return field<offset, std::uint64_t>();
  }

  /// The `count` 4-byte values from `offset` on.
  template <std::size_t offset, std::size_t count>
  [[nodiscard]] std::array<std::uint32_t, count> u32le_array() const noexcept {
    static_assert(count <= (size - offset) / sizeof(std::uint32_t), "array past the record");
    std::array<std::uint32_t, count> values{};
    for (std::size_t i = 0; i < count; ++i) {
      values[i] = detail::load_little_endian<std::uint32_t>(bytes_.data() + offset +
                                                            i * sizeof(std::uint32_t));
    }
    return values;
  }

  /// The `length` bytes from `offset` on, as a view into the record.
  template <std::size_t offset, std::size_t length>
  [[nodiscard]] std::span<const std::uint8_t, length> bytes() const noexcept {
    static_assert(offset <= size && length <= size - offset, "bytes past the record");
    return bytes_.template subspan<offset, length>();
  }

 private:
  template <std::size_t offset, typename T>
  [[nodiscard]] T field() const noexcept {
    static_assert(offset <= size && sizeof(T) <= size - offset, "field past the record");
    return detail::load_little_endian<T>(bytes_.data() + offset);
  }

  std::span<const std::uint8_t, size> bytes_;
};

}  // namespace cfb
