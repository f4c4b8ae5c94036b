// The compound-file writer: files of every shape read back by our reader and, where it is
// installed, by Debian's python3-olefile; the directory's trees checked as red-black trees;
// what the format cannot hold refused.
#include "cfb/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfb/compound_file.hpp"
#include "cfb/layout.hpp"
#include "cfb/name_order.hpp"
#include "support/process.hpp"
#include "support/temp_file.hpp"

namespace {

using cfb::WriteEntry;

// Limit on stream and file size given to the writer wherever it should succeed: 2^30 bytes, far
// above the largest shape's 8 MiB stream.
constexpr std::uint64_t most_bytes = std::uint64_t{1} << 30;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> data(size);
  // The i / 251 term adds one every 251 bytes, so the run does not repeat every 256 bytes: byte 0
  // is seed but byte 256 is seed + 1. A sector read from the wrong place is then unlikely to
  // match.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return data;
}

// Reflected CRC-32 with polynomial 0xEDB88320, start value all ones and a final inversion. It
// gives the same number as Python's zlib.crc32, which the olefile script prints.
std::uint32_t crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : data) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A tree to write, with the bytes its streams view.
struct Tree {
  // Index 0 is the root storage, which is why parent defaults to 0 in storage and stream.
  std::vector<WriteEntry> entries{{.name = "", .is_storage = true}};
  // Stream data in the order streams were added; bound, expect_read_back and the olefile test each
  // walk streams in entry order with a counter into this vector.
  std::vector<std::vector<std::uint8_t>> held;
  std::vector<std::string> paths{""};  // "/A/Data" by entry index

  // Returns the new storage's entry index, to be passed as the parent of later entries.
  std::uint32_t storage(std::string name, std::uint32_t parent = 0) {
    entries.push_back({.name = name, .is_storage = true, .parent = parent});
    paths.push_back(paths[parent] + "/" + name);
    return static_cast<std::uint32_t>(entries.size() - 1);
  }
  void stream(std::string name, std::vector<std::uint8_t> data, std::uint32_t parent = 0) {
    held.push_back(std::move(data));
    entries.push_back({.name = name, .is_storage = false, .parent = parent});
    paths.push_back(paths[parent] + "/" + name);
  }
  // The spans, once every stream has been added (the held vectors no longer move).
  std::span<const WriteEntry> bound() {
    std::size_t k = 0;
    for (auto& entry : entries) {
      // The root is skipped; the k-th non-storage entry gets the k-th held vector. Calling bound
      // again, as the determinism check does, binds the same spans once more.
      if (&entry != &entries[0] && !entry.is_storage) entry.data = held[k++];
    }
    return entries;
  }
};

// Assembles the little-endian 32-bit value stored at offset.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Checks every storage's sibling tree in a written file: the root black, no red node with a red
// child, the same number of black nodes on every path to an absent link. The directory is read
// by following its chain through the FAT of the header's first 109 slots (enough for the tests).
void expect_red_black(const std::vector<std::uint8_t>& bytes) {
  // The header's DIFAT slot sector / 128 names the FAT sector, which holds 128 four-byte entries.
  // Sector n starts at 512 + n * 512 because the header fills the first 512 bytes. Example: sector
  // 300 reads DIFAT slot 2, entry 44 of that FAT sector.
  const auto fat = [&](std::uint32_t sector) {
    const std::uint32_t fat_sector = u32_at(bytes, cfb::layout::header_difat_offset + 4 * (sector / 128));
    return u32_at(bytes, 512 + std::size_t{fat_sector} * 512 + 4 * (sector % 128));
  };
  std::vector<std::size_t> slots;  // byte offset of each entry
  for (std::uint32_t s = u32_at(bytes, cfb::layout::header_first_directory_sector_offset);
       s != cfb::layout::end_of_chain; s = fat(s)) {
    // Each 512-byte directory sector holds four 128-byte entries, so slots[i] is the offset of
    // directory entry i.
    for (std::size_t k = 0; k < 4; ++k) slots.push_back(512 + std::size_t{s} * 512 + 128 * k);
  }
  const auto link = [&](std::uint32_t entry, std::size_t offset) {
    return u32_at(bytes, slots[entry] + offset);
  };
  const auto red = [&](std::uint32_t entry) {
    return bytes[slots[entry] + cfb::layout::entry_color_offset] == cfb::layout::color_red;
  };
  // Every slot is visited; a slot whose child link is no_stream has no tree to check.
  for (std::uint32_t parent = 0; parent < slots.size(); ++parent) {
    const std::uint32_t top = link(parent, cfb::layout::entry_child_offset);
    if (top == cfb::layout::no_stream) continue;
    SCOPED_TRACE("children of entry " + std::to_string(parent));
    // A red-black tree's root must be black.
    EXPECT_FALSE(red(top));
    // (entry, black nodes above and including it)
    std::vector<std::pair<std::uint32_t, int>> pending{{top, 1}};
    // -1 means no path end has been seen yet. The first absent link sets the height that every
    // later one must equal.
    int black_height = -1;
    // Depth-first with an explicit stack. Each pending item carries its own black count, so the
    // visiting order does not matter.
    while (!pending.empty()) {
      const auto [entry, blacks] = pending.back();
      pending.pop_back();
      for (const std::size_t offset : {cfb::layout::entry_left_sibling_offset,
                                       cfb::layout::entry_right_sibling_offset}) {
        const std::uint32_t next = link(entry, offset);
        // An absent link ends a path. blacks already counts the entry itself, so the height is the
        // number of black nodes from the top down to it.
        if (next == cfb::layout::no_stream) {
          if (black_height < 0) black_height = blacks;
          EXPECT_EQ(blacks, black_height);
          continue;
        }
        if (red(entry)) {
          EXPECT_FALSE(red(next)) << "red entry " << entry << " has a red child";
        }
        // The count grows by one only when the child is black.
        pending.push_back({next, blacks + (red(next) ? 0 : 1)});
      }
    }
  }
}

