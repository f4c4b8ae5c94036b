/*
 * Builds a message from a compiled pattern. fill_message walks the placeholders in order and
 * appends the literal text before each one, then the argument it names. MessageArgument writes a
 * text unchanged, or a number in decimal or zero-padded upper-case hex. The literal tail goes
 * last.
 */
#include "cfb/message.hpp"

#include "common/decimal_text.hpp"
#include "common/hex_text.hpp"

namespace cfb::detail {

void MessageArgument::append(std::string& out,
                             const common::CompiledPattern::Placeholder& placeholder) const {
  if (!is_number_) {
    out += text_;
  } else if (placeholder.format == common::PlaceholderFormat::hex) {
    // The placeholder's digit count is the pad width: {:08X} writes 255 as 000000FF.
    common::append_hex(out, number_, static_cast<std::size_t>(placeholder.digits),
                       common::HexDigits::upper);
  } else {
    common::append_decimal(out, number_);
  }
}

std::string fill_message(const common::CompiledPattern& pattern,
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
