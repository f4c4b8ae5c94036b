// Library::drawing: one part and display mode of a component, as its author drew it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "cfb/layout.hpp"

#include "common/out_of_memory.hpp"
#include "lib/library/image_storage.hpp"
#include "lib/library/library_state.hpp"
#include "lib/library/load.hpp"
#include "lib/model/drawing_reader.hpp"
#include "lib/model/pin_streams.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {

PinSink::~PinSink() = default;

std::expected<Drawing, Error> Library::drawing(ComponentChoice component, PartChoice part) const {
  return state_->drawing(component, part, nullptr);
}

std::expected<Drawing, Error> Library::drawing(ComponentChoice component, PartChoice part,
                                               PinSink& pins) const {
  return state_->drawing(component, part, &pins);
}

std::expected<Drawing, Error> Library::State::drawing(ComponentChoice component, PartChoice part,
                                                      PinSink* pins) const {
  // Any std::bad_alloc thrown inside becomes an Error value, which is how this member keeps its
  // promise never to throw.
  return common::out_of_memory_as_error([&]() -> std::expected<Drawing, Error> {
    const auto index = choose(component);
    if (!index) return std::unexpected(index.error());
    std::vector<std::uint8_t> data_storage;
    // With `refused`, a Data stream that the file ends inside fails here, rather than yielding a
    // drawing of only part of the component.
    const auto data = data_stream(*index, data_storage, PastFileEnd::refused);
    if (!data) return std::unexpected(data.error());

    const ComponentName& names = components[*index];
    // The pin streams beside Data are read before the drawing, so that read_drawing receives their
    // additions along with the records.
    const auto additions = pin_additions(*index, *data);
    auto drawing = detail::read_drawing(*data, fonts, {names.storage_name, names.full_name, part},
                                        additions, pins);
    // The Storage stream is read only when some image is embedded; if it cannot be read, the
    // drawing is still returned as read.
    if (drawing && detail::has_embedded_image(drawing->items)) attach_images(*drawing);
    return drawing;
  });
}

void Library::State::attach_images(Drawing& drawing) const {
  const auto stream = file.open_stream(detail::image_storage_stream);
  if (!stream) return;
  std::vector<std::uint8_t> storage;
  const auto bytes = file.stream_bytes(*stream, storage);
  if (!bytes) return;
  detail::attach_stored_images(*bytes, drawing.items);
}

std::expected<detail::EveryPart, Error> Library::State::every_part(std::size_t index,
                                                                  int display_mode) const {
  std::vector<std::uint8_t> data_storage;
  // Refused like `drawing`: an every-part read never works from a Data stream that the file cuts
  // short.
  const auto data = data_stream(index, data_storage, PastFileEnd::refused);
  if (!data) return std::unexpected(data.error());
  const ComponentName& names = components[index];
  const auto pins = pin_additions(index, *data);
  return detail::read_every_part(*data, fonts,
                                 {names.storage_name, names.full_name, {1, display_mode}}, pins);
}

std::vector<detail::PinAdditions> Library::State::pin_additions(
    std::size_t index, std::span<const std::uint8_t> data) const {
  const std::uint32_t storage = storage_entries[index];
  // Without a recorded storage entry there is no directory to list, so the component gets no
  // additions.
  if (storage == cfb::layout::no_stream) return {};
  // The streams' bytes live in `storages` where their sectors are not contiguous.
  std::array<std::vector<std::uint8_t>, detail::pin_stream_names.size()> storages;
  detail::PinStreamBytes streams{};
  // Only the direct children of the component's storage are searched, and their names are matched
  // without regard to ASCII case.
  for (const cfb::ChildEntry& child : file.children(storage)) {
    if (child.type != cfb::ObjectType::stream) continue;
    for (std::size_t s = 0; s < streams.size(); ++s) {
      // A slot that is already filled is skipped, so when two children match the same name, the
      // first one readable is kept.
      if (!streams[s].empty() || !detail::equals_ignoring_ascii_case(child.name, detail::pin_stream_names[s])) {
        continue;
      }
      const auto stream = file.open_entry(child.entry_index, child.name);
      // A child that cannot be opened or read leaves its slot empty, so a later child with the
      // same name may still fill it.
      if (!stream) continue;
      const auto bytes = file.stream_bytes(*stream, storages[s]);
      if (bytes) streams[s] = *bytes;
    }
  }
  // The pins are counted only for a component that has a pin stream: most have none.
  if (std::ranges::all_of(streams, [](auto bytes) { return bytes.empty(); })) return {};
  return detail::read_pin_streams(streams, detail::count_pin_records(data), fonts);
}

}  // namespace altium_schlib