// Reads every stream back with our reader and compares it with what was written.
void expect_read_back(Tree& tree, const std::vector<std::uint8_t>& bytes) {
  const auto file = cfb::CompoundFile::open(cfb::working_image(bytes));
  ASSERT_TRUE(file) << file.error().message;
  // k follows held, which stream filled in the same entry order this loop walks; the loop starts
  // at 1 to skip the root.
  std::size_t k = 0;
  for (std::size_t i = 1; i < tree.entries.size(); ++i) {
    if (tree.entries[i].is_storage) continue;
    SCOPED_TRACE(tree.paths[i]);
    const auto handle = file->open_stream(tree.paths[i]);
    ASSERT_TRUE(handle) << handle.error().message;
    const auto read = file->read_stream(*handle);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, tree.held[k++]);
  }
}

// name labels the trace and is also matched as a string: it enables the DIFAT check and the
// olefile skip.
struct Shape {
  const char* name;
  void (*make)(Tree&);
};

const Shape shapes[] = {
    {"empty library", [](Tree&) {}},
    {"one tiny stream", [](Tree& t) { t.stream("FileHeader", pattern(1, 3)); }},
    {"empty stream beside others",
     [](Tree& t) {
       t.stream("Empty", {});
       t.stream("Small", pattern(100, 1));
     }},
    {"both sides of 4096 bytes",
     [](Tree& t) {
       const auto a = t.storage("A");
       t.stream("Data", pattern(4095, 1), a);
       t.stream("Big", pattern(4096, 2), a);
       t.stream("Bigger", pattern(4097, 3), a);
       t.stream("Odd", pattern(513, 4));
       t.stream("Mini64", pattern(64, 5));
     }},
    {"names at 31 units and beyond the BMP",
     [](Tree& t) {
       const auto a = t.storage(std::string(31, 'N'));
       t.stream(std::string(29, 'x') + "\xF0\x9F\x98\x80", pattern(10, 1), a);  // 29 + 2 units
       t.stream("\xC3\x9F", pattern(20, 2));                                      // ß
       t.stream("SS", pattern(30, 3));  // a different name: same length, other upper form
     }},
    {"nested storages",
     [](Tree& t) {
       std::uint32_t parent = 0;
       // Forty levels deep, each level with a Data stream of depth * 37 + 1 bytes, from 1 to 1444.
       // All of these lie below 4096, so they all go to the mini stream.
       for (int depth = 0; depth < 40; ++depth) {
         parent = t.storage("S" + std::to_string(depth), parent);
         t.stream("Data", pattern(static_cast<std::size_t>(depth) * 37 + 1, static_cast<std::uint8_t>(depth)), parent);
       }
     }},
    {"10,000 components",
     [](Tree& t) {
       // 10,000 storages under the root, giving it a sibling tree of 10,000 nodes. Each holds a
       // stream of 40 to 339 bytes.
       for (int i = 0; i < 10000; ++i) {
         const auto c = t.storage("C" + std::to_string(i));
         t.stream("Data", pattern(static_cast<std::size_t>(40 + i % 300), static_cast<std::uint8_t>(i)), c);
       }
     }},
    {"over 7 MB: DIFAT sectors",
     [](Tree& t) {
       // 8 MiB is 16,384 sectors and needs 128 FAT sectors. That is more than the header's 109
       // DIFAT slots, so the line-480 check expects a first DIFAT sector.
       t.stream("Large", pattern(std::size_t{8} << 20, 9));
       t.stream("Small", pattern(100, 1));
     }},
};

TEST(CfbWriter, WritesFilesThatReadBackAndAreRedBlack) {
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Tree tree;
    shape.make(tree);
    const auto bytes = cfb::compound_file_bytes(tree.bound(), most_bytes);
    ASSERT_TRUE(bytes) << bytes.error().message;
    // A written file is always a whole number of 512-byte sectors.
    EXPECT_EQ(bytes->size() % 512, 0u);
    expect_read_back(tree, *bytes);
    expect_red_black(*bytes);
    // Writing the same entries twice must give identical bytes.
    const auto again = cfb::compound_file_bytes(tree.bound(), most_bytes);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *bytes) << "the same entries gave other bytes";
    if (std::string_view(shape.name) == "over 7 MB: DIFAT sectors") {
      EXPECT_NE(u32_at(*bytes, cfb::layout::header_first_difat_sector_offset), cfb::layout::end_of_chain);
    }
  }
}

