/*
 * Turns command-line words and an optional --files-from list into the library paths a chosen
 * command works on. Each word that is a folder is searched recursively for regular files whose
 * extension is ".schlib" in any letter case, and these are appended in sorted order; any other
 * word is kept as it stands. A list comes from a file or standard input and is split at NUL bytes
 * when it holds any, otherwise at line feeds. gather_library_inputs picks the first chosen command
 * and replaces its words with the gathered paths.
 */
#include "companion/batch/library_inputs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/os_error.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

namespace fs = std::filesystem;

// The whole content of the file at `path`, or of standard input for "-"; or the errno.
std::expected<std::string, int> read_list(const std::string& path) {
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string content;
  char buffer[65536];
  int error = 0;
  for (;;) {
    // Reads until end of file (0) or an error; EINTR retries, and any other errno is returned
    // instead of the bytes read so far.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  // Only a descriptor this function opened is closed; standard input stays open.
  if (!standard_input) ::close(fd);
  if (error != 0) return std::unexpected(error);
  return content;
}

// Appends the libraries below `folder`, in byte order of their paths.
std::expected<void, std::string> search_folder(const std::string& folder,
                                               std::vector<std::string>& libraries) {
  std::vector<std::string> found;
  std::error_code error;
  // Builds the message from the current value of error, so it is called right after the step that
  // set it.
  const auto failed = [&] {
    return std::unexpected("search folder " + quote_path(folder) + ": " +
                           common::os_error_text(error.value()));
  };
  // The iterator keeps its own stack of open folders: no recursion on the tree's depth.
  fs::recursive_directory_iterator entry(folder, fs::directory_options::none, error);
  if (error) return failed();
  // increment with an error_code reports a failed step through error instead of throwing; that is
  // checked at the top of the next round and once more after the loop.
  for (; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (error) return failed();
    std::error_code ignored;  // a dangling link is no library
    // is_regular_file follows links, so a link to a library counts, while a dangling link fails
    // quietly into ignored and is skipped.
    if (has_library_extension(entry->path()) && entry->is_regular_file(ignored)) {
      found.push_back(entry->path().string());
    }
  }
  if (error) return failed();
  // Only this folder's finds are sorted, so libraries from earlier words stay ahead; for example,
  // words b/ then a.SchLib yield b's sorted files, then a.SchLib.
  std::ranges::sort(found);
  libraries.insert(libraries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  return {};
}

// Appends what `word` names: the libraries of a folder, or the word itself.
std::expected<void, std::string> add_word(const std::string& word, std::vector<std::string>& libraries,
                                          std::string& first_folder) {
  std::error_code ignored;
  // Anything that is not a directory, including a missing path or one whose check fails, is kept
  // as given.
  if (!fs::is_directory(word, ignored)) {
    libraries.push_back(word);
    return {};
  }
  // Only the first folder is remembered, for the message when no library turns up.
  if (first_folder.empty()) first_folder = word;
  return search_folder(word, libraries);
}

}  // namespace

bool has_library_extension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  // Lowers ASCII capitals only and compares with ".schlib", so ".SchLib" and ".SCHLIB" pass; the
  // size check comes first so std::equal reads no more than seven characters of either side.
  return extension.size() == 7 &&
         std::equal(extension.begin(), extension.end(), ".schlib", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::expected<std::vector<std::string>, std::string> gather_libraries(
    const std::vector<std::string>& words, const std::string& files_from) {
  std::vector<std::string> libraries;
  std::string first_folder;
  for (const std::string& word : words) {
    if (auto added = add_word(word, libraries, first_folder); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  if (!files_from.empty()) {
    const auto list = read_list(files_from);
    if (!list) {
      return std::unexpected("read --files-from " + quote_path(files_from) + ": " +
                             common::os_error_text(list.error()));
    }
    // One NUL anywhere switches the whole list to NUL separation; otherwise it is split into
    // lines.
    const char separator = list->find('\0') != std::string::npos ? '\0' : '\n';
    std::string_view rest = *list;
    while (!rest.empty()) {
      // Takes the text up to the separator, or all the rest when none is left, then drops it with
      // its separator; "a\n\nb" yields "a", an empty word that is skipped, then "b".
      const std::size_t end = std::min(rest.find(separator), rest.size());
      const std::string word(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (word.empty()) continue;
      if (auto added = add_word(word, libraries, first_folder); !added) {
        return std::unexpected(std::move(added.error()));
      }
    }
  }
  // When a folder was named, its message is the one reported, ahead of the --files-from one.
  if (libraries.empty() && !first_folder.empty()) {
    return std::unexpected("no .SchLib file in folder " + quote_path(first_folder));
  }
  if (libraries.empty() && !files_from.empty()) {
    return std::unexpected("--files-from " + quote_path(files_from) + " names no library");
  }
  return libraries;
}

std::expected<void, std::string> gather_library_inputs(LibraryInputs& inputs) {
  // Only the first chosen command is used; with none chosen there is nothing to gather.
  const auto command = std::ranges::find_if(inputs.commands, [](const LibraryInputs::Command& c) {
    return c.chosen();
  });
  if (command == inputs.commands.end()) return {};
  // With neither words nor a list, a required command fails and any other keeps its empty list.
  if (command->libraries->empty() && inputs.files_from.empty()) {
    if (command->required) return std::unexpected(std::string("LIB is required (see --help)"));
    return {};
  }
  auto libraries = gather_libraries(*command->libraries, inputs.files_from);
  if (!libraries) return std::unexpected(std::move(libraries.error()));
  *command->libraries = std::move(*libraries);
  return {};
}

}  // namespace companion
