// altium_schlib._altium_schlib: the library's public interface as a Python module. Libraries,
// symbols and drawings are held as the C++ values; Python sees them through read-only classes.
// Reading, drawing and writing text run with the GIL released, so threads over one library
// (or many) run at once. Every failure is raised as altium_schlib.Error, with the library's code
// and message, or as MemoryError when memory ran out.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/error.hpp"
#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "altium_schlib/writer.hpp"
#include "companion/output/pieces.hpp"
#include "companion/pdf/pdf.hpp"
#include "companion/png/cairo_canvas.hpp"
#include "companion/png/embedded_image.hpp"
#include "companion/png/png.hpp"

namespace py = pybind11;
namespace as = altium_schlib;

namespace {

// ---- The Python enumerations (altium_schlib._enums), looked up once at import.

enum class EnumSlot : std::size_t {
  error_code,
  electrical_type,
  line_style,
  line_shape,
  justification,
  text_source,
  pin_symbol,
  count,
};

// The order of these names must match EnumSlot, because module start-up stores the map of
// enum_names[i] into members[i], and enum_member later reads a map by its slot's position.
constexpr std::array<const char*, static_cast<std::size_t>(EnumSlot::count)> enum_names = {
    "ErrorCode", "ElectricalType", "LineStyle", "LineShape", "Justification", "TextSource", "PinSymbol"};

// Each class's map from value to member. Held for the life of the process: the module cannot be
// unloaded, and releasing them at exit would run after the interpreter is gone.
struct PythonClasses {
  // One `_value2member_map_` dict per slot, indexed by EnumSlot. Each holds a strong reference
  // released from its py::object at import. All stay null until PYBIND11_MODULE fills them, which
  // happens before any caster or translator is used.
  std::array<PyObject*, static_cast<std::size_t>(EnumSlot::count)> members{};
  // The Error class from altium_schlib._enums. Both the exception translator and error_object call
  // it to build an exception instance.
  PyObject* error = nullptr;
};

// A function-local static, so every caller gets the same object. It is filled once at import and
// only read afterwards.
PythonClasses& python_classes() {
  static PythonClasses classes;
  return classes;
}

// The member of value `value`, or the plain int where the class has none (a PinSymbol code
// without a name).
py::handle enum_member(EnumSlot slot, int value) {
  // The class's live value-to-member dict, as stored at import.
  PyObject* map = python_classes().members[static_cast<std::size_t>(slot)];
  py::int_ key(value);
  // PyDict_GetItem gives a borrowed reference, or null when the key is absent. Both return paths
  // therefore hand back an owned reference: the member is inc_ref'd, and the freshly made int is
  // released. For example, a PinSymbol code of 200 with no member comes back to Python as the int
  // 200.
  PyObject* member = PyDict_GetItem(map, key.ptr());  // borrowed
  if (member == nullptr) return key.release();
  return py::handle(member).inc_ref();
}

}  // namespace

// Enumerations cross into Python as members of the classes above, and back by their value.
namespace pybind11::detail {
template <typename Enum, EnumSlot slot>
struct python_enum_caster {
  // The enum side goes through `value` to a C++ enumerator, and the C++ side goes through the
  // stored maps to a Python member.
  PYBIND11_TYPE_CASTER(Enum, const_name("enum"));
  // The convert flag is ignored. Any object whose `value` attribute converts to int is accepted,
  // and that int is cast straight to Enum.
  bool load(handle source, bool) {
    if (!source) return false;
    const object number = source.attr("value");
    value = static_cast<Enum>(number.cast<int>());
    return true;
  }
  // The policy and parent are unused, because the result is always a new reference of its own: the
  // member with its count raised, or a new int.
  static handle cast(Enum source, return_value_policy, handle) {
    return enum_member(slot, static_cast<int>(source));
  }
};
template <>
struct type_caster<as::ErrorCode> : python_enum_caster<as::ErrorCode, EnumSlot::error_code> {};
template <>
struct type_caster<as::ElectricalType>
    : python_enum_caster<as::ElectricalType, EnumSlot::electrical_type> {};
template <>
struct type_caster<as::LineStyle> : python_enum_caster<as::LineStyle, EnumSlot::line_style> {};
template <>
struct type_caster<as::LineShape> : python_enum_caster<as::LineShape, EnumSlot::line_shape> {};
template <>
struct type_caster<as::Justification>
    : python_enum_caster<as::Justification, EnumSlot::justification> {};
template <>
struct type_caster<as::TextSource> : python_enum_caster<as::TextSource, EnumSlot::text_source> {};
template <>
struct type_caster<as::PinSymbol> : python_enum_caster<as::PinSymbol, EnumSlot::pin_symbol> {};
}  // namespace pybind11::detail

namespace {

// ---- Text and failures.

// Text made by the library, as a Python str. The library writes UTF-8; a byte that is not
// would be kept as a lone surrogate (Python's "surrogateescape"), so that encoding the str the
// same way gives back every byte.
py::str text(std::string_view bytes) {
  // Decodes the bytes as UTF-8, with "surrogateescape" as the error handler. If it returns null, a
  // Python error is pending, and error_already_set carries that error to the caller.
  PyObject* made =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (made == nullptr) throw py::error_already_set();
  // PyUnicode_DecodeUTF8 returns a new reference, so the str takes ownership of it instead of
  // adding another.
  return py::reinterpret_steal<py::str>(made);
}

// A library error on its way to Python: raised there as altium_schlib.Error, or MemoryError.
struct Failure {
  // This wraps the library's error so it can be thrown as a C++ exception. Only this type is
  // caught by translate_failure; other exceptions pass on to pybind11's remaining translators.
  as::Error error;
};

// pybind11 calls this with each escaping exception. The pointer is rethrown so the catch can pick
// out Failure. Any other type leaves this function still thrown, and pybind11 tries its next
// translator.
void translate_failure(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Failure& failure) {
    // An out-of-memory error becomes a plain MemoryError carrying the library's message. No Error
    // instance is built for it.
    if (failure.error.code == as::ErrorCode::out_of_memory) {
      PyErr_SetString(PyExc_MemoryError, failure.error.message.c_str());
      return;
    }
    // Building the Error instance calls into Python and can itself fail. In that case the Python
    // error raised while building it is restored, so that error is what the caller sees.
    try {
      const py::object code = py::reinterpret_steal<py::object>(
          enum_member(EnumSlot::error_code, static_cast<int>(failure.error.code)));
      // Error is called with (code member, message str), and the resulting instance is raised as
      // an exception of the Error class.
      const py::object error = py::handle(python_classes().error)(code, text(failure.error.message));
      PyErr_SetObject(python_classes().error, error.ptr());
    } catch (py::error_already_set& raised) {
      raised.restore();
    }
  }
}

