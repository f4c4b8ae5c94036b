// Reading a stream whole, from the mini stream or from regular sectors.
#include <algorithm>

#include "cfb/chain.hpp"
#include "cfb/compound_file.hpp"
#include "cfb/layout.hpp"
#include "cfb/message.hpp"
#include "cfb/sectors.hpp"

namespace cfb {
namespace {

[[nodiscard]] std::uint64_t ceil_div(std::uint64_t value, std::uint64_t unit) noexcept {
  return value / unit + (value % unit != 0 ? 1 : 0);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> CompoundFile::read_stream(
    const StreamHandle& stream) const {
  if (stream.size == 0) return std::vector<std::uint8_t>{};
  if (stream.size < layout::mini_stream_cutoff) return read_mini_stream(stream);
  return read_regular_stream(stream);
}

std::expected<std::vector<std::uint8_t>, Error> CompoundFile::read_regular_stream(
    const StreamHandle& stream) const {
  const auto chain = detail::sector_chain(fat_, stream.start_sector);
  if (!chain) return std::unexpected(chain.error());
  const std::uint64_t needed = ceil_div(stream.size, sector_size_);
  const auto present = static_cast<std::size_t>(std::min<std::uint64_t>(needed, chain->size()));
  for (std::size_t k = 0; k < present; ++k) {
    if (auto held = detail::require_sector(image_, sector_size_, (*chain)[k]); !held) {
      return std::unexpected(held.error());
    }
  }
  if (present < needed) return detail::fail(std::string(detail::fill_failure));

  // Only now is the size known to be backed by sectors of the image.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(stream.size));
  std::uint64_t remaining = stream.size;
  for (std::size_t k = 0; k < present; ++k) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sector_size_));
    detail::append_image(image_, detail::sector_offset((*chain)[k], sector_size_), length, bytes);
    remaining -= length;
  }
  return bytes;
}

std::expected<std::vector<std::uint8_t>, Error> CompoundFile::read_mini_stream(
    const StreamHandle& stream) const {
  const auto mini_chain = detail::mini_sector_chain(minifat_, stream.start_sector);
  if (!mini_chain) return std::unexpected(mini_chain.error());
  // The mini stream is the root entry's own chain of regular sectors.
  const std::uint32_t mini_stream_start =
      entries_.empty() ? layout::end_of_chain : entries_[layout::root_entry_index].start_sector;
  const auto mini_stream = detail::sector_chain(fat_, mini_stream_start);
  if (!mini_stream) return std::unexpected(mini_stream.error());

  const std::uint32_t per_sector = sector_size_ / layout::mini_sector_size;
  const std::uint64_t needed = ceil_div(stream.size, layout::mini_sector_size);
  const auto present =
      static_cast<std::size_t>(std::min<std::uint64_t>(needed, mini_chain->size()));
  // Every needed mini sector must lie in the mini stream before any sector is read.
  for (std::size_t k = 0; k < present; ++k) {
    if ((*mini_chain)[k] / per_sector >= mini_stream->size()) {
      return detail::fail("invalid sector id");
    }
  }
  for (std::size_t k = 0; k < present; ++k) {
    const std::uint32_t regular = (*mini_chain)[k] / per_sector;
    if (auto held = detail::require_sector(image_, sector_size_, (*mini_stream)[regular]); !held) {
      return std::unexpected(held.error());
    }
  }
  if (present < needed) return detail::fail(std::string(detail::fill_failure));

  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(stream.size));
  std::uint64_t remaining = stream.size;
  for (std::size_t k = 0; k < present; ++k) {
    const std::uint32_t mini = (*mini_chain)[k];
    const std::uint64_t offset =
        detail::sector_offset((*mini_stream)[mini / per_sector], sector_size_) +
        std::uint64_t{mini % per_sector} * layout::mini_sector_size;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, layout::mini_sector_size));
    detail::append_image(image_, offset, length, bytes);
    remaining -= length;
  }
  return bytes;
}

}  // namespace cfb
