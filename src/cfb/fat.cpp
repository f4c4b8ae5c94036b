// Check groups 2 and 3: the DIFAT chain and the FAT.
#include <unordered_map>

#include "cfb/checks.hpp"
#include "cfb/message.hpp"

namespace cfb::detail {
namespace {

// FAT entries at indexes past the sector count are kept only as much as trimming needs them:
// where the last non-zero entry is, and where the run of free entries ending there starts.
// (A DIFAT list may name one sector over and over; keeping those entries would cost memory and
// time that grow with the square of the file.)
struct TailRun {
  bool has_nonzero = false;
  std::uint64_t last_nonzero = 0;
  bool last_is_free = false;
  std::uint64_t free_run_start = 0;  // meaningful when last_is_free
};

// Appends the entries that `run` describes, counted from index 0, at index `base` of `tail`.
void extend(TailRun& tail, const TailRun& run, std::uint64_t base) {
  if (!run.has_nonzero) return;
  const bool run_continues = run.last_is_free && run.free_run_start == 0 && tail.has_nonzero &&
                             tail.last_is_free && tail.last_nonzero + 1 == base;
  tail = {true, base + run.last_nonzero, run.last_is_free,
          run_continues ? tail.free_run_start : base + run.free_run_start};
}

TailRun single_entry(std::uint32_t entry) {
  return {entry != 0, 0, entry == layout::free_sector, 0};
}

TailRun summarise(std::span<const std::uint32_t> entries) {
  TailRun run;
  for (std::size_t i = 0; i < entries.size(); ++i) extend(run, single_entry(entries[i]), i);
  return run;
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
      return fail("DIFAT chain includes invalid sector index " + dec(sector));
    }
    if (sector >= geometry.sector_count) {
      return fail("DIFAT chain includes sector index " + dec(sector) +
                  ", but sector count is only " + dec(geometry.sector_count));
    }
    if (visited[sector]) return fail("DIFAT chain includes duplicate sector index " + dec(sector));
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
        return fail("DIFAT refers to invalid sector index " + dec(entry));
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
  const std::uint64_t sector_count = geometry.sector_count;
  std::vector<std::uint32_t> fat;  // the entries at indexes below the sector count
  std::uint64_t length = 0;        // all entries read
  TailRun tail;
  std::unordered_map<std::uint32_t, TailRun> tail_runs;  // by FAT sector
  std::vector<std::uint32_t> entries;
  for (const std::uint32_t sector : difat.fat_sectors) {
    if (sector >= sector_count) {
      return fail("DIFAT refers to sector " + dec(sector) + ", but sector count is only " +
                  dec(sector_count));
    }
    if (auto held = require_sector(image, geometry.sector_size, sector); !held) {
      return std::unexpected(held.error());
    }
    if (length >= sector_count) {
      auto [known, inserted] = tail_runs.try_emplace(sector);
      if (inserted) {
        if (auto read = read_table_sector(image, geometry.sector_size, sector, entries); !read) {
          return std::unexpected(read.error());
        }
        known->second = summarise(entries);
      }
      extend(tail, known->second, length);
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
        extend(tail, single_entry(entry), length);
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
  if (trimmed_length > sector_count) {
    return fail("Malformed FAT (FAT has " + dec(trimmed_length) + " entries, but file has only " +
                dec(sector_count) + " sectors)");
  }
  while (!fat.empty() && fat.back() == layout::free_sector) fat.pop_back();

  // Permissive: the DIFAT decides which sectors hold the DIFAT and the FAT, whatever the FAT
  // itself says about them.
  for (const std::uint32_t sector : difat.difat_sectors) {
    if (sector >= fat.size()) {
      return fail("Malformed FAT (FAT has " + dec(fat.size()) + " entries, but DIFAT lists " +
                  dec(sector) + " as a DIFAT sector)");
    }
    fat[sector] = layout::difat_sector;
  }
  for (const std::uint32_t sector : difat.fat_sectors) {
    if (sector >= fat.size()) {
      return fail("Malformed FAT (FAT has " + dec(fat.size()) + " entries, but DIFAT lists " +
                  dec(sector) + " as a FAT sector)");
    }
    fat[sector] = layout::fat_sector;
  }
  for (const std::uint32_t entry : fat) {
    if (entry == layout::invalid_sector) {
      return fail("Malformed FAT (0x" + hex(entry, 8) + " is not a valid FAT entry)");
    }
  }
  for (std::size_t index = 0; index < fat.size(); ++index) {
    if (fat[index] <= layout::max_regular_sector && fat[index] >= fat.size()) {
      return fail("Malformed FAT (FAT has " + dec(fat.size()) + " entries, but sector " +
                  dec(index) + " points to " + dec(fat[index]) + ")");
    }
  }
  std::vector<bool> pointed_to(fat.size());
  for (const std::uint32_t entry : fat) {
    if (entry > layout::max_regular_sector) continue;
    if (pointed_to[entry])
      return fail("Malformed FAT (sector " + dec(entry) + " pointed to twice)");
    pointed_to[entry] = true;
  }
  return fat;
}

}  // namespace cfb::detail
