/*
 * Implements rename, remove and set, the commands that change a library, along with the output
 * options they share. Each run_ function wraps its change in an Edit and hands it to edit_library.
 * edit_library checks where the result goes, opens that destination before reading, opens the
 * library, and runs the edit on a LibraryWriter. It then writes the bytes, after an optional LIB~
 * backup, or with --dry-run diffs the original against the result. set chooses components by glob
 * and applies per-parameter changes through for_parameter.
 */
#include "companion/commands/edit_commands.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"
#include "common/ascii_case.hpp"
#include "common/error_sink.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/commands/text_diff_commands.hpp"
#include "companion/content/conversion.hpp"
#include "companion/facts/library_text.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

namespace as = altium_schlib;
namespace fs = std::filesystem;
using as::Error;

// A change made to the library being written; its failure is the command's one error line.
using Edit = std::function<std::expected<void, Error>(as::LibraryWriter&)>;

// Where the result goes, opened before anything is read.
struct Destination {
  // The folder the result is written into; name is the file within it, and both are passed to
  // write_output and keep_backup.
  OutputDirectory directory;
  std::string name;
  std::string shown;  // as messages show it
};

// Three cases: -o FILE, --out-dir DIR (made if missing, the library's file name kept), or in
// place. In place, fs::canonical resolves links, so the link's target is replaced and the link is
// left alone. A library that does not exist fails here with the system's message.
std::expected<Destination, std::string> open_destination(const std::string& library,
                                                         const EditOutput& output) {
  std::string path;
  if (!output.output.empty()) {
    path = output.output;
  } else if (!output.out_dir.empty()) {
    auto made = OutputDirectory::make(output.out_dir);
    if (!made) return std::unexpected(made.error());
    const std::string name = fs::path(library).filename().string();
    return Destination{std::move(*made), name, quote_path((fs::path(output.out_dir) / name).string())};
  } else {
    // In place: the file a symlink leads to is the library that changes, not the link.
    std::error_code error;
    const fs::path target = fs::canonical(library, error);
    if (error) {
      return std::unexpected("write " + quote_path(library) + ": " + common::os_error_text(error.value()));
    }
    path = target.string();
  }
  auto [folder, name] = split_output_path(path);
  auto opened = OutputDirectory::open(folder);
  if (!opened) return std::unexpected("write " + quote_path(path) + ": " + opened.error());
  // Messages show the library as typed when in place, not its resolved path; with -o they show
  // FILE.
  return Destination{std::move(*opened), std::move(name),
                     quote_path(output.in_place ? library : path)};
}

// LIB~ beside LIB: a second link to the file about to be replaced (its bytes, mode and times
// kept as they are), or where the file system has no links, a copy.
std::expected<void, std::string> keep_backup(const Destination& destination) {
  const int folder = destination.directory.fd();
  const std::string backup = destination.name + "~";
  // The hard link is made under a temporary name that includes the process id, then renamed over
  // LIB~, so an existing LIB~ is replaced in a single step. Example: for a.SchLib in process 4242,
  // the link is .a.SchLib~.4242.tmp.
  const std::string linked = "." + backup + "." + std::to_string(::getpid()) + ".tmp";
  if (::linkat(folder, destination.name.c_str(), folder, linked.c_str(), 0) == 0) {
    if (::renameat(folder, linked.c_str(), folder, backup.c_str()) == 0) return {};
    const int error = errno;
    ::unlinkat(folder, linked.c_str(), 0);
    return std::unexpected("write " + destination.shown + "~: " + common::os_error_text(error));
  }
  // Only errors meaning links are not available (not permitted, another device, unsupported, too
  // many links, no such call) fall back to a copy. Any other error, such as a missing file, fails
  // the backup.
  if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) {
    return std::unexpected("write " + destination.shown + "~: " + common::os_error_text(errno));
  }
  // The fallback reads the whole file, up to most_library_bytes, and writes it through
  // write_output like any output.
  const auto bytes = read_whole_file(folder, destination.name, altium_schlib::most_library_bytes);
  if (!bytes) return std::unexpected("read " + destination.shown + ": " + bytes.error());
  auto written = write_output(destination.directory, backup, destination.shown + "~", *bytes, 0);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

