#include "companion/facts/pin_table.hpp"

#include <array>

#include "companion/output/path_text.hpp"

namespace companion {

namespace {

constexpr std::array<std::string_view, 11> columns{
    "component", "part", "designator",  "display_name", "name",  "electrical_type",
    "x",         "y",    "orientation", "length",       "hidden"};

// Fields 0, 2, 3 and 4 are texts of the library (component, designator, display_name, name);
// the others are the program's own words and numbers.
constexpr std::array<bool, columns.size()> library_text{true,  false, true,  true,  true, false,
                                                        false, false, false, false, false};

// The line of `fields`, after the library's path in a table of several libraries (a text of
// people, as the component's name is).
std::string fields_line(const std::optional<std::string>& library,
                        const std::array<std::string, columns.size()>& fields, TableFormat format) {
  const bool csv = format == TableFormat::csv || format == TableFormat::spreadsheet;
  std::string line;
  const auto field = [&](const std::string& text, bool of_library) {
    if (!line.empty()) line += csv ? ',' : '\t';
    if (!csv) {
      line += quote_text(text);
    } else if (format == TableFormat::spreadsheet && of_library) {
      line += csv_field(spreadsheet_cell(text));
    } else {
      line += csv_field(text);
    }
  };
  if (library) field(*library, true);
  for (std::size_t i = 0; i < fields.size(); ++i) field(fields[i], library_text[i]);
  line += csv ? "\r\n" : "\n";
  return line;
}

}  // namespace

PinRow pin_row(const std::string& component, const PartPin& entry) {
  const altium_schlib::Pin& pin = *entry.pin;
  return {.component = component,
          .part = entry.part,
          .designator = pin.designator,
          .display_name = pin.display_name,
          .name = pin.name,
          .electrical_type = pin.electrical_type,
          .electrical_end = pin.electrical_end,
          .orientation = pin.orientation,
          .length = pin.length,
          .hidden = pin.hidden};
}

std::string pin_table_header(TableFormat format, bool with_library) {
  std::array<std::string, columns.size()> fields;
  for (std::size_t i = 0; i < columns.size(); ++i) fields[i] = columns[i];
  return fields_line(with_library ? std::optional<std::string>("library") : std::nullopt, fields,
                     format);
}

std::string pin_row_line(const PinRow& row, TableFormat format) {
  return fields_line(
      row.library,
      {row.component, row.part == 0 ? std::string() : std::to_string(row.part), row.designator,
       row.display_name, row.name,
       std::string(altium_schlib::electrical_type_name(row.electrical_type)),
       mils_text(row.electrical_end.x), mils_text(row.electrical_end.y),
       std::to_string(row.orientation), mils_text(row.length), row.hidden ? "true" : "false"},
      format);
}

nlohmann::json pin_row_json(const PinRow& row) {
  nlohmann::json object{{"component", row.component},
          {"part", row.part == 0 ? nlohmann::json(nullptr) : nlohmann::json(row.part)},
          {"designator", row.designator},
          {"display_name", row.display_name},
          {"name", row.name},
          {"electrical_type", altium_schlib::electrical_type_name(row.electrical_type)},
          {"x", mils_json(row.electrical_end.x)},
          {"y", mils_json(row.electrical_end.y)},
          {"orientation", row.orientation},
          {"length", mils_json(row.length)},
          {"hidden", row.hidden}};
  if (row.library) object["library"] = *row.library;
  return object;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string spreadsheet_cell(std::string_view text) {
  if (text.empty() || std::string_view("=+-@").find(text.front()) == std::string_view::npos) {
    return std::string(text);
  }
  return "'" + std::string(text);
}

}  // namespace companion
