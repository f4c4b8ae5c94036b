// Check groups 2 and 3: the DIFAT chain and the FAT.
#include <unordered_map>
#include <utility>

#include "cfb/checks.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {
namespace {

// FAT entries at indexes past the sector count are kept only as much as trimming needs them:
// where the last non-zero entry is, and where the run of free entries ending there starts.
// (A DIFAT list may name one sector over and over; keeping those entries would cost memory and
// time that grow with the square of the file.)
struct TrimSummary {
  bool has_nonzero = false;
  std::uint64_t last_nonzero = 0;
  bool last_is_free = false;
  std::uint64_t free_run_start = 0;  // meaningful when last_is_free
};

// Appends the entries that `run` summarises, counted from index 0, at index `base` of those
// that `tail` summarises.
void append_summary(TrimSummary& tail, const TrimSummary& run, std::uint64_t base) {
  if (!run.has_nonzero) return;
  const bool run_continues = run.last_is_free && run.free_run_start == 0 && tail.has_nonzero &&
                             tail.last_is_free && tail.last_nonzero + 1 == base;
  tail = {true, base + run.last_nonzero, run.last_is_free,
          run_continues ? tail.free_run_start : base + run.free_run_start};
}

TrimSummary summary_of_entry(std::uint32_t entry) {
  return {entry != 0, 0, entry == layout::free_sector, 0};
}

TrimSummary summary_of_entries(std::span<const std::uint32_t> entries) {
  TrimSummary run;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    append_summary(run, summary_of_entry(entries[i]), i);
  }
  return run;
}

/// The FAT as the DIFAT list assembles it, trimmed.
struct AssembledFat {
  std::vector<std::uint32_t> entries;  // those below the sector count, trailing free ones dropped
  std::uint64_t trimmed_length;        // after the trim of entries past the sector count
};

// Reads the FAT sectors of the DIFAT list, in order, and trims the FAT: while it is longer than
// the sector count its trailing zeros go, then its trailing free entries. A listed sector must
// lie in the file before it can be read.
[[nodiscard]] std::expected<AssembledFat, Error> assemble_fat(ImageView image, const Difat& difat,
                                                              Geometry geometry) {
  const std::uint64_t sector_count = geometry.sector_count;
  std::vector<std::uint32_t> fat;  // the entries at indexes below the sector count
  std::uint64_t length = 0;        // all entries read
  TrimSummary tail;
  std::unordered_map<std::uint32_t, TrimSummary> sector_summaries;  // by FAT sector
  std::vector<std::uint32_t> entries;
  for (const std::uint32_t sector : difat.fat_sectors) {
    if (sector >= sector_count) {
      return fail("DIFAT refers to sector {}, but sector count is only {}", sector, sector_count);
    }
    if (auto held = require_sector(image, geometry.sector_size, sector); !held) {
      return std::unexpected(held.error());
    }
    if (length >= sector_count) {
      auto [known, inserted] = sector_summaries.try_emplace(sector);
      if (inserted) {
        if (auto read = read_table_sector(image, geometry.sector_size, sector, entries); !read) {
          return std::unexpected(read.error());
        }
        known->second = summary_of_entries(entries);
      }
      append_summary(tail, known->second, length);
      length += geometry.sector_size / layout::table_entry_size;
      continue;
    }
    if (auto read = read_table_sector(image, geometry.sector_size, sector, entries); !read) {
      return std::unexpected(read.error());
    }
    for (const std::uint32_t entry : entries) {
      if (length < sector_count) {
        fat.push_back(entry);
      } else {
        append_summary(tail, summary_of_entry(entry), length);
      }
      ++length;
    }
  }
  // Permissive: some writers pad the last FAT sector with zeros instead of free entries, so
  // zeros past the sector count are dropped before the trailing free entries are.
  std::uint64_t trimmed_length = fat.size();
  if (tail.has_nonzero) {
    trimmed_length = tail.last_is_free ? tail.free_run_start : tail.last_nonzero + 1;
  }
  while (!fat.empty() && fat.back() == layout::free_sector) fat.pop_back();
  return AssembledFat{std::move(fat), trimmed_length};
}

}  // namespace

