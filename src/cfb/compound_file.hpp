// Reader for MS-CFB compound files (structured storage), opened in a permissive mode on an
// in-memory image. Self-contained: knows nothing of what the streams hold.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cfb {

struct Error {
  std::string message;
};

/// A read-only view of a compound-file image of `size()` bytes. The first `stored().size()`
/// bytes exist in memory; the bytes from there up to `size()` read as 0xFF without existing,
/// so a small file can be presented as a 1 MiB 0xFF-filled image without allocating it.
class ImageView {
 public:
  explicit ImageView(std::span<const std::uint8_t> stored) noexcept
      : stored_(stored), size_(stored.size()) {}
  /// `padded_size` below `stored.size()` is taken as `stored.size()`.
  ImageView(std::span<const std::uint8_t> stored, std::uint64_t padded_size) noexcept
      : stored_(stored), size_(padded_size < stored.size() ? stored.size() : padded_size) {}

  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  [[nodiscard]] std::span<const std::uint8_t> stored() const noexcept { return stored_; }

 private:
  std::span<const std::uint8_t> stored_;
  std::uint64_t size_;
};

/// Files shorter than this many bytes are read as an image of this size.
inline constexpr std::uint64_t working_image_size = 0x100000;

/// The working image of a file's bytes: a file of at most 0xFFFFF bytes is seen as 1 MiB whose
/// missing tail reads as 0xFF (the fill is not allocated); a file of 1 MiB or more is the image
/// itself. The result refers to `bytes`.
[[nodiscard]] inline ImageView working_image(std::span<const std::uint8_t> bytes) noexcept {
  return bytes.size() < working_image_size ? ImageView(bytes, working_image_size)
                                           : ImageView(bytes);
}

enum class ObjectType : std::uint8_t { unallocated = 0, storage = 1, stream = 2, root = 5 };

/// A directory entry as the reader keeps it, after its checks and repairs.
struct DirectoryEntry {
  std::string name;  // UTF-8; "Root Entry" for every entry of type root
  ObjectType type;
  std::uint32_t left_sibling;
  std::uint32_t right_sibling;
  std::uint32_t child;
  std::uint32_t start_sector;  // 0 for a storage
  std::uint64_t size;          // 0 for a storage; version 3 keeps only the low 4 bytes
};

/// One direct child of a storage (the root's, as a rule), as listed.
struct ChildEntry {
  std::string name;  // UTF-8, decoded from the entry's UTF-16 name
  ObjectType type;
  std::uint32_t entry_index;
  /// The entry that a search for `name` down its storage's sibling tree finds: `entry_index` in a
  /// tree in name order; in a tree whose deeper links are out of order (the opening checks
  /// only an entry against its direct siblings) an earlier entry of an equal name, or no link
  /// (0xFFFFFFFF) when the search cannot reach one. For `open_child_stream`.
  std::uint32_t found_by_name;
};

/// An opened stream: which directory entry, where its chain starts, how long it is.
struct StreamHandle {
  std::uint32_t entry_index;
  std::uint32_t start_sector;
  std::uint64_t size;
};

/// An opened compound file. Holds the checked FAT, MiniFAT and directory; refers to the image,
/// which must outlive it.
class CompoundFile {
 public:
  /// Opens the image in the permissive mode: runs every structural check in its fixed order and
  /// fails with the first fault's message; applies the listed repairs silently (header counts
  /// ignored, DIFAT/FAT sectors re-marked, root entries renamed "Root Entry", storages' start
  /// and size zeroed, the MiniFAT cut to the mini stream's capacity). Costs are linear in the
  /// image; the image is never copied.
  [[nodiscard]] static std::expected<CompoundFile, Error> open(ImageView image);

  /// The root storage's direct children, in the in-order walk of their sibling tree, each with
  /// the entry a search by its name finds. Costs the children's count when the tree is in name
  /// order, times its logarithm when it is not.
  [[nodiscard]] std::vector<ChildEntry> root_children() const;

  /// The direct children of the storage at `storage_entry` (a listed entry's `entry_index`),
  /// in the in-order walk of their sibling tree; none for an entry that is not in the file.
  [[nodiscard]] std::vector<ChildEntry> children(std::uint32_t storage_entry) const;

  /// The stream at `entry_index` (a listed child's `entry_index`), or "Not a stream: {path}"
  /// with `path` quoted, as `open_stream` says it.
  [[nodiscard]] std::expected<StreamHandle, Error> open_entry(std::uint32_t entry_index,
                                                              std::string_view path) const;

