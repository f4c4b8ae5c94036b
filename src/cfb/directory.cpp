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
  return children(layout::root_entry_index);
}

std::vector<ChildEntry> CompoundFile::children(std::uint32_t storage_entry) const {
  std::vector<ChildEntry> children;
  if (storage_entry >= entries_.size()) return children;
  // In-order walk of the storage's sibling tree with an explicit stack: left subtree, the
  // entry, right subtree.
  std::vector<std::uint32_t> pending;
  std::uint32_t current = entries_[storage_entry].child;
  while ((is_link(current) && current < entries_.size()) || !pending.empty()) {
    while (is_link(current) && current < entries_.size()) {
      pending.push_back(current);
      current = entries_[current].left_sibling;
    }
    const std::uint32_t pending_index = pending.back();
    const DirectoryEntry& entry = entries_[pending_index];
    pending.pop_back();
    children.push_back({entry.name, entry.type, pending_index});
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
    found = find_child(found, name);
    if (!is_link(found)) return detail::fail("No such stream: {}", quote_name(normalised));
  }
  return stream_at(found, normalised);
}

std::expected<StreamHandle, Error> CompoundFile::open_child_stream(std::uint32_t storage_entry,
                                                                   std::string_view name) const {
  std::string path;
  if (storage_entry != layout::root_entry_index && storage_entry < entries_.size()) {
    path = "/" + entries_[storage_entry].name;
  }
  path += '/';
  path += name;
  const std::uint32_t found = find_child(storage_entry, name);
  if (!is_link(found)) return detail::fail("No such stream: {}", quote_name(path));
  return stream_at(found, path);
}

std::expected<StreamHandle, Error> CompoundFile::open_entry(std::uint32_t entry_index,
                                                           std::string_view path) const {
  return stream_at(entry_index, path);
}

std::uint32_t CompoundFile::find_child(std::uint32_t parent, std::string_view name) const {
  // Entry names are valid UTF-8, so a name that is not can match none of them.
  std::uint32_t candidate =
      utf8::is_valid(name) && parent < entries_.size() ? entries_[parent].child : layout::no_stream;
  // Binary search down the sibling tree, which the opening checks keep in name order.
  while (is_link(candidate) && candidate < entries_.size()) {
    const auto order = compare_names(name, entries_[candidate].name);
    if (order == std::strong_ordering::equal) return candidate;
    candidate = order == std::strong_ordering::less ? entries_[candidate].left_sibling
                                                    : entries_[candidate].right_sibling;
  }
  return layout::no_stream;
}

std::expected<StreamHandle, Error> CompoundFile::stream_at(std::uint32_t found,
                                                          std::string_view path) const {
  if (found >= entries_.size() || entries_[found].type != ObjectType::stream) {
    return detail::fail("Not a stream: {}", quote_name(path));
  }
  const DirectoryEntry& entry = entries_[found];
  return StreamHandle{found, entry.start_sector, entry.size};
}

}  // namespace cfb
