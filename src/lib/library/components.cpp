// The listing of a library's components and the parse of a named one, each a library opened
// over the bytes without copying them.
#include <string>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "common/out_of_memory.hpp"
#include "lib/json/symbol_document.hpp"
#include "lib/library/library_state.hpp"
#include "lib/library/load.hpp"

namespace altium_schlib {

std::expected<std::vector<ComponentName>, Error> list_altium_schlib_components(
    std::span<const std::uint8_t> bytes) {
  return common::out_of_memory_as_error(
      [bytes]() -> std::expected<std::vector<ComponentName>, Error> {
        auto library = Library::State::open(bytes, Library::State::FullNames::read);
        if (!library) return std::unexpected(std::move(library.error()));
        return std::move(library->components);
      });
}

std::expected<nlohmann::json, Error> parse_altium_schlib_component(
    std::span<const std::uint8_t> bytes, std::string_view name) {
  return common::out_of_memory_as_error([bytes, name]() -> std::expected<nlohmann::json, Error> {
    auto library = Library::State::open(bytes, Library::State::FullNames::skip);
    if (!library) return std::unexpected(library.error());
    // Storage names first; the full names are read only when none matches.
    auto index = library->find(name);
    if (!index) {
      library->read_full_names();
      index = library->find(name);
    }
    if (!index) return std::unexpected(index.error());
    auto symbol = library->symbol(*index);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    return detail::take_symbol_document(std::move(*symbol));
  });
}

}  // namespace altium_schlib
