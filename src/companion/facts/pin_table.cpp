/*
 * Turns the pins of a component into table rows: `pin_row` copies one pin's facts into a `PinRow`,
 * and `pin_row_line` or `pin_row_json` then writes that row as text, CSV or JSON.
 * `pin_table_header` and `pin_row_line` both go through `fields_line`, so a header and its rows
 * share one separator, quoting and line ending. `columns` and `library_text` are parallel arrays
 * indexed together, and both must follow the order of the fields that `pin_row_line` builds.
 */
#include "companion/facts/pin_table.hpp"

#include <array>

#include "companion/output/path_text.hpp"

namespace companion {

namespace {

// Column order of the header, and of the field list in `pin_row_line`; `pin_row_json` uses the
// same names as keys.
constexpr std::array<std::string_view, 13> columns{
    "component", "part",   "designator", "display_name", "name",          "electrical_type", "x",
    "y",         "orientation", "length", "hidden",      "package_length", "functions"};

// Fields 0, 2, 3, 4 and 12 are texts of the library (component, designator, display_name, name,
// functions); the others are the program's own words and numbers.
constexpr std::array<bool, columns.size()> library_text{true,  false, true,  true,  true,
                                                        false, false, false, false, false,
                                                        false, false, true};

// The separator of a pin's functions in the text and CSV tables.
constexpr std::string_view function_separator = ";";

// Joins with ";" between items, so {"SPI", "UART"} gives "SPI;UART" and no functions give an empty
// field.
std::string functions_text(const std::vector<std::string>& functions) {
  std::string text;
  for (const std::string& function : functions) {
    if (!text.empty()) text += function_separator;
    text += function;
  }
  return text;
}

// The line of `fields`, after the library's path in a table of several libraries (a text of
// people, as the component's name is).
std::string fields_line(const std::optional<std::string>& library,
                        const std::array<std::string, columns.size()>& fields, TableFormat format) {
  // The spreadsheet form is CSV in which only library texts pass through `spreadsheet_cell`, so a
  // number such as x = "-5" stays a number while a pin named "-5V" becomes "'-5V".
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
  // The library path comes first and counts as library text.
  if (library) field(*library, true);
  for (std::size_t i = 0; i < fields.size(); ++i) field(fields[i], library_text[i]);
  // CSV lines end in CR LF as RFC 4180 asks; text lines end in a bare line feed.
  line += csv ? "\r\n" : "\n";
  return line;
}

}  // namespace

// `entry.pin` is dereferenced, so it must not be null; a pin without extras gets no package length
// and no functions.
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
          .hidden = pin.hidden,
          .package_length = pin.extras ? pin.extras->package_length : std::nullopt,
          .functions = pin.extras ? pin.extras->functions : std::vector<std::string>{}};
}

std::string pin_table_header(TableFormat format, bool with_library) {
  std::array<std::string, columns.size()> fields;
  for (std::size_t i = 0; i < columns.size(); ++i) fields[i] = columns[i];
  // The header passes "library" as if it were a row's library, so that name lands in the first
  // column exactly where rows put their path.
  return fields_line(with_library ? std::optional<std::string>("library") : std::nullopt, fields,
                     format);
}

std::string pin_row_line(const PinRow& row, TableFormat format) {
  // Part 0 (drawn in every part) becomes an empty field rather than "0".
  return fields_line(
      row.library,
      {row.component, row.part == 0 ? std::string() : std::to_string(row.part), row.designator,
       row.display_name, row.name,
       std::string(altium_schlib::electrical_type_name(row.electrical_type)),
       mils_text(row.electrical_end.x), mils_text(row.electrical_end.y),
       std::to_string(row.orientation), mils_text(row.length), row.hidden ? "true" : "false",
       row.package_length ? mils_text(*row.package_length) : std::string(),
       functions_text(row.functions)},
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
          {"hidden", row.hidden},
          {"package_length", row.package_length ? mils_json(*row.package_length) : nlohmann::json(nullptr)},
          {"functions", row.functions}};
  // The key is added only for rows of a table of several libraries.
  if (row.library) object["library"] = *row.library;
  return object;
}

std::string csv_field(std::string_view text) {
  // Text without a comma, quote, CR or LF is kept as it is; `a"b` becomes `"a""b"`.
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
  // An empty text has no first character to test and is kept as it is.
  if (text.empty() || std::string_view("=+-@").find(text.front()) == std::string_view::npos) {
    return std::string(text);
  }
  return "'" + std::string(text);
}

}  // namespace companion
