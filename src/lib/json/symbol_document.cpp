// The symbol document, made from the typed symbol. Every number enters through json_number,
// and everything made so far is released without allocating should memory run out.
#include "lib/json/symbol_document.hpp"

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/decimal_text.hpp"
#include "common/hex_text.hpp"
#include "common/json_text.hpp"
#include "lib/json/json_value.hpp"
#include "lib/model/symbol_reader.hpp"

namespace altium_schlib {
namespace detail {
namespace {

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

// An rvalue `pin` gives its texts to the document; a const one has them copied.
template <typename Pin>
void append_pin(nlohmann::json& pins, const nlohmann::json& prototype, Pin&& pin) {
  nlohmann::json& object = pins.emplace_back(prototype);
  auto value = object.get_ref<nlohmann::json::object_t&>().begin();
  const auto put = [&value](const char* key, nlohmann::json&& content) {
    assert(value->first == key);
    static_cast<void>(key);
    (value++)->second = std::move(content);
  };
  put("conglomerate", json_number(pin.conglomerate));
  put("length", json_number(pin.length));
  put("name", std::forward<Pin>(pin).name);
  put("number", std::forward<Pin>(pin).number);
  put("rotation", json_number((pin.conglomerate & 3u) * 90u));
  put("x", json_number(pin.x));
  put("y", json_number(pin.y));
}

template <typename SymbolRef>
nlohmann::json project(SymbolRef&& symbol) {
  ReleasedJson pins(nlohmann::json::array());
  pins.value.get_ref<nlohmann::json::array_t&>().reserve(symbol.pins.size());
  {
    const ReleasedJson prototype(pin_prototype());
    for (auto& pin : symbol.pins) {
      if constexpr (std::is_const_v<std::remove_reference_t<SymbolRef>>) {
        append_pin(pins.value, prototype.value, pin);
      } else {
        append_pin(pins.value, prototype.value, std::move(pin));
      }
    }
  }
  ReleasedJson body;  // null without a body
  if (symbol.body) {
    body.value = nlohmann::json::object();
    body.value["x1"] = json_number(symbol.body->x1);
    body.value["y1"] = json_number(symbol.body->y1);
    body.value["x2"] = json_number(symbol.body->x2);
    body.value["y2"] = json_number(symbol.body->y2);
  }
  ReleasedJson document(nlohmann::json::object());
  document.value["module_name"] = std::forward<SymbolRef>(symbol).module_name;
  document.value["description"] = std::forward<SymbolRef>(symbol).description;
  document.value["part_count"] = json_number(symbol.stored_part_count);
  document.value["pin_count"] = json_number(symbol.pins.size());
  // The key goes in before the value: in `object[key] = std::move(value)` the value is moved
  // out first, and a failed insertion of the key would then destroy it in passing, which
  // allocates in proportion to it. Swapping with a present key cannot fail.
  document.value["pins"].swap(pins.value);
  document.value["body"].swap(body.value);
  document.value["_source"] = "altium_schlib";
  return std::move(document.value);
}

}  // namespace

nlohmann::json take_symbol_document(Symbol&& symbol) { return project(std::move(symbol)); }

std::expected<nlohmann::json, Error> build_symbol_document(
    std::span<const std::uint8_t> data_stream, std::string_view component_name) {
  auto symbol = read_symbol(data_stream, component_name);
  if (!symbol) return std::unexpected(std::move(symbol.error()));
  return take_symbol_document(std::move(*symbol));
}

}  // namespace detail

nlohmann::json symbol_document(const Symbol& symbol) { return detail::project(symbol); }

namespace {

// The document's text, written twice: once into a Counter for its exact size, then into the
// string reserved for it, so the text is never copied while it grows.
struct Counter {
  std::size_t size = 0;
  void append(std::string_view text) { size += text.size(); }
  void push_back(char) { ++size; }
};

// The keys in the document's own (sorted) order.
template <typename Out>
void write_document(Out& out, const Symbol& symbol, std::string_view body,
                    std::string_view module_name, std::string_view description) {
  out.append("{\"_source\":\"altium_schlib\",\"body\":");
  out.append(body);
  out.append(",\"description\":");
  out.append(description);
  out.append(",\"module_name\":");
  out.append(module_name);
  out.append(",\"part_count\":");
  common::append_decimal(out, symbol.stored_part_count);
  out.append(",\"pin_count\":");
  common::append_decimal(out, symbol.pins.size());
  out.append(",\"pins\":[");
  bool first = true;
  for (const SymbolPin& pin : symbol.pins) {
    out.append(first ? "{\"conglomerate\":" : ",{\"conglomerate\":");
    first = false;
    common::append_decimal(out, unsigned{pin.conglomerate});
    out.append(",\"length\":");
    common::append_decimal(out, pin.length);
    out.append(",\"name\":");
    detail::append_json_string(out, pin.name);
    out.append(",\"number\":");
    detail::append_json_string(out, pin.number);
    out.append(",\"rotation\":");
    common::append_decimal(out, (pin.conglomerate & 3u) * 90u);
    out.append(",\"x\":");
    common::append_decimal(out, pin.x);
    out.append(",\"y\":");
    common::append_decimal(out, pin.y);
    out.push_back('}');
  }
  out.append("]}");
}

}  // namespace

std::string symbol_document_text(const Symbol& symbol) {
  // The few values that are not pins go through the JSON type itself: the body's doubles, and
  // the names, which may hold what only its own escaping gets right.
  std::string body = "null";
  if (symbol.body) {
    const detail::ReleasedJson object(nlohmann::json::object({
        {"x1", detail::json_number(symbol.body->x1)},
        {"y1", detail::json_number(symbol.body->y1)},
        {"x2", detail::json_number(symbol.body->x2)},
        {"y2", detail::json_number(symbol.body->y2)},
    }));
    body = common::json_text(object.value);
  }
  const std::string module_name = common::json_text(symbol.module_name);
  const std::string description = common::json_text(symbol.description);
  Counter counter;
  write_document(counter, symbol, body, module_name, description);
  std::string out;
  out.reserve(counter.size + 1);  // a line feed appended by the caller costs no copy
  write_document(out, symbol, body, module_name, description);
  return out;
}

}  // namespace altium_schlib
