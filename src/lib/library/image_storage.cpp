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
  cfb::ByteCursor cursor(storage);
  while (true) {
    const std::size_t start = cursor.position();
    const auto header = cursor.u32le();
    if (!header) break;
    const auto body = cursor.bytes(*header & storage_length_mask);
    if (!body) break;
    if ((*header >> storage_kind_shift) != storage_binary_kind) continue;
    const auto file = stored_file(*body);
    if (!file) continue;
    files.push_back({image_lookup_name(std::string_view(
                         reinterpret_cast<const char*>(file->name.data()), file->name.size())),
                     storage.subspan(start, storage_header_size + body->size())});
  }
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

  cfb::ByteCursor cursor(storage);
  while (left > 0) {
    const auto header = cursor.u32le();
    if (!header) break;
    const auto body = cursor.bytes(*header & storage_length_mask);
    if (!body) break;
    if ((*header >> storage_kind_shift) != storage_binary_kind) continue;
    const auto file = stored_file(*body);
    if (!file) continue;
    const std::string name = image_lookup_name(
        std::string_view(reinterpret_cast<const char*>(file->name.data()), file->name.size()));
    const auto match = std::ranges::equal_range(wanted, name, {}, &Wanted::name);
    if (match.empty()) continue;
    const auto first = static_cast<std::size_t>(match.begin() - wanted.begin());
    if (found[first]) continue;
    for (std::size_t i = first; i < first + match.size(); ++i) {
      found[i] = true;
      --left;
      if (file->bytes.size() <= most_stored_image_bytes) {
        wanted[i].image->stored.assign(file->bytes.begin(), file->bytes.end());
      }
    }
  }
}

}  // namespace altium_schlib::detail
