#include "companion/facts/library_diff.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace companion {

namespace {

/// Walks two sequences sorted by `compare` (a three-way order) side by side: `only_old` for an
/// element in the old alone, `only_new` for one in the new alone, `both` for a pair of equal
/// keys (equal keys on both sides are paired in order).
template <typename T, typename Compare, typename OnlyOld, typename OnlyNew, typename Both>
void merge_walk(const std::vector<T>& old_items, const std::vector<T>& new_items, Compare compare,
                OnlyOld only_old, OnlyNew only_new, Both both) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < old_items.size() || j < new_items.size()) {
    if (j == new_items.size()) {
      only_old(old_items[i++]);
    } else if (i == old_items.size()) {
      only_new(new_items[j++]);
    } else if (const auto order = compare(old_items[i], new_items[j]); order < 0) {
      only_old(old_items[i++]);
    } else if (order > 0) {
      only_new(new_items[j++]);
    } else {
      both(old_items[i++], new_items[j++]);
    }
  }
}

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
      changes.push_back({old_field.label, old_field.value, "", old_field.quoted});
    } else if (!(*new_field == old_field)) {
      changes.push_back({old_field.label, old_field.value, new_field->value, new_field->quoted});
    }
  }
  for (const auto& new_field : new_fields) {
    if (find(old_fields, new_field.label) == old_fields.end()) {
      changes.push_back({new_field.label, "", new_field.value, new_field.quoted});
    }
  }
  return changes;
}

/// The items of `items` (sorted by place) split into runs of one place, as item texts.
std::vector<std::pair<Place, std::vector<std::string>>> items_by_place(
    const std::vector<ItemFacts>& items) {
  std::vector<std::pair<Place, std::vector<std::string>>> places;
  for (const auto& item : items) {
    if (places.empty() || places.back().first != item.place) places.push_back({item.place, {}});
    places.back().second.push_back(item_text(item));
  }
  return places;
}

/// How many items the two lists have in common, counted with repetition.
std::size_t common_items(std::vector<std::string> old_items, std::vector<std::string> new_items) {
  std::sort(old_items.begin(), old_items.end());
  std::sort(new_items.begin(), new_items.end());
  std::size_t common = 0;
  merge_walk(
      old_items, new_items, [](const auto& a, const auto& b) { return a <=> b; },
      [](const auto&) {}, [](const auto&) {}, [&](const auto&, const auto&) { ++common; });
  return common;
}

ComponentChange compare_component(const ComponentFacts& old_component,
                                  const ComponentFacts& new_component) {
  ComponentChange change{.full_name = new_component.full_name,
                         .storage_name = new_component.storage_name};
  if (old_component.full_name != new_component.full_name) {
    change.fields.push_back({"full_name", old_component.full_name, new_component.full_name, true});
  }
  for (auto& field : field_changes(old_component.fields, new_component.fields)) {
    change.fields.push_back(std::move(field));
  }

  merge_walk(
      old_component.parameters, new_component.parameters,
      [](const ParameterFacts& a, const ParameterFacts& b) { return a.name <=> b.name; },
      [&](const ParameterFacts& parameter) { change.parameters_removed.push_back(parameter); },
      [&](const ParameterFacts& parameter) { change.parameters_added.push_back(parameter); },
      [&](const ParameterFacts& old_parameter, const ParameterFacts& new_parameter) {
        auto fields = field_changes(old_parameter.fields, new_parameter.fields);
        if (!fields.empty())
          change.parameters_changed.push_back({new_parameter.name, std::move(fields)});
      });

  merge_walk(
      old_component.pins, new_component.pins, compare_pins,
      [&](const PinFacts& pin) { change.pins_removed.push_back(pin); },
      [&](const PinFacts& pin) { change.pins_added.push_back(pin); },
      [&](const PinFacts& old_pin, const PinFacts& new_pin) {
        auto fields = field_changes(old_pin.fields, new_pin.fields);
        if (!fields.empty())
          change.pins_changed.push_back({new_pin.place, new_pin.designator, std::move(fields)});
      });

  const auto compare_place = [](const auto& a, const auto& b) { return a.first <=> b.first; };
  const auto old_places = items_by_place(old_component.items);
  const auto new_places = items_by_place(new_component.items);
  merge_walk(
      old_places, new_places, compare_place,
      [&](const auto& place) {
        change.items.push_back({place.first, place.second.size(), 0, 0, place.second.size()});
      },
      [&](const auto& place) {
        change.items.push_back({place.first, 0, place.second.size(), place.second.size(), 0});
      },
      [&](const auto& old_place, const auto& new_place) {
        if (old_place.second == new_place.second) return;
        const std::size_t common = common_items(old_place.second, new_place.second);
        change.items.push_back({old_place.first, old_place.second.size(), new_place.second.size(),
                                new_place.second.size() - common,
                                old_place.second.size() - common});
      });
  return change;
}