// This unwraps a library result or throws its error as Failure. It touches no Python object, so it
// can run inside without_gil; the Failure crosses back once the GIL is re-taken.
template <typename T>
T value_or_raise(std::expected<T, as::Error>&& result) {
  if (!result) throw Failure{std::move(result.error())};
  return std::move(*result);
}

// ---- The held values.

using SharedLibrary = std::shared_ptr<const as::Library>;

/// An opened library as Python holds it: shared with the components, symbols and drawings read
/// from it, and never changed, so any number of threads may use one.
struct PyLibrary {
  // Ownership is shared with every Component and SymbolFacts made from this library, so the
  // library lives as long as any of them does.
  SharedLibrary library;
};

// No name (None from Python) chooses the library's first component; a name chooses that component.
as::ComponentChoice choice_of(const std::optional<std::string>& name) {
  if (name) return as::ComponentChoice(*name);
  return as::first_component;
}

/// A component as listed; its description is read when asked for.
struct Component {
  SharedLibrary library;
  // Holds both the storage name and the full name. The description property looks the component up
  // by the storage name.
  as::ComponentName name;
};

/// What lib.symbol() gives: the component's facts, and every pin once, part by part.
struct SymbolFacts {
  // Kept so that preview_svg can read this component's symbol again from the same library.
  SharedLibrary library;
  std::string name;  // the full name
  std::string storage_name;
  std::string description;
  int part_count = 1;
  // Kept as ordered pairs, in the order the part-1 drawing lists them, so a name may repeat. The
  // parameters property keeps the first value for each name.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<std::string> footprints;
  // Pins from every part, gathered by read_symbol so that pins shared by all parts appear only
  // once.
  std::vector<as::Pin> pins;
};

/// A drawing as read; shared so that its items can refer into it.
struct HeldDrawing {
  // Python holds this through std::shared_ptr. The items property and item_object hand out objects
  // that point into `drawing.items` and keep this holder alive.
  as::Drawing drawing;
};

/// The frame of a drawing: the rectangle its SVG shows (the viewBox), in mils, y downward.
struct Bounds {
  // Copied from the as::Frame that draw_drawing gives to FrameCanvas::begin.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/// A canvas that keeps the frame it is given and wants nothing more.
class FrameCanvas final : public as::Canvas {
 public:
  // Zero until begin runs; afterwards it is the frame of the drawing just begun.
  as::Frame frame{};
  void begin(const as::Frame& given) override {
    frame = given;
    begun_ = true;
  }
  void end() override {}
  // Reports stopped as soon as begin has run. Until then it reports false.
  [[nodiscard]] bool stopped() const noexcept override { return begun_; }
  // Every shape and text call is ignored, because only the frame given to begin is kept.
  void rectangle(as::Point, double, double, double, double, const as::Paint&) override {}
  void line(as::Point, as::Point, const as::Paint&) override {}
  void polyline(std::span<const as::Point>, const as::Paint&) override {}
  void polygon(std::span<const as::Point>, const as::Paint&) override {}
  void circle(as::Point, double, const as::Paint&) override {}
  void ellipse(as::Point, double, double, const as::Paint&) override {}
  void arc(const as::ArcGeometry&, bool, const as::Paint&) override {}
  void bezier(std::span<const as::Point>, const as::Paint&) override {}
  void text(as::Point, std::string_view, const as::TextStyle&,
            std::span<const as::CharacterRange>) override {}

