// tarvel-altium-schlib: the companion of the preview command. Subcommands list a library's
// components, draw a component's symbol as SVG or PNG or give its symbol document as JSON, for
// one library on standard output or in a file, or for many libraries into a directory on all
// processors.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/version.hpp"
#include "catalogue.hpp"
#include "catalogue_page.hpp"
#include "check_commands.hpp"
#include "conversion.hpp"
#include "every_component.hpp"
#include "file_names.hpp"
#include "library_commands.hpp"
#include "error_sink.hpp"
#include "json_text.hpp"
#include "os_error.hpp"
#include "out_of_memory.hpp"
#include "output_file.hpp"
#include "path_text.hpp"
#include "progress_line.hpp"
#include "svg_raster.hpp"
#include "task_pool.hpp"

namespace {

using companion::Conversion;
using companion::Format;

constexpr int exit_failure = 1;  // a library, or writing a result, failed
constexpr int exit_usage = 2;    // the command line is wrong
constexpr std::string_view command_names = "list, pins, lint, svg, json, png, text, diff or catalogue";

int report(std::string_view message, int status = exit_failure) {
  return common::report_error(message, status);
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

// A word that is not a number would otherwise be said to be out of range.
const CLI::Validator whole_number(
    [](const std::string& value) {
      const std::string_view digits = std::string_view(value).substr(value.starts_with('-') ? 1 : 0);
      const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      return number ? std::string() : value + " is not a number";
    },
    "");

// An empty FILE or DIR would otherwise read as the option not given.
const CLI::Validator not_empty(
    [](const std::string& value) { return value.empty() ? std::string("must not be empty") : std::string(); },
    "");

/// The command line of one drawing subcommand (svg, json, png).
struct DrawRequest {
  Conversion conversion;
  std::vector<std::string> libraries{};
  std::string output{};   // -o/--output: one library into this file
  std::string out_dir{};  // --out-dir: every library into DIR/<stem><extension>
  bool all = false;       // --all: every component, into DIR/<stem>/
  bool verbose = false;   // --verbose: with --all, print which file each component went to
};

CLI::App* add_draw_subcommand(CLI::App& app, const std::string& name,
                              const std::string& description, DrawRequest& request) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_option("--component", request.conversion.component,
                      "The component with this storage name (any letter case) or full name, "
                      "instead of the first")
      ->type_name("NAME");
  CLI::Option* output = command->add_option(
      "-o,--output", request.output,
      "Write to FILE, replaced only once complete, instead of standard output")
      ->type_name("FILE")
      ->check(not_empty);
  command->add_option("--out-dir", request.out_dir,
                      "Write DIR/<file name without extension>" +
                          std::string(companion::file_extension(request.conversion.format)) +
                          " for each LIB, made if missing")
      ->type_name("DIR")
      ->check(not_empty)
      ->excludes(output);
  command->add_flag("--all", request.all,
                    "Every component of each LIB, into DIR/<file name without extension>/ (needs "
                    "--out-dir), with an index.json of the files written")
      ->excludes(output)
      ->excludes("--component");
  command->add_flag("-v,--verbose", request.verbose,
                    "With --all, print each component's file: library, TAB, name, TAB, file");
  return command;
}

/// One library: on standard output or into --output.
int draw_one(const DrawRequest& request) {
  const std::string& library = request.libraries.front();
  if (request.output.empty()) {
    const auto content = companion::convert_library(library, request.conversion);
    if (!content) return report(companion::with_list_hint(library, content.error()));
    // The preview SVG is made while it is written: memory can run out on the way.
    const auto error = common::out_of_memory_as_error(
        [&]() -> std::expected<int, altium_schlib::Error> { return content->write_to(STDOUT_FILENO); });
    if (!error) return report(error.error().message);
    if (*error != 0) return report("write stdout: " + common::os_error_text(*error));
    return 0;
  }

  const auto [directory_path, name] = companion::split_output_path(request.output);
  const auto directory = companion::OutputDirectory::open(directory_path);
  if (directory) {
    const auto output = companion::identity_of(*directory, name);
    if (output && output == companion::identity_of(library)) {
      return report(companion::quote_path(request.output) + ": is the input library " +
                    companion::quote_path(library));
    }
  }
  const auto content = companion::convert_library(library, request.conversion);
  if (!content) return report(companion::with_list_hint(library, content.error()));
  const std::string shown = companion::quote_path(request.output);
  if (!directory) return report("write " + shown + ": " + directory.error());
  const auto written = common::out_of_memory_as_error(
      [&] { return companion::write_output(*directory, name, shown, *content, 0); });
  return written ? 0 : report(written.error().message);
}

/// Every library into --out-dir, on all processors. A library that fails is reported with its
/// path and the others go on.
int draw_into_directory(const DrawRequest& request) {
  namespace fs = std::filesystem;
  const auto directory = companion::OutputDirectory::make(request.out_dir);
  if (!directory) return report(directory.error());

  const std::size_t count = request.libraries.size();
  std::vector<std::string> names(count);    // of the outputs, in the directory
  std::vector<std::string> targets(count);  // the same as quoted paths, for messages
  // Each slot written by one task.
  std::vector<std::optional<altium_schlib::Error>> failures(count);

  // The libraries themselves, so that none is overwritten by an output of the run.
  std::map<companion::FileIdentity, std::size_t> library_by_identity;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto identity = companion::identity_of(request.libraries[i])) {
      library_by_identity.emplace(*identity, i);
    }
  }
  // Two libraries of one file name would write the same file: the first on the command line
  // gets it, the later ones are refused before anything is written.
  std::map<std::string, std::size_t> first_by_name;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path library(request.libraries[i]);
    names[i] =
        library.stem().string() + std::string(companion::file_extension(request.conversion.format));
    targets[i] = companion::quote_path((fs::path(request.out_dir) / names[i]).string());
    const auto [first, inserted] = first_by_name.emplace(names[i], i);
    if (!inserted) {
      failures[i] = altium_schlib::Error{
          altium_schlib::ErrorCode::write_failed,
          "output " + targets[i] + " is already the output of " +
              companion::quote_path(request.libraries[first->second])};
      continue;
    }
    if (const auto output = companion::identity_of(*directory, names[i])) {
      if (const auto input = library_by_identity.find(*output);
          input != library_by_identity.end()) {
        failures[i] = altium_schlib::Error{
            altium_schlib::ErrorCode::write_failed,
            targets[i] + ": is the input library " +
                companion::quote_path(request.libraries[input->second])};
      }
    }
  }

  companion::ProgressLine progress(count);
  std::size_t failed = 0;
  companion::run_tasks(
      count,
      static_cast<unsigned>(
          std::min<std::size_t>(companion::worker_count(count), companion::most_writers)),
      [&](std::size_t i) {
        if (failures[i]) return;
        // Running out of memory anywhere in the task (reading, converting, writing while the
        // SVG is made, the message) fails this library alone, its temporary file removed; the
        // text fits in the string without allocating.
        try {
          auto content = companion::convert_library(request.libraries[i], request.conversion);
          if (!content) {
            failures[i] = altium_schlib::Error{
                content.error().code,
                companion::quote_path_in(std::move(content.error().message), request.libraries[i])};
            return;
          }
          if (auto written = companion::write_output(*directory, names[i], targets[i], *content, i);
              !written) {
            failures[i] = std::move(written.error());
          }
        } catch (const std::bad_alloc&) {
          failures[i] =
              altium_schlib::Error{altium_schlib::ErrorCode::out_of_memory, "out of memory"};
        }
      },
      [&](std::size_t i) {
        if (failures[i]) {
          ++failed;
          progress.print(common::error_line(companion::about_library(request.libraries[i], *failures[i])));
        }
        progress.update(i + 1);
      },
      [&](std::size_t done) { progress.update(done); }, std::chrono::milliseconds(100));
  return failed == 0 ? 0 : exit_failure;
}

