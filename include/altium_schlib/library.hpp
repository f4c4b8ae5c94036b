// altium_schlib: a library opened once, for reading any number of its components.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <altium_schlib/altium_schlib.hpp>
#include <altium_schlib/drawing.hpp>
#include <altium_schlib/symbol.hpp>

namespace altium_schlib {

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

  /// The component with this storage name (any letter case) or full name, as
  /// `parse_altium_schlib_component` chooses it and with its messages.
  [[nodiscard]] std::expected<Symbol, Error> symbol(std::string_view name) const;

  /// The first component's symbol; fails as `parse_altium_schlib_bytes` does.
  [[nodiscard]] std::expected<Symbol, Error> first_symbol() const;

  /// One part (1..part count) and display mode (0..count-1) of a component as drawn; an empty
  /// name means the first component. Fails as `symbol` does for the name, or with
  /// "no part {N} in component {name} (it has {K})" or
  /// "no display mode {M} in component {name} (it has {K})".
  [[nodiscard]] std::expected<Drawing, Error> drawing(std::string_view name, int part = 1,
                                                      int display_mode = 0) const;

  /// The size in bytes of a component's records (its Data stream), as the compound file states
  /// it, without reading them: what a caller with a budget checks first. An empty name means the
  /// first component. Fails as `drawing` does for the name, or with
  /// "open /{storage name}/Data: {cause}".
  [[nodiscard]] std::expected<std::uint64_t, Error> record_bytes(std::string_view name) const;

  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();

  struct State;  // defined inside the library

 private:
  explicit Library(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace altium_schlib
