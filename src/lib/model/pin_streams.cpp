/*
 * Decodes the pin streams' entries into one PinAdditions per pin index and lays them onto decoded
 * pins. read_pin_streams walks each present stream's stored entries and ties each to a pin by its
 * key. It inflates each entry into one reused buffer under a shared budget and passes the bytes to
 * read_pin_entry, which reads them by stream as fractions, text styles or a property text.
 * apply_pin_additions then gives one pin its additions.
 */
#include "lib/model/pin_streams.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "cfb/byte_cursor.hpp"
#include "cfb/text.hpp"
#include "lib/model/drawing_items.hpp"
#include "lib/records/pin_name.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/stored_entries.hpp"
#include "lib/records/zlib_inflate.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

// Fractions are in 1/100,000 of the record's 10-mil unit: 10,000 make a mil.
constexpr std::int64_t fraction_units = 100000;
// A margin of 25000 fractions reads as 2.5 mil.
constexpr std::int64_t fractions_per_mil = 10000;

// The direction from the body end to the electrical end, per orientation quarter turn.
constexpr int direction_x[4] = {1, 0, -1, 0};
// Indexed by quarter turns: 0 points along +x, 1 along +y, 2 along -x, 3 along -y.
constexpr int direction_y[4] = {0, 1, 0, -1};

std::optional<std::int32_t> i32le(cfb::ByteCursor& cursor) noexcept {
  const auto value = cursor.u32le();
  if (!value) return std::nullopt;
  // The bits are kept, so 0xFFFFFFFF reads as -1.
  return static_cast<std::int32_t>(*value);
}

// A property text: its byte count, then UTF-16LE; nothing when it does not fit or is not UTF-16.
std::optional<std::string> property_text(std::span<const std::uint8_t> entry) {
  cfb::ByteCursor cursor(entry);
  const auto size = cursor.u32le();
  if (!size) return std::nullopt;
  // The byte count is rounded down to even so only whole UTF-16 units are taken: 7 takes 6 bytes,
  // three units.
  const auto units = cursor.bytes(*size & ~std::uint32_t{1});
  if (!units) return std::nullopt;
  return cfb::detail::utf16le_to_utf8(*units);
}

// The values of the keys STEM<n> (any letter case), in the text's order.
std::vector<std::string> indexed_values(const PropertyRecord& record, std::string_view stem) {
  std::vector<std::string> values;
  for (const Property& property : record.properties()) {
    const auto key = split_indexed_key(property.key);
    // The key's number is not used, so the values close up over gaps in the numbering.
    if (!key || key->utf8_twin || !key->tail.empty() ||
        !equals_ignoring_ascii_case(key->stem, stem)) {
      continue;
    }
    values.emplace_back(property.value);
  }
  return values;
}

// One text's settings in a PinTextData entry; false when they do not fit.
bool read_text_style(cfb::ByteCursor& cursor, const FontTable& fonts, PinTextStyle& style) {
  const auto flags = cursor.u8();
  if (!flags) return false;
  // Margin comes before font and colour when both flags are set; a flags byte with neither uses up
  // only that byte and leaves the style as it was.
  if ((*flags & pin_text_margin_set) != 0) {
    const auto margin = i32le(cursor);
    if (!margin) return false;
    style.margin = static_cast<double>(*margin) / fractions_per_mil;
  }
  if ((*flags & pin_text_font_set) != 0) {
    const auto font = cursor.u16le();
    const auto colour = cursor.u32le();
    // A short font or colour can leave the margin already set, so callers must handle the false
    // return.
    if (!font || !colour) return false;
    style.font = fonts.font(*font);
    style.colour = colour_value(*colour);
  }
  return true;
}

void read_text_data(std::span<const std::uint8_t> entry, const FontTable& fonts,
                    PinAdditions& pin) {
  cfb::ByteCursor cursor(entry);
  PinTextStyle name;
  PinTextStyle designator;
  // A short name style discards both texts' settings.
  if (!read_text_style(cursor, fonts, name)) return;
  // The designator's settings may be missing: the name's still count.
  if (!read_text_style(cursor, fonts, designator)) designator = {};
  PinExtras& extras = pin.made_extras();
  extras.name_style = std::move(name);
  extras.designator_style = std::move(designator);
}

void read_property_entry(PinStream stream, std::string_view text, PinAdditions& pin) {
  PropertyRecord record;
  record.assign(text);
  switch (stream) {
    case PinStream::wide_text:
      // Only keys that are present replace the pin's own texts; a present but empty value replaces
      // them with the empty string.
      if (record.has("NAME")) pin.name = record.text("NAME");
      if (record.has("DESIGNATOR")) pin.designator = record.text("DESIGNATOR");
      if (record.has("DESC")) pin.description = record.text("DESC");
      return;
    case PinStream::function_data:
      // Both lists are set, empty or not, so this stream always makes extras.
      pin.made_extras().functions = indexed_values(record, "PINDEFINEDFUNCTION");
      pin.made_extras().selected_functions = indexed_values(record, "PINSELECTEDFUNCTION");
      return;
    case PinStream::package_length:
      if (record.has("PINPACKAGELENGTH") || record.has("PINPACKAGELENGTH_FRAC")) {
        pin.made_extras().package_length = record.mils("PINPACKAGELENGTH", "PINPACKAGELENGTH_FRAC");
      }
      return;
    case PinStream::symbol_line_width:
      if (record.has("SYMBOL_LINEWIDTH")) {
        pin.made_extras().symbol_line_width = line_width_mils(record.integer("SYMBOL_LINEWIDTH"));
      }
      return;
    case PinStream::fraction:
    // These two streams never get here: read_pin_entry reads them itself. They are listed so that
    // the switch covers every stream.
    case PinStream::text_data: return;
  }
}

