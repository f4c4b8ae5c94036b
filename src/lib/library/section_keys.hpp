// The root storage's SectionKeys stream: the full names of components whose storage names the
// writer had to cut (storage names hold at most 31 characters).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace altium_schlib::detail {

/// One mapping of the stream: the storage name as written and the component's full name.
struct SectionKey {
  std::string storage_name;
  std::string full_name;
};

/// Reads a SectionKeys stream: a record stream (lengths in 24 bits, as the header's) whose first
/// property record holding "KeyCount"
/// gives pairs "LibRef<i>" (full name) and "SectionKey<i>" (storage name) for i below KeyCount,
/// keys looked up as in every property record, the record's closing NUL no part of a value.
/// Returns the pairs with both names non-empty, in index order. Never fails: a damaged stream
/// gives fewer pairs or none.
[[nodiscard]] std::vector<SectionKey> read_section_keys(std::span<const std::uint8_t> stream);

}  // namespace altium_schlib::detail
