// Every component of a library: the listing with full names, and the parse of a named one.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/utf8.hpp"
#include "library.hpp"
#include "section_keys.hpp"
#include "utf8.hpp"

namespace altium_schlib {
namespace {

// The full name of each storage in `storage_names`, from the root's SectionKeys stream; the
// storage name itself where the stream does not map it. The stream is an index kept beside the
// components, so when it is missing, not a stream or unreadable, only the full names suffer.
std::vector<std::string> full_names(const cfb::CompoundFile& library,
                                    const std::vector<std::string>& storage_names) {
  std::vector<std::string> names = storage_names;
  const auto stream = library.open_stream("/SectionKeys");
  if (!stream) return names;
  std::vector<std::uint8_t> storage;
  const auto bytes = library.stream_bytes(*stream, storage);
  if (!bytes) return names;
  const auto keys = detail::read_section_keys(*bytes);

  // Storage names are looked up as the compound file compares them; for a storage named twice,
  // the first mapping counts.
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    const auto names_order = cfb::compare_names(keys[a].storage_name, keys[b].storage_name);
    return names_order != 0 ? names_order < 0 : a < b;
  });
  for (std::string& name : names) {
    const auto found = std::ranges::partition_point(order, [&](std::size_t k) {
      return cfb::compare_names(keys[k].storage_name, name) < 0;
    });
    if (found != order.end() && cfb::compare_names(keys[*found].storage_name, name) == 0) {
      name = keys[*found].full_name;
    }
  }
  return names;
}

std::expected<std::vector<ComponentName>, Error> list_components(
    std::span<const std::uint8_t> bytes) {
  const auto library = detail::open_library(bytes);
  if (!library) return std::unexpected(library.error());
  std::vector<std::string> storage_names = detail::component_storage_names(*library);
  std::vector<std::string> names = full_names(*library, storage_names);
  std::vector<ComponentName> components;
  components.reserve(storage_names.size());
  for (std::size_t i = 0; i < storage_names.size(); ++i) {
    components.push_back({std::move(storage_names[i]), std::move(names[i])});
  }
  return components;
}

std::expected<nlohmann::json, Error> parse_component(std::span<const std::uint8_t> bytes,
                                                     std::string_view name) {
  const auto library = detail::open_library(bytes);
  if (!library) return std::unexpected(library.error());
  const std::vector<std::string> storage_names = detail::component_storage_names(*library);

  // Storage names are compared as the compound file compares them, which needs valid UTF-8;
  // every storage name is, so a name that is not cannot be one.
  if (cfb::utf8::is_valid(name)) {
    for (const std::string& storage_name : storage_names) {
      if (cfb::compare_names(storage_name, name) == 0) {
        return detail::parse_component_storage(*library, storage_name);
      }
    }
  }
  const std::vector<std::string> names = full_names(*library, storage_names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return detail::parse_component_storage(*library, storage_names[i]);
  }
  return std::unexpected(
      Error{cfb::detail::message("no component {} in SchLib", detail::decode_utf8_lossy(name))});
}

}  // namespace

std::expected<std::vector<ComponentName>, Error> list_altium_schlib_components(
    std::span<const std::uint8_t> bytes) {
  return detail::out_of_memory_as_error([bytes] { return list_components(bytes); });
}

std::expected<nlohmann::json, Error> parse_altium_schlib_component(
    std::span<const std::uint8_t> bytes, std::string_view name) {
  return detail::out_of_memory_as_error([bytes, name] { return parse_component(bytes, name); });
}

}  // namespace altium_schlib
