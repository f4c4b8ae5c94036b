// Whole libraries built in code, each a compound file with components of pins: the one home of
// the tests' libraries with pins, on the record builder's pin records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"
#include <utility>
#include <vector>

namespace test_support {

/// A library whose one component `name` has `left` pins on the left and `right` on the right.
[[nodiscard]] std::vector<std::uint8_t> library_with_pins(const std::string& name, int left,
                                                          int right);
/// How a pin record of `library_of_dense_pins` is stored.
enum class DensePin : bool {
  whole,      // every field, no name and no designator: 32 bytes with its header, the least a
              // whole record takes
  kind_only,  // the kind byte alone (5 bytes with its header): read as a pin of every field 0
};

/// A library whose component "DENSE" has `count` pins stored as `form` says, two columns of
/// pins facing each other: the densest pins a library holds; listed after it, `others`
/// components "D0000000", "D0000001", ... of `each` such pins.
[[nodiscard]] std::vector<std::uint8_t> library_of_dense_pins(int count, DensePin form,
                                                              int others = 0, int each = 0);

/// A library of three component storages, listed in the compound file's name order: "QX" (no
/// pins, so the first component cannot be drawn), "U1" (2 pins) and "U2" (3 pins), with the
/// full names "Empty part", "Op Amp" and "Comparator" from the SectionKeys stream.
[[nodiscard]] std::vector<std::uint8_t> library_of_three();

/// A library whose component has no pin record ("no pins parsed from component EMPTY").
[[nodiscard]] std::vector<std::uint8_t> library_without_pins();

/// A component of `library_of_components`: its storage name, full name (in SectionKeys when it
/// differs), description, pins (name, designator), all on the left, and shown parameters; or a
/// storage without a Data stream, which no output can be made of.
struct TestComponent {
  std::string storage_name;
  std::string full_name;
  std::string description{};
  std::vector<std::pair<std::string, std::string>> pins{};
  std::vector<std::pair<std::string, std::string>> parameters{};  // name, value
  bool without_data = false;
  int parts = 1;  // with more than one, pin i belongs to part 1 + i % parts
  int display_modes = 1;
  /// When above 0, the parts the component record claims instead of `parts` (a forged count).
  std::int64_t claimed_parts = 0;
};

/// A library holding these components, listed in the compound file's name order.
[[nodiscard]] std::vector<std::uint8_t> library_of_components(const std::vector<TestComponent>& components);

/// A library of `count` small components "C0000000", "C0000001", ..., each with one pin, its
/// storages linked as `shape` says (a chain: the root's sibling tree one entry deep per
/// component). Each component costs about 380 bytes of file.
[[nodiscard]] std::vector<std::uint8_t> library_of_small_components(std::uint32_t count,
                                                                   SiblingShape shape);

/// A library of one component "ZIGZAG" drawing `lines` polylines of `points` points each,
/// zig-zagging inside a 100-mil box with the widest stroke, every other one dashed.
[[nodiscard]] std::vector<std::uint8_t> library_of_zigzags(int lines, int points);

/// A library of one component "STACK" drawing `count` filled rectangles of 1,000 mils a side
/// that overlap each other, each shifted by 10 mils from the one before (50 places, then again).
[[nodiscard]] std::vector<std::uint8_t> library_of_rectangles(int count);

/// A file in a library's storage of embedded files, under `name` (a Windows path, say).
struct EmbeddedFile {
  std::string name;
  std::vector<std::uint8_t> stored;  // as the storage holds it: a zlib stream (zlib_stored)
};

/// `bytes` as a zlib stream (RFC 1950) of stored deflate blocks: not compressed, and any
/// inflater reads it.
[[nodiscard]] std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> bytes);

/// A stream of stored entries: the header record "|HEADER={header}|Weight=N" and a record per
/// entry (0xD0, the name's length and bytes, the stored size as u32le, the stored bytes), each
/// after a 4-byte header of its length (24 bits) and kind (top byte).
[[nodiscard]] std::vector<std::uint8_t> stored_entries(std::string_view header,
                                                       const std::vector<EmbeddedFile>& entries);

/// The bytes of a library's Storage stream: `stored_entries("Icon storage", files)`.
[[nodiscard]] std::vector<std::uint8_t> image_storage(const std::vector<EmbeddedFile>& files);

/// A pin stream beside a component's Data (PinFrac, PinFunctionData, ...): `stored_entries`
/// headed by the stream's name, each entry keyed by a pin's index and stored as `zlib_stored`.
[[nodiscard]] std::vector<std::uint8_t> pin_stream(
    std::string_view name, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& entries);

/// An entry of the pin streams that hold texts: the byte count as u32le, then `text` (ASCII
/// and characters of the Basic Multilingual Plane) in UTF-16LE.
[[nodiscard]] std::vector<std::uint8_t> pin_property_text(std::u16string_view text);

/// A library of one component "PINS" with `pins` (in its Data stream, after its component record)
/// and beside its Data the streams `streams` (name, bytes); its FileHeader names the fonts 1
/// (Times New Roman 10) and 2 (Arial 6 bold).
[[nodiscard]] std::vector<std::uint8_t> library_with_pin_streams(
    const std::vector<PinRecord>& pins,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams);

/// A library of one component "LOGO" drawing the property records `records` (each ending in
/// its 0x00) and one pin, with the root stream "Storage" holding `storage` when it is not empty.
[[nodiscard]] std::vector<std::uint8_t> library_with_storage(const std::vector<std::string>& records,
                                                             const std::vector<std::uint8_t>& storage);

}  // namespace test_support
