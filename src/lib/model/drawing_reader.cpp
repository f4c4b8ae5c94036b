#include "lib/model/drawing_reader.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "altium_schlib/library.hpp"
#include "cfb/byte_cursor.hpp"
#include "cfb/message.hpp"
#include "lib/model/drawing_items.hpp"
#include "lib/records/pin_record.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

using cfb::detail::message;

// What a drawing may hold beyond one point or font-name byte per byte of its stream: one
// record's worth of points.
constexpr std::uint64_t item_budget_allowance = 65535;

struct ComponentFacts {
  std::string description;
  std::int64_t part_count = 1;          // real parts
  std::int64_t display_mode_count = 1;
};

void take_component_record(const PropertyRecord& record, ComponentFacts& facts) {
  // A later component record describes the component anew, missing keys included.
  facts.description = record.text("COMPONENTDESCRIPTION");
  // PARTCOUNT counts one more than the parts.
  facts.part_count = std::max<std::int64_t>(1, record.integer("PARTCOUNT") - 1);
  facts.display_mode_count =
      record.has("DISPLAYMODECOUNT") ? std::max<std::int64_t>(1, record.integer("DISPLAYMODECOUNT"))
                                     : 1;
}

bool in_choice(std::int64_t owner_part, std::int64_t display_mode, const DrawingChoice& choice) {
  // Owner part 0 or -1: the record is in every part (designators and parameters use -1).
  return (owner_part == choice.shown.part || owner_part <= 0) &&
         display_mode == choice.shown.display_mode;
}

// The pin records of `data_stream` in the choice, counted without decoding them.
std::size_t pins_in_choice(std::span<const std::uint8_t> data_stream, const DrawingChoice& choice) {
  std::size_t pins = 0;
  cfb::ByteCursor cursor(data_stream);
  while (const auto body = next_record_body(cursor)) {
    if (body->front() != pin_record_kind) continue;
    cfb::ByteCursor owner_part(*body, pin_owner_part_offset);
    cfb::ByteCursor display_mode(*body, pin_display_mode_offset);
    if (in_choice(owner_part.i16le().value_or(0), display_mode.u8().value_or(0), choice)) ++pins;
  }
  return pins;
}