bool has_changes(const ComponentChange& change) {
  return !change.fields.empty() || !change.parameters_added.empty() ||
         !change.parameters_removed.empty() || !change.parameters_changed.empty() ||
         !change.pins_added.empty() || !change.pins_removed.empty() ||
         !change.pins_changed.empty() || !change.items.empty();
}

/// Indices of the components in storage-name order (byte order; in listing order for a name
/// that is there twice).
std::vector<std::size_t> by_storage_name(std::span<const ComponentFacts> library) {
  std::vector<std::size_t> order(library.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return library[a].storage_name < library[b].storage_name;
  });
  return order;
}

std::string value_text(const std::string& value, bool quoted) {
  return quoted ? quote(value) : value;
}

std::string change_text(const FieldChange& change) {
  return std::string(change.label) + ' ' + value_text(change.old_value, change.quoted) + " -> " +
         value_text(change.new_value, change.quoted);
}

std::string identity_line(const std::string& full_name, const std::string& storage_name,
                          const char* what) {
  return "component " + quote(full_name) + " storage " + quote(storage_name) + ' ' + what + '\n';
}

nlohmann::json place_document(const Place& place) {
  return {{"part", place.part > 0 ? nlohmann::json(place.part) : nlohmann::json(nullptr)},
          {"display_mode", place.display_mode}};
}

nlohmann::json fields_document(const std::vector<Field>& fields) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& field : fields) document[std::string(field.label)] = field.value;
  return document;
}

nlohmann::json changes_document(const std::vector<FieldChange>& changes) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& change : changes)
    document[std::string(change.label)] = {{"old", change.old_value}, {"new", change.new_value}};
  return document;
}

nlohmann::json pin_document(const Place& place, const std::string& designator) {
  nlohmann::json document = place_document(place);
  document["designator"] = designator;
  return document;
}

nlohmann::json identity_document(const std::string& full_name, const std::string& storage_name) {
  return {{"full_name", full_name}, {"storage_name", storage_name}};
}

}  // namespace

LibraryDiff diff_libraries(std::span<const ComponentFacts> old_library,
                           std::span<const ComponentFacts> new_library) {
  LibraryDiff diff;
  for (const bool in_new : {false, true}) {
    for (const auto& component : in_new ? new_library : old_library) {
      if (component.error) {
        diff.unreadable.push_back(
            {in_new, component.full_name, component.storage_name, *component.error});
      }
    }
  }

  std::vector<std::size_t> removed;
  std::vector<std::size_t> added;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // new index, old index
  merge_walk(
      by_storage_name(old_library), by_storage_name(new_library),
      [&](std::size_t a, std::size_t b) {
        return old_library[a].storage_name <=> new_library[b].storage_name;
      },
      [&](std::size_t a) { removed.push_back(a); }, [&](std::size_t b) { added.push_back(b); },
      [&](std::size_t a, std::size_t b) { pairs.emplace_back(b, a); });
  std::sort(removed.begin(), removed.end());
  std::sort(added.begin(), added.end());
  std::sort(pairs.begin(), pairs.end());

  for (const std::size_t a : removed) {
    diff.removed.push_back({old_library[a].full_name, old_library[a].storage_name});
  }
  for (const std::size_t b : added) {
    diff.added.push_back({new_library[b].full_name, new_library[b].storage_name});
  }
  for (const auto& [b, a] : pairs) {
    if (old_library[a].error || new_library[b].error) continue;
    auto change = compare_component(old_library[a], new_library[b]);
    if (has_changes(change)) diff.changed.push_back(std::move(change));
  }
  return diff;
}

