/*
 * Compares the components of two libraries and writes what differs, either as text lines or as one
 * JSON document, and returns whether anything differs and which components could not be read.
 * Components are paired by storage name through `merge_walk` over index lists sorted by that name;
 * unpaired ones are reported as removed or added. Each pair is read from both sides and compared
 * in four ways: the component's fields, its parameters (by name), its pins (by `compare_pins`) and
 * its graphic items (grouped by place). `ChangeWriter` holds back each component's header or JSON
 * framing until its first change, so an unchanged pair writes nothing.
 */
#include "companion/facts/library_diff.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "companion/output/pieces.hpp"

namespace companion {

namespace {

/// Walks two sequences sorted by `compare` (a three-way order) side by side: `only_old` for an
/// element in the old alone, `only_new` for one in the new alone, `both` for a pair of equal
/// keys (equal keys on both sides are paired in order).
template <typename Sequence, typename Compare, typename OnlyOld, typename OnlyNew, typename Both>
void merge_walk(const Sequence& old_items, const Sequence& new_items, Compare compare,
                OnlyOld only_old, OnlyNew only_new, Both both) {
  // `i` walks the old sequence and `j` the new; the loop runs until both are used up, so every
  // element reaches exactly one callback. Example: old [1,3], new [2,3] gives only_old(1),
  // only_new(2), both(3,3).
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < old_items.size() || j < new_items.size()) {
    // Once one side is used up, the rest of the other side all goes to its own one-sided callback.
    if (j == new_items.size()) {
      only_old(old_items[i++]);
    } else if (i == old_items.size()) {
      only_new(new_items[j++]);
    } else if (const auto order = compare(old_items[i], new_items[j]); order < 0) {
      only_old(old_items[i++]);
    } else if (order > 0) {
      only_new(new_items[j++]);
    } else {
      // Equal keys take one element from each side, so for duplicates old [a,a] and new [a], the
      // first pair matches and the second old a goes to `only_old`.
      both(old_items[i++], new_items[j++]);
    }
  }
}

/// A field whose value differs.
struct FieldChange {
  // The field's name as written in the output.
  std::string_view label{};
  std::string old_value{};
  std::string new_value{};
  // Whether the values are written through `quote` in text; taken from the new field when there is
  // one, from the old one when the field was removed.
  bool quoted = false;
};

/// The fields whose values differ, in the old fields' order, then fields only the new has.
std::vector<FieldChange> field_changes(const std::vector<Field>& old_fields,
                                       const std::vector<Field>& new_fields) {
  // A fact has a score of fields at most, fixed by the text form: a plain search is enough.
  const auto find = [](const std::vector<Field>& fields, std::string_view label) {
    return std::find_if(fields.begin(), fields.end(),
                        [&](const Field& field) { return field.label == label; });
  };
  std::vector<FieldChange> changes;
  for (const auto& old_field : old_fields) {
    const auto new_field = find(new_fields, old_field.label);
    if (new_field == new_fields.end()) {
      // A field that only the old list has is reported with an empty new value.
      changes.push_back({old_field.label, old_field.value, "", old_field.quoted});
    } else if (!(*new_field == old_field)) {
      changes.push_back({old_field.label, old_field.value, new_field->value, new_field->quoted});
    }
  }
  // A second pass finds the labels that the old list lacks; `find` matches only the first field
  // with a given label.
  for (const auto& new_field : new_fields) {
    if (find(old_fields, new_field.label) == old_fields.end()) {
      changes.push_back({new_field.label, "", new_field.value, new_field.quoted});
    }
  }
  return changes;
}

/// The graphic items of one place that differ: how many there were and are, how many of the
/// new are in no old one (added) and of the old in no new one (removed), counted with
/// repetition; with none of either, the same items were reordered.
struct ItemsChange {
  Place place{};
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
};

/// The runs of one place in `items` (sorted by place), as [begin, end) indices.
std::vector<std::pair<std::size_t, std::size_t>> place_runs(const std::vector<ItemFacts>& items) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A new run starts whenever the place differs from that of the current run's first item; this
    // relies on `items` being sorted by place. Example: places [A,A,B] give runs {0,2} and {2,3}.
    if (runs.empty() || items[runs.back().first].place != items[i].place) runs.push_back({i, i});
    runs.back().second = i + 1;
  }
  return runs;
}

