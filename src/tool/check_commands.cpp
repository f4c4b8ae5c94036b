/*
 * Runs the list --long, pins and lint commands, and declares the pins and lint options with CLI11.
 * list --long and lint read each library in a task passed to run_library_tasks, which stores its
 * result in a slot of its own. A second callback prints that slot and then empties it, so memory
 * is freed as output is written. All output goes through StandardOutput, which keeps the first
 * write error for the exit status. JSON output writes "[" first, joins elements from every library
 * through one JsonArray, and ends with "]" and a line feed.
 */
#include "check_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <new>
#include <numeric>

#include <altium_schlib/library.hpp>

#include "component_drawings.hpp"
#include "drawn.hpp"
#include "error_sink.hpp"
#include "json_text.hpp"
#include "library_checks.hpp"
#include "long_listing.hpp"
#include "out_of_memory.hpp"
#include "output_file.hpp"
#include "progress_line.hpp"
#include "task_pool.hpp"

namespace companion {

using altium_schlib::Error;
using altium_schlib::Library;

// Once error is nonzero, later writes are skipped, so error keeps the first nonzero result of
// write_all.
void StandardOutput::write(std::string_view text) {
  if (error == 0) error = write_all(STDOUT_FILENO, text);
}

namespace {

using common::json_text;

/// The elements of one JSON array, appended to the text to write as they come: "[", the
/// elements separated by commas, "]" and a line feed.
class JsonArray {
 public:
  static constexpr std::string_view open = "[";
  static constexpr std::string_view close = "]\n";
  void append(std::string& text, std::string_view element) {
    // A comma goes before every element but the first. first_ lives in one JsonArray shared across
    // calls and libraries, so elements a, b and c give "a,b,c" even when they come from different
    // libraries.
    if (!first_) text += ',';
    text += element;
    first_ = false;
  }

 private:
  bool first_ = true;
};

// ---- list --long ----

struct LongListing {
  std::vector<std::string> elements{};  // lines, or dumped JSON objects
  std::vector<std::string> errors{};    // of unreadable components
};

// A component that cannot be read still yields a row. Its error is also kept, prefixed by the
// label when one is given, so the caller can print it as an error line.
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
        // With label "a.SchLib" and storage name X, the error reads "a.SchLib: X: " followed by
        // the row's message.
        listing.errors.push_back((label ? std::string(*label) + ": " : std::string()) +
                                 name.storage_name + ": " + *row.error);
      }
      listing.elements.push_back(json ? json_text(long_row_json(row, label))
                                      : long_row_line(row, label));
    }
    return listing;
  });
}

// ---- lint ----

std::expected<std::vector<Finding>, Error> lint_library(const std::string& path,
                                                         const LintOptions& options) {
  // Running out of memory is that library's error: a worker never takes a batch down.
  return common::out_of_memory_as_error([&]() -> std::expected<std::vector<Finding>, Error> {
    const auto library = Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    std::vector<Finding> findings;
    for (const auto& name : library->components()) {
      // One component's drawings at a time: a large library is checked in little memory.
      const ComponentDrawings component =
          read_component(*library, name, DrawingsRead::mode_0_own_pins);
      for (auto& finding : check_component(component, options)) {
        findings.push_back(std::move(finding));
      }
    }
    // The whole library's findings are sorted once, after every component has been checked.
    sort_findings(findings);
    return findings;
  });
}

// --grid: a finite length above zero.
const CLI::Validator positive_length(
    [](const std::string& value) {
      double number = 0;
      // An empty return string is how a CLI11 validator accepts a value. Failed parses,
      // infinities, NaN, zero and negative numbers all get the message.
      if (!CLI::detail::lexical_cast(value, number) || !std::isfinite(number) || !(number > 0)) {
        return std::string("must be a number of mils above 0");
      }
      return std::string();
    },
    "");

