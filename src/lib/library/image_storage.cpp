// Reads the library's storage of embedded files for the images of a drawing.
#include "lib/library/image_storage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/records/code_page.hpp"
#include "lib/records/stored_entries.hpp"

namespace altium_schlib::detail {
namespace {

/// One image that wants its file.
struct Wanted {
  // The image's file name in lookup form, the key that `wanted` is sorted by and searched with.
  std::string name;
  // Points into the caller's `items`, which is not resized while this pointer is used.
  Image* image;
};

// The entry's key bytes read as text and folded like an image record's file name, so the two
// compare equal when they differ only in ASCII case.
std::string lookup_name_of(const StoredEntry& file) {
  return image_lookup_name(
      std::string_view(reinterpret_cast<const char*>(file.key.data()), file.key.size()));
}

}  // namespace

std::string image_lookup_name(std::string_view bytes) {
  std::string name = decode_code_page_text(bytes);
  for (char& c : name) {
    // Only ASCII letters are folded and other bytes pass through unchanged: "Logo.PNG" becomes
    // "logo.png".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::vector<StoredFileRecord> stored_file_records(std::span<const std::uint8_t> storage) {
  std::vector<StoredFileRecord> files;
  for_each_stored_entry(storage, [&](const StoredEntry& file, std::span<const std::uint8_t> record) {
    // Every entry is kept, duplicate names included; returning true keeps the walk going.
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
      // Several images may name the same file; each gets its own entry.
      wanted.push_back({image_lookup_name(image->filename), image});
    }
  }
  if (wanted.empty()) return;
  // The stable sort puts equal names next to each other in item order, so equal_range below yields
  // one contiguous run per name.
  std::ranges::stable_sort(wanted, {}, &Wanted::name);
  // Whether the name at each index of `wanted` has had its file: the first file wins.
  std::vector<bool> found(wanted.size(), false);
  std::size_t left = wanted.size();

  for_each_stored_entry(storage, [&](const StoredEntry& file, std::span<const std::uint8_t>) {
    const auto match = std::ranges::equal_range(wanted, lookup_name_of(file), {}, &Wanted::name);
    if (match.empty()) return true;
    // A run is always marked found as a whole, so its first slot alone tells whether the name
    // already had its file.
    const auto first = static_cast<std::size_t>(match.begin() - wanted.begin());
    if (found[first]) return true;
    // One copy of the file, whatever the number of records that name it.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    // A file over the limit leaves `bytes` null, yet its names are still marked found below, so a
    // later file of the same name never takes its place.
    if (file.bytes.size() <= most_stored_image_bytes) {
      bytes = std::make_shared<const std::vector<std::uint8_t>>(file.bytes.begin(), file.bytes.end());
    }
    // With two images named "a.png" at indices 3 and 4, match.size() is 2: both share one buffer
    // and `left` drops by 2.
    for (std::size_t i = first; i < first + match.size(); ++i) {
      found[i] = true;
      --left;
      wanted[i].image->stored = bytes;
    }
    // Returning false ends the walk once every wanted name has had its file.
    return left > 0;
  });
}

}  // namespace altium_schlib::detail