/// The texts of one run of items, made for the one place being compared.
std::vector<std::string> run_texts(const std::vector<ItemFacts>& items,
                                   std::pair<std::size_t, std::size_t> run) {
  std::vector<std::string> texts;
  texts.reserve(run.second - run.first);
  for (std::size_t i = run.first; i < run.second; ++i) texts.push_back(item_text(items[i]));
  return texts;
}

/// How many items the two lists have in common, counted with repetition.
std::size_t common_items(std::vector<std::string> old_items, std::vector<std::string> new_items) {
  // The lists are taken by value, so sorting them leaves the callers' lists as they were; once
  // sorted, equal texts meet in `merge_walk`. Example: old [x,x,y] and new [x,z] give a common
  // count of 1.
  std::sort(old_items.begin(), old_items.end());
  std::sort(new_items.begin(), new_items.end());
  std::size_t common = 0;
  merge_walk(
      old_items, new_items, [](const auto& a, const auto& b) { return a <=> b; },
      [](const auto&) {}, [](const auto&) {}, [&](const auto&, const auto&) { ++common; });
  return common;
}

/// The changes of graphic items, place by place; each place's item texts are made while it is
/// compared.
std::vector<ItemsChange> items_changes(const ComponentFacts& old_component,
                                       const ComponentFacts& new_component) {
  std::vector<ItemsChange> changes;
  const auto& old_items = old_component.items;
  const auto& new_items = new_component.items;
  // The number of items in a [begin, end) run.
  const auto size = [](std::pair<std::size_t, std::size_t> run) { return run.second - run.first; };
  merge_walk(
      place_runs(old_items), place_runs(new_items),
      [&](const auto& a, const auto& b) { return old_items[a.first].place <=> new_items[b.first].place; },
      [&](const auto& run) {
        // A place that only the old component has: all of its items count as removed.
        changes.push_back({old_items[run.first].place, size(run), 0, 0, size(run)});
      },
      [&](const auto& run) {
        // A place that only the new component has: all of its items count as added.
        changes.push_back({new_items[run.first].place, 0, size(run), size(run), 0});
      },
      [&](const auto& old_run, const auto& new_run) {
        auto old_texts = run_texts(old_items, old_run);
        auto new_texts = run_texts(new_items, new_run);
        // The same texts in the same order mean the place is unchanged, and nothing is recorded
        // for it.
        if (old_texts == new_texts) return;
        // Added = new size − common and removed = old size − common. Example: old [a,b] and new
        // [b,a] give a common count of 2, so both are 0 and the line says "reordered".
        const std::size_t common = common_items(std::move(old_texts), std::move(new_texts));
        changes.push_back({old_items[old_run.first].place, size(old_run), size(new_run),
                           size(new_run) - common, size(old_run) - common});
      });
  return changes;
}

std::string value_text(const std::string& value, bool quoted) {
  return quoted ? quote(value) : value;
}

// Writes "label old -> new", each value quoted when the field is quoted; a missing side shows as
// an empty value.
std::string change_text(const FieldChange& change) {
  return std::string(change.label) + ' ' + value_text(change.old_value, change.quoted) + " -> " +
         value_text(change.new_value, change.quoted);
}

std::string identity_line(const std::string& full_name, const std::string& storage_name,
                          const char* what) {
  // Writes "component NAME storage NAME what" followed by a line feed; `what` is "changed",
  // "added" or "removed".
  return "component " + quote(full_name) + " storage " + quote(storage_name) + ' ' + what + '\n';
}

nlohmann::json place_document(const Place& place) {
  // A part of 0 or less is written as null, which marks something belonging to the whole
  // component.
  return {{"part", place.part > 0 ? nlohmann::json(place.part) : nlohmann::json(nullptr)},
          {"display_mode", place.display_mode}};
}

nlohmann::json fields_document(const std::vector<Field>& fields) {
  nlohmann::json document = nlohmann::json::object();
  // Fields become object keys by label, so a later field with the same label replaces an earlier
  // one.
  for (const auto& field : fields) document[std::string(field.label)] = field.value;
  return document;
}

