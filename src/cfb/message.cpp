#include "cfb/message.hpp"

#include <charconv>

namespace cfb::detail {

void MessageArgument::append(std::string& out,
                             const CompiledPattern::Placeholder& placeholder) const {
  if (!is_number_) {
    out += text_;
  } else if (placeholder.format == PlaceholderFormat::hex) {
    append_hex(out, number_, static_cast<std::size_t>(placeholder.digits), HexDigits::upper);
  } else {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number_);
    out.append(buffer, result.ptr);
  }
}

std::string fill_message(const CompiledPattern& pattern,
                         std::span<const MessageArgument> arguments) {
  std::string out;
  for (std::size_t i = 0; i < pattern.placeholder_count; ++i) {
    out += pattern.literal_before(i);
    arguments[pattern.placeholders[i].argument].append(out, pattern.placeholders[i]);
  }
  out += pattern.tail();
  return out;
}

}  // namespace cfb::detail