double with_fraction(double mils, std::int32_t fraction) noexcept {
  // The pin's mils go back to whole 10-mil units first (250 becomes 25), so a value off that grid
  // is rounded before the fraction is joined to it.
  return scaled_sum(std::llround(mils / 10), fraction_units, fraction, fractions_per_mil);
}

}  // namespace

PinExtras& PinAdditions::made_extras() {
  // Made on the first call; later calls return the same object.
  if (!extras) extras = std::make_shared<PinExtras>();
  return *extras;
}

std::optional<std::size_t> pin_entry_index(std::span<const std::uint8_t> key) noexcept {
  // Nine digits at most keep the index below 10^9, so it cannot overflow; leading zeros are
  // accepted, so "007" is pin 7.
  if (key.empty() || key.size() > most_pin_index_digits) return std::nullopt;
  std::size_t index = 0;
  for (const std::uint8_t digit : key) {
    if (digit < '0' || digit > '9') return std::nullopt;
    index = 10 * index + (digit - '0');
  }
  return index;
}

void read_pin_entry(PinStream stream, std::span<const std::uint8_t> entry, const FontTable& fonts,
                    PinAdditions& pin) {
  if (stream == PinStream::fraction) {
    cfb::ByteCursor cursor(entry);
    const auto x = i32le(cursor);
    const auto y = i32le(cursor);
    const auto length = i32le(cursor);
    // All three values must be read or none is set; bytes past the twelfth are ignored.
    if (x && y && length) pin.fraction = std::array{*x, *y, *length};
    return;
  }
  if (stream == PinStream::text_data) {
    read_text_data(entry, fonts, pin);
    return;
  }
  if (const auto text = property_text(entry)) read_property_entry(stream, *text, pin);
}

std::vector<PinAdditions> read_pin_streams(const PinStreamBytes& streams, std::size_t pin_count,
                                           const FontTable& fonts) {
  std::vector<PinAdditions> pins;
  // An empty result means no additions; read_drawing checks each index against the size.
  if (pin_count == 0 || std::ranges::all_of(streams, [](auto bytes) { return bytes.empty(); })) {
    return pins;
  }
  pins.resize(pin_count);
  const ZlibInflater inflater;
  // One 64 KiB buffer is reused for every entry; it is left uninitialised, and only the inflated
  // size is read from it.
  const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(most_pin_entry_bytes);
  // Whether a pin has had its entry of the current stream: the first one counts.
  std::vector<bool> read(pin_count);
  // What the entries may inflate to in all, so that what they add stays in proportion to their
  // stored bytes (real entries inflate to under 4 times those); an entry that does not inflate
  // costs as much as the largest one read, the work it may take.
  std::size_t stored = 0;
  for (const auto bytes : streams) stored += bytes.size();
  // Stored bytes of 1000 give a budget of 65536 + 16 × 1000 = 81536.
  const std::size_t most_inflated = most_pin_entry_bytes + most_inflation * stored;
  std::size_t inflated = 0;
  for (std::size_t s = 0; s < streams.size(); ++s) {
    if (streams[s].empty()) continue;
    const auto stream = static_cast<PinStream>(s);
    std::fill(read.begin(), read.end(), false);
    for_each_stored_entry(streams[s], [&](const StoredEntry& entry, std::span<const std::uint8_t>) {
      const auto index = pin_entry_index(entry.key);
      // A duplicate is skipped even when the pin's first entry failed to inflate, because the pin
      // is marked before inflating.
      if (!index || *index >= pin_count || read[*index]) return true;
      read[*index] = true;
      // Returning false ends this stream's walk. Each later stream then stops at its first entry
      // that has a usable key.
      if (inflated >= most_inflated) return false;
      const auto size = inflater.inflate(entry.bytes, {room.get(), most_pin_entry_bytes});
      // A failed inflate is charged a whole entry's bytes.
      inflated += size ? *size : most_pin_entry_bytes;
      // An entry that carries the total past the budget is charged but not read.
      if (!size || inflated > most_inflated) return true;
      PinAdditions& pin = pins[*index];
      // Set before reading, so a malformed entry still marks the pin.
      pin.any = true;
      read_pin_entry(stream, {room.get(), *size}, fonts, pin);
      return true;
    });
  }
  if (std::ranges::none_of(pins, &PinAdditions::any)) pins.clear();
  return pins;
}

void apply_pin_additions(const PinAdditions& additions, Pin& pin) {
  if (additions.fraction) {
    const auto [x, y, length] = *additions.fraction;
    pin.body_end = {with_fraction(pin.body_end.x, x), with_fraction(pin.body_end.y, y)};
    pin.length = with_fraction(pin.length, length);
    // Masking keeps the turn in 0-3: 450 gives 5, then 1; -90 gives 3.
    const int turns = (pin.orientation / 90) & 3;
    // Worked from the refined body end and length: body end (100, 0), length 30, orientation 180
    // gives (70, 0).
    pin.electrical_end = {pin.body_end.x + pin.length * direction_x[turns],
                          pin.body_end.y + pin.length * direction_y[turns]};
  }
  if (additions.name) {
    pin.name = *additions.name;
    // The display name and overlines are rebuilt from the new name, so they never describe the old
    // one.
    DisplayName display = display_pin_name(pin.name);
    pin.display_name = std::move(display.text);
    pin.overline = std::move(display.overline);
  }
  if (additions.designator) pin.designator = *additions.designator;
  if (additions.description) pin.description = *additions.description;
  // Assigned even when null, so the pin's extras always become the streams'.
  pin.extras = additions.extras;
}

}  // namespace altium_schlib::detail