 private:
  bool begun_ = false;
};

// The companion's drawn SVG: images whose stored file decodes carry it as a picture. A drawing
// without an embedded image is drawn as it is, without a copy.
std::string drawn_svg(const as::Drawing& drawing) {
  // An image counts only when its stored file is present and non-empty. A null or empty `stored`
  // is drawn as the drawing has it.
  const bool has_stored_image = std::ranges::any_of(drawing.items, [](const as::DrawingItem& item) {
    const auto* image = std::get_if<as::Image>(&item);
    return image != nullptr && image->stored != nullptr && !image->stored->empty();
  });
  if (!has_stored_image) return as::render_drawing_svg(drawing);
  // The drawing is const and may be shared with Python objects, so the pictures are added to a
  // copy. The held drawing stays as it was read.
  as::Drawing with_pictures = drawing;
  companion::add_pictures(with_pictures);
  return as::render_drawing_svg(with_pictures);
}

// Fonts are loaded once for the process, before the first picture takes memory, as the
// companion loads them before it draws.
void load_fonts_once() {
  // Runs load_fonts only on the first call, because a local static is initialised once. Concurrent
  // first callers wait for it to finish. The returned flag is not used.
  static const bool loaded = companion::load_fonts(companion::drawn_font_family);
  (void)loaded;
}

// Runs `make` without the GIL; what it throws is raised once the GIL is back.
template <typename Make>
auto without_gil(Make&& make) {
  // The GIL is released for the scope of this function. It is re-taken when `released` is
  // destroyed, whether make returns or throws, so exceptions reach pybind11 with the GIL held.
  // make must not touch Python objects.
  py::gil_scoped_release released;
  return make();
}

SymbolFacts read_symbol(const SharedLibrary& library, const std::optional<std::string>& name) {
  return without_gil([&] {
    // Part 1 in display mode 0 supplies the component's facts. It also gives the storage name used
    // to read the other parts.
    as::Drawing first = value_or_raise(library->drawing(choice_of(name), {1, 0}));
    // If parts_cut finds an error in the first drawing, that error is raised instead of the facts.
    if (auto cut = as::parts_cut(first)) throw Failure{std::move(*cut)};
    // Footprints, pins and parameter texts are moved out of `first`, because that drawing is
    // dropped once the facts are built.
    SymbolFacts facts{.library = library,
                      .name = first.component,
                      .storage_name = first.storage_name,
                      .description = first.description,
                      .part_count = first.part_count,
                      .parameters = {},
                      .footprints = std::move(first.footprints),
                      .pins = {}};
    // Part 1's drawing provides every pin it draws, including the shared ones. Text items whose
    // source is a parameter become (name, value) pairs; all other items are skipped.
    for (as::DrawingItem& item : first.items) {
      if (auto* pin = std::get_if<as::Pin>(&item)) {
        facts.pins.push_back(std::move(*pin));
      } else if (auto* label = std::get_if<as::Text>(&item);
                 label != nullptr && label->source == as::TextSource::parameter) {
        facts.parameters.emplace_back(std::move(label->name), std::move(label->text));
      }
    }
    // Every part draws the pins of part 0; each later part adds its own.
    for (int part = 2; part <= first.part_count; ++part) {
      // Later parts are looked up by the storage name of the first drawing, so they belong to the
      // same component even when `name` was None.
      as::Drawing drawing = value_or_raise(library->drawing(first.storage_name, {part, 0}));
      for (as::DrawingItem& item : drawing.items) {
        auto* pin = std::get_if<as::Pin>(&item);
        if (pin != nullptr && pin->owner_part == part) facts.pins.push_back(std::move(*pin));
      }
    }
    return facts;
  });
}

std::shared_ptr<HeldDrawing> read_drawing(const SharedLibrary& library,
                                          const std::optional<std::string>& name, int part,
                                          int display_mode) {
  return without_gil([&] {
    // The drawing is wrapped in std::shared_ptr because the Drawing class is held by that holder
    // type. It is read without the GIL.
    return std::make_shared<HeldDrawing>(
        HeldDrawing{value_or_raise(library->drawing(choice_of(name), {part, display_mode}))});
  });
}

// The whole KiCad export: the text written, plus the failures and notes the export reported.
// Failures are kept as data, not raised.
struct KicadResult {
  std::string text;
  std::vector<as::Error> failures;
  std::vector<std::string> notes;
};

KicadResult kicad_export(const as::Library& library) {
  return without_gil([&] {
    // The export writes its text into this sink, and the text is moved out once the export
    // returns.
    companion::StringSink sink;
    as::KicadExport report = as::write_kicad_symbol_library(library, sink);
    return KicadResult{std::move(sink.text), std::move(report.failures), std::move(report.notes)};
  });
}

// Builds the same Error instance as translate_failure, but returns it instead of raising it. It is
// used for the export's list of failures.
py::object error_object(const as::Error& error) {
  const py::object code =
      py::reinterpret_steal<py::object>(enum_member(EnumSlot::error_code, static_cast<int>(error.code)));
  return py::handle(python_classes().error)(code, text(error.message));
}

// An item of a drawing as its typed Python object, referring into the held drawing.
py::object item_object(const as::DrawingItem& item, py::handle owner) {
  // Each variant alternative is cast by pointer with reference_internal, so the Python object
  // reads the item in place and keeps `owner` alive. Each alternative's class must already be
  // registered for the cast to work.
  return std::visit(
      [&](const auto& alternative) -> py::object {
        return py::cast(&alternative, py::return_value_policy::reference_internal, owner);
      },
      item);
}

// The Python enumerations must name the values the library names: the one spelling of each.
void check_enum_names(const py::module_& enums) {
  // The library's name becomes the Python member's name: each '-' turns into '_' and ASCII
  // lowercase letters turn upper case. For example, "a-b" becomes "A_B".
  const auto check = [&](const char* class_name, int value, std::string name) {
    std::ranges::transform(name, name.begin(), [](char c) {
      return c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    // Calling the enum class with the value looks up its member. A value with no member raises in
    // Python, and the module import fails. A member whose name differs raises ImportError below.
    const py::object member = enums.attr(class_name)(value);
    if (member.attr("name").cast<std::string>() != name) {
      throw py::import_error(std::string("altium_schlib: ") + class_name + " " +
                             std::to_string(value) + " is not " + name);
    }
  };
  // Every value from 0 through the enumeration's last enumerator is checked, in both directions:
  // library name to Python member name.
  for (int v = 0; v <= static_cast<int>(as::ElectricalType::unknown); ++v)
    check("ElectricalType", v, std::string(as::electrical_type_name(static_cast<as::ElectricalType>(v))));
  for (int v = 0; v <= static_cast<int>(as::LineStyle::dash_dotted); ++v)
    check("LineStyle", v, std::string(as::line_style_name(static_cast<as::LineStyle>(v))));
  for (int v = 0; v <= static_cast<int>(as::LineShape::square); ++v)
    check("LineShape", v, std::string(as::line_shape_name(static_cast<as::LineShape>(v))));
  for (int v = 0; v <= static_cast<int>(as::Justification::top_right); ++v)
    check("Justification", v, std::string(as::justification_name(static_cast<as::Justification>(v))));
  for (int v = 0; v <= static_cast<int>(as::TextSource::text_frame); ++v)
    check("TextSource", v, std::string(as::text_source_name(static_cast<as::TextSource>(v))));
  // PinSymbol codes are sparse. Codes 1 to 255 are checked so that Python has a member for exactly
  // the codes the library names.
  const py::dict pin_symbols = enums.attr("PinSymbol").attr("_value2member_map_");
  for (int v = 1; v < 256; ++v) {
    const std::string name = as::pin_symbol_name(static_cast<as::PinSymbol>(v));
    // A name starting with "code" marks a code the library has no name for. Python must then have
    // no member for it, so enum_member hands such a code back as a plain int.
    const bool named = !name.starts_with("code");
    if (named != pin_symbols.contains(py::int_(v))) {
      throw py::import_error("altium_schlib: PinSymbol " + std::to_string(v) + " is " + name);
    }
    if (named) check("PinSymbol", v, name);
  }
}

// A pin's additions from the pin streams; nothing added for a pin they say nothing of.
const as::PinExtras& extras_of(const as::Pin& pin) {
  // A single static empty PinExtras is returned by reference when a pin has no extras. Each extras
  // property then reads default values instead of dereferencing null.
  static const as::PinExtras none{};
  return pin.extras ? *pin.extras : none;
}

// Gives the channels in decimal, so red 255, green 0, blue 128 reads "Colour(255, 0, 128)".
std::string colour_repr(const as::Colour& c) {
  return "Colour(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
         std::to_string(c.blue) + ")";
}

/// A library being written, as Python holds it. The writer is not for several threads at once:
/// every call takes the lock (after letting go of the GIL, so that a long write blocks no other
/// Python thread), which makes one writer safe to share.
struct PyWriter {
  // Guards `writer`. Every call through edit_writer takes it, so calls on one writer run one at a
  // time.
  std::mutex mutex;
  as::LibraryWriter writer;
};

// Runs `edit` on the writer, without the GIL and under its lock; a failure is raised.
template <typename Edit>
auto edit_writer(PyWriter& held, Edit&& edit) {
  // The GIL is released before the lock is taken, so a thread waiting for the lock holds no GIL.
  // The lock is released on return, before the GIL is taken back. `edit` must not touch Python
  // objects.
  return without_gil([&] {
    const std::lock_guard lock(held.mutex);
    return edit(held.writer);
  });
}

// A writer holding every component of `library`, with its header.
std::unique_ptr<PyWriter> writer_of(const PyLibrary& library) {
  // The writer is built without the GIL. If from_library fails, Failure is thrown before any
  // PyWriter exists.
  auto writer = without_gil([&] { return value_or_raise(as::LibraryWriter::from_library(*library.library)); });
  // std::mutex can be neither moved nor copied, so PyWriter is made in place on the heap and the
  // writer is moved into it. Python takes ownership through the std::unique_ptr.
  auto held = std::make_unique<PyWriter>();
  held->writer = std::move(writer);
  return held;
}

// The same as value_or_raise, for calls that return nothing on success.
void done_or_raise(std::expected<void, as::Error>&& result) {
  if (!result) throw Failure{std::move(result.error())};
}

// os.fsencode returns bytes unchanged, and encodes str and path-like objects with the file
// system's encoding and error handler.
std::string path_bytes(const py::object& path) {
  // A path is taken as the file system's bytes, so that any name Python can give works.
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

}  // namespace

// Start-up order matters. The enum maps and the Error class are stored before anything can convert
// or translate. The names are then checked, and only then is the translator registered. A failed
// check stops the import with ImportError.
PYBIND11_MODULE(_altium_schlib, m) {
  m.doc() = "The compiled part of altium_schlib: import altium_schlib instead.";

  const py::module_ enums = py::module_::import("altium_schlib._enums");
  for (std::size_t i = 0; i < enum_names.size(); ++i) {
    // release() leaves an extra strong reference owned by PythonClasses, so the map outlives this
    // py::object and lives for the rest of the process.
    python_classes().members[i] = py::object(enums.attr(enum_names[i]).attr("_value2member_map_")).release().ptr();
  }
  python_classes().error = py::object(enums.attr("Error")).release().ptr();
  check_enum_names(enums);
  py::register_exception_translator(translate_failure);

  // ---- Geometry and paint.
  py::class_<as::Point>(m, "Point")
      .def_readonly("x", &as::Point::x)
      .def_readonly("y", &as::Point::y)
      .def("__iter__", [](const as::Point& p) { return py::iter(py::make_tuple(p.x, p.y)); })
      .def("__eq__", [](const as::Point& a, const as::Point& b) { return a == b; })
      .def("__repr__", [](const as::Point& p) {
        // Python's own float repr is used for each coordinate, so x 1.5 and y 0 read "Point(1.5,
        // 0.0)".
        return "Point(" + py::repr(py::float_(p.x)).cast<std::string>() + ", " +
               py::repr(py::float_(p.y)).cast<std::string>() + ")";
      });
  py::class_<as::Colour>(m, "Colour")
      .def_readonly("red", &as::Colour::red)
      .def_readonly("green", &as::Colour::green)
      .def_readonly("blue", &as::Colour::blue)
      .def_property_readonly("hex", [](const as::Colour& c) {
        // Each channel is written as two lowercase hex digits, high nibble first. For example, red
        // 255, green 0, blue 128 gives "#ff0080", since 128 >> 4 is 8 and 128 & 15 is 0.
        constexpr std::string_view digits = "0123456789abcdef";
        std::string hex = "#";
        for (const std::uint8_t channel : {c.red, c.green, c.blue}) {
          hex += digits[channel >> 4];
          hex += digits[channel & 15];
        }
        return hex;
      })
      .def("__eq__", [](const as::Colour& a, const as::Colour& b) { return a == b; })
      .def("__repr__", colour_repr);
  py::class_<as::Stroke>(m, "Stroke")
      .def_readonly("colour", &as::Stroke::colour)
      .def_readonly("width", &as::Stroke::width);
  py::class_<as::Font>(m, "Font")
      .def_readonly("family", &as::Font::family)
      .def_readonly("size", &as::Font::size)
      .def_readonly("bold", &as::Font::bold)
      .def_readonly("italic", &as::Font::italic);
  py::class_<as::CharacterRange>(m, "CharacterRange")
      .def_readonly("begin", &as::CharacterRange::begin)
      .def_readonly("end", &as::CharacterRange::end);
  py::class_<Bounds>(m, "Bounds")
      .def_readonly("x", &Bounds::x)
      .def_readonly("y", &Bounds::y)
      .def_readonly("width", &Bounds::width)
      .def_readonly("height", &Bounds::height);

  // ---- The items of a drawing: one class per kind, each with its `kind` as the drawing
  // document spells it.
  py::class_<as::Rectangle>(m, "Rectangle")
      .def_property_readonly("kind", [](const as::Rectangle&) { return "rectangle"; })
      .def_readonly("corner1", &as::Rectangle::corner1)
      .def_readonly("corner2", &as::Rectangle::corner2)
      .def_readonly("stroke", &as::Rectangle::stroke)
      .def_readonly("fill", &as::Rectangle::fill);
  py::class_<as::RoundRectangle>(m, "RoundRectangle")
      .def_property_readonly("kind", [](const as::RoundRectangle&) { return "round_rectangle"; })
      .def_readonly("corner1", &as::RoundRectangle::corner1)
      .def_readonly("corner2", &as::RoundRectangle::corner2)
      .def_readonly("rx", &as::RoundRectangle::rx)
      .def_readonly("ry", &as::RoundRectangle::ry)
      .def_readonly("stroke", &as::RoundRectangle::stroke)
      .def_readonly("fill", &as::RoundRectangle::fill);
  py::class_<as::Line>(m, "Line")
      .def_property_readonly("kind", [](const as::Line&) { return "line"; })
      .def_readonly("start", &as::Line::start)
      .def_readonly("end", &as::Line::end)
      .def_readonly("stroke", &as::Line::stroke)
      .def_readonly("style", &as::Line::style);
  py::class_<as::Polyline>(m, "Polyline")
      .def_property_readonly("kind", [](const as::Polyline&) { return "polyline"; })
      .def_readonly("points", &as::Polyline::points)
      .def_readonly("stroke", &as::Polyline::stroke)
      .def_readonly("style", &as::Polyline::style)
      .def_readonly("start_shape", &as::Polyline::start_shape)
      .def_readonly("end_shape", &as::Polyline::end_shape)
      .def_readonly("shape_size", &as::Polyline::shape_size);
  py::class_<as::Polygon>(m, "Polygon")
      .def_property_readonly("kind", [](const as::Polygon&) { return "polygon"; })
      .def_readonly("points", &as::Polygon::points)
      .def_readonly("stroke", &as::Polygon::stroke)
      .def_readonly("fill", &as::Polygon::fill);
  py::class_<as::Bezier>(m, "Bezier")
      .def_property_readonly("kind", [](const as::Bezier&) { return "bezier"; })
      .def_readonly("points", &as::Bezier::points)
      .def_readonly("stroke", &as::Bezier::stroke);
  py::class_<as::Ellipse>(m, "Ellipse")
      .def_property_readonly("kind", [](const as::Ellipse&) { return "ellipse"; })
      .def_readonly("centre", &as::Ellipse::centre)
      .def_readonly("rx", &as::Ellipse::rx)
      .def_readonly("ry", &as::Ellipse::ry)
      .def_readonly("stroke", &as::Ellipse::stroke)
      .def_readonly("fill", &as::Ellipse::fill);
  py::class_<as::Arc>(m, "Arc")
      .def_property_readonly("kind", [](const as::Arc&) { return "arc"; })
      .def_readonly("centre", &as::Arc::centre)
      .def_readonly("radius", &as::Arc::radius)
      .def_readonly("start_angle", &as::Arc::start_angle)
      .def_readonly("end_angle", &as::Arc::end_angle)
      .def_readonly("stroke", &as::Arc::stroke);
  py::class_<as::EllipticalArc>(m, "EllipticalArc")
      .def_property_readonly("kind", [](const as::EllipticalArc&) { return "elliptical_arc"; })
      .def_readonly("centre", &as::EllipticalArc::centre)
      .def_readonly("rx", &as::EllipticalArc::rx)
      .def_readonly("ry", &as::EllipticalArc::ry)
      .def_readonly("start_angle", &as::EllipticalArc::start_angle)
      .def_readonly("end_angle", &as::EllipticalArc::end_angle)
      .def_readonly("stroke", &as::EllipticalArc::stroke);
  py::class_<as::Pie>(m, "Pie")
      .def_property_readonly("kind", [](const as::Pie&) { return "pie"; })
      .def_readonly("centre", &as::Pie::centre)
      .def_readonly("radius", &as::Pie::radius)
      .def_readonly("start_angle", &as::Pie::start_angle)
      .def_readonly("end_angle", &as::Pie::end_angle)
      .def_readonly("stroke", &as::Pie::stroke)
      .def_readonly("fill", &as::Pie::fill);
  py::class_<as::Image>(m, "Image")
      .def_property_readonly("kind", [](const as::Image&) { return "image"; })
      .def_readonly("corner1", &as::Image::corner1)
      .def_readonly("corner2", &as::Image::corner2)
      .def_readonly("filename", &as::Image::filename)
      .def_readonly("embedded", &as::Image::embedded)
      .def_readonly("keep_aspect", &as::Image::keep_aspect)
      .def_property_readonly("stored", [](const as::Image& image) {
        // A missing stored file gives empty bytes, the same as an empty one, so Python cannot tell
        // the two apart.
        if (image.stored == nullptr) return py::bytes();
        return py::bytes(reinterpret_cast<const char*>(image.stored->data()), image.stored->size());
      });
  py::class_<as::IeeeSymbol>(m, "IeeeSymbol")
      .def_property_readonly("kind", [](const as::IeeeSymbol&) { return "ieee_symbol"; })
      .def_readonly("location", &as::IeeeSymbol::location)
      .def_readonly("symbol", &as::IeeeSymbol::symbol)
      .def_readonly("scale", &as::IeeeSymbol::scale)
      .def_readonly("orientation", &as::IeeeSymbol::orientation)
      .def_readonly("stroke", &as::IeeeSymbol::stroke)
      .def_readonly("mirrored", &as::IeeeSymbol::mirrored);
  // Unlike the item classes around it, TextFrame defines no `kind` property.
  py::class_<as::TextFrame>(m, "TextFrame")
      .def_readonly("corner1", &as::TextFrame::corner1)
      .def_readonly("corner2", &as::TextFrame::corner2)
      .def_readonly("fill", &as::TextFrame::fill)
      .def_readonly("border", &as::TextFrame::border)
      .def_readonly("stroke_width", &as::TextFrame::stroke_width);
  py::class_<as::Text>(m, "Text")
      .def_property_readonly("kind", [](const as::Text&) { return "text"; })
      .def_readonly("source", &as::Text::source)
      .def_readonly("text", &as::Text::text)
      .def_readonly("name", &as::Text::name)
      .def_readonly("anchor", &as::Text::anchor)
      .def_readonly("font", &as::Text::font)
      .def_readonly("orientation", &as::Text::orientation)
      .def_readonly("justification", &as::Text::justification)
      .def_readonly("colour", &as::Text::colour)
      .def_readonly("hidden", &as::Text::hidden)
      .def_readonly("mirrored", &as::Text::mirrored)
      .def_readonly("frame", &as::Text::frame);
  py::class_<as::PinTextStyle>(m, "PinTextStyle")
      .def_readonly("margin", &as::PinTextStyle::margin)
      .def_readonly("font", &as::PinTextStyle::font)
      .def_readonly("colour", &as::PinTextStyle::colour);
  py::class_<as::Pin>(m, "Pin")
      .def_property_readonly("kind", [](const as::Pin&) { return "pin"; })
      .def_readonly("designator", &as::Pin::designator)
      .def_readonly("name", &as::Pin::name)
      .def_readonly("display_name", &as::Pin::display_name)
      .def_readonly("overline", &as::Pin::overline)
      .def_readonly("electrical_type", &as::Pin::electrical_type)
      .def_readonly("position", &as::Pin::electrical_end)
      .def_readonly("body_end", &as::Pin::body_end)
      .def_readonly("length", &as::Pin::length)
      .def_readonly("orientation", &as::Pin::orientation)
      .def_readonly("hidden", &as::Pin::hidden)
      .def_readonly("show_name", &as::Pin::show_name)
      .def_readonly("show_designator", &as::Pin::show_designator)
      .def_readonly("colour", &as::Pin::colour)
      .def_readonly("description", &as::Pin::description)
      .def_readonly("inner_edge", &as::Pin::inner_edge)
      .def_readonly("outer_edge", &as::Pin::outer_edge)
      .def_readonly("inside", &as::Pin::inside)
      .def_readonly("outside", &as::Pin::outside)
      .def_property_readonly("part", [](const as::Pin& pin) -> std::optional<int> {
        // An owner_part of zero or less gives None. This is the part-0 case of pins that every
        // part draws. Parts 1 and up give their number.
        if (pin.owner_part <= 0) return std::nullopt;
        return pin.owner_part;
      })
      // What the pin streams add; most pins have none of it (a null `extras`).
      .def_property_readonly("functions", [](const as::Pin& pin) { return extras_of(pin).functions; })
      .def_property_readonly("selected_functions",
                             [](const as::Pin& pin) { return extras_of(pin).selected_functions; })
      .def_property_readonly("package_length", [](const as::Pin& pin) { return extras_of(pin).package_length; })
      .def_property_readonly("symbol_line_width",
                             [](const as::Pin& pin) { return extras_of(pin).symbol_line_width; })
      .def_property_readonly("name_style", [](const as::Pin& pin) { return extras_of(pin).name_style; })
      .def_property_readonly("designator_style",
                             [](const as::Pin& pin) { return extras_of(pin).designator_style; });

  // ---- A drawing: one part and display mode as its author drew it.
  py::class_<HeldDrawing, std::shared_ptr<HeldDrawing>>(m, "Drawing")
      .def_property_readonly("component", [](const HeldDrawing& h) { return text(h.drawing.component); })
      .def_property_readonly("storage_name", [](const HeldDrawing& h) { return text(h.drawing.storage_name); })
      .def_property_readonly("description", [](const HeldDrawing& h) { return text(h.drawing.description); })
      .def_property_readonly("part", [](const HeldDrawing& h) { return h.drawing.part; })
      .def_property_readonly("part_count", [](const HeldDrawing& h) { return h.drawing.part_count; })
      .def_property_readonly("display_mode", [](const HeldDrawing& h) { return h.drawing.display_mode; })
      .def_property_readonly("display_mode_count",
                             [](const HeldDrawing& h) { return h.drawing.display_mode_count; })
      .def_property_readonly("footprints", [](const HeldDrawing& h) { return h.drawing.footprints; })
      .def_property_readonly("system_font", [](const HeldDrawing& h) { return h.drawing.system_font; })
      .def_property_readonly("items",
                             [](py::object self) {
                               // `self` is kept as a py::object so that every item can name it as
                               // its parent, which keeps the held drawing alive.
                               const auto& held = self.cast<const HeldDrawing&>();
                               // The list is made at its final length and filled by index, in the
                               // drawing's item order.
                               py::list items(held.drawing.items.size());
                               std::size_t i = 0;
                               for (const as::DrawingItem& item : held.drawing.items) {
                                 items[i++] = item_object(item, self);
                               }
                               return items;
                             })
      .def_property_readonly("bounds",
                             [](const HeldDrawing& h) {
                               // The frame is recomputed by drawing onto a FrameCanvas on each
                               // access; nothing is cached. Only the frame passed to begin is read
                               // back.
                               FrameCanvas canvas;
                               without_gil([&] { as::draw_drawing(h.drawing, canvas); });
                               const as::Frame& f = canvas.frame;
                               return Bounds{f.x, f.y, f.width, f.height};
                             })
      .def("svg",
           [](const HeldDrawing& h) { return text(without_gil([&] { return drawn_svg(h.drawing); })); })
      .def("json",
           [](const HeldDrawing& h) {
             return text(without_gil([&] { return as::drawing_document_text(h.drawing); }));
           })
      .def(
          "png",
          [](const HeldDrawing& h, int size) {
            const std::string png = without_gil([&] {
              // The size is checked inside without_gil, so an out-of-range size is raised as Error
              // with render_failed rather than a Python ValueError. For example, size 0 fails.
              if (size < 1 || size > companion::largest_png_size) {
                throw Failure{as::Error{as::ErrorCode::render_failed,
                                        "render PNG: the size must be 1 to " +
                                            std::to_string(companion::largest_png_size)}};
              }
              // Fonts are loaded before the first PNG is drawn. Later calls find them already
              // loaded.
              load_fonts_once();
              return value_or_raise(companion::drawing_png(h.drawing, size));
            });
            // The PNG's bytes are copied into a Python bytes object only after the GIL is back.
            return py::bytes(png);
          },
          py::arg("size") = companion::default_png_size)
      .def("pdf", [](const HeldDrawing& h) {
        // Follows the same pattern as png: fonts are loaded once, the drawing is rendered without
        // the GIL, and the bytes are copied afterwards.
        const std::string pdf = without_gil([&] {
          load_fonts_once();
          return value_or_raise(companion::drawing_pdf(h.drawing));
        });
        return py::bytes(pdf);
      });

  // ---- A component's symbol, and the preview of it.
  py::class_<SymbolFacts>(m, "Symbol")
      .def_property_readonly("name", [](const SymbolFacts& s) { return text(s.name); })
      .def_property_readonly("storage_name", [](const SymbolFacts& s) { return text(s.storage_name); })
      .def_property_readonly("description", [](const SymbolFacts& s) { return text(s.description); })
      .def_property_readonly("part_count", [](const SymbolFacts& s) { return s.part_count; })
      .def_property_readonly("footprints", [](const SymbolFacts& s) { return s.footprints; })
      .def_property_readonly("parameters",
                             [](const SymbolFacts& s) {
                               // Names are decoded as they come. For a repeated name the first
                               // value wins, and the dict keeps the order of first appearance.
                               py::dict parameters;
                               for (const auto& [name, value] : s.parameters) {
                                 const py::str key = text(name);
                                 if (!parameters.contains(key)) parameters[key] = text(value);
                               }
                               return parameters;
                             })
      .def_property_readonly("pins",
                             [](py::object self) {
                               const auto& s = self.cast<const SymbolFacts&>();
                               py::list pins(s.pins.size());
                               for (std::size_t i = 0; i < s.pins.size(); ++i) {
                                 // reference_internal makes each Pin point into `s.pins` and keep
                                 // the Symbol object alive.
                                 pins[i] = py::cast(&s.pins[i],
                                                    py::return_value_policy::reference_internal, self);
                               }
                               return pins;
                             });

  m.def(
      "preview_svg",
      [](const SymbolFacts& symbol) {
        return text(without_gil([&] {
          // Reads the symbol again by storage name from the library the facts came from. A failure
          // is raised as Error.
          return as::render_symbol_svg(value_or_raise(symbol.library->symbol(symbol.storage_name)));
        }));
      },
      py::arg("symbol"));

  // ---- Components and libraries.
  py::class_<Component>(m, "Component")
      .def_property_readonly("storage_name", [](const Component& c) { return text(c.name.storage_name); })
      .def_property_readonly("full_name", [](const Component& c) { return text(c.name.full_name); })
      .def_property_readonly("description",
                             [](const Component& c) {
                               // Reads part 1, display mode 0, on every access just to get the
                               // description; nothing is cached on the Component.
                               return text(without_gil([&] {
                                 return value_or_raise(c.library->drawing(c.name.storage_name, {1, 0}))
                                     .description;
                               }));
                             })
      .def("__repr__", [](const Component& c) {
        // Uses Python's repr of the decoded names, so quotes and escapes follow Python's rules.
        return "Component(" + py::repr(text(c.name.storage_name)).cast<std::string>() + ", " +
               py::repr(text(c.name.full_name)).cast<std::string>() + ")";
      });

  py::class_<KicadResult>(m, "KicadExport")
      .def_property_readonly("text", [](const KicadResult& r) { return text(r.text); })
      .def_property_readonly("failures",
                             [](const KicadResult& r) {
                               py::list failures;
                               // Each failure becomes an Error instance, listed in order rather
                               // than raised.
                               for (const as::Error& e : r.failures) failures.append(error_object(e));
                               return failures;
                             })
      .def_readonly("notes", &KicadResult::notes);

  py::class_<PyLibrary>(m, "Library")
      .def_static(
          "from_bytes",
          [](py::buffer data) {
            // Accepts any buffer with one dimension and one-byte items, such as bytes, bytearray
            // or memoryview. Anything else raises TypeError.
            const py::buffer_info info = data.request();
            if (info.ndim != 1 || info.itemsize != 1) throw py::type_error("from_bytes takes bytes");
            // The span reads the caller's buffer in place. `info` holds that buffer for the whole
            // call, including the part run without the GIL.
            const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(info.ptr),
                                                      static_cast<std::size_t>(info.size));
            return without_gil([&] {
              // Opened once and held as const, so every object made from this library can share
              // it.
              return PyLibrary{std::make_shared<const as::Library>(
                  value_or_raise(as::Library::open_bytes(bytes)))};
            });
          },
          py::arg("data"))
      .def_static(
          "open",
          [](const py::object& path) {
            // The path is converted while the GIL is still held, because path_bytes calls into
            // Python.
            const std::string name = path_bytes(path);
            return without_gil([&] {
              return PyLibrary{
                  std::make_shared<const as::Library>(value_or_raise(as::Library::open_path(name)))};
            });
          },
          py::arg("path"))
      .def_property_readonly("components",
                             [](const PyLibrary& self) {
                               // Each Component shares the library and copies one name, in the
                               // library's own order.
                               std::vector<Component> components;
                               components.reserve(self.library->components().size());
                               for (const as::ComponentName& name : self.library->components()) {
                                 components.push_back(Component{self.library, name});
                               }
                               return components;
                             })
      .def(
          "symbol",
          [](const PyLibrary& self, const std::optional<std::string>& name) {
            // Leaving the name as None reads the first component.
            return read_symbol(self.library, name);
          },
          py::arg("name") = py::none())
      .def(
          "drawing",
          [](const PyLibrary& self, const std::optional<std::string>& name, int part,
             int display_mode) { return read_drawing(self.library, name, part, display_mode); },
          py::arg("name") = py::none(), py::arg("part") = 1, py::arg("display_mode") = 0)
      .def("kicad", [](const PyLibrary& self) { return text(kicad_export(*self.library).text); })
      .def("kicad_export", [](const PyLibrary& self) { return kicad_export(*self.library); })
      .def("edit", &writer_of)
      .def("__len__", [](const PyLibrary& self) { return self.library->components().size(); });

  // ---- Editing: a library written through the library writer.
  py::class_<PyWriter>(m, "LibraryWriter")
      .def(py::init<>())
      .def_static(
          "from_library",
          &writer_of,
          py::arg("library"))
      .def("empty_sharing_sources",
           [](PyWriter& w) {
             // The new writer is separate, with its own mutex. It is made from `w` while `w`'s
             // lock is held.
             auto held = std::make_unique<PyWriter>();
             held->writer = edit_writer(w, [](as::LibraryWriter& writer) { return writer.empty_sharing_sources(); });
             return held;
           })
      .def_property_readonly("components",
                             [](PyWriter& w) {
                               // The names are copied out under the lock, then decoded once the
                               // GIL is back and the lock released, as (storage name, full name)
                               // tuples.
                               const auto names = edit_writer(w, [](as::LibraryWriter& writer) { return writer.components(); });
                               py::list components;
                               for (const as::ComponentName& name : names) {
                                 components.append(py::make_tuple(text(name.storage_name), text(name.full_name)));
                               }
                               return components;
                             })
      .def(
          "add_component",
          [](PyWriter& w, const PyLibrary& source, const std::optional<std::string>& name) {
            // Only this writer's lock is taken. The source library is only read, as PyLibrary is
            // never changed.
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.add_component(*source.library, choice_of(name));
            }));
          },
          py::arg("library"), py::arg("name") = py::none())
      .def(
          "remove",
          [](PyWriter& w, const std::string& name) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) { return writer.remove_component(name); }));
          },
          py::arg("name"))
      .def(
          "rename",
          [](PyWriter& w, const std::string& name, const std::string& full_name) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.rename_component(name, full_name);
            }));
          },
          py::arg("name"), py::arg("full_name"))
      .def(
          "move",
          [](PyWriter& w, const std::string& name, std::size_t position) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.move_component(name, position);
            }));
          },
          py::arg("name"), py::arg("position"))
      .def(
          "set_description",
          [](PyWriter& w, const std::string& name, const std::string& description) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.set_description(name, description);
            }));
          },
          py::arg("name"), py::arg("description"))
      .def(
          "set_parameter",
          [](PyWriter& w, const std::string& name, const std::string& parameter, const std::string& value,
             std::optional<bool> shown) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              // A `shown` of None is passed on as an empty std::optional in the Parameter.
              return writer.set_parameter(name, as::Parameter{parameter, value, shown});
            }));
          },
          py::arg("name"), py::arg("parameter"), py::arg("value"), py::arg("shown") = py::none())
      .def(
          "show_parameter",
          [](PyWriter& w, const std::string& name, const std::string& parameter, bool shown) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.show_parameter(name, parameter, shown);
            }));
          },
          py::arg("name"), py::arg("parameter"), py::arg("shown"))
      .def(
          "remove_parameter",
          [](PyWriter& w, const std::string& name, const std::string& parameter) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.remove_parameter(name, parameter);
            }));
          },
          py::arg("name"), py::arg("parameter"))
      .def(
          "set_footprint",
          [](PyWriter& w, const std::string& name, const std::string& footprint) {
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) {
              return writer.set_footprint(name, footprint);
            }));
          },
          py::arg("name"), py::arg("footprint"))
      .def(
          "write",
          [](PyWriter& w, const py::object& path) {
            // The path is converted before the GIL is released and the lock taken.
            const std::string name = path_bytes(path);
            done_or_raise(edit_writer(w, [&](as::LibraryWriter& writer) { return writer.write_path(name); }));
          },
          py::arg("path"))
      .def("to_bytes", [](PyWriter& w) {
        // The library's bytes are written under the lock, then copied into a Python bytes object
        // once the GIL is back.
        const std::vector<std::uint8_t> bytes =
            edit_writer(w, [](as::LibraryWriter& writer) { return value_or_raise(writer.write_bytes()); });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      });
}
