/*
 * Splits libraries into one library per component, and merges libraries into one. `run_split`
 * first lists every library in order and fixes each component's file name and tag. It then opens
 * the libraries in parallel and writes each component as its own library. `run_merge` reads the
 * libraries in command-line order into a single `LibraryWriter` seeded with the whole first
 * library. It settles repeated full names as `--duplicates` asks, and writes the output once, only
 * when nothing failed.
 */
#include "companion/commands/library_commands.hpp"

#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "altium_schlib/library.hpp"
#include "altium_schlib/writer.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "common/write_all.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/file_names.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

namespace fs = std::filesystem;
using altium_schlib::Error;
using altium_schlib::ErrorCode;
using altium_schlib::Library;
using altium_schlib::LibraryWriter;

// A view over the bytes without a copy, valid only while the vector lives and is not changed.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A plain line on standard error. Its write result is discarded, so a failed write does not change
// the status.
void say(const std::string& line) { (void)common::write_all(STDERR_FILENO, line + "\n"); }

// One library of a split: its components' file names, given in order before the run.
struct SplitLibrary {
  // The library's own failure: listing, opening or a refused output. When set, none of its
  // components is written.
  std::optional<Error> failure{};
  // The listing from the serial pass; `names` holds one file name per component in the same order.
  std::vector<altium_schlib::ComponentName> components{};
  std::vector<std::string> names{};
  std::vector<std::string> errors{};  // one per component that failed
  // The tag of this library's first component; component k is written with tag `first_tag + k`.
  std::size_t first_tag = 0;
};

}  // namespace

int run_split(const SplitRequest& request) {
  const auto directory = OutputDirectory::make(request.out_dir);
  if (!directory) return common::report_error(directory.error(), exit_failure);
  const std::size_t count = request.libraries.size();
  std::vector<SplitLibrary> libraries(count);

  // The names first, in command-line and listing order, so that they do not depend on which
  // worker finishes first.
  FileNamer namer{std::string(library_extension)};
  // Tags run across all libraries in listing order. For libraries of 3 and 2 components,
  // `first_tag` is 0 and 3, and the tags are 0 to 4. A library that cannot be listed takes no
  // tags.
  std::size_t tag = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto listed = common::out_of_memory_as_error([&] { return list_library(request.libraries[i]); });
    if (!listed) {
      libraries[i].failure = Error{listed.error().code, about_library(request.libraries[i], listed.error())};
      continue;
    }
    libraries[i].components = std::move(*listed);
    libraries[i].first_tag = tag;
    for (const auto& component : libraries[i].components) {
      // One namer serves every library in command-line order, and only the first name it offers is
      // used.
      libraries[i].names.push_back(namer.name(component.full_name).front());
      ++tag;
    }
  }

  // Used to refuse any component output whose name would land on one of the input libraries.
  const InputFiles inputs(request.libraries);
  ComponentCount done;
  // The progress total counts every listed component. Workers add to `done.done` once per
  // component, whether it was written or failed.
  for (const auto& library : libraries) done.total += library.components.size();
  bool failed = false;
  run_library_tasks(
      count,
      [&](std::size_t i) {
        SplitLibrary& result = libraries[i];
        if (result.failure) return;
        const std::string& path = request.libraries[i];
        // The serial pass only listed the library, so each worker opens it again for reading.
        auto opened = common::out_of_memory_as_error([&] { return Library::open_path(path); });
        if (!opened) {
          result.failure = Error{opened.error().code, about_library(path, opened.error())};
          return;
        }
        // Every writer shares the library as read by the first: its header is read once.
        std::optional<LibraryWriter> met;
        for (std::size_t k = 0; k < result.components.size(); ++k) {
          const auto& component = result.components[k];
          const std::string& name = result.names[k];
          const std::string shown = quote_path((fs::path(request.out_dir) / name).string());
          auto wrote = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
            if (auto refused = inputs.refuse(*directory, name, shown)) return std::unexpected(std::move(*refused));
            // The first writer starts empty. Later ones start from `met`, sharing what the first
            // one read.
            LibraryWriter writer = met ? met->empty_sharing_sources() : LibraryWriter();
            if (auto added = writer.add_component(*opened, component.storage_name); !added) {
              return std::unexpected(Error{added.error().code, about_library(path, added.error().message)});
            }
            // `met` is set only after a successful add. If the first component fails, the next one
            // again starts a fresh writer.
            if (!met) met.emplace(writer.empty_sharing_sources());
            const auto bytes = writer.write_bytes();
            if (!bytes) {
              return std::unexpected(Error{bytes.error().code, about_library(path, quote_text(component.full_name) + ": " + bytes.error().message)});
            }
            return write_output(*directory, name, shown, text_of(*bytes), result.first_tag + k);
          });
          // A component's failure is kept and the loop goes on, so the library's other components
          // are still written.
          if (!wrote) result.errors.push_back(std::move(wrote.error().message));
          ++done.done;
        }
      },
      [&](std::size_t i, ProgressLine& progress) {
        SplitLibrary& result = libraries[i];
        for (const std::string& line : result.errors) progress.report_error(line);
        if (result.failure) progress.report_error(result.failure->message);
        // A library fails when it failed as a whole or when any of its components did.
        failed = failed || result.failure || !result.errors.empty();
        // The slot's names and errors are dropped once reported, so memory falls as libraries
        // finish.
        result = {};  // released as soon as it is reported
      },
      static_cast<unsigned>(most_writers), &done);
  return failed ? exit_failure : 0;
}

