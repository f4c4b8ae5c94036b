// tarvel-altium-schlib: the companion of the preview command. Subcommands list a library's
// components, draw a component's symbol as SVG or PNG or give its symbol document as JSON, for
// one library on standard output or in a file, or for many libraries into a directory on all
// processors. Each command is a request filled in by the command line and a `run_*` function
// that writes through one StandardOutput, reports its failures through common::report_error and
// returns the exit status; batches over libraries run through run_library_tasks.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/version.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "companion/commands/catalogue_command.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/draw_command.hpp"
#include "companion/commands/edit_commands.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/commands/from_kicad_command.hpp"
#include "companion/commands/kicad_command.hpp"
#include "companion/commands/library_commands.hpp"
#include "companion/commands/lint_command.hpp"
#include "companion/commands/list_command.hpp"
#include "companion/commands/pins_command.hpp"
#include "companion/commands/text_diff_commands.hpp"
#include "companion/output/output_file.hpp"
#include "companion/png/cairo_canvas.hpp"

namespace {

using companion::Format;

using companion::exit_failure;
using companion::exit_usage;
constexpr std::string_view command_names =
    "list, pins, lint, svg, json, png, pdf, sheet, text, diff, catalogue, kicad, from-kicad, split, "
    "merge, rename, remove or set";

// The edits (insertions, deletions, substitutions) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option --lon, did you mean --long?": the closest option of `command` when it is
// close enough to be a slip (at most a third of the word wrong, or the start of the option);
// else "unknown option --lon (see --help)".
std::string unknown_option(const CLI::App& command, std::string word) {
  word = word.substr(0, word.find('='));
  std::string best;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (const CLI::Option* option : command.get_options()) {
    std::vector<std::string> names;
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : names) {
      const std::size_t distance = name.starts_with(word) && word.size() > 2
                                       ? 1
                                       : edit_distance(word, name);
      if (distance < best_distance) {
        best = name;
        best_distance = distance;
      }
    }
  }
  // One hint: the closest option, or else the help.
  if (!best.empty() && best_distance <= std::max<std::size_t>(1, word.size() / 3)) {
    return "unknown option " + word + ", did you mean " + best + "?";
  }
  return "unknown option " + word + " (see --help)";
}

// A standard descriptor the caller closed gets /dev/null, read-only: writing to it still fails as
// on a closed descriptor, and a file opened later (an output being written while another thread
// reports an error) cannot take its number and receive what is meant for it.
void occupy_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      (void)::open("/dev/null", O_RDONLY);  // the lowest free number, which is fd
    }
  }
}

// `kicad`: its options here, so that its own file needs no CLI11.
CLI::App* add_kicad_command(CLI::App& app, companion::KicadRequest& request) {
  CLI::App* command = app.add_subcommand(
      "kicad", "Write every component of each library as a symbol of a KiCad symbol library "
               "(.kicad_sym), on standard output, into --output or into --out-dir");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  CLI::Option* output =
      command->add_option("-o,--output", request.output,
                          "Write to FILE, replaced only once complete, instead of standard output")
          ->type_name("FILE")
          ->check(companion::not_empty);
  command->add_option("--out-dir", request.out_dir,
                      "Write DIR/<file name without extension>.kicad_sym for each LIB, made if missing")
      ->type_name("DIR")
      ->check(companion::not_empty)
      ->excludes(output);
  return command;
}

// `from-kicad`: its options here too.
CLI::App* add_from_kicad_command(CLI::App& app, companion::FromKicadRequest& request) {
  CLI::App* command = app.add_subcommand(
      "from-kicad", "Write the symbols of each KiCad symbol library (.kicad_sym) as the components "
                    "of a .SchLib library, into -o or into --out-dir");
  command->add_option("KICAD_SYM", request.inputs, "The KiCad symbol library file(s)")->required()->type_name("");
  CLI::Option* output =
      command->add_option("-o,--output", request.output, "Write to FILE, replaced only once complete")
          ->type_name("FILE")
          ->check(companion::not_empty);
  command->add_option("--out-dir", request.out_dir,
                      "Write DIR/<file name without extension>.SchLib for each KICAD_SYM, made if missing")
      ->type_name("DIR")
      ->check(companion::not_empty)
      ->excludes(output);
  command->add_option("--symbol", request.symbols, "Take only the symbol NAME (repeatable)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  return command;
}

// `split` and `merge`: their options here, so that their own file needs no CLI11.
CLI::App* add_split_command(CLI::App& app, companion::SplitRequest& request) {
  CLI::App* command = app.add_subcommand(
      "split", "Write every component of each library as a library of its own, DIR/<name>.SchLib");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_option("--out-dir", request.out_dir, "Write the libraries into DIR, made if missing")
      ->type_name("DIR")
      ->required()
      ->check(companion::not_empty);
  command->add_flag("--dry-run", request.dry_run,
                    "Write nothing: print each file that would be written, \"LIB: COMPONENT -> FILE\"");
  return command;
}

CLI::App* add_merge_command(CLI::App& app, companion::MergeRequest& request) {
  CLI::App* command = app.add_subcommand(
      "merge", "Write every component of every library, in order, into one library");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_option("-o,--output", request.output, "Write the library to FILE, replaced only once complete")
      ->type_name("FILE")
      ->required()
      ->check(companion::not_empty);
  command->add_option("--duplicates", request.duplicates,
                      "A second component of a full name taken: keep the first, or rename it "
                      "NAME_2, NAME_3, ... (without: an error)")
      ->type_name("first|rename")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, companion::Duplicates>{{"first", companion::Duplicates::first},
                                                       {"rename", companion::Duplicates::rename}}));
  command->add_flag("--dry-run", request.dry_run,
                    "Write nothing: print what diff would print between the first library and the "
                    "merged one, with diff's exit status");
  return command;
}

