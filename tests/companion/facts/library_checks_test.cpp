// The lint rules, the long listing and the pin table as functions over drawings built here: one small
// component per case, each rule with cases that fire and cases that do not.
#include "companion/facts/library_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "companion/facts/component_drawings.hpp"
#include "companion/facts/long_listing.hpp"
#include "companion/facts/pin_table.hpp"
#include "support/companion_test_support.hpp"

namespace {

using altium_schlib::Drawing;
using altium_schlib::DrawingItem;
using altium_schlib::ElectricalType;
using altium_schlib::Pin;
using altium_schlib::Text;
using altium_schlib::TextSource;
using companion::ComponentDrawings;
using companion::Rule;

// Field order fixes the order of the braced initializers used throughout: designator, name, x, y,
// owner part, electrical type, hidden. So {"1", "IN2", -300, -100} is a visible passive pin of
// part 1, and an owner part of 0 or below puts the pin in every part's drawing (see add_pin).
struct PinFacts {
  std::string designator;
  std::string name;
  double x = 0;
  double y = 0;
  int owner_part = 1;
  ElectricalType type = ElectricalType::passive;
  bool hidden = false;
};

// Both ends are set to the same point, so every test pin has no length. The electrical end is the
// point the grid and overlap rules look at. Other Pin fields keep their defaults; the pin table
// test shows these as orientation 0 and length 0.
Pin pin(const PinFacts& facts) {
  return Pin{.name = facts.name,
             .display_name = facts.name,
             .designator = facts.designator,
             .electrical_end = {facts.x, facts.y},
             .body_end = {facts.x, facts.y},
             .electrical_type = facts.type,
             .hidden = facts.hidden,
             .owner_part = facts.owner_part};
}

// clean_component pushes this text as the first item of each drawing, and set_designator depends
// on that position.
Text designator(const std::string& text) {
  return Text{.source = TextSource::designator, .text = text};
}

/// A clean component as a librarian would leave it: designator "U?", a description and a
/// footprint, `part_count` parts of two pins each on the 100 mil grid (part P: designators 2P-1
/// and 2P).
ComponentDrawings clean_component(int part_count = 1) {
  // The findings print the full name ("Op Amp"). The long listing prints both names.
  ComponentDrawings component{.name = {.storage_name = "OPAMP", .full_name = "Op Amp"}};
  std::vector<Drawing> parts;
  // Each part gets the same two points: for two parts, part 1 has pins 1 (IN) and 2 (OUT) and part
  // 2 has pins 3 (IN) and 4 (OUT), all at (-300, 0) and (300, 0). The "pins of two parts at one
  // point" row expects no overlap from this, so overlaps are judged within a part.
  for (int part = 1; part <= part_count; ++part) {
    Drawing drawing{.component = "Op Amp",
                    .storage_name = "OPAMP",
                    .description = "Operational amplifier",
                    .part = part,
                    .part_count = part_count,
                    .footprints = {"SOIC8"}};
    // Item order is designator text, then IN, then OUT. The unknown-mark row reads items[1] as pin
    // 1 and the pin table test reads items[2] as OUT.
    drawing.items.emplace_back(designator("U?"));
    drawing.items.emplace_back(pin({std::to_string(2 * part - 1), "IN", -300, 0, part}));
    drawing.items.emplace_back(pin({std::to_string(2 * part), "OUT", 300, 0, part}));
    parts.push_back(std::move(drawing));
  }
  // drawings holds either these drawings or an error, as the rows that assign std::unexpected
  // show.
  component.drawings = std::move(parts);
  return component;
}

// Dereferences without a check, so it may only be called while the component holds drawings rather
// than an error.
std::vector<Drawing>& parts_of(ComponentDrawings& component) { return *component.drawings; }

/// Adds a pin to a part's drawing (1-based), or to every part for owner part 0.
void add_pin(ComponentDrawings& component, const PinFacts& facts) {
  for (Drawing& drawing : parts_of(component)) {
    // Owner part 0 or a negative number adds the pin to every drawing. A positive number adds it
    // only to that part, and to none if the part does not exist.
    if (facts.owner_part <= 0 || facts.owner_part == drawing.part)
      drawing.items.emplace_back(pin(facts));
  }
}

// Only pins go. The designator text and any graphics stay, which the part-without-pins and no-pins
// rows rely on.
void remove_pins(Drawing& drawing) {
  std::erase_if(drawing.items,
                [](const DrawingItem& item) { return std::holds_alternative<Pin>(item); });
}

void set_designator(ComponentDrawings& component, const std::string& text) {
  // Overwrites the first item of every part's drawing. std::get throws if that item is not a Text,
  // so this must not follow a change that removed or reordered the designator.
  for (Drawing& drawing : parts_of(component)) std::get<Text>(drawing.items.front()).text = text;
}

/// Every finding of the enabled rules as the lines lint prints, sorted as it sorts them.
std::vector<std::string> lint_lines(const ComponentDrawings& component,
                                    const companion::LintOptions& options) {
  // Only enabled rules produce findings. Sorting before formatting matters because the expected
  // vectors are compared element by element, in order.
  auto findings = companion::check_component(component, options);
  companion::sort_findings(findings);
  std::vector<std::string> lines;
  // Lines take the form "library: full name: [part N: ]rule: message". The part prefix is absent
  // for findings about the whole component.
  for (const auto& finding : findings)
    lines.push_back(companion::finding_line("lib.SchLib", finding));
  return lines;
}

// Turns on every rule, including those off in LintOptions::defaults(); the grid keeps its default.
companion::LintOptions all_rules() {
  companion::LintOptions options;
  // enabled is filled wholesale, so it holds one flag per rule.
  options.enabled.fill(true);
  return options;
}

// Every rule stays silent for one, two and four parts. Every row of the next test changes this
// baseline in one way.
TEST(LibraryChecks, CleanComponentsHaveNoFindings) {
  for (const int part_count : {1, 2, 4}) {
    SCOPED_TRACE(part_count);
    EXPECT_EQ(lint_lines(clean_component(part_count), all_rules()), std::vector<std::string>{});
  }
}

// Each row changes a clean component and lists every line of its rule, which alone is enabled.
TEST(LibraryChecks, EachRuleFiresOnItsFaultOnly) {
  // grid defaults to 100 mil. Only the rows that give 50 change options.grid.
  struct Row {
    std::string name;
    Rule rule;
    int part_count;
    std::function<void(ComponentDrawings&)> change;
    std::vector<std::string> expected;
    double grid = 100;
  };
  // Prefix shared by every expected line: the library name as passed to finding_line, then the
  // component's full name.
  const std::string at = "lib.SchLib: Op Amp: ";
  const std::vector<Row> rows = {
      {"an unreadable component is one finding", Rule::unreadable_component, 1,
       [](ComponentDrawings& c) {
         // The error's message text reappears word for word as the finding's message.
         c.drawings = std::unexpected(altium_schlib::Error{
             altium_schlib::ErrorCode::no_such_part, "no part 2 in component OPAMP (it has 1)"});
       },
       {at + "unreadable-component: no part 2 in component OPAMP (it has 1)"}},

      {"one designator twice in a part", Rule::duplicate_pin, 1,
       [](ComponentDrawings& c) {
         // A second pin with designator 1 in the same part. The names are listed in stream order.
         add_pin(c, {"1", "IN2", -300, -100});
       },
       {at + "duplicate-pin: designator 1 is on 2 pins: IN and IN2"}},
      {"one designator three times, one pin without a name", Rule::duplicate_pin, 1,
       [](ComponentDrawings& c) {
         // An empty name prints as "". Three or more names are joined by commas, with "and" before
         // the last.
         add_pin(c, {"2", "", -300, -100});
         add_pin(c, {"2", "X", -300, -200});
       },
       {at + "duplicate-pin: designator 2 is on 3 pins: OUT, \"\" and X"}},
      {"one designator in two parts", Rule::duplicate_pin, 2,
       [](ComponentDrawings& c) {
         // The same designator in two different parts produces the "in part 1 (...) and part 2
         // (...)" form instead of a pin list.
         add_pin(c, {"1", "IN2", -300, -100, 2});
       },
       {at + "duplicate-pin: designator 1 is in part 1 (IN) and part 2 (IN2)"}},
      {"a power pin repeated by every part", Rule::duplicate_pin, 3,
       [](ComponentDrawings& c) {
         // Each part gets its own power pin 8 named V+. The expected empty result shows that this
         // per-part repetition is accepted. The next row, whose copies differ in both name and
         // type, is reported.
         for (int part = 1; part <= 3; ++part) {
           add_pin(c, {"8", "V+", 0, 200, part, ElectricalType::power});
         }
       },
       {}},
      {"a power and a passive pin of one designator in two parts", Rule::duplicate_pin, 2,
       [](ComponentDrawings& c) {
         add_pin(c, {"8", "V+", 0, 200, 1, ElectricalType::power});
         add_pin(c, {"8", "V-", 0, 200, 2, ElectricalType::passive});
       },
       {at + "duplicate-pin: designator 8 is in part 1 (V+) and part 2 (V-)"}},
      {"two signals of one pad and a third", Rule::duplicate_pin, 1,
       [](ComponentDrawings& c) {
         // The first two names name each other and alone would only be a shared pad (see the
         // shared-pad row below). VDD is a third signal, so duplicate-pin lists all three pins.
         add_pin(c, {"5", "PA9 [PA11]", -300, -100});
         add_pin(c, {"5", "PA11", -300, -200});
         add_pin(c, {"5", "VDD", -300, -300});
       },
       {at + "duplicate-pin: designator 5 is on 3 pins: PA9 [PA11], PA11 and VDD"}},
      {"port pins beside a pin that is none, and two signals beside the pad's own pin",
       Rule::duplicate_pin, 1,
       [](ComponentDrawings& c) {
         // Designator 5 mixes a port pin with one that is not a port, 6 carries two signals, and 7
         // is an unnamed pin beside two signals. Each is a separate finding, ordered by pin
         // stream.
         add_pin(c, {"5", "PA1", -300, -100});
         add_pin(c, {"5", "VDD", -300, -200});
         add_pin(c, {"6", "PB2", -300, -300});
         add_pin(c, {"6", "PWM1", -300, -400});
         add_pin(c, {"7", "", -300, -500});
         add_pin(c, {"7", "VCC", -300, -600});
         add_pin(c, {"7", "GND", -300, -700});
       },
       {at + "duplicate-pin: designator 5 is on 2 pins: PA1 and VDD",
        at + "duplicate-pin: designator 6 is on 2 pins: PB2 and PWM1",
        at + "duplicate-pin: designator 7 is on 3 pins: \"\", VCC and GND"}},

      {"stacked pins of one name on one pad", Rule::shared_pad, 1,
       [](ComponentDrawings& c) {
         // Two pins with one name on one pad. This is shared-pad's case; the defaults test later
         // shows duplicate-pin stays quiet about it.
         add_pin(c, {"5", "GND", -300, -100});
         add_pin(c, {"5", "GND", -300, -200});
       },
       {at + "shared-pad: designator 5 is shared by 2 pins: GND and GND"}},
      {"pin functions whose names name each other", Rule::shared_pad, 1,
       [](ComponentDrawings& c) {
         // "PB1/ADC1" contains both "ADC1" and "PB1", so all three pins of pad 6 count as one
         // pad's functions.
         add_pin(c, {"5", "PA9 [PA11]", -300, -100});
         add_pin(c, {"5", "PA11", -300, -200});
         add_pin(c, {"6", "PB1/ADC1", -300, -300});
         add_pin(c, {"6", "ADC1", -300, -400});
         add_pin(c, {"6", "PB1", -300, -500});
       },
       {at + "shared-pad: designator 5 is shared by 2 pins: PA9 [PA11] and PA11",
        at + "shared-pad: designator 6 is shared by 3 pins: PB1/ADC1, ADC1 and PB1"}},
      {"pins that name only their pad: a tact switch's legs", Rule::shared_pad, 1,
       [](ComponentDrawings& c) {
         // Names that are empty or just the designator ("6") count as naming only the pad, so even
         // beside "PB3" the pad is reported as shared.
         add_pin(c, {"5", "", -300, -100});
         add_pin(c, {"5", "", -300, -200});
         add_pin(c, {"6", "6", -300, -300});
         add_pin(c, {"6", "", -300, -400});
         add_pin(c, {"6", "PB3", -300, -500});
       },
       {at + "shared-pad: designator 5 is shared by 2 pins: \"\" and \"\"",
        at + "shared-pad: designator 6 is shared by 3 pins: 6, \"\" and PB3"}},
      {"port pins bonded to one pad of a small package", Rule::shared_pad, 1,
       [](ComponentDrawings& c) {
         // Several port-name styles (letter plus number, dotted, underscored, with suffixes after
         // "/" or "-") are all treated as port pins bonded to one pad.
         add_pin(c, {"5", "PB7", -300, -100});
         add_pin(c, {"5", "PB8/I2C1_SDA", -300, -200});
         add_pin(c, {"5", "PC14-OSC32_IN", -300, -300});
         add_pin(c, {"6", "P1.2", -300, -400});
         add_pin(c, {"6", "P0_3", -300, -500});
         add_pin(c, {"6", "PIO0_5", -300, -600});
         add_pin(c, {"6", "PTA1", -300, -700});
         add_pin(c, {"6", "GPIO12", -300, -800});
       },
       {at + "shared-pad: designator 5 is shared by 3 pins: PB7, PB8/I2C1_SDA and PC14-OSC32_IN",
        at + "shared-pad: designator 6 is shared by 5 pins: P1.2, P0_3, PIO0_5, PTA1 and GPIO12"}},
      {"names that share a word but not a signal", Rule::shared_pad, 1,
       [](ComponentDrawings& c) {
         // A shared word such as "OUT" is not enough for shared-pad: the rule stays quiet.
         add_pin(c, {"5", "OUT A", -300, -100});
         add_pin(c, {"5", "OUT B", -300, -200});
       },
       {}},
      {"one name in two parts", Rule::shared_pad, 2,
       [](ComponentDrawings& c) {
         // The same name in two parts uses the cross-part form of the message.
         add_pin(c, {"8", "V+", 0, 200, 1});
         add_pin(c, {"8", "V+", 0, 200, 2});
       },
       {at + "shared-pad: designator 8 is shared by part 1 (V+) and part 2 (V+)"}},
      {"a pin of every part is in each part's drawing, yet one pin", Rule::duplicate_pin, 2,
       [](ComponentDrawings& c) {
         // The pin is stored in both part drawings but counts as one pin, so it is no duplicate of
         // itself.
         add_pin(c, {"8", "V+", 0, 200, 0});
       },
       {}},
      {"two pins of every part, reported once for the component", Rule::duplicate_pin, 2,
       [](ComponentDrawings& c) {
         add_pin(c, {"8", "V+", 0, 200, 0});
         // Owner part -1 also lands in every part (add_pin treats any value up to 0 that way). The
         // clash between two every-part pins is reported once, without a part prefix.
         add_pin(c, {"8", "V-", 0, -200, -1});
       },
       {at + "duplicate-pin: designator 8 is on 2 pins: V+ and V-"}},
      {"a pin of every part and one of part 2 share a designator", Rule::duplicate_pin, 2,
       [](ComponentDrawings& c) {
         add_pin(c, {"8", "V+", 0, 200, 0});
         // Only part 2 holds both pins with designator 8, so the finding carries a "part 2:"
         // prefix.
         add_pin(c, {"8", "V-", 0, -200, 2});
       },
       {at + "part 2: duplicate-pin: designator 8 is on 2 pins: V+ and V-"}},
      {"pins without designator are no duplicates", Rule::duplicate_pin, 1,
       [](ComponentDrawings& c) {
         // Pins with no designator are left to empty-designator and never grouped as duplicates.
         add_pin(c, {"", "A", -300, -100});
         add_pin(c, {"", "B", -300, -200});
       },
       {}},

      {"an electrical end off the grid, in x and in y", Rule::pin_off_grid, 1,
       [](ComponentDrawings& c) {
         // -305 is off the 100 mil grid in x. A y of 0.0005 is already off, so the check tolerates
         // less than half a thousandth of a mil; the message prints that value exactly.
         add_pin(c, {"3", "A", -305, 0});
         add_pin(c, {"4", "B", -300, 0.0005});
       },
       {at + "pin-off-grid: pin 3 (A) ends at (-305, 0), off the 100 mil grid",
        at + "pin-off-grid: pin 4 (B) ends at (-300, 0.0005), off the 100 mil grid"}},
      {"a hidden pin off the grid takes no wire", Rule::pin_off_grid, 1,
       [](ComponentDrawings& c) {
         // Hidden pins are skipped, even when they are off grid in both axes.
         add_pin(c, {"3", "GND", 5, 5, 1, ElectricalType::power, true});
       },
       {}},
      {"on a finer grid", Rule::pin_off_grid, 1,
       [](ComponentDrawings& c) {
         // -350 and -50 are multiples of 50, so the pin is on the 50 mil grid the row sets,
         // although both would be off a 100 mil grid.
         add_pin(c, {"3", "A", -350, -50});
       },
       {},
       50},
      {"off a finer grid, in part 2", Rule::pin_off_grid, 2,
       [](ComponentDrawings& c) {
         // -325 is not a multiple of 50. The message names the grid in use (50) and the part.
         add_pin(c, {"5", "A", -325, -50, 2});
       },
       {at + "part 2: pin-off-grid: pin 5 (A) ends at (-325, -50), off the 50 mil grid"},
       50},
      {"a pin of every part off the grid, reported once", Rule::pin_off_grid, 3,
       [](ComponentDrawings& c) {
         // x = 10 is off grid in all three drawings, but a pin of every part yields a single
         // component-level finding.
         add_pin(c, {"8", "V+", 10, 200, 0});
       },
       {at + "pin-off-grid: pin 8 (V+) ends at (10, 200), off the 100 mil grid"}},

      {"two visible pins meet", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         // Pin 3's electrical end coincides with OUT's at (300, 0). Overlap compares electrical
         // ends.
         add_pin(c, {"3", "A", 300, 0});
       },
       {at + "overlapping-pins: pins 2 (OUT) and 3 (A) meet at (300, 0)"}},
      {"three pins meet", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         add_pin(c, {"3", "A", -300, 0});
         // A pin without a name is listed by designator alone, with no parentheses.
         add_pin(c, {"4", "", -300, 0});
       },
       {at + "overlapping-pins: pins 1 (IN), 3 (A) and 4 meet at (-300, 0)"}},
      {"stacked pins of one name", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         add_pin(c, {"3", "OUT", 300, 0});
         // Three visible pins named OUT at one point are one net, so nothing is reported.
         add_pin(c, {"4", "OUT", 300, 0});
       },
       {}},
      {"stacked pins of one name and another", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         add_pin(c, {"3", "OUT", 300, 0});
         // One differing name (OUTB) makes the whole group a finding, including the two pins that
         // share the name OUT.
         add_pin(c, {"4", "OUTB", 300, 0});
       },
       {at + "overlapping-pins: pins 2 (OUT), 3 (OUT) and 4 (OUTB) meet at (300, 0)"}},
      {"stacked pins of one designator", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         // A second pin with OUT's designator at the same point is the same pad, so it is no
         // overlap.
         add_pin(c, {"2", "ALT", 300, 0});
       },
       {}},
      {"one pad, one name and another net", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         add_pin(c, {"2", "ALT", 300, 0});
         add_pin(c, {"3", "ALT", 300, 0});
         // Pin 2 (ALT) shares a pad with OUT and a name with pin 3, but B joins neither. All four
         // pins are listed, in stream order.
         add_pin(c, {"4", "B", 300, 0});
       },
       {at + "overlapping-pins: pins 2 (OUT), 2 (ALT), 3 (ALT) and 4 (B) meet at (300, 0)"}},
      {"stacked pins without names", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         // Two unnamed pins with different designators do not count as sharing a name, so they are
         // reported.
         add_pin(c, {"3", "", 0, 100});
         add_pin(c, {"4", "", 0, 100});
       },
       {at + "overlapping-pins: pins 3 and 4 meet at (0, 100)"}},
      {"a hidden pin on a visible one", Rule::overlapping_pins, 1,
       [](ComponentDrawings& c) {
         // A hidden pin sitting on a visible one is ignored, as the grid rule ignores hidden pins.
         add_pin(c, {"3", "GND", 300, 0, 1, ElectricalType::power, true});
       },
       {}},
      {"pins of two parts at one point", Rule::overlapping_pins, 2, [](ComponentDrawings&) {}, {}},
      {"a part's pin on a pin of every part", Rule::overlapping_pins, 2,
       [](ComponentDrawings& c) {
         // The every-part pin meets OUT in each part, giving one finding per part. In part 2 the
         // expected line lists pin 8 before pin 4, although add_pin appended it after pin 4.
         add_pin(c, {"8", "V+", 300, 0, 0});
       },
       {at + "part 1: overlapping-pins: pins 2 (OUT) and 8 (V+) meet at (300, 0)",
        at + "part 2: overlapping-pins: pins 8 (V+) and 4 (OUT) meet at (300, 0)"}},

      {"no designator", Rule::empty_designator, 1,
       [](ComponentDrawings& c) {
         // Removes part 1's designator text. This is the "no designator" case, distinct from an
         // empty one.
         std::erase_if(parts_of(c)[0].items,
                       [](const DrawingItem& item) { return std::holds_alternative<Text>(item); });
       },
       {at + "empty-designator: the component has no designator"}},
      {"an empty designator", Rule::empty_designator, 1,
       [](ComponentDrawings& c) { set_designator(c, " "); },
       {at + "empty-designator: the designator is empty"}},
      {"a pin without designator", Rule::empty_designator, 2,
       [](ComponentDrawings& c) {
         add_pin(c, {"", "NC", -300, -100, 2});
         // A pin without a designator is located by its point. Its name is printed when present
         // and omitted when empty.
         add_pin(c, {"", "", -300, -200, 2});
       },
       {at + "part 2: empty-designator: pin NC at (-300, -100) has no designator",
        at + "part 2: empty-designator: pin at (-300, -200) has no designator"}},

      {"no prefix before the ?", Rule::designator_prefix, 1,
       [](ComponentDrawings& c) { set_designator(c, "?"); },
       {at + "designator-prefix: designator \"?\" has no prefix before its ?"}},
      {"a prefix of two letters", Rule::designator_prefix, 1,
       [](ComponentDrawings& c) { set_designator(c, "IC?"); },
       {}},
      {"an empty designator is not this rule's", Rule::designator_prefix, 1,
       [](ComponentDrawings& c) { set_designator(c, ""); },
       {}},

      {"no description", Rule::missing_description, 2,
       [](ComponentDrawings& c) {
         // A description of only a space counts as missing. Two parts still give one
         // component-level finding.
         for (Drawing& d : parts_of(c)) d.description = " ";
       },
       {at + "missing-description: the component has no description"}},

      {"no footprint", Rule::missing_footprint, 1,
       [](ComponentDrawings& c) { parts_of(c)[0].footprints.clear(); },
       {at + "missing-footprint: the component names no footprint"}},
      {"an empty footprint name", Rule::missing_footprint, 1,
       [](ComponentDrawings& c) { parts_of(c)[0].footprints = {""}; },
       {at + "missing-footprint: the component names no footprint"}},
      {"one of two footprints named", Rule::missing_footprint, 1,
       [](ComponentDrawings& c) {
         // One non-empty name among the footprints satisfies the rule.
         parts_of(c)[0].footprints = {"", "SOT23"};
       },
       {}},

      {"a part without pins", Rule::part_without_pins, 3,
       [](ComponentDrawings& c) { remove_pins(parts_of(c)[1]); },
       {at + "part 2: part-without-pins: the part has no pins"}},
      {"a component without pins", Rule::part_without_pins, 1,
       [](ComponentDrawings& c) { remove_pins(parts_of(c)[0]); },
       {at + "part-without-pins: the component has no pins"}},
      {"a component of graphics alone is not this rule's", Rule::part_without_pins, 2,
       [](ComponentDrawings& c) {
         for (Drawing& d : parts_of(c)) remove_pins(d);
         // No part has pins but one has graphics. That belongs to no-pins, so part-without-pins
         // stays quiet.
         parts_of(c)[0].items.emplace_back(altium_schlib::Rectangle{});
       },
       {}},
      {"a part with only the pins of every part", Rule::part_without_pins, 2,
       [](ComponentDrawings& c) {
         remove_pins(parts_of(c)[1]);
         // Part 2 has none of its own pins left, but the every-part pin is in its drawing, so it
         // counts as having pins.
         add_pin(c, {"8", "V+", 0, 200, 0});
       },
       {}},

      {"a component of graphics alone", Rule::no_pins, 2,
       [](ComponentDrawings& c) {
         for (Drawing& d : parts_of(c)) remove_pins(d);
         // A label with no pins anywhere is no-pins' case. The designator texts remain and are not
         // counted as graphics that need pins.
         parts_of(c)[0].items.emplace_back(Text{.source = TextSource::label, .text = "A4"});
       },
       {at + "no-pins: the component has no pins; it draws only graphics"}},
      {"a component with nothing drawn is not this rule's", Rule::no_pins, 1,
       [](ComponentDrawings& c) { remove_pins(parts_of(c)[0]); },
       {}},
      {"a component of graphics and a pin", Rule::no_pins, 1,
       [](ComponentDrawings& c) {
         // A graphic beside existing pins is normal, so nothing is reported.
         parts_of(c)[0].items.emplace_back(altium_schlib::Line{});
       },
       {}},

      {"hidden pins, named", Rule::hidden_pin, 2,
       [](ComponentDrawings& c) {
         add_pin(c, {"7", "GND", 0, -200, 0, ElectricalType::power, true});
         // The every-part hidden pin is reported once at component level. Part 2's unnamed hidden
         // pin prints as "pin 9".
         add_pin(c, {"9", "", 0, -200, 2, ElectricalType::power, true});
       },
       {at + "hidden-pin: pin 7 (GND) is hidden", at + "part 2: hidden-pin: pin 9 is hidden"}},

      {"pin marks of no known code, in any slot", Rule::unknown_mark, 1,
       [](ComponentDrawings& c) {
         // items[1] is pin 1 (IN), because the designator text is items[0].
         Pin& pin = std::get<Pin>(parts_of(c)[0].items[1]);
         // dot is a known symbol, so the outer edge slot yields no finding. Only the two cast
         // codes do, one line per slot, with the code printed after "code".
         pin.outer_edge = altium_schlib::PinSymbol::dot;
         pin.inner_edge = static_cast<altium_schlib::PinSymbol>(35);
         pin.outside = static_cast<altium_schlib::PinSymbol>(200);
       },
       {at + "unknown-mark: pin 1 (IN): inner edge mark code35 names no symbol and is not drawn",
        at + "unknown-mark: pin 1 (IN): outside mark code200 names no symbol and is not drawn"}},
  };
  // Each row starts from a fresh clean component, so no change leaks into the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComponentDrawings component = clean_component(row.part_count);
    row.change(component);
    // A default-constructed LintOptions, not defaults(), is used so that only the row's rule is
    // on.
    companion::LintOptions options;
    options.set(row.rule, true);
    // The grid is copied for every row, so rows without a grid value run at 100.
    options.grid = row.grid;
    EXPECT_EQ(lint_lines(component, options), row.expected);
  }
}