/// The command line of `list`.
struct ListRequest {
  std::vector<std::string> libraries{};
  bool json = false;
  bool long_form = false;  // --long: companion::run_long_list
};

/// Prints the components of every library, in command-line order: "storage<TAB>full name"
/// lines, or one JSON array; with several libraries each line starts with the library's path and
/// a TAB, and each object holds it as "library". A library that fails adds nothing.
int list_components(const ListRequest& request) {
  using Listing = std::expected<std::vector<altium_schlib::ComponentName>, altium_schlib::Error>;
  const std::size_t count = request.libraries.size();
  const bool several = count > 1;
  std::vector<Listing> listings(count);  // each slot written by one task
  nlohmann::json array = nlohmann::json::array();
  std::size_t failed = 0;
  int write_error = 0;

  companion::ProgressLine progress(count);
  companion::run_tasks(
      count, companion::worker_count(count),
      [&](std::size_t i) {
        try {
          listings[i] = companion::list_library(request.libraries[i]);
        } catch (const std::bad_alloc&) {
          listings[i] = std::unexpected(
              altium_schlib::Error{altium_schlib::ErrorCode::out_of_memory, "out of memory"});
        }
      },
      [&](std::size_t i) {
        const std::string& library = request.libraries[i];
        if (!listings[i]) {
          ++failed;
          const altium_schlib::Error& error = listings[i].error();
          progress.print(
              common::error_line(several ? companion::about_library(library, error)
                                         : companion::quote_path_in(error.message, library)));
        } else if (request.json) {
          for (const auto& component : *listings[i]) {
            nlohmann::json object = {{"storage_name", component.storage_name},
                                     {"full_name", component.full_name}};
            if (several) object["library"] = library;
            array.push_back(std::move(object));
          }
        } else if (write_error == 0) {
          std::string lines;
          for (const auto& component : *listings[i]) {
            if (several) lines += companion::quote_path(library) + '\t';
            lines += component.storage_name + '\t' + component.full_name + '\n';
          }
          progress.erase();
          write_error = companion::write_all(STDOUT_FILENO, lines);
        }
        listings[i] = Listing{};  // released as soon as it is printed
        progress.update(i + 1);
      },
      [&](std::size_t done) { progress.update(done); }, std::chrono::milliseconds(100));

  if (request.json && failed < count) {
    write_error = companion::write_all(STDOUT_FILENO, common::json_line(array));
  }
  if (write_error != 0) {
    return report("write stdout: " + common::os_error_text(write_error));
  }
  return failed == 0 ? 0 : exit_failure;
}

