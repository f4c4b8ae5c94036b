// The diff of two libraries: each kind of change as its lines and in the JSON document, and no
// difference exactly when the text forms are the same.
#include "companion/facts/library_diff.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "companion/facts/library_text.hpp"
#include "companion/output/pieces.hpp"
#include "support/drawing_fixture.hpp"

namespace {

namespace as = altium_schlib;
using companion::component_facts;
using companion::ComponentDrawings;
using companion::ComponentFacts;
using drawing_fixture::dual;
using drawing_fixture::single;

// Turns each component's drawings into facts in library order, so that `text_of` can compare the
// text forms that the diff must agree with.
std::vector<ComponentFacts> facts_of(const std::vector<ComponentDrawings>& library) {
  std::vector<ComponentFacts> facts;
  for (const auto& component : library) facts.push_back(component_facts(component));
  return facts;
}

/// The difference of two libraries held in memory, written as text and as JSON.
struct Diff {
  std::string text;
  nlohmann::json document;  // without the paths
  // Holds the outcome of the text-form write. The JSON write's outcome is checked against it in
  // `diff_of`.
  companion::DiffOutcome outcome;
  // This is the only flag the tests read. It is the same for both forms, because `diff_of` checks
  // that they agree.
  [[nodiscard]] bool different() const { return outcome.different; }
};

// Writes the same pair of libraries twice, once as text and once as JSON, labelled "old" and
// "new". It checks that both runs agree, that the JSON is in canonical form and carries the
// labels, then erases the labels so that expectations compare only the content.
Diff diff_of(const std::vector<ComponentDrawings>& old_library,
             const std::vector<ComponentDrawings>& new_library) {
  // Names are kept in library order, so index i of a `DiffSide` names `library[i]`.
  const auto names_of = [](const std::vector<ComponentDrawings>& library) {
    std::vector<as::ComponentName> names;
    for (const auto& component : library) names.push_back(component.name);
    return names;
  };
  const auto old_names = names_of(old_library);
  const auto new_names = names_of(new_library);
  // The facts of a component are built only when `write_diff` asks for index i. The lambda
  // captures `library` by reference, so each side is used only inside this call, while both
  // libraries are alive.
  const auto side = [](const std::vector<as::ComponentName>& names,
                       const std::vector<ComponentDrawings>& library) {
    return companion::DiffSide{names, [&library](std::size_t i) { return component_facts(library[i]); }};
  };
  Diff diff;
  companion::StringSink text;
  // The text run writes into its own sink. Its outcome is the one the test reports.
  diff.outcome = companion::write_diff(side(old_names, old_library), side(new_names, new_library),
                                       companion::DiffForm::text, "old", "new", text);
  diff.text = std::move(text.text);
  companion::StringSink json;
  // A second, separate write from freshly built sides, this time in JSON form.
  const auto outcome = companion::write_diff(side(old_names, old_library), side(new_names, new_library),
                                             companion::DiffForm::json, "old", "new", json);
  // Text and JSON must not disagree about whether anything differs.
  EXPECT_EQ(outcome.different, diff.outcome.different);
  // Checked before parsing, because the parser would also accept text without the final newline.
  EXPECT_EQ(json.text.back(), '\n');
  diff.document = nlohmann::json::parse(json.text);
  // Written piece by piece, the document is still the JSON library's own text of it: its keys in
  // order, nothing between the tokens.
  EXPECT_EQ(json.text, common::json_line(diff.document));
  // The label arguments come back under the keys "old" and "new". They are erased so that expected
  // documents in the tests leave them out.
  EXPECT_EQ(diff.document["old"], "old");
  EXPECT_EQ(diff.document["new"], "new");
  diff.document.erase("old");
  diff.document.erase("new");
  return diff;
}

// Joins the text form of every component in order. A diff should report a difference exactly when
// these joined texts differ.
std::string text_of(const std::vector<ComponentFacts>& library) {
  std::string text;
  for (const auto& component : library) text += companion::component_text(component);
  return text;
}

// `std::get` throws `std::bad_variant_access` if the item is not a pin, so callers must give the
// index of a pin. `drawings` is dereferenced, so the component must hold readable drawings.
as::Pin& pin_of(ComponentDrawings& component, std::size_t drawing, std::size_t item) {
  return std::get<as::Pin>((*component.drawings)[drawing].items[item]);
}

/// Applies `change` to every drawing: what a change of a fact of every part looks like.
void in_every_part(ComponentDrawings& component, const std::function<void(as::Drawing&)>& change) {
  // Gives the same change to each drawing. A pin or parameter shared by every part then stays
  // shared, and its change is reported once.
  for (auto& drawing : *component.drawings) change(drawing);
}

// Each row changes one fact of a fresh `dual()`, and its expected lines follow the header line, in
// the order the diff writes them.
TEST(LibraryDiff, EachChangeIsItsLines) {
  const struct Row {
    const char* name;
    std::function<void(ComponentDrawings&)> change;
    // Gives the lines the diff writes after the header line, in order.
    const char* lines;  // after the line `component "Dual op-amp" storage "DUAL" changed`
  } rows[] = {
      {"pin renamed", [](auto& c) { pin_of(c, 0, 5).name = "OUT\\"; },
       R"("Dual op-amp" part 1: pin "10" name "OUT" -> "OUT\\"
)"},
      {"pin of every part retyped and moved",
       [](auto& c) {
         // Item 3 of each drawing is pin "8", which the text lists under "all parts". Changing it
         // identically everywhere gives one all-parts line per changed field.
         in_every_part(c, [](as::Drawing& d) {
           auto& pin = std::get<as::Pin>(d.items[3]);
           pin.electrical_type = as::ElectricalType::power;
           pin.electrical_end = {100, 400};
         });
       },
       R"("Dual op-amp" all parts: pin "8" electrical_type input -> power
"Dual op-amp" all parts: pin "8" end (100, 300) -> (100, 400)
)"},
      {"pin added and pin removed",
       [](auto& c) {
         // Pins are paired by designator. Renaming "6" to "5" is therefore a removal plus an
         // addition, not a change. Removed pins come first, then added ones in natural order of
         // designator.
         pin_of(c, 1, 2).designator = "5";
         (*c.drawings)[1].items.push_back(drawing_fixture::pin("7", "IN+", -300, -200, 2));
       },
       R"("Dual op-amp" part 2: pin "6" removed: name "IN-" electrical_type input end (-300, -100) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 2: pin "5" added: name "IN-" electrical_type input end (-300, -100) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 2: pin "7" added: name "IN+" electrical_type input end (-300, -200) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
)"},
      {"parameter changed, added and removed",
       [](auto& c) {
         // Item 0 is the "Value" parameter, whose value change is one line. Renaming item 6 from
         // "Comment" to "Note" is a removal plus an addition, because parameters are paired by
         // name. Removed lines come first, then added, then changed.
         in_every_part(c, [](as::Drawing& d) {
           std::get<as::Text>(d.items[0]).text = "LM2904";
           std::get<as::Text>(d.items[6]).name = "Note";
         });
       },
       R"("Dual op-amp": parameter "Comment" removed: value "=Value" hidden false at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp": parameter "Note" added: value "=Value" hidden false at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp": parameter "Value" value "LM358" -> "LM2904"
)"},
      {"description, part count and full name",
       [](auto& c) {
         // The header and every line use the new full name, while storage "DUAL" stays the same.
         // The description gains a newline, which is printed as the escape `\n`.
         c.name.full_name = "Dual op-amp, low power";
         in_every_part(c, [](as::Drawing& d) {
           d.description = "Two amplifiers\n";
           d.part_count = 3;
         });
       },
       R"("Dual op-amp, low power": full_name "Dual op-amp" -> "Dual op-amp, low power"
"Dual op-amp, low power": description "Two amplifiers" -> "Two amplifiers\n"
"Dual op-amp, low power": parts 2 -> 3
)"},
      {"graphic item moved in one part",
       [](auto& c) { std::get<as::Line>((*c.drawings)[1].items[8]).end.x = 10.25; },
       R"("Dual op-amp" part 2: graphic items 3 -> 3: 1 added, 1 removed
)"},
      {"graphic item added",
       [](auto& c) {
         (*c.drawings)[0].items.push_back(as::Ellipse{{0, 0}, 5, 5, {}, std::nullopt});
       },
       R"("Dual op-amp" part 1: graphic items 3 -> 4: 1 added, 0 removed
)"},
      {"graphic items reordered",
       [](auto& c) { std::swap((*c.drawings)[0].items[1], (*c.drawings)[0].items[8]); },
       R"("Dual op-amp" part 1: graphic items 3 -> 3: reordered
)"},
  };
  // Every row starts from a fresh pair of `dual()` components, so no change carries over into the
  // next row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto changed = dual();
    row.change(changed);
    const auto diff = diff_of({dual()}, {changed});
    EXPECT_TRUE(diff.different());
    // This is the other half of the rule: a reported difference must also show as different text
    // forms.
    EXPECT_NE(text_of(facts_of({dual()})), text_of(facts_of({changed})));
    EXPECT_EQ(diff.text,
              "component \"" + changed.name.full_name + "\" storage \"DUAL\" changed\n" + row.lines);
  }
}

