/*
 * Turns a writer's new components into Data streams and reads what copied components' Data streams
 * hold. data_stream_of frames each record of a NewComponent in turn (property records from their
 * properties as text, binary ones as given, pin records first completed by completed_pin) and
 * joins them, requiring the first to be the component record. embedded_image_names and font_ids
 * walk a stream's records and look only at property records. data_entry finds a held component's
 * top-level Data stream, and NameLess orders names as the compound file does, for the writer's
 * maps and sets.
 */
#include "lib/edit/held_component.hpp"

#include <variant>

#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

using cfb::detail::message;

// RECORD values of the component and image records; the two flags go to make_record to frame a
// body as a property (text) record or as a binary one.
constexpr std::int64_t component_record_number = 1;
constexpr std::int64_t image_record_number = 30;
constexpr std::uint8_t text_record_flag = 0;
constexpr std::uint8_t binary_record_flag = 1;

// Three empty texts after the designator of a pin record (its swap group, part and sequence,
// default value, as real libraries write them). KiCad's importer reads them and refuses a
// library whose pin records end at the designator.
constexpr std::size_t pin_closing_texts = 3;

// A new pin record's body completed with those texts when it ends at its designator.
std::vector<std::uint8_t> completed_pin(std::vector<std::uint8_t> body) {
  // A body too short to hold the description's length byte, or of another record kind, is returned
  // as it came. The walk starts past the description: its length byte L, read at
  // pin_description_length_offset, puts the next text at pin_name_offset + L.
  if (body.size() <= pin_description_length_offset || body.front() != pin_record_kind) return body;
  std::size_t position = pin_name_offset + std::size_t{body[pin_description_length_offset]};
  // Skips the two length-prefixed texts that follow (one length byte L, then L bytes each). A
  // length that runs to or past the body's end stops the walk, and the body is returned unchanged.
  for (int text = 0; text < 2; ++text) {
    if (position >= body.size()) return body;
    position += 1 + std::size_t{body[position]};
  }
  // Only a body that ends exactly after the second text gains the three zero length bytes (three
  // empty texts); one with anything after it is left alone. Example: a description of length 0 and
  // texts of lengths 2 and 1 end at pin_name_offset + 5.
  if (position == body.size()) body.insert(body.end(), pin_closing_texts, 0);
  return body;
}

}  // namespace

// A strict less-than in compound-file name order, so maps and sets keyed with it treat names that
// this order calls equal as one key.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  return cfb::compare_names(a, b) < 0;
}

// Starts at 1 because entry 0 is the component's own storage; only a stream whose parent is that
// storage counts, so a Data stream inside a sub-storage is not taken. The name is matched in
// compound-file name order rather than byte for byte.
std::optional<std::size_t> HeldComponent::data_entry() const {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].parent == 0 && !entries[i].is_storage &&
        cfb::compare_names(entries[i].name, "Data") == std::strong_ordering::equal) {
      return i;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, Error> data_stream_of(const NewComponent& component) {
  // Every error of this function starts with this label, the full name decoded lossily so that it
  // can be shown.
  const std::string what = "component " + decode_utf8_lossy(std::string_view(component.full_name));
  RecordList list;
  for (std::size_t i = 0; i < component.records.size(); ++i) {
    const ComponentRecord& record = component.records[i];
    std::expected<std::vector<std::uint8_t>, Error> made;
    // The first failure, whether in building a body or in framing it, ends the whole stream.
    if (const auto* properties = std::get_if<PropertyRecordFields>(&record)) {
      auto body = property_body(properties->properties, what);
      if (!body) return std::unexpected(std::move(body.error()));
      made = make_record(*body, 0, text_record_flag);
    } else {
      const auto& binary = std::get<BinaryRecord>(record);
      // An empty binary body is refused before completed_pin, which reads the body's first byte.
      if (binary.body.empty()) {
        return std::unexpected(Error{ErrorCode::cannot_write,
                                     message("{}: binary record {} is empty", what, std::uint64_t{i})});
      }
      const std::vector<std::uint8_t> body = completed_pin(binary.body);
      made = make_record(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                         0, binary_record_flag);
    }
    if (!made) {
      return std::unexpected(Error{ErrorCode::cannot_write, what + ": " + made.error().message});
    }
    list.records.push_back(std::move(*made));
  }
  // Checked only after every record is made, so a record's own error is reported first; an empty
  // record list fails here as well.
  if (list.records.empty() || record_number(list.records.front()) != component_record_number) {
    return std::unexpected(Error{
        ErrorCode::cannot_write, what + ": the first record is not a component record (RECORD=1)"});
  }
  return join_records(list);
}

std::optional<std::size_t> component_record(const RecordList& list) {
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    if (record_number(list.records[i]) == component_record_number) return i;
  }
  return std::nullopt;
}

// One PropertyRecord is reused for every record through assign. Only RECORD=30 with EMBEDIMAGE
// true gives a name, made from FILENAME by image_lookup_name. A name drawn twice is listed twice;
// add_copy skips the repeats.
std::vector<std::string> embedded_image_names(std::span<const std::uint8_t> data) {
  std::vector<std::string> names;
  PropertyRecord record;
  cfb::ByteCursor cursor(data);
  while (const auto body = next_record_body(cursor)) {
    if (body->front() != property_record_kind) continue;
    record.assign({reinterpret_cast<const char*>(body->data()), body->size()});
    if (record.integer("RECORD") != image_record_number || !record.boolean("EMBEDIMAGE")) continue;
    names.push_back(image_lookup_name(record.text("FILENAME")));
  }
  return names;
}

bool equals_font_id(std::string_view key) noexcept {
  return equals_ignoring_ascii_case(key, "FontID");
}

// The set gives each id once, in ascending order. A FontID whose value is not an integer is
// skipped, and the key's letter case does not matter.
std::set<std::int64_t> font_ids(std::span<const std::uint8_t> data) {
  std::set<std::int64_t> ids;
  cfb::ByteCursor cursor(data);
  while (const auto body = next_record_body(cursor)) {
    if (body->front() != property_record_kind) continue;
    for_each_property(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                      [&](std::string_view key, std::string_view value) {
                        if (!equals_font_id(key)) return;
                        if (const auto id = integer_of(value)) ids.insert(*id);
                      });
  }
  return ids;
}

}  // namespace altium_schlib::detail
