// What an opened Library holds, for the library's own code (the symbol and drawing readers):
// the file's bytes, the compound file checked once over them, and the components listed once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/error.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "cfb/compound_file.hpp"
#include "lib/library/read_file.hpp"
#include "lib/model/drawing_reader.hpp"
#include "lib/model/pin_streams.hpp"
#include "lib/records/font_table.hpp"

namespace altium_schlib {

namespace detail {

/// The failure of a stream at `path` ("/NAME/Data") that the file ends inside:
/// "{path} runs past the end of the file (the file is cut short)".
[[nodiscard]] Error stream_past_file_end(std::string_view path);

}  // namespace detail

/// An opened library. `components[i]` (storage and full name) is component i, in listing
/// order; every function taking a component index wants one below `components.size()`.
/// Nothing is cached: every const member may run on several threads at once. Hidden: a shared
/// library exports the handle's own functions only.
struct [[gnu::visibility("hidden")]] Library::State {
  /// Whether opening reads the full names from the root's SectionKeys stream; without them
  /// every full name is the storage name until `read_full_names`. The parses of one component
  /// skip them: the first component needs none, a named one only when no storage has the name.
  enum class FullNames : bool { skip, read };

  /// Opens `bytes`, which must outlive the state (the bytes are not copied): the signature,
  /// the compound file's checks, the component storages and (with FullNames::read) their full
  /// names. Fails with "not an OLE2 compound document (bad magic)" or "open OLE2: {cause}".
  /// Throws std::bad_alloc.
  [[nodiscard]] static std::expected<State, Error> open(std::span<const std::uint8_t> bytes,
                                                        FullNames full_names);

  /// `open` with the full names over bytes the state then owns (the Library's copy or its
  /// file read whole), with the indices that make `find` take logarithmic time and the font
  /// table of the FileHeader (empty when that stream is missing or unreadable).
  [[nodiscard]] static std::expected<State, Error> open(detail::FileImage image);

  /// Replaces the full name of each component that the root's SectionKeys stream maps. The
  /// stream is an index kept beside the components, so when it is missing, not a stream or
  /// unreadable, only the full names suffer: this never fails. Throws std::bad_alloc.
  void read_full_names();

  /// The index of the component named `name`: a storage name compared as the compound file
  /// compares names (any letter case), else a full name compared byte for byte; the first
  /// listed wins. Fails with "no component {name} in SchLib" (the name with ill-formed UTF-8
  /// replaced by U+FFFD). Throws std::bad_alloc.
  [[nodiscard]] std::expected<std::size_t, Error> find(std::string_view name) const;

  /// The index of the chosen component: by name as `find` finds it, or the first (failing with
  /// "no component storages found in SchLib" when there is none).
  [[nodiscard]] std::expected<std::size_t, Error> choose(ComponentChoice component) const;

  /// Where component `index`'s Data stream is: fails with "open /{storage name}/Data: {cause}".
  [[nodiscard]] std::expected<cfb::StreamHandle, Error> open_data(std::size_t index) const;

  /// What reading a Data stream does when the file ends inside it (a file cut short, such as a
  /// download that stopped): read its missing tail as the working image's 0xFF fill, as the
  /// symbol (the preview's reading) always has, or refuse it, so that a drawing is never a
  /// part of the component passed off as the whole.
  enum class PastFileEnd : bool { filled, refused };

  /// The bytes of component `index`'s Data stream, a view of the image or of `storage` (when
  /// the stream's sectors are not contiguous); valid while the state and `storage` are.
  /// Fails with "open /{storage name}/Data: {cause}", the stream's read failure ("failed to
  /// fill whole buffer", ...) or, with PastFileEnd::refused, "/{storage name}/Data runs past
  /// the end of the file (the file is cut short)". Throws std::bad_alloc.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> data_stream(
      std::size_t index, std::vector<std::uint8_t>& storage, PastFileEnd past_end) const;

  /// The bytes of the root's FileHeader stream (the library's header record, with its font
  /// table), viewed as `data_stream` views; fails with "open /FileHeader: {cause}" or the
  /// stream's read failure. Throws std::bad_alloc.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error> file_header(
      std::vector<std::uint8_t>& storage) const;

  /// One part and display mode of the chosen component, as `Library::drawing` reads it: with
  /// `pins`, its pins handed to it rather than kept. Never throws.
  [[nodiscard]] std::expected<Drawing, Error> drawing(ComponentChoice component, PartChoice part,
                                                      PinSink* pins) const;

  /// Gives the embedded images of `drawing` their stored files from the root's Storage stream.
  /// A missing or unreadable stream only leaves them without: the image is then drawn as one
  /// that is not embedded, and the rest of the drawing is whole. Throws std::bad_alloc.
  void attach_images(Drawing& drawing) const;

  /// What the pin streams beside component `index`'s Data (whose bytes are `data`) add to its
  /// pins (detail::read_pin_streams). A stream that is missing or unreadable adds nothing: the
  /// pins are then drawn from their records alone. Throws std::bad_alloc.
  [[nodiscard]] std::vector<detail::PinAdditions> pin_additions(
      std::size_t index, std::span<const std::uint8_t> data) const;

  /// Component `index`'s symbol; fails as `data_stream` or `detail::read_symbol` fails.
  /// Throws std::bad_alloc.
  [[nodiscard]] std::expected<Symbol, Error> symbol(std::size_t index) const;

  /// Display mode `display_mode` of every part of component `index`, read in one walk; fails as
  /// `data_stream` or `detail::read_every_part` fails. Throws std::bad_alloc.
  [[nodiscard]] std::expected<detail::EveryPart, Error> every_part(std::size_t index,
                                                                   int display_mode) const;

  // Which opening of a library this is: distinct for every library opened in the process, so
  // that a writer that met a library before knows it again even where a later library has
  // taken the memory of one gone. Only compared, never used to find anything.
  std::uint64_t opening = 0;
  // The fonts that texts name by id, read once: the FileHeader's first record lists every
  // component too, so reading it for each drawing would cost in proportion to the library.
  detail::FontTable fonts{};
  detail::FileImage owned{};                // the bytes, when the state owns them; else empty
  cfb::CompoundFile file;                   // refers to `owned` or to the bytes opened
  std::vector<ComponentName> components{};  // in listing order
  // The directory entry a search by each component's name finds (cfb::ChildEntry's
  // found_by_name), by component index: its Data stream is found below it without searching the
  // root's sibling tree, which may be one long chain.
  std::vector<std::uint32_t> storage_entries{};
  // Made only by the owning `open` (a single lookup is cheaper as a scan): `find` then searches
  // by halves. Indices into `components` in compound-file name order of the storage names,
  // ties in listing order; empty when that is the listing order, as in a sound file.
  bool indexed = false;
  std::vector<std::size_t> by_storage_name{};
  // The components whose full name is not their storage name, by full name byte for byte, ties
  // in listing order.
  std::vector<std::size_t> by_full_name{};
};

namespace detail {

/// The state of a Library, for the library's own code that works on whole libraries.
struct [[gnu::visibility("hidden")]] LibraryAccess {
  [[nodiscard]] static const Library::State& state(const Library& library) noexcept {
    return *library.state_;
  }
};

}  // namespace detail
}  // namespace altium_schlib
