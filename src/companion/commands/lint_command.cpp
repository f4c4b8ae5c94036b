/*
 * Runs the `lint` command. It picks a settings file for each library and merges the defaults, that
 * file's choices and the command line's into one LintOptions per file. It then checks the
 * libraries in path order through run_library_tasks. Each task keeps a library's findings in its
 * result slot, or marks it deferred when they pass most_findings_held. The printing callback then
 * applies the waivers, counts every finding in a LintSummary and writes the unwaived ones as text
 * lines, JSON or SARIF. At the end it writes the format's closing, the summary and any unused
 * waivers, and chooses the exit status from read failures, errors and warning counts.
 */
#include "companion/commands/lint_command.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <map>
#include <numeric>

#include <altium_schlib/library.hpp>
#include <altium_schlib/version.hpp>

#include "common/error_sink.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/lint_settings.hpp"
#include "companion/content/conversion.hpp"
#include "companion/facts/component_drawings.hpp"
#include "companion/facts/library_checks.hpp"
#include "companion/facts/lint_report.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"
#include "companion/output/pieces.hpp"

namespace companion {

using altium_schlib::Error;
using altium_schlib::Library;

namespace {

using common::json_text;

// The findings of a library that its task holds at most: a library with more is checked again
// when its turn comes, each finding written as it is made, so that the findings of a library of
// a million pins are never held.
constexpr std::size_t most_findings_held = 4096;

// A library's findings, in their order, or none yet (`deferred`) when there are too many to hold.
struct LintResult {
  // Empty whenever deferred is true: the findings gathered before the limit are dropped, not kept.
  std::vector<Finding> findings{};
  bool deferred = false;
};

// Runs inside a task, so it only fills a LintResult or an Error; printing happens later, in the
// library's turn. A library that cannot be opened gives its open error.
std::expected<LintResult, Error> lint_library(const std::string& path, const LintOptions& options) {
  // Running out of memory is that library's error: a worker never takes a batch down.
  return common::out_of_memory_as_error([&]() -> std::expected<LintResult, Error> {
    const auto library = Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    LintResult result;
    check_library(*library, options, [&](Finding&& finding) {
      // With 4096 findings already held, the 4097th drops them all, marks the result deferred and
      // answers false, so the printing step checks the library again and streams its findings
      // instead.
      if (result.findings.size() == most_findings_held) {
        result.findings = {};
        result.deferred = true;
        return false;
      }
      result.findings.push_back(std::move(finding));
      return true;
    });
    return result;
  });
}

// --grid: a finite length above zero.
const CLI::Validator positive_length(
    [](const std::string& value) {
      double number = 0;
      // `!(number > 0)` also refuses NaN, which fails every comparison; so "0", "-5", "inf" and
      // "abc" are refused while "50" or "2.5" pass. An empty string from a validator means the
      // value is accepted.
      if (!CLI::detail::lexical_cast(value, number) || !std::isfinite(number) || !(number > 0)) {
        return std::string("must be a number of mils above 0");
      }
      return std::string();
    },
    "");

// Checks each name given to --enable and --disable (one piece at a time, since those options split
// at commas), so options_for can dereference rule_named(name) without a check.
const CLI::Validator rule_name(
    [](const std::string& value) {
      return rule_named(value) ? std::string()
                               : "unknown rule " + quote_text(value) + " (see lint --list-rules)";
    },
    "");

// --max-warnings: a count.
const CLI::Validator warning_count(
    [](const std::string& value) {
      long long number = 0;
      // lexical_cast into long long refuses text that is not a whole number, and negatives are
      // refused here, so the cast to size_t in run_lint never wraps.
      if (!CLI::detail::lexical_cast(value, number) || number < 0) {
        return std::string("must be a whole number, 0 or more");
      }
      return std::string();
    },
    "");

// The settings in force for each library: the files read, and for each library the index of
// its file, or none.
struct SettingsChoice {
  // Each distinct settings file read, in the order it was first found.
  std::vector<LintSettings> files;
  // Parallel to request.libraries: for each library, the index into files of its settings, or
  // nullopt when it has none.
  std::vector<std::optional<std::size_t>> of_library;
};

// --config for every library, or else each library's nearest schlib-lint.toml, each file read
// once; fails with the message of the first file that cannot be read or is malformed.
std::expected<SettingsChoice, std::string> choose_settings(const LintRequest& request) {
  SettingsChoice choice;
  // With --no-config there is no file and every library gets nullopt, so each runs on the defaults
  // plus the command line.
  if (request.no_config) {
    choice.of_library.assign(request.libraries.size(), std::nullopt);
    return choice;
  }
  // One --config file serves every library: a single entry, and index 0 for all of them.
  if (!request.config.empty()) {
    auto settings = read_lint_settings(request.config);
    if (!settings) return std::unexpected(settings.error());
    choice.files.push_back(std::move(*settings));
    choice.of_library.assign(request.libraries.size(), std::size_t{0});
    return choice;
  }
  std::map<std::string, std::size_t> read;  // by path
  for (const std::string& library : request.libraries) {
    const auto path = find_lint_settings(library);
    if (!path) {
      choice.of_library.emplace_back();
      continue;
    }
    // The next index is reserved before the file is read, and a failed read fails the whole
    // choice. Example: a/x.SchLib and a/y.SchLib that both find a/schlib-lint.toml read it once
    // and both get index 0.
    auto [at, inserted] = read.try_emplace(*path, choice.files.size());
    if (inserted) {
      auto settings = read_lint_settings(*path);
      if (!settings) return std::unexpected(settings.error());
      choice.files.push_back(std::move(*settings));
    }
    choice.of_library.emplace_back(at->second);
  }
  return choice;
}

// The defaults, then the settings file's choices, then the command line's (its --disable last).
LintOptions options_for(const LintRequest& request, const LintSettings* settings) {
  // Later steps override earlier ones: within a file its disable list follows its enable list, and
  // the command line's --disable comes last. Example: a file enabling a rule plus --disable naming
  // it leaves the rule off.
  LintOptions options = LintOptions::defaults();
  if (settings != nullptr) {
    if (settings->grid) options.grid = *settings->grid;
    for (const Rule rule : settings->enable) options.set(rule, true);
    for (const Rule rule : settings->disable) options.set(rule, false);
  }
  if (request.grid) options.grid = *request.grid;
  // rule_named is dereferenced without a check; the rule_name validator has already refused
  // unknown names.
  for (const std::string& name : request.enable) options.set(*rule_named(name), true);
  for (const std::string& name : request.disable) options.set(*rule_named(name), false);
  return options;
}

}  // namespace

CLI::App* add_lint_command(CLI::App& app, LintRequest& request) {
  CLI::App* command = app.add_subcommand(
      "lint",
      "Check libraries against named rules; each finding one line "
      "\"LIB: COMPONENT[: part N]: RULE: message\"; exit status 0 clean, 1 findings that fail "
      "(errors, by default), 2 trouble");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->type_name("");
  command->add_option("--format", request.format, "text (the lines), json or sarif (SARIF 2.1.0)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json", "sarif"}));
  command->add_flag("--json", request.json, "Print one JSON array of finding objects (--format json)");
  command
      ->add_option("--grid", request.grid,
                   "The grid in mils that pin-off-grid holds electrical ends to (default 100)")
      ->type_name("MILS")
      ->check(positive_length);
  // One RULE, or RULE,RULE..., per option, so that the libraries after it are not taken for
  // rules.
  std::string off_by_default;
  // Builds the comma-separated names of the rules that are off by default, for the --enable help
  // text.
  for (const RuleInfo& info : rule_table()) {
    if (info.on_by_default) continue;
    off_by_default += (off_by_default.empty() ? "" : ", ") + std::string(info.name);
  }
  command
      ->add_option("--enable", request.enable,
                   "Check this rule too (repeatable, or RULE,RULE...); off unless enabled: " +
                       off_by_default)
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
  command->add_flag("--werror", request.werror, "Warnings fail the run too (exit status 1)");
  command
      ->add_option("--max-warnings", request.max_warnings,
                   "Fail the run (exit status 1) when more than N warnings are printed")
      ->type_name("N")
      ->check(warning_count);
  command->add_flag("--summary", request.summary,
                    "After the findings, their counts per rule and per library, waived ones too");
  CLI::Option* config =
      command
          ->add_option("--config", request.config,
                       "Read the settings from FILE instead of the nearest schlib-lint.toml "
                       "(looked for in the library's folder and those above it, up to a folder "
                       "holding .git)")
          ->type_name("FILE")
          ->check(not_empty);
  // Giving --no-config together with --config is refused while the command line is parsed.
  command->add_flag("--no-config", request.no_config, "Read no settings file")->excludes(config);
  command->add_flag("-q,--quiet", request.quiet,
                    "Do not say on standard error which settings file was read");
  command->add_flag("--report-unused-waivers", request.report_unused_waivers,
                    "List on standard error the waivers that matched nothing (they count as "
                    "warnings)");
  command->add_flag("--fix-suggestions", request.fix_suggestions,
                    "After each finding that set can mend (missing-description, missing-footprint, "
                    "each checked with --enable), the set command line to run, with a placeholder "
                    "for the value");
  command->add_flag("--list-rules", request.list_rules,
                    "Print every rule with its severity and what it finds, and exit");
  return command;
}