// Opens the library, makes the edit and writes the result where `output` says; the status.
int edit_library(std::string_view command, const std::string& path, const EditOutput& output,
                 const Edit& edit, StandardOutput& out) {
  // Without --dry-run, one of -o, --out-dir or --in-place is required. CLI11 only makes them
  // exclusive, so giving none is caught here with exit_usage.
  if (!output.dry_run && output.output.empty() && output.out_dir.empty() && !output.in_place) {
    return common::report_error(std::string(command) +
                                    ": say where the result goes: -o FILE, --out-dir DIR or "
                                    "--in-place (or --dry-run to see the change)",
                                exit_usage);
  }
  // A dry run has diff's statuses: trouble is 2.
  const int failed = output.dry_run ? exit_trouble : exit_failure;
  // Every step runs inside out_of_memory_as_error, so running out of memory anywhere becomes a
  // message with the status failed.
  const auto status = common::out_of_memory_as_error([&]() -> std::expected<int, Error> {
    std::optional<Destination> destination;
    // The destination is opened before the library is read, so a place that cannot be written
    // fails before any work.
    if (!output.dry_run) {
      auto opened = open_destination(path, output);
      if (!opened) return common::report_error(opened.error(), failed);
      destination.emplace(std::move(*opened));
      if (!output.in_place) {
        // With -o or --out-dir, a destination that is the input file itself, reached through
        // another path or a link, is refused. A destination that does not exist yet has no
        // identity and passes.
        const auto written = identity_of(destination->directory, destination->name);
        if (written && written == identity_of(path)) {
          return common::report_error(destination->shown + ": is the input library " + quote_path(path),
                                      failed);
        }
      }
    }
    const auto library = as::Library::open_path(path);
    if (!library) return common::report_error(about_library(path, library.error()), failed);
    auto writer = as::LibraryWriter::from_library(*library);
    if (!writer) return common::report_error(about_library(path, writer.error()), failed);
    // If the edit fails, nothing has been written, so the library is left as it was.
    if (auto edited = edit(*writer); !edited) {
      return common::report_error(quote_path(path) + ": " + quote_path_in(edited.error().message, path),
                                  failed);
    }
    auto bytes = writer->write_bytes();
    if (!bytes) return common::report_error(quote_path(path) + ": " + bytes.error().message, failed);

    // A dry run reopens the written bytes as a library and diffs the two. The result is named
    // where it would have gone: FILE, DIR/<library file name>, or the library itself.
    if (output.dry_run) {
      const auto result = as::Library::open_bytes(*bytes);
      if (!result) return common::report_error(about_library(path, result.error()), failed);
      std::string result_path = path;
      if (!output.output.empty()) result_path = output.output;
      if (!output.out_dir.empty()) {
        result_path = (fs::path(output.out_dir) / fs::path(path).filename()).string();
      }
      return diff_opened(*library, *result, false, path, result_path, out);
    }
    // --backup needs --in-place, so the destination is the library itself. The backup is taken
    // only after the edit and the writing of the bytes have succeeded, just before the file is
    // replaced.
    if (output.backup) {
      if (auto kept = keep_backup(*destination); !kept) return common::report_error(kept.error(), failed);
    }
    const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = write_output(destination->directory, destination->name, destination->shown, content, 0);
        !written) {
      return common::report_error(written.error().message, failed);
    }
    return 0;
  });
  // Only out of memory arrives here, reported with failed. Any other status goes through
  // out.finish.
  if (!status) return common::report_error(status.error().message, failed);
  return out.finish(*status, failed);
}

// ASCII letter case is ignored, so --show-param value names a parameter called Value.
bool named_in(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return common::equals_ignoring_ascii_case(n, name); });
}

// The storage names of the components that `globs` choose (every component when none), in the
// library's order; fails naming a glob that chooses none. A glob matches a storage name or a
// full name.
std::expected<std::vector<std::string>, Error> chosen_components(const as::LibraryWriter& writer,
                                                                 const std::vector<std::string>& globs) {
  const auto components = writer.components();
  // With no globs every flag starts true and the loop does nothing. fnmatch with no flags is
  // case-sensitive, and * also matches /. Example: R* chooses storage name R10K and full name
  // Resistor alike. A glob matching nothing fails the edit even when other globs match. Names come
  // back in library order, and a component chosen by several globs appears once.
  std::vector<bool> chosen(components.size(), globs.empty());
  for (const std::string& glob : globs) {
    bool any = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (::fnmatch(glob.c_str(), components[i].storage_name.c_str(), 0) == 0 ||
          ::fnmatch(glob.c_str(), components[i].full_name.c_str(), 0) == 0) {
        chosen[i] = true;
        any = true;
      }
    }
    if (!any) {
      return std::unexpected(Error{as::ErrorCode::no_such_component,
                                   "no component matches " + quote(glob)});
    }
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (chosen[i]) names.push_back(components[i].storage_name);
  }
  return names;
}

