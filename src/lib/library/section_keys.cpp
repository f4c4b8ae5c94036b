#include "lib/library/section_keys.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "lib/records/decimal.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::string_view key_count_key = "KeyCount";
constexpr std::string_view full_name_key = "LibRef";
constexpr std::string_view storage_name_key = "SectionKey";
constexpr std::string_view utf8_twin_prefix = "%UTF8%";

// One "LibRef<i>" or "SectionKey<i>" piece of the record.
struct Candidate {
  bool is_full_name;
  std::uint64_t index;
  KeyMatch match;
  std::size_t order;  // among the record's pieces
  std::string_view value;
};

// The index of a written key "<name><digits>" (any letter case, "%UTF8%" allowed before it)
// and how the key matches "<name><digits>" as spelled here; nothing for any other key.
// Indices are written without leading zeros, so each index has one spelling.
std::optional<std::pair<std::uint64_t, KeyMatch>> indexed_key(std::string_view written,
                                                               std::string_view name) {
  std::string_view base = written;
  if (base.size() > utf8_twin_prefix.size() &&
      equals_ignoring_ascii_case(base.substr(0, utf8_twin_prefix.size()), utf8_twin_prefix)) {
    base.remove_prefix(utf8_twin_prefix.size());
  }
  if (base.size() <= name.size() || !equals_ignoring_ascii_case(base.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  const std::string_view digits = base.substr(name.size());
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  const KeyMatch match = match_key(written, std::string(name) + std::string(digits));
  if (match == KeyMatch::none) return std::nullopt;
  return std::pair{index, match};
}

// The names of one SectionKeys record, or nothing when the record has no usable KeyCount.
std::optional<std::vector<SectionKey>> section_keys_of(std::string_view text) {
  if (text.ends_with('\0')) text.remove_suffix(1);  // the writer's terminator, not a value's
  const auto key_count_text = property_view(text, key_count_key);
  if (!key_count_text) return std::nullopt;
  const auto key_count = parse_decimal_integer(*key_count_text);
  if (!key_count || *key_count < 0) return std::nullopt;

  std::vector<Candidate> candidates;
  std::size_t order = 0;
  for_each_property(text, [&](std::string_view written, std::string_view value) {
    ++order;
    for (const bool is_full_name : {true, false}) {
      const auto key = indexed_key(written, is_full_name ? full_name_key : storage_name_key);
      if (!key || key->first >= static_cast<std::uint64_t>(*key_count)) continue;
      candidates.push_back({is_full_name, key->first, key->second, order, value});
    }
  });
  // For each index and name the best-matching key wins, the first among equals; full names
  // sort before storage names of the same index.
  const auto rank = [](const Candidate& c) {
    return std::tuple{c.index, !c.is_full_name, c.match, c.order};
  };
  std::ranges::sort(candidates, {}, rank);

  std::vector<SectionKey> keys;
  for (std::size_t i = 0; i < candidates.size();) {
    const std::uint64_t index = candidates[i].index;
    std::optional<std::string_view> full_name;
    std::optional<std::string_view> storage_name;
    for (; i < candidates.size() && candidates[i].index == index; ++i) {
      auto& slot = candidates[i].is_full_name ? full_name : storage_name;
      if (!slot) slot = candidates[i].value;
    }
    if (full_name && storage_name && !full_name->empty() && !storage_name->empty()) {
      keys.push_back({std::string(*storage_name), std::string(*full_name)});
    }
  }
  return keys;
}

}  // namespace

std::vector<SectionKey> read_section_keys(std::span<const std::uint8_t> stream) {
  std::optional<std::vector<SectionKey>> keys;
  cfb::ByteCursor cursor(stream);
  std::string buffer;
  while (!keys) {
    const auto body = next_root_record_body(cursor);
    if (!body) break;
    if (body->front() == property_record_kind) keys = section_keys_of(decode_utf8_lossy(*body, buffer));
  }
  return keys.value_or(std::vector<SectionKey>{});
}

}  // namespace altium_schlib::detail