TEST(LibraryChecks, RulesAreChosenByName) {
  // defaults() is the rule set used when none is chosen, unlike a default-constructed LintOptions.
  const auto defaults = companion::LintOptions::defaults();
  for (const auto& info : companion::rule_table()) {
    SCOPED_TRACE(info.name);
    // Name lookup and table entry must round-trip. Comparing addresses requires rule_info to
    // return a reference into the same table, not a copy.
    EXPECT_EQ(companion::rule_named(info.name), info.rule);
    EXPECT_EQ(&companion::rule_info(info.rule), &info);
    // Off by default: the informational rules, shared pads, and missing data, which most
    // libraries lack on purpose (their footprints and descriptions come from elsewhere).
    const bool off = info.rule == Rule::hidden_pin || info.rule == Rule::shared_pad ||
                     info.rule == Rule::unknown_mark || info.rule == Rule::missing_description ||
                     info.rule == Rule::missing_footprint;
    // Each rule's default is checked against this list, so adding a rule that should be off
    // requires adding it here.
    EXPECT_EQ(defaults.on(info.rule), !off);
    // Faults in what the symbol connects are errors; missing data, grid and style warnings.
    const bool wiring = info.rule == Rule::unreadable_component ||
                        info.rule == Rule::duplicate_pin || info.rule == Rule::overlapping_pins;
    // Only rules about what the symbol connects are errors; every other rule must be a warning.
    EXPECT_EQ(info.severity,
              wiring ? companion::Severity::error : companion::Severity::warning);
  }
  // Rule names are hyphenated; the underscore spelling of an enumerator is not accepted.
  EXPECT_EQ(companion::rule_named("duplicate_pin"), std::nullopt);

  // hidden-pin is informational: a component with a hidden power pin is clean by default.
  ComponentDrawings component = clean_component();
  add_pin(component, {"7", "GND", 0, -200, 1, ElectricalType::power, true});
  // A hidden power pin is clean under the defaults, because hidden-pin is off.
  EXPECT_EQ(lint_lines(component, defaults), std::vector<std::string>{});

  // The list aligns name and severity in padded columns before the description, and appends "(off
  // by default)" where that applies.
  const std::string list = companion::rule_list_text();
  EXPECT_NE(list.find("\nduplicate-pin         error    One designator on two pins"),
            std::string::npos);
  EXPECT_NE(list.find("\nhidden-pin            warning  Informational: each hidden pin, with its "
                      "designator and name. (off by default)\n"),
            std::string::npos);
}

