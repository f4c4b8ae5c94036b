/*
 * Lists the components of each library named in a ListRequest, in short or long form, as lines or
 * as one JSON array. run_list chooses list_short or list_long, and both work the same way through
 * run_library_tasks. The first callback reads library i into its own slot. The second reports or
 * prints that slot and then empties it, so a printed library's data is freed before later ones
 * finish. Each library that fails adds one to `failed`, and any failure makes the exit status
 * exit_failure.
 */
#include "companion/commands/list_command.hpp"

#include <expected>
#include <optional>
#include <string_view>

#include <altium_schlib/library.hpp>

#include "common/error_sink.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/facts/component_drawings.hpp"
#include "companion/facts/long_listing.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

using altium_schlib::Error;
using altium_schlib::Library;

// The JSON objects of every library build up in one array written at the end, while text rows are
// written library by library.
int list_short(const ListRequest& request, StandardOutput& out) {
  using Listing = std::expected<std::vector<altium_schlib::ComponentName>, Error>;
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  std::vector<Listing> listings(count);  // each slot written by one task
  nlohmann::json array = nlohmann::json::array();
  std::size_t failed = 0;

  run_library_tasks(
      count, [&](std::size_t i) { listings[i] = list_library(request.libraries[i]); },
      [&](std::size_t i, ProgressLine& progress) {
        const std::string& library = request.libraries[i];
        if (!listings[i]) {
          ++failed;
          const altium_schlib::Error& error = listings[i].error();
          // With one library the error gets with_list_hint; with several, about_library puts the
          // library's path before it.
          progress.report_error(several ? about_library(library, error)
                                        : with_list_hint(library, error));
        } else if (request.json) {
          for (const auto& component : *listings[i]) {
            nlohmann::json object = {{"storage_name", component.storage_name},
                                     {"full_name", component.full_name}};
            if (several) object["library"] = library;
            array.push_back(std::move(object));
          }
        } else if (!out.failed()) {
          std::string lines;
          for (const auto& component : *listings[i]) {
            if (several) lines += quote_path(library) + '\t';
            lines += quote_text(component.storage_name) + '\t' + quote_text(component.full_name) +
                     '\n';
          }
          progress.erase();
          out.write(lines);
        }
        // Assigning an empty Listing frees the component names even when nothing was printed.
        listings[i] = Listing{};  // released as soon as it is printed
      });

  // With two libraries of which one fails, the other's objects are still printed; when both fail,
  // failed == count and no array is written at all.
  if (request.json && failed < count) out.write(common::json_line(array));
  return out.finish(failed == 0 ? 0 : exit_failure, exit_failure);
}

struct LongListing {
  std::vector<std::string> elements{};  // lines, or dumped JSON objects
  std::vector<std::string> errors{};    // of unreadable components
};

// `label` is the library's path when several are listed and puts it before each row and error. An
// unreadable component still yields an element, with its error added as well.
std::expected<LongListing, Error> long_listing(const std::string& path, bool json,
                                               std::optional<std::string_view> label) {
  // Running out of memory is that library's error: a worker never takes a batch down.
  return common::out_of_memory_as_error([&]() -> std::expected<LongListing, Error> {
    const auto library = Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    LongListing listing;
    for (const auto& name : library->components()) {
      const LongRow row = long_row(read_component(*library, name, DrawingsRead::mode_0_own_pins));
      if (row.error) {
        listing.errors.push_back((label ? quote_text(*label) + ": " : std::string()) +
                                 quote_text(name.storage_name) + ": " + *row.error);
      }
      listing.elements.push_back(json ? common::json_text(long_row_json(row, label))
                                      : long_row_line(row, label));
    }
    return listing;
  });
}

// Unlike list_short, the JSON array opens before any library is read and closes even when every
// one fails.
int list_long(const ListRequest& request, StandardOutput& out) {
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  std::vector<std::expected<LongListing, Error>> listings(count);  // each slot written by one task
  std::size_t failed = 0;
  common::JsonArray array;
  if (request.json) out.write(common::JsonArray::open);

  run_library_tasks(
      count,
      [&](std::size_t i) {
        const std::string& path = request.libraries[i];
        listings[i] = long_listing(path, request.json,
                                   several ? std::optional<std::string_view>(path) : std::nullopt);
      },
      [&](std::size_t i, ProgressLine& progress) {
        if (!listings[i]) {
          ++failed;
          const std::string& path = request.libraries[i];
          const Error& error = listings[i].error();
          // unusable_library's wording comes first when it has one; otherwise the message names
          // the path.
          progress.report_error(unusable_library(path, error)
                                    .value_or(several ? about_library(path, error.message)
                                                      : quote_path_in(error.message, path)));
        } else {
          std::string text;
          for (const std::string& element : listings[i]->elements) {
            if (request.json) {
              // append adds the separator that JsonArray tracks across libraries, so the elements
              // form one array.
              array.append(text, element);
            } else {
              text += element;
            }
          }
          progress.erase();
          out.write(text);
          for (const std::string& error : listings[i]->errors) progress.report_error(error);
          // A library with unreadable components counts once, however many fail.
          if (!listings[i]->errors.empty()) ++failed;
        }
        listings[i] = LongListing{};  // released as soon as it is printed
      });

  if (request.json) out.write(common::JsonArray::close);
  return out.finish(failed == 0 ? 0 : exit_failure, exit_failure);
}

}  // namespace

CLI::App* add_list_command(CLI::App& app, ListRequest& request) {
  CLI::App* command = app.add_subcommand(
      "list", "List the components of each library: storage name, TAB, full name");
  // LIB takes one or more paths, so libraries is never empty after parsing.
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_flag("--json", request.json, "Print one JSON array of objects instead");
  command->add_flag("-l,--long", request.long_form,
                    "Also the designator prefix, part count, pin count, footprints and "
                    "description of each component");
  return command;
}

int run_list(const ListRequest& request, StandardOutput& out) {
  // long_form comes from -l/--long and json from --json; both forms honour json.
  return request.long_form ? list_long(request, out) : list_short(request, out);
}

}  // namespace companion
