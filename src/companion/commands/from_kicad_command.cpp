/*
 * Turns each KiCad symbol file into one .SchLib library. `run_from_kicad` picks the mode: with
 * --out-dir, every input goes to a file of its own, converted in parallel. Otherwise exactly one
 * input goes into -o. Both modes go through `convert_into`, which reads the text, parses the
 * symbols, adds each one to a `LibraryWriter`, builds the bytes and only then hands them to
 * `write_output`. The lines to report gather in a `FileOutcome`: symbol-level errors, notes and
 * the file's own failure. They are printed only after the conversion, so a file's notes come
 * before its errors.
 */
#include "companion/commands/from_kicad_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <utility>

#include "altium_schlib/kicad.hpp"
#include "altium_schlib/writer.hpp"
#include "common/error_sink.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "common/write_all.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

using altium_schlib::Error;
using altium_schlib::ErrorCode;

// The largest KiCad file read, as the largest library.
constexpr std::uint64_t most_input_bytes = altium_schlib::most_library_bytes;

// One file's result: why there is no output, and the lines to report.
using Converted = FileOutcome;

// The whole text of the file at `path`: "read {path}: {cause}" when it cannot be read or is
// larger than a library may be.
std::expected<std::string, Error> read_text(const std::string& path) {
  // `AT_FDCWD` makes a relative path resolve against the working directory. A file longer than
  // `most_input_bytes` fails here as well, and its cause is the error text returned by
  // `read_whole_file`.
  auto text = read_whole_file(AT_FDCWD, path, most_input_bytes);
  if (!text) return std::unexpected(Error{ErrorCode::read_failed, "read " + quote_path(path) + ": " + text.error()});
  return std::move(*text);
}

// Converts the file at `path` and writes the library as `name` in `directory`. Each symbol left
// out is an error line, each change a note; nothing is written when the file cannot be read or
// no symbol is left.
std::expected<void, Error> convert_into(const std::string& path, const std::vector<std::string>& symbols,
                                        const OutputDirectory& directory, const std::string& name,
                                        const std::string& shown, std::size_t tag, Converted& result) {
  auto text = read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto read = altium_schlib::read_kicad_symbol_library(*text, quote_path(path), symbols);
  if (!read) return std::unexpected(std::move(read.error()));
  // The text is not used after parsing. Clearing and shrinking it frees its buffer before the
  // writer builds the library.
  text->clear();
  text->shrink_to_fit();
  // A symbol the reader could not convert is reported but does not stop the file; its failure
  // message is taken as it stands.
  for (const Error& failure : read->failures) result.errors.push_back(failure.message);
  for (const std::string& note : read->notes) result.notes.push_back(quote_path(path) + ": " + note);
  altium_schlib::LibraryWriter writer;
  std::size_t added = 0;
  for (altium_schlib::NewComponent& component : read->components) {
    // The name is copied before the component is moved into the writer, because the error line
    // below still needs it.
    const std::string full_name = component.full_name;
    // A symbol the writer refuses is reported and skipped, and the others are still added. Only
    // `added` decides whether the file is written.
    if (auto done = writer.add_component(std::move(component)); !done) {
      result.errors.push_back(quote_path(path) + ": symbol " + full_name + ": " + done.error().message);
      continue;
    }
    ++added;
  }
  // The components have all been moved from, so only their husks are dropped here.
  read->components.clear();
  // A file whose symbols were all filtered out by --symbol, refused by the reader or refused by
  // the writer fails as a whole, and no output is written for it.
  if (added == 0) {
    return std::unexpected(Error{ErrorCode::unconvertible_symbol,
                                 quote_path(path) + ": no symbol to write, " + shown + " not written"});
  }
  auto bytes = writer.write_bytes();
  // The error code from `write_bytes` is kept; only the message gains the "write {shown}: "
  // prefix.
  if (!bytes) return std::unexpected(Error{bytes.error().code, "write " + shown + ": " + bytes.error().message});
  return write_output(directory, name, shown,
                      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), tag);
}

// One file into -o.
int convert_one(const FromKicadRequest& request) {
  const std::string& input = request.inputs.front();
  auto [directory_path, name] = split_output_path(request.output);
  auto directory = OutputDirectory::open(directory_path);
  if (!directory) {
    return common::report_error("write " + quote_path(request.output) + ": " + directory.error(), exit_failure);
  }
  // An output that does not exist yet has no identity, so only an existing file is compared with
  // the input. A match is refused before anything is read.
  const auto output = identity_of(*directory, name);
  if (output && output == identity_of(input)) {
    return common::report_error(quote_path(request.output) + ": is the input file " + quote_path(input), exit_failure);
  }
  Converted result;
  const auto done = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    return convert_into(input, request.symbols, *directory, name, quote_path(request.output), 0, result);
  });
  // Notes go out first, then one line per symbol error, then the file's failure. A written library
  // with some symbols left out still returns status 1.
  common::report_notes(result.notes);
  for (const std::string& line : result.errors) common::report_error(line, exit_failure);
  if (!done) return common::report_error(done.error().message, exit_failure);
  return result.errors.empty() ? 0 : exit_failure;
}

// Every file into --out-dir, on all processors.
int convert_into_directory(const FromKicadRequest& request) {
  const auto directory = OutputDirectory::make(request.out_dir);
  if (!directory) return common::report_error(directory.error(), exit_failure);
  const std::size_t count = request.inputs.size();
  const OutputPerInput outputs =
      name_output_per_input(*directory, request.out_dir, request.inputs, schlib_extension, "file");
  std::vector<Converted> results(count);  // each slot written by one task
  // An input whose output name was refused keeps that refusal as its failure, and its task returns
  // without reading it.
  for (std::size_t i = 0; i < count; ++i) results[i].failure = outputs.refused[i];
  bool failed = false;
  // The second callback reports each finished input. `failed` is written as `report_outcome(...)
  // || failed`, with the call first, so every outcome is reported even after a failure. At most
  // `most_writers` tasks write at once.
  run_library_tasks(
      count,
      [&](std::size_t i) {
        if (results[i].failure) return;
        auto written = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
          return convert_into(request.inputs[i], request.symbols, *directory, outputs.names[i], outputs.shown[i], i,
                              results[i]);
        });
        if (!written) results[i].failure = std::move(written.error());
      },
      [&](std::size_t i, ProgressLine& progress) { failed = report_outcome(results[i], progress) || failed; },
      static_cast<unsigned>(most_writers));
  return failed ? exit_failure : 0;
}

}  // namespace

int run_from_kicad(const FromKicadRequest& request) {
  // --out-dir takes precedence: when it is given, -o is not looked at.
  if (!request.out_dir.empty()) return convert_into_directory(request);
  if (request.output.empty()) {
    return common::report_error("from-kicad: -o OUT.SchLib or --out-dir DIR is required", exit_usage);
  }
  // -o names a single file, so two or more inputs without --out-dir is a usage error, status 2,
  // and nothing is read.
  if (request.inputs.size() > 1) {
    return common::report_error("from-kicad: several files need --out-dir DIR", exit_usage);
  }
  return convert_one(request);
}

}  // namespace companion