/// The command line of `catalogue`.
struct CatalogueRequest {
  std::vector<std::string> libraries{};
  std::string out_dir{};
};

/// Every library's components drawn into DIR/<library>/ and listed in DIR/index.html, written
/// last. A library or component that fails is reported with its path and shown in the page with
/// its message; the others go on.
int make_catalogue(const CatalogueRequest& request) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(request.out_dir, error);
  if (error) {
    return report("create directory " + companion::quote_path(request.out_dir) + ": " +
                  common::os_error_text(error.value()));
  }
  const std::size_t count = request.libraries.size();
  // Each library's folder is named after its file, made distinct like component files.
  companion::FileNamer folder_namer("", {"index.html"});
  std::vector<std::string> folders(count);
  for (std::size_t i = 0; i < count; ++i) {
    folders[i] = folder_namer.name(fs::path(request.libraries[i]).stem().string()).front();
  }

  std::vector<companion::CatalogueLibrary> results(count);  // each slot written by one task
  nlohmann::json libraries = nlohmann::json::array();
  nlohmann::json components = nlohmann::json::array();
  bool failed = false;
  companion::ComponentCount done;
  companion::ProgressLine progress(count);
  companion::run_tasks(
      count, static_cast<unsigned>(std::min<std::size_t>(companion::worker_count(count), companion::most_writers)),
      [&](std::size_t i) {
        results[i] = companion::catalogue_library(request.libraries[i], folders[i], request.out_dir, i, done);
      },
      [&](std::size_t i) {
        for (const std::string& line : results[i].errors) progress.print(common::error_line(line));
        failed = failed || !results[i].errors.empty();
        for (auto& component : results[i].components) {
          component["l"] = i;
          components.push_back(std::move(component));
        }
        libraries.push_back(std::move(results[i].library));
        results[i] = {};  // released as soon as it is taken in
        progress.update(i + 1, &done);
      },
      [&](std::size_t finished) { progress.update(finished, &done); }, std::chrono::milliseconds(100));

  const std::string page = companion::catalogue_page(
      {{"libraries", std::move(libraries)}, {"components", std::move(components)}});
  const auto directory = companion::OutputDirectory::open(request.out_dir);
  if (!directory) {
    return report("open directory " + companion::quote_path(request.out_dir) + ": " + directory.error());
  }
  const auto written = companion::write_output(
      *directory, "index.html", companion::quote_path((fs::path(request.out_dir) / "index.html").string()),
      page, count);
  if (!written) return report(written.error().message);
  return failed ? exit_failure : 0;
}

