// The corpus of real libraries beside the project, for tests that skip when it is absent.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

/// The folder of real libraries: the environment's ALTIUM_SCHLIB_CORPUS_DIR (ctest sets it from
/// the CMake cache variable of that name), read at run time so that pointing the tests at
/// another folder rebuilds nothing; else ../shared/corpus beside the source tree.
inline std::filesystem::path corpus_folder() {
  if (const char* folder = std::getenv("ALTIUM_SCHLIB_CORPUS_DIR"); folder != nullptr && *folder != '\0') {
    return folder;
  }
  return std::filesystem::path(SOURCE_DIR) / ".." / "shared" / "corpus";
}

/// The libraries in `folder` (both .SchLib and .SCHLIB occur), sorted by path; none when the
/// folder is absent.
inline std::vector<std::filesystem::path> corpus_libraries(
    const std::filesystem::path& folder = corpus_folder()) {
  std::vector<std::filesystem::path> paths;
  if (!std::filesystem::is_directory(folder)) return paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".schlib") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

/// The bytes of the file at `path`.
inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace test_support