const CLI::Validator rule_name(
    [](const std::string& value) {
      // run_lint dereferences rule_named's result without checking, relying on this validator
      // having accepted every name.
      return rule_named(value) ? std::string()
                               : "unknown rule " + value + " (see lint --list-rules)";
    },
    "");

}  // namespace

int run_long_list(const LongListRequest& request, StandardOutput& out) {
  const std::size_t count = request.libraries.size();
  // With more than one library, every listing element and error line is prefixed by its library's
  // path.
  const bool several = count > 1;
  std::vector<std::expected<LongListing, Error>> listings(count);  // each slot written by one task
  std::size_t failed = 0;
  JsonArray array;
  // The opening bracket is written before any task runs, so the output is a single array, "[]"
  // followed by a line feed, even when every library fails.
  if (request.json) out.write(JsonArray::open);

  run_library_tasks(
      count,
      [&](std::size_t i) {
        const std::string& path = request.libraries[i];
        listings[i] = long_listing(path, request.json,
                                   several ? std::optional<std::string_view>(path) : std::nullopt);
      },
      [&](std::size_t i, ProgressLine& progress) {
        // A library that cannot be opened counts once toward failed and prints only its error
        // line.
        if (!listings[i]) {
          ++failed;
          progress.print(
              common::error_line((several ? request.libraries[i] + ": " : std::string()) +
                                 listings[i].error().message));
        } else {
          std::string text;
          for (const std::string& element : listings[i]->elements) {
            if (request.json) {
              array.append(text, element);
            } else {
              text += element;
            }
          }
          progress.erase();
          out.write(text);
          for (const std::string& error : listings[i]->errors) progress.print(common::error_line(error));
          // A library with some unreadable components counts once toward failed, however many
          // errors it had. Its readable rows have still been printed.
          if (!listings[i]->errors.empty()) ++failed;
        }
        listings[i] = LongListing{};  // released as soon as it is printed
      });

  if (request.json) out.write(JsonArray::close);
  // The exit status is 1 when any library failed or when a write to standard output failed.
  return failed == 0 && out.error == 0 ? 0 : 1;
}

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
  // --all and --component exclude each other; with neither, the library picks the first component.
  command->add_flag("--all", request.all, "Every component, in listing order")->excludes(component);
  CLI::Option* csv = command->add_flag_callback(
      "--csv", [&request] { request.format = TableFormat::csv; },
      "Print CSV (RFC 4180, CR LF line ends) instead of TAB-separated text");
  command
      ->add_flag_callback(
          "--json", [&request] { request.format = TableFormat::json; },
          "Print one JSON array of objects instead")
      ->excludes(csv);
  return command;
}

int run_pins(const PinsRequest& request, StandardOutput& out) {
  const auto report = [](const std::string& message) {
    return common::report_error(message, 1);
  };
  try {
    const auto library = Library::open_path(request.library);
    if (!library) return report(library.error().message);

    std::vector<altium_schlib::ComponentName> names;
    if (request.all) {
      names = library->components();
    } else {
      // The library's own choice of the component, and its messages.
      const auto first = library->drawing(drawing_component(request.component));
      if (!first) return report(first.error().message);
      // Only the names are kept here; the component is read again below through read_component,
      // the same way as with --all.
      names.push_back({first->storage_name, first->component});
    }

    int status = 0;
    const bool json = request.format == TableFormat::json;
    JsonArray array;
    // Text formats begin with pin_table_header's header line, and JSON with "[".
    out.write(json ? std::string(JsonArray::open) : pin_table_header(request.format));
    for (const auto& name : names) {
      const ComponentDrawings component =
          read_component(*library, name, DrawingsRead::mode_0_own_pins);
      if (!component.drawings) {
        // status takes report's result for a component that cannot be read, and the loop goes on
        // to print the remaining components.
        status = report(request.all ? name.full_name + ": " + component.drawings.error().message
                                    : component.drawings.error().message);
        continue;
      }
      std::string text;
      for (const PinRow& row : pin_rows(name.full_name, *component.drawings)) {
        if (json) {
          array.append(text, json_text(pin_row_json(row)));
        } else {
          text += pin_row_line(row, request.format);
        }
      }
      out.write(text);
    }
    if (json) out.write(JsonArray::close);
    // A failed write to standard output turns any status into 1.
    return out.error == 0 ? status : 1;
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  }
}

