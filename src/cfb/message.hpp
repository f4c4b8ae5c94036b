// Composing error messages: each message is one literal with its placeholders, filled in once,
// where the fault is found. The library composes its own messages the same way.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "cfb/compound_file.hpp"

namespace cfb::detail {

/// The message of a read that needs bytes past the end of the image.
inline constexpr char fill_failure[] = "failed to fill whole buffer";

enum class HexDigits { lower, upper };

/// Appends the hexadecimal digits of `value`, zero-padded to at least `width` digits.
inline void append_hex(std::string& out, std::uint64_t value, std::size_t width,
                       HexDigits digits) {
  const std::string_view alphabet =
      digits == HexDigits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[16];
  std::size_t count = 0;
  do {
    buffer[count++] = alphabet[value & 0xFU];
    value >>= 4U;
  } while (value != 0);
  for (; count < width; --width) out += '0';
  while (count > 0) out += buffer[--count];
}

/// One argument of a message: an unsigned number or a text.
class MessageArgument {
 public:
  template <std::unsigned_integral T>
  MessageArgument(T number) noexcept : number_(number), is_number_(true) {}  // NOLINT
  MessageArgument(std::string_view text) noexcept : text_(text) {}           // NOLINT
  MessageArgument(const std::string& text) noexcept : text_(text) {}         // NOLINT

  /// Appends the argument for a placeholder whose format is `format` ("" or ":0NX").
  void append(std::string& out, std::string_view format) const;

 private:
  std::uint64_t number_ = 0;
  std::string_view text_;
  bool is_number_ = false;
};

/// A message literal checked when the program is compiled: it holds exactly `argument_count`
/// placeholders, each {} (a number in decimal, a text as it is) or {:0NX} (a number in
/// upper-case hexadecimal, zero-padded to N digits), and no other braces.
template <std::size_t argument_count>
struct MessagePattern {
  std::string_view text;

  consteval MessagePattern(const char* pattern) : text(pattern) {  // NOLINT
    std::size_t placeholders = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '}') throw "a '}' outside a placeholder";
      if (text[i] != '{') continue;
      const std::size_t close = text.find('}', i);
      if (close == std::string_view::npos) throw "an unclosed placeholder";
      const std::string_view format = text.substr(i + 1, close - i - 1);
      const bool hex = format.size() == 4 && format.starts_with(":0") && format[2] >= '1' &&
                       format[2] <= '9' && format[3] == 'X';
      if (!format.empty() && !hex) throw "a placeholder is {} or {:0NX}";
      ++placeholders;
      i = close;
    }
    if (placeholders != argument_count) throw "placeholders and arguments differ in number";
  }
};

/// `pattern` with its placeholders filled by `arguments`, in order.
[[nodiscard]] std::string fill_message(std::string_view pattern,
                                       std::span<const MessageArgument> arguments);

/// The message `pattern` with its placeholders filled by `arguments`, in order:
/// message("CFB version {} is not supported", version).
template <typename... Arguments>
[[nodiscard]] std::string message(
    std::type_identity_t<MessagePattern<sizeof...(Arguments)>> pattern,
    const Arguments&... arguments) {
  const std::array<MessageArgument, sizeof...(Arguments)> list{MessageArgument(arguments)...};
  return fill_message(pattern.text, list);
}

/// The failure whose message is `pattern` with its placeholders filled by `arguments`.
template <typename... Arguments>
[[nodiscard]] std::unexpected<Error> fail(
    std::type_identity_t<MessagePattern<sizeof...(Arguments)>> pattern,
    const Arguments&... arguments) {
  const std::array<MessageArgument, sizeof...(Arguments)> list{MessageArgument(arguments)...};
  return std::unexpected(Error{fill_message(pattern.text, list)});
}

}  // namespace cfb::detail
