// The libraries a batch command reads, from its LIB words and its --files-from list: folders
// searched for libraries, lists read from a file or standard input, so that a batch of any size
// is one run (one catalogue, one sheet, one summary) instead of a run per xargs batch.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace companion {

/// Whether `path` ends in the extension of libraries, .SchLib in any letter case.
[[nodiscard]] bool has_library_extension(const std::filesystem::path& path);

/// The libraries named by `words` and then by the list in `files_from` (none when empty; "-"
/// for standard input). A word that names a folder stands for the .SchLib files below it (the
/// extension in any letter case; subfolders searched, links to folders not followed), in byte
/// order of their paths; any other word is kept as given, to be read (and reported) as a
/// library. The list holds one word per line, or per NUL when it holds a NUL (`find -print0`);
/// empty words are skipped. Fails with the whole message: "read --files-from {path}: {cause}"
/// or "search folder {path}: {cause}", or "no .SchLib file in folder {path}" /
/// "--files-from {path} names no library" when nothing is left to read.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> gather_libraries(
    const std::vector<std::string>& words, const std::string& files_from);

/// The LIB words and --files-from of the commands that read several libraries, one of which
/// runs.
struct LibraryInputs {
  struct Command {
    std::function<bool()> chosen;  // whether it is the command that runs
    std::vector<std::string>* libraries;  // what its LIB option fills
    bool required;                        // LIB or --files-from must be given
  };
  std::vector<Command> commands{};
  std::string files_from{};
};

/// Replaces the LIB words of the command that runs by the libraries they and --files-from name (see
/// `gather_libraries`); nothing when no such command runs. Fails as `gather_libraries` does, or
/// with "LIB is required (see --help)" when a command that needs libraries was given none.
[[nodiscard]] std::expected<void, std::string> gather_library_inputs(LibraryInputs& inputs);

}  // namespace companion
