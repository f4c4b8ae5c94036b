/*
 * Builds the `sheet` PDF from several libraries and writes it to one output file. run_sheet opens
 * each library by path and wraps it in a ComponentWalk, which hands out one component per call. It
 * passes the list to sheet_pdf, which pulls components as it lays out pages. Every failure,
 * whether opening, reading or a refused component, becomes a line in one `errors` vector, shared
 * by reference with each walk and each `refused` callback. Those lines are printed before the file
 * is written, and any of them makes the status exit_failure even when the PDF is written.
 */
#include "companion/commands/sheet_command.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "altium_schlib/library.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/path_text.hpp"
#include "companion/pdf/pdf.hpp"

namespace companion {
namespace {

namespace as = altium_schlib;

/// The components of an open library one at a time, each with every part's drawing (display
/// mode 0); a component that cannot be read, or has a part too large for a page, comes with its
/// failure, reported in `errors`.
class ComponentWalk {
 public:
  // The walk keeps a pointer to `errors`, so that vector must outlive it; in run_sheet it lives
  // for the whole call.
  ComponentWalk(std::shared_ptr<as::Library> library, std::string path,
                std::vector<std::string>& errors)
      : library_(std::move(library)), path_(std::move(path)), errors_(&errors) {}

  // Each call advances `next_` by one and gives nullopt past the last listed component, so an
  // empty library yields nothing.
  std::optional<SheetComponent> operator()() {
    const auto& names = library_->components();
    if (next_ >= names.size()) return std::nullopt;
    const as::ComponentName& name = names[next_++];
    // A component with an empty full name is shown by its storage name.
    SheetComponent component{.name = name.full_name.empty() ? name.storage_name : name.full_name};
    auto first = library_->drawing(name.storage_name, {1, 0});
    if (first) {
      component.description = first->description;
      // Part 1 is read first because its part_count says how many to read; a count of 0 is taken
      // as one part, so the loop from 2 does not run.
      const int parts = std::max(first->part_count, 1);
      component.failure = too_large_for_pdf(*first);
      component.parts.push_back(std::move(*first));
      // The first failure stops the reading: with 3 parts and part 2 too large, part 3 is never
      // read.
      for (int part = 2; part <= parts && !component.failure; ++part) {
        auto drawing = library_->drawing(name.storage_name, {part, 0});
        if (!drawing) {
          component.failure = drawing.error().message;
        } else {
          component.failure = too_large_for_pdf(*drawing);
          component.parts.push_back(std::move(*drawing));
        }
      }
    } else {
      component.failure = first.error().message;
    }
    // A failed component keeps no drawings, so its cell carries only the failure; its line names
    // the library and the quoted component.
    if (component.failure) {
      component.parts.clear();
      errors_->push_back(about_library(path_, quote_text(component.name) + ": " + *component.failure));
    }
    return component;
  }

 private:
  std::shared_ptr<as::Library> library_;
  std::string path_;
  std::vector<std::string>* errors_;
  std::size_t next_ = 0;
};

}  // namespace

int run_sheet(const SheetRequest& request) {
  std::vector<std::string> errors;
  const auto [directory_path, name] = split_output_path(request.output);
  // The destination is opened before any library is read, so an unwritable output fails at once.
  const auto directory = OutputDirectory::open(directory_path);
  const std::string shown = quote_path(request.output);
  if (!directory) return common::report_error("write " + shown + ": " + directory.error(), exit_failure);

  // Running out of memory while reading or making the PDF becomes an error result.
  const auto made = common::out_of_memory_as_error([&]() -> std::expected<std::string, as::Error> {
    std::vector<SheetLibrary> libraries;
    for (const std::string& path : request.libraries) {
      auto library = as::Library::open_path(path);
      if (!library) {
        errors.push_back(about_library(path, library.error()));
        continue;
      }
      // Shared ownership keeps the library open inside the stored walk while sheet_pdf pulls its
      // components.
      auto walk = ComponentWalk(std::make_shared<as::Library>(std::move(*library)), path, errors);
      libraries.push_back(
          {.title = std::filesystem::path(path).filename().string(),
           .next = std::move(walk),
           .refused = [&errors, path](const std::string& component, const std::string& failure) {
             errors.push_back(about_library(path, quote_text(component) + ": " + failure));
           }});
    }
    return sheet_pdf(libraries, request.layout);
  });
  // Collected lines are printed even when the PDF could not be made, before that failure's line.
  for (const std::string& line : errors) (void)common::report_error(line, exit_failure);
  if (!made) return common::report_error(made.error().message, exit_failure);
  const auto written = common::out_of_memory_as_error(
      [&] { return write_output(*directory, name, shown, *made, 0); });
  if (!written) return common::report_error(written.error().message, exit_failure);
  // A written file still gives exit_failure when any library or component failed.
  return errors.empty() ? 0 : exit_failure;
}

}  // namespace companion