// With the default rules a shared pad is no finding at all; duplicate-pin still finds the pins
// of one pad that are of different signals beside it.
TEST(LibraryChecks, ASharedPadIsReportedOnlyByItsOwnRule) {
  // Pad 5 has two names that name each other (a shared pad); pad 6 has two unrelated signals (a
  // duplicate).
  ComponentDrawings component = clean_component();
  add_pin(component, {"5", "PA9 [PA11]", -300, -100});
  add_pin(component, {"5", "PA11", -300, -200});
  add_pin(component, {"6", "VCC", -300, -300});
  add_pin(component, {"6", "GND", -300, -400});
  auto options = companion::LintOptions::defaults();
  // Under the defaults only pad 6 is reported.
  EXPECT_EQ(lint_lines(component, options),
            std::vector<std::string>{
                "lib.SchLib: Op Amp: duplicate-pin: designator 6 is on 2 pins: VCC and GND"});
  // Enabling shared-pad adds pad 5's finding and changes nothing about pad 6.
  options.set(Rule::shared_pad, true);
  EXPECT_EQ(lint_lines(component, options),
            (std::vector<std::string>{
                "lib.SchLib: Op Amp: duplicate-pin: designator 6 is on 2 pins: VCC and GND",
                "lib.SchLib: Op Amp: shared-pad: designator 5 is shared by 2 pins: PA9 [PA11] and "
                "PA11"}));
}