// Applies `change` named `what` to each chosen component that has the parameter: a component
// without it is passed over, but a parameter none of them has is an error (a slip in its name).
std::expected<void, Error> for_parameter(const std::vector<std::string>& components, std::string_view name,
                                         const std::function<std::expected<void, Error>(const std::string&)>& change) {
  std::optional<Error> first_missing;
  bool changed = false;
  for (const std::string& component : components) {
    auto done = change(component);
    if (done) {
      changed = true;
    } else if (done.error().code == as::ErrorCode::no_such_component) {
      if (!first_missing) first_missing = std::move(done.error());
    } else {
      return done;
    }
  }
  // Success if any component changed, or if none reported a missing parameter (an empty list
  // included). Example: --unset-param Tol over 3 components, none having it, gives "no parameter
  // Tol in any of the 3 components chosen". With a single component, its own error is returned.
  if (changed || !first_missing) return {};
  if (components.size() == 1) return std::unexpected(std::move(*first_missing));
  return std::unexpected(Error{first_missing->code, "no parameter " + std::string(name) + " in any of the " +
                                                        std::to_string(components.size()) + " components chosen"});
}

// For each component the order is: description, each --param, then footprint. The first failure
// stops the whole edit.
std::expected<void, Error> apply_set(const SetRequest& request, as::LibraryWriter& writer) {
  const auto components = chosen_components(writer, request.components);
  if (!components) return std::unexpected(components.error());
  for (const std::string& component : *components) {
    if (request.description) {
      if (auto set = writer.set_description(component, *request.description); !set) return set;
    }
    for (const std::string& assignment : request.parameters) {
      // parameter_assignment ensures equals is 1 or more. The value is everything after the first
      // '=', so A=b=c sets A to b=c, and A= sets an empty value.
      const std::size_t equals = assignment.find('=');
      as::Parameter parameter{.name = assignment.substr(0, equals),
                              .value = assignment.substr(equals + 1)};
      if (named_in(request.show, parameter.name)) parameter.shown = true;
      // A name in both --show-param and --hide-param ends hidden, since hide is applied last.
      if (named_in(request.hide, parameter.name)) parameter.shown = false;
      if (auto set = writer.set_parameter(component, parameter); !set) return set;
    }
    if (request.footprint) {
      if (auto set = writer.set_footprint(component, *request.footprint); !set) return set;
    }
  }
  // Visibility and removal of parameters that --param did not set: by name, in every chosen
  // component that has them.
  const auto set_by_param = [&](const std::string& name) {
    return std::any_of(request.parameters.begin(), request.parameters.end(), [&](const std::string& p) {
      return common::equals_ignoring_ascii_case(std::string_view(p).substr(0, p.find('=')), name);
    });
  };
  // Show first, then hide. Each pair holds a pointer to its list of names and the visibility to
  // give them.
  for (const auto& [names, shown] : {std::pair{&request.show, true}, std::pair{&request.hide, false}}) {
    for (const std::string& name : *names) {
      if (set_by_param(name)) continue;
      auto done = for_parameter(*components, name, [&](const std::string& component) {
        return writer.show_parameter(component, name, shown);
      });
      if (!done) return done;
    }
  }
  // Removal runs last, so a parameter named by both --param and --unset-param ends up removed.
  for (const std::string& name : request.unset) {
    auto done = for_parameter(*components, name, [&](const std::string& component) {
      return writer.remove_parameter(component, name);
    });
    if (!done) return done;
  }
  return {};
}

// NAME=VALUE with a name.
const CLI::Validator parameter_assignment(
    [](const std::string& value) {
      // Rejects a value with no '=' or starting with '='. A= passes.
      const std::size_t equals = value.find('=');
      return equals == std::string::npos || equals == 0 ? std::string("must be NAME=VALUE") : std::string();
    },
    "");

}  // namespace

// -o, --out-dir and --in-place exclude one another, and --backup needs --in-place. --dry-run
// excludes none of them: with -o or --out-dir, edit_library uses them only to name the result in
// the diff.
void add_edit_output_options(CLI::App& command, EditOutput& output) {
  CLI::Option* file = command
                          .add_option("-o,--output", output.output,
                                      "Write the changed library to FILE (never the library itself)")
                          ->type_name("FILE")
                          ->check(not_empty);
  CLI::Option* folder = command
                            .add_option("--out-dir", output.out_dir,
                                        "Write the changed library as DIR/<its file name>, DIR made if missing")
                            ->type_name("DIR")
                            ->check(not_empty)
                            ->excludes(file);
  CLI::Option* in_place =
      command.add_flag("--in-place", output.in_place, "Replace the library itself, atomically, its mode kept")
          ->excludes(file)
          ->excludes(folder);
  command.add_flag("--backup", output.backup, "With --in-place: keep the old file as LIB~")->needs(in_place);
  command.add_flag("--dry-run", output.dry_run,
                   "Write nothing: print what diff would print between the library and the result, "
                   "with diff's exit status");
}

