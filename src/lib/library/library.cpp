// The opened library: the compound file checked once, the components listed once, and any
// component read from them.
#include "lib/library/library_state.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <ranges>
#include <utility>

#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/utf8.hpp"
#include "common/out_of_memory.hpp"
#include "lib/library/load.hpp"
#include "lib/library/section_keys.hpp"
#include "lib/model/symbol_reader.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {
namespace {

using cfb::detail::message;

// Indices 0..n-1 sorted by `less`, ties in index order.
template <typename Less>
std::vector<std::size_t> sorted_indices(std::size_t n, Less less) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, less);
  return order;
}

// The bytes of an opened stream, and in `stored` whether the file holds all of them; its read
// failure is passed up as it is.
std::expected<std::span<const std::uint8_t>, Error> bytes_of(const cfb::CompoundFile& file,
                                                            const cfb::StreamHandle& stream,
                                                            std::vector<std::uint8_t>& storage,
                                                            bool& stored) {
  auto bytes = file.stream_bytes(stream, storage, stored);
  if (!bytes) {
    return std::unexpected(Error{ErrorCode::damaged_library, std::move(bytes.error().message)});
  }
  return *bytes;
}

}  // namespace

Error detail::stream_past_file_end(std::string_view path) {
  return Error{ErrorCode::damaged_library,
               message("{} runs past the end of the file (the file is cut short)", path)};
}

void Library::State::read_full_names() {
  const auto stream = file.open_stream("/SectionKeys");
  if (!stream) return;
  std::vector<std::uint8_t> storage;
  const auto bytes = file.stream_bytes(*stream, storage);
  if (!bytes) return;
  const auto keys = detail::read_section_keys(*bytes);

  // Storage names are looked up as the compound file compares them; for a storage named twice,
  // the first mapping counts.
  const auto order = sorted_indices(keys.size(), [&](std::size_t a, std::size_t b) {
    return cfb::compare_names(keys[a].storage_name, keys[b].storage_name) < 0;
  });
  const auto key_of = [&](std::string_view storage_name) -> const detail::SectionKey* {
    const auto found = std::ranges::partition_point(order, [&](std::size_t k) {
      return cfb::compare_names(keys[k].storage_name, storage_name) < 0;
    });
    if (found == order.end() || cfb::compare_names(keys[*found].storage_name, storage_name) != 0) {
      return nullptr;
    }
    return &keys[*found];
  };
  for (ComponentName& component : components) {
    // Writers cut a long name at 31 characters for its storage; where the cut ends in white
    // space, the stream's value (trimmed as every value is) has lost it, so a storage without
    // an exact key takes the key of its name without trailing white space.
    const detail::SectionKey* key = key_of(component.storage_name);
    if (key == nullptr) {
      const std::string_view trimmed = detail::trim_trailing_white_space(component.storage_name);
      if (trimmed.size() != component.storage_name.size() && !trimmed.empty()) key = key_of(trimmed);
    }
    if (key != nullptr) component.full_name = key->full_name;
  }
}

std::expected<Library::State, Error> Library::State::open(std::span<const std::uint8_t> bytes,
                                                          FullNames full_names) {
  auto file = detail::open_library(bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  State state{.file = std::move(*file)};
  std::vector<cfb::ChildEntry> storages = detail::component_storages(state.file);
  state.components.reserve(storages.size());
  state.storage_entries.reserve(storages.size());
  for (cfb::ChildEntry& storage : storages) {
    std::string full_name = storage.name;
    state.components.push_back({std::move(storage.name), std::move(full_name)});
    state.storage_entries.push_back(storage.found_by_name);
  }
  if (full_names == FullNames::read) state.read_full_names();
  return state;
}

std::expected<Library::State, Error> Library::State::open(detail::FileImage image) {
  auto state = open(image.bytes(), FullNames::read);
  if (!state) return state;
  state->owned = std::move(image);  // the heap buffer the compound file refers to stays put
  static std::atomic<std::uint64_t> openings{0};
  state->opening = ++openings;
  const auto& components = state->components;
  state->indexed = true;
  // The directory of a sound file lists its entries in name order already; only another order
  // needs sorting.
  const auto storage_less = [&](std::size_t a, std::size_t b) {
    return cfb::compare_names(components[a].storage_name, components[b].storage_name) < 0;
  };
  bool in_name_order = true;
  for (std::size_t i = 1; i < components.size() && in_name_order; ++i) {
    in_name_order = !storage_less(i, i - 1);
  }
  if (!in_name_order) state->by_storage_name = sorted_indices(components.size(), storage_less);
  // A full name that is its storage name is never looked up: `find` would have found the
  // storage name first.
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i].full_name != components[i].storage_name) state->by_full_name.push_back(i);
  }
  std::ranges::stable_sort(state->by_full_name, [&](std::size_t a, std::size_t b) {
    return components[a].full_name < components[b].full_name;
  });
  // The font table belongs to the header: a library without a readable FileHeader still opens,
  // and its texts take the default font.
  std::vector<std::uint8_t> header_storage;
  if (const auto header = state->file_header(header_storage)) {
    state->fonts = detail::FontTable::read(*header);
  }
  return state;
}

