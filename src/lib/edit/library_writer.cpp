// The public LibraryWriter: the components gathered for a library and the edits made to them.
#include "altium_schlib/writer.hpp"

#include <memory>
#include <utility>

namespace altium_schlib {

struct LibraryWriter::State {};

namespace {

std::unexpected<Error> not_yet() {
  return std::unexpected(Error{ErrorCode::cannot_write, "the library writer is not built yet"});
}

}  // namespace

ByteSink::~ByteSink() = default;
bool ByteSink::failed() const noexcept { return false; }

LibraryWriter::LibraryWriter() : state_(std::make_unique<State>()) {}
LibraryWriter::LibraryWriter(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
LibraryWriter::LibraryWriter(LibraryWriter&&) noexcept = default;
LibraryWriter& LibraryWriter::operator=(LibraryWriter&&) noexcept = default;
LibraryWriter::~LibraryWriter() = default;

std::expected<LibraryWriter, Error> LibraryWriter::from_library(const Library&) { return not_yet(); }
std::vector<ComponentName> LibraryWriter::components() const { return {}; }
std::expected<void, Error> LibraryWriter::add_component(const Library&, ComponentChoice) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::add_component(NewComponent) { return not_yet(); }
std::expected<void, Error> LibraryWriter::remove_component(ComponentChoice) { return not_yet(); }
std::expected<void, Error> LibraryWriter::rename_component(ComponentChoice, std::string_view) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::move_component(ComponentChoice, std::size_t) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::set_description(ComponentChoice, std::string_view) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::set_parameter(ComponentChoice, const Parameter&) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::remove_parameter(ComponentChoice, std::string_view) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::set_footprint(ComponentChoice, std::string_view) {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::write(ByteSink&) const { return not_yet(); }
std::expected<std::vector<std::uint8_t>, Error> LibraryWriter::write_bytes() const {
  return not_yet();
}
std::expected<void, Error> LibraryWriter::write_path(std::string_view) const { return not_yet(); }

}  // namespace altium_schlib