CLI::App* add_rename_command(CLI::App& app, RenameRequest& request) {
  CLI::App* command = app.add_subcommand(
      "rename", "Give a component a new name (its storage name follows); OLD is a storage or full name");
  command->add_option("LIB", request.library, "The .SchLib file")->required()->type_name("");
  command->add_option("OLD", request.old_name, "The component: storage name (any letter case) or full name")
      ->required()
      ->type_name("");
  command->add_option("NEW", request.new_name, "Its new full name")->required()->type_name("");
  add_edit_output_options(*command, request.output);
  return command;
}

CLI::App* add_remove_command(CLI::App& app, RemoveRequest& request) {
  CLI::App* command = app.add_subcommand("remove", "Remove components from a library");
  command->add_option("LIB", request.library, "The .SchLib file")->required()->type_name("");
  command->add_option("NAME", request.names, "Each component: storage name (any letter case) or full name")
      ->required()
      ->type_name("");
  add_edit_output_options(*command, request.output);
  return command;
}

CLI::App* add_set_command(CLI::App& app, SetRequest& request) {
  CLI::App* command = app.add_subcommand(
      "set", "Set the description, parameters or footprint of every component chosen (all when none is)");
  command->add_option("LIB", request.library, "The .SchLib file")->required()->type_name("");
  command->add_option("--component", request.components,
                      "The components whose storage or full name matches GLOB (repeatable)")
      ->type_name("GLOB");
  command->add_option("--description", request.description, "Set the description")->type_name("TEXT");
  command->add_option("--param", request.parameters,
                      "Set a parameter's value; a new one is hidden unless --show-param names it")
      ->type_name("NAME=VALUE")
      ->check(parameter_assignment);
  command->add_option("--show-param", request.show, "Show the parameter on the symbol")->type_name("NAME");
  command->add_option("--hide-param", request.hide, "Hide the parameter")->type_name("NAME");
  command->add_option("--unset-param", request.unset, "Remove the parameter")->type_name("NAME");
  command->add_option("--footprint", request.footprint,
                      "Set the current PCB footprint (replacing the current one, or adding one)")
      ->type_name("NAME")
      ->check(not_empty);
  add_edit_output_options(*command, request.output);
  return command;
}

// A full name already held by another component is refused before rename_component runs. The
// holder is allowed only when it is OLD itself, matched exactly by full name or storage name.
int run_rename(const RenameRequest& request, StandardOutput& out) {
  return edit_library("rename", request.library, request.output, [&](as::LibraryWriter& writer) -> std::expected<void, Error> {
    const auto components = writer.components();
    // The component itself may keep its name (a change of letter case in its storage name).
    const auto taken = std::find_if(components.begin(), components.end(), [&](const as::ComponentName& c) {
      return c.full_name == request.new_name;
    });
    if (taken != components.end() && taken->full_name != request.old_name && taken->storage_name != request.old_name) {
      return std::unexpected(Error{as::ErrorCode::cannot_write,
                                   "a component " + quote(request.new_name) + " is in the library already"});
    }
    return writer.rename_component(request.old_name, request.new_name);
  }, out);
}

// Names are removed in the order given. The first failure stops the edit, and nothing is written.
int run_remove(const RemoveRequest& request, StandardOutput& out) {
  return edit_library("remove", request.library, request.output, [&](as::LibraryWriter& writer) -> std::expected<void, Error> {
    for (const std::string& name : request.names) {
      if (auto removed = writer.remove_component(name); !removed) return removed;
    }
    return {};
  }, out);
}

// At least one change option is needed. --component alone is a usage error, returning exit_usage
// before the library is opened.
int run_set(const SetRequest& request, StandardOutput& out) {
  if (!request.description && request.parameters.empty() && request.show.empty() && request.hide.empty() &&
      request.unset.empty() && !request.footprint) {
    return common::report_error(
        "set: nothing to set: give --description, --param, --show-param, --hide-param, --unset-param "
        "or --footprint",
        exit_usage);
  }
  return edit_library("set", request.library, request.output,
                      [&](as::LibraryWriter& writer) { return apply_set(request, writer); }, out);
}

}  // namespace companion
