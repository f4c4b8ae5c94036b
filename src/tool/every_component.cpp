/*
 * Writes every component of one library into its own folder, one file per part, and then an
 * index.json of the files written. Errors are collected in the result, each prefixed with the
 * library path, and are not thrown. The shared ComponentCount grows by the library's component
 * total once the library is open, and then by one per component converted, so progress can be
 * shown per component. The FileNamer reserves index.json so that no component file can take that
 * name.
 */
#include "every_component.hpp"

#include <new>

#include "altium_schlib/library.hpp"
#include "os_error.hpp"
#include "output_file.hpp"
#include "path_text.hpp"

namespace companion {

namespace fs = std::filesystem;

EveryComponent write_every_component(const std::string& path, const fs::path& folder,
                                     const Conversion& conversion, std::size_t tag,
                                     ComponentCount& count) {
  EveryComponent result;
  const auto fail = [&](const altium_schlib::Error& error) {
    result.errors.push_back(about_library(path, error));
  };
  try {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) {
      fail(library.error());
      return result;
    }
    const auto directory = OutputDirectory::make(folder.string());
    if (!directory) {
      fail({altium_schlib::ErrorCode::write_failed, directory.error()});
      return result;
    }
    // The total is raised only after both the library and the folder are open, so a library that
    // fails earlier adds nothing to it.
    count.total += library->components().size();

    FileNamer namer(std::string(file_extension(conversion.format)), {"index.json"});
    for (const auto& name : library->components()) {
      const auto contents = convert_component(*library, name.storage_name, conversion);
      // done counts a component whether its conversion succeeded or not.
      ++count.done;
      if (!contents) {
        result.errors.push_back(
            about_library(path, name.full_name + ": " + contents.error().message));
        continue;
      }
      const int parts = static_cast<int>(contents->size());
      // Names are numbered only for a component with more than one part: 3 parts pass 3 to the
      // namer, while 1 part passes 0.
      ComponentFiles files{.name = name.full_name,
                           .storage_name = name.storage_name,
                           .parts = parts,
                           .files = namer.name(name.full_name, parts > 1 ? parts : 0)};
      bool complete = true;
      // Writing stops at the first part that fails, and that component is then left out of
      // written. The index therefore lists only components whose files were all written.
      for (std::size_t part = 0; part < contents->size() && complete; ++part) {
        const std::string& file = files.files[part];
        const auto written = write_output(*directory, file, quote_path((folder / file).string()),
                                          (*contents)[part], tag);
        if (!written) {
          fail(written.error());
          complete = false;
        }
      }
      if (complete) result.written.push_back(std::move(files));
    }

    // The index is written even after component failures, and it lists only the complete
    // components.
    const auto index = write_output(
        *directory, "index.json", quote_path((folder / "index.json").string()),
        index_document(path, result.written).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
        tag);
    if (!index) fail(index.error());
  } catch (const std::bad_alloc&) {
    fail({altium_schlib::ErrorCode::out_of_memory, "out of memory"});
  }
  return result;
}

}  // namespace companion
