// Reading a stream whole, from the mini stream or from regular sectors.
#include <algorithm>
#include <span>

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

// The `size` bytes of a stream whose pieces k = 0 .. count - 1 (count at least 1) of
// `piece_size` bytes begin at offset_of(k) in the image, all known to be held by it. When the
// pieces follow each other in the stored bytes the result views them; otherwise they are
// gathered into `storage`, with the 0xFF fill past the stored bytes. `stored` says whether
// every byte of the stream lies in the stored bytes.
template <typename OffsetOf>
[[nodiscard]] std::span<const std::uint8_t> gather(ImageView image, std::size_t count,
                                                   std::uint32_t piece_size, std::uint64_t size,
                                                   OffsetOf offset_of,
                                                   std::vector<std::uint8_t>& storage,
                                                   bool& stored) {
  stored = true;
  const std::uint64_t first = offset_of(0);
  bool contiguous = true;
  for (std::size_t k = 1; k < count && contiguous; ++k) {
    contiguous = offset_of(k) == first + std::uint64_t{k} * piece_size;
  }
  const auto stored_bytes = image.stored();
  if (contiguous && first <= stored_bytes.size() && size <= stored_bytes.size() - first) {
    return stored_bytes.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(size));
  }
  storage.clear();
  storage.reserve(static_cast<std::size_t>(size));
  std::uint64_t remaining = size;
  for (std::size_t k = 0; k < count; ++k) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, piece_size));
    const std::uint64_t offset = offset_of(k);
    if (offset > stored_bytes.size() || length > stored_bytes.size() - offset) stored = false;
    detail::append_image(image, offset, length, storage);
    remaining -= length;
  }
  return storage;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> CompoundFile::read_stream(
    const StreamHandle& stream) const {
  std::vector<std::uint8_t> storage;
  const auto bytes = stream_bytes(stream, storage);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->data() != storage.data()) storage.assign(bytes->begin(), bytes->end());
  return storage;
}

std::expected<std::span<const std::uint8_t>, Error> CompoundFile::stream_bytes(
    const StreamHandle& stream, std::vector<std::uint8_t>& storage) const {
  bool stored = true;
  return stream_bytes(stream, storage, stored);
}

std::expected<std::span<const std::uint8_t>, Error> CompoundFile::stream_bytes(
    const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const {
  stored = true;
  if (stream.size == 0) return std::span<const std::uint8_t>{};
  if (stream.size < layout::mini_stream_cutoff) return mini_stream_bytes(stream, storage, stored);
  return regular_stream_bytes(stream, storage, stored);
}

std::expected<std::span<const std::uint8_t>, Error> CompoundFile::regular_stream_bytes(
    const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const {
  const auto chain = detail::sector_chain(fat_, stream.start_sector);
  if (!chain) return std::unexpected(chain.error());
  const std::uint64_t needed = ceil_div(stream.size, sector_size_);
  const auto present = static_cast<std::size_t>(std::min<std::uint64_t>(needed, chain->size()));
  for (std::size_t k = 0; k < present; ++k) {
    if (auto held = detail::require_sector(image_, sector_size_, (*chain)[k]); !held) {
      return std::unexpected(held.error());
    }
  }
  if (present < needed) return detail::fail(detail::fill_failure);

  // Only now is the size known to be backed by sectors of the image.
  const auto offset_of = [&](std::size_t k) {
    return detail::sector_offset((*chain)[k], sector_size_);
  };
  return gather(image_, present, sector_size_, stream.size, offset_of, storage, stored);
}

std::expected<std::span<const std::uint8_t>, Error> CompoundFile::mini_stream_bytes(
    const StreamHandle& stream, std::vector<std::uint8_t>& storage, bool& stored) const {
  const auto mini_chain = detail::mini_sector_chain(minifat_, stream.start_sector);
  if (!mini_chain) return std::unexpected(mini_chain.error());
  // The mini stream is the root entry's own chain of regular sectors, followed when opening.
  const auto& mini_stream = mini_stream_;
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
  if (present < needed) return detail::fail(detail::fill_failure);

  const auto offset_of = [&](std::size_t k) {
    const std::uint32_t mini = (*mini_chain)[k];
    return detail::sector_offset((*mini_stream)[mini / per_sector], sector_size_) +
           std::uint64_t{mini % per_sector} * layout::mini_sector_size;
  };
  return gather(image_, present, layout::mini_sector_size, stream.size, offset_of, storage,
                stored);
}

}  // namespace cfb
