// Fuzz target for the KiCad symbol library reader: text -> components' records -> a library
// written by the library writer -> read back by our reader -> exported to KiCad again.
// Surviving is not enough: it aborts when a result breaks what every caller relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz_kicad: invariant violated: %s\n", what);
  std::abort();
}

struct CountingSink final : altium_schlib::TextSink {
  std::size_t bytes = 0;
  void write(std::string_view piece) override { bytes += piece.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = altium_schlib::read_kicad_symbol_library(text, "fuzz.kicad_sym");
  if (!read) {
    // A failure names the file and where: "fuzz.kicad_sym:LINE:COLUMN: ..." (or memory ran out).
    if (read.error().code != altium_schlib::ErrorCode::out_of_memory &&
        !read.error().message.starts_with("fuzz.kicad_sym:")) {
      violated("a reading failure does not name the file");
    }
    return 0;
  }
  altium_schlib::LibraryWriter writer;
  std::size_t added = 0;
  for (const altium_schlib::NewComponent& component : read->components) {
    // Every component starts with its component record, and no value holds "|" or NUL.
    const auto* first = component.records.empty()
                            ? nullptr
                            : std::get_if<altium_schlib::PropertyRecordFields>(&component.records.front());
    if (first == nullptr || first->properties.empty() || first->properties.front().second != "1") {
      violated("a component does not start with its component record");
    }
    for (const altium_schlib::ComponentRecord& record : component.records) {
      const auto* fields = std::get_if<altium_schlib::PropertyRecordFields>(&record);
      if (fields == nullptr) continue;
      for (const auto& [key, value] : fields->properties) {
        if (value.find_first_of(std::string_view("|\0", 2)) != std::string::npos) violated("a value holds | or NUL");
      }
    }
    if (writer.add_component(component)) ++added;
  }
  const auto bytes = writer.write_bytes();
  if (!bytes) return 0;  // what a library file cannot hold is refused, not written
  // The writer never writes what our own reader refuses, and every component is listed.
  const auto library = altium_schlib::Library::open_bytes(*bytes);
  if (!library) violated("a written library cannot be opened");
  if (library->components().size() != added) violated("the written library lists other components");
  CountingSink sink;
  (void)altium_schlib::write_kicad_symbol_library(*library, sink);
  return 0;
}
