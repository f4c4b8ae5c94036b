// Listing the root storage's children and finding a stream by path.
#include <algorithm>

#include "cfb/compound_file.hpp"
#include "cfb/layout.hpp"
#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/utf8.hpp"

namespace cfb {
namespace {

[[nodiscard]] bool is_link(std::uint32_t id) noexcept { return id != layout::no_stream; }

}  // namespace

// The opening checks guarantee that the entries reachable from the root form a tree with
// in-range links, so both walks below end; the bounds tests only guard an object moved from.

std::vector<ChildEntry> CompoundFile::root_children() const {
  std::vector<ChildEntry> children;
  if (entries_.empty()) return children;
  // In-order walk of the root's sibling tree with an explicit stack: left subtree, the entry,
  // right subtree.
  std::vector<std::uint32_t> pending;
  std::uint32_t current = entries_[layout::root_entry_index].child;
  while ((is_link(current) && current < entries_.size()) || !pending.empty()) {
    while (is_link(current) && current < entries_.size()) {
      pending.push_back(current);
      current = entries_[current].left_sibling;
    }
    const DirectoryEntry& entry = entries_[pending.back()];
    pending.pop_back();
    children.push_back({entry.name, entry.type});
    current = entry.right_sibling;
  }
  return children;
}

std::expected<StreamHandle, Error> CompoundFile::open_stream(std::string_view path) const {
  std::vector<std::string_view> names;
  for (std::size_t begin = 0; begin <= path.size();) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view name = path.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return detail::fail("Invalid path (must be within root)");
      names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string normalised;
  for (const std::string_view name : names) {
    normalised += '/';
    normalised += name;
  }
  if (normalised.empty()) normalised.push_back('/');

  std::uint32_t found = layout::root_entry_index;
  for (const std::string_view name : names) {
    // Entry names are valid UTF-8, so a name that is not can match none of them.
    std::uint32_t candidate = utf8::is_valid(name) && found < entries_.size()
                                  ? entries_[found].child
                                  : layout::no_stream;
    // Binary search down the sibling tree, which the opening checks keep in name order.
    while (true) {
      if (!is_link(candidate) || candidate >= entries_.size()) {
        return detail::fail("No such stream: {}", quote_name(normalised));
      }
      const auto order = compare_names(name, entries_[candidate].name);
      if (order == std::strong_ordering::equal) break;
      candidate = order == std::strong_ordering::less ? entries_[candidate].left_sibling
                                                      : entries_[candidate].right_sibling;
    }
    found = candidate;
  }
  if (found >= entries_.size() || entries_[found].type != ObjectType::stream) {
    return detail::fail("Not a stream: {}", quote_name(normalised));
  }
  const DirectoryEntry& entry = entries_[found];
  return StreamHandle{found, entry.start_sector, entry.size};
}

}  // namespace cfb
