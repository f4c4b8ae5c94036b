#include "companion/commands/lint_command.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <numeric>

#include <altium_schlib/library.hpp>

#include "common/error_sink.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/content/conversion.hpp"
#include "companion/facts/component_drawings.hpp"
#include "companion/facts/library_checks.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"

namespace companion {

using altium_schlib::Error;
using altium_schlib::Library;

namespace {

using common::json_text;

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
    sort_findings(findings);
    return findings;
  });
}

// --grid: a finite length above zero.
const CLI::Validator positive_length(
    [](const std::string& value) {
      double number = 0;
      if (!CLI::detail::lexical_cast(value, number) || !std::isfinite(number) || !(number > 0)) {
        return std::string("must be a number of mils above 0");
      }
      return std::string();
    },
    "");

const CLI::Validator rule_name(
    [](const std::string& value) {
      return rule_named(value) ? std::string()
                               : "unknown rule " + value + " (see lint --list-rules)";
    },
    "");

}  // namespace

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
    return out.finish(lint_clean, lint_trouble);
  }
  if (request.libraries.empty()) {
    return common::report_error("lint: LIB is required (see --help)", lint_trouble);
  }
  LintOptions options = LintOptions::defaults();
  options.grid = request.grid;
  for (const std::string& name : request.enable) options.set(*rule_named(name), true);
  for (const std::string& name : request.disable) options.set(*rule_named(name), false);

  // Sorted by path; the libraries are read in that order, and printed as each is done.
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) -> const std::string& {
    return request.libraries[i];
  });
  std::vector<std::expected<std::vector<Finding>, Error>> results(count);  // one slot per task
  bool trouble = false;
  bool found = false;
  common::JsonArray array;
  if (request.json) out.write(common::JsonArray::open);

  run_library_tasks(
      count,
      [&](std::size_t k) { results[k] = lint_library(request.libraries[order[k]], options); },
      [&](std::size_t k, ProgressLine& progress) {
        const std::string& path = request.libraries[order[k]];
        if (!results[k]) {
          trouble = true;
          const Error& error = results[k].error();
          progress.report_error(several ? about_library(path, error.message)
                                        : quote_path_in(error.message, path));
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

  if (request.json) out.write(common::JsonArray::close);
  const int status = trouble ? lint_trouble : found ? lint_findings : lint_clean;
  return out.finish(status, lint_trouble);
}

}  // namespace companion
