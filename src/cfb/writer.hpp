// Writer of MS-CFB compound files: a tree of storages and streams in, a version 3 file out.
// Self-contained, as the reader: knows nothing of what the streams hold.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cfb/compound_file.hpp"

namespace cfb {

/// One storage or stream to write. The tree is given flat: entry 0 is the root storage, and
/// every other entry names its storage by index (`parent` below its own index).
struct WriteEntry {
  std::string name;  // UTF-8; ignored for the root, which is written "Root Entry"
  bool is_storage = false;
  std::uint32_t parent = 0;
  std::span<const std::uint8_t> data{};  // a stream's bytes, which must outlive the write
};

/// Writes the file of `entries` to `out` in pieces, in file order: a version 3 file with
/// 512-byte sectors. Its layout depends on the entries alone, so the same entries give the same
/// bytes:
/// - sectors in this order: FAT, DIFAT (once the FAT takes more than the header's 109 slots),
///   directory, MiniFAT, mini stream, then each stream of 4096 bytes or more in entry order;
///   every chain contiguous, the unused tail of the last FAT sector marked free;
/// - streams under 4096 bytes in the mini stream, in entry order; empty streams own no sector;
/// - directory entries in the given order, each storage's children as a balanced binary tree
///   in compound-file name order, coloured red on its deepest level when that level is not
///   full and black elsewhere (a valid red-black tree); unused slots of the last directory
///   sector empty;
/// - class ids, state bits and times zero.
/// Fails, before anything is written, with "entry {index}: ..." for a name that is empty, not
/// UTF-8, longer than 31 UTF-16 units or holding / \ : !, for two names of one storage that
/// compare equal, or for a parent that is not an earlier storage; and with "the file would take
/// {N} bytes, more than the {M} allowed" when it would pass `most_bytes`.
[[nodiscard]] std::expected<void, Error> write_compound_file(
    std::span<const WriteEntry> entries, std::uint64_t most_bytes,
    const std::function<void(std::span<const std::uint8_t>)>& out);

/// `write_compound_file` into one buffer.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> compound_file_bytes(
    std::span<const WriteEntry> entries, std::uint64_t most_bytes);

}  // namespace cfb
