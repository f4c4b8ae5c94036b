// Writing results: all-or-nothing files and standard output.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
#include "write_all.hpp"

namespace companion {

/// Writes `content` to a new file beside `path` and renames it onto `path` once it is complete,
/// so that readers (a file manager caching a thumbnail, a script watching the directory) see
/// either the whole file or none. The temporary name is ".<file name>.<pid>-<n>.tmp", the file
/// name cut to its first 200 bytes; `tag`
/// (the job's number) keeps concurrent writers of one process apart. On failure the temporary
/// file is removed and `path` is left as it was. Fails with "write {path}: {cause}".
[[nodiscard]] std::expected<void, altium_schlib::Error> write_file_atomically(
    const std::string& path, std::string_view content, std::size_t tag);

using common::write_all;

}  // namespace companion
