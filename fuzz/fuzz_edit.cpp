// Fuzz target for the library writer: the input is a library, and its last eight bytes choose a
// sequence of edits (descriptions, parameters, footprints, renames, moves, removals, new and
// copied components). Whatever is written must read back as what was written: the components
// with the storage and full names the writer lists; and writing what was read back again gives
// the same bytes. A refusal is allowed only as the writer's own error codes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"

namespace {

using altium_schlib::ErrorCode;
using altium_schlib::Library;
using altium_schlib::LibraryWriter;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz_edit: invariant violated: %s\n", what);
  std::abort();
}

constexpr std::size_t edit_count = 8;

// An edit's failure may only be a refusal of what cannot be written or a name not found.
template <typename Result>
void allowed(const Result& result) {
  if (result) return;
  const ErrorCode code = result.error().code;
  if (code != ErrorCode::cannot_write && code != ErrorCode::no_such_component &&
      code != ErrorCode::out_of_memory) {
    violated("an edit failed with another error");
  }
}

altium_schlib::NewComponent new_component(unsigned seed) {
  const std::string name = "NEW " + std::to_string(seed);
  return {.full_name = name,
          .records = {altium_schlib::PropertyRecordFields{
                          {{"RECORD", "1"}, {"LibReference", name}, {"PartCount", "2"}}},
                      altium_schlib::BinaryRecord{{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x3A,
                                                   20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'A', 1, '1'}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < edit_count) return 0;
  const std::span<const std::uint8_t> input(data, size);
  auto library = Library::open_bytes(input);
  if (!library) return 0;
  auto writer = LibraryWriter::from_library(*library);
  if (!writer) {
    const ErrorCode code = writer.error().code;
    if (code != ErrorCode::cannot_write && code != ErrorCode::damaged_library && code != ErrorCode::out_of_memory) {
      violated("copying a library failed with another error");
    }
    return 0;
  }
  for (std::size_t k = 0; k < edit_count; ++k) {
    const unsigned byte = input[size - edit_count + k];
    const auto listed = writer->components();
    const std::string target = listed.empty() ? std::string("none") : listed[byte % listed.size()].storage_name;
    const std::string text = "v" + std::to_string(byte) + (byte & 1 ? " \xCE\xA9" : "");
    switch (byte % 9) {
      case 0:
        allowed(writer->set_description(target, text));
        break;
      case 1:
        allowed(writer->set_parameter(target, {.name = "P" + std::to_string(byte % 3), .value = text, .shown = (byte & 2) != 0}));
        break;
      case 2:
        allowed(writer->remove_parameter(target, "P" + std::to_string(byte % 3)));
        break;
      case 3:
        allowed(writer->set_footprint(target, "FP" + std::to_string(byte)));
        break;
      case 4:
        allowed(writer->rename_component(target, "R" + std::to_string(byte) + std::string(byte % 40, 'x')));
        break;
      case 5:
        allowed(writer->move_component(target, byte % 4));
        break;
      case 6:
        allowed(writer->remove_component(target));
        break;
      case 7:
        allowed(writer->add_component(new_component(byte)));
        break;
      default:
        if (!library->components().empty()) allowed(writer->add_component(*library, altium_schlib::first_component));
        break;
    }
  }

  const auto bytes = writer->write_bytes();
  if (!bytes) {
    if (bytes.error().code != ErrorCode::cannot_write && bytes.error().code != ErrorCode::out_of_memory) {
      violated("writing failed with another error");
    }
    return 0;
  }
  const auto written = Library::open_bytes(*bytes);
  if (!written) violated("the written library does not open");
  const auto listed = writer->components();
  if (written->components().size() != listed.size()) violated("the written library lists other components");
  std::vector<altium_schlib::ComponentName> read = written->components();
  for (const auto& component : listed) {
    bool found = false;
    for (const auto& other : read) {
      found = found || (other.storage_name == component.storage_name && other.full_name == component.full_name);
    }
    if (!found) violated("a written component's names do not read back");
  }
  const auto again = LibraryWriter::from_library(*written);
  if (!again) violated("the written library cannot be copied");
  const auto rewritten = again->write_bytes();
  if (!rewritten || *rewritten != *bytes) violated("writing the written library again changed it");
  return 0;
}
