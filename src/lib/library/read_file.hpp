// Reading a library file whole, for the path entries of the library and for the companion
// command, which hands the bytes to the listing and to the parse of a named component.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "altium_schlib/error.hpp"
#include "altium_schlib/library.hpp"

namespace altium_schlib::detail {

/// A malloc-owned byte buffer, so that running out of memory is a value and not an exception.
struct FileImage {
  std::unique_ptr<std::uint8_t, decltype(&std::free)> data{nullptr, &std::free};
  std::size_t size = 0;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

/// Reads the whole file at `path` (bytes taken exactly as given, no NUL allowed). Fails with
/// "read .SchLib {path}: {cause}", the path shown with ill-formed UTF-8 replaced by U+FFFD and
/// the cause "{strerror} (os error {errno})" or "out of memory"; or, as soon as its first 8
/// bytes are not the compound-document signature, with the open's "not an OLE2 compound
/// document (bad magic)", so that a device or a pipe of anything else is not read on. A file of
/// more than `most_bytes` (`most_library_bytes` unless a test chooses less) fails with the cause
/// "more than {most_bytes} bytes, the most a library may have": a regular file by its size
/// before anything is read, any other (a FIFO, a device) as soon as one byte more has arrived.
[[nodiscard]] std::expected<FileImage, Error> read_library_file(
    std::string_view path, std::uint64_t most_bytes = most_library_bytes);

}  // namespace altium_schlib::detail
