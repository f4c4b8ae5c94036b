// Reading streams whole: mini and regular streams, chain faults, and the 0xFF fill.
#include <gtest/gtest.h>

#include <functional>

#include "support/cfb_test_support.hpp"
#include "support/matchers.hpp"

namespace {

using namespace cfb_test;
using test_support::storage;
using test_support::stream;
using Bytes = std::vector<std::uint8_t>;

/// Opens the image and reads the stream at `path`; the first failure's message otherwise.
std::expected<Bytes, cfb::Error> read(const CfbImage& image, std::string_view path) {
  const auto file = open(image);
  if (!file) return std::unexpected(file.error());
  const auto handle = file->open_stream(path);
  if (!handle) return std::unexpected(handle.error());
  return file->read_stream(*handle);
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + size);
  return bytes;
}

Bytes repeated(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

TEST(CfbStream, ReadsMiniAndRegularStreamsWhole) {
  // Below 4096 bytes in 64-byte mini sectors, from 4096 on in regular sectors.
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 9000};
  for (const int version : {3, 4}) {
    std::vector<CfbNode> streams;
    for (const std::size_t size : sizes)
      streams.push_back(stream("S" + std::to_string(size), pattern(size)));
    CfbOptions options;
    options.major_version = version;
    const CfbImage image = test_support::build_cfb(storage("", std::move(streams)), options);
    for (const std::size_t size : sizes) {
      SCOPED_TRACE("version " + std::to_string(version) + ", size " + std::to_string(size));
      const auto bytes = read(image, "/S" + std::to_string(size));
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
      EXPECT_TRUE(*bytes == pattern(size));
    }
  }
}

struct Row {
  std::string_view name;
  std::function<void(CfbImage&)> corrupt;
  std::string_view path;
  std::string_view message;
  int major_version = 3;
};

// The library image (version 3): R1/Data is mini sectors 5-8 of the mini stream, which is
// regular sectors 4-5; CAP/Data is regular sectors 6-15.
TEST(CfbStream, ChainFaults) {
  auto set_start = [](CfbImage& i, std::string_view path, std::uint32_t sector) {
    i.put_u32(entry_field(i, path, entry_start_sector_offset), sector);
  };
  auto set_size = [](CfbImage& i, std::string_view path, std::uint64_t size) {
    i.put_u64(entry_field(i, path, entry_stream_size_offset), size);
  };
  const Row rows[] = {
      {"mini start past the MiniFAT", [&](CfbImage& i) { set_start(i, "/R1/Data", 10); },
       "/R1/Data", "Found reference to mini sector 10, but MiniFAT has only 10 entries"},
      {"free MiniFAT entry on the chain", [](CfbImage& i) { set_minifat(i, 5, free_sector); },
       "/R1/Data", "next_id (4294967295) is invalid"},
      {"mini chain back to its start", [](CfbImage& i) { set_minifat(i, 8, 5); }, "/R1/Data",
       "Minichain contained duplicate sector id 5"},
      {"the mini chain is checked before the mini stream's own chain",
       [&](CfbImage& i) {
         set_start(i, "/R1/Data", 10);
         set_start(i, "/", free_sector);
       },
       "/R1/Data", "Found reference to mini sector 10, but MiniFAT has only 10 entries"},
      {"mini stream starting at a free mark", [&](CfbImage& i) { set_start(i, "/", free_sector); },
       "/R1/Data", "Found reference to sector 4294967295, but FAT has only 16 entries"},
      {"mini stream chain broken", [](CfbImage& i) { set_fat(i, 4, free_sector); }, "/R1/Data",
       "next_id (4294967295) is invalid"},
      {"mini stream chain back to its start", [](CfbImage& i) { set_fat(i, 5, 4); }, "/R1/Data",
       "Chain contained duplicate sector id 4"},
      {"an empty mini chain: the mini stream's chain is still checked",
       [&](CfbImage& i) {
         set_start(i, "/R1/Data", end_of_chain);
         set_start(i, "/", free_sector);
       },
       "/R1/Data", "Found reference to sector 4294967295, but FAT has only 16 entries"},
      {"mini sector beyond the mini stream", [](CfbImage& i) { set_fat(i, 4, end_of_chain); },
       "/R1/Data", "invalid sector id"},
      {"mini chain shorter than the size", [&](CfbImage& i) { set_size(i, "/R1/Data", 400); },
       "/R1/Data", "failed to fill whole buffer"},
      {"an empty mini chain", [&](CfbImage& i) { set_start(i, "/R1/Data", end_of_chain); },
       "/R1/Data", "failed to fill whole buffer"},
      {"a mini sector beyond the mini stream comes before a short chain",
       [&](CfbImage& i) {
         set_fat(i, 4, end_of_chain);
         set_size(i, "/R1/Data", 600);
       },
       "/R1/Data", "invalid sector id"},
      {"regular start past the FAT", [&](CfbImage& i) { set_start(i, "/CAP/Data", 16); },
       "/CAP/Data", "Found reference to sector 16, but FAT has only 16 entries"},
      {"free FAT entry on the chain", [](CfbImage& i) { set_fat(i, 6, free_sector); }, "/CAP/Data",
       "next_id (4294967295) is invalid"},
      {"FAT-sector mark on the chain", [](CfbImage& i) { set_fat(i, 10, 0xFFFFFFFD); }, "/CAP/Data",
       "next_id (4294967293) is invalid"},
      {"regular chain back to its start", [](CfbImage& i) { set_fat(i, 15, 6); }, "/CAP/Data",
       "Chain contained duplicate sector id 6"},
      {"regular chain shorter than the size", [&](CfbImage& i) { set_size(i, "/CAP/Data", 6000); },
       "/CAP/Data", "failed to fill whole buffer"},
      {"a version 4 size of 2^63 fails without allocating",
       [&](CfbImage& i) { set_size(i, "/CAP/Data", std::uint64_t{1} << 63); }, "/CAP/Data",
       "failed to fill whole buffer", 4},
      {"a version 4 size of 2^64 - 1",
       [&](CfbImage& i) { set_size(i, "/CAP/Data", ~std::uint64_t{0}); }, "/CAP/Data",
       "failed to fill whole buffer", 4},
  };
  const CfbImage bases[] = {library_image(3), library_image(4)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CfbImage image = bases[row.major_version == 3 ? 0 : 1];
    row.corrupt(image);
    EXPECT_TRUE(fails_with(read(image, row.path), row.message));
  }
}

