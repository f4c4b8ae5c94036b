// Opening a compound file: each check group's faults with their exact messages, the repairs
// that must not fail, and the effects of the 0xFF fill of short files.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "support/cfb_test_support.hpp"
#include "support/matchers.hpp"

namespace {

using namespace cfb_test;

// One corruption case: it edits a copy of the base image and expects either the exact open error
// or success.
struct Row {
  std::string_view name;
  std::function<void(CfbImage&)> corrupt;
  std::string_view message;  // empty: the image must open
  // Picks the version 3 or version 4 base image.
  int major_version = 3;
};

// Both base images are built once, and each row works on its own copy, so corruptions never add up
// across rows.
void check_rows(std::span<const Row> rows) {
  const CfbImage bases[] = {library_image(3), library_image(4)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CfbImage image = bases[row.major_version == 3 ? 0 : 1];
    row.corrupt(image);
    const auto file = open(image);
    if (row.message.empty()) {
      EXPECT_TRUE(file.has_value()) << file.error().message;
    } else {
      EXPECT_TRUE(fails_with(file, row.message));
    }
  }
}

// Makes the header point at one hand-made DIFAT sector holding `entries` and then `link`.
void add_difat_sector(CfbImage& image, std::vector<std::uint32_t> entries, std::uint32_t link) {
  // Pads the entry list with free marks to one short of the sector (127 entries for 512 bytes),
  // then puts the link in the last u32.
  entries.resize(image.sector_size / 4 - 1, free_sector);
  entries.push_back(link);
  const std::uint32_t sector = append_table_sector(image, entries);
  // The new sector is marked as a DIFAT sector in the FAT, so the FAT checks see it as one.
  set_fat(image, sector, 0xFFFFFFFC);
  image.put_u32(header_first_difat_sector_offset, sector);
}

// Lists `sector` again in header DIFAT slots [first, last].
void list_fat_sector(CfbImage& image, std::uint32_t sector, std::size_t first, std::size_t last) {
  // The slot range is inclusive: slots 1 to 16 add 16 listings, which makes 17 together with slot
  // 0.
  for (std::size_t slot = first; slot <= last; ++slot) {
    image.put_u32(header_difat_offset + 4 * slot, sector);
  }
}

// The version 3 base is the header plus 16 sectors: FAT 0, directory 1 and 2, MiniFAT 3.
// "/R1/Data" starts at mini sector 5.
TEST(CfbOpen, BaseImagesHaveTheLayoutTheTablesAssume) {
  const CfbImage v3 = library_image(3);
  EXPECT_EQ(v3.fat_sectors, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(v3.directory_sectors, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(v3.minifat_sectors, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(v3.bytes.size(), 17U * 512);
  EXPECT_EQ(v3.start_sector("/R1/Data"), 5U);
  EXPECT_TRUE(open(v3).has_value());
  EXPECT_TRUE(open(library_image(4)).has_value());
}

TEST(CfbOpen, HeaderChecks) {
  // A file cut short reads as 0xFF past its end. Keeping only the signature gives byte order
  // 0xFFFF. Cutting at 0x22 keeps the mini sector shift but not the cutoff at 0x38, which then
  // reads 4294967295.
  const Row rows[] = {
      {"byte order", [](CfbImage& i) { i.put_u16(header_byte_order_offset, 0xFEFF); },
       "Invalid CFB byte order mark (expected 0xFFFE, found 0xFEFF)"},
      {"byte order is tested before the version",
       [](CfbImage& i) {
         // Two fields are broken here, and only the byte order is reported.
         i.put_u16(header_byte_order_offset, 0x0001);
         i.put_u16(header_major_version_offset, 7);
       },
       "Invalid CFB byte order mark (expected 0xFFFE, found 0x0001)"},
      {"version", [](CfbImage& i) { i.put_u16(header_major_version_offset, 2); },
       "CFB version 2 is not supported"},
      {"version 3 with 4096-byte sectors",
       [](CfbImage& i) { i.put_u16(header_sector_shift_offset, 12); },
       "Incorrect sector shift for CFB version 3 (expected 9, found 12)"},
      {"version 4 with 512-byte sectors",
       [](CfbImage& i) { i.put_u16(header_sector_shift_offset, 9); },
       "Incorrect sector shift for CFB version 4 (expected 12, found 9)", 4},
      {"mini sector shift", [](CfbImage& i) { i.put_u16(header_mini_sector_shift_offset, 7); },
       "Incorrect mini sector shift (expected 6, found 7)"},
      {"mini stream cutoff", [](CfbImage& i) { i.put_u32(header_mini_stream_cutoff_offset, 4095); },
       "Incorrect mini stream cutoff (expected 4096, found 4095)"},
      {"header DIFAT entry", [](CfbImage& i) { i.put_u32(header_difat_offset + 4, 0xFFFFFFFC); },
       "Initial DIFAT array refers to invalid sector index 0xFFFFFFFC"},
      {"only the signature: the rest reads as 0xFF", [](CfbImage& i) { i.bytes.resize(8); },
       "Invalid CFB byte order mark (expected 0xFFFE, found 0xFFFF)"},
      {"cut off before the mini stream cutoff", [](CfbImage& i) { i.bytes.resize(0x22); },
       "Incorrect mini stream cutoff (expected 4096, found 4294967295)"},
      {"header DIFAT entries after the first free one are ignored",
       [](CfbImage& i) { i.put_u32(header_difat_offset + 8, 0xFFFFFFFB); }, ""},
  };
  check_rows(rows);
}

TEST(CfbOpen, DifatChainChecks) {
  // A file under 1 MiB counts as filled to that size: (1048576 - 512) / 512 = 2047 sectors for
  // version 3 and (1048576 - 4096) / 4096 = 255 for version 4. next_sector is the index of the
  // sector about to be appended (16), so the self-link points the chain back at itself. Sector
  // 2000 is within the count and reads as free entries, so the FAT checks catch it instead.
  const Row rows[] = {
      {"invalid first DIFAT sector",
       [](CfbImage& i) { i.put_u32(header_first_difat_sector_offset, 0xFFFFFFFB); },
       "DIFAT chain includes invalid sector index 4294967291"},
      {"first DIFAT sector past the sector count (2047 for version 3 short files)",
       [](CfbImage& i) { i.put_u32(header_first_difat_sector_offset, 3000); },
       "DIFAT chain includes sector index 3000, but sector count is only 2047"},
      {"sector count 255 for version 4 short files",
       [](CfbImage& i) { i.put_u32(header_first_difat_sector_offset, 3000); },
       "DIFAT chain includes sector index 3000, but sector count is only 255", 4},
      {"chain back to itself", [](CfbImage& i) { add_difat_sector(i, {}, next_sector(i)); },
       "DIFAT chain includes duplicate sector index 16"},
      {"invalid entry", [](CfbImage& i) { add_difat_sector(i, {0xFFFFFFFD}, end_of_chain); },
       "DIFAT refers to invalid sector index 4294967293"},
      {"entries after a free one are checked too",
       [](CfbImage& i) {
         // A free entry does not end the list: the entry after it is still checked.
         add_difat_sector(i, {free_sector, 0xFFFFFFFC}, end_of_chain);
       },
       "DIFAT refers to invalid sector index 4294967292"},
      {"an entry is checked before the next sector's number",
       [](CfbImage& i) { add_difat_sector(i, {0xFFFFFFFE}, 0xFFFFFFFB); },
       "DIFAT refers to invalid sector index 4294967294"},
      {"next DIFAT sector invalid", [](CfbImage& i) { add_difat_sector(i, {}, 0xFFFFFFFB); },
       "DIFAT chain includes invalid sector index 4294967291"},
      {"a chain ending in a free mark is accepted",
       [](CfbImage& i) { add_difat_sector(i, {}, free_sector); }, ""},
      {"a free first DIFAT sector means no chain",
       [](CfbImage& i) { i.put_u32(header_first_difat_sector_offset, free_sector); }, ""},
      {"the header's DIFAT sector count is ignored",
       [](CfbImage& i) { i.put_u32(header_difat_sector_count_offset, 7); }, ""},
      {"a DIFAT sector past the end of a short file reads as free entries: no DIFAT message",
       [](CfbImage& i) { i.put_u32(header_first_difat_sector_offset, 2000); },
       "Malformed FAT (FAT has 16 entries, but DIFAT lists 2000 as a DIFAT sector)"},
  };
  check_rows(rows);
}

// The version 3 short file counts 2047 sectors, which is why every sector-count message here uses
// 2047.
TEST(CfbOpen, FatChecks) {
  // The version 3 base has 16 sectors, all in use: its FAT has 16 entries once trimmed.
  const Row rows[] = {
      {"listed FAT sector past the sector count",
       [](CfbImage& i) { i.put_u32(header_difat_offset, 3000); },
       "DIFAT refers to sector 3000, but sector count is only 2047"},
      {"the header's free slots end its list: a DIFAT sector lists FAT sector 1",
       [](CfbImage& i) {
         // The appended table sector is all free and carries the FAT-sector mark, so the extra FAT
         // sector listed only in the DIFAT sector is accepted.
         const std::uint32_t fat = append_table_sector(i, {});
         set_fat(i, fat, 0xFFFFFFFD);
         add_difat_sector(i, {fat}, end_of_chain);
       },
       ""},
      {"a free entry between listed sectors in a DIFAT sector",
       [](CfbImage& i) { add_difat_sector(i, {free_sector, 0}, end_of_chain); },
       "DIFAT refers to sector 4294967295, but sector count is only 2047"},
      {"FAT longer than the file: 17 copies of the FAT sector",
       [](CfbImage& i) { list_fat_sector(i, 0, 1, 16); },
       "Malformed FAT (FAT has 2064 entries, but file has only 2047 sectors)"},
      {"DIFAT sector not below the FAT length",
       [](CfbImage& i) {
         // The DIFAT sector is sector 16, and freeing its entry lets trimming cut the FAT back to
         // 16 entries, so 16 is no longer below the FAT length.
         add_difat_sector(i, {}, end_of_chain);
         set_fat(i, 16, free_sector);
       },
       "Malformed FAT (FAT has 16 entries, but DIFAT lists 16 as a DIFAT sector)"},
      {"FAT sector past the end of a short file reads as free entries",
       [](CfbImage& i) { i.put_u32(header_difat_offset + 4, 2000); },
       "Malformed FAT (FAT has 16 entries, but DIFAT lists 2000 as a FAT sector)"},
      {"reserved value", [](CfbImage& i) { set_fat(i, 20, 0xFFFFFFFB); },
       "Malformed FAT (0xFFFFFFFB is not a valid FAT entry)"},
      {"the reserved value is looked for before out-of-range pointers",
       [](CfbImage& i) {
         // Both faults are present, and the reserved value wins.
         set_fat(i, 1, 5000);
         set_fat(i, 20, 0xFFFFFFFB);
       },
       "Malformed FAT (0xFFFFFFFB is not a valid FAT entry)"},
      {"pointer past the FAT", [](CfbImage& i) { set_fat(i, 1, 16); },
       "Malformed FAT (FAT has 16 entries, but sector 1 points to 16)"},
      {"out-of-range pointers are looked for before duplicates",
       [](CfbImage& i) {
         // Sector 1 pointing to 5 also makes a duplicate, but the out-of-range pointer at sector
         // 14 is the one reported.
         set_fat(i, 1, 5);
         set_fat(i, 14, 100);
       },
       "Malformed FAT (FAT has 16 entries, but sector 14 points to 100)"},
      {"the first repeat in index order is named",
       [](CfbImage& i) {
         set_fat(i, 1, 9);  // 9 is also pointed to from 8, which comes after 6
         set_fat(i, 3, 7);  // 7 is also pointed to from 6
       },
       "Malformed FAT (sector 7 pointed to twice)"},
      {"a short file's FAT padded with zeros",
       [](CfbImage& i) {
         // Zeros below the short file's 2047-sector count are kept, so every padded entry points
         // to sector 0.
         for (std::uint32_t index = 16; index < 128; ++index) set_fat(i, index, 0);
       },
       "Malformed FAT (sector 0 pointed to twice)"},
      {"the FAT sector's own entry is re-marked", [](CfbImage& i) { set_fat(i, 0, 5); }, ""},
      {"the DIFAT sector's own entry is re-marked",
       [](CfbImage& i) {
         add_difat_sector(i, {}, end_of_chain);
         set_fat(i, 16, 7);
       },
       ""},
      {"the header's FAT sector count is ignored", [](CfbImage& i) { i.put_u32(0x2C, 9); }, ""},
  };
  check_rows(rows);
}

// A FAT listed as more sectors than the file has: entries past the sector count are dropped
// while they are zero, then the trailing free ones; what is left must fit the sector count.
TEST(CfbOpen, OverlongFatTrimming) {
  // One spare-FAT layout and the error it must produce once the overlong FAT is trimmed.
  struct Trim {
    std::string_view name;
    std::vector<std::uint32_t> spare;  // the entries of a spare FAT sector, the rest free
    std::string_view message;
  };
  // Returns `head` padded to 128 entries with `rest`.
  auto zeros_then = [](std::vector<std::uint32_t> head, std::uint32_t rest) {
    head.resize(128, rest);
    return head;
  };
  // The real FAT sector, then 16 copies of the spare one: entries 128-2175 of which 2047 and
  // up lie past the sector count.
  const Trim rows[] = {
      {"all zero: kept up to the sector count", zeros_then({}, 0),
       "Malformed FAT (sector 0 pointed to twice)"},
      {"all free: trimmed back into the real FAT", zeros_then({}, free_sector),
       "Malformed FAT (FAT has 16 entries, but DIFAT lists 16 as a FAT sector)"},
      {"a non-zero first entry", zeros_then({end_of_chain}, 0),
       "Malformed FAT (FAT has 2049 entries, but file has only 2047 sectors)"},
      {"a free first entry after a zero", zeros_then({free_sector}, 0),
       "Malformed FAT (FAT has 2048 entries, but file has only 2047 sectors)"},
      {"a free last entry after zeros",
       [] {
         std::vector<std::uint32_t> spare(128, 0);
         spare.back() = free_sector;
         return spare;
       }(),
       "Malformed FAT (FAT has 2175 entries, but file has only 2047 sectors)"},
      {"a zero, then free entries", zeros_then({0}, free_sector),
       "Malformed FAT (FAT has 2049 entries, but file has only 2047 sectors)"},
  };
  for (const Trim& row : rows) {
    SCOPED_TRACE(row.name);
    CfbImage image = library_image();
    // 17 FAT sectors hold 2176 entries, and indices 2047 and up lie past the sector count. With a
    // free first entry after zeros, entries 2049-2175 are zero and are dropped, then free entry
    // 2048 is dropped, leaving 2048 entries. A trailing free entry stops the zero pass at once, so
    // only that entry is dropped, leaving 2175.
    const std::uint32_t spare = append_table_sector(image, row.spare);
    list_fat_sector(image, spare, 1, 16);
    EXPECT_TRUE(fails_with(open(image), row.message));
  }

  SCOPED_TRACE("a run of free entries continues into the next sector");
  CfbImage image = library_image();
  // Eighteen listed sectors give 2304 entries. Entries 2303 down to 2049 are free, across both
  // sectors, and are dropped; the end_of_chain at 2048 stops the drop, leaving 2049.
  const std::uint32_t first = append_table_sector(image, zeros_then({end_of_chain}, free_sector));
  const std::uint32_t second = append_table_sector(image, zeros_then({}, free_sector));
  list_fat_sector(image, first, 1, 16);
  list_fat_sector(image, second, 17, 17);
  EXPECT_TRUE(fails_with(open(image),
                         "Malformed FAT (FAT has 2049 entries, but file has only 2047 sectors)"));
}

TEST(CfbOpen, DirectoryChainChecks) {
  const Row rows[] = {
      {"free first directory sector",
       [](CfbImage& i) { i.put_u32(header_first_directory_sector_offset, free_sector); },
       "Directory chain includes invalid sector index 4294967295"},
      {"past the sector count",
       [](CfbImage& i) { i.put_u32(header_first_directory_sector_offset, 3000); },
       "Directory chain includes sector index 3000, but sector count is only 2047"},
      {"back to its start", [](CfbImage& i) { set_fat(i, 2, 1); },
       "Directory chain includes duplicate sector index 1"},
      {"a sector beyond the FAT, after its entries are read",
       [](CfbImage& i) {
         // Appends a copy of directory sector 1 as sector 16. Its entries read well, and only
         // looking up its next link in the 16-entry FAT fails.
         const std::uint32_t copy = next_sector(i);
         const auto from = i.bytes.begin() + static_cast<std::ptrdiff_t>(i.sector_offset(1));
         i.bytes.insert(i.bytes.end(), from, from + 512);
         i.put_u32(header_first_directory_sector_offset, copy);
       },
       "Found reference to sector 16, but FAT has only 16 entries"},
      {"free next sector", [](CfbImage& i) { set_fat(i, 2, free_sector); },
       "next_id (4294967295) is invalid"},
      {"FAT-sector mark as next sector", [](CfbImage& i) { set_fat(i, 2, 0xFFFFFFFD); },
       "next_id (4294967293) is invalid"},
      {"a directory sector past the end of a short file",
       [](CfbImage& i) { i.put_u32(header_first_directory_sector_offset, 2000); },
       "Malformed directory entry (name length too large: 65535)"},
      {"the header's directory sector count is ignored", [](CfbImage& i) { i.put_u32(0x28, 9); },
       ""},
  };
  // A directory sector at 2000 reads as 0xFF, so the first name length is 65535.
  check_rows(rows);
}

// Writes `units` as the name of the entry at `path`, with name length `length` in bytes.
void set_name(CfbImage& image, std::string_view path, std::u16string_view units,
              std::uint16_t length) {
  // Writes all 32 name units (the 64-byte name field), zero-filled past `units`, and then the
  // length.
  const std::size_t base = entry_field(image, path, 0);
  for (std::size_t i = 0; i < 32; ++i) {
    image.put_u16(base + 2 * i, i < units.size() ? static_cast<std::uint16_t>(units[i]) : 0);
  }
  image.put_u16(base + entry_name_length_offset, length);
}

void set_name(CfbImage& image, std::string_view path, std::u16string_view units) {
  // The length counts the terminating NUL: "R/1" gives 8.
  set_name(image, path, units, static_cast<std::uint16_t>(2 * units.size() + 2));
}

TEST(CfbOpen, DirectoryEntryChecks) {
  // Version 4 has unused slots from entry 8 on.
  auto slot = [](const CfbImage& i, std::uint32_t entry, std::size_t field) {
    // Unused slots have no path, so they are addressed by entry index.
    return i.entry_offset(entry) + field;
  };
  // The name field holds 64 bytes, so 66 is too long. A, "a!b:c\\" reports the backslash because /
  // is looked for first, then \, then :, then !. End_of_chain is refused as a right sibling.
  const Row rows[] = {
      {"name length too large",
       [](CfbImage& i) { i.put_u16(entry_field(i, "/R1", entry_name_length_offset), 66); },
       "Malformed directory entry (name length too large: 66)"},
      {"odd name length",
       [](CfbImage& i) { i.put_u16(entry_field(i, "/R1", entry_name_length_offset), 5); },
       "Malformed directory entry (odd name length: 5)"},
      {"the name length is checked before the type",
       [](CfbImage& i) {
         i.put_u16(entry_field(i, "/R1", entry_name_length_offset), 7);
         i.put_u8(entry_field(i, "/R1", entry_object_type_offset), 9);
       },
       "Malformed directory entry (odd name length: 7)"},
      {"lone low surrogate", [](CfbImage& i) { set_name(i, "/R1", u"R\xDC01"); },
       "Malformed directory entry (name not valid UTF-16)"},
      {"high surrogate at the end of the name", [](CfbImage& i) { set_name(i, "/R1", u"R\xD801"); },
       "Malformed directory entry (name not valid UTF-16)"},
      {"a surrogate pair is valid", [](CfbImage& i) { set_name(i, "/R1", u"\xD83D\xDE00"); }, ""},
      {"slash in a storage name", [](CfbImage& i) { set_name(i, "/R1", u"R/1"); },
       "Object name cannot contain / character"},
      {"the characters are looked for in the order / \\ : !",
       [](CfbImage& i) { set_name(i, "/R1/Data", u"a!b:c\\"); },
       "Object name cannot contain \\ character"},
      {"colon in a stream name", [](CfbImage& i) { set_name(i, "/R1/Data", u"x!y:"); },
       "Object name cannot contain : character"},
      {"exclamation mark in an unused slot",
       [slot](CfbImage& i) {
         // One unit plus its NUL gives length 4.
         i.put_u16(slot(i, 8, 0), u'!');
         i.put_u16(slot(i, 8, entry_name_length_offset), 4);
       },
       "Object name cannot contain ! character", 4},
      {"a root entry may have any name", [](CfbImage& i) { set_name(i, "/", u"a/b"); }, ""},
      {"object type",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/R1", entry_object_type_offset), 3); },
       "Malformed directory entry (invalid object type: 3)"},
      {"color", [](CfbImage& i) { i.put_u8(entry_field(i, "/R1", entry_color_offset), 2); },
       "Malformed directory entry (invalid color: 2)"},
      {"left sibling",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/R1", entry_left_sibling_offset), 0xFFFFFFFB); },
       "Malformed directory entry (invalid left sibling: 4294967291)"},
      {"right sibling",
       [](CfbImage& i) {
         i.put_u32(entry_field(i, "/R1", entry_right_sibling_offset), 0xFFFFFFFE);
       },
       "Malformed directory entry (invalid right sibling: 4294967294)"},
      {"stream with a child",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/R1/Data", entry_child_offset), 0); },
       "Malformed directory entry (non-empty stream child: 0)"},
      {"storage child",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/R1", entry_child_offset), 0xFFFFFFFC); },
       "Malformed directory entry (invalid child: 4294967292)"},
      {"unused slots are checked",
       [slot](CfbImage& i) { i.put_u8(slot(i, 9, entry_color_offset), 7); },
       "Malformed directory entry (invalid color: 7)", 4},
      {"a storage's start and size are not looked at",
       [](CfbImage& i) {
         // A storage with a reserved start sector and a size still opens.
         i.put_u32(entry_field(i, "/R1", entry_start_sector_offset), 0xFFFFFFFB);
         i.put_u64(entry_field(i, "/R1", entry_stream_size_offset), 12345);
       },
       ""},
      {"a stream's class id and times are not looked at",
       [](CfbImage& i) {
         // Bytes 0x50 to 0x73 of the entry are filled with 0xAB.
         for (std::size_t offset = 0x50; offset < 0x74; ++offset) {
           i.put_u8(entry_field(i, "/R1/Data", offset), 0xAB);
         }
       },
       ""},
  };
  check_rows(rows);
}

TEST(CfbOpen, DirectoryTreeChecks) {
  // Two 512-byte directory sectors hold 8 entries of 128 bytes, so index 8 is already out of
  // range. 0x1'0000'0001 reads as 1 in version 3, which keeps only the low 4 bytes. An entry of
  // root type is compared under the name "Root Entry", so changing R1's type breaks the ordering
  // against CAP.
  const Row rows[] = {
      {"no directory",
       [](CfbImage& i) { i.put_u32(header_first_directory_sector_offset, end_of_chain); },
       "Malformed directory (root entry is missing)"},
      {"root size not a multiple of 64",
       [](CfbImage& i) { i.put_u64(entry_field(i, "/", entry_stream_size_offset), 100); },
       "Malformed directory (root stream len is 100, but should be multiple of 64)"},
      {"version 3 reads the low 4 bytes of the root size",
       [](CfbImage& i) { i.put_u64(entry_field(i, "/", entry_stream_size_offset), 0x1'0000'0001); },
       "Malformed directory (root stream len is 1, but should be multiple of 64)"},
      {"version 4 reads all 8 bytes of the root size",
       [](CfbImage& i) { i.put_u64(entry_field(i, "/", entry_stream_size_offset), 0x1'0000'0001); },
       "Malformed directory (root stream len is 4294967297, but should be multiple of 64)", 4},
      {"child back to the root",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/R1", entry_child_offset), 0); },
       "Malformed directory (loop in tree)"},
      {"root of type storage",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/", entry_object_type_offset), 1); },
       "Malformed directory (root entry has object type Storage)"},
      {"root unallocated",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/", entry_object_type_offset), 0); },
       "Malformed directory (root entry has object type Unallocated)"},
      {"every entry of type root is named Root Entry",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/R1", entry_object_type_offset), 5); },
       "Malformed directory (name ordering, \"CAP\" vs \"Root Entry\")"},
      {"unallocated child",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/R1/Data", entry_object_type_offset), 0); },
       "Malformed directory (non-root entry with object type Unallocated)"},
      {"second root",
       [](CfbImage& i) { i.put_u8(entry_field(i, "/R1/Data", entry_object_type_offset), 5); },
       "Malformed directory (non-root entry with object type Root)"},
      {"left sibling out of range",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/CAP", entry_left_sibling_offset), 500); },
       "Malformed directory (left sibling index is 500, but directory entry count is 8)"},
      {"left sibling not before", [](CfbImage& i) { set_name(i, "/R1", u"ZZZ"); },
       "Malformed directory (name ordering, \"CAP\" vs \"ZZZ\")"},
      {"right sibling out of range",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/CAP", entry_right_sibling_offset), 8); },
       "Malformed directory (right sibling index is 8, but directory entry count is 8)"},
      {"right sibling equal without regard to case",
       [](CfbImage& i) { set_name(i, "/FileHeader", u"res"); },
       "Malformed directory (name ordering, \"RES\" vs \"res\")"},
      {"names are quoted with escapes", [](CfbImage& i) { set_name(i, "/FileHeader", u"\"\t"); },
       "Malformed directory (name ordering, \"RES\" vs \"\\\"\\t\")"},
      {"child out of range",
       [](CfbImage& i) { i.put_u32(entry_field(i, "/R1", entry_child_offset), 9); },
       "Malformed directory (child index is 9, but directory entry count is 8)"},
      {"unreached entries are not checked",
       [](CfbImage& i) { i.put_u8(i.entry_offset(9) + entry_object_type_offset, 5); }, "", 4},
  };
  check_rows(rows);
}

TEST(CfbOpen, MiniFatChecks) {
  // The MiniFAT has 10 entries: FileHeader 0-4, R1/Data 5-8, RES/Data 9; capacity 10.
  const Row rows[] = {
      {"free first MiniFAT sector is a sector number",
       [](CfbImage& i) { i.put_u32(header_first_minifat_sector_offset, free_sector); },
       "Found reference to sector 4294967295, but FAT has only 16 entries"},
      {"free next sector", [](CfbImage& i) { set_fat(i, 3, free_sector); },
       "next_id (4294967295) is invalid"},
      {"chain back to its start", [](CfbImage& i) { set_fat(i, 3, 3); },
       "Chain contained duplicate sector id 3"},
      {"pointer past the MiniFAT", [](CfbImage& i) { set_minifat(i, 0, 10); },
       "Malformed MiniFAT (MiniFAT has 10 entries, but mini sector 0 points to 10)"},
      {"mini sector pointed to twice", [](CfbImage& i) { set_minifat(i, 0, 2); },
       "Malformed MiniFAT (mini sector 2 pointed to twice)"},
      {"out-of-range pointers are looked for before duplicates",
       [](CfbImage& i) {
         // The duplicate is at mini sector 0, but the out-of-range pointer at mini sector 8 is
         // reported.
         set_minifat(i, 0, 2);
         set_minifat(i, 8, 50);
       },
       "Malformed MiniFAT (MiniFAT has 10 entries, but mini sector 8 points to 50)"},
      {"no MiniFAT",
       [](CfbImage& i) { i.put_u32(header_first_minifat_sector_offset, end_of_chain); }, ""},
      {"entries past the mini stream's capacity are cut off",
       [](CfbImage& i) { set_minifat(i, 12, 50); }, ""},
      {"a smaller mini stream cuts the MiniFAT",
       [](CfbImage& i) { i.put_u64(entry_field(i, "/", entry_stream_size_offset), 5 * 64); }, ""},
      {"the header's MiniFAT sector count is ignored", [](CfbImage& i) { i.put_u32(0x40, 9); }, ""},
  };
  check_rows(rows);
}

// Images of 1 MiB or more are not padded: a read that needs the partial last sector fails.
TEST(CfbOpen, PartialLastSectorOfALargeImage) {
  CfbImage image = library_image();
  // 1048576 + 100 - 512 = 1048164 bytes follow the header, so the file holds 2048 sectors: 2047
  // whole ones and a last one of 100 bytes.
  image.bytes.resize(working_image_size + 100, 0);
  // 2048 sectors after the header, the last of them (2047) holding only 100 bytes.
  image.put_u32(header_first_directory_sector_offset, 2048);
  EXPECT_TRUE(fails_with(
      open(image), "Directory chain includes sector index 2048, but sector count is only 2048"));
  image.put_u32(header_first_directory_sector_offset, 2047);
  // Sector 2047 passes the range check, but reading all 512 of its bytes runs past the end.
  EXPECT_TRUE(fails_with(open(image), "failed to fill whole buffer"));
}

// A FAT padded with zeros instead of free entries is harmless while the zeros lie past the
// sector count (a short file always counts 2047 sectors, so there they are kept and fail).
TEST(CfbOpen, ZeroPaddedFatPastTheSectorCount) {
  // Exactly 1 MiB, so the count is (1048576 - 512) / 512 = 2047 and index 2047 is past it.
  CfbImage image = one_mebibyte_image();
  ASSERT_EQ(image.bytes.size(), working_image_size);
  set_fat(image, 2047, 0);  // the FAT's 2048th entry: one past the sector count
  const auto file = open(image);
  EXPECT_TRUE(file.has_value()) << file.error().message;
}

// A DIFAT that names one FAT sector over and over describes a FAT of hundreds of millions of
// entries; the reader must refuse it without holding or rereading them.
TEST(CfbOpen, RepeatedFatSectorStaysLinear) {
  CfbImage image = library_image(4);  // FAT sector 0 uses its first 6 entries
  // Header slots 0 to 108 all list FAT sector 0, giving 109 copies.
  list_fat_sector(image, 0, 0, 108);
  const std::uint32_t difat_count = 200;
  const std::uint32_t first = next_sector(image);
  for (std::uint32_t d = 0; d < difat_count; ++d) {
    // Each version 4 DIFAT sector holds 1023 entries, all listing sector 0, then the link to the
    // next DIFAT sector or end_of_chain.
    std::vector<std::uint32_t> entries(1023, 0);
    entries.push_back(d + 1 < difat_count ? first + d + 1 : end_of_chain);
    append_table_sector(image, entries);
  }
  image.put_u32(header_first_difat_sector_offset, first);
  // 109 + 200 * 1023 = 204709 copies of FAT sector 0.
  const std::uint64_t copies = 109 + std::uint64_t{difat_count} * 1023;
  // Each copy but the last adds 1024 entries; the last copy's trailing free entries are trimmed
  // back to its 6 used ones. That gives 204708 * 1024 + 6 = 209620998 entries.
  const std::uint64_t length = (copies - 1) * 1024 + 6;
  EXPECT_TRUE(fails_with(open(image), "Malformed FAT (FAT has " + std::to_string(length) +
                                          " entries, but file has only 255 sectors)"));
}

// More than 109 FAT sectors: the rest are listed in DIFAT sectors.
TEST(CfbOpen, FatListedThroughDifatSectors) {
  // 14000 data sectors need at least 110 FAT sectors of 128 entries, one more than the header's
  // 109 slots.
  std::vector<std::uint8_t> data(14000 * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const CfbImage image = test_support::build_cfb(test_support::storage(
      "", {test_support::storage("R1", {test_support::stream("Data", data)})}));
  ASSERT_FALSE(image.difat_sectors.empty());
  const auto file = open(image);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  const auto stream = file->open_stream("/R1/Data");
  ASSERT_TRUE(stream.has_value());
  const auto bytes = file->read_stream(*stream);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  // The whole stream is compared, so every FAT sector reached through the DIFAT sector is
  // exercised.
  EXPECT_TRUE(*bytes == data);
}

}  // namespace