std::expected<std::size_t, Error> Library::State::find(std::string_view name) const {
  // Storage names are compared as the compound file compares them, which needs valid UTF-8;
  // every storage name is, so a name that is not cannot be one.
  if (cfb::utf8::is_valid(name)) {
    if (!indexed) {
      for (std::size_t i = 0; i < components.size(); ++i) {
        if (cfb::compare_names(components[i].storage_name, name) == 0) return i;
      }
    } else {
      const auto at = [&](std::size_t k) { return by_storage_name.empty() ? k : by_storage_name[k]; };
      const auto positions = std::views::iota(std::size_t{0}, components.size());
      const auto found = std::ranges::partition_point(positions, [&](std::size_t k) {
        return cfb::compare_names(components[at(k)].storage_name, name) < 0;
      });
      if (found != positions.end() &&
          cfb::compare_names(components[at(*found)].storage_name, name) == 0) {
        return at(*found);
      }
    }
  }
  if (!indexed) {
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (components[i].full_name == name) return i;
    }
  } else {
    const auto found = std::ranges::partition_point(
        by_full_name, [&](std::size_t i) { return components[i].full_name < name; });
    if (found != by_full_name.end() && components[*found].full_name == name) return *found;
  }
  return std::unexpected(
      Error{ErrorCode::no_such_component,
            message("no component {} in SchLib", detail::decode_utf8_lossy(name))});
}

std::expected<std::size_t, Error> Library::State::choose(ComponentChoice component) const {
  if (const auto name = component.name()) return find(*name);
  if (components.empty()) {
    return std::unexpected(
        Error{ErrorCode::no_such_component, "no component storages found in SchLib"});
  }
  return 0;  // in listing order, as parse_altium_schlib_bytes chooses it
}

std::expected<cfb::StreamHandle, Error> Library::State::open_data(std::size_t index) const {
  const std::string& storage_name = components[index].storage_name;
  // A name that is one path element is found by its entry; any other is read as the path it
  // spells, as it always was.
  const bool one_element = storage_name.find('/') == std::string::npos && storage_name != "." &&
                           storage_name != ".." && !storage_name.empty();
  auto stream = one_element ? file.open_child_stream(storage_name, storage_entries[index], "Data")
                            : file.open_stream(message("/{}/Data", storage_name));
  if (!stream) {
    return std::unexpected(
        Error{ErrorCode::damaged_library,
              message("open /{}/Data: {}", storage_name, stream.error().message)});
  }
  return *stream;
}

std::expected<std::span<const std::uint8_t>, Error> Library::State::data_stream(
    std::size_t index, std::vector<std::uint8_t>& storage, PastFileEnd past_end) const {
  const auto stream = open_data(index);
  if (!stream) return std::unexpected(stream.error());
  bool stored = true;
  const auto bytes = bytes_of(file, *stream, storage, stored);
  if (bytes && !stored && past_end == PastFileEnd::refused) {
    return std::unexpected(
        detail::stream_past_file_end(message("/{}/Data", components[index].storage_name)));
  }
  return bytes;
}

std::expected<std::span<const std::uint8_t>, Error> Library::State::file_header(
    std::vector<std::uint8_t>& storage) const {
  const auto stream = file.open_stream("/FileHeader");
  if (!stream) {
    return std::unexpected(Error{ErrorCode::damaged_library,
                                 message("open /FileHeader: {}", stream.error().message)});
  }
  bool stored = true;
  return bytes_of(file, *stream, storage, stored);
}

std::expected<Symbol, Error> Library::State::symbol(std::size_t index) const {
  // The Data stream is walked where it lies in the image when its sectors are contiguous.
  std::vector<std::uint8_t> storage;
  const auto data = data_stream(index, storage, PastFileEnd::filled);
  if (!data) return std::unexpected(data.error());
  return detail::read_symbol(*data, components[index].storage_name);
}

// The handle.

Library::Library(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Library::Library(Library&&) noexcept = default;
Library& Library::operator=(Library&&) noexcept = default;
Library::~Library() = default;

namespace {

std::expected<Library::State, Error> open_copy(std::span<const std::uint8_t> bytes) {
  detail::FileImage image;
  // malloc, so that a copy too large for the memory at hand is a value; one byte at least, so
  // that an empty file has a buffer too.
  image.data.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes.size(), 1))));
  if (!image.data) return std::unexpected(Error{ErrorCode::out_of_memory, "out of memory"});
  if (!bytes.empty()) std::memcpy(image.data.get(), bytes.data(), bytes.size());
  image.size = bytes.size();
  return Library::State::open(std::move(image));
}

}  // namespace

std::expected<Library, Error> Library::open_bytes(std::span<const std::uint8_t> bytes) {
  return common::out_of_memory_as_error([bytes]() -> std::expected<Library, Error> {
    auto state = open_copy(bytes);
    if (!state) return std::unexpected(std::move(state.error()));
    return Library(std::make_unique<State>(std::move(*state)));
  });
}

std::expected<Library, Error> Library::open_path(std::string_view path) {
  return common::out_of_memory_as_error([path]() -> std::expected<Library, Error> {
    auto image = detail::read_library_file(path);
    if (!image) return std::unexpected(std::move(image.error()));
    auto state = State::open(std::move(*image));
    if (!state) return std::unexpected(std::move(state.error()));
    return Library(std::make_unique<State>(std::move(*state)));
  });
}

const std::vector<ComponentName>& Library::components() const noexcept {
  return state_->components;
}

std::expected<Symbol, Error> Library::symbol(ComponentChoice component) const {
  return common::out_of_memory_as_error([&]() -> std::expected<Symbol, Error> {
    const auto index = state_->choose(component);
    if (!index) return std::unexpected(index.error());
    return state_->symbol(*index);
  });
}

std::expected<std::uint64_t, Error> Library::record_bytes(ComponentChoice component) const {
  return common::out_of_memory_as_error([&]() -> std::expected<std::uint64_t, Error> {
    const auto index = state_->choose(component);
    if (!index) return std::unexpected(index.error());
    const auto stream = state_->open_data(*index);
    if (!stream) return std::unexpected(stream.error());
    return stream->size;
  });
}

}  // namespace altium_schlib
