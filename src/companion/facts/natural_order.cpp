/*
 * Implements natural ordering by walking both texts in step. Where both sit on a digit, the two
 * digit runs are compared as numbers, first by length without leading zeros and then digit by
 * digit; otherwise single bytes are compared as unsigned. A final plain byte comparison breaks
 * ties.
 */
#include "companion/facts/natural_order.hpp"

#include <cstddef>

namespace companion {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The digit run starting at `begin`, without its leading zeros.
std::string_view digit_run(std::string_view text, std::size_t begin) {
  while (begin < text.size() && text[begin] == '0') ++begin;
  // If the run is all zeros, begin has already moved past it and the result is empty, so "000" and
  // "0" compare equal as numbers.
  std::size_t end = begin;
  while (end < text.size() && is_digit(text[end])) ++end;
  return text.substr(begin, end - begin);
}

std::size_t run_end(std::string_view text, std::size_t begin) {
  while (begin < text.size() && is_digit(text[begin])) ++begin;
  return begin;
}

}  // namespace

std::strong_ordering natural_compare(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::string_view x = digit_run(a, i);
      const std::string_view y = digit_run(b, j);
      // Without leading zeros, the longer run is the larger number.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const int order = x.compare(y); order != 0) return order <=> 0;
      i = run_end(a, i);
      j = run_end(b, j);
    } else {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[j]);
      if (x != y) return x <=> y;
      ++i;
      ++j;
    }
  }
  const bool a_rest = i < a.size();
  const bool b_rest = j < b.size();
  if (a_rest != b_rest) return a_rest <=> b_rest;  // a prefix comes first
  // Texts equal run by run, such as "a01" and "a1", fall back to byte order, where '0' < '1' puts
  // "a01" first.
  return a.compare(b) <=> 0;
}

}  // namespace companion
