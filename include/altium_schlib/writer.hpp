// altium_schlib: libraries that can be changed. A LibraryWriter gathers components (copied from
// opened libraries or made from their records), edits them, and writes a library file. What is
// not changed is copied byte for byte. No third-party header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <altium_schlib/error.hpp>
#include <altium_schlib/library.hpp>

namespace altium_schlib {

/// Where a written library goes, piece by piece: the pieces joined are the whole file.
class ALTIUM_SCHLIB_API ByteSink {
 public:
  virtual ~ByteSink();
  virtual void write(std::span<const std::uint8_t> piece) = 0;
  /// True once writing has failed, so that the rest need not be made; asked between pieces.
  /// False unless the sink says otherwise.
  [[nodiscard]] virtual bool failed() const noexcept;
};

/// A property record of a new component: its keys and values in the order they are written.
/// Values are UTF-8; one that is not ASCII is written in the library's 8-bit code page (a
/// character it lacks as "?") under its key, after the same text in UTF-8 under "%UTF8%" and
/// the key, unless the record gives that key itself. Neither keys nor values may hold "|" or
/// NUL, nor a key "=".
struct PropertyRecordFields {
  std::vector<std::pair<std::string, std::string>> properties{};
};

/// A binary record of a new component (a pin record), its body as it is written: the kind byte
/// (2 for a pin) first. A pin record that ends right after its designator gets the three empty
/// texts real libraries write after it (without them KiCad's importer refuses the library).
struct BinaryRecord {
  std::vector<std::uint8_t> body{};
};

/// One record of a new component's Data stream.
using ComponentRecord = std::variant<PropertyRecordFields, BinaryRecord>;

/// A component made from its records. The first record is the component record (RECORD=1);
/// the description (ComponentDescription) and the part count (PartCount) written in the
/// library's header are read from it. The full name is the component's name in the library
/// (LibReference of its record, kept as given).
struct NewComponent {
  std::string full_name{};
  std::vector<ComponentRecord> records{};
};

/// A parameter of a component: a parameter record (RECORD=41) with its name and value, shown
/// on the symbol or hidden; with no visibility given, a parameter that exists keeps its own and a
/// new one is hidden, so that a field added for a bill of materials does not change the drawing.
struct Parameter {
  std::string name{};
  std::string value{};
  std::optional<bool> shown{};
};

/// Gathers the components of a library to be written, and writes it.
///
/// Components come from opened libraries (every stream of the component's storage copied byte
/// for byte, with the images it draws and the fonts its texts name) or from their records.
/// Edits rewrite the component's Data stream record by record: records an edit does not touch
/// keep their bytes, a changed property record keeps every key in order and letter case with
/// only the changed values replaced. Components are named by a ComponentChoice as in a
/// Library: a storage name as it would be written (any letter case) or, failing that, a full
/// name; the first listed wins.
///
/// The written file is a compound file of version 3 whose bytes depend on the components alone
/// (no time, no address): the same writer writes the same bytes. A component copied from a
/// library keeps its storage name while it is free; any other gets its full name cut to 31
/// UTF-16 units with `/ \ : !` written as `_`, made unique with "~2", "~3", ... (cut again to
/// fit), and the root's SectionKeys stream maps a storage name that differs from the full name.
/// The header (FileHeader) keeps every key of the first source library in order, its component
/// list (CompCount, LibRef, CompDescr, PartCount and aliases per component, and the binary list
/// of names after the record where that library has one), Weight (the records of the library,
/// plus one) and font table (the first library's fonts, then those of later libraries' texts,
/// whose FontID values are renumbered to match) rebuilt only when they change; a library
/// written back unchanged keeps its FileHeader, Storage and SectionKeys streams byte for byte.
/// A library made from nothing (or whose first library's header is no header record) gets the
/// keys, order and spelling of the headers of recent real libraries: HEADER, Weight,
/// MinorVersion=9, one font (Times New Roman, 10 points), UseMBCS, IsBOC, SheetStyle,
/// BorderOn, SheetNumberSpaceSize, AreaColor, SnapGridOn, SnapGridSize, VisibleGridOn,
/// VisibleGridSize, CustomX, CustomY, UseCustomSheet, ReferenceZonesOn, Display_Unit, the
/// component list and the binary list of names; no UniqueID, which would have to be random.
/// Component storages are ordered by name in the file; the order of the components is the
/// header's list (readers that list storages list them in name order).
///
/// Every function fails with an `Error` and never throws but for std::bad_alloc; a failed edit
/// changes nothing. Not for use by several threads at once.
class ALTIUM_SCHLIB_API LibraryWriter {
 public:
  /// A writer of an empty library.
  LibraryWriter();

  /// A writer holding every component of `library` in its order, with its header: writing it
  /// unchanged gives the same streams and header record. Fails as `add_component` fails.
  [[nodiscard]] static std::expected<LibraryWriter, Error> from_library(const Library& library);