std::string diff_text(const LibraryDiff& diff) {
  std::string text;
  for (const auto& component : diff.removed)
    text += identity_line(component.full_name, component.storage_name, "removed");
  for (const auto& component : diff.added)
    text += identity_line(component.full_name, component.storage_name, "added");
  for (const auto& change : diff.changed) {
    text += identity_line(change.full_name, change.storage_name, "changed");
    const std::string context = line_context(change.full_name, std::nullopt);
    for (const auto& field : change.fields) text += context + change_text(field) + '\n';
    for (const auto& parameter : change.parameters_removed) {
      text += context + "parameter " + quote(parameter.name) +
              " removed: " + fields_text(parameter.fields) + '\n';
    }
    for (const auto& parameter : change.parameters_added) {
      text += context + "parameter " + quote(parameter.name) +
              " added: " + fields_text(parameter.fields) + '\n';
    }
    for (const auto& parameter : change.parameters_changed) {
      for (const auto& field : parameter.fields) {
        text += context + "parameter " + quote(parameter.name) + ' ' + change_text(field) + '\n';
      }
    }
    for (const auto& pin : change.pins_removed) {
      text += line_context(change.full_name, pin.place) + "pin " + quote(pin.designator) +
              " removed: " + fields_text(pin.fields) + '\n';
    }
    for (const auto& pin : change.pins_added) {
      text += line_context(change.full_name, pin.place) + "pin " + quote(pin.designator) +
              " added: " + fields_text(pin.fields) + '\n';
    }
    for (const auto& pin : change.pins_changed) {
      for (const auto& field : pin.fields) {
        text += line_context(change.full_name, pin.place) + "pin " + quote(pin.designator) + ' ' +
                change_text(field) + '\n';
      }
    }
    for (const auto& items : change.items) {
      text += line_context(change.full_name, items.place) + "graphic items " +
              std::to_string(items.old_count) + " -> " + std::to_string(items.new_count) + ": ";
      if (items.added == 0 && items.removed == 0) {
        text += "reordered\n";
      } else {
        text +=
            std::to_string(items.added) + " added, " + std::to_string(items.removed) + " removed\n";
      }
    }
  }
  return text;
}

nlohmann::json diff_document(const LibraryDiff& diff) {
  nlohmann::json added = nlohmann::json::array();
  for (const auto& component : diff.added)
    added.push_back(identity_document(component.full_name, component.storage_name));
  nlohmann::json removed = nlohmann::json::array();
  for (const auto& component : diff.removed)
    removed.push_back(identity_document(component.full_name, component.storage_name));

  nlohmann::json changed = nlohmann::json::array();
  for (const auto& change : diff.changed) {
    nlohmann::json document = identity_document(change.full_name, change.storage_name);
    document["fields"] = changes_document(change.fields);

    nlohmann::json parameters = {{"added", nlohmann::json::array()},
                                 {"removed", nlohmann::json::array()},
                                 {"changed", nlohmann::json::array()}};
    for (const auto& parameter : change.parameters_added) {
      parameters["added"].push_back(
          {{"name", parameter.name}, {"fields", fields_document(parameter.fields)}});
    }
    for (const auto& parameter : change.parameters_removed) {
      parameters["removed"].push_back(
          {{"name", parameter.name}, {"fields", fields_document(parameter.fields)}});
    }
    for (const auto& parameter : change.parameters_changed) {
      parameters["changed"].push_back(
          {{"name", parameter.name}, {"fields", changes_document(parameter.fields)}});
    }
    document["parameters"] = std::move(parameters);

    nlohmann::json pins = {{"added", nlohmann::json::array()},
                           {"removed", nlohmann::json::array()},
                           {"changed", nlohmann::json::array()}};
    for (const auto& pin : change.pins_added) {
      auto entry = pin_document(pin.place, pin.designator);
      entry["fields"] = fields_document(pin.fields);
      pins["added"].push_back(std::move(entry));
    }
    for (const auto& pin : change.pins_removed) {
      auto entry = pin_document(pin.place, pin.designator);
      entry["fields"] = fields_document(pin.fields);
      pins["removed"].push_back(std::move(entry));
    }
    for (const auto& pin : change.pins_changed) {
      auto entry = pin_document(pin.place, pin.designator);
      entry["fields"] = changes_document(pin.fields);
      pins["changed"].push_back(std::move(entry));
    }
    document["pins"] = std::move(pins);

    nlohmann::json items = nlohmann::json::array();
    for (const auto& change_of_place : change.items) {
      auto entry = place_document(change_of_place.place);
      entry["old_count"] = change_of_place.old_count;
      entry["new_count"] = change_of_place.new_count;
      entry["added"] = change_of_place.added;
      entry["removed"] = change_of_place.removed;
      items.push_back(std::move(entry));
    }
    document["graphic_items"] = std::move(items);
    changed.push_back(std::move(document));
  }

  nlohmann::json unreadable = nlohmann::json::array();
  for (const auto& component : diff.unreadable) {
    auto entry = identity_document(component.full_name, component.storage_name);
    entry["library"] = component.in_new ? "new" : "old";
    entry["error"] = component.error;
    unreadable.push_back(std::move(entry));
  }
  return {{"different", diff.different()},
          {"added", std::move(added)},
          {"removed", std::move(removed)},
          {"changed", std::move(changed)},
          {"unreadable", std::move(unreadable)}};
}

}  // namespace companion
