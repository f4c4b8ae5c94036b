#include "common/hex_text.hpp"
#include "companion/facts/library_checks.hpp"

#include "altium_schlib/marks.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "companion/output/path_text.hpp"

namespace companion {

using altium_schlib::Drawing;
using altium_schlib::ElectricalType;
using altium_schlib::Pin;

namespace {

constexpr Severity error = Severity::error;
constexpr Severity warning = Severity::warning;

constexpr std::array<RuleInfo, 13> rules{{
    {Rule::unreadable_component, "unreadable-component", error, true,
     "A component that cannot be read; the message is the reader's error, and the other "
     "components are still checked."},
    {Rule::duplicate_pin, "duplicate-pin", error, true,
     "One designator on two pins of a part, or on pins of two parts unless all of them are "
     "power pins, where the pins' names are of different signals."},
    {Rule::shared_pad, "shared-pad", warning, false,
     "One designator on several pins that carry one name, whose names name each other "
     "(\"PA9 [PA11]\" and \"PA11\") or are all port pins (\"PB7\", \"PB8\"), or that name "
     "only the pad (none, or the designator: a tact switch): a pad shared on purpose."},
    {Rule::pin_off_grid, "pin-off-grid", warning, true,
     "A visible pin whose electrical end is not on the grid (--grid, 100 mil by default)."},
    {Rule::overlapping_pins, "overlapping-pins", error, true,
     "Two or more visible pins of a part whose electrical ends meet in one point, unless they "
     "are one signal: one name, or one designator (stacked pins of one pad or one net)."},
    {Rule::empty_designator, "empty-designator", warning, true,
     "The component has no designator or an empty one, or a pin has no designator."},
    {Rule::designator_prefix, "designator-prefix", warning, true,
     "The designator has no prefix before its ? (\"?\" where \"U?\" is meant)."},
    {Rule::missing_description, "missing-description", warning, false,
     "The component has no description."},
    {Rule::missing_footprint, "missing-footprint", warning, false,
     "The component names no PCB footprint."},
    {Rule::part_without_pins, "part-without-pins", warning, true,
     "A part, or a component of one part, without a single pin (unless the whole component "
     "has no pins and draws graphics: see no-pins)."},
    {Rule::no_pins, "no-pins", warning, true,
     "A component without any pin that draws graphics: a title block, a cover, a logo."},
    {Rule::hidden_pin, "hidden-pin", warning, false,
     "Informational: each hidden pin, with its designator and name."},
    {Rule::unknown_mark, "unknown-mark", warning, false,
     "Informational: each pin mark whose code names no symbol, which the drawing leaves out."},
}};

static_assert(std::tuple_size_v<decltype(LintOptions::enabled)> == rules.size());

// A text of spaces and tabs says nothing.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// "5 (VCC)", "5", or "without designator (VCC)".
std::string pin_label(const Pin& pin) {
  std::string label = blank(pin.designator) ? std::string("without designator") : pin.designator;
  if (!pin.display_name.empty()) label += " (" + pin.display_name + ")";
  return label;
}

bool on_grid(double value, double grid) {
  // The file's finest step is 1/10000 mil; anything closer to the grid than that is on it.
  return std::fabs(std::remainder(value, grid)) < 1e-6;
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += i + 1 == texts.size() ? " and " : ", ";
    text += texts[i];
  }
  return text;
}

// Classes of items joined pairwise (union-find): which pins are one signal or one pad.
class Classes {
 public:
  explicit Classes(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t find(std::size_t item) {
    while (parent_[item] != item) {
      parent_[item] = parent_[parent_[item]];
      item = parent_[item];
    }
    return item;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }
  [[nodiscard]] std::size_t count() {
    std::size_t roots = 0;
    for (std::size_t item = 0; item < parent_.size(); ++item) {
      if (find(item) == item) ++roots;
    }
    return roots;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Joins, in `classes`, the items whose keys are equal, skipping empty keys.
void join_equal_keys(Classes& classes, const std::vector<std::string_view>& keys) {
  std::unordered_map<std::string_view, std::size_t> first;
  for (std::size_t item = 0; item < keys.size(); ++item) {
    if (keys[item].empty()) continue;
    const auto [at, inserted] = first.try_emplace(keys[item], item);
    if (!inserted) classes.join(item, at->second);
  }
}

// `text` without the spaces and tabs around it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The signal names in a pin name: its pieces between brackets, commas, semicolons, slashes and
// bars, without the spaces around them. "PA9 [PA11]" names PA9 and PA11.
std::vector<std::string_view> signal_names(std::string_view name) {
  std::vector<std::string_view> names;
  constexpr std::string_view separators = "[](){}<>,;/|";
  while (!name.empty()) {
    const auto end = std::min(name.find_first_of(separators), name.size());
    if (const std::string_view piece = trimmed(name.substr(0, end)); !piece.empty()) {
      names.push_back(piece);
    }
    name.remove_prefix(std::min(end + 1, name.size()));
  }
  return names;
}

// Whether a pin's name says nothing but its pad: it has none, or repeats its designator (the
// legs of a tact switch, two to a pad, drawn as pins "1", "1", "2", "2").
bool names_only_its_pad(const Pin& pin) {
  const std::string_view name = trimmed(pin.display_name);
  return name.empty() || name == trimmed(pin.designator);
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_alphanumeric(char c) { return ascii_digit(c) || ascii_upper(c) || (c >= 'a' && c <= 'z'); }

// Whether a signal name is a port pin of a microcontroller, alone or before a function joined by
// a character that is no letter or digit: PA9, PC14-OSC32_IN, PTA1, P1.2, P0_5, PIO0_5, GPIO12.
bool port_pin(std::string_view name) {
  std::size_t at = 0;
  const auto next_is = [&](auto is) { return at < name.size() && is(name[at]); };
  const auto take = [&](std::string_view text) {
    if (!name.substr(at).starts_with(text)) return false;
    at += text.size();
    return true;
  };
  const auto number = [&] {
    const std::size_t begin = at;
    while (next_is(ascii_digit)) ++at;
    return at > begin;
  };
  const auto letter = [&] {
    if (!next_is(ascii_upper)) return false;
    ++at;
    return true;
  };
  // The port pin ends the name, or a character that is no letter or digit follows it.
  const auto ends = [&] { return !next_is(ascii_alphanumeric); };
  if (take("GPIO")) {
    (void)take("_");
    return number() && ends();
  }
  if (take("PIO")) return number() && (take(".") || take("_")) && number() && ends();
  if (!take("P")) return false;
  if (next_is(ascii_digit)) return number() && (take(".") || take("_")) && number() && ends();
  const std::size_t port = at;
  if (take("T") && letter() && number() && ends()) return true;  // PTA1
  at = port;
  return letter() && number() && ends();
}

// Whether pins of one designator are one pad shared on purpose. Pins whose names say nothing
// but the pad (none, or the designator) are that pad drawn again; the others must show it by
// their names: each a port pin (GPIOs bonded to one pad of a small package: "PB7", "PB8",
// "PC14-OSC32_IN"), or, joining two pins when one's name names the other's first signal name
// (so pins of one name are joined), all joined. "PA9 [PA11]" and "PA11" are; "VCC" and "GND"
// are not.
bool one_shared_pad(std::span<const Pin* const> all_pins) {
  std::vector<const Pin*> pins;
  for (const Pin* pin : all_pins) {
    if (!names_only_its_pad(*pin)) pins.push_back(pin);
  }
  std::vector<std::vector<std::string_view>> names;
  names.reserve(pins.size());
  for (const Pin* pin : pins) {
    names.push_back(signal_names(pin->display_name));
    if (names.back().empty()) return false;
  }
  if (std::ranges::all_of(names, [](const auto& signals) { return port_pin(signals.front()); })) {
    return true;
  }
  Classes classes(pins.size());
  std::unordered_map<std::string_view, std::size_t> first_name;  // the first pin named so first
  for (std::size_t item = 0; item < names.size(); ++item) {
    const auto [at, inserted] = first_name.try_emplace(names[item].front(), item);
    if (!inserted) classes.join(item, at->second);
  }
  for (std::size_t item = 0; item < names.size(); ++item) {
    for (const std::string_view name : names[item]) {
      if (const auto at = first_name.find(name); at != first_name.end()) {
        classes.join(item, at->second);
      }
    }
  }
  return classes.count() == 1;
}

// Whether a drawing has anything drawn but pins and the texts every symbol carries (its
// designator and parameters): shapes, images, labels, text frames.
bool draws_graphics(const Drawing& drawing) {
  return std::ranges::any_of(drawing.items, [](const altium_schlib::DrawingItem& item) {
    if (std::holds_alternative<Pin>(item)) return false;
    if (const auto* text = std::get_if<altium_schlib::Text>(&item)) {
      return text->source == altium_schlib::TextSource::label ||
             text->source == altium_schlib::TextSource::text_frame;
    }
    return true;
  });
}

bool has_pins(const Drawing& drawing) {
  return std::ranges::any_of(drawing.items, [](const altium_schlib::DrawingItem& item) {
    return std::holds_alternative<Pin>(item);
  });
}

class Checker {
 public:
  Checker(const ComponentDrawings& component, const LintOptions& options,
          const std::function<void(Finding&&)>& emit)
      : component_(component), options_(options), emit_(emit) {}

  // The findings in their order (part, then rule, then as found), one pass per part and rule:
  // each finding is handed on as it is made, none held.
  void run() {
    if (!component_.drawings) {
      for_each_rule(0, [&] { add(0, Rule::unreadable_component, component_.drawings.error().message); });
      return;
    }
    const std::vector<Drawing>& parts = *component_.drawings;
    multi_part_ = parts.size() > 1;
    // A component of graphics alone (a title block, a cover) is no symbol with a missing pin.
    graphics_only_ = std::ranges::none_of(parts, has_pins) && draws_graphics(parts.front());
    {
      // The component's own findings, and those of what every part draws (from part 1); with
      // one part, all of them.
      const std::vector<const Pin*> first_pins = part_pins(parts, 0);
      for_each_rule(0, [&] {
        if (graphics_only_) add(0, Rule::no_pins, "the component has no pins; it draws only graphics");
        check_component(parts);
        check_part(1, first_pins);
      });
    }
    if (!multi_part_) return;
    for (std::size_t index = 0; index < parts.size(); ++index) {
      const int part = static_cast<int>(index) + 1;
      const std::vector<const Pin*> pins = part_pins(parts, index);
      for_each_rule(part, [&] { check_part(part, pins); });
    }
  }

 private:
  // Runs `pass` once for each enabled rule, with that part and rule wanted.
  template <typename Pass>
  void for_each_rule(int part, Pass pass) {
    for (const RuleInfo& info : rules) {
      if (!options_.on(info.rule)) continue;
      want_part_ = part;
      want_rule_ = info.rule;
      pass();
    }
  }

  // Whether a finding of `rule` in `part` is made in this pass.
  [[nodiscard]] bool wants(int part, Rule rule) const noexcept {
    return rule == want_rule_ && (multi_part_ ? part : 0) == want_part_;
  }
  [[nodiscard]] bool wants_any(std::initializer_list<Rule> rules_wanted) const noexcept {
    return std::ranges::find(rules_wanted, want_rule_) != rules_wanted.end();
  }

  // `part` 0 is the whole component; a single-part component's findings are all its own.
  void add(int part, Rule rule, std::string message) {
    if (!wants(part, rule)) return;
    emit_({.component = component_.name.full_name,
           .storage_name = component_.name.storage_name,
           .part = multi_part_ ? part : 0,
           .rule = rule,
           .message = std::move(message)});
  }

  void check_component(const std::vector<Drawing>& parts) {
    const Drawing& first = parts.front();
    const altium_schlib::Text* designator = designator_of(first);
    if (designator == nullptr) {
      add(0, Rule::empty_designator, "the component has no designator");
    } else if (blank(designator->text)) {
      add(0, Rule::empty_designator, "the designator is empty");
    } else if (designator->text.front() == '?') {
      add(0, Rule::designator_prefix,
          "designator \"" + designator->text + "\" has no prefix before its ?");
    }
    if (blank(first.description)) {
      add(0, Rule::missing_description, "the component has no description");
    }
    if (std::ranges::all_of(first.footprints, blank)) {
      add(0, Rule::missing_footprint, "the component names no footprint");
    }
    check_designators_across_parts(parts);
  }

  // A designator on own pins of two or more parts, unless every one of them is a power pin
  // (the supply pins that each gate of a package repeats).
  void check_designators_across_parts(const std::vector<Drawing>& parts) {
    if (parts.size() < 2 || !wants_any({Rule::shared_pad, Rule::duplicate_pin})) return;
    std::vector<PartPin> own;
    for (const PartPin& entry : component_pins(parts)) {
      if (entry.part != 0 && !blank(entry.pin->designator)) own.push_back(entry);
    }
    std::ranges::stable_sort(
        own, {}, [](const PartPin& entry) -> const std::string& { return entry.pin->designator; });
    for (auto begin = own.begin(); begin != own.end();) {
      const auto end = std::find_if(begin, own.end(), [&](const PartPin& entry) {
        return entry.pin->designator != begin->pin->designator;
      });
      const bool several_parts =
          std::any_of(begin, end, [&](const PartPin& entry) { return entry.part != begin->part; });
      const bool all_power = std::all_of(begin, end, [](const PartPin& entry) {
        return entry.pin->electrical_type == ElectricalType::power;
      });
      if (several_parts && !all_power) {
        std::vector<std::string> places;
        std::vector<const Pin*> pins;
        for (auto entry = begin; entry != end; ++entry) {
          places.push_back("part " + std::to_string(entry->part) +
                           (entry->pin->display_name.empty()
                                ? std::string()
                                : " (" + entry->pin->display_name + ")"));
          pins.push_back(entry->pin);
        }
        if (one_shared_pad(pins)) {
          add(0, Rule::shared_pad,
              "designator " + begin->pin->designator + " is shared by " + joined(places));
        } else {
          add(0, Rule::duplicate_pin,
              "designator " + begin->pin->designator + " is in " + joined(places));
        }
      }
      begin = end;
    }
  }

  void check_part(int part, const std::vector<const Pin*>& pins) {
    if (pins.empty() && !graphics_only_) {
      add(part, Rule::part_without_pins,
          multi_part_ ? "the part has no pins" : "the component has no pins");
    }
    if (wants_any({Rule::duplicate_pin, Rule::shared_pad})) check_duplicates_in_part(part, pins);
    if (wants_any({Rule::overlapping_pins})) check_overlaps(part, pins);
    if (!wants_any({Rule::pin_off_grid, Rule::empty_designator, Rule::hidden_pin,
                    Rule::unknown_mark})) {
      return;
    }
    for (const Pin* pin : pins) {
      // A pin of every part is in each part's drawing: checked once, in part 1's.
      if (pin_part(*pin) == 0 && part > 1) continue;
      const int where = pin_part(*pin) == 0 ? 0 : part;
      if (wants(where, Rule::pin_off_grid) && !pin->hidden &&
          (!on_grid(pin->electrical_end.x, options_.grid) ||
           !on_grid(pin->electrical_end.y, options_.grid))) {
        add(where, Rule::pin_off_grid,
            "pin " + pin_label(*pin) + " ends at " +
                point_text(pin->electrical_end, mils_decimals) + ", off the " +
                mils_text(options_.grid) + " mil grid");
      }
      if (wants(where, Rule::empty_designator) && blank(pin->designator)) {
        add(where, Rule::empty_designator,
            "pin " + (pin->display_name.empty() ? std::string() : pin->display_name + " ") + "at " +
                point_text(pin->electrical_end, mils_decimals) + " has no designator");
      }
      if (wants(where, Rule::hidden_pin) && pin->hidden) {
        add(where, Rule::hidden_pin, "pin " + pin_label(*pin) + " is hidden");
      }
      if (!wants(where, Rule::unknown_mark)) continue;
      for (const auto& [slot, mark] :
           {std::pair{"inner edge", pin->inner_edge}, std::pair{"outer edge", pin->outer_edge},
            std::pair{"inside", pin->inside}, std::pair{"outside", pin->outside}}) {
        if (mark != altium_schlib::PinSymbol::none &&
            !altium_schlib::draws_symbol_code(static_cast<int>(mark))) {
          add(where, Rule::unknown_mark,
              "pin " + pin_label(*pin) + ": " + slot + " mark " +
                  altium_schlib::pin_symbol_name(mark) + " names no symbol and is not drawn");
        }
      }
    }
  }

  // Pins of one group that every part draws make one finding for the component, from part 1.
  // Returns the part to report the group in, or none when another part reports it.
  [[nodiscard]] std::optional<int> group_part(int part, std::span<const Pin* const> group) const {
    const bool shared =
        std::ranges::all_of(group, [](const Pin* pin) { return pin_part(*pin) == 0; });
    if (!shared) return part;
    if (part == 1) return 0;
    return std::nullopt;
  }

  void check_duplicates_in_part(int part, std::vector<const Pin*> pins) {
    std::erase_if(pins, [](const Pin* pin) { return blank(pin->designator); });
    std::ranges::stable_sort(pins, {},
                             [](const Pin* pin) -> const std::string& { return pin->designator; });
    for (auto begin = pins.begin(); begin != pins.end();) {
      const auto end = std::find_if(begin, pins.end(), [&](const Pin* pin) {
        return pin->designator != (*begin)->designator;
      });
      const auto count = static_cast<std::size_t>(end - begin);
      if (count > 1) {
        if (const auto where = group_part(part, {begin, end})) {
          std::vector<std::string> names;
          for (auto pin = begin; pin != end; ++pin) {
            names.push_back((*pin)->display_name.empty() ? "\"\"" : (*pin)->display_name);
          }
          if (one_shared_pad({begin, end})) {
            add(*where, Rule::shared_pad,
                "designator " + (*begin)->designator + " is shared by " + std::to_string(count) +
                    " pins: " + joined(names));
          } else {
            add(*where, Rule::duplicate_pin,
                "designator " + (*begin)->designator + " is on " + std::to_string(count) +
                    " pins: " + joined(names));
          }
        }
      }
      begin = end;
    }
  }

  void check_overlaps(int part, std::vector<const Pin*> pins) {
    std::erase_if(pins, [](const Pin* pin) { return pin->hidden; });
    const auto end_of = [](const Pin* pin) {
      return std::pair(pin->electrical_end.x, pin->electrical_end.y);
    };
    std::ranges::stable_sort(pins, {}, end_of);
    for (auto begin = pins.begin(); begin != pins.end();) {
      const auto end = std::find_if(begin, pins.end(),
                                    [&](const Pin* pin) { return end_of(pin) != end_of(*begin); });
      // Stacked pins of one name are one signal on several pads (the drains of a MOSFET, the
      // grounds of a package), and stacked pins of one designator are one pad: drawn on one spot
      // on purpose, they short nothing. Pins joined by either are one net; more than one net
      // meeting is the fault.
      if (end - begin > 1 && nets({begin, end}) > 1) {
        if (const auto where = group_part(part, {begin, end})) {
          std::vector<std::string> labels;
          for (auto pin = begin; pin != end; ++pin) labels.push_back(pin_label(**pin));
          add(*where, Rule::overlapping_pins,
              "pins " + joined(labels) + " meet at " +
                  point_text((*begin)->electrical_end, mils_decimals));
        }
      }
      begin = end;
    }
  }

  // The nets among pins: pins of one name or of one designator are joined.
  static std::size_t nets(std::span<const Pin* const> pins) {
    Classes classes(pins.size());
    std::vector<std::string_view> designators;
    std::vector<std::string_view> names;
    for (const Pin* pin : pins) {
      designators.push_back(blank(pin->designator) ? std::string_view() : pin->designator);
      names.push_back(pin->name);
    }
    join_equal_keys(classes, designators);
    join_equal_keys(classes, names);
    return classes.count();
  }

  const ComponentDrawings& component_;
  const LintOptions& options_;
  const std::function<void(Finding&&)>& emit_;
  bool multi_part_ = false;
  bool graphics_only_ = false;
  int want_part_ = 0;
  Rule want_rule_ = Rule::unreadable_component;
};

}  // namespace

std::span<const RuleInfo> rule_table() noexcept { return rules; }

const RuleInfo& rule_info(Rule rule) noexcept { return rules[static_cast<std::size_t>(rule)]; }

std::optional<Rule> rule_named(std::string_view name) noexcept {
  for (const RuleInfo& info : rules) {
    if (info.name == name) return info.rule;
  }
  return std::nullopt;
}

std::string_view severity_name(Severity severity) noexcept {
  return severity == Severity::warning ? "warning" : "error";
}

std::string rule_list_text() {
  std::size_t width = 0;
  for (const RuleInfo& info : rules) width = std::max(width, info.name.size());
  constexpr std::size_t severity_width = std::string_view("warning").size();
  std::string text;
  for (const RuleInfo& info : rules) {
    text += info.name;
    text.append(width + 2 - info.name.size(), ' ');
    const std::string_view severity = severity_name(info.severity);
    text += severity;
    text.append(severity_width + 2 - severity.size(), ' ');
    text += info.sentence;
    if (!info.on_by_default) text += " (off by default)";
    text += '\n';
  }
  return text;
}

LintOptions LintOptions::defaults() noexcept {
  LintOptions options;
  for (const RuleInfo& info : rules) options.set(info.rule, info.on_by_default);
  return options;
}

void check_component(const ComponentDrawings& component, const LintOptions& options,
                     const std::function<void(Finding&&)>& emit) {
  Checker(component, options, emit).run();
}

std::vector<Finding> check_component(const ComponentDrawings& component,
                                     const LintOptions& options) {
  std::vector<Finding> findings;
  check_component(component, options, [&](Finding&& finding) { findings.push_back(std::move(finding)); });
  return findings;
}

void check_library(const altium_schlib::Library& library, const LintOptions& options,
                   const std::function<bool(Finding&&)>& emit) {
  // The components in the findings' order; each one's findings come in their order already.
  // Components of one full name and storage name have their findings merged by part and rule,
  // as sorting all of them would.
  const auto& names = library.components();
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto key = [&names](std::size_t i) {
    return std::tie(names[i].full_name, names[i].storage_name);
  };
  std::ranges::stable_sort(order, {}, key);
  bool go_on = true;
  const std::function<void(Finding&&)> pass_on = [&](Finding&& finding) {
    if (go_on) go_on = emit(std::move(finding));
  };
  for (auto begin = order.begin(); begin != order.end() && go_on;) {
    const auto end = std::find_if(begin, order.end(), [&](std::size_t i) { return key(i) != key(*begin); });
    if (end - begin == 1) {
      check_component(read_component(library, names[*begin], DrawingsRead::mode_0_own_pins),
                      options, pass_on);
    } else {
      std::vector<Finding> findings;
      for (auto i = begin; i != end; ++i) {
        for (auto& finding :
             check_component(read_component(library, names[*i], DrawingsRead::mode_0_own_pins), options)) {
          findings.push_back(std::move(finding));
        }
      }
      std::ranges::stable_sort(findings, {}, [](const Finding& finding) {
        return std::pair(finding.part, finding.rule);
      });
      for (auto& finding : findings) pass_on(std::move(finding));
    }
    begin = end;
  }
}

void sort_findings(std::vector<Finding>& findings) {
  // Their places are sorted, and each finding moved once: a library of a million components
  // has a million findings or more, each several strings long.
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&findings](std::size_t i) {
    const Finding& finding = findings[i];
    return std::tie(finding.component, finding.storage_name, finding.part, finding.rule);
  });
  std::vector<Finding> sorted;
  sorted.reserve(findings.size());
  for (const std::size_t i : order) sorted.push_back(std::move(findings[i]));
  findings = std::move(sorted);
}

std::string finding_line(std::string_view library, const Finding& finding) {
  std::string line = quote_text(library);
  line += ": " + quote_text(finding.component);
  if (finding.part != 0) line += ": part " + std::to_string(finding.part);
  line += ": ";
  line += rule_info(finding.rule).name;
  line += ": " + quote_text(finding.message);
  return line;
}

namespace {

// `text` as one word of a POSIX shell: in single quotes, or as $'...' when it holds a control
// character (a line feed would otherwise break the suggestion's line).
std::string shell_word(std::string_view text) {
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  std::string word = control ? "$'" : "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!control) {
      word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    } else if (byte < 0x20 || byte == 0x7f || c == '\'' || c == '\\') {
      word += "\\x";
      common::append_hex(word, byte, 2, common::HexDigits::lower);
    } else {
      word += c;
    }
  }
  return word + "'";
}

// A glob that matches `name` alone: its wildcard characters escaped.
std::string literal_glob(std::string_view name) {
  std::string glob;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') glob += '\\';
    glob += c;
  }
  return glob;
}

}  // namespace

std::optional<std::string> fix_suggestion(std::string_view library, const Finding& finding) {
  std::string change;
  if (finding.rule == Rule::missing_description) change = "--description 'DESCRIPTION'";
  if (finding.rule == Rule::missing_footprint) change = "--footprint FOOTPRINT";
  if (change.empty()) return std::nullopt;
  return "tarvel-altium-schlib set --component " + shell_word(literal_glob(finding.component)) + " " + change +
         " --in-place " + shell_word(library);
}

nlohmann::json finding_json(std::string_view library, const Finding& finding) {
  return {{"library", library},
          {"component", finding.component},
          {"storage_name", finding.storage_name},
          {"part", finding.part != 0 ? nlohmann::json(finding.part) : nlohmann::json(nullptr)},
          {"rule", rule_info(finding.rule).name},
          {"severity", severity_name(rule_info(finding.rule).severity)},
          {"message", finding.message}};
}

}  // namespace companion