/// --all: every component of every library into DIR/<library>/, a library per task.
int draw_every_component(const DrawRequest& request) {
  namespace fs = std::filesystem;
  const std::size_t count = request.libraries.size();
  // Each library's folder is named after its file, made distinct like component files.
  companion::FileNamer folder_namer("");
  std::vector<fs::path> folders(count);
  for (std::size_t i = 0; i < count; ++i) {
    folders[i] = fs::path(request.out_dir) /
                 folder_namer.name(fs::path(request.libraries[i]).stem().string()).front();
  }

  std::vector<companion::EveryComponent> results(count);  // each slot written by one task
  bool failed = false;
  int write_error = 0;
  companion::ComponentCount done;
  companion::ProgressLine progress(count);
  companion::run_tasks(
      count, static_cast<unsigned>(std::min<std::size_t>(companion::worker_count(count), companion::most_writers)),
      [&](std::size_t i) {
        results[i] = companion::write_every_component(request.libraries[i], folders[i],
                                                      request.conversion, i, done);
      },
      [&](std::size_t i) {
        for (const std::string& line : results[i].errors) progress.print(common::error_line(line));
        failed = failed || !results[i].errors.empty();
        if (request.verbose && write_error == 0) {
          std::string lines;
          for (const auto& component : results[i].written) {
            for (const auto& file : component.files) {
              lines += companion::quote_path(request.libraries[i]) + '\t' + companion::quote_path(component.name) +
                       '\t' + companion::quote_path((folders[i] / file).string()) + '\n';
            }
          }
          progress.erase();
          write_error = companion::write_all(STDOUT_FILENO, lines);
        }
        results[i] = {};  // released as soon as it is reported
        progress.update(i + 1, &done);
      },
      [&](std::size_t finished) { progress.update(finished, &done); }, std::chrono::milliseconds(100));
  if (write_error != 0) {
    return report("write stdout: " + common::os_error_text(write_error));
  }
  return failed ? exit_failure : 0;
}

/// The status of a command that wrote through `out`, its failed write reported first.
int finish(int status, const companion::StandardOutput& out) {
  if (out.error != 0) report("write stdout: " + common::os_error_text(out.error));
  return status;
}

int draw(const DrawRequest& request, const std::string& command) {
  if (request.all) {
    if (request.out_dir.empty()) return report(command + ": --all needs --out-dir DIR", exit_usage);
    return draw_every_component(request);
  }
  if (!request.out_dir.empty()) return draw_into_directory(request);
  if (request.libraries.size() > 1) {
    return report(command + ": several libraries need --out-dir DIR", exit_usage);
  }
  if (request.conversion.format == Format::png && request.output.empty()) {
    return report(command + ": a PNG needs --output FILE or --out-dir DIR", exit_usage);
  }
  return draw_one(request);
}

