#include "companion/commands/pins_command.hpp"

#include <expected>
#include <vector>

#include <altium_schlib/library.hpp>

#include "common/error_sink.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/content/drawn.hpp"
#include "companion/facts/component_drawings.hpp"
#include "companion/output/path_text.hpp"
#include "companion/output/pieces.hpp"

namespace companion {
namespace {

using altium_schlib::Error;
using altium_schlib::Library;

int print_pins(const PinsRequest& request, StandardOutput& out) {
  const auto library = Library::open_path(request.library);
  if (!library) {
    return common::report_error(
        unusable_library(request.library, library.error())
            .value_or(quote_path_in(library.error().message, request.library)),
        exit_failure);
  }

  std::vector<altium_schlib::ComponentName> names;
  if (request.all) {
    names = library->components();
  } else {
    // The library's own choice of the component, and its messages.
    const auto first = library->drawing(drawing_component(request.component));
    if (!first) return common::report_error(first.error().message, exit_failure);
    names.push_back({first->storage_name, first->component});
  }

  int status = 0;
  const TableFormat format = request.spreadsheet ? TableFormat::spreadsheet : request.format;
  const bool json = format == TableFormat::json;
  common::JsonArray array;
  StandardOutputSink sink(out);
  Pieces pieces(sink);  // the rows written as they are made, a piece at a time
  out.write(json ? std::string(common::JsonArray::open) : pin_table_header(format));
  for (const auto& name : names) {
    const ComponentDrawings component =
        read_component(*library, name, DrawingsRead::mode_0_own_pins);
    if (!component.drawings) {
      status = common::report_error(
          request.all ? quote_text(name.full_name) + ": " + component.drawings.error().message
                      : component.drawings.error().message,
          exit_failure);
      continue;
    }
    for (const PartPin& pin : component_pins(*component.drawings)) {
      const PinRow row = pin_row(name.full_name, pin);
      if (json) {
        array.append(pieces.text(), common::json_text(pin_row_json(row)));
      } else {
        pieces.text() += pin_row_line(row, format);
      }
      pieces.line_done();
      if (pieces.failed()) break;
    }
    pieces.flush();
  }
  if (json) out.write(common::JsonArray::close);
  return status;
}

}  // namespace

CLI::App* add_pins_command(CLI::App& app, PinsRequest& request) {
  CLI::App* command = app.add_subcommand(
      "pins",
      "Print the pin table of the first (or the named, or every) component: part, designator, "
      "names, electrical type, electrical end, orientation, length, hidden");
  command->add_option("LIB", request.library, "The .SchLib file")->required()->type_name("");
  CLI::Option* component =
      command
          ->add_option("--component", request.component,
                       "The component with this storage name (any letter case) or full name, "
                       "instead of the first")
          ->type_name("NAME");
  command->add_flag("--all", request.all, "Every component, in listing order")->excludes(component);
  CLI::Option* csv = command->add_flag_callback(
      "--csv", [&request] { request.format = TableFormat::csv; },
      "Print CSV (RFC 4180, CR LF line ends, texts exactly as stored) instead of TAB-separated "
      "text");
  command
      ->add_flag("--spreadsheet", request.spreadsheet,
                 "With --csv: write a text that starts with = + - or @ after a ' so that a "
                 "spreadsheet shows it instead of evaluating it")
      ->needs(csv);
  command
      ->add_flag_callback(
          "--json", [&request] { request.format = TableFormat::json; },
          "Print one JSON array of objects instead")
      ->excludes(csv);
  return command;
}

int run_pins(const PinsRequest& request, StandardOutput& out) {
  const auto status = common::out_of_memory_as_error(
      [&]() -> std::expected<int, Error> { return print_pins(request, out); });
  return out.finish(status ? *status : common::report_error(status.error().message, exit_failure),
                    exit_failure);
}

}  // namespace companion