TEST(CfbStream, AShortStreamInAFileWithoutMiniFat) {
  const CfbImage base = test_support::build_cfb(storage("", {stream("Big", pattern(5000))}));
  ASSERT_TRUE(base.minifat_sectors.empty());
  CfbImage image = base;
  image.put_u64(entry_field(image, "/Big", entry_stream_size_offset), 100);
  EXPECT_TRUE(fails_with(read(image, "/Big"), "Found reference to mini sector " +
                                                  std::to_string(base.start_sector("/Big")) +
                                                  ", but MiniFAT has only 0 entries"));
}

TEST(CfbStream, SizeField) {
  CfbImage image = library_image(3);
  // An empty stream is delivered without its chain being looked at.
  image.put_u32(entry_field(image, "/RES/Data", entry_start_sector_offset), 0xFFFFFFFB);
  image.put_u64(entry_field(image, "/RES/Data", entry_stream_size_offset), 0);
  const auto empty = read(image, "/RES/Data");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->empty());
  // Version 3 keeps the low 4 bytes of the size.
  image.put_u64(entry_field(image, "/CAP/Data", entry_stream_size_offset),
                (std::uint64_t{1} << 63) | 5000);
  const auto bytes = read(image, "/CAP/Data");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_TRUE(*bytes == repeated(5000, 'c'));
}

// Whether the file holds every byte of the stream at `path`, as `stream_bytes` says it.
bool stored_whole(const CfbImage& image, std::string_view path) {
  const auto file = open(image);
  EXPECT_TRUE(file.has_value());
  const auto handle = file->open_stream(path);
  EXPECT_TRUE(handle.has_value());
  std::vector<std::uint8_t> storage;
  bool stored = false;
  EXPECT_TRUE(file->stream_bytes(*handle, storage, stored).has_value());
  return stored;
}

// Short files are read as if filled with 0xFF up to 1 MiB; which streams the file ends inside
// is known to the byte.
TEST(CfbStream, ShortFilesReadTheFill) {
  CfbImage image = library_image(3);
  // Cut inside CAP/Data's last sector (15), which holds its bytes 4608-4999.
  image.bytes.resize(image.sector_offset(15) + 300);
  const auto bytes = read(image, "/CAP/Data");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  Bytes expected = repeated(4608 + 300, 'c');
  expected.resize(5000, 0xFF);
  EXPECT_TRUE(*bytes == expected);
  EXPECT_FALSE(stored_whole(image, "/CAP/Data"));
  EXPECT_TRUE(stored_whole(image, "/R1/Data"));  // in the mini stream, before the cut

  // Cut after the stream's last byte, inside its last sector: the stream is whole.
  image.bytes.resize(image.sector_offset(15) + 5000 - 4608);
  EXPECT_TRUE(stored_whole(image, "/CAP/Data"));
  image.bytes.pop_back();
  EXPECT_FALSE(stored_whole(image, "/CAP/Data"));
}

