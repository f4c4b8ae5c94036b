#include "companion/commands/text_diff_commands.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "altium_schlib/library.hpp"
#include "common/error_sink.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/content/conversion.hpp"
#include "companion/facts/library_diff.hpp"
#include "companion/facts/library_text.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"
#include "companion/output/pieces.hpp"

namespace companion {

namespace {

namespace as = altium_schlib;

/// The facts of one component, its drawings released as soon as they are made into facts.
ComponentFacts read_facts(const as::Library& library, const as::ComponentName& name) {
  auto facts = common::out_of_memory_as_error([&]() -> std::expected<ComponentFacts, as::Error> {
    return read_component_facts(library, name);
  });
  if (facts) return std::move(*facts);
  return {.full_name = name.full_name,
          .storage_name = name.storage_name,
          .error = std::move(facts.error().message)};
}

// A component with more lines than this is written from its facts as the lines are made, when
// its turn comes, rather than made into one text by its task: so that its text is never held
// whole, nor the texts of many such components while they wait for their turn.
constexpr std::size_t most_lines_held = 4096;
// Nor is a text held that is more than this many times the bytes of its component's records
// (a few thousand pins of 5 bytes make a hundred times their bytes of text): it waits as its
// facts, a few bytes a pin, while the workers run ahead of a large component read before it.
constexpr std::uint64_t most_text_per_record_byte = 4;

}  // namespace

int diff_opened(const as::Library& old_library, const as::Library& new_library, bool json,
                const std::string& old_path, const std::string& new_path, StandardOutput& out) {
  // One component of each library at a time, the difference written as it is found.
  StandardOutputSink sink(out);
  const auto side = [](const as::Library& library) {
    return DiffSide{library.components(),
                    [&library](std::size_t i) { return read_facts(library, library.components()[i]); }};
  };
  const DiffOutcome diff = write_diff(side(old_library), side(new_library),
                                      json ? DiffForm::json : DiffForm::text, old_path, new_path, sink);
  for (const auto& component : diff.unreadable) {
    (void)common::report_error(quote_path(component.in_new ? new_path : old_path) +
                                   ": component " + quote(component.full_name) + ": " +
                                   component.error,
                               exit_trouble);
  }
  if (out.failed() || !diff.unreadable.empty()) return exit_trouble;
  return diff.different ? exit_different : exit_same;
}

namespace {

int print_text(const std::string& path, StandardOutput& out) {
  const auto library = as::Library::open_path(path);
  if (!library) {
    return common::report_error(with_list_hint(path, library.error()), exit_trouble);
  }

  const auto& names = library->components();
  // Each slot written by one task: a small component's text, or the facts of a large one or of
  // one whose text is long.
  std::vector<std::optional<std::string>> texts(names.size());
  std::vector<std::unique_ptr<ComponentFacts>> large(names.size());  // a pointer a slot
  std::vector<std::optional<std::string>> failures(names.size());
  std::size_t failed = 0;
  StandardOutputSink sink(out);
  run_tasks(
      names.size(), worker_count(names.size()),
      [&](std::size_t i) {
        auto text = common::out_of_memory_as_error([&]() -> std::expected<std::string, as::Error> {
          ComponentFacts facts = read_facts(*library, names[i]);
          if (facts.error) failures[i] = *facts.error;
          if (facts.pins.size() + facts.items.size() + facts.parameters.size() > most_lines_held) {
            large[i] = std::make_unique<ComponentFacts>(std::move(facts));
            return std::string();
          }
          const auto records = library->record_bytes(names[i].storage_name);
          BoundedStringSink lines(records ? static_cast<std::size_t>(most_text_per_record_byte * *records)
                                          : std::numeric_limits<std::size_t>::max());
          write_component_text(facts, lines);
          if (lines.failed()) {
            large[i] = std::make_unique<ComponentFacts>(std::move(facts));
            return std::string();
          }
          return std::move(lines.text);
        });
        if (text) {
          texts[i] = std::move(*text);
        } else {
          failures[i] = std::move(text.error().message);
        }
      },
      [&](std::size_t i) {
        if (failures[i]) {
          ++failed;
          (void)common::report_error(
              "component " + quote(names[i].full_name) + ": " + *failures[i], exit_different);
        }
        if (large[i]) {
          write_component_text(*large[i], sink);
          large[i].reset();  // released as soon as it is printed
          return;
        }
        if (!texts[i]) {  // out of memory in the task: the component is still its error line
          texts[i] = component_text({.full_name = names[i].full_name,
                                     .storage_name = names[i].storage_name,
                                     .error = failures[i]});
        }
        out.write(*texts[i]);
        texts[i].reset();  // released as soon as it is printed
      },
      [](std::size_t) {}, std::chrono::milliseconds(100));
  return failed == 0 ? exit_same : exit_different;
}

int print_diff(const DiffRequest& request, StandardOutput& out) {
  const std::string& old_path = request.old_path;
  const std::string& new_path = request.new_path;
  const auto old_library = as::Library::open_path(old_path);
  const auto new_library = as::Library::open_path(new_path);
  // Each library that cannot be opened is its one line, named by its path.
  if (!old_library) {
    (void)common::report_error(
        unusable_library(old_path, old_library.error())
            .value_or(quote_path(old_path) + ": " +
                      quote_path_in(old_library.error().message, old_path)),
        exit_trouble);
  }
  if (!new_library) {
    (void)common::report_error(
        unusable_library(new_path, new_library.error())
            .value_or(quote_path(new_path) + ": " +
                      quote_path_in(new_library.error().message, new_path)),
        exit_trouble);
  }
  if (!old_library || !new_library) return exit_trouble;
  return diff_opened(*old_library, *new_library, request.json, old_path, new_path, out);
}

// The command's status; running out of memory is trouble, never a status that could read as
// "different". A failed write to standard output is reported last.
template <typename Command>
int run_command(StandardOutput& out, Command&& command) {
  const auto status = common::out_of_memory_as_error(
      [&]() -> std::expected<int, as::Error> { return std::forward<Command>(command)(); });
  if (!status) return common::report_error(status.error().message, exit_trouble);
  return out.finish(*status, exit_trouble);
}

}  // namespace

CLI::App* add_text_command(CLI::App& app, std::string& library) {
  CLI::App* command = app.add_subcommand(
      "text", "Print every component of a library as stable text lines, for diffs and git");
  command->add_option("LIB", library, "The .SchLib file")->required()->type_name("");
  return command;
}

CLI::App* add_diff_command(CLI::App& app, DiffRequest& request) {
  CLI::App* command = app.add_subcommand(
      "diff", "Say what changed from OLD to NEW; exit 0 same, 1 different, 2 trouble");
  command->add_option("OLD", request.old_path, "The .SchLib file before")->required()->type_name("");
  command->add_option("NEW", request.new_path, "The .SchLib file after")->required()->type_name("");
  command->add_flag("--json", request.json, "Print one JSON document instead");
  return command;
}

int run_text(const std::string& path, StandardOutput& out) {
  return run_command(out, [&] { return print_text(path, out); });
}

int run_diff(const DiffRequest& request, StandardOutput& out) {
  return run_command(out, [&] { return print_diff(request, out); });
}

}  // namespace companion
