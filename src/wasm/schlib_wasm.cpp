// The thin C interface of the WebAssembly module, for the page's JavaScript: bytes in, bytes
// out, one error text. The host copies a library's bytes into memory from `schlib_alloc`, opens
// it, and reads each answer from the one result buffer (`schlib_result_data`/`_size`) before
// the next call; a call that fails returns a negative number and leaves its one-line message in
// the error buffer. Libraries stay open, by handle, until closed. The module has no threads and
// no files: every call works on memory alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"
#include "companion/catalogue/catalogue_entry.hpp"
#include "companion/facts/unusable_library.hpp"

#define SCHLIB_EXPORT(name) __attribute__((export_name(#name)))

namespace {

// What the module holds between calls: the host's view of it, not the library's.
struct Session {
  std::map<int, altium_schlib::Library> libraries;
  int next_handle = 1;
  std::string result;
  std::string error;
  // The drawing being made: read by schlib_draw, given its pictures, written by schlib_drawn_svg.
  std::optional<altium_schlib::Drawing> drawing;
  // Its embedded files, in the order the drawing first names them, each with the images that
  // show it: they share one picture, which the SVG then writes once, as the companion's does.
  std::vector<std::vector<altium_schlib::Image*>> waiting;
  // The library being gathered by schlib_chosen_add, written by schlib_chosen_write.
  std::optional<altium_schlib::LibraryWriter> chosen;
};

Session& session() {
  static Session state;
  return state;
}

int failed(std::string message) {
  session().error = std::move(message);
  return -1;
}

class ResultSink final : public altium_schlib::TextSink {
 public:
  void write(std::string_view piece) override { session().result += piece; }
};

const altium_schlib::Library* library_of(int handle) {
  const auto found = session().libraries.find(handle);
  return found == session().libraries.end() ? nullptr : &found->second;
}

}  // namespace

extern "C" {

/// Memory for `size` bytes that the host fills (a library, a name, a picture); null when there
/// is none. Released with schlib_free.
SCHLIB_EXPORT(schlib_alloc) void* schlib_alloc(std::size_t size) { return std::malloc(size); }
SCHLIB_EXPORT(schlib_free) void schlib_free(void* bytes) { std::free(bytes); }

/// The last call's answer and the last failure's message.
SCHLIB_EXPORT(schlib_result_data) const char* schlib_result_data() { return session().result.data(); }
SCHLIB_EXPORT(schlib_result_size) std::size_t schlib_result_size() { return session().result.size(); }
SCHLIB_EXPORT(schlib_error_data) const char* schlib_error_data() { return session().error.data(); }
SCHLIB_EXPORT(schlib_error_size) std::size_t schlib_error_size() { return session().error.size(); }

/// Opens the library file image at `bytes` (copied: the host may free it). Returns its handle
/// (above 0), or -1 with the message the companion's commands give after the file's path.
SCHLIB_EXPORT(schlib_open) int schlib_open(const std::uint8_t* bytes, std::size_t size) {
  auto library = altium_schlib::Library::open_bytes({bytes, size});
  if (!library) {
    const altium_schlib::Error& error = library.error();
    return failed(companion::unusable_library_text(error, error.message).value_or(error.message));
  }
  Session& state = session();
  const int handle = state.next_handle++;
  state.libraries.emplace(handle, std::move(*library));
  return handle;
}

SCHLIB_EXPORT(schlib_close) void schlib_close(int handle) { session().libraries.erase(handle); }

/// The result: the catalogue page's entries of every component, as one JSON array, the library
/// being number `library_index` of the page; each entry's "f" names its parts "1", "2", ....
/// Returns the number of components, or -1 for an unknown handle.
SCHLIB_EXPORT(schlib_catalogue) int schlib_catalogue(int handle, std::size_t library_index) {
  const altium_schlib::Library* library = library_of(handle);
  if (library == nullptr) return failed("no such library");
  std::string& text = session().result;
  text = "[";
  const companion::KeepDrawing keep =
      [](altium_schlib::Drawing&& drawing) -> std::expected<std::string, std::string> {
    return std::to_string(drawing.part);
  };
  for (const auto& name : library->components()) {
    const companion::CatalogueComponent component =
        companion::catalogue_component(*library, name, library_index, keep);
    if (text.size() > 1) text += ',';
    text += component.text;
  }
  text += ']';
  return static_cast<int>(library->components().size());
}

/// Reads one part and display mode of the component `name` (storage or full name) for
/// schlib_drawn_svg. Returns how many embedded files its images show, each waiting for its picture
/// (schlib_stored_image, schlib_set_picture), or -1 with the library's message.
SCHLIB_EXPORT(schlib_draw)
int schlib_draw(int handle, const char* name, std::size_t name_size, int part, int display_mode) {
  Session& state = session();
  state.drawing.reset();
  state.waiting.clear();
  const altium_schlib::Library* library = library_of(handle);
  if (library == nullptr) return failed("no such library");
  auto drawing = library->drawing(std::string_view(name, name_size), {part, display_mode});
  if (!drawing) return failed(drawing.error().message);
  state.drawing = std::move(*drawing);
  std::map<const void*, std::size_t> file_index;
  for (altium_schlib::DrawingItem& item : state.drawing->items) {
    auto* image = std::get_if<altium_schlib::Image>(&item);
    if (image == nullptr || image->stored == nullptr || image->stored->empty()) continue;
    const auto [at, added] = file_index.try_emplace(image->stored.get(), state.waiting.size());
    if (added) state.waiting.emplace_back();
    state.waiting[at->second].push_back(image);
  }
  return static_cast<int>(state.waiting.size());
}

/// The display modes of the component whose drawing schlib_draw read, or -1 when none was.
SCHLIB_EXPORT(schlib_display_modes) int schlib_display_modes() {
  const Session& state = session();
  if (!state.drawing) return failed("no drawing");
  return state.drawing->display_mode_count;
}

/// The result: the drawing's embedded file `k` as stored (a zlib stream). Returns 0, or -1 when
/// there is no such file.
SCHLIB_EXPORT(schlib_stored_image) int schlib_stored_image(int k) {
  Session& state = session();
  if (k < 0 || static_cast<std::size_t>(k) >= state.waiting.size()) return failed("no such image");
  const std::vector<std::uint8_t>& stored = *state.waiting[static_cast<std::size_t>(k)].front()->stored;
  state.result.assign(stored.begin(), stored.end());
  return 0;
}

/// Platform seam: the picture of embedded file `k` as the SVG carries it (a PNG or JPEG file),
/// which the host inflates and checks, having the decoders the module does not carry; every
/// image that shows the file shares it. An image given none is drawn as its frame and file
/// name. Returns 0, or -1.
SCHLIB_EXPORT(schlib_set_picture)
int schlib_set_picture(int k, const std::uint8_t* bytes, std::size_t size) {
  Session& state = session();
  if (k < 0 || static_cast<std::size_t>(k) >= state.waiting.size()) return failed("no such image");
  const auto picture = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size);
  for (altium_schlib::Image* image : state.waiting[static_cast<std::size_t>(k)]) image->picture = picture;
  return 0;
}

