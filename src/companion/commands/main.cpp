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
#include <cctype>
#include <cerrno>
#include <csignal>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "altium_schlib/version.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "companion/commands/catalogue_command.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/draw_command.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/commands/kicad_command.hpp"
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
    "list, pins, lint, svg, json, png, pdf, sheet, text, diff, catalogue or kicad";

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

int run(int argc, char** argv) {
  CLI::App app{"Lists the components of Altium schematic symbol libraries (.SchLib) and draws "
               "their symbols as SVG or PNG, or gives them as JSON.",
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version: their text on standard output, status 0.
    if (error.get_exit_code() == 0) return app.exit(error);
    // A first word that is no command: CLI11 would only say that it was not expected.
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      const std::string word = argv[1];
      std::error_code ignored;
      const std::string extension = std::filesystem::path(word).extension().string();
      const bool library = std::filesystem::is_regular_file(word, ignored) ||
                           (extension.size() == 7 && std::equal(extension.begin(), extension.end(), ".schlib",
                                                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }));
      if (library) {
        return common::report_error("a command comes first, for example: tarvel-altium-schlib svg " + word +
                          " (commands: " + std::string(command_names) + "; see --help)",
                      exit_usage);
      }
      return common::report_error("unknown command " + word + " (commands: " + std::string(command_names) +
                        "; see --help)",
                    exit_usage);
    }
    std::string message = error.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    return common::report_error(message + " (see --help)", exit_usage);
  }

  if (app.get_subcommands().empty()) {
    return common::report_error("a command is required: " + std::string(command_names) + " (see --help)", exit_usage);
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