  /// Finds the stream at a "/"-separated UTF-8 path ("", "." skipped, ".." goes up), names
  /// compared in compound-file name order (so without regard to letter case). The chain is not
  /// examined. Fails with "Invalid path (must be within root)", "No such stream: {}" or
  /// "Not a stream: {}", the whole normalised path quoted.
  [[nodiscard]] std::expected<StreamHandle, Error> open_stream(std::string_view path) const;

  /// `open_stream("/{storage.name}/{name}")` for a root child, without searching the root's
  /// sibling tree again (its `found_by_name` says what the search finds): the same result and
  /// messages when the storage's name is a single path element (no "/", not "." or ".."), a
  /// storage that no search reaches included. Reading every component of a library this way
  /// costs in proportion to the library even when the root's sibling tree is one long chain.
  [[nodiscard]] std::expected<StreamHandle, Error> open_child_stream(const ChildEntry& storage,
                                                                     std::string_view name) const {
    return open_child_stream(storage.name, storage.found_by_name, name);
  }
  /// The same for a root child named `storage_name` whose `found_by_name` is `storage_found`.
  [[nodiscard]] std::expected<StreamHandle, Error> open_child_stream(
      std::string_view storage_name, std::uint32_t storage_found, std::string_view name) const;

  /// Reads a stream whole: exactly its size in bytes, from the mini stream below 4096 bytes,
  /// from the FAT chain otherwise. The whole chain is checked before a byte is delivered, and
  /// the result is only allocated once the chain is known to hold the stream's bytes. A stream
  /// of size 0 is empty without its chain being looked at. Fails with the chain's fault
  /// ("Found reference to ...", "next_id ({}) is invalid", "... duplicate sector id {}"),
  /// "invalid sector id" for a mini sector past the mini stream, or "failed to fill whole
  /// buffer" when the chain or the image ends too soon.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> read_stream(
      const StreamHandle& stream) const;

  /// The same bytes after the same checks and failures as `read_stream`, without a copy where
  /// none is needed: when the stream's sectors follow each other in the image's stored bytes,
  /// the result views the image and `storage` is left alone; otherwise the bytes are gathered
  /// into `storage` and the result views it. Valid while the image and `storage` are unchanged.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> stream_bytes(
      const StreamHandle& stream, std::vector<std::uint8_t>& storage) const;

  /// `stream_bytes`, and whether every byte of the stream lies in the image's stored bytes:
  /// false when the file ends inside the stream (a file cut short), whose missing tail
  /// `stream_bytes` reads as the 0xFF fill of the working image.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> stream_bytes(
      const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const;

 private:
  CompoundFile(ImageView image, std::uint32_t sector_size, std::vector<std::uint32_t> fat,
               std::vector<std::uint32_t> minifat, std::vector<DirectoryEntry> entries,
               std::expected<std::vector<std::uint32_t>, Error> mini_stream) noexcept
      : image_(image),
        sector_size_(sector_size),
        fat_(std::move(fat)),
        minifat_(std::move(minifat)),
        entries_(std::move(entries)),
        mini_stream_(std::move(mini_stream)) {}

  // The child of storage `parent` named `name` (compound-file name order), or no link.
  [[nodiscard]] std::uint32_t find_child(std::uint32_t parent, std::string_view name) const;
  // The stream at entry `found`, or "Not a stream: {path}".
  [[nodiscard]] std::expected<StreamHandle, Error> stream_at(std::uint32_t found,
                                                             std::string_view path) const;

  // The two kinds of stream for `stream_bytes`.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> regular_stream_bytes(
      const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const;
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> mini_stream_bytes(
      const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const;

  ImageView image_;
  std::uint32_t sector_size_;
  // Checked when opening: every in-range value points below the table's length and no sector
  // (mini sector) is pointed to twice, so a chain can only loop back through its start.
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> minifat_;
  // Entry 0 is the root; every entry reachable from it forms a tree with in-range links.
  std::vector<DirectoryEntry> entries_;
  // The root entry's chain of regular sectors, which holds the mini stream, or the fault that
  // reading a mini stream's bytes reports: followed once when opening, since every small
  // stream is read through it.
  std::expected<std::vector<std::uint32_t>, Error> mini_stream_;
};

}  // namespace cfb