int run(int argc, char** argv) {
  CLI::App app{"Lists the components of Altium schematic symbol libraries (.SchLib) with their "
               "facts and pins, checks them against named rules, draws their symbols as their "
               "authors drew them (SVG, PNG, PDF, sheets of pages), gives them as JSON, writes a "
               "catalogue page, prints them as text for version control, converts them to KiCad "
               "symbol libraries and back, and edits them (split, merge, rename, remove, set).",
               "tarvel-altium-schlib"};
  app.set_version_flag("--version", "tarvel-altium-schlib " ALTIUM_SCHLIB_VERSION_STRING);
  // At most one; none is reported below, so that an unknown word is named as such.
  app.require_subcommand(0, 1);

  companion::ListRequest list;
  CLI::App* list_command = companion::add_list_command(app, list);
  companion::PinsRequest pins;
  CLI::App* pins_command = companion::add_pins_command(app, pins);
  companion::LintRequest lint;
  CLI::App* lint_command = companion::add_lint_command(app, lint);
  companion::DrawRequest svg{.conversion = {.format = Format::svg}};
  CLI::App* svg_command = companion::add_draw_command(app, svg);
  companion::DrawRequest json{.conversion = {.format = Format::json}};
  CLI::App* json_command = companion::add_draw_command(app, json);
  companion::DrawRequest png{.conversion = {.format = Format::png}};
  CLI::App* png_command = companion::add_draw_command(app, png);
  companion::DrawRequest pdf{.conversion = {.format = Format::pdf}};
  CLI::App* pdf_command = companion::add_draw_command(app, pdf);
  companion::SheetRequest sheet;
  CLI::App* sheet_command = companion::add_sheet_command(app, sheet);
  companion::CatalogueRequest catalogue;
  CLI::App* catalogue_command = companion::add_catalogue_command(app, catalogue);
  std::string text_library;
  CLI::App* text_command = companion::add_text_command(app, text_library);
  companion::DiffRequest diff;
  CLI::App* diff_command = companion::add_diff_command(app, diff);
  companion::KicadRequest kicad;
  CLI::App* kicad_command = add_kicad_command(app, kicad);
  companion::FromKicadRequest from_kicad;
  CLI::App* from_kicad_command = add_from_kicad_command(app, from_kicad);
  companion::SplitRequest split;
  CLI::App* split_command = add_split_command(app, split);
  companion::MergeRequest merge;
  CLI::App* merge_command = add_merge_command(app, merge);
  companion::RenameRequest rename;
  CLI::App* rename_command = companion::add_rename_command(app, rename);
  companion::RemoveRequest remove;
  CLI::App* remove_command = companion::add_remove_command(app, remove);
  companion::SetRequest set;
  CLI::App* set_command = companion::add_set_command(app, set);
  // Folders and --files-from wherever several libraries are read.
  companion::LibraryInputs inputs;
  using Words = std::pair<CLI::App*, std::vector<std::string>*>;
  for (const auto& [command, libraries] : std::initializer_list<Words>{
           {list_command, &list.libraries}, {pins_command, &pins.libraries},
           {lint_command, &lint.libraries}, {svg_command, &svg.libraries},
           {json_command, &json.libraries}, {png_command, &png.libraries},
           {pdf_command, &pdf.libraries}, {sheet_command, &sheet.libraries},
           {catalogue_command, &catalogue.libraries}, {kicad_command, &kicad.libraries},
           {split_command, &split.libraries}, {merge_command, &merge.libraries}}) {
    companion::add_library_inputs(*command, *libraries, inputs);
  }

  // `help` and `help COMMAND`: what --help prints.
  if (argc >= 2 && std::string_view(argv[1]) == "help") {
    const CLI::App* about = &app;
    if (argc > 3) return common::report_error("help takes one command at most", exit_usage);
    if (argc == 3) {
      about = nullptr;
      for (const CLI::App* command :
           std::as_const(app).get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == argv[2]) about = command;
      }
      if (about == nullptr) {
        return common::report_error("unknown command " + std::string(argv[2]) +
                                        " (commands: " + std::string(command_names) + ")",
                                    exit_usage);
      }
    }
    companion::StandardOutput out;
    // A command's usage line starts with the program's name, as with COMMAND --help.
    out.write(about == &app ? app.help() : about->help(app.get_name()));
    return out.finish(0, exit_failure);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version: their text on standard output, status 0.
    if (error.get_exit_code() == 0) return app.exit(error);
    // An option the command does not have: named, with the closest one it has.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      const CLI::App* command =
          app.get_subcommands().empty() ? &app : app.get_subcommands().front();
      for (const std::string& word : command->remaining()) {
        if (word.size() > 1 && word.starts_with('-')) {
          return common::report_error(unknown_option(*command, word), exit_usage);
        }
      }
    }
    // A first word that is no command: CLI11 would only say that it was not expected.
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      const std::string word = argv[1];
      std::error_code ignored;
      const bool library =
          std::filesystem::is_regular_file(word, ignored) || companion::has_library_extension(word);
      // One hint each: the example, or the commands there are.
      if (library) {
        return common::report_error(
            "a command comes first, for example: tarvel-altium-schlib svg " + word, exit_usage);
      }
      return common::report_error(
          "unknown command " + word + " (commands: " + std::string(command_names) + ")",
          exit_usage);
    }
    std::string message = error.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    // "--size: must be 1 to 4096" reads as the sentence "--size must be 1 to 4096".
    if (const auto colon = message.find(": must "); colon != std::string::npos &&
                                                    message.starts_with('-') &&
                                                    message.find(' ') > colon) {
      message.erase(colon, 1);
    }
    // One hint: a check that points somewhere itself ("(see lint --list-rules)") keeps its own.
    if (!message.ends_with(")") || message.find(" (see ") == std::string::npos) message += " (see --help)";
    return common::report_error(message, exit_usage);
  }

  if (app.get_subcommands().empty()) {
    return common::report_error("a command is required: " + std::string(command_names) + " (see --help)", exit_usage);
  }
  if (const auto gathered = companion::gather_library_inputs(inputs); !gathered) {
    return common::report_error(gathered.error(), exit_usage);
  }
  companion::StandardOutput out;
  if (app.got_subcommand(list_command)) return companion::run_list(list, out);
  if (app.got_subcommand(pins_command)) return companion::run_pins(pins, out);
  if (app.got_subcommand(lint_command)) return companion::run_lint(lint, out);
  if (app.got_subcommand(svg_command)) return companion::run_draw(svg, out);
  if (app.got_subcommand(json_command)) return companion::run_draw(json, out);
  if (app.got_subcommand(png_command)) {
    // Fonts are loaded before any worker starts and before images take memory.
    (void)companion::load_fonts(png.conversion.drawn.drawn ? companion::drawn_font_family
                                                            : companion::preview_font_family);
    return companion::run_draw(png, out);
  }
  if (app.got_subcommand(pdf_command) || app.got_subcommand(sheet_command)) {
    (void)companion::load_fonts(companion::drawn_font_family);
    return app.got_subcommand(pdf_command) ? companion::run_draw(pdf, out)
                                           : companion::run_sheet(sheet);
  }
  if (app.got_subcommand(catalogue_command)) return companion::run_catalogue(catalogue);
  if (app.got_subcommand(text_command)) return companion::run_text(text_library, out);
  if (app.got_subcommand(diff_command)) return companion::run_diff(diff, out);
  if (app.got_subcommand(kicad_command)) return companion::run_kicad(kicad, out);
  if (app.got_subcommand(from_kicad_command)) return companion::run_from_kicad(from_kicad);
  if (app.got_subcommand(split_command)) return companion::run_split(split, out);
  if (app.got_subcommand(merge_command)) return companion::run_merge(merge, out);
  if (app.got_subcommand(rename_command)) return companion::run_rename(rename, out);
  if (app.got_subcommand(remove_command)) return companion::run_remove(remove, out);
  if (app.got_subcommand(set_command)) return companion::run_set(set, out);
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_descriptors();
  // A closed pipe on standard output must be a write error we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // An interrupted run leaves no temporary file behind.
  companion::remove_temporary_files_on_signals();
  // No new-handler that ends the process, unlike the preview command: a library too large for
  // the memory at hand fails as that library's "out of memory" and a batch goes on. What is left
  // to run out of memory is this thread's own bookkeeping, whose failure is the one line that
  // needs no memory.
  const auto status = common::out_of_memory_as_error(
      [&]() -> std::expected<int, altium_schlib::Error> { return run(argc, argv); });
  if (status) return *status;
  common::report_out_of_memory();
  return exit_failure;
}
