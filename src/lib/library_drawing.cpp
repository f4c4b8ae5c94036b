// Library::drawing: one part and display mode of a component, as its author drew it.
#include <cstdint>
#include <vector>

#include "drawing_reader.hpp"
#include "library_state.hpp"
#include "load.hpp"
#include "out_of_memory.hpp"

namespace altium_schlib {

std::expected<Drawing, Error> Library::drawing(std::string_view name, int part,
                                               int display_mode) const {
  return common::out_of_memory_as_error([&]() -> std::expected<Drawing, Error> {
    // Any lookup error is returned unchanged, and the index it yields picks both the data stream
    // and the component's names below.
    const auto index = state_->find_or_first(name);
    if (!index) return std::unexpected(index.error());
    // data_storage shares a scope with the read_drawing call, so whatever data_stream puts in it
    // lives while data is read.
    std::vector<std::uint8_t> data_storage;
    const auto data = state_->data_stream(*index, data_storage);
    if (!data) return std::unexpected(data.error());

    const ComponentName& component = state_->components[*index];
    return detail::read_drawing(
        *data, state_->fonts, {component.storage_name, component.full_name, part, display_mode});
  });
}

}  // namespace altium_schlib