nlohmann::json changes_document(const std::vector<FieldChange>& changes) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& change : changes)
    document[std::string(change.label)] = {{"old", change.old_value}, {"new", change.new_value}};
  return document;
}

nlohmann::json pin_document(const PinFacts& pin, nlohmann::json fields) {
  nlohmann::json document = place_document(pin.place);
  document["designator"] = pin.designator;
  document["fields"] = std::move(fields);
  return document;
}

// Writes `text` as a JSON string literal, escaped by nlohmann::json.
std::string json_string(std::string_view text) { return common::json_text(nlohmann::json(text)); }

/// Writes one changed component: what is structure (its header line, the keys and brackets of
/// its JSON object) is held back until its first change, and dropped when there is none.
class ChangeWriter {
 public:
  // Holds a reference to `pieces`, so the writer must not outlive it.
  explicit ChangeWriter(Pieces& pieces) : pieces_(pieces) {}
  // Before the first change, framing text collects in `pending_`; after it, the text goes straight
  // to `pieces_`.
  void structure(std::string_view text) { (committed_ ? pieces_.text() : pending_) += text; }
  void change(std::string_view text) {
    // The first change first writes all the held-back framing in order, so the header or opening
    // JSON comes before it.
    if (!committed_) {
      pieces_.text() += pending_;
      pending_.clear();
      committed_ = true;
    }
    pieces_.text() += text;
    // Framing text never ends a line by itself; it goes out together with the next change.
    pieces_.line_done();
  }
  /// One element of a JSON array: a comma before all but the first.
  void element(bool& first, std::string_view text) {
    // The comma goes out as a change, which is harmless because an element always follows it
    // directly.
    if (!first) change(",");
    change(text);
    first = false;
  }
  [[nodiscard]] bool changed() const noexcept { return committed_; }

 private:
  Pieces& pieces_;
  std::string pending_{};
  bool committed_ = false;
};

// Which one-sided or paired callback of a walk is reported. Each output section runs its own walk
// per side, so one component's parameters and pins are walked several times.
enum class Side { removed, added, changed };

/// Calls `removed`, `added` or `changed` (old, new, field changes) for what `side` names of the
/// parameters, in their order.
template <typename Each>
void parameter_changes(const ComponentFacts& old_component, const ComponentFacts& new_component,
                       Side side, Each each) {
  // Parameters are paired by name, so both lists must be sorted by `name` with `<=>`.
  merge_walk(
      old_component.parameters, new_component.parameters,
      [](const ParameterFacts& a, const ParameterFacts& b) { return a.name <=> b.name; },
      [&](const ParameterFacts& parameter) {
        // Removed and added parameters come with an empty list of field changes.
        if (side == Side::removed) each(parameter, std::vector<FieldChange>{});
      },
      [&](const ParameterFacts& parameter) {
        if (side == Side::added) each(parameter, std::vector<FieldChange>{});
      },
      [&](const ParameterFacts& old_parameter, const ParameterFacts& new_parameter) {
        if (side != Side::changed) return;
        auto fields = field_changes(old_parameter.fields, new_parameter.fields);
        // A changed parameter is reported as the new one, and only when at least one field
        // differs.
        if (!fields.empty()) each(new_parameter, std::move(fields));
      });
}

/// The same for the pins: each pin's fields are made as it is compared.
template <typename Each>
void pin_changes(const ComponentFacts& old_component, const ComponentFacts& new_component,
                 Side side, Each each) {
  // Pins are paired by `compare_pins`, and both lists must be sorted by that order. Each pin's
  // fields are unpacked only on the walk that reports it.
  merge_walk(
      old_component.pins, new_component.pins, compare_pins,
      [&](const PinFacts& pin) {
        // Removed and added pins come with their full field list; changed pins (below) come with
        // an empty field list and their changes.
        if (side == Side::removed) each(pin, pin_fields(unpack_pin(pin)), std::vector<FieldChange>{});
      },
      [&](const PinFacts& pin) {
        if (side == Side::added) each(pin, pin_fields(unpack_pin(pin)), std::vector<FieldChange>{});
      },
      [&](const PinFacts& old_pin, const PinFacts& new_pin) {
        if (side != Side::changed) return;
        auto fields =
            field_changes(pin_fields(unpack_pin(old_pin)), pin_fields(unpack_pin(new_pin)));
        if (!fields.empty()) each(new_pin, std::vector<Field>{}, std::move(fields));
      });
}