  /// A writer of an empty library that knows the libraries this one has met: its header comes
  /// from the first of them, as this one's does, and adding components from them again reads
  /// nothing of theirs but the components (so writing each component of a large library on
  /// its own costs in proportion to the library, not to its square). Writers made so may be
  /// used on different threads.
  [[nodiscard]] LibraryWriter empty_sharing_sources() const;

  /// The components as they would be written now and read back: storage name and full name,
  /// in order. A full name that its storage name does not give is kept in the root's
  /// SectionKeys stream, which readers take without the white space around it (and not at all
  /// when nothing is left: the storage name is then the full name).
  [[nodiscard]] std::vector<ComponentName> components() const;

  /// Appends a copy of the chosen component of `source` (which may go away afterwards): every
  /// stream of its storage, the images its Data stream draws from the library's storage of
  /// embedded files, and its fonts. Fails as `source.symbol` fails for the choice, with
  /// "open /{storage name}/{stream}: {cause}" for a stream that cannot be read, with
  /// "/{storage name}/{stream} runs past the end of the file (the file is cut short)" for one
  /// that the file ends inside (its missing bytes are never written as data), or with
  /// `cannot_write` "component {full name} cannot be copied: {cause}".
  [[nodiscard]] std::expected<void, Error> add_component(const Library& source,
                                                         ComponentChoice component);

  /// Appends a component made from its records. Fails with `cannot_write` when the first
  /// record is not a component record (RECORD=1), or a key or value cannot be written.
  [[nodiscard]] std::expected<void, Error> add_component(NewComponent component);

  /// Removes the chosen component. Fails with `no_such_component` "no component {name} in
  /// the library being written" (as every edit below for a name nothing has).
  [[nodiscard]] std::expected<void, Error> remove_component(ComponentChoice component);

  /// Gives the chosen component a new full name (LibReference and the header's list); its
  /// storage is named anew from it. Fails with `cannot_write` for an empty name or one holding
  /// "|" or NUL.
  [[nodiscard]] std::expected<void, Error> rename_component(ComponentChoice component,
                                                            std::string_view full_name);

  /// Moves the chosen component to `position` (0-based; past the end: last).
  [[nodiscard]] std::expected<void, Error> move_component(ComponentChoice component,
                                                          std::size_t position);

  /// Sets ComponentDescription of the component record (and the header's list); an empty text
  /// keeps the key with an empty value where it was, and adds none.
  [[nodiscard]] std::expected<void, Error> set_description(ComponentChoice component,
                                                           std::string_view description);

  /// Changes the value and visibility of the component's parameter of that name (compared in
  /// any ASCII letter case; the first one), or adds a parameter record after the last
  /// parameter (or after the designator) when it has none.
  [[nodiscard]] std::expected<void, Error> set_parameter(ComponentChoice component,
                                                         const Parameter& parameter);

  /// Shows or hides the component's parameters of that name (any ASCII letter case), their
  /// values kept. Fails with `no_such_component` "no parameter {name} in component {full name}"
  /// when it has none.
  [[nodiscard]] std::expected<void, Error> show_parameter(ComponentChoice component,
                                                          std::string_view name, bool shown);

  /// Removes the component's parameter records of that name (any ASCII letter case). Fails
  /// with `no_such_component` "no parameter {name} in component {full name}" when it has none.
  [[nodiscard]] std::expected<void, Error> remove_parameter(ComponentChoice component,
                                                            std::string_view name);

  /// Sets the component's current PCB footprint: replaces the model name of its current
  /// footprint model, or adds a footprint model (and the implementation list real libraries
  /// keep it in) when it has none.
  [[nodiscard]] std::expected<void, Error> set_footprint(ComponentChoice component,
                                                         std::string_view footprint);

  /// Writes the library to `sink`. Fails with `cannot_write` when the library cannot be held
  /// by a compound file ("library too large: ...") or two components would share a full name
  /// the header cannot tell apart, and with `write_failed` "write: the sink failed" when the
  /// sink fails. Nothing is written after a failure is found; a file is only begun once it is
  /// known to be whole.
  [[nodiscard]] std::expected<void, Error> write(ByteSink& sink) const;

  /// The written library's bytes; fails as `write` fails.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> write_bytes() const;

  /// Writes the library to the file at `path` atomically: a temporary file in the same folder,
  /// flushed to disk, then renamed over `path`; on failure the temporary file is removed and
  /// `path` is as it was. Fails as `write` fails, or with `write_failed` "write {path}: {cause}".
  [[nodiscard]] std::expected<void, Error> write_path(std::string_view path) const;

  LibraryWriter(LibraryWriter&&) noexcept;
  LibraryWriter& operator=(LibraryWriter&&) noexcept;
  ~LibraryWriter();

  struct State;  // defined inside the library

 private:
  explicit LibraryWriter(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace altium_schlib
