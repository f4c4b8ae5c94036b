// The s-expression text of KiCad's files read into a flat tree: lists, bare atoms and quoted
// strings, each node pointing into the text. Built by one loop with an explicit stack, so no
// depth of nesting in a file makes the reader recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace altium_schlib::detail::kicad {

/// The deepest nesting of lists the reader takes (KiCad's symbol files nest about 8 deep).
inline constexpr std::size_t most_sexpr_depth = 256;
/// The largest text the reader takes: node offsets are 32-bit.
inline constexpr std::size_t most_sexpr_bytes = std::size_t{1} << 31;
/// No node: the end of a list of children.
inline constexpr std::uint32_t no_node = 0xFFFFFFFF;

struct SexprNode {
  enum class Kind : std::uint8_t { list, atom, string };
  Kind kind = Kind::list;
  std::uint32_t offset = 0;  // of its first character: "(", the atom's first, the opening quote
  std::uint32_t size = 0;    // atoms and strings: the characters as written, quotes included
  std::uint32_t first_child = no_node;
  std::uint32_t next = no_node;  // the next node of the same list
};

/// Where a failure lies: 1-based line and column (columns count characters, not bytes).
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
[[nodiscard]] TextPosition position_of(std::string_view text, std::size_t offset) noexcept;

/// A failure of the reader: where, and what, without the position.
struct SexprError {
  std::size_t offset = 0;
  std::string message;
};

/// The tree of one s-expression text; node 0 is the top-level list. Views point into `text`,
/// which must outlive the tree.
class SexprTree {
 public:
  std::string_view text;
  std::vector<SexprNode> nodes;

  [[nodiscard]] const SexprNode& operator[](std::uint32_t index) const { return nodes[index]; }
  /// An atom as written; empty for a list, a string or `no_node`.
  [[nodiscard]] std::string_view atom(std::uint32_t index) const;
  /// An atom as written, or a string with its quotes removed and its escapes resolved (`\n`,
  /// `\r`, `\t`; `\` before any other character stands for that character).
  [[nodiscard]] std::string value(std::uint32_t index) const;
  /// The atom that starts a list (its keyword); empty when the list starts otherwise.
  [[nodiscard]] std::string_view head(std::uint32_t list) const;
  /// The first child list of `list` whose head is `keyword`, or `no_node`.
  [[nodiscard]] std::uint32_t find(std::uint32_t list, std::string_view keyword) const;
  /// The n-th child of `list` (0: the head), or `no_node`.
  [[nodiscard]] std::uint32_t child(std::uint32_t list, std::size_t n) const;
  /// Whether `list` holds the bare atom `word` among its children after the head.
  [[nodiscard]] bool has_atom(std::uint32_t list, std::string_view word) const;
};

/// Reads `text`, which must hold one list and nothing but white space after it. Fails at the
/// first fault: a ")" without its "(", a list or string not closed when the text ends (at the
/// opening character), nesting deeper than `most_sexpr_depth`, text before the first "(" or after
/// the list closes, an empty text, a text of `most_sexpr_bytes` or more. Throws std::bad_alloc.
[[nodiscard]] std::expected<SexprTree, SexprError> read_sexpr(std::string_view text);

}  // namespace altium_schlib::detail::kicad