int to_int(std::int64_t value) noexcept {
  return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// The walk of both readers: with `owners`, every part is kept and each item's owner part noted;
// with `sink`, the pins are handed to it rather than kept. Pin i of the stream takes
// `additions[i]` where there is one.
std::expected<Drawing, Error> walk_drawing(std::span<const std::uint8_t> data_stream,
                                           const FontTable& fonts, const DrawingChoice& choice,
                                           std::span<const PinAdditions> additions,
                                           std::vector<int>* owners, PinSink* sink) {
  const auto keep = [&](std::int64_t owner_part, std::int64_t display_mode) {
    return owners != nullptr ? display_mode == choice.shown.display_mode
                             : in_choice(owner_part, display_mode, choice);
  };
  const auto owner = [](std::int64_t owner_part) {
    return static_cast<int>(std::clamp<std::int64_t>(owner_part, 0, std::numeric_limits<int>::max()));
  };
  Drawing drawing;
  // The pins, most of a large drawing's items, have their room made at once: items grown by
  // doubling would at times hold twice the drawing.
  if (sink == nullptr) drawing.items.reserve(pins_in_choice(data_stream, choice));
  ComponentFacts facts;
  ItemBudget budget(data_stream.size() + item_budget_allowance);
  PropertyRecord record;
  cfb::ByteCursor cursor(data_stream);
  std::int64_t record_count = 0;
  std::size_t pin_index = 0;  // among every pin record of the stream, as the pin streams count
  while (const auto body = next_record_body(cursor)) {
    ++record_count;
    if (body->front() == pin_record_kind) {
      PinRecordFields pin = decode_drawn_pin(*body);
      const std::size_t index = pin_index++;
      if (keep(pin.pin.owner_part, pin.display_mode)) {
        if (index < additions.size() && additions[index].any) {
          apply_pin_additions(additions[index], pin.pin);
        }
        if (sink != nullptr) {
          sink->pin(std::move(pin.pin));
          continue;
        }
        if (owners != nullptr) owners->push_back(owner(pin.pin.owner_part));
        drawing.items.emplace_back(std::move(pin.pin));
      }
      continue;
    }
    if (body->front() != property_record_kind) continue;
    record.assign({reinterpret_cast<const char*>(body->data()), body->size()});
    const std::int64_t kind = record.integer("RECORD");
    if (kind == record_kind::component) {
      take_component_record(record, facts);
      continue;
    }
    if (kind == record_kind::implementation) {
      if (equals_ignoring_ascii_case(record.raw("MODELTYPE"), "PCBLIB")) {
        drawing.footprints.push_back(record.text("MODELNAME"));
      }
      continue;
    }
    const std::int64_t owner_part = record.integer("OWNERPARTID");
    if (!keep(owner_part, record.integer("OWNERPARTDISPLAYMODE"))) continue;
    auto item = read_item(record, kind, fonts, budget);
    if (budget.exceeded()) {
      return std::unexpected(Error{ErrorCode::too_large, message(
          "component {} is too large to draw: more than {} points and font-name bytes",
          choice.full_name, std::uint64_t{budget.limit()})});
    }
    if (item) {
      if (owners != nullptr) owners->push_back(owner(owner_part));
      drawing.items.push_back(std::move(*item));
    }
  }

  drawing.component = std::string(choice.full_name);
  drawing.storage_name = std::string(choice.storage_name);
  drawing.description = std::move(facts.description);
  // The parts claimed, cut to what the records can hold and to the most that are read.
  drawing.claimed_part_count = facts.part_count;
  drawing.part_count = to_int(std::min<std::int64_t>(
      {facts.part_count, std::max<std::int64_t>(1, record_count), most_parts}));
  drawing.display_mode_count = to_int(facts.display_mode_count);
  if (choice.shown.part < 1 || choice.shown.part > drawing.part_count) {
    return std::unexpected(Error{ErrorCode::no_such_part,
                                 message("no part {} in component {} (it has {})",
                                         std::to_string(choice.shown.part), choice.full_name,
                                         std::to_string(drawing.part_count))});
  }
  if (choice.shown.display_mode < 0 || choice.shown.display_mode >= facts.display_mode_count) {
    return std::unexpected(Error{ErrorCode::no_such_display_mode,
                                 message("no display mode {} in component {} (it has {})",
                                         std::to_string(choice.shown.display_mode),
                                         choice.full_name,
                                         facts.display_mode_count == 1
                                             ? std::string("mode 0 only")
                                             : "modes 0-" + std::to_string(
                                                                facts.display_mode_count - 1))});
  }
  drawing.part = choice.shown.part;
  drawing.display_mode = choice.shown.display_mode;
  drawing.system_font = fonts.system_font();
  return drawing;
}

}  // namespace

std::expected<Drawing, Error> read_drawing(std::span<const std::uint8_t> data_stream,
                                           const FontTable& fonts, const DrawingChoice& choice,
                                           std::span<const PinAdditions> additions,
                                           PinSink* sink) {
  return walk_drawing(data_stream, fonts, choice, additions, nullptr, sink);
}

std::expected<EveryPart, Error> read_every_part(std::span<const std::uint8_t> data_stream,
                                                const FontTable& fonts,
                                                const DrawingChoice& choice,
                                                std::span<const PinAdditions> additions) {
  DrawingChoice first = choice;
  first.shown.part = 1;
  std::vector<int> owners;
  auto drawing = walk_drawing(data_stream, fonts, first, additions, &owners, nullptr);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  return EveryPart{std::move(*drawing), std::move(owners)};
}

}  // namespace altium_schlib::detail