int run_merge(const MergeRequest& request) {
  const auto [directory_path, name] = split_output_path(request.output);
  const std::string shown = quote_path(request.output);
  auto directory = OutputDirectory::open(directory_path);
  if (!directory) return common::report_error("write " + shown + ": " + directory.error(), exit_failure);
  // The output is refused before any library is read if it is one of the inputs.
  if (const auto refused = InputFiles(request.libraries).refuse(*directory, name, shown)) {
    return common::report_error(refused->message, exit_failure);
  }

  bool failed = false;
  const auto fail = [&](const std::string& line) {
    common::report_error(line, exit_failure);
    failed = true;
  };
  auto bytes = common::out_of_memory_as_error([&]() -> std::expected<std::vector<std::uint8_t>, Error> {
    std::optional<LibraryWriter> writer;
    // Every full name taken, with the library that has it.
    std::map<std::string, std::string> owners;
    for (const std::string& path : request.libraries) {
      auto library = Library::open_path(path);
      if (!library) {
        fail(about_library(path, library.error()));
        continue;
      }
      // Decided before the writer is set: only the first library that opens becomes the seed, so
      // an unreadable first path passes the role to the next.
      const bool first_library = !writer;
      if (first_library) {
        // The first library whole: its header and every root entry beside the components.
        auto whole = LibraryWriter::from_library(*library);
        if (!whole) {
          fail(about_library(path, whole.error().message));
          // An empty writer keeps the next library from becoming the seed. `failed` is already
          // true, so nothing is written, but later libraries are still read and their errors
          // reported.
          writer.emplace();
          continue;
        }
        writer.emplace(std::move(*whole));
      }
      for (const auto& component : library->components()) {
        std::string full_name = component.full_name;
        // `owners` grows as components are met, so a name repeated inside one library counts as a
        // duplicate too.
        if (const auto owner = owners.find(full_name); owner != owners.end()) {
          if (request.duplicates == Duplicates::refuse) {
            fail("component " + quote_text(full_name) + " is in " + quote_path(owner->second) +
                 " and in " + quote_path(path) +
                 " (--duplicates first keeps the first, --duplicates rename renames the others)");
            continue;
          }
          if (request.duplicates == Duplicates::first) {
            say("merge: component " + quote_text(full_name) + " of " + quote_path(path) +
                " left out: " + quote_path(owner->second) + " has one of that name");
            // Only the seed already holds this copy; in a later library, skipping the add is
            // enough.
            if (first_library) (void)writer->remove_component(component.storage_name);
            continue;
          }
          std::string renamed;
          // The first free suffix from 2 up, checked against names taken so far: with "R" and
          // "R_2" taken, the copy becomes "R_3".
          for (std::size_t n = 2;; ++n) {
            renamed = full_name + "_" + std::to_string(n);
            if (!owners.contains(renamed)) break;
          }
          say("merge: component " + quote_text(full_name) + " of " + quote_path(path) + " renamed " +
              quote_text(renamed));
          if (!first_library) {
            if (auto added = writer->add_component(*library, component.storage_name); !added) {
              fail(about_library(path, added.error().message));
              continue;
            }
          }
          // The first library's own copy goes by its storage name; a component just added is
          // the last.
          const std::string chosen =
              first_library ? component.storage_name : writer->components().back().storage_name;
          if (auto done = writer->rename_component(chosen, renamed); !done) {
            fail(about_library(path, quote_text(full_name) + ": " + done.error().message));
          }
          // The new name is recorded even when renaming failed; the run is already failed, so
          // nothing is written.
          owners.emplace(renamed, path);
          continue;
        }
        owners.emplace(full_name, path);
        if (first_library) continue;
        if (auto added = writer->add_component(*library, component.storage_name); !added) {
          fail(about_library(path, added.error().message));
        }
      }
    }
    // Any failure leaves an empty result, and the output is never written.
    if (failed || !writer) return std::vector<std::uint8_t>{};
    return writer->write_bytes();
  });
  // This error is about building the merged library, so it names the output instead of an input.
  if (!bytes) return common::report_error(about_library(request.output, bytes.error().message), exit_failure);
  // Every failure has already been printed as it happened, so only the status remains.
  if (failed) return exit_failure;
  const auto written = write_output(*directory, name, shown, text_of(*bytes), 0);
  if (!written) return common::report_error(written.error().message, exit_failure);
  return 0;
}

}  // namespace companion