// Each rule has its own paragraph in the man page's LINT RULES section, in the table's order.
TEST(LibraryChecks, TheManPageDocumentsEveryRule) {
  // SOURCE_DIR comes from the build. The page is the template the man page is made from.
  const std::string page = companion_test::read_file(SOURCE_DIR "/man/tarvel-altium-schlib.1.in");
  const auto section = page.find("\n.SH \"LINT RULES\"\n");
  ASSERT_NE(section, std::string::npos);
  auto at = section;
  for (const auto& info : companion::rule_table()) {
    SCOPED_TRACE(info.name);
    std::string name;
    // Hyphens are written as \- in roff, so rule names are escaped before searching.
    for (const char c : info.name) name += c == '-' ? std::string("\\-") : std::string(1, c);
    // Each search starts at the previous paragraph, so the paragraphs must appear in the table's
    // order.
    const auto paragraph = page.find("\n.TP\n.B " + name + "\n", at);
    ASSERT_NE(paragraph, std::string::npos);
    at = paragraph;
  }
  // The last rule's paragraph must come before the next .SH heading, so all paragraphs lie in the
  // LINT RULES section. If no later heading exists, find returns npos and the check passes.
  EXPECT_LT(at, page.find("\n.SH", section + 1));
}

// Findings come sorted by component, then part (the component's own first), then rule; a rule's
// findings keep the stream order of their pins.
TEST(LibraryChecks, FindingsAreSortedByComponentPartAndRule) {
  ComponentDrawings op_amp = clean_component(2);
  set_designator(op_amp, "?");
  // Pins 9 and 8 in part 2 are off grid. Pin 8 (C) in part 1 lands on OUT, and pin 8 also appears
  // across parts, which adds a duplicate.
  add_pin(op_amp, {"9", "B", 305, 0, 2});
  add_pin(op_amp, {"8", "A", 305, 5, 2});
  add_pin(op_amp, {"8", "C", 300, 0, 1});
  // Only part 1's footprints are cleared. The component-level finding below still appears,
  // although part 2 keeps SOIC8.
  parts_of(op_amp)[0].footprints.clear();
  ComponentDrawings amp = clean_component();
  amp.name = {.storage_name = "AMP", .full_name = "Amp"};
  // A second component whose single fault is a missing description. It sorts ahead of "Op Amp".
  parts_of(amp)[0].description.clear();

  auto options = companion::LintOptions::defaults();
  options.set(Rule::missing_description, true);
  options.set(Rule::missing_footprint, true);
  auto findings = companion::check_component(op_amp, options);
  // Findings of two components are merged before one sort, to show that sorting groups them by
  // component.
  for (auto& finding : companion::check_component(amp, options)) {
    findings.push_back(std::move(finding));
  }
  companion::sort_findings(findings);
  std::vector<std::string> lines;
  for (const auto& finding : findings) lines.push_back(companion::finding_line("L", finding));
  // Within Op Amp, component-level findings come before part 1 and part 1 before part 2. Within a
  // part they follow rule order. Part 2's two off-grid pins keep stream order (9 before 8), not
  // designator order.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "L: Amp: missing-description: the component has no description",
                "L: Op Amp: duplicate-pin: designator 8 is in part 1 (C) and part 2 (A)",
                "L: Op Amp: designator-prefix: designator \"?\" has no prefix before its ?",
                "L: Op Amp: missing-footprint: the component names no footprint",
                "L: Op Amp: part 1: overlapping-pins: pins 2 (OUT) and 8 (C) meet at (300, 0)",
                "L: Op Amp: part 2: pin-off-grid: pin 9 (B) ends at (305, 0), off the 100 mil grid",
                "L: Op Amp: part 2: pin-off-grid: pin 8 (A) ends at (305, 5), off the 100 mil grid",
            }));

  // A component-level finding has a JSON part of null. The severity is spelled out as a string.
  EXPECT_EQ(companion::finding_json("L", findings.front()),
            nlohmann::json::parse(R"({"library": "L", "component": "Amp", "storage_name": "AMP",
                "part": null, "rule": "missing-description", "severity": "warning",
                "message": "the component has no description"})"));
  // Part findings carry the part number as a JSON number.
  EXPECT_EQ(companion::finding_json("L", findings.back())["part"], 2);
}

