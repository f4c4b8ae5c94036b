#include "companion/catalogue/catalogue_entry.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "common/json_text.hpp"

namespace companion {

std::string script_safe_json(const nlohmann::json& value) {
  const std::string text = common::json_text(value);
  std::string safe;
  safe.reserve(text.size());
  // Outside strings JSON has none of these characters, so each is inside a string, where the
  // escape means the same character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else if (c == '&') {
      safe += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      safe += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      safe += c;
    }
  }
  return safe;
}

namespace {

// The pins of one part's drawing that belong to it: for part 1 also those of every part, which
// each part's drawing repeats. Appended to `pins` as the page's JSON text, one pin at a time.
void add_pins(const altium_schlib::Drawing& drawing, std::string& pins) {
  for (const auto& item : drawing.items) {
    const auto* pin = std::get_if<altium_schlib::Pin>(&item);
    if (pin == nullptr) continue;
    const bool every_part = pin->owner_part <= 0;
    if (every_part && drawing.part != 1) continue;
    nlohmann::json row = {pin->designator, pin->display_name,
                          altium_schlib::electrical_type_name(pin->electrical_type),
                          every_part ? 0 : pin->owner_part};
    // The overlined runs of the name, in characters, when there are any.
    if (!pin->overline.empty()) {
      nlohmann::json runs = nlohmann::json::array();
      for (const auto& run : pin->overline) runs.push_back({run.begin, run.end});
      row.push_back(std::move(runs));
    }
    if (!pins.empty()) pins += ',';
    pins += script_safe_json(row);
  }
}

// The page's text of one component: its object, with the pins' text in place of its empty "p".
// Inside JSON strings every quote is escaped, so the first `"p":[]` is the key's.
std::string component_text(const nlohmann::json& component, const std::string& pins) {
  std::string object = script_safe_json(component);
  if (!pins.empty()) {
    constexpr std::string_view empty_pins = R"("p":[])";
    const std::size_t at = object.find(empty_pins);
    object.replace(at, empty_pins.size(), R"("p":[)" + pins + "]");
  }
  return object;
}

// The designator and the parameters, shown or hidden, as the first part's drawing holds them.
nlohmann::json parameters(const altium_schlib::Drawing& drawing) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& item : drawing.items) {
    const auto* text = std::get_if<altium_schlib::Text>(&item);
    if (text == nullptr) continue;
    if (text->source == altium_schlib::TextSource::designator) {
      rows.push_back({"Designator", text->text, text->hidden ? 1 : 0});
    } else if (text->source == altium_schlib::TextSource::parameter) {
      rows.push_back({text->name, text->text, text->hidden ? 1 : 0});
    }
  }
  return rows;
}

}  // namespace

CatalogueComponent catalogue_component(const altium_schlib::Library& library,
                                       const altium_schlib::ComponentName& name,
                                       std::size_t library_index, const KeepDrawing& keep) {
  nlohmann::json component = {{"n", name.full_name}, {"s", name.storage_name}, {"d", ""}, {"k", 1},
                              {"f", nlohmann::json::array()}, {"p", nlohmann::json::array()},
                              {"a", nlohmann::json::array()}, {"l", library_index}};
  CatalogueComponent result;
  std::string pins;
  const auto finish = [&](std::optional<std::string> error) {
    if (error) component["e"] = *error;
    result.error = std::move(error);
    result.text = component_text(component, pins);
    return std::move(result);
  };
  auto first = library.drawing(name.storage_name);
  if (!first) return finish(first.error().message);
  component["d"] = first->description;
  component["a"] = parameters(*first);
  const int parts = first->part_count;
  component["k"] = parts;
  if (const auto cut = altium_schlib::parts_cut(*first)) return finish(cut->message);
  for (int part = 1; part <= parts; ++part) {
    auto other = part == 1 ? std::expected<altium_schlib::Drawing, altium_schlib::Error>()
                           : library.drawing(name.storage_name, {part, 0});
    if (!other) return finish(other.error().message);
    altium_schlib::Drawing& drawing = part == 1 ? *first : *other;
    add_pins(drawing, pins);
    auto kept = keep(std::move(drawing));
    if (!kept) return finish(std::move(kept.error()));
    component["f"].push_back(std::move(*kept));
    ++result.drawings_kept;
  }
  return finish(std::nullopt);
}

}  // namespace companion
