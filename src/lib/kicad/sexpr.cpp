/*
 * Reads one s-expression text into a flat vector of nodes linked by `first_child` and `next`
 * indices, in a single loop with an explicit stack of open lists. The first node added is always
 * the opening "(", so node 0 is the top-level list. The `SexprTree` queries then walk those links
 * and return views into the text, so they rely on a tree that `read_sexpr` returned.
 */
#include "lib/kicad/sexpr.hpp"

namespace altium_schlib::detail::kicad {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// An atom stops at a quote without white space, so `a"b"` reads as the atom `a` followed by the
// string `"b"`.
bool ends_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == '"'; }

}  // namespace

TextPosition position_of(std::string_view text, std::size_t offset) noexcept {
  TextPosition position;
  // An offset past the text is clamped, giving the position just after the last character.
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte is part of the character before
      ++position.column;
    }
  }
  return position;
}

std::string_view SexprTree::atom(std::uint32_t index) const {
  if (index == no_node) return {};
  const SexprNode& node = nodes[index];
  if (node.kind != SexprNode::Kind::atom) return {};
  return text.substr(node.offset, node.size);
}

std::string SexprTree::value(std::uint32_t index) const {
  if (index == no_node) return {};
  const SexprNode& node = nodes[index];
  if (node.kind == SexprNode::Kind::atom) return std::string(atom(index));
  if (node.kind != SexprNode::Kind::string) return {};
  // The size counts both quotes, and the reader only records a string once its closing quote is
  // found, so the size is at least 2 and this drops exactly the quotes.
  const std::string_view inside = text.substr(node.offset + 1, node.size - 2);
  std::string out;
  out.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    char c = inside[i];
    if (c == '\\' && i + 1 < inside.size()) {
      // The escaped character is taken as written unless it is n, r or t, so `\"` gives a quote
      // and `\\` a backslash.
      c = inside[++i];
      if (c == 'n') c = '\n';
      else if (c == 'r') c = '\r';
      else if (c == 't') c = '\t';
    }
    out += c;
  }
  return out;
}

std::string_view SexprTree::head(std::uint32_t list) const {
  if (list == no_node || nodes[list].kind != SexprNode::Kind::list) return {};
  const std::uint32_t first = nodes[list].first_child;
  // A list that starts with a string or another list has no keyword, because `atom` returns empty
  // for those.
  return first == no_node ? std::string_view() : atom(first);
}

std::uint32_t SexprTree::find(std::uint32_t list, std::string_view keyword) const {
  if (list == no_node || nodes[list].kind != SexprNode::Kind::list) return no_node;
  for (std::uint32_t at = nodes[list].first_child; at != no_node; at = nodes[at].next) {
    // `head` is empty for atom and string children, so a match on a non-empty keyword is always a
    // child list.
    if (head(at) == keyword) return at;
  }
  return no_node;
}

std::uint32_t SexprTree::child(std::uint32_t list, std::size_t n) const {
  if (list == no_node || nodes[list].kind != SexprNode::Kind::list) return no_node;
  std::uint32_t at = nodes[list].first_child;
  // Walks n sibling links; an n beyond the last child ends at `no_node`.
  for (; at != no_node && n > 0; --n) at = nodes[at].next;
  return at;
}

bool SexprTree::has_atom(std::uint32_t list, std::string_view word) const {
  if (list == no_node || nodes[list].kind != SexprNode::Kind::list) return false;
  const std::uint32_t first = nodes[list].first_child;
  if (first == no_node) return false;
  // Starts after the head; quoted strings never match because `atom` returns empty for them.
  for (std::uint32_t at = nodes[first].next; at != no_node; at = nodes[at].next) {
    if (atom(at) == word) return true;
  }
  return false;
}

std::expected<SexprTree, SexprError> read_sexpr(std::string_view text) {
  SexprTree tree{.text = text, .nodes = {}};
  // Checked first so that every offset and size cast to 32 bits below fits.
  if (text.size() >= most_sexpr_bytes) {
    return std::unexpected(SexprError{0, "the text is larger than the 2147483647 bytes it may have"});
  }
  // The open lists, innermost last, and the last child of each so far.
  struct Open {
    std::uint32_t list;
    std::uint32_t last_child;
  };
  std::vector<Open> open;
  bool closed = false;  // the top-level list has closed
  // Appends the node and links it after the innermost open list's last child, so adding a child
  // never walks the sibling chain.
  const auto add = [&](SexprNode node) {
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    tree.nodes.push_back(node);
    if (!open.empty()) {
      Open& parent = open.back();
      if (parent.last_child == no_node) {
        tree.nodes[parent.list].first_child = index;
      } else {
        tree.nodes[parent.last_child].next = index;
      }
      parent.last_child = index;
    }
    return index;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    // After the top-level list closes, only white space may follow.
    if (closed) return std::unexpected(SexprError{i, "text after the end of the top-level list"});
    if (c == ')') {
      if (open.empty()) return std::unexpected(SexprError{i, "\")\" without its \"(\""});
      open.pop_back();
      closed = open.empty();
      ++i;
      continue;
    }
    if (open.empty() && c != '(') {
      return std::unexpected(SexprError{i, "expected \"(\" at the start of the text"});
    }
    const auto offset = static_cast<std::uint32_t>(i);
    if (c == '(') {
      if (open.size() == most_sexpr_depth) {
        return std::unexpected(SexprError{i, "lists nested deeper than 256"});
      }
      const std::uint32_t list = add({.kind = SexprNode::Kind::list, .offset = offset});
      open.push_back({list, no_node});
      ++i;
      continue;
    }
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? std::size_t{2} : std::size_t{1};
      if (end >= text.size()) return std::unexpected(SexprError{i, "string not closed"});
      add({.kind = SexprNode::Kind::string, .offset = offset,
           .size = static_cast<std::uint32_t>(end + 1 - i)});
      i = end + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !ends_atom(text[end])) ++end;
    add({.kind = SexprNode::Kind::atom, .offset = offset, .size = static_cast<std::uint32_t>(end - i)});
    i = end;
  }
  if (!open.empty()) {
    // Points at the "(" of the innermost list still open.
    return std::unexpected(SexprError{tree.nodes[open.back().list].offset, "list not closed"});
  }
  // Reached only for an empty or all-white-space text, since any other character either fails
  // above or adds a node.
  if (tree.nodes.empty()) return std::unexpected(SexprError{text.size(), "no list in the text"});
  return tree;
}

}  // namespace altium_schlib::detail::kicad
