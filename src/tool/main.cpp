// tarvel-altium-schlib: the companion of the preview command. Subcommands list a library's
// components, draw a component's symbol as SVG or PNG or give its symbol document as JSON, for
// one library on standard output or in a file, or for many libraries into a directory on all
// processors.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "conversion.hpp"
#include "error_sink.hpp"
#include "json_text.hpp"
#include "os_error.hpp"
#include "output_file.hpp"
#include "progress_line.hpp"
#include "task_pool.hpp"

namespace {

using companion::Conversion;
using companion::Format;

constexpr int exit_failure = 1;  // a library, or writing a result, failed
constexpr int exit_usage = 2;    // the command line is wrong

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
  return command;
}

/// One library: on standard output or into --output.
int draw_one(const DrawRequest& request) {
  const auto content = companion::convert_library(request.libraries.front(), request.conversion);
  if (!content) return report(content.error().message);
  if (!request.output.empty()) {
    const auto written = companion::write_file_atomically(request.output, *content, 0);
    return written ? 0 : report(written.error().message);
  }
  if (const int error = companion::write_all(STDOUT_FILENO, *content); error != 0) {
    return report("write stdout: " + common::os_error_text(error));
  }
  return 0;
}

/// Every library into --out-dir, on all processors. A library that fails is reported with its
/// path and the others go on.
int draw_into_directory(const DrawRequest& request) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(request.out_dir, error);
  if (error) {
    return report("create directory " + request.out_dir + ": " +
                  common::os_error_text(error.value()));
  }

  const std::size_t count = request.libraries.size();
  std::vector<std::string> targets(count);
  std::vector<std::optional<std::string>> failures(count);  // each slot written by one task

  // Two libraries of one file name would write the same file: the first on the command line
  // gets it, the later ones are refused before anything is written.
  std::map<std::string, std::size_t> first_by_target;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path library(request.libraries[i]);
    targets[i] = (fs::path(request.out_dir) /
                  (library.stem().string() + std::string(companion::file_extension(request.conversion.format))))
                     .string();
    const auto [first, inserted] = first_by_target.emplace(targets[i], i);
    if (!inserted) {
      failures[i] = "output " + targets[i] + " is already the output of " +
                    request.libraries[first->second];
    }
  }

  companion::ProgressLine progress(count);
  std::size_t failed = 0;
  companion::run_tasks(
      count, companion::worker_count(count),
      [&](std::size_t i) {
        if (failures[i]) return;
        auto content = companion::convert_library(request.libraries[i], request.conversion);
        if (!content) {
          failures[i] = std::move(content.error().message);
          return;
        }
        if (auto written = companion::write_file_atomically(targets[i], *content, i); !written) {
          failures[i] = std::move(written.error().message);
        }
      },
      [&](std::size_t i) {
        if (failures[i]) {
          ++failed;
          progress.print(common::error_line(request.libraries[i] + ": " + *failures[i]));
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
      [&](std::size_t i) { listings[i] = companion::list_library(request.libraries[i]); },
      [&](std::size_t i) {
        const std::string& library = request.libraries[i];
        if (!listings[i]) {
          ++failed;
          progress.print(common::error_line((several ? library + ": " : std::string()) +
                                            listings[i].error().message));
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
            if (several) lines += library + '\t';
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

int draw(const DrawRequest& request, const std::string& command) {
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

  DrawRequest svg{.conversion = {.format = Format::svg}};
  DrawRequest json{.conversion = {.format = Format::json}};
  DrawRequest png{.conversion = {.format = Format::png}};
  CLI::App* svg_command = add_draw_subcommand(
      app, "svg",
      "Print the SVG preview of the first (or the named) component, exactly as "
      "tarvel-altium-schlib-svg does",
      svg);
  CLI::App* json_command = add_draw_subcommand(
      app, "json", "Print the symbol document of the first (or the named) component as one line of JSON", json);
  CLI::App* png_command = add_draw_subcommand(
      app, "png", "Draw the SVG preview of the first (or the named) component into a PNG image", png);
  png_command
      ->add_option("--size", png.conversion.png_size,
                   "Longer side of the image in pixels, 1 to " +
                       std::to_string(companion::largest_png_size))
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1, companion::largest_png_size));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version: their text on standard output, status 0.
    if (error.get_exit_code() == 0) return app.exit(error);
    std::string message = error.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    return report(message + " (see --help)", exit_usage);
  }

  if (app.get_subcommands().empty()) {
    return report("a command is required: list, svg, json or png (see --help)", exit_usage);
  }
  if (app.got_subcommand(list_command)) return list_components(list);
  if (app.got_subcommand(svg_command)) return draw(svg, "svg");
  if (app.got_subcommand(json_command)) return draw(json, "json");
  return draw(png, "png");
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_descriptors();
  // A closed pipe on standard output must be a write error we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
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
