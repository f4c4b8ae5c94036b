// File names for the components of a library written one file (or one file per part) each:
// every name made safe as a single file name, and distinct even on a file system that ignores
// letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace companion {

/// The longest stem `safe_file_stem` returns, in bytes: with a "~N" suffix, ".<part>", the
/// extension and the temporary name's decorations, every name stays under 255 bytes.
inline constexpr std::size_t longest_file_stem = 160;

/// `name` as one file name without extension: "%", "/", "\", control characters (U+0000 to
/// U+001F, U+007F), bytes that are not well-formed UTF-8 and a leading "." (so ".", ".." and
/// hidden names) are written as "%XX", the byte in upper-case hex; an empty name is "_". The result is cut to `longest_file_stem` bytes at a character boundary.
/// Distinct names may give the same stem only through that cut; `FileNamer` tells them apart.
[[nodiscard]] std::string safe_file_stem(std::string_view name);

/// Names the files of the components of one directory, in the order they are named: each
/// component gets the stem of its name, or that stem with "~2", "~3", ... when one of its files
/// would be, letter case aside, the name of a file already given (or reserved). So the names
/// depend only on the components and their order, and rerunning gives the same files.
class FileNamer {
 public:
  /// `extension` with its dot (".svg"); `reserved` are names no component may take
  /// ("index.json").
  explicit FileNamer(std::string extension, const std::vector<std::string>& reserved = {});

  /// The files of a component: one "<stem><extension>" when `parts` is 0, else one
  /// "<stem>.<part><extension>" per part, parts numbered from 1.
  [[nodiscard]] std::vector<std::string> name(std::string_view component, int parts = 0);

 private:
  std::string extension_;
  std::unordered_set<std::string> taken_;  // given names, ASCII letters folded to lower case
  std::unordered_map<std::string, std::size_t> next_attempt_;  // by folded stem
};

/// What `--all` wrote for one component.
struct ComponentFiles {
  std::string name{};          // the full name
  std::string storage_name{};
  int parts = 1;
  std::vector<std::string> files{};  // one, or one per part in part order
};

/// The index of one library's directory: {"library": path, "components": [{"name",
/// "storage_name", "parts", "files"}...]}, components in listing order.
[[nodiscard]] nlohmann::json index_document(std::string_view library,
                                            const std::vector<ComponentFiles>& components);

}  // namespace companion
