/*
 * Converts every component of one library and writes each into a folder, keeping what the folder
 * holds in step with its index.json. Inside one out-of-memory guard it opens the library, makes
 * the output directory, then converts each component and writes its parts through write_file,
 * which first refuses any of the run's inputs. Parts written before a failure, and every file when
 * the index fails, are unlinked again. Per-component failures collect in the returned
 * EveryComponent while the loop goes on; a failure of the library, directory or index ends the
 * guarded work and is recorded after it.
 */
#include "companion/batch/every_component.hpp"

#include <unistd.h>

#include <expected>
#include <system_error>

#include "altium_schlib/library.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"

namespace companion {

namespace fs = std::filesystem;

EveryComponent write_every_component(const std::string& path, const fs::path& folder,
                                     const Conversion& conversion, const InputFiles& inputs,
                                     std::size_t tag, ComponentCount& count) {
  EveryComponent result;
  const auto fail = [&](const altium_schlib::Error& error) {
    result.errors.push_back(about_library(path, error));
  };
  std::error_code exists_error;
  // Checked before anything is written, so that after a failure only a folder this call may have
  // created is considered for removal.
  const bool folder_existed = fs::exists(folder, exists_error);
  // Running out of memory fails the rest of the library.
  const auto done = common::out_of_memory_as_error([&]() -> std::expected<void, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    const auto directory = OutputDirectory::make(folder.string());
    if (!directory) {
      return std::unexpected(
          altium_schlib::Error{altium_schlib::ErrorCode::write_failed, directory.error()});
    }
    // Writes one file of the library, unless it is one of the run's inputs.
    const auto write_file = [&](const std::string& file, const Content& content)
        -> std::expected<void, altium_schlib::Error> {
      const std::string shown = quote_path((folder / file).string());
      if (auto refused = inputs.refuse(*directory, file, shown)) {
        return std::unexpected(std::move(*refused));
      }
      return write_output(*directory, file, shown, content, tag);
    };
    // Removes files this run wrote, so that what the folder holds is what index.json lists.
    const auto remove_files = [&](const std::vector<std::string>& files, std::size_t written) {
      // Unlinks relative to the directory's descriptor, and only the first `written` names, the
      // ones this run wrote; a failing unlinkat is ignored.
      for (std::size_t i = 0; i < written; ++i) ::unlinkat(directory->fd(), files[i].c_str(), 0);
    };
    // The whole listing is added up front, while done grows by one per component tried.
    count.total += library->components().size();

    // The namer gets the format's extension and "index.json", the name the index is written under
    // after the loop.
    FileNamer namer(std::string(file_extension(conversion.format)), {"index.json"});
    for (const auto& name : library->components()) {
      const auto contents = convert_component(*library, name.storage_name, conversion);
      // Counted before the result is looked at, so skipped and failed components count as done
      // too.
      ++count.done;
      if (!contents && contents.error().code == altium_schlib::ErrorCode::no_such_display_mode) {
        ++result.without_display_mode;
        continue;
      }
      if (!contents) {
        result.errors.push_back(
            about_library(path, quote_text(name.full_name) + ": " + contents.error().message));
        continue;
      }
      // One part passes 0 to the namer and several pass their count; for example, 3 parts ask for
      // three names, one per entry of contents.
      const int parts = static_cast<int>(contents->size());
      ComponentFiles files{.name = name.full_name,
                           .storage_name = name.storage_name,
                           .parts = parts,
                           .files = namer.name(name.full_name, parts > 1 ? parts : 0)};
      std::size_t written = 0;
      // Stops at the first failed write; written then tells how many leading parts reached the
      // folder.
      for (; written < contents->size(); ++written) {
        const auto wrote = write_file(files.files[written], (*contents)[written]);
        if (!wrote) {
          fail(wrote.error());
          break;
        }
      }
      if (written == contents->size()) {
        result.written.push_back(std::move(files));
      } else {
        remove_files(files.files, written);  // the parts of a component written in part
      }
    }

    // Indented two spaces and written last, it lists only result.written, the components whose
    // every part was written.
    const auto index = write_file(
        "index.json", Content(common::json_text(index_document(path, result.written), 2) + "\n"));
    if (!index) {
      // Without its index, nothing the library wrote is listed: it is all removed.
      for (const ComponentFiles& written : result.written) {
        remove_files(written.files, written.files.size());
      }
      result.written.clear();
    }
    // A failed index becomes the work's error, recorded by fail below.
    return index;
  });
  if (!done) {
    fail(done.error());
    // A folder this run made and left empty goes too.
    if (!folder_existed) remove_if_empty(folder.string());
  }
  return result;
}

}  // namespace companion