std::vector<FieldChange> component_field_changes(const ComponentFacts& old_component,
                                                 const ComponentFacts& new_component) {
  std::vector<FieldChange> changes;
  // Pairs are matched by storage name, so a changed full name is reported as a quoted field change
  // of the component.
  if (old_component.full_name != new_component.full_name) {
    changes.push_back({"full_name", old_component.full_name, new_component.full_name, true});
  }
  for (auto& field : field_changes(old_component.fields, new_component.fields)) {
    changes.push_back(std::move(field));
  }
  return changes;
}

/// Writes the lines of a changed component; returns whether it changed.
bool write_change_text(const ComponentFacts& old_component, const ComponentFacts& new_component,
                       Pieces& pieces) {
  ChangeWriter writer(pieces);
  const std::string& name = new_component.full_name;
  // Held back as framing, so a pair with no change writes no header at all.
  writer.structure(identity_line(name, new_component.storage_name, "changed"));
  // The prefix for lines about the component as a whole, with no place given.
  const std::string context = line_context(name, std::nullopt);
  for (const auto& field : component_field_changes(old_component, new_component)) {
    writer.change(context + change_text(field) + '\n');
  }
  // The order of text lines is: component fields; parameters removed, then added, then changed;
  // pins removed, added, changed; graphic items.
  for (const Side side : {Side::removed, Side::added}) {
    parameter_changes(old_component, new_component, side,
                      [&](const ParameterFacts& parameter, const std::vector<FieldChange>&) {
                        // `side` is the loop variable captured by reference, and it is read during
                        // the call, so it names the current pass.
                        writer.change(context + "parameter " + quote(parameter.name) +
                                      (side == Side::removed ? " removed: " : " added: ") +
                                      fields_text(parameter.fields) + '\n');
                      });
  }
  parameter_changes(old_component, new_component, Side::changed,
                    [&](const ParameterFacts& parameter, const std::vector<FieldChange>& fields) {
                      for (const auto& field : fields) {
                        writer.change(context + "parameter " + quote(parameter.name) + ' ' +
                                      change_text(field) + '\n');
                      }
                    });
  for (const Side side : {Side::removed, Side::added, Side::changed}) {
    pin_changes(old_component, new_component, side,
                [&](const PinFacts& pin, const std::vector<Field>& fields,
                    const std::vector<FieldChange>& changes) {
                  const std::string start =
                      line_context(name, pin.place) + "pin " + quote(pin.designator);
                  // A changed pin writes one line per changed field; a removed or added pin writes
                  // one line with all of its fields.
                  if (side == Side::changed) {
                    for (const auto& field : changes) {
                      writer.change(start + ' ' + change_text(field) + '\n');
                    }
                  } else {
                    writer.change(start + (side == Side::removed ? " removed: " : " added: ") +
                                  fields_text(fields) + '\n');
                  }
                });
  }
  for (const auto& items : items_changes(old_component, new_component)) {
    std::string line = line_context(name, items.place) + "graphic items " +
                       std::to_string(items.old_count) + " -> " + std::to_string(items.new_count) +
                       ": ";
    // Neither added nor removed but still listed means the same items in a different order.
    if (items.added == 0 && items.removed == 0) {
      line += "reordered\n";
    } else {
      line +=
          std::to_string(items.added) + " added, " + std::to_string(items.removed) + " removed\n";
    }
    writer.change(line);
  }
  return writer.changed();
}

