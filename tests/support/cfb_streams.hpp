// Every stream of a compound file by its path ("/AMP/Data"), read with our reader, and a
// checksum: what tests of written files compare byte for byte, with our reader and others.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cfb/compound_file.hpp"

namespace test_support {

/// The CRC-32 of zlib and Python's zlib.crc32, for comparing bytes with another reader's.
inline std::uint32_t crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

inline std::map<std::string, std::vector<std::uint8_t>> streams_of(const std::vector<std::uint8_t>& bytes) {
  std::map<std::string, std::vector<std::uint8_t>> streams;
  const auto file = cfb::CompoundFile::open(cfb::working_image(bytes));
  EXPECT_TRUE(file) << file.error().message;
  if (!file) return streams;
  std::vector<std::pair<std::uint32_t, std::string>> pending{{0, ""}};
  while (!pending.empty()) {
    const auto [entry, path] = pending.back();
    pending.pop_back();
    for (const auto& child : file->children(entry)) {
      const std::string child_path = path + "/" + child.name;
      if (child.type == cfb::ObjectType::stream) {
        const auto handle = file->open_entry(child.entry_index, child_path);
        const auto read = file->read_stream(*handle);
        EXPECT_TRUE(read) << child_path;
        if (read) streams[child_path] = *read;
      } else {
        pending.push_back({child.entry_index, child_path});
      }
    }
  }
  return streams;
}

}  // namespace test_support