/// The result: the SVG of the drawing read by schlib_draw, as `tarvel-altium-schlib svg` writes
/// it. Returns 0, or -1 when no drawing was read.
SCHLIB_EXPORT(schlib_drawn_svg) int schlib_drawn_svg() {
  Session& state = session();
  if (!state.drawing) return failed("no drawing");
  state.result.clear();
  ResultSink sink;
  altium_schlib::render_drawing_svg(*state.drawing, sink);
  state.drawing.reset();
  state.waiting.clear();
  return 0;
}

/// The result: the library as a KiCad symbol library, as `tarvel-altium-schlib kicad` writes
/// it; the error buffer: its notes and the components left out, one line each. Returns the
/// number of components left out, or -1 for an unknown handle.
SCHLIB_EXPORT(schlib_kicad) int schlib_kicad(int handle) {
  const altium_schlib::Library* library = library_of(handle);
  if (library == nullptr) return failed("no such library");
  Session& state = session();
  state.result.clear();
  ResultSink sink;
  const altium_schlib::KicadExport report = altium_schlib::write_kicad_symbol_library(*library, sink);
  state.error.clear();
  for (const altium_schlib::Error& failure : report.failures) state.error += failure.message + "\n";
  for (const std::string& note : report.notes) state.error += note + "\n";
  return static_cast<int>(report.failures.size());
}

/// Begins a library of chosen components, empty, for schlib_chosen_add and schlib_chosen_write
/// (one at a time: a new one drops the one before).
SCHLIB_EXPORT(schlib_chosen_begin) void schlib_chosen_begin() { session().chosen.emplace(); }

/// Appends to it a copy of the component `name` (storage or full name) of an open library, with
/// the images it draws and its fonts, as the companion's split and merge copy it; the first
/// library a component comes from gives the header. Returns 0, or -1 with the writer's message.
SCHLIB_EXPORT(schlib_chosen_add)
int schlib_chosen_add(int handle, const char* name, std::size_t name_size) {
  Session& state = session();
  if (!state.chosen) return failed("no library begun");
  const altium_schlib::Library* library = library_of(handle);
  if (library == nullptr) return failed("no such library");
  const auto added = state.chosen->add_component(*library, std::string_view(name, name_size));
  return added ? 0 : failed(added.error().message);
}

/// The result: the .SchLib file of the components added, in their order; the library is
/// dropped. Returns 0, or -1 with the writer's message.
SCHLIB_EXPORT(schlib_chosen_write) int schlib_chosen_write() {
  Session& state = session();
  if (!state.chosen) return failed("no library begun");
  auto bytes = state.chosen->write_bytes();
  state.chosen.reset();
  if (!bytes) return failed(bytes.error().message);
  state.result.assign(bytes->begin(), bytes->end());
  return 0;
}

}  // extern "C"