/// Writes the JSON object of a changed component, after `separator`; returns whether it
/// changed.
bool write_change_json(const ComponentFacts& old_component, const ComponentFacts& new_component,
                       std::string_view separator, Pieces& pieces) {
  ChangeWriter writer(pieces);
  // The separator is framing, so the comma before this object appears only if the object is
  // written at all.
  writer.structure(separator);
  writer.structure("{\"fields\":");
  const auto fields = component_field_changes(old_component, new_component);
  // An empty `{}` is framing, so it alone does not count as a change.
  if (fields.empty()) {
    writer.structure("{}");
  } else {
    writer.change(common::json_text(changes_document(fields)));
  }
  // Keys are written in alphabetical order: fields, full_name, graphic_items, parameters,
  // storage_name.
  writer.structure(",\"full_name\":" + json_string(new_component.full_name) +
                   ",\"graphic_items\":[");
  // `first` is reset for each array so that each array gets its own comma handling.
  bool first = true;
  for (const auto& items : items_changes(old_component, new_component)) {
    nlohmann::json entry = place_document(items.place);
    entry["old_count"] = items.old_count;
    entry["new_count"] = items.new_count;
    entry["added"] = items.added;
    entry["removed"] = items.removed;
    writer.element(first, common::json_text(entry));
  }
  writer.structure("],\"parameters\":{");
  for (const Side side : {Side::added, Side::changed, Side::removed}) {
    // The changed and removed arrays begin with a comma because the added array always comes
    // before them.
    writer.structure(side == Side::added     ? "\"added\":["
                     : side == Side::changed ? ",\"changed\":["
                                             : ",\"removed\":[");
    first = true;
    parameter_changes(old_component, new_component, side,
                      [&](const ParameterFacts& parameter, const std::vector<FieldChange>& changes) {
                        // A changed parameter carries its {"old","new"} field changes; an added or
                        // removed one carries all of its fields.
                        writer.element(first, common::json_text(
                                                  {{"name", parameter.name},
                                                   {"fields", side == Side::changed
                                                                  ? changes_document(changes)
                                                                  : fields_document(parameter.fields)}}));
                      });
    writer.structure("]");
  }
  writer.structure("},\"pins\":{");
  for (const Side side : {Side::added, Side::changed, Side::removed}) {
    writer.structure(side == Side::added     ? "\"added\":["
                     : side == Side::changed ? ",\"changed\":["
                                             : ",\"removed\":[");
    first = true;
    pin_changes(old_component, new_component, side,
                [&](const PinFacts& pin, const std::vector<Field>& pin_fields,
                    const std::vector<FieldChange>& changes) {
                  writer.element(first, common::json_text(pin_document(
                                            pin, side == Side::changed ? changes_document(changes)
                                                                       : fields_document(pin_fields))));
                });
    writer.structure("]");
  }
  // Closes the pins object and the component object.
  writer.structure("},\"storage_name\":" + json_string(new_component.storage_name) + "}");
  return writer.changed();
}

/// Indices of the components in storage-name order (byte order; in listing order for a name
/// that is there twice).
std::vector<std::size_t> by_storage_name(std::span<const altium_schlib::ComponentName> names) {
  // Start from the identity order 0..n−1, then sort stably, so duplicate storage names keep their
  // listing order and `merge_walk` pairs them first with first.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return names[a].storage_name < names[b].storage_name;
  });
  return order;
}

std::string identity_json(const altium_schlib::ComponentName& name) {
  // Just the two names of a component added or removed.
  return common::json_text({{"full_name", name.full_name}, {"storage_name", name.storage_name}});
}

}  // namespace

