// `pins`: the pin table of a component, as TAB-separated text, CSV or JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/facts/component_drawings.hpp"

namespace companion {

/// TAB-separated text; CSV exactly as stored; CSV for a spreadsheet (a text cell that a
/// spreadsheet would take for a formula starts with a `'`); JSON.
enum class TableFormat { text, csv, spreadsheet, json };

/// One pin of a component, at its electrical end.
struct PinRow {
  std::optional<std::string> library{};  // its path, in a table of several libraries
  std::string component{};               // the full name
  int part = 0;                          // its owner part; 0: drawn in every part
  std::string designator{};
  std::string display_name{};
  std::string name{};  // as stored, overline escapes kept
  altium_schlib::ElectricalType electrical_type = altium_schlib::ElectricalType::input;
  altium_schlib::Point electrical_end{};
  int orientation = 0;
  double length = 0;
  bool hidden = false;
  std::optional<double> package_length{};  // in mils, where the author gave one
  std::vector<std::string> functions{};     // the functions defined for the pin (alternates)
};

/// The row of one pin of `component` (see `component_pins`, which lists every pin once, part
/// 1's first, in stream order): made one at a time as the table is written.
[[nodiscard]] PinRow pin_row(const std::string& component, const PartPin& pin);

/// The header line of the text or CSV table: component, part, designator, display_name, name,
/// electrical_type, x, y, orientation, length, hidden, package_length, functions; with `library`
/// first for a table of several libraries (whose rows carry their library).
[[nodiscard]] std::string pin_table_header(TableFormat format, bool with_library = false);

/// One row of the text table (fields separated by TAB, each written as `quote_text` writes it,
/// ending in a line feed) or of the CSV table (RFC 4180: fields quoted where they hold a comma,
/// a quote or a line break, the line ending in CR LF; for a spreadsheet, the text fields as
/// `spreadsheet_cell` writes them). A pin of every part has an empty part; lengths are in mils; a
/// pin without a package length has an empty one; functions are separated by ";".
[[nodiscard]] std::string pin_row_line(const PinRow& row, TableFormat format);

/// The row as an object with the header's names as keys ("library" too where the row has one);
/// the part is null for a pin of every part, as the package length of a pin without one; the
/// functions are an array; numbers are integers where integral.
[[nodiscard]] nlohmann::json pin_row_json(const PinRow& row);

/// A CSV field as RFC 4180 writes it: as it is, or in double quotes with each quote doubled
/// when it holds a comma, a double quote, a CR or a LF.
[[nodiscard]] std::string csv_field(std::string_view text);

/// A text for a cell that a spreadsheet reads: one starting with `=`, `+`, `-` or `@`, which
/// a spreadsheet would take for a formula, with a `'` before it (shown as text, the `'`
/// hidden); any other as it is.
[[nodiscard]] std::string spreadsheet_cell(std::string_view text);

}  // namespace companion
