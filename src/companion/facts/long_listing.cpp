/*
 * Builds and prints the facts that `list --long` shows for each component. long_row reads a
 * ComponentDrawings into a LongRow, taking the designator, footprints and description from its
 * first drawing, or only the error when the drawings could not be read. long_row_line and
 * long_row_json then render that row as a TAB-separated line or as a JSON object, with the library
 * path added when one is given.
 */
#include "companion/facts/long_listing.hpp"

#include "companion/output/path_text.hpp"

namespace companion {

LongRow long_row(const ComponentDrawings& component) {
  LongRow row{.name = component.name};
  // An unreadable component keeps only its names and the error message; every other fact stays at
  // its default.
  if (!component.drawings) {
    row.error = component.drawings.error().message;
    return row;
  }
  const auto& parts = *component.drawings;
  // A readable component is taken to have at least one drawing; the prefix, footprints and
  // description come from the first one.
  const altium_schlib::Drawing& first = parts.front();
  if (const altium_schlib::Text* designator = designator_of(first)) {
    row.designator_prefix = designator_prefix(designator->text);
  }
  row.part_count = static_cast<int>(parts.size());
  row.pin_count = component_pins(parts).size();
  row.footprints = first.footprints;
  row.description = first.description;
  return row;
}

std::string long_row_line(const LongRow& row, std::optional<std::string_view> library) {
  std::string line;
  if (library) {
    line += quote_text(*library);
    line += '\t';
  }
  line += quote_text(row.name.storage_name) + '\t' + quote_text(row.name.full_name) + '\t';
  // Four TABs keep the column count, so prefix, parts, pins, footprints and description stay empty
  // before the line feed.
  if (row.error) return line + "\t\t\t\t\n";
  line += quote_text(row.designator_prefix) + '\t' + std::to_string(row.part_count) + '\t' +
          std::to_string(row.pin_count) + '\t';
  // Each footprint is quoted separately and joined by ", "; no footprints leaves the column empty.
  for (std::size_t i = 0; i < row.footprints.size(); ++i) {
    if (i > 0) line += ", ";
    line += quote_text(row.footprints[i]);
  }
  line += '\t' + quote_text(row.description) + '\n';
  return line;
}

nlohmann::json long_row_json(const LongRow& row, std::optional<std::string_view> library) {
  nlohmann::json object = {{"storage_name", row.name.storage_name},
                           {"full_name", row.name.full_name}};
  if (row.error) {
    object["error"] = *row.error;
  } else {
    object["designator_prefix"] = row.designator_prefix;
    object["part_count"] = row.part_count;
    object["pin_count"] = row.pin_count;
    object["footprints"] = row.footprints;
    object["description"] = row.description;
  }
  // The "library" key is added only when a library is given, matching the leading column of
  // long_row_line.
  if (library) object["library"] = *library;
  return object;
}

}  // namespace companion
