#include "symbol_document.hpp"

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "cfb/message.hpp"
#include "decimal.hpp"
#include "json_value.hpp"
#include "records.hpp"

namespace altium_schlib::detail {
namespace {

using cfb::detail::message;

// What the records have said so far; the last component record and the last complete rectangle
// record win. Released without allocating, should memory run out on the way.
struct Accumulated {
  std::string description;
  std::int64_t part_count = 1;
  nlohmann::json body = nullptr;  // null until a rectangle record with four parsable coordinates
  nlohmann::json pins = nlohmann::json::array();

  Accumulated() = default;
  Accumulated(const Accumulated&) = delete;
  Accumulated& operator=(const Accumulated&) = delete;
  ~Accumulated() {
    release(body);
    release(pins);
  }
};

void take_component_record(std::string_view text, Accumulated& state) {
  // A later component record without the keys resets them: it describes the component anew.
  state.description = property_view(text, "ComponentDescription").value_or(std::string_view{});
  state.part_count = 1;
  if (const auto part_count = property_view(text, "PartCount")) {
    if (const auto value = parse_decimal_integer(*part_count)) state.part_count = *value;
  }
}

void take_rectangle_record(std::string_view text, Accumulated& state) {
  const auto coordinate = [&](std::string_view key) -> std::optional<double> {
    const auto value = property_view(text, key);
    if (!value) return std::nullopt;
    return parse_decimal_double(*value);
  };
  const auto x1 = coordinate("Location.X");
  const auto y1 = coordinate("Location.Y");
  const auto x2 = coordinate("Corner.X");
  const auto y2 = coordinate("Corner.Y");
  if (!x1 || !y1 || !x2 || !y2) return;  // an incomplete rectangle keeps the earlier one
  ReleasedJson body(nlohmann::json::object());
  body.value["x1"] = json_number(*x1);
  body.value["y1"] = json_number(*y1);
  body.value["x2"] = json_number(*x2);
  body.value["y2"] = json_number(*y2);
  // The JSON type's destructor allocates for a non-empty object, so the earlier rectangle is
  // emptied first; then replacing it cannot fail when memory is short.
  release(state.body);
  state.body = std::move(body.value);
}

void take_property_record(std::string_view text, Accumulated& state) {
  const auto record = property_view(text, "RECORD");
  if (record == "1") {
    take_component_record(text, state);
  } else if (record == "14") {
    take_rectangle_record(text, state);
  }
}

// The keys of a pin object, in the object's own (sorted) order.
constexpr const char* pin_keys[] = {"conglomerate", "length", "name", "number",
                                    "rotation", "x", "y"};

// A pin object whose values are all null. Each pin starts as a copy of it: copying clones the
// key tree node by node, which costs far less than inserting seven keys one by one.
nlohmann::json pin_prototype() {
  nlohmann::json::object_t object;
  for (const char* key : pin_keys) object.emplace_hint(object.end(), key, nullptr);
  return object;
}

void append_pin(nlohmann::json& pins, const nlohmann::json& prototype, PinFields&& pin) {
  nlohmann::json& object = pins.emplace_back(prototype);
  auto value = object.get_ref<nlohmann::json::object_t&>().begin();
  const auto put = [&value](const char* key, nlohmann::json&& content) {
    assert(value->first == key);
    static_cast<void>(key);
    (value++)->second = std::move(content);
  };
  put("conglomerate", json_number(pin.conglomerate));
  put("length", json_number(pin.length));
  put("name", std::move(pin.name));
  put("number", std::move(pin.number));
  put("rotation", json_number((pin.conglomerate & 3u) * 90u));
  put("x", json_number(pin.x));
  put("y", json_number(pin.y));
}

}  // namespace

std::expected<nlohmann::json, Error> build_symbol_document(
    std::span<const std::uint8_t> data_stream, std::string_view component_name) {
  Accumulated state;
  const ReleasedJson prototype(pin_prototype());
  walk_records(
      data_stream, [&](std::string_view text) { take_property_record(text, state); },
      [&](PinFields&& pin) { append_pin(state.pins, prototype.value, std::move(pin)); });
  if (state.pins.empty()) {
    return std::unexpected(Error{message("no pins parsed from component {}", component_name)});
  }
  ReleasedJson document(nlohmann::json::object());
  document.value["module_name"] = std::string(component_name);
  document.value["description"] = std::move(state.description);
  document.value["part_count"] = json_number(state.part_count);
  document.value["pin_count"] = json_number(state.pins.size());
  // The key goes in before the value: in `object[key] = std::move(value)` the value is moved
  // out first, and a failed insertion of the key would then destroy it in passing, which
  // allocates in proportion to it. Swapping with a present key cannot fail.
  document.value["pins"].swap(state.pins);
  document.value["body"].swap(state.body);
  document.value["_source"] = "altium_schlib";
  return std::move(document.value);
}

}  // namespace altium_schlib::detail