int run_lint(const LintRequest& request, StandardOutput& out) {
  // --list-rules answers before anything else is checked, even when no library is given.
  if (request.list_rules) {
    out.write(rule_list_text());
    return out.finish(lint_clean, lint_trouble);
  }
  if (request.libraries.empty()) {
    return common::report_error("lint: LIB is required (see --help)", lint_trouble);
  }
  // --json selects json whatever --format says, but only --format text (the default) or json may
  // go with it. So --json --format sarif is refused, and --json --format text prints JSON.
  const std::string format = request.json ? "json" : request.format;
  if (request.json && request.format != "text" && request.format != "json") {
    return common::report_error("--json and --format " + request.format + " exclude each other",
                                lint_trouble);
  }
  // Checked after the format is resolved, so --json also counts against --fix-suggestions.
  if (request.fix_suggestions && format != "text") {
    return common::report_error("--fix-suggestions goes with the text format, not --format " + format,
                                lint_trouble);
  }
  // A settings file that cannot be read or parsed stops the run here, before any library is
  // opened.
  const auto settings = choose_settings(request);
  if (!settings) return common::report_error(settings.error(), lint_trouble);
  // Settings change what is found and waived: where they came from is said once per run.
  if (!request.quiet) {
    std::string lines;
    for (const LintSettings& file : settings->files) {
      lines += "lint: settings from " + quote_path(file.path) + "\n";
    }
    (void)common::write_all(STDERR_FILENO, lines);
  }
  // The settings files' paths in reading order, handed to the summary and to the SARIF output.
  std::vector<std::string> settings_paths;
  for (const LintSettings& file : settings->files) settings_paths.push_back(file.path);
  std::vector<LintOptions> options;  // one per settings file, then one for none
  for (const LintSettings& file : settings->files) options.push_back(options_for(request, &file));
  // The last entry has no file's choices and serves libraries without a settings file; options_of
  // relies on it being last.
  options.push_back(options_for(request, nullptr));
  // One flag per waiver of each file, set when the waiver first hides a finding, for
  // --report-unused-waivers.
  std::vector<std::vector<bool>> waiver_used;
  for (const LintSettings& file : settings->files) {
    waiver_used.emplace_back(file.waivers.size(), false);
  }

  // Sorted by path; the libraries are read in that order, and printed as each is done.
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  // order[k] is the index of the k-th library by path, and stable_sort keeps equal paths in their
  // command-line order. k numbers both the tasks and the result slots.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) -> const std::string& {
    return request.libraries[i];
  });
  const auto options_of = [&](std::size_t library) -> const LintOptions& {
    const auto file = settings->of_library[library];
    return file ? options[*file] : options.back();
  };
  std::vector<std::expected<LintResult, Error>> results(count);  // one slot per task
  bool trouble = false;
  LintSummary summary;
  common::JsonArray array;
  // With --summary the JSON is an object whose findings array is closed later and followed by the
  // summary; without it, a bare array.
  if (format == "json") out.write(request.summary ? R"({"findings":[)" : "[");
  if (format == "sarif") out.write(sarif_head(ALTIUM_SCHLIB_VERSION_STRING));
  StandardOutputSink sink(out);

  run_library_tasks(
      count,
      [&](std::size_t k) {
        // A task writes only its own slot, results[k], so no two tasks share an element.
        results[k] = lint_library(request.libraries[order[k]], options_of(order[k]));
      },
      [&](std::size_t k, ProgressLine& progress) {
        const std::string& path = request.libraries[order[k]];
        // Marks the run as trouble and prints one error line. It uses unusable_library's wording
        // when that gives one; otherwise, with several libraries, the message is tied to the
        // library, and with one, the path is quoted into the message.
        const auto report = [&](const Error& error) {
          trouble = true;
          progress.report_error(unusable_library(path, error)
                                    .value_or(several ? about_library(path, error.message)
                                                      : quote_path_in(error.message, path)));
        };
        if (!results[k]) {
          report(results[k].error());
          return;
        }
        const auto file = settings->of_library[order[k]];
        Pieces pieces(sink);
        bool erased = false;
        // Only the first matching waiver is marked used, so a later waiver that would also match
        // stays unused unless another finding reaches it.
        const auto print = [&](const Finding& finding) {
          bool waived = false;
          if (file) {
            const auto& waivers = settings->files[*file].waivers;
            for (std::size_t w = 0; w < waivers.size() && !waived; ++w) {
              waived = waiver_matches(waivers[w], path, finding);
              if (waived) waiver_used[*file][w] = true;
            }
          }
          // Waived findings are counted too, so the summary can show them, but they are not
          // printed.
          summary.add(path, finding.rule, waived);
          if (waived) return;
          if (format == "json") {
            array.append(pieces.text(), json_text(finding_json(path, finding)));
          } else if (format == "sarif") {
            array.append(pieces.text(), json_text(sarif_result(path, finding)));
          } else {
            pieces.text() += finding_line(path, finding) + '\n';
            if (request.fix_suggestions) {
              if (const auto fix = fix_suggestion(path, finding)) pieces.text() += *fix + '\n';
            }
          }
          // The progress line is erased at most once per library, the first time the buffered text
          // reaches Pieces::piece_size.
          if (pieces.text().size() >= Pieces::piece_size && !erased) {
            progress.erase();
            erased = true;
          }
          pieces.line_done();
        };
        if (results[k]->deferred) {
          // Too many findings to hold: the library is checked again here, in its turn, and each
          // finding written as it is made.
          const auto checked = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
            const auto library = Library::open_path(path);
            if (!library) return std::unexpected(library.error());
            // Each finding goes straight to print, and the callback answers false once output has
            // failed.
            check_library(*library, options_of(order[k]), [&](Finding&& finding) {
              print(finding);
              return !out.failed();
            });
            return {};
          });
          if (!checked) {
            // Findings already printed before the failure are flushed first, so the error line
            // comes after them.
            pieces.flush();
            report(checked.error());
            return;
          }
        } else {
          for (const Finding& finding : results[k]->findings) print(finding);
        }
        // A library whose text never reached a piece still has the progress line erased before the
        // flush; a library with no output leaves the line alone.
        if (!pieces.text().empty() && !erased) progress.erase();
        pieces.flush();
        results[k] = LintResult{};  // released as soon as it is printed
      });

  if (format == "json") {
    // Closes the findings array and adds the summary: json_text of {"summary": ...} starts with
    // "{", which substr(1) drops. That leaves `],"summary":{...}}`, which ends the object opened
    // above.
    out.write(request.summary
                  ? "]," + json_text({{"summary", summary_json(summary, settings_paths)}}).substr(1) + "\n"
                  : std::string(common::JsonArray::close));
  } else if (format == "sarif") {
    out.write(sarif_tail(request.summary
                             ? nlohmann::json{{"summary", summary_json(summary, settings_paths)}}
                             : nlohmann::json(),
                         settings_paths, !request.config.empty()));
  } else if (request.summary) {
    out.write(summary_text(summary));
  }

  // Counts the printed warnings, not the waived ones; unused waivers are added below when they are
  // reported.
  std::size_t warnings = summary.shown(Severity::warning);
  if (request.report_unused_waivers) {
    std::string lines;
    for (std::size_t file = 0; file < settings->files.size(); ++file) {
      const auto& waivers = settings->files[file].waivers;
      for (std::size_t w = 0; w < waivers.size(); ++w) {
        if (waiver_used[file][w]) continue;
        ++warnings;
        // The waiver's place is the file, line and column of its [[waive]]; an unset rule reads as
        // any rule, and an empty library or component glob reads as *.
        lines += waivers[w].place + ": warning: the waiver matched nothing (" +
                 (waivers[w].rule ? std::string(rule_info(*waivers[w].rule).name) : "any rule") +
                 ", library " + (waivers[w].library.empty() ? "*" : quote_text(waivers[w].library)) +
                 ", component " +
                 (waivers[w].component.empty() ? "*" : quote_text(waivers[w].component)) +
                 ")\n";
      }
    }
    (void)common::write_all(STDERR_FILENO, lines);
  }
  // Example: with --max-warnings 3, four warnings fail the run and three do not; --werror fails on
  // any warning, and any printed error fails the run.
  const bool fail = summary.shown(Severity::error) > 0 || (request.werror && warnings > 0) ||
                    (request.max_warnings &&
                     warnings > static_cast<std::size_t>(*request.max_warnings));
  // Trouble outranks findings: a library that could not be read gives lint_trouble even when other
  // libraries have errors.
  const int status = trouble ? lint_trouble : fail ? lint_findings : lint_clean;
  return out.finish(status, lint_trouble);
}

}  // namespace companion