TEST(LongListing, CountsEveryPinOnceAndNamesTheFootprints) {
  ComponentDrawings component = clean_component(2);
  // The hidden pin is in both drawings but counts once: pins 1 to 4 plus 8 give 5.
  add_pin(component, {"8", "V+", 0, 200, 0, ElectricalType::power, true});  // in both drawings
  parts_of(component)[0].footprints = {"SOIC8", "DIP8"};
  const auto row = companion::long_row(component);
  // The prefix "U" comes from the designator "U?". The footprints come from part 1, joined with ",
  // ". Without a library there is no leading column.
  EXPECT_EQ(companion::long_row_line(row, std::nullopt),
            "OPAMP\tOp Amp\tU\t2\t5\tSOIC8, DIP8\tOperational amplifier\n");
  EXPECT_EQ(companion::long_row_line(row, "a.SchLib"),
            "a.SchLib\tOPAMP\tOp Amp\tU\t2\t5\tSOIC8, DIP8\tOperational amplifier\n");
  EXPECT_EQ(companion::long_row_json(row, "a.SchLib"), nlohmann::json::parse(R"({
      "library": "a.SchLib", "storage_name": "OPAMP", "full_name": "Op Amp",
      "designator_prefix": "U", "part_count": 2, "pin_count": 5,
      "footprints": ["SOIC8", "DIP8"], "description": "Operational amplifier"})"));

  // A component that could not be read still gets a row.
  ComponentDrawings unreadable{.name = {.storage_name = "BAD", .full_name = "Bad one"},
                               .drawings = std::unexpected(altium_schlib::Error{
                                   altium_schlib::ErrorCode::out_of_memory, "out of memory"})};
  const auto bad = companion::long_row(unreadable);
  // Its row keeps every tab, leaving the five data fields empty. The JSON drops those fields and
  // carries the error message.
  EXPECT_EQ(companion::long_row_line(bad, std::nullopt), "BAD\tBad one\t\t\t\t\t\n");
  EXPECT_EQ(companion::long_row_json(bad, std::nullopt),
            nlohmann::json::parse(
                R"({"storage_name": "BAD", "full_name": "Bad one", "error": "out of memory"})"));
}

