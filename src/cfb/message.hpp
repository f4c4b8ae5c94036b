// Composing error messages: each message is one literal with its placeholders, filled in once,
// where the fault is found. The library composes its own messages the same way, and its SVG
// templates use the same placeholders (common/placeholders.hpp).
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
#include "common/placeholders.hpp"

namespace cfb::detail {

/// The message of a read that needs bytes past the end of the image.
inline constexpr char fill_failure[] = "failed to fill whole buffer";

/// One argument of a message: an unsigned number or a text.
class MessageArgument {
 public:
  template <std::unsigned_integral T>
  MessageArgument(T number) noexcept : number_(number), is_number_(true) {}  // NOLINT
  MessageArgument(std::string_view text) noexcept : text_(text) {}           // NOLINT
  MessageArgument(const std::string& text) noexcept : text_(text) {}         // NOLINT

  /// Appends the argument for `placeholder`: a text as it is, a number in decimal for {} and in
  /// hexadecimal for {:0NX}.
  void append(std::string& out, const common::CompiledPattern::Placeholder& placeholder) const;

 private:
  std::uint64_t number_ = 0;
  std::string_view text_;
  bool is_number_ = false;
};

/// A message literal checked when the program is compiled: a pattern (common/placeholders.hpp)
/// whose placeholders use exactly `argument_count` arguments, each {} (a number in decimal, a
/// text as it is) or {:0NX} (a number in upper-case hexadecimal, zero-padded to N digits).
template <std::size_t argument_count>
struct MessagePattern {
  common::CompiledPattern compiled;

  consteval MessagePattern(const char* pattern)  // NOLINT(google-explicit-constructor)
      : compiled(pattern, common::no_names) {
    if (compiled.argument_count != argument_count) {
      COMMON_PATTERN_FAULT("placeholders and arguments differ in number");
    }
    for (std::size_t i = 0; i < compiled.placeholder_count; ++i) {
      const common::PlaceholderFormat format = compiled.placeholders[i].format;
      if (format != common::PlaceholderFormat::plain && format != common::PlaceholderFormat::hex) {
        COMMON_PATTERN_FAULT("a message placeholder is {} or {:0NX}");
      }
    }
  }
};

/// `pattern` with its placeholders filled by `arguments`.
[[nodiscard]] std::string fill_message(const common::CompiledPattern& pattern,
                                       std::span<const MessageArgument> arguments);

/// The message `pattern` with its placeholders filled by `arguments`, in order:
/// message("CFB version {} is not supported", version).
template <typename... Arguments>
[[nodiscard]] std::string message(
    std::type_identity_t<MessagePattern<sizeof...(Arguments)>> pattern,
    const Arguments&... arguments) {
  const std::array<MessageArgument, sizeof...(Arguments)> list{MessageArgument(arguments)...};
  return fill_message(pattern.compiled, list);
}

/// The failure whose message is `pattern` with its placeholders filled by `arguments`.
template <typename... Arguments>
[[nodiscard]] std::unexpected<Error> fail(
    std::type_identity_t<MessagePattern<sizeof...(Arguments)>> pattern,
    const Arguments&... arguments) {
  const std::array<MessageArgument, sizeof...(Arguments)> list{MessageArgument(arguments)...};
  return std::unexpected(Error{fill_message(pattern.compiled, list)});
}

}  // namespace cfb::detail