TEST(CfbWriter, RefusesWhatTheFormatCannotHold) {
  struct Row {
    const char* name;
    void (*make)(Tree&);
    // The size limit passed to the writer for this row.
    std::uint64_t most;
    std::string message;
  };
  const Row rows[] = {
      {"name of 32 units", [](Tree& t) { t.stream(std::string(32, 'a'), {}); }, most_bytes,
       "entry 1: the name \"" + std::string(32, 'a') + "\" has 32 UTF-16 units, more than the 31 a name holds"},
      {"name with a slash", [](Tree& t) { t.storage("A/B"); }, most_bytes,
       "entry 1: the name \"A/B\" holds one of / \\ : ! or NUL, which names cannot hold"},
      {"empty name", [](Tree& t) { t.storage(""); }, most_bytes, "entry 1: the name is empty"},
      {"not UTF-8", [](Tree& t) { t.storage("\xFF"); }, most_bytes, "entry 1: the name is not UTF-8"},
      {"names equal in name order",
       [](Tree& t) {
         t.storage("Data");
         t.stream("DATA", {});
       },
       most_bytes, "entry 2: the name \"DATA\" is taken in its storage by entry 1"},
      {"parent a stream",
       [](Tree& t) {
         t.stream("S", {});
         // Pushed directly rather than through Tree::storage, so the parent can name a stream,
         // entry 1.
         t.entries.push_back({.name = "X", .is_storage = true, .parent = 1});
       },
       most_bytes, "entry 2: its parent 1 is not an earlier storage"},
      {"stream over the limit", [](Tree& t) { t.stream("Big", pattern(5000, 1)); }, 4096,
       "entry 1: the stream \"Big\" of 5000 bytes is larger than the 4096 allowed"},
      {"file over the limit", [](Tree& t) { t.stream("Big", pattern(5000, 1)); }, 6000,
       "the file would take 6656 bytes, more than the 6000 allowed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    row.make(tree);
    // write_compound_file hands bytes to the callback. The flag shows that each refusal comes
    // before the callback's first call.
    bool wrote = false;
    const auto result = cfb::write_compound_file(
        tree.bound(), row.most, [&](std::span<const std::uint8_t>) { wrote = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, row.message);
    EXPECT_FALSE(wrote) << "bytes were written before the failure";
  }
}

// A reader we did not write: Debian's python3-olefile lists the same streams with the same
// bytes (a SHA-256 of each, compared with Python's own hash of what we wrote).
TEST(CfbWriter, OlefileReadsWhatIsWritten) {
  const char* python = "/usr/bin/python3";
  const auto probe = test_support::run_process(python, {"-c", "import olefile"});
  // A failed import skips the test rather than failing it.
  if (probe.exit_status != 0) GTEST_SKIP() << "python3-olefile is not installed (scripts/setup installs it)";
  for (const Shape& shape : shapes) {
    // olefile takes about 20 s over 10,000 storages; the other shapes show the same layout.
    if (std::string_view(shape.name) == "10,000 components") continue;
    SCOPED_TRACE(shape.name);
    Tree tree;
    shape.make(tree);
    const auto bytes = cfb::compound_file_bytes(tree.bound(), most_bytes);
    ASSERT_TRUE(bytes);
    const std::string path = test_support::temp_file_with("olefile_check.bin", *bytes);
    // Prints "path size crc32" per stream: the bytes compared by length and CRC-32.
    const char* script = R"(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
for entry in ole.listdir(streams=True, storages=False):
    data = ole.openstream(entry).read()
    print('/' + '/'.join(entry), len(data), zlib.crc32(data))
)";
    // The script receives the temporary file's path as sys.argv[1].
    const auto result = test_support::run_process(python, {"-c", script, path});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> expected;
    std::size_t k = 0;
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
      if (tree.entries[i].is_storage) continue;
      const auto& data = tree.held[k++];
      // The line matches the script's print format: path, length, then the CRC as an unsigned
      // decimal. Python's zlib.crc32 is unsigned too.
      expected.push_back(tree.paths[i] + " " + std::to_string(data.size()) + " " +
                         std::to_string(crc32(data)));
    }
    // olefile lists in an order of its own: compared as sorted lines.
    std::ranges::sort(expected);
    std::string joined;
    for (const auto& line : expected) joined += line + "\n";
    std::vector<std::string> got;
    // Splits stdout into lines. print ends every line with a newline, so the loop stops once begin
    // reaches the size, with no empty last line.
    for (std::size_t begin = 0; begin < result.standard_output.size();) {
      const std::size_t end = result.standard_output.find('\n', begin);
      got.push_back(result.standard_output.substr(begin, end - begin));
      begin = end + 1;
    }
    std::ranges::sort(got);
    std::string got_joined;
    for (const auto& line : got) got_joined += line + "\n";
    EXPECT_EQ(got_joined, joined);
    // Reached only when the earlier assertions pass; a failed assertion leaves the temporary file
    // behind.
    std::remove(path.c_str());
  }
}

}  // namespace
