// Files that tests hand to the command or to the path entry: written to the test's temporary
// directory, the process id in the name, so that test programs running side by side do not
// share a file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

/// Writes `bytes` to a new file named after `name` in the temporary directory; returns its path.
inline std::string temp_file_with(std::string_view name, std::string_view bytes) {
  const std::string path =
      testing::TempDir() + std::to_string(::getpid()) + "_" + std::string(name);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::string temp_file_with(std::string_view name, std::span<const std::uint8_t> bytes) {
  return temp_file_with(
      name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace test_support
