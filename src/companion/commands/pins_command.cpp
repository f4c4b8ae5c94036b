#include "companion/commands/pins_command.hpp"

#include <expected>
#include <functional>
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

// The rows of `path`'s chosen components, or of every one, written as they are made, after
// `begin()` once the components are known; each failure an error line, named by the library's
// path when the table has several. Returns whether every one was read.
bool print_library_pins(const PinsRequest& request, const std::string& path, bool several,
                        const std::function<void()>& begin, common::JsonArray& array,
                        Pieces& pieces) {
  const TableFormat format = request.spreadsheet ? TableFormat::spreadsheet : request.format;
  // A message about the library: after its path when the table has several.
  const auto failed = [&](const std::string& message) {
    (void)common::report_error(several ? about_library(path, message) : message, exit_failure);
    return false;
  };
  const auto library = Library::open_path(path);
  if (!library) {
    (void)common::report_error(several ? about_library(path, library.error())
                                       : unusable_library(path, library.error())
                                             .value_or(quote_path_in(library.error().message, path)),
                               exit_failure);
    return false;
  }

  std::vector<altium_schlib::ComponentName> names;
  if (request.all) {
    names = library->components();
  } else {
    // The library's own choice of the component, and its messages; a component not found is
    // named with the library it was looked for in.
    const auto first = library->drawing(drawing_component(request.component));
    if (!first) {
      return failed(several ? first.error().message : with_list_hint(path, first.error()));
    }
    names.push_back({first->storage_name, first->component});
  }

  begin();
  bool read = true;
  for (const auto& name : names) {
    const ComponentDrawings component =
        read_component(*library, name, DrawingsRead::mode_0_own_pins);
    if (!component.drawings) {
      read = failed(request.all ? quote_text(name.full_name) + ": " + component.drawings.error().message
                                : component.drawings.error().message);
      continue;
    }
    for (const PartPin& pin : component_pins(*component.drawings)) {
      PinRow row = pin_row(name.full_name, pin);
      if (several) row.library = path;
      if (format == TableFormat::json) {
        array.append(pieces.text(), common::json_text(pin_row_json(row)));
      } else {
        pieces.text() += pin_row_line(row, format);
      }
      pieces.line_done();
      if (pieces.failed()) return read;
    }
    pieces.flush();
  }
  return read;
}

int print_pins(const PinsRequest& request, StandardOutput& out) {
  const TableFormat format = request.spreadsheet ? TableFormat::spreadsheet : request.format;
  const bool json = format == TableFormat::json;
  const bool several = request.libraries.size() > 1;
  common::JsonArray array;
  StandardOutputSink sink(out);
  Pieces pieces(sink);  // the rows written as they are made, a piece at a time
  // The table opens at once for several libraries; for one, only once its component is found.
  bool open = false;
  const auto begin = [&] {
    if (open) return;
    open = true;
    out.write(json ? std::string(common::JsonArray::open) : pin_table_header(format, several));
  };
  if (several) begin();
  int status = 0;
  for (const std::string& path : request.libraries) {
    if (!print_library_pins(request, path, several, begin, array, pieces)) status = exit_failure;
    if (out.failed()) break;
  }
  if (json && open) out.write(common::JsonArray::close);
  return status;
}

}  // namespace

CLI::App* add_pins_command(CLI::App& app, PinsRequest& request) {
  CLI::App* command = app.add_subcommand(
      "pins",
      "Print the pin table of the first (or the named, or every) component of each library: "
      "part, designator, names, electrical type, electrical end, orientation, length, hidden "
      "(after the library, when there are several)");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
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
