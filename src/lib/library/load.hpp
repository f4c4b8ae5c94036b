// The first steps from a library image to its components, shared by the Library and the tests.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/error.hpp"
#include "cfb/compound_file.hpp"

namespace altium_schlib::detail {

/// Checks the compound-document signature and opens the compound file on the working image
/// (a file shorter than 1 MiB reads as if filled with 0xFF up to 1 MiB). Fails with "not an OLE2
/// compound document (bad magic)" or "open OLE2: {cause}". The result refers to `bytes`.
[[nodiscard]] std::expected<cfb::CompoundFile, Error> open_library(
    std::span<const std::uint8_t> bytes);

/// Whether a root storage of this name is not a component: "Library", "FileVersionInfo"
/// (compared byte for byte) and names starting with U+0001.
[[nodiscard]] bool is_excluded_storage_name(std::string_view name) noexcept;

/// The component storages: the root storage's child storages in listing order, without
/// "Library", "FileVersionInfo" (compared byte for byte) and names starting with U+0001.
/// The first one is the library's first component.
[[nodiscard]] std::vector<cfb::ChildEntry> component_storages(const cfb::CompoundFile& library);

}  // namespace altium_schlib::detail
