// The lint of a library: named rules over each component's drawings, each finding one line
// "LIB: COMPONENT[: part N]: RULE: message" or one JSON object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/facts/component_drawings.hpp"

namespace companion {

enum class Rule : std::uint8_t {
  unreadable_component,
  duplicate_pin,
  shared_pad,
  pin_off_grid,
  overlapping_pins,
  empty_designator,
  designator_prefix,
  missing_description,
  missing_footprint,
  part_without_pins,
  no_pins,
  hidden_pin,
  unknown_mark,
};

/// How much a finding of a rule weighs: an error is a fault in what the symbol connects (or a
/// component that cannot be read), a warning is missing data, the grid or style. By default only
/// errors make lint fail.
enum class Severity : std::uint8_t { error, warning };

/// "error" or "warning".
[[nodiscard]] std::string_view severity_name(Severity severity) noexcept;

/// A rule's name on the command line and in findings, its severity, whether it runs unless
/// chosen otherwise, and the sentence `--list-rules` prints for it.
struct RuleInfo {
  Rule rule;
  std::string_view name;
  Severity severity;
  bool on_by_default;
  std::string_view sentence;
};

/// Every rule, in the order of the Rule enumeration.
[[nodiscard]] std::span<const RuleInfo> rule_table() noexcept;
[[nodiscard]] const RuleInfo& rule_info(Rule rule) noexcept;
[[nodiscard]] std::optional<Rule> rule_named(std::string_view name) noexcept;

/// The text of `--list-rules`: one line per rule, its name and its severity each padded to one
/// column, then its sentence, and "(off by default)" for a rule that runs only when enabled.
[[nodiscard]] std::string rule_list_text();

struct LintOptions {
  std::array<bool, 13> enabled{};  // by Rule
  double grid = 100;               // mils, more than 0

  /// The rules that are on by default, on the 100 mil grid.
  [[nodiscard]] static LintOptions defaults() noexcept;
  [[nodiscard]] bool on(Rule rule) const noexcept {
    return enabled[static_cast<std::size_t>(rule)];
  }
  void set(Rule rule, bool on) noexcept { enabled[static_cast<std::size_t>(rule)] = on; }
};

struct Finding {
  std::string component;  // the full name
  std::string storage_name;
  int part = 0;  // the part, for a finding in one part of a multi-part component; else 0
  Rule rule = Rule::unreadable_component;
  std::string message;
};

/// Hands `emit` the findings of the enabled rules on one component as they are made, in their
/// order: by part (the component's own first) and rule, in the order of the rule table; those
/// of one rule in their pins' stream order. A finding about pins that every part draws is made
/// once, for the whole component. An unreadable component gives its one
/// `unreadable-component` finding.
void check_component(const ComponentDrawings& component, const LintOptions& options,
                     const std::function<void(Finding&&)>& emit);

/// The same findings gathered.
[[nodiscard]] std::vector<Finding> check_component(const ComponentDrawings& component,
                                                   const LintOptions& options);

/// Hands `emit` the findings of every component of `library`, one component read at a time, in
/// the order `sort_findings` gives; stops when `emit` returns false. Fails as reading a
/// component cannot: never (an unreadable component is its finding); throws std::bad_alloc.
void check_library(const altium_schlib::Library& library, const LintOptions& options,
                   const std::function<bool(Finding&&)>& emit);

/// Sorts one library's findings by component (full name, then storage name), part (the
/// component's own findings first) and rule, in the order of the rule table; findings of one
/// rule there keep their order (their pins' stream order).
void sort_findings(std::vector<Finding>& findings);

/// "LIB: COMPONENT: RULE: message" or "LIB: COMPONENT: part N: RULE: message", no line feed;
/// the path, the name and the message written as `quote_text` writes them.
[[nodiscard]] std::string finding_line(std::string_view library, const Finding& finding);

/// For a finding that `set` mends (missing-description, missing-footprint), the command line a
/// librarian would run, with a placeholder for the value to choose: "tarvel-altium-schlib set
/// --component 'NAME' --footprint FOOTPRINT --in-place 'LIB'", the name written as a glob that
/// matches only itself and both quoted for a POSIX shell (control characters as $'\xNN').
/// None for other rules.
[[nodiscard]] std::optional<std::string> fix_suggestion(std::string_view library, const Finding& finding);

/// {"library", "component", "storage_name", "part" (null for the whole component), "rule",
/// "severity", "message"}.
[[nodiscard]] nlohmann::json finding_json(std::string_view library, const Finding& finding);

}  // namespace companion