// Identical libraries produce no text at all. The JSON still has every section, as empty arrays.
TEST(LibraryDiff, NoDifferenceExactlyWhenTheTextIsTheSame) {
  const auto same = diff_of({single("R1"), dual()}, {single("R1"), dual()});
  EXPECT_FALSE(same.different());
  EXPECT_EQ(same.text, "");
  EXPECT_EQ(same.document,
            nlohmann::json::parse(R"({"different": false, "added": [], "removed": [], "changed": [],
                                      "unreadable": []})"));

  // Drawings read in another order, and a drawing's shared pins in another part: the same text,
  // no difference.
  auto reordered = dual();
  // Swapping the two drawings changes the order in which the parts are read. Swapping items 3 and
  // 7 moves only pins within the drawing that is now first. Pins are listed by place, then
  // designator, so no line changes.
  std::swap((*reordered.drawings)[0], (*reordered.drawings)[1]);
  std::swap((*reordered.drawings)[0].items[3], (*reordered.drawings)[0].items[7]);
  EXPECT_EQ(text_of(facts_of({reordered})), text_of(facts_of({dual()})));
  EXPECT_FALSE(diff_of({dual()}, {reordered}).different());
}

// The text lists removed components first, then added, then changed, each with its own header.
TEST(LibraryDiff, ComponentsAddedRemovedAndChangedInTheDocument) {
  auto changed = single("R1");
  // Item 2 of `single` is pin "2", whose name is "B".
  pin_of(changed, 0, 2).name = "B2";
  const auto diff = diff_of({single("R1"), single("R2")}, {changed, single("R3")});
  EXPECT_EQ(diff.text, R"(component "R2" storage "R2" removed
component "R3" storage "R3" added
component "R1" storage "R1" changed
"R1" part 1: pin "2" name "B" -> "B2"
)");
  // Sections with nothing in them are written as empty arrays or objects rather than left out. A
  // changed pin lists only the fields that differ, each as an old/new pair.
  EXPECT_EQ(diff.document, nlohmann::json::parse(R"({
    "different": true,
    "added": [{"full_name": "R3", "storage_name": "R3"}],
    "removed": [{"full_name": "R2", "storage_name": "R2"}],
    "changed": [{
      "full_name": "R1", "storage_name": "R1", "fields": {},
      "parameters": {"added": [], "removed": [], "changed": []},
      "pins": {"added": [], "removed": [],
               "changed": [{"part": 1, "display_mode": 0, "designator": "2",
                            "fields": {"name": {"old": "B", "new": "B2"}}}]},
      "graphic_items": []
    }],
    "unreadable": []
  })"));
}