std::expected<Difat, Error> read_difat(ImageView image, const Header& header, Geometry geometry) {
  Difat difat;
  // The header's entries, then the DIFAT sectors' entries.
  difat.fat_sectors.assign(header.difat.begin(),
                           header.difat.begin() + static_cast<std::ptrdiff_t>(header.difat_count));
  // Permissive: the header's DIFAT sector count is ignored; the chain ends at its end mark.
  std::vector<bool> visited(static_cast<std::size_t>(geometry.sector_count));
  std::vector<std::uint32_t> entries;
  std::uint32_t sector = header.first_difat_sector;
  while (sector != layout::end_of_chain && sector != layout::free_sector) {
    if (sector > layout::max_regular_sector) {
      return fail("DIFAT chain includes invalid sector index {}", sector);
    }
    if (sector >= geometry.sector_count) {
      return fail("DIFAT chain includes sector index {}, but sector count is only {}",
                  sector, geometry.sector_count);
    }
    if (visited[sector]) return fail("DIFAT chain includes duplicate sector index {}", sector);
    visited[sector] = true;
    difat.difat_sectors.push_back(sector);
    if (auto read = read_table_sector(image, geometry.sector_size, sector, entries); !read) {
      return std::unexpected(read.error());
    }
    // All entries but the last list FAT sectors; the last links to the next DIFAT sector.
    const std::uint32_t next = entries.back();
    entries.pop_back();
    for (const std::uint32_t entry : entries) {
      if (entry != layout::free_sector && entry > layout::max_regular_sector) {
        return fail("DIFAT refers to invalid sector index {}", entry);
      }
      difat.fat_sectors.push_back(entry);
    }
    sector = next;
  }
  while (!difat.fat_sectors.empty() && difat.fat_sectors.back() == layout::free_sector) {
    difat.fat_sectors.pop_back();
  }
  return difat;
}

std::expected<std::vector<std::uint32_t>, Error> read_fat(ImageView image, const Difat& difat,
                                                          Geometry geometry) {
  auto assembled = assemble_fat(image, difat, geometry);
  if (!assembled) return std::unexpected(assembled.error());
  std::vector<std::uint32_t>& fat = assembled->entries;

  if (assembled->trimmed_length > geometry.sector_count) {
    return fail("Malformed FAT (FAT has {} entries, but file has only {} sectors)",
                assembled->trimmed_length, geometry.sector_count);
  }
  // Permissive: the DIFAT decides which sectors hold the DIFAT and the FAT, whatever the FAT
  // itself says about them.
  for (const std::uint32_t sector : difat.difat_sectors) {
    if (sector >= fat.size()) {
      return fail("Malformed FAT (FAT has {} entries, but DIFAT lists {} as a DIFAT sector)",
                  fat.size(), sector);
    }
    fat[sector] = layout::difat_sector;
  }
  for (const std::uint32_t sector : difat.fat_sectors) {
    if (sector >= fat.size()) {
      return fail("Malformed FAT (FAT has {} entries, but DIFAT lists {} as a FAT sector)",
                  fat.size(), sector);
    }
    fat[sector] = layout::fat_sector;
  }
  for (const std::uint32_t entry : fat) {
    if (entry == layout::invalid_sector) {
      return fail("Malformed FAT (0x{:08X} is not a valid FAT entry)", entry);
    }
  }
  for (std::size_t index = 0; index < fat.size(); ++index) {
    if (fat[index] <= layout::max_regular_sector && fat[index] >= fat.size()) {
      return fail("Malformed FAT (FAT has {} entries, but sector {} points to {})",
                  fat.size(), index, fat[index]);
    }
  }
  std::vector<bool> pointed_to(fat.size());
  for (const std::uint32_t entry : fat) {
    if (entry > layout::max_regular_sector) continue;
    if (pointed_to[entry]) return fail("Malformed FAT (sector {} pointed to twice)", entry);
    pointed_to[entry] = true;
  }
  return std::move(fat);
}

}  // namespace cfb::detail
