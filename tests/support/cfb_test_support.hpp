// Shared by the compound-file reader's tests: a small library image and ways to corrupt it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cfb/compound_file.hpp"
#include "support/cfb_builder.hpp"
#include "support/cfb_layout.hpp"

namespace cfb_test {

using test_support::CfbImage;
using test_support::CfbNode;
using test_support::CfbOptions;

using cfb::working_image;
using cfb::working_image_size;

// The layout, restated apart from the reader: test_support::cfb_layout.
using namespace test_support::cfb_layout;

/// Opens the image's bytes, which must outlive the result.
inline std::expected<cfb::CompoundFile, cfb::Error> open(const CfbImage& image) {
  return cfb::CompoundFile::open(working_image(image.bytes));
}

/// Three component storages and a stream: R1/Data (200 bytes, mini), CAP/Data (5000 bytes,
/// regular), RES/Data (3 bytes, mini), FileHeader (300 bytes, mini).
/// Version 3 layout: FAT sector 0, directory 1-2, MiniFAT 3, mini stream 4-5, CAP/Data 6-15;
/// mini sectors: FileHeader 0-4, R1/Data 5-8, RES/Data 9.
inline CfbNode library() {
  using test_support::storage;
  using test_support::stream;
  return storage(
      "", {storage("R1", {stream("Data", std::string(200, 'r'))}),
           storage("CAP", {stream("Data", std::string(5000, 'c'))}),
           storage("RES", {stream("Data", "res")}), stream("FileHeader", std::string(300, 'h'))});
}

inline CfbImage library_image(int major_version = 3) {
  CfbOptions options;
  options.major_version = major_version;
  return test_support::build_cfb(library(), options);
}

/// A version 3 image of exactly 0x100000 bytes: 16 FAT sectors, one directory sector and the
/// 2030 sectors of R1/Data, whose bytes are 'a'; its last byte is the image's last byte.
inline CfbImage one_mebibyte_image() {
  using test_support::storage;
  using test_support::stream;
  return test_support::build_cfb(
      storage("", {storage("R1", {stream("Data", std::string(2030 * 512, 'a'))})}));
}

inline void set_fat(CfbImage& image, std::uint32_t index, std::uint32_t value) {
  image.put_u32(image.fat_entry_offset(index), value);
}

inline void set_minifat(CfbImage& image, std::uint32_t index, std::uint32_t value) {
  image.put_u32(image.minifat_entry_offset(index), value);
}

/// Byte offset of a field of the directory entry at `path`.
inline std::size_t entry_field(const CfbImage& image, std::string_view path, std::size_t field) {
  return image.entry_offset(image.entry_index(path)) + field;
}

/// Number of the sector just past the image's last one.
inline std::uint32_t next_sector(const CfbImage& image) {
  return static_cast<std::uint32_t>(image.bytes.size() / image.sector_size - 1);
}

/// Appends a sector holding `entries` as 4-byte values, the rest free; returns its number.
inline std::uint32_t append_table_sector(CfbImage& image,
                                         const std::vector<std::uint32_t>& entries) {
  const std::uint32_t sector = next_sector(image);
  const std::size_t offset = image.sector_offset(sector);
  for (std::size_t i = 0; i < image.sector_size / 4; ++i) {
    image.put_u32(offset + 4 * i, i < entries.size() ? entries[i] : free_sector);
  }
  return sector;
}

}  // namespace cfb_test
