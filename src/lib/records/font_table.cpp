/*
 * Builds the font table from the first record of a FileHeader stream. read() walks the record's
 * properties once, keeping per font id which keys are set and whether a UTF-8 twin set them.
 * takes_slot decides whether a later piece for the same key overrides an earlier one. font()
 * resolves an id to its entry, the system font's entry, or the default font.
 */
#include "lib/records/font_table.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "cfb/byte_cursor.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::int64_t max_font_id = 65535;

// The keys of one font entry, and which kind of piece (twin or plain) set each.
struct FontSlots {
  bool name = false, name_twin = false;
  bool size = false, size_twin = false;
  bool bold = false, bold_twin = false;
  bool italic = false, italic_twin = false;
};

}  // namespace

Font FontTable::default_font() { return Font{"Times New Roman", 100, false, false}; }

FontTable FontTable::read(std::span<const std::uint8_t> file_header) {
  FontTable table;
  cfb::ByteCursor cursor(file_header);
  const auto body = next_root_record_body(cursor);
  if (!body) return table;
  PropertyRecord record;
  record.assign({reinterpret_cast<const char*>(body->data()), body->size()});
  // Example: a FontIdCount of 70000 gives 65535, and a negative count gives 0.
  table.count_ = std::clamp<std::int64_t>(record.integer("FontIdCount"), 0, max_font_id);
  if (record.has("SystemFont")) table.system_id_ = record.integer("SystemFont");

  // One pass over the pieces: each indexed key fills its entry, so the cost follows the record's
  // length and not the count it declares.
  std::map<std::int64_t, FontSlots> slots;
  for (const Property& property : record.properties()) {
    const auto key = split_indexed_key(property.key);
    if (!key || key->index > table.count_ || !key->tail.empty()) continue;
    // Pointers to the two flags of this key, so one path serves all four keys; held also picks
    // which field is set below.
    bool FontSlots::*held = nullptr;
    bool FontSlots::*held_twin = nullptr;
    if (equals_ignoring_ascii_case(key->stem, "FontName")) {
      held = &FontSlots::name, held_twin = &FontSlots::name_twin;
    } else if (equals_ignoring_ascii_case(key->stem, "Size")) {
      held = &FontSlots::size, held_twin = &FontSlots::size_twin;
    } else if (equals_ignoring_ascii_case(key->stem, "Bold")) {
      held = &FontSlots::bold, held_twin = &FontSlots::bold_twin;
    } else if (equals_ignoring_ascii_case(key->stem, "Italic")) {
      held = &FontSlots::italic, held_twin = &FontSlots::italic_twin;
    } else {
      continue;
    }
    FontSlots& slot = slots[key->index];
    if (!takes_slot(slot.*held, slot.*held_twin, key->utf8_twin)) continue;
    // Records that the key is set, and by which kind of piece, for the next piece's takes_slot.
    slot.*held = true;
    slot.*held_twin = key->utf8_twin;
    Font& font = table.fonts_[key->index];
    if (held == &FontSlots::name) {
      // A twin's value is UTF-8; a plain piece's value is in the code page.
      font.family = key->utf8_twin ? decode_utf8_lossy(property.value)
                                   : decode_code_page_text(property.value);
    } else if (held == &FontSlots::size) {
      // Example: Size1=12 gives 120.
      font.size = 10 * static_cast<double>(integer_value(property.value));
    } else if (held == &FontSlots::bold) {
      font.bold = boolean_value(property.value);
    } else {
      font.italic = boolean_value(property.value);
    }
  }
  return table;
}

const Font& FontTable::font(std::int64_t id) const noexcept {
  const auto entry = [&](std::int64_t i) -> const Font& {
    const auto found = fonts_.find(i);
    return found != fonts_.end() ? found->second : unnamed_;
  };
  // Example: with count 3 and SystemFont 2, font(7) gives entry 2; with SystemFont 9, font(7)
  // gives the default font.
  if (id >= 1 && id <= count_) return entry(id);
  if (system_id_ >= 1 && system_id_ <= count_) return entry(system_id_);
  return default_;
}

}  // namespace altium_schlib::detail
