#include "companion/commands/catalogue_command.hpp"

#include <expected>
#include <variant>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "common/error_sink.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/task_pool.hpp"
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

// The pins of one part's drawing that belong to it: for part 1 also those of every part, which
// each part's drawing repeats. Appended to `pins` as the page's JSON text, one pin at a time.
void add_pins(const altium_schlib::Drawing& drawing, std::string& pins) {
  for (const auto& item : drawing.items) {
    const auto* pin = std::get_if<altium_schlib::Pin>(&item);
    if (pin == nullptr) continue;
    const bool every_part = pin->owner_part <= 0;
    if (every_part && drawing.part != 1) continue;
    nlohmann::json row = {pin->designator, pin->display_name,
                          altium_schlib::electrical_type_name(pin->electrical_type),
                          every_part ? 0 : pin->owner_part};
    // The overlined runs of the name, in characters, when there are any.
    if (!pin->overline.empty()) {
      nlohmann::json runs = nlohmann::json::array();
      for (const auto& run : pin->overline) runs.push_back({run.begin, run.end});
      row.push_back(std::move(runs));
    }
    if (!pins.empty()) pins += ',';
    pins += script_safe_json(row);
  }
}

// The page's text of one component: its object, with the pins' text in place of its empty "p".
// Inside JSON strings every quote is escaped, so the first `"p":[]` is the key's.
void add_component(const nlohmann::json& component, const std::string& pins, std::string& text) {
  std::string object = script_safe_json(component);
  if (!pins.empty()) {
    constexpr std::string_view empty_pins = R"("p":[])";
    const std::size_t at = object.find(empty_pins);
    object.replace(at, empty_pins.size(), R"("p":[)" + pins + "]");
  }
  if (!text.empty()) text += ',';
  text += object;
}

// The designator and the parameters, shown or hidden, as the first part's drawing holds them.
nlohmann::json parameters(const altium_schlib::Drawing& drawing) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& item : drawing.items) {
    const auto* text = std::get_if<altium_schlib::Text>(&item);
    if (text == nullptr) continue;
    if (text->source == altium_schlib::TextSource::designator) {
      rows.push_back({"Designator", text->text, text->hidden ? 1 : 0});
    } else if (text->source == altium_schlib::TextSource::parameter) {
      rows.push_back({text->name, text->text, text->hidden ? 1 : 0});
    }
  }
  return rows;
}

// Returns the number of files written.
std::size_t add_components(const altium_schlib::Library& library, const std::string& path,
                           const fs::path& folder, const OutputDirectory& directory,
                           const InputFiles& inputs, std::size_t index, std::size_t tag,
                           ComponentCount& count, CatalogueLibrary& result) {
  std::size_t files_written = 0;
  FileNamer namer(".svg");
  for (const auto& name : library.components()) {
    nlohmann::json component = {{"n", name.full_name}, {"s", name.storage_name}, {"d", ""}, {"k", 1},
                                {"f", nlohmann::json::array()}, {"p", nlohmann::json::array()},
                                {"a", nlohmann::json::array()}, {"l", index}};
    std::string pins;
    const auto fail = [&](const std::string& message) {
      component["e"] = message;
      result.errors.push_back(about_library(path, quote_text(name.full_name) + ": " + message));
    };
    auto first = library.drawing(name.storage_name);
    if (!first) {
      fail(first.error().message);
      add_component(component, pins, result.components);
      ++count.done;
      continue;
    }
    component["d"] = first->description;
    component["a"] = parameters(*first);
    const int parts = first->part_count;
    component["k"] = parts;
    if (const auto cut = altium_schlib::parts_cut(*first)) {
      fail(cut->message);
      add_component(component, pins, result.components);
      ++count.done;
      continue;
    }
    const std::vector<std::string> files = namer.name(name.full_name, parts > 1 ? parts : 0);
    for (int part = 1; part <= parts; ++part) {
      auto other = part == 1 ? std::expected<altium_schlib::Drawing, altium_schlib::Error>()
                             : library.drawing(name.storage_name, {part, 0});
      if (!other) {
        fail(other.error().message);
        break;
      }
      altium_schlib::Drawing& drawing = part == 1 ? *first : *other;
      add_pictures(drawing);
      add_pins(drawing, pins);
      const std::string& file = files[static_cast<std::size_t>(part - 1)];
      const std::string shown = quote_path((folder / file).string());
      if (const auto refused = inputs.refuse(directory, file, shown)) {
        fail(refused->message);
        break;
      }
      // The drawing is written as its SVG is made, and released with it.
      const auto written =
          write_output(directory, file, shown, Content::drawn_svg(std::move(drawing)), tag);
      if (!written) {
        fail(written.error().message);
        break;
      }
      component["f"].push_back(file);
      ++files_written;
    }
    add_component(component, pins, result.components);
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
