#include "companion/commands/catalogue_command.hpp"

#include <expected>
#include <variant>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "common/error_sink.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/catalogue/catalogue_entry.hpp"
#include "companion/catalogue/catalogue_page.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/content/conversion.hpp"
#include "companion/output/file_names.hpp"
#include "companion/output/output_file.hpp"
#include "companion/output/path_text.hpp"
#include "companion/png/embedded_image.hpp"

namespace companion {
namespace {

namespace fs = std::filesystem;

// Returns the number of files written.
std::size_t add_components(const altium_schlib::Library& library, const std::string& path,
                           const fs::path& folder, const OutputDirectory& directory,
                           const InputFiles& inputs, std::size_t index, std::size_t tag,
                           ComponentCount& count, CatalogueLibrary& result) {
  std::size_t files_written = 0;
  FileNamer namer(".svg");
  for (const auto& name : library.components()) {
    std::vector<std::string> files;
    // Each part's drawing is written as its SVG is made, and released with it.
    const KeepDrawing keep =
        [&](altium_schlib::Drawing&& drawing) -> std::expected<std::string, std::string> {
      if (files.empty()) {
        files = namer.name(name.full_name, drawing.part_count > 1 ? drawing.part_count : 0);
      }
      add_pictures(drawing);
      const std::string& file = files[static_cast<std::size_t>(drawing.part - 1)];
      const std::string shown = quote_path((folder / file).string());
      if (const auto refused = inputs.refuse(directory, file, shown)) {
        return std::unexpected(refused->message);
      }
      const auto written =
          write_output(directory, file, shown, Content::drawn_svg(std::move(drawing)), tag);
      if (!written) return std::unexpected(written.error().message);
      return file;
    };
    CatalogueComponent component = catalogue_component(library, name, index, keep);
    files_written += component.drawings_kept;
    if (component.error) {
      result.errors.push_back(
          about_library(path, quote_text(name.full_name) + ": " + *component.error));
    }
    if (!result.components.empty()) result.components += ',';
    result.components += component.text;
    ++count.done;
  }
  return files_written;
}

// The name of the folder that holds the library, which the page searches beside its file name
// (a collection's category is often only there); empty when it cannot be told.
std::string library_folder(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error).lexically_normal();
  if (error) return {};
  return absolute.parent_path().filename().string();
}

}  // namespace

CatalogueLibrary catalogue_library(const std::string& path, const std::string& dir,
                                   const fs::path& out_dir, const InputFiles& inputs,
                                   std::size_t index, std::size_t tag, ComponentCount& count) {
  CatalogueLibrary result;
  result.library = {{"name", fs::path(path).stem().string()}, {"path", path}, {"dir", dir},
                    {"folder", library_folder(path)}};
  const auto fail = [&](const altium_schlib::Error& error) {
    result.library["error"] = error.message;
    result.errors.push_back(about_library(path, error));
  };
  const auto done = common::out_of_memory_as_error([&]() -> std::expected<void, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(path);
    if (!library) return std::unexpected(library.error());
    const fs::path folder = out_dir / dir;
    std::error_code exists_error;
    const bool folder_existed = fs::exists(folder, exists_error);
    const auto directory = OutputDirectory::make(folder.string());
    if (!directory) {
      return std::unexpected(
          altium_schlib::Error{altium_schlib::ErrorCode::write_failed, directory.error()});
    }
    result.library["count"] = library->components().size();
    count.total += library->components().size();
    // A folder made for the library and left empty (nothing drawn, or the disk full) goes.
    if (add_components(*library, path, folder, *directory, inputs, index, tag, count, result) == 0 &&
        !folder_existed) {
      remove_if_empty(folder.string());
    }
    return {};
  });
  if (!done) {
    // What was drawn so far (after running out of memory) is dropped with the rest: the library
    // shows as failed.
    result.components.clear();
    result.errors.clear();
    result.library.erase("count");
    fail(done.error());
  }
  return result;
}

CLI::App* add_catalogue_command(CLI::App& app, CatalogueRequest& request) {
  CLI::App* command = app.add_subcommand(
      "catalogue",
      "Draw every part of every component of each library into DIR and write DIR/index.html, "
      "a page that lists, searches and shows them without a server");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_option("--out-dir", request.out_dir, "The catalogue's folder, made if missing")
      ->type_name("DIR")
      ->required()
      ->check(not_empty);
  return command;
}

int run_catalogue(const CatalogueRequest& request) {
  std::error_code error;
  fs::create_directories(request.out_dir, error);
  if (error) {
    return common::report_error("create directory " + quote_path(request.out_dir) + ": " +
                                    common::os_error_text(error.value()),
                                exit_failure);
  }
  const std::size_t count = request.libraries.size();
  // Each library's folder is named after its file, made distinct like component files.
  FileNamer folder_namer("", {"index.html"});
  std::vector<std::string> folders(count);
  for (std::size_t i = 0; i < count; ++i) {
    folders[i] = folder_namer.name(fs::path(request.libraries[i]).stem().string()).front();
  }

  // The libraries themselves, so that none is overwritten by an output of the run; the page
  // is refused before anything is written.
  const InputFiles inputs(request.libraries);
  const std::string page_shown = quote_path((fs::path(request.out_dir) / "index.html").string());
  // The page's folder, refusing a page that is one of the inputs: before anything is written, and
  // again when the page is.
  const auto page_directory = [&]() -> std::expected<OutputDirectory, std::string> {
    auto directory = OutputDirectory::open(request.out_dir);
    if (!directory) {
      return std::unexpected("open directory " + quote_path(request.out_dir) + ": " +
                             directory.error());
    }
    if (const auto refused = inputs.refuse(*directory, "index.html", page_shown)) {
      return std::unexpected(refused->message);
    }
    return directory;
  };
  if (const auto checked = page_directory(); !checked) {
    return common::report_error(checked.error(), exit_failure);
  }
  std::vector<CatalogueLibrary> results(count);  // each slot written by one task
  nlohmann::json libraries = nlohmann::json::array();
  // The page, made as the libraries are taken in: its data is {"components": [...],
  // "libraries": [...]}, each component's text added as its library is done.
  std::string page(catalogue_page_head());
  page += R"({"components":[)";
  bool first_component = true;
  bool failed = false;
  ComponentCount done;
  run_library_tasks(
      count,
      [&](std::size_t i) {
        results[i] = catalogue_library(request.libraries[i], folders[i], request.out_dir, inputs,
                                       i, i, done);
      },
      [&](std::size_t i, ProgressLine& progress) {
        for (const std::string& line : results[i].errors) progress.report_error(line);
        failed = failed || !results[i].errors.empty();
        if (!results[i].components.empty()) {
          if (!first_component) page += ',';
          page += results[i].components;
          first_component = false;
        }
        libraries.push_back(std::move(results[i].library));
        results[i] = {};  // released as soon as it is taken in
      },
      static_cast<unsigned>(most_writers), &done);

  page += R"(],"libraries":)";
  page += script_safe_json(libraries);
  page += '}';
  page += catalogue_page_tail();
  const auto directory = page_directory();
  if (!directory) return common::report_error(directory.error(), exit_failure);
  const auto written = write_output(*directory, "index.html", page_shown, page, count);
  if (!written) return common::report_error(written.error().message, exit_failure);
  return failed ? exit_failure : 0;
}

}  // namespace companion