CLI::App* add_lint_command(CLI::App& app, LintRequest& request) {
  CLI::App* command = app.add_subcommand(
      "lint",
      "Check libraries against named rules; each finding one line "
      "\"LIB: COMPONENT[: part N]: RULE: message\"; exit status 0 clean, 1 findings, 2 trouble");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->type_name("");
  command->add_flag("--json", request.json, "Print one JSON array of finding objects instead");
  command
      ->add_option("--grid", request.grid,
                   "The grid in mils that pin-off-grid holds electrical ends to")
      ->type_name("MILS")
      ->capture_default_str()
      ->check(positive_length);
  // One RULE, or RULE,RULE..., per option, so that the libraries after it are not taken for
  // rules.
  command->add_option("--enable", request.enable, "Check this rule too (repeatable, or RULE,RULE...)")
      ->type_name("RULE")
      ->allow_extra_args(false)
      ->delimiter(',')
      ->check(rule_name);
  command
      ->add_option("--disable", request.disable,
                   "Do not check this rule (repeatable, or RULE,RULE...; wins over --enable)")
      ->type_name("RULE")
      ->allow_extra_args(false)
      ->delimiter(',')
      ->check(rule_name);
  command->add_flag("--list-rules", request.list_rules,
                    "Print every rule with what it finds, and exit");
  return command;
}

int run_lint(const LintRequest& request, StandardOutput& out) {
  if (request.list_rules) {
    out.write(rule_list_text());
    // --list-rules ignores every other option and the libraries given.
    return out.error == 0 ? lint_clean : lint_trouble;
  }
  LintOptions options = LintOptions::defaults();
  options.grid = request.grid;
  for (const std::string& name : request.enable) options.set(*rule_named(name), true);
  // The disable loop runs after the enable loop, so a rule named in both ends up disabled.
  for (const std::string& name : request.disable) options.set(*rule_named(name), false);

  // Sorted by path; the libraries are read in that order, and printed as each is done.
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  // order[k] is the index of the k-th library by path. stable_sort keeps equal paths in the order
  // given, so the libraries {b, a, b} give order {1, 0, 2}.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) -> const std::string& {
    return request.libraries[i];
  });
  // results is indexed by k, the sorted position, not by the library's index in request.libraries.
  std::vector<std::expected<std::vector<Finding>, Error>> results(count);  // one slot per task
  bool trouble = false;
  bool found = false;
  JsonArray array;
  if (request.json) out.write(JsonArray::open);

  run_library_tasks(
      count,
      [&](std::size_t k) { results[k] = lint_library(request.libraries[order[k]], options); },
      [&](std::size_t k, ProgressLine& progress) {
        const std::string& path = request.libraries[order[k]];
        // An unreadable library sets trouble, which outranks findings in the exit status.
        if (!results[k]) {
          trouble = true;
          progress.print(common::error_line((several ? path + ": " : std::string()) +
                                            results[k].error().message));
        } else if (!results[k]->empty()) {
          found = true;
          std::string text;
          for (const Finding& finding : *results[k]) {
            if (request.json) {
              array.append(text, json_text(finding_json(path, finding)));
            } else {
              text += finding_line(path, finding) + '\n';
            }
          }
          progress.erase();
          out.write(text);
        }
        results[k] = std::vector<Finding>{};  // released as soon as it is printed
      });

  if (request.json) out.write(JsonArray::close);
  // trouble or a failed write gives lint_trouble even when there are findings; otherwise found
  // decides between lint_findings and lint_clean.
  if (trouble || out.error != 0) return lint_trouble;
  return found ? lint_findings : lint_clean;
}

}  // namespace companion
