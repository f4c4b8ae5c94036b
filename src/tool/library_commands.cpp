/*
 * Implements `text` and `diff` on top of component facts. read_facts turns one component into
 * ComponentFacts and stores any read failure in the facts' error field instead of failing.
 * read_library_facts fills one slot per component across worker tasks. print_text reads in tasks
 * and writes each component's text from the second callback of run_tasks, which keeps printing
 * apart from reading. print_diff opens both libraries, reports each one that fails, and then diffs
 * the two fact vectors. The public wrappers turn std::bad_alloc into exit_trouble.
 */
#include "library_commands.hpp"

#include <unistd.h>

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "altium_schlib/library.hpp"
#include "json_text.hpp"
#include "library_diff.hpp"
#include "library_text.hpp"
#include "os_error.hpp"
#include "out_of_memory.hpp"
#include "output_file.hpp"
#include "path_text.hpp"
#include "task_pool.hpp"

namespace companion {

namespace {

namespace as = altium_schlib;

/// The facts of one component, its drawings released as soon as they are made into facts.
ComponentFacts read_facts(const as::Library& library, const as::ComponentName& name) {
  // Running out of memory while reading one component becomes that component's error entry, and
  // the run goes on.
  auto facts = common::out_of_memory_as_error([&]() -> std::expected<ComponentFacts, as::Error> {
    return component_facts(read_component(library, name, DrawingsRead::every_mode));
  });
  if (facts) return std::move(*facts);
  // After a failure only the two names and the message are kept; every other fact keeps its
  // default.
  return {.full_name = name.full_name,
          .storage_name = name.storage_name,
          .error = std::move(facts.error().message)};
}

/// The facts of every component, read on all processors.
std::vector<ComponentFacts> read_library_facts(const as::Library& library) {
  const auto& names = library.components();
  // The vector is sized in advance so that each task writes only facts[i].
  std::vector<ComponentFacts> facts(names.size());
  run_tasks(
      names.size(), worker_count(names.size()),
      [&](std::size_t i) { facts[i] = read_facts(library, names[i]); }, [](std::size_t) {},
      [](std::size_t) {}, std::chrono::milliseconds(100));
  return facts;
}

int write_stdout(std::string_view text, const ErrorReporter& report) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    return report("write stdout: " + common::os_error_text(error), exit_trouble);
  }
  return exit_same;
}

int print_text(const std::string& path, const ErrorReporter& report) {
  const auto library = as::Library::open_path(path);
  if (!library) return report(quote_path_in(library.error().message, path), exit_trouble);

  const auto& names = library->components();
  std::vector<std::optional<std::string>> texts(names.size());  // each slot written by one task
  std::vector<std::optional<std::string>> failures(names.size());
  int write_error = 0;
  std::size_t failed = 0;
  run_tasks(
      names.size(), worker_count(names.size()),
      [&](std::size_t i) {
        auto text = common::out_of_memory_as_error([&]() -> std::expected<std::string, as::Error> {
          const ComponentFacts facts = read_facts(*library, names[i]);
          // A facts error still yields text, because component_text renders the error line. The
          // message is also kept so it can be reported on standard error.
          if (facts.error) failures[i] = *facts.error;
          return component_text(facts);
        });
        if (text) {
          texts[i] = std::move(*text);
        } else {
          // If memory runs out while the text is built, texts[i] stays empty. The second callback
          // then rebuilds an error line from the names alone.
          failures[i] = std::move(text.error().message);
        }
      },
      [&](std::size_t i) {
        if (failures[i]) {
          ++failed;
          (void)report("component " + quote(names[i].full_name) + ": " + *failures[i],
                       exit_different);
        }
        if (!texts[i]) {  // out of memory in the task: the component is still its error line
          texts[i] = component_text({.full_name = names[i].full_name,
                                     .storage_name = names[i].storage_name,
                                     .error = failures[i]});
        }
        // Only the first write error is kept. After it, later texts are no longer written but are
        // still released, and failed components are still counted and reported.
        if (write_error == 0) write_error = write_all(STDOUT_FILENO, *texts[i]);
        texts[i].reset();  // released as soon as it is printed
      },
      [](std::size_t) {}, std::chrono::milliseconds(100));
  if (write_error != 0) {
    return report("write stdout: " + common::os_error_text(write_error),
                  exit_trouble);
  }
  // A lost output gives status 2 ahead of everything else; otherwise any failed component gives
  // status 1.
  return failed == 0 ? exit_same : exit_different;
}

int print_diff(const std::string& old_path, const std::string& new_path, bool json,
               const ErrorReporter& report) {
  // Both libraries are opened before either is checked, so when both fail, both error lines are
  // reported before status 2.
  const auto old_library = as::Library::open_path(old_path);
  const auto new_library = as::Library::open_path(new_path);
  // Each library that cannot be opened is its one line, named by its path.
  if (!old_library) {
    (void)report(quote_path(old_path) + ": " + quote_path_in(old_library.error().message, old_path),
                 exit_trouble);
  }
  if (!new_library) {
    (void)report(quote_path(new_path) + ": " + quote_path_in(new_library.error().message, new_path),
                 exit_trouble);
  }
  if (!old_library || !new_library) return exit_trouble;

  const LibraryDiff diff =
      diff_libraries(read_library_facts(*old_library), read_library_facts(*new_library));
  // Each unreadable component is reported under the path of the library it came from, and the rest
  // of the diff is still printed.
  for (const auto& component : diff.unreadable) {
    (void)report(quote_path(component.in_new ? new_path : old_path) + ": component " +
                     quote(component.full_name) + ": " + component.error,
                 exit_trouble);
  }
  std::string output;
  if (json) {
    nlohmann::json document = diff_document(diff);
    // The paths go into the document as given, not quoted as they are in the error lines.
    document["old"] = old_path;
    document["new"] = new_path;
    output = common::json_line(document);
  } else {
    output = diff_text(diff);
  }
  if (write_stdout(output, report) != exit_same) return exit_trouble;
  // An unreadable component outranks differences: the status is 2 even when the readable
  // components differ.
  if (!diff.unreadable.empty()) return exit_trouble;
  return diff.different() ? exit_different : exit_same;
}

}  // namespace

// Running out of memory is trouble, never a status that could read as "different".
int print_library_text(const std::string& path, const ErrorReporter& report) {
  try {
    return print_text(path, report);
  } catch (const std::bad_alloc&) {
    return report("out of memory", exit_trouble);
  }
}

int print_library_diff(const std::string& old_path, const std::string& new_path, bool json,
                       const ErrorReporter& report) {
  try {
    return print_diff(old_path, new_path, json, report);
  } catch (const std::bad_alloc&) {
    return report("out of memory", exit_trouble);
  }
}

}  // namespace companion
