#include "companion/batch/every_component.hpp"

#include <expected>

#include "altium_schlib/library.hpp"
#include "common/json_text.hpp"
#include "common/out_of_memory.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"

namespace companion {

namespace fs = std::filesystem;

EveryComponent write_every_component(const std::string& path, const fs::path& folder,
                                     const Conversion& conversion, std::size_t tag,
                                     ComponentCount& count) {
  EveryComponent result;
  const auto fail = [&](const altium_schlib::Error& error) {
    result.errors.push_back(about_library(path, error));
  };
  // Running out of memory fails the rest of the library.
  const auto done = common::out_of_memory_as_error([&]() -> std::expected<void, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    const auto directory = OutputDirectory::make(folder.string());
    if (!directory) {
      return std::unexpected(
          altium_schlib::Error{altium_schlib::ErrorCode::write_failed, directory.error()});
    }
    count.total += library->components().size();

    FileNamer namer(std::string(file_extension(conversion.format)), {"index.json"});
    for (const auto& name : library->components()) {
      const auto contents = convert_component(*library, name.storage_name, conversion);
      ++count.done;
      if (!contents && contents.error().code == altium_schlib::ErrorCode::no_such_display_mode) {
        ++result.without_display_mode;
        continue;
      }
      if (!contents) {
        result.errors.push_back(
            about_library(path, name.full_name + ": " + contents.error().message));
        continue;
      }
      const int parts = static_cast<int>(contents->size());
      ComponentFiles files{.name = name.full_name,
                           .storage_name = name.storage_name,
                           .parts = parts,
                           .files = namer.name(name.full_name, parts > 1 ? parts : 0)};
      bool complete = true;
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

    return write_output(*directory, "index.json", quote_path((folder / "index.json").string()),
                        common::json_text(index_document(path, result.written), 2) + "\n", tag);
  });
  if (!done) fail(done.error());
  return result;
}

}  // namespace companion
