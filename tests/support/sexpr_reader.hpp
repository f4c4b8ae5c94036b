// A strict reader of the s-expression text of KiCad symbol libraries, for the tests: lists that
// balance, strings with only the escapes the writer makes, numbers in millimetres as documented
// (an optional "-", digits without a needless leading zero, at most 4 decimals without trailing
// zeros, no exponent, no "-0") and bare words of letters, digits and "_". Anything else fails
// with its offset.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct Sexpr {
  enum class Kind { list, word, string, number };
  Kind kind = Kind::list;
  std::string text{};     // a word, a string (unescaped) or a number as written
  double number = 0;
  std::vector<Sexpr> items{};

  /// The first word of a list; empty for anything else.
  [[nodiscard]] std::string_view head() const {
    return kind == Kind::list && !items.empty() && items[0].kind == Kind::word ? std::string_view(items[0].text)
                                                                              : std::string_view();
  }
  /// The child lists whose head is `name`.
  [[nodiscard]] std::vector<const Sexpr*> all(std::string_view name) const {
    std::vector<const Sexpr*> out;
    for (const Sexpr& item : items) {
      if (item.head() == name) out.push_back(&item);
    }
    return out;
  }
  /// The first child list whose head is `name`, or null.
  [[nodiscard]] const Sexpr* find(std::string_view name) const {
    for (const Sexpr& item : items) {
      if (item.head() == name) return &item;
    }
    return nullptr;
  }
  /// Whether a bare word `word` is among the items.
  [[nodiscard]] bool has_word(std::string_view word) const {
    for (const Sexpr& item : items) {
      if (item.kind == Kind::word && item.text == word) return true;
    }
    return false;
  }
};

namespace sexpr_detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

// The documented number form.
inline bool documented_number(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('-')) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
  for (char c : whole) {
    if (!is_digit(c)) return false;
  }
  if (point != std::string_view::npos) {
    const std::string_view fraction = rest.substr(point + 1);
    if (fraction.empty() || fraction.size() > 4 || fraction.back() == '0') return false;
    for (char c : fraction) {
      if (!is_digit(c)) return false;
    }
  }
  return text != "-0";
}

}  // namespace sexpr_detail

/// Reads one top-level list, with nothing but white space after it.
inline std::expected<Sexpr, std::string> read_sexpr(std::string_view text) {
  using namespace sexpr_detail;
  std::vector<Sexpr> stack;  // the lists still open
  std::size_t i = 0;
  const auto fail = [&](std::string what) {
    return std::unexpected(what + " at offset " + std::to_string(i));
  };
  const auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
  };
  skip_space();
  if (i >= text.size() || text[i] != '(') return fail("no list");
  std::optional<Sexpr> done;
  while (true) {
    skip_space();
    if (i >= text.size()) return fail("unbalanced list");
    const char c = text[i];
    Sexpr atom;
    if (c == '(') {
      if (done) return fail("text after the list");
      stack.emplace_back();
      ++i;
      continue;
    }
    if (c == ')') {
      if (stack.empty()) return fail("unbalanced ')'");
      Sexpr list = std::move(stack.back());
      stack.pop_back();
      ++i;
      if (stack.empty()) {
        done = std::move(list);
        skip_space();
        if (i != text.size()) return fail("text after the list");
        return std::move(*done);
      }
      stack.back().items.push_back(std::move(list));
      continue;
    }
    if (stack.empty()) return fail("text outside the list");
    if (c == '"') {
      atom.kind = Sexpr::Kind::string;
      ++i;
      while (true) {
        if (i >= text.size()) return fail("unterminated string");
        const char s = text[i++];
        if (s == '"') break;
        if (s == '\n') return fail("line feed in a string");
        if (s != '\\') {
          atom.text += s;
          continue;
        }
        if (i >= text.size()) return fail("unterminated string");
        switch (text[i++]) {
          case '\\': atom.text += '\\'; break;
          case '"': atom.text += '"'; break;
          case 'n': atom.text += '\n'; break;
          case 'r': atom.text += '\r'; break;
          case 't': atom.text += '\t'; break;
          default: return fail("unknown escape");
        }
      }
    } else {
      const std::size_t start = i;
      while (i < text.size() && (is_word_char(text[i]) || text[i] == '-' || text[i] == '.')) ++i;
      atom.text = std::string(text.substr(start, i - start));
      if (atom.text.empty()) return fail("unexpected character");
      if (is_digit(atom.text[0]) || atom.text[0] == '-') {
        if (!documented_number(atom.text)) return fail("number not in the documented form: " + atom.text);
        atom.kind = Sexpr::Kind::number;
        atom.number = std::stod(atom.text);
      } else {
        for (char w : atom.text) {
          if (!is_word_char(w)) return fail("bad word " + atom.text);
        }
        atom.kind = Sexpr::Kind::word;
      }
      if (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != ')') {
        return fail("atom runs into another");
      }
    }
    stack.back().items.push_back(std::move(atom));
  }
}

}  // namespace test_support