TEST(LongListing, DesignatorPrefixAndLengthsAsText) {
  // Every '?' is removed wherever it stands, so "R?A" gives "RA" and "?" gives an empty prefix.
  EXPECT_EQ(companion::designator_prefix("U?"), "U");
  EXPECT_EQ(companion::designator_prefix("?"), "");
  EXPECT_EQ(companion::designator_prefix("R?A"), "RA");
  struct Row {
    double mils;
    std::string text;
    nlohmann::json json;
  };
  // Whole values print without a decimal point. The text rounds so that -0.00001 becomes "0" while
  // 0.0005 survives, but JSON keeps the exact value. Negative zero prints as 0 in both.
  for (const Row& row :
       {Row{-55, "-55", -55}, Row{12.5, "12.5", 12.5}, Row{0.0005, "0.0005", 0.0005},
        Row{-0.0005, "-0.0005", -0.0005}, Row{-0.00001, "0", -0.00001},
        Row{327670, "327670", 327670}, Row{-0.0, "0", 0}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(companion::mils_text(row.mils), row.text);
    EXPECT_EQ(companion::mils_json(row.mils).dump(), row.json.dump());
  }
}

TEST(PinTable, EveryPinOnceWithItsPartAndElectricalEnd) {
  ComponentDrawings component = clean_component(2);
  // The name contains a comma to exercise CSV quoting. y = 200.5 checks that fractions are
  // printed, and owner part 0 makes the pin belong to every part.
  add_pin(component, {"8", "V+, supply", 0, 200.5, 0, ElectricalType::power, true});
  // Index 2 of part 2's drawing, after the designator text and IN.
  auto& overlined = std::get<Pin>(parts_of(component)[1].items[2]);  // part 2's OUT
  // The stored name holds backslashes and the display name does not, so the two columns differ.
  overlined.name = "R\\S\\T\\";
  overlined.display_name = "RST";
  overlined.orientation = 180;
  overlined.length = 300;
  std::vector<companion::PinRow> rows;
  // component_pins yields each pin once. Per the expected rows, the every-part pin follows part
  // 1's pins with an empty part column.
  for (const auto& pin : companion::component_pins(*component.drawings)) {
    rows.push_back(companion::pin_row("Op Amp", pin));
  }
  // Each format has its own header, and rows are built once and rendered in all three formats.
  std::string text = companion::pin_table_header(companion::TableFormat::text);
  std::string csv = companion::pin_table_header(companion::TableFormat::csv);
  nlohmann::json json = nlohmann::json::array();
  for (const auto& row : rows) {
    text += companion::pin_row_line(row, companion::TableFormat::text);
    csv += companion::pin_row_line(row, companion::TableFormat::csv);
    json.push_back(companion::pin_row_json(row));
  }
  // The TAB-separated text escapes every backslash of a name; CSV keeps the name exact.
  EXPECT_EQ(text,
            "component\tpart\tdesignator\tdisplay_name\tname\telectrical_type\tx\ty\torientation\t"
            "length\thidden\tpackage_length\tfunctions\n"
            "Op Amp\t1\t1\tIN\tIN\tpassive\t-300\t0\t0\t0\tfalse\t\t\n"
            "Op Amp\t1\t2\tOUT\tOUT\tpassive\t300\t0\t0\t0\tfalse\t\t\n"
            "Op Amp\t\t8\tV+, supply\tV+, supply\tpower\t0\t200.5\t0\t0\ttrue\t\t\n"
            "Op Amp\t2\t3\tIN\tIN\tpassive\t-300\t0\t0\t0\tfalse\t\t\n"
            "Op Amp\t2\t4\tRST\tR\\\\S\\\\T\\\\\tpassive\t300\t0\t180\t300\tfalse\t\t\n");
  // The CSV ends lines with CRLF and quotes only the fields holding the comma. Backslashes stay
  // single.
  EXPECT_EQ(csv,
            "component,part,designator,display_name,name,electrical_type,x,y,orientation,length,"
            "hidden,package_length,functions\r\n"
            "Op Amp,1,1,IN,IN,passive,-300,0,0,0,false,,\r\n"
            "Op Amp,1,2,OUT,OUT,passive,300,0,0,0,false,,\r\n"
            "Op Amp,,8,\"V+, supply\",\"V+, supply\",power,0,200.5,0,0,true,,\r\n"
            "Op Amp,2,3,IN,IN,passive,-300,0,0,0,false,,\r\n"
            "Op Amp,2,4,RST,R\\S\\T\\,passive,300,0,180,300,false,,\r\n");
  // json[2] is the every-part pin: part and package_length are null, and functions is an empty
  // array.
  EXPECT_EQ(json[2], nlohmann::json::parse(R"({"component": "Op Amp", "part": null,
      "designator": "8", "display_name": "V+, supply", "name": "V+, supply",
      "electrical_type": "power", "x": 0, "y": 200.5, "orientation": 0, "length": 0,
      "hidden": true, "package_length": null, "functions": []})"));
  // A whole coordinate is emitted as a JSON integer, not 300.0.
  EXPECT_TRUE(json[4]["x"].is_number_integer());
  EXPECT_EQ(json[4]["part"], 2);
}

// A pin's package length and functions, which the pin streams give: the functions joined by
// ";" in the text and CSV tables, a text of the library (a spreadsheet's cell guarded), an
// array in JSON.
TEST(PinTable, PackageLengthAndFunctions) {
  // Fields not given keep PinRow's defaults, which print as input, coordinates 0 and hidden false.
  companion::PinRow row{.component = "MCU", .part = 1, .designator = "12", .display_name = "GP0",
                        .name = "GP0", .package_length = 12.5, .functions = {"=SUM", "TX"}};
  EXPECT_EQ(companion::pin_row_line(row, companion::TableFormat::text),
            "MCU\t1\t12\tGP0\tGP0\tinput\t0\t0\t0\t0\tfalse\t12.5\t=SUM;TX\n");
  // The spreadsheet format is CSV with an apostrophe in front of the joined functions cell, since
  // it begins with "=".
  EXPECT_EQ(companion::pin_row_line(row, companion::TableFormat::spreadsheet),
            "MCU,1,12,GP0,GP0,input,0,0,0,0,false,12.5,'=SUM;TX\r\n");
  const nlohmann::json json = companion::pin_row_json(row);
  // JSON keeps the functions as separate strings, unguarded.
  EXPECT_EQ(json["package_length"], 12.5);
  EXPECT_EQ(json["functions"], nlohmann::json({"=SUM", "TX"}));
}

TEST(PinTable, CsvFieldsAreQuotedWhereRfc4180NeedsIt) {
  struct Row {
    std::string text;
    std::string field;
  };
  // Quotes are added only for a comma, a double quote, LF or CR, with inner quotes doubled.
  // Spaces, semicolons and tabs stay bare, and an empty field stays empty.
  for (const Row& row : {Row{"", ""}, Row{"A0", "A0"}, Row{" lead and trail ", " lead and trail "},
                         Row{"a,b", "\"a,b\""}, Row{"5\" long", "\"5\"\" long\""},
                         Row{"\"", "\"\"\"\""}, Row{"two\nlines", "\"two\nlines\""},
                         Row{"cr\r", "\"cr\r\""}, Row{"semi;colon\ttab", "semi;colon\ttab"}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(companion::csv_field(row.text), row.field);
  }
}

}  // namespace
