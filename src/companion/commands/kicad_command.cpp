/*
 * Exports .SchLib libraries as KiCad symbol text. `run_kicad` sends --out-dir to
 * `export_into_directory`, which exports every library in parallel, one file each. Otherwise the
 * single library goes to `export_one`, which writes to standard output or to -o. Both paths open
 * the library first and then let `write_kicad_symbol_library` stream text into a sink. For a file,
 * that sink sits inside a `Content` handed to `write_output`. Component failures and notes are
 * collected in a `FileOutcome` and reported after the export; a failure of the library itself
 * becomes its `failure` or returned error.
 */
#include "companion/commands/kicad_command.hpp"

#include <unistd.h>

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "altium_schlib/kicad.hpp"
#include "altium_schlib/library.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "common/write_all.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/pieces.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

using altium_schlib::Error;
using altium_schlib::ErrorCode;

// One library's result: its text, or why there is none, and the lines to report.
using Exported = FileOutcome;

// Reads and exports one library to `sink` as its text is made; `prefix` starts each
// component's error line ("" or "<path>: "), the library's path each note.
std::expected<void, Error> export_library(const std::string& path, const std::string& prefix,
                                          altium_schlib::TextSink& sink, Exported& result) {
  // A library that cannot be opened returns its error before anything is written to the sink, so
  // standard output gets no partial text from it.
  auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(std::move(library.error()));
  // The export writes into `sink` as it goes and returns the components it could not convert and
  // the notes on what others lost.
  const altium_schlib::KicadExport report = altium_schlib::write_kicad_symbol_library(*library, sink);
  for (const Error& failure : report.failures) {
    // `prefix` is empty for a single library. In directory mode it is "<path>: ", so the lines of
    // libraries exported side by side can be told apart.
    result.errors.push_back(prefix + quote_text(failure.message));
  }
  for (const std::string& note : report.notes) {
    result.notes.push_back(quote_path(path) + ": " + quote_text(note));
  }
  return {};
}

// The export of one library into `name` in `directory`, written as it is made: the library is
// opened first, so that a library that cannot be read leaves the output as it was.
std::expected<void, Error> export_into(const std::string& path, const std::string& prefix,
                                       const OutputDirectory& directory, const std::string& name,
                                       const std::string& shown, std::size_t tag,
                                       Exported& result) {
  auto library = altium_schlib::Library::open_path(path);
  if (!library) return std::unexpected(std::move(library.error()));
  // The producer fills `result` from inside the content, so its errors and notes are complete only
  // once `write_output` below has returned.
  const Content content = Content::made_by([&](altium_schlib::TextSink& sink) {
    const altium_schlib::KicadExport report = altium_schlib::write_kicad_symbol_library(*library, sink);
    for (const Error& failure : report.failures) {
    result.errors.push_back(prefix + quote_text(failure.message));
  }
    for (const std::string& note : report.notes) {
    result.notes.push_back(quote_path(path) + ": " + quote_text(note));
  }
  });
  return write_output(directory, name, shown, content, tag);
}

/// One library: on standard output or into --output.
int export_one(const KicadRequest& request, StandardOutput& out) {
  const std::string& library = request.libraries.front();
  // Set only when --output is given. Whether it is set later decides between writing a file and
  // streaming to `out`, and how the status is finished.
  std::optional<OutputDirectory> directory;
  std::string name;
  if (!request.output.empty()) {
    auto [directory_path, file_name] = split_output_path(request.output);
    name = std::move(file_name);
    auto opened = OutputDirectory::open(directory_path);
    if (!opened) {
      return common::report_error("write " + quote_path(request.output) + ": " + opened.error(),
                                  exit_failure);
    }
    directory.emplace(std::move(*opened));
    // An output that does not exist has no identity, so only an existing file that is the input
    // library itself is refused, before the library is read.
    const auto output = identity_of(*directory, name);
    if (output && output == identity_of(library)) {
      return common::report_error(
          quote_path(request.output) + ": is the input library " + quote_path(library), exit_failure);
    }
  }
  Exported result;
  const auto done = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    if (directory) {
      auto written = export_into(library, "", *directory, name, quote_path(request.output), 0, result);
      // A write failure already names the output and is passed on as it is. Any other error, such
      // as an unreadable library, is rewritten by `with_list_hint` with the library path.
      if (!written && written.error().code != ErrorCode::write_failed) {
        return std::unexpected(Error{written.error().code, with_list_hint(library, written.error())});
      }
      return written;
    }
    // Without --output the text goes straight to standard output as it is made.
    StandardOutputSink sink(out);
    auto exported = export_library(library, "", sink, result);
    if (!exported) {
      return std::unexpected(Error{exported.error().code, with_list_hint(library, exported.error())});
    }
    return {};
  });
  common::report_notes(result.notes);
  for (const std::string& line : result.errors) common::report_error(line, exit_failure);
  if (!done) return common::report_error(done.error().message, exit_failure);
  // A component left out still gives status 1. Only the standard-output path passes its status
  // through `out.finish`, together with `exit_failure`.
  const int status = result.errors.empty() ? 0 : exit_failure;
  return directory ? status : out.finish(status, exit_failure);
}

/// Every library into --out-dir, on all processors.
int export_into_directory(const KicadRequest& request) {
  const auto directory = OutputDirectory::make(request.out_dir);
  if (!directory) return common::report_error(directory.error(), exit_failure);

  const std::size_t count = request.libraries.size();
  const OutputPerInput outputs =
      name_output_per_input(*directory, request.out_dir, request.libraries, kicad_extension, "library");
  std::vector<Exported> results(count);  // each slot written by one task
  // An input whose output name was refused carries that refusal as its failure and is skipped by
  // its task.
  for (std::size_t i = 0; i < count; ++i) results[i].failure = outputs.refused[i];

  bool failed = false;
  // Each task fills only its own slot in `results`. The report callback calls `report_outcome`
  // before or-ing with `failed`, so each library is reported even after an earlier failure.
  run_library_tasks(
      count,
      [&](std::size_t i) {
        if (results[i].failure) return;
        const std::string& library = request.libraries[i];
        auto written = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
          auto exported = export_into(library, quote_path(library) + ": ", *directory, outputs.names[i],
                                      outputs.shown[i], i, results[i]);
          if (!exported && exported.error().code != ErrorCode::write_failed) {
            // In directory mode a read failure is rewritten by `about_library`, where the
            // single-library path uses `with_list_hint`; write failures pass through unchanged in
            // both.
            return std::unexpected(Error{exported.error().code, about_library(library, exported.error())});
          }
          return exported;
        });
        if (!written) results[i].failure = std::move(written.error());
      },
      [&](std::size_t i, ProgressLine& progress) { failed = report_outcome(results[i], progress) || failed; },
      static_cast<unsigned>(most_writers));
  return failed ? exit_failure : 0;
}

}  // namespace

int run_kicad(const KicadRequest& request, StandardOutput& out) {
  // --out-dir wins over -o when both are given, and several libraries without it are a usage
  // error, status 2.
  if (!request.out_dir.empty()) return export_into_directory(request);
  if (request.libraries.size() > 1) {
    return common::report_error("kicad: several libraries need --out-dir DIR", exit_usage);
  }
  return export_one(request, out);
}

}  // namespace companion