DiffOutcome write_diff(const DiffSide& old_library, const DiffSide& new_library, DiffForm form,
                       std::string_view old_path, std::string_view new_path,
                       altium_schlib::TextSink& sink) {
  // The pairs, from the names alone.
  std::vector<std::size_t> removed;
  std::vector<std::size_t> added;
  // For each new index, the old index paired with it, or none if the component was added.
  std::vector<std::optional<std::size_t>> old_of(new_library.names.size());  // by new index
  // The walk runs over the sorted index vectors; the comparison looks up the storage names behind
  // the indices.
  merge_walk(
      by_storage_name(old_library.names), by_storage_name(new_library.names),
      [&](std::size_t a, std::size_t b) {
        return old_library.names[a].storage_name <=> new_library.names[b].storage_name;
      },
      [&](std::size_t a) { removed.push_back(a); }, [&](std::size_t b) { added.push_back(b); },
      [&](std::size_t a, std::size_t b) { old_of[b] = a; });
  // Put back into listing order for the output.
  std::sort(removed.begin(), removed.end());
  std::sort(added.begin(), added.end());

  DiffOutcome outcome;
  // Removed or added components already make the libraries different; a changed pair sets this
  // later.
  outcome.different = !removed.empty() || !added.empty();
  const bool json = form == DiffForm::json;
  Pieces pieces(sink);
  // JSON items are separated by commas; text items are lines ending in `what`. Each identity ends
  // its piece of output.
  const auto identities = [&](const DiffSide& side, const std::vector<std::size_t>& indices,
                              const char* what) {
    bool first = true;
    for (const std::size_t i : indices) {
      if (json) {
        if (!first) pieces.text() += ',';
        pieces.text() += identity_json(side.names[i]);
      } else {
        pieces.text() += identity_line(side.names[i].full_name, side.names[i].storage_name, what);
      }
      first = false;
      pieces.line_done();
    }
  };
  // In JSON, the added array is written, then the changed array is opened and left open while the
  // pairs are written. In text, removed and added lines come before the changed ones.
  if (json) {
    pieces.text() += "{\"added\":[";
    identities(new_library, added, "added");
    pieces.text() += "],\"changed\":[";
  } else {
    identities(old_library, removed, "removed");
    identities(new_library, added, "added");
  }

  // Each component read once, one of each library at a time: the pairs in the new library's
  // order, each library's unpaired ones only to know whether they can be read.
  std::vector<std::optional<std::string>> old_errors(old_library.names.size());
  std::vector<std::optional<std::string>> new_errors(new_library.names.size());
  bool first_change = true;
  // Pairs are visited in the new library's listing order.
  for (std::size_t b = 0; b < new_library.names.size(); ++b) {
    if (!old_of[b]) continue;
    const std::size_t a = *old_of[b];
    // Each component's read error is recorded; a pair in which either side cannot be read is not
    // compared and does not make the result different.
    const ComponentFacts old_component = old_library.read(a);
    const ComponentFacts new_component = new_library.read(b);
    old_errors[a] = old_component.error;
    new_errors[b] = new_component.error;
    if (old_component.error || new_component.error) continue;
    // Only a component that was actually written clears `first_change`, so the commas in the
    // changed array fall between written objects only.
    const bool changed =
        json ? write_change_json(old_component, new_component, first_change ? "" : ",", pieces)
             : write_change_text(old_component, new_component, pieces);
    if (changed) {
      outcome.different = true;
      first_change = false;
    }
  }
  // Unpaired components are read only to find whether they can be read; their contents are not
  // compared.
  for (const std::size_t a : removed) old_errors[a] = old_library.read(a).error;
  for (const std::size_t b : added) new_errors[b] = new_library.read(b).error;
  // Unreadable components are listed for the old library first, then the new one, each in listing
  // order.
  for (const bool in_new : {false, true}) {
    const DiffSide& side = in_new ? new_library : old_library;
    const auto& errors = in_new ? new_errors : old_errors;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (errors[i]) {
        outcome.unreadable.push_back(
            {in_new, side.names[i].full_name, side.names[i].storage_name, *errors[i]});
      }
    }
  }

  if (json) {
    // Closes the changed array; the remaining keys follow in alphabetical order.
    pieces.text() += "],\"different\":";
    pieces.text() += outcome.different ? "true" : "false";
    pieces.text() += ",\"new\":" + json_string(new_path) + ",\"old\":" + json_string(old_path) +
                     ",\"removed\":[";
    // The removed array goes here, where the alphabetical key order puts it, after the changes.
    identities(old_library, removed, "removed");
    pieces.text() += "],\"unreadable\":[";
    bool first = true;
    for (const auto& component : outcome.unreadable) {
      if (!first) pieces.text() += ',';
      pieces.text() += common::json_text({{"full_name", component.full_name},
                                          {"storage_name", component.storage_name},
                                          {"library", component.in_new ? "new" : "old"},
                                          {"error", component.error}});
      first = false;
      pieces.line_done();
    }
    // The document ends with a line feed.
    pieces.text() += "]}\n";
  }
  // Passes on all the text still held to `sink`.
  pieces.flush();
  return outcome;
}

}  // namespace companion