// 0xFFFFF bytes: padded with one 0xFF byte. 0x100000 bytes: the file itself.
TEST(CfbStream, ImagesOfExactlyOneMebibyteAndOneByteLess) {
  CfbImage image = one_mebibyte_image();
  ASSERT_EQ(image.bytes.size(), working_image_size);
  const auto whole = read(image, "/R1/Data");
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_TRUE(*whole == repeated(2030 * 512, 'a'));

  image.bytes.pop_back();
  const auto padded = read(image, "/R1/Data");
  ASSERT_TRUE(padded.has_value()) << padded.error().message;
  Bytes expected = repeated(2030 * 512 - 1, 'a');
  expected.push_back(0xFF);
  EXPECT_TRUE(*padded == expected);
}

// From 1 MiB on the image is not padded: a stream sector that the file ends inside fails.
TEST(CfbStream, PartialLastSectorOfALargeImage) {
  const CfbImage base = test_support::build_cfb(storage(
      "",
      {storage("R1", {stream("Data", repeated(2100 * 512 - 10, 'a'))}), stream("Small", "small")}));
  ASSERT_GT(base.bytes.size(), working_image_size);
  CfbImage image = base;
  image.bytes.resize(image.bytes.size() - 100);
  EXPECT_TRUE(fails_with(read(image, "/R1/Data"), "failed to fill whole buffer"));
  const auto small = read(image, "/Small");
  ASSERT_TRUE(small.has_value()) << small.error().message;
  EXPECT_EQ(std::string(small->begin(), small->end()), "small");

  // The mini stream extended into the partial last sector L. Small's first mini sector lies in
  // L, its second beyond the mini stream: the mini sector beyond the mini stream is reported
  // first, whatever the order of the mini sectors.
  SCOPED_TRACE("a mini sector beyond the mini stream before a partial sector");
  const std::uint32_t last = next_sector(base) - 1;
  const std::uint32_t mini_stream = base.mini_stream_sectors.front();
  set_fat(image, mini_stream, last);
  set_fat(image, last - 1, end_of_chain);
  // Room for mini sectors 0-23; the first mini sector in L.
  image.put_u64(entry_field(image, "/", entry_stream_size_offset), 24 * 64);
  image.put_u32(entry_field(image, "/Small", entry_start_sector_offset), 8);
  image.put_u64(entry_field(image, "/Small", entry_stream_size_offset), 100);
  set_minifat(image, 8, 16);  // 16 lies past the two sectors of the mini stream
  set_minifat(image, 16, end_of_chain);
  EXPECT_TRUE(fails_with(read(image, "/Small"), "invalid sector id"));
}

}  // namespace

namespace {

// Streams whose chains do not run in sector order: the bytes come in chain order, not in the
// order the sectors lie in the file (a reader that views contiguous sectors in place must
// notice the jump).
TEST(CfbStream, ChainsOutOfSectorOrder) {
  const CfbImage built = test_support::build_cfb(
      storage("", {stream("Big", pattern(5000)), stream("Small", pattern(200))}));
  CfbImage image = built;
  // Swap the second and third piece of each stream, on disk and in its chain.
  const auto swap_bytes = [&](std::size_t a, std::size_t b, std::size_t length) {
    std::swap_ranges(image.bytes.begin() + static_cast<std::ptrdiff_t>(a),
                     image.bytes.begin() + static_cast<std::ptrdiff_t>(a + length),
                     image.bytes.begin() + static_cast<std::ptrdiff_t>(b));
  };
  const std::uint32_t big = built.start_sector("/Big");
  swap_bytes(built.sector_offset(big + 1), built.sector_offset(big + 2), 512);
  image.put_u32(built.fat_entry_offset(big), big + 2);
  image.put_u32(built.fat_entry_offset(big + 2), big + 1);
  image.put_u32(built.fat_entry_offset(big + 1), big + 3);

  const std::uint32_t small = built.start_sector("/Small");  // a mini sector number
  const auto mini_offset = [&](std::uint32_t mini) {
    return built.sector_offset(built.mini_stream_sectors[mini / 8]) + (mini % 8) * 64;
  };
  swap_bytes(mini_offset(small + 1), mini_offset(small + 2), 64);
  image.put_u32(built.minifat_entry_offset(small), small + 2);
  image.put_u32(built.minifat_entry_offset(small + 2), small + 1);
  image.put_u32(built.minifat_entry_offset(small + 1), small + 3);

  for (const auto& [path, size] : {std::pair{"/Big", 5000}, std::pair{"/Small", 200}}) {
    SCOPED_TRACE(path);
    const auto bytes = read(image, path);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_TRUE(*bytes == pattern(static_cast<std::size_t>(size)));
  }
}

}  // namespace