// Both drawings gain the same pin and lose item 1. The pin is reported once, while the graphic
// items are counted per part.
TEST(LibraryDiff, AddedPinsAndItemsOfEveryPartInTheDocument) {
  auto changed = dual();
  in_every_part(changed, [](as::Drawing& d) {
    d.items.push_back(drawing_fixture::pin("5", "NC", 0, 0, 0));
    d.items.erase(d.items.begin() + 1);  // the body
  });
  // Index 0 of "changed" is safe here, because the only component in the diff is the changed
  // `dual()`.
  const auto document = diff_of({dual()}, {changed}).document;
  const auto& change = document["changed"].at(0);
  // A pin added to every part has "part" set to null. Its fields are the printed texts, with
  // numbers and flags as strings.
  EXPECT_EQ(change["pins"]["added"], nlohmann::json::parse(R"json([{
    "part": null, "display_mode": 0, "designator": "5",
    "fields": {"name": "NC", "electrical_type": "input", "end": "(0, 0)", "length": "300",
               "orientation": "180", "hidden": "false", "show_name": "true", "show_designator": "true",
               "decorations": "none", "color": "#000000", "description": ""
}
}])json"));
  // Counts are per drawing. Each part goes from 3 graphic items to 2, with one removed and none
  // added.
  EXPECT_EQ(change["graphic_items"], nlohmann::json::parse(R"([
    {"part": 1, "display_mode": 0, "old_count": 3, "new_count": 2, "added": 0, "removed": 1},
    {"part": 2, "display_mode": 0, "old_count": 3, "new_count": 2, "added": 0, "removed": 1}])"));
}

// Pins with the same designator are paired in the order they appear. The first "1" (A) matches the
// first "1", so only the second pin's name change is reported.
TEST(LibraryDiff, DesignatorsThereTwiceArePairedInOrder) {
  auto old_component = single("R1");
  // Old and new now each hold two pins with designator "1".
  pin_of(old_component, 0, 2).designator = "1";  // pins "1" (A), "1" (B), "3"
  auto new_component = old_component;
  pin_of(new_component, 0, 2).name = "B2";
  EXPECT_EQ(diff_of({old_component}, {new_component}).text,
            R"(component "R1" storage "R1" changed
"R1" part 1: pin "1" name "B" -> "B2"
)");
}

// Old "R1" is readable but new "R1" is not, so the pair is not compared and no change or removal
// is reported for it. "R9" is new, so it is reported as added even though it cannot be read. Both
// unreadable components are listed in the JSON with their library label and error message.
TEST(LibraryDiff, UnreadableComponentsAreReportedAndNotCompared) {
  auto broken = single("R1");
  broken.drawings = std::unexpected(as::Error{as::ErrorCode::no_pins, "no pins parsed from component R1"});
  auto broken_new = single("R9");
  broken_new.drawings = std::unexpected(as::Error{as::ErrorCode::damaged_library, "damaged"});
  const auto diff = diff_of({single("R1")}, {broken, broken_new});
  EXPECT_TRUE(diff.different());  // R9 was added, whatever is in it
  EXPECT_EQ(diff.text, "component \"R9\" storage \"R9\" added\n");
  EXPECT_EQ(diff.document["unreadable"], nlohmann::json::parse(R"([
    {"library": "new", "full_name": "R1", "storage_name": "R1", "error": "no pins parsed from component R1"},
    {"library": "new", "full_name": "R9", "storage_name": "R9", "error": "damaged"}])"));
}

}  // namespace
