// Text with placeholders, checked and split at its placeholders when the program is compiled: the
// one syntax behind the error messages of the reader and the library and the element templates of
// the SVG writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace common {

/// Platform seam: a pattern found wrong when the program is compiled fails the compilation with
/// `why`. Where exceptions exist, a throw, whose text the compiler shows; without them
/// (WebAssembly), where `throw` is refused even at compile time, a call of this function, which
/// is not constexpr and so cannot run at compile time, with `why` among its arguments.
#if defined(__cpp_exceptions)
#define COMMON_PATTERN_FAULT(why) throw why
#else
[[noreturn]] void pattern_fault(const char* why);  // never defined: only called where compiling stops
#define COMMON_PATTERN_FAULT(why) ::common::pattern_fault(why)
#endif

/// A text that a pattern fills in by name when the program is compiled: {pin_colour} stands for
/// the text of the name "pin_colour".
struct NamedText {
  std::string_view name;
  std::string_view text;
};

/// The names of a pattern that uses none.
inline constexpr std::array<NamedText, 0> no_names{};

/// How a placeholder writes its argument.
enum class PlaceholderFormat : std::uint8_t {
  plain,    // {}: a count in decimal digits, a text as the argument's kind writes it
  fixed,    // {:.N}: a number with N decimals (0 to 2)
  compact,  // {:g}: a number rounded to 4 decimals in its shortest form
  hex,      // {:0NX}: a number in upper-case hexadecimal, zero-padded to N digits (1 to 9)
};

/// A pattern as written in the source, usable as a template argument.
template <std::size_t size>
struct PatternText {
  char text[size];
  consteval PatternText(const char (&literal)[size]) {  // NOLINT(google-explicit-constructor)
    std::copy_n(literal, size, text);
  }
  [[nodiscard]] constexpr std::string_view view() const { return {text, size - 1}; }
};

/// A pattern split at its placeholders when the program is compiled. Its literal text, with the
/// names filled in, runs back to back in `text`; each placeholder says where the literal run
/// before it ends.
struct CompiledPattern {
  struct Placeholder {
    std::size_t literal_begin;
    std::size_t literal_end;
    std::size_t argument;
    PlaceholderFormat format;
    int digits;  // the decimals of {:.N}, the width of {:0NX}, else 0
  };
  static constexpr std::size_t max_text = 240;
  static constexpr std::size_t max_placeholders = 12;
  std::array<char, max_text> text{};
  std::size_t text_size = 0;
  std::array<Placeholder, max_placeholders> placeholders{};
  std::size_t placeholder_count = 0;
  std::size_t argument_count = 0;
  std::size_t tail_begin = 0;  // of the literal run after the last placeholder

  /// Reads `pattern`: {} takes the next argument, {:.N}, {:g} and {:0NX} the next argument in
  /// that format, {I}, {I:.N}, {I:g} or {I:0NX} argument I again (counted from 0, without moving
  /// on), and {name} the text of that name in `names`. Every argument has a placeholder; a '}'
  /// outside a placeholder, another format, an unknown name and an unclosed placeholder fail to
  /// compile.
  consteval CompiledPattern(std::string_view pattern, std::span<const NamedText> names) {
    std::size_t next = 0;
    std::size_t literal_begin = 0;
    std::uint32_t used = 0;  // one bit per argument
    while (true) {
      const std::size_t open = index_of(pattern, '{');
      add_literal(pattern.substr(0, open));
      if (open == std::string_view::npos) break;
      const std::size_t close = index_of(pattern, '}', open);
      if (close == std::string_view::npos) COMMON_PATTERN_FAULT("an unclosed placeholder");
      std::string_view format = pattern.substr(open + 1, close - open - 1);
      pattern.remove_prefix(close + 1);
      if (!format.empty() && format.front() >= 'a' && format.front() <= 'z') {
        add_literal(named(names, format));
        continue;
      }
      Placeholder placeholder{literal_begin, text_size, next, PlaceholderFormat::plain, 0};
      if (!format.empty() && format.front() >= '0' && format.front() <= '9') {
        placeholder.argument = static_cast<std::size_t>(format.front() - '0');
        format.remove_prefix(1);
      } else {
        ++next;
      }
      if (format == ":g") {
        placeholder.format = PlaceholderFormat::compact;
      } else if (format.size() == 3 && format.starts_with(":.") && format[2] >= '0' &&
                 format[2] <= '2') {
        placeholder.format = PlaceholderFormat::fixed;
        placeholder.digits = format[2] - '0';
      } else if (format.size() == 4 && format.starts_with(":0") && format[2] >= '1' &&
                 format[2] <= '9' && format[3] == 'X') {
        placeholder.format = PlaceholderFormat::hex;
        placeholder.digits = format[2] - '0';
      } else if (!format.empty()) {
        COMMON_PATTERN_FAULT(
            "a placeholder is {}, {:.N} with N from 0 to 2, {:g}, {:0NX}, {I...} or {name}");
      }
      if (placeholder_count == max_placeholders) COMMON_PATTERN_FAULT("too many placeholders");
      placeholders[placeholder_count++] = placeholder;
      argument_count = std::max(argument_count, placeholder.argument + 1);
      used |= std::uint32_t{1} << placeholder.argument;
      literal_begin = text_size;
    }
    if (used != (std::uint32_t{1} << argument_count) - 1) {
      COMMON_PATTERN_FAULT("an argument without a placeholder");
    }
    tail_begin = literal_begin;
  }

  /// The literal run before placeholder `i`.
  [[nodiscard]] constexpr std::string_view literal_before(std::size_t i) const {
    return {text.data() + placeholders[i].literal_begin,
            placeholders[i].literal_end - placeholders[i].literal_begin};
  }

  /// The literal run after the last placeholder.
  [[nodiscard]] constexpr std::string_view tail() const {
    return {text.data() + tail_begin, text_size - tail_begin};
  }

 private:
  static consteval std::string_view named(std::span<const NamedText> names,
                                          std::string_view name) {
    for (const NamedText& entry : names) {
      if (entry.name == name) return entry.text;
    }
    COMMON_PATTERN_FAULT("an unknown name");
  }

  // string_view::find compares a pointer into the pattern with null, which g++ 12 does not take
  // as a constant expression under -fsanitize=undefined when the pattern is a template argument.
  static consteval std::size_t index_of(std::string_view text, char c, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == c) return i;
    }
    return std::string_view::npos;
  }

  consteval void add_literal(std::string_view literal) {
    if (index_of(literal, '}') != std::string_view::npos) {
      COMMON_PATTERN_FAULT("a '}' outside a placeholder");
    }
    if (literal.size() > max_text - text_size) COMMON_PATTERN_FAULT("a pattern too long");
    for (const char c : literal) text[text_size++] = c;
  }
};

}  // namespace common
