// Reads the library's storage of embedded files for the images of a drawing.
#include "lib/library/image_storage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cfb/byte_cursor.hpp"
#include "lib/records/code_page.hpp"

namespace altium_schlib::detail {
namespace {

/// One image that wants its file.
struct Wanted {
  std::string name;
  Image* image;
};

/// The body of the file record in `body`, when it is one: its name's bytes and stored bytes.
struct StoredFile {
  std::span<const std::uint8_t> name;
  std::span<const std::uint8_t> bytes;
};

std::optional<StoredFile> stored_file(std::span<const std::uint8_t> body) {
  cfb::ByteCursor cursor(body);
  const auto marker = cursor.u8();
  if (!marker || *marker != stored_file_marker) return std::nullopt;
  const auto name_length = cursor.u8();
  if (!name_length) return std::nullopt;
  const auto name = cursor.bytes(*name_length);
  const auto size = cursor.u32le();
  if (!name || !size) return std::nullopt;
  const auto bytes = cursor.bytes(*size);
  if (!bytes) return std::nullopt;
  return StoredFile{*name, *bytes};
}

/// Calls `on_file(StoredFile, std::span<const std::uint8_t> record)` for each file record of a
/// Storage stream, the record whole with its header, in stream order, while it returns true; the
/// walk stops at the first record that does not fit in the stream.
template <typename OnFile>
void for_each_stored_file(std::span<const std::uint8_t> storage, OnFile&& on_file) {
  cfb::ByteCursor cursor(storage);
  while (true) {
    const std::size_t start = cursor.position();
    const auto header = cursor.u32le();
    if (!header) return;
    const auto body = cursor.bytes(*header & storage_length_mask);
    if (!body) return;
    if ((*header >> storage_kind_shift) != storage_binary_kind) continue;
    const auto file = stored_file(*body);
    if (!file) continue;
    if (!on_file(*file, storage.subspan(start, storage_header_size + body->size()))) return;
  }
}

std::string lookup_name_of(const StoredFile& file) {
  return image_lookup_name(
      std::string_view(reinterpret_cast<const char*>(file.name.data()), file.name.size()));
}

}  // namespace

std::string image_lookup_name(std::string_view bytes) {
  std::string name = decode_code_page_text(bytes);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::vector<StoredFileRecord> stored_file_records(std::span<const std::uint8_t> storage) {
  std::vector<StoredFileRecord> files;
  for_each_stored_file(storage, [&](const StoredFile& file, std::span<const std::uint8_t> record) {
    files.push_back({lookup_name_of(file), record});
    return true;
  });
  return files;
}

bool has_embedded_image(std::span<const DrawingItem> items) noexcept {
  return std::ranges::any_of(items, [](const DrawingItem& item) {
    const auto* image = std::get_if<Image>(&item);
    return image != nullptr && image->embedded;
  });
}

void attach_stored_images(std::span<const std::uint8_t> storage, std::vector<DrawingItem>& items) {
  std::vector<Wanted> wanted;
  for (DrawingItem& item : items) {
    if (auto* image = std::get_if<Image>(&item); image != nullptr && image->embedded) {
      wanted.push_back({image_lookup_name(image->filename), image});
    }
  }
  if (wanted.empty()) return;
  std::ranges::stable_sort(wanted, {}, &Wanted::name);
  // Whether the name at each index of `wanted` has had its file: the first file wins.
  std::vector<bool> found(wanted.size(), false);
  std::size_t left = wanted.size();

  for_each_stored_file(storage, [&](const StoredFile& file, std::span<const std::uint8_t>) {
    const auto match = std::ranges::equal_range(wanted, lookup_name_of(file), {}, &Wanted::name);
    if (match.empty()) return true;
    const auto first = static_cast<std::size_t>(match.begin() - wanted.begin());
    if (found[first]) return true;
    for (std::size_t i = first; i < first + match.size(); ++i) {
      found[i] = true;
      --left;
      if (file.bytes.size() <= most_stored_image_bytes) {
        wanted[i].image->stored.assign(file.bytes.begin(), file.bytes.end());
      }
    }
    return left > 0;
  });
}

}  // namespace altium_schlib::detail
