// altium_schlib: a library opened once, for reading any number of its components.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <altium_schlib/drawing.hpp>
#include <altium_schlib/error.hpp>
#include <altium_schlib/symbol.hpp>

namespace altium_schlib {

namespace detail {
struct LibraryAccess;  // the library's own code
}  // namespace detail

/// The largest library file that is read: 1 GiB. Real libraries are far smaller (the largest
/// met are tens of megabytes), and reading one takes memory a few times its size; a larger
/// file, or a FIFO or device that delivers more, fails with "read .SchLib {path}: more than
/// 1073741824 bytes, the most a library may have" before it fills memory.
inline constexpr std::uint64_t most_library_bytes = std::uint64_t{1} << 30;

/// The type of `first_component`.
struct FirstComponent {
  explicit constexpr FirstComponent() = default;
};

/// Chooses the first component in a lookup: `library.drawing(first_component)`.
inline constexpr FirstComponent first_component{};

/// Which component a lookup reads: one by name, or `first_component`. A name is a storage name
/// (compared as the compound file compares names, so in any letter case) or, failing that, a
/// full name (compared exactly; the first listed wins); an empty name is a name like any other.
/// The choice refers to the name's characters: they must outlive the lookup.
class ComponentChoice {
 public:
  constexpr ComponentChoice(FirstComponent) noexcept {}                              // NOLINT
  constexpr ComponentChoice(std::string_view name) noexcept : name_(name) {}         // NOLINT
  constexpr ComponentChoice(const char* name) noexcept : name_(name) {}              // NOLINT
  constexpr ComponentChoice(const std::string& name) noexcept : name_(name) {}       // NOLINT

  /// The name; none for the first component.
  [[nodiscard]] constexpr std::optional<std::string_view> name() const noexcept { return name_; }

 private:
  std::optional<std::string_view> name_{};
};

/// Takes the pins of a drawing one at a time, as `Library::drawing` reads them: for a program
/// that keeps less of each pin than the model does, since a component may have millions.
class ALTIUM_SCHLIB_API PinSink {
 public:
  virtual ~PinSink();
  /// The drawing's next pin, in stream order. May throw std::bad_alloc: the reading then fails
  /// with "out of memory".
  virtual void pin(Pin&& pin) = 0;
};

/// An opened library: the compound file checked once, its components listed once. It owns a copy
/// of the file's bytes, so what it was opened from may go away. Reading a component never
/// throws; running out of memory is the error "out of memory". A Library is movable, not copyable;
/// its member functions are const and may be called from several threads at once.
class ALTIUM_SCHLIB_API Library {
 public:
  /// Opens a library file image held in memory (the bytes are copied). Fails as
  /// `list_altium_schlib_components` fails.
  [[nodiscard]] static std::expected<Library, Error> open_bytes(std::span<const std::uint8_t> bytes);

  /// Reads and opens the file at `path`; fails as `parse_altium_schlib_path` fails to read it.
  [[nodiscard]] static std::expected<Library, Error> open_path(std::string_view path);

  /// Every component, exactly as `list_altium_schlib_components` lists them.
  [[nodiscard]] const std::vector<ComponentName>& components() const noexcept;

  /// The chosen component's symbol: by name as `parse_altium_schlib_component` chooses it and
  /// with its messages, or the first as `parse_altium_schlib_bytes` reads it.
  [[nodiscard]] std::expected<Symbol, Error> symbol(ComponentChoice component) const;

  /// One part and display mode of the chosen component as drawn. Fails as `symbol` does for the
  /// choice, or with "no part {N} in component {name} (it has {K})" or
  /// "no display mode {M} in component {name} (it has modes 0-{K-1})", or "(it has mode 0
  /// only)". Unlike `symbol`, it refuses a component whose Data stream the file ends inside (a
  /// file cut short): "/{storage name}/Data runs past the end of the file (the file is cut
  /// short)", ErrorCode::damaged_library.
  [[nodiscard]] std::expected<Drawing, Error> drawing(ComponentChoice component,
                                                      PartChoice part = {}) const;

  /// The same drawing, but each of its pins is handed to `pins` as it is read instead of kept
  /// among the items: the items are the drawing's other records, in stream order. When the
  /// reading fails, the pins handed over until then belong to no drawing.
  [[nodiscard]] std::expected<Drawing, Error> drawing(ComponentChoice component, PartChoice part,
                                                      PinSink& pins) const;

  /// The size in bytes of the chosen component's records (its Data stream), as the compound file
  /// states it, without reading them: what a caller with a budget checks first. Fails as
  /// `drawing` does for the choice, or with "open /{storage name}/Data: {cause}".
  [[nodiscard]] std::expected<std::uint64_t, Error> record_bytes(ComponentChoice component) const;

  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();

  struct State;  // defined inside the library

 private:
  friend struct detail::LibraryAccess;
  explicit Library(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace altium_schlib