int run(int argc, char** argv) {
  CLI::App app{"Lists the components of Altium schematic symbol libraries (.SchLib) and draws "
               "their symbols as SVG or PNG, or gives them as JSON.",
               "tarvel-altium-schlib"};
  app.set_version_flag("--version", "tarvel-altium-schlib " ALTIUM_SCHLIB_VERSION_STRING);
  // At most one; none is reported below, so that an unknown word is named as such.
  app.require_subcommand(0, 1);

  ListRequest list;
  CLI::App* list_command = app.add_subcommand(
      "list", "List the components of each library: storage name, TAB, full name");
  list_command->add_option("LIB", list.libraries, "The .SchLib file(s)")->required()->type_name("");
  list_command->add_flag("--json", list.json, "Print one JSON array of objects instead");
  list_command->add_flag("-l,--long", list.long_form,
                         "Also the designator prefix, part count, pin count, footprints and "
                         "description of each component");
  companion::PinsRequest pins;
  CLI::App* pins_command = companion::add_pins_command(app, pins);
  companion::LintRequest lint;
  CLI::App* lint_command = companion::add_lint_command(app, lint);

  DrawRequest svg{.conversion = {.format = Format::svg}};
  DrawRequest json{.conversion = {.format = Format::json}};
  DrawRequest png{.conversion = {.format = Format::png}};
  CLI::App* svg_command = add_draw_subcommand(
      app, "svg",
      "Print the SVG preview of the first (or the named) component, exactly as "
      "tarvel-altium-schlib-svg does",
      svg);
  companion::add_drawn_options(*svg_command, svg.conversion.drawn,
                               "Print the part as its author drew it instead: shapes, pins and "
                               "texts where the library puts them, 1 user unit per mil");
  CLI::App* json_command = add_draw_subcommand(
      app, "json", "Print the symbol document of the first (or the named) component as one line of JSON", json);
  companion::add_drawn_options(*json_command, json.conversion.drawn,
                               "Print the drawing document instead: every graphic record, pin "
                               "and text of one part, geometry in mils");
  CLI::App* png_command = add_draw_subcommand(
      app, "png", "Draw the SVG preview of the first (or the named) component into a PNG image", png);
  png_command
      ->add_option("--size", png.conversion.png_size,
                   "Longer side of the image in pixels, 1 to " +
                       std::to_string(companion::largest_png_size))
      ->type_name("N")
      ->capture_default_str()
      ->check(whole_number)
      ->check(CLI::Range(1, companion::largest_png_size));
  companion::add_drawn_options(*png_command, png.conversion.drawn,
                               "Draw the part as its author drew it instead, on white");
  // --all draws every part.
  for (CLI::App* command : {svg_command, json_command, png_command}) {
    command->get_option("--part")->excludes("--all");
  }

  CatalogueRequest catalogue;
  CLI::App* catalogue_command = app.add_subcommand(
      "catalogue",
      "Draw every part of every component of each library into DIR and write DIR/index.html, "
      "a page that lists, searches and shows them without a server");
  catalogue_command->add_option("LIB", catalogue.libraries, "The .SchLib file(s)")->required()->type_name("");
  catalogue_command->add_option("--out-dir", catalogue.out_dir, "The catalogue's folder, made if missing")
      ->type_name("DIR")
      ->required()
      ->check(not_empty);

  std::string text_library;
  CLI::App* text_command = app.add_subcommand(
      "text", "Print every component of a library as stable text lines, for diffs and git");
  text_command->add_option("LIB", text_library, "The .SchLib file")->required()->type_name("");
  std::string diff_old;
  std::string diff_new;
  bool diff_json = false;
  CLI::App* diff_command = app.add_subcommand(
      "diff", "Say what changed from OLD to NEW; exit 0 same, 1 different, 2 trouble");
  diff_command->add_option("OLD", diff_old, "The .SchLib file before")->required()->type_name("");
  diff_command->add_option("NEW", diff_new, "The .SchLib file after")->required()->type_name("");
  diff_command->add_flag("--json", diff_json, "Print one JSON document instead");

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
        return report("a command comes first, for example: tarvel-altium-schlib svg " + word +
                          " (commands: " + std::string(command_names) + "; see --help)",
                      exit_usage);
      }
      return report("unknown command " + word + " (commands: " + std::string(command_names) +
                        "; see --help)",
                    exit_usage);
    }
    std::string message = error.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    return report(message + " (see --help)", exit_usage);
  }

  if (app.get_subcommands().empty()) {
    return report("a command is required: " + std::string(command_names) + " (see --help)", exit_usage);
  }
  if (app.got_subcommand(catalogue_command)) return make_catalogue(catalogue);
  companion::StandardOutput out;
  if (app.got_subcommand(list_command) && list.long_form) {
    return finish(companion::run_long_list({list.libraries, list.json}, out), out);
  }
  if (app.got_subcommand(list_command)) return list_components(list);
  if (app.got_subcommand(pins_command)) return finish(companion::run_pins(pins, out), out);
  if (app.got_subcommand(lint_command)) {
    if (lint.libraries.empty() && !lint.list_rules) {
      return report("lint: LIB is required (see --help)", companion::lint_trouble);
    }
    return finish(companion::run_lint(lint, out), out);
  }
  if (app.got_subcommand(text_command)) return companion::print_library_text(text_library, report);
  if (app.got_subcommand(diff_command)) {
    return companion::print_library_diff(diff_old, diff_new, diff_json, report);
  }
  if (app.got_subcommand(svg_command)) return draw(svg, "svg");
  if (app.got_subcommand(json_command)) return draw(json, "json");
  // Fonts are loaded before any worker starts and before images take memory.
  (void)companion::load_fonts(png.conversion.drawn.drawn ? companion::drawn_font_family
                                                          : companion::preview_font_family);
  return draw(png, "png");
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
  // to run out of memory is this thread's own bookkeeping.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    common::report_out_of_memory();
    return exit_failure;
  }
}
