#include "cfb/message.hpp"

#include <charconv>

namespace cfb::detail {

void MessageArgument::append(std::string& out, std::string_view format) const {
  if (!is_number_) {
    out += text_;
  } else if (format.empty()) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number_);
    out.append(buffer, result.ptr);
  } else {
    append_hex(out, number_, static_cast<std::size_t>(format[2] - '0'), HexDigits::upper);
  }
}

std::string fill_message(std::string_view pattern, std::span<const MessageArgument> arguments) {
  std::string out;
  std::size_t next = 0;
  while (true) {
    const std::size_t open = pattern.find('{');
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open);
    out += pattern.substr(0, open);
    arguments[next++].append(out, pattern.substr(open + 1, close - open - 1));
    pattern.remove_prefix(close + 1);
  }
  out += pattern;
  return out;
}

}  // namespace cfb::detail
