// Library::drawing: one part and display mode of a component, as its author drew it.
#include <cstdint>
#include <vector>

#include "common/out_of_memory.hpp"
#include "lib/library/image_storage.hpp"
#include "lib/library/library_state.hpp"
#include "lib/library/load.hpp"
#include "lib/model/drawing_reader.hpp"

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
  return common::out_of_memory_as_error([&]() -> std::expected<Drawing, Error> {
    const auto index = choose(component);
    if (!index) return std::unexpected(index.error());
    std::vector<std::uint8_t> data_storage;
    const auto data = data_stream(*index, data_storage, PastFileEnd::refused);
    if (!data) return std::unexpected(data.error());

    const ComponentName& names = components[*index];
    auto drawing =
        detail::read_drawing(*data, fonts, {names.storage_name, names.full_name, part}, pins);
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
  const auto data = data_stream(index, data_storage, PastFileEnd::refused);
  if (!data) return std::unexpected(data.error());
  const ComponentName& names = components[index];
  return detail::read_every_part(*data, fonts,
                                 {names.storage_name, names.full_name, {1, display_mode}});
}

}  // namespace altium_schlib
