/*
 * Registers the svg, json, png and pdf drawing commands and the sheet command on a CLI11 app, and
 * runs a parsed drawing request. run_draw takes one of three paths: --all goes to
 * draw_every_component, --out-dir goes to draw_into_directory, and otherwise draw_one writes a
 * single library to standard output or to --output. Both batch paths fill per-library vectors
 * before run_library_tasks starts. Each task writes only its own slot, and the report callback
 * reads it afterwards. Every output name is checked against the input libraries through InputFiles
 * before anything is written.
 */
#include "companion/commands/draw_command.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "altium_schlib/altium_schlib.hpp"
#include "common/error_sink.hpp"
#include "common/out_of_memory.hpp"
#include "companion/batch/every_component.hpp"
#include "companion/batch/progress_line.hpp"
#include "companion/batch/task_pool.hpp"
#include "companion/commands/command_options.hpp"
#include "companion/commands/exit_status.hpp"
#include "companion/output/file_names.hpp"
#include "companion/output/path_text.hpp"
#include "companion/png/png.hpp"

namespace companion {
namespace {

namespace fs = std::filesystem;
using altium_schlib::Error;
using altium_schlib::ErrorCode;

/// The command's name, "svg", "json" or "png".
std::string command_name(Format format) { return std::string(file_extension(format).substr(1)); }

// The switch has no default, so a Format value outside the four cases falls through to the empty
// string after it.
std::string command_description(Format format) {
  switch (format) {
    case Format::svg:
      return "Print the SVG of the first (or the named) component as drawn: a part as its author "
             "drew it, shapes, pins and texts where the library puts them, 1 user unit per mil";
    case Format::json:
      return "Print the symbol document of the first (or the named) component as one line of JSON";
    case Format::png:
      return "Draw the first (or the named) component as drawn (a part as its author drew it, on "
             "white) into a PNG image";
    case Format::pdf:
      return "Draw the first (or the named) component as drawn into a one-page PDF at its real "
             "size: vector shapes, texts as text";
  }
  return {};
}

// The help text for --drawn, passed to add_drawn_options. For the three drawing formats the option
// only restates what they give anyway; for json it switches from the symbol document to the
// drawing document.
std::string drawn_description(Format format) {
  switch (format) {
    case Format::svg:
    case Format::png:
    case Format::pdf: return "The part as drawn: what the command gives anyway";
    case Format::json:
      return "Print the drawing document instead: every graphic record, pin and text of one "
             "part, geometry in mils";
  }
  return {};
}

// The help text for --preview. pdf has none and gets an empty string.
std::string preview_description(Format format) {
  switch (format) {
    case Format::svg:
      return "Print the fixed-layout preview instead, exactly as tarvel-altium-schlib-svg does";
    case Format::png: return "Draw the fixed-layout preview instead";
    case Format::json: return "The symbol document: what the command gives anyway";
    case Format::pdf: return {};
  }
  return {};
}

// Where svg and png draw another component when the first cannot be drawn, its name; json gives
// the first component's document or fails.
std::string* stand_in_for(const DrawRequest& request, std::string& stand_in) {
  // A null pointer (json only) asks convert_library for the first component alone. Every other
  // format, pdf included, hands over the caller's string to receive the name of the component
  // actually drawn; the string stays empty when the first one was drawn.
  return request.conversion.format == Format::json ? nullptr : &stand_in;
}

// How a component without pins is drawn all the same: svg and png draw it without --preview,
// json with --drawn.
std::string_view drawn_hint(const DrawRequest& request) {
  // Passed to with_list_hint with each conversion failure, so the message names the option that
  // reaches the as-drawn view for this format.
  return request.conversion.format == Format::json
             ? "--drawn draws it as its author drew it"
             : "without --preview it is drawn as its author drew it";
}

// The note that another component was drawn than the first, unless --quiet.
void tell_stand_in(const DrawRequest& request, const std::string& library,
                   const std::string& stand_in) {
  // Nothing is written under --quiet, or when stand_in is empty because the first component was
  // drawn (always the case for json). The result of the write is discarded, so a failed note never
  // changes the exit status.
  if (request.quiet || stand_in.empty()) return;
  (void)common::write_all(STDERR_FILENO,
                          quote_path(library) +
                              ": the first component cannot be drawn; drew component " +
                              quote_text(stand_in) + ", the first that can\n");
}

/// One library: on standard output or into --output.
int draw_one(const DrawRequest& request, StandardOutput& out) {
  // Only the first library is used: run_draw sends several libraries to --out-dir or refuses them
  // before this point.
  const std::string& library = request.libraries.front();
  std::string stand_in;
  // Without --output, the content goes to standard output. A conversion failure is reported with
  // the library path and the format's hint, and nothing is written.
  if (request.output.empty()) {
    const auto content =
        convert_library(library, request.conversion, stand_in_for(request, stand_in));
    if (!content) {
      return common::report_error(with_list_hint(library, content.error(), drawn_hint(request)), exit_failure);
    }
    // The preview SVG is made while it is written: memory can run out on the way.
    const auto written = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
      out.write(*content);
      return {};
    });
    // Running out of memory while writing comes back as an Error from out_of_memory_as_error, and
    // its message is reported like any other failure.
    if (!written) return common::report_error(written.error().message, exit_failure);
    // The note comes only after the output has been written in full.
    tell_stand_in(request, library, stand_in);
    // out.finish is given 0 as the status and exit_failure as the status for a failure of its own.
    return out.finish(0, exit_failure);
  }

  const auto [directory_path, name] = split_output_path(request.output);
  // The folder is opened before conversion, so an --output that names the library itself is
  // refused before any work is done.
  const auto directory = OutputDirectory::open(directory_path);
  if (directory) {
    if (const auto refused =
            InputFiles({library}).refuse(*directory, name, quote_path(request.output))) {
      return common::report_error(refused->message, exit_failure);
    }
  }
  const auto content =
      convert_library(library, request.conversion, stand_in_for(request, stand_in));
  if (!content) {
    return common::report_error(with_list_hint(library, content.error(), drawn_hint(request)), exit_failure);
  }
  const std::string shown = quote_path(request.output);
  // fs::exists with an error_code returns false on any error too. A folder that cannot be examined
  // is therefore also reported as not existing. Any other failure uses the text
  // OutputDirectory::open gave.
  if (!directory) {
    std::error_code ignored;
    if (!fs::exists(directory_path, ignored)) {
      return common::report_error(
          "write " + shown + ": folder " + quote_path(directory_path) + " does not exist",
          exit_failure);
    }
    return common::report_error("write " + shown + ": " + directory.error(), exit_failure);
  }
  const auto written = common::out_of_memory_as_error(
      [&] { return write_output(*directory, name, shown, *content, 0); });
  if (!written) return common::report_error(written.error().message, exit_failure);
  tell_stand_in(request, library, stand_in);
  return 0;
}

/// Every library into --out-dir, on all processors. A library that fails is reported with its
/// path and the others go on.
int draw_into_directory(const DrawRequest& request) {
  // Makes --out-dir if it is missing. If that fails, no library is read and the run exits with
  // exit_failure.
  const auto directory = OutputDirectory::make(request.out_dir);
  if (!directory) return common::report_error(directory.error(), exit_failure);

  const std::size_t count = request.libraries.size();
  std::vector<std::string> names(count);    // of the outputs, in the directory
  std::vector<std::string> targets(count);  // the same as quoted paths, for messages
  // Empty means the library has not failed; a value marks it failed, either while planning or in
  // its task.
  std::vector<std::optional<Error>> failures(count);  // each slot written by one task
  std::vector<std::string> stand_ins(count);           // each slot written by one task

  // The libraries themselves, so that none is overwritten by an output of the run.
  const InputFiles inputs(request.libraries);
  // Two libraries of one file name would write the same file: the first on the command line
  // gets it, the later ones are refused before anything is written.
  std::map<std::string, std::size_t> first_by_name;
  // All output names are planned in command-line order before any task starts, so which of two
  // clashing libraries wins never depends on task timing. Example: a/x.SchLib and b/x.SchLib both
  // make x.svg. a/x.SchLib keeps it, and b/x.SchLib fails with a message naming a/x.SchLib. The
  // std::map compares exactly, so X.svg and x.svg count as different names.
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path library(request.libraries[i]);
    names[i] = library.stem().string() + std::string(file_extension(request.conversion.format));
    targets[i] = quote_path((fs::path(request.out_dir) / names[i]).string());
    const auto [first, inserted] = first_by_name.emplace(names[i], i);
    if (!inserted) {
      failures[i] = Error{ErrorCode::write_failed, "output " + targets[i] +
                                                         " is already the output of " +
                                                         quote_path(request.libraries[first->second])};
      continue;
    }
    // An output that would be one of the input libraries is failed up front in the same way.
    if (auto refused = inputs.refuse(*directory, names[i], targets[i])) {
      failures[i] = std::move(*refused);
    }
  }

  std::size_t failed = 0;
  run_library_tasks(
      count,
      [&](std::size_t i) {
        // Libraries failed while planning skip the work but still reach the report callback, which
        // counts them.
        if (failures[i]) return;
        // Running out of memory anywhere in the task (reading, converting, writing while the
        // SVG is made, the message) fails this library alone, its temporary file removed.
        auto written = common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
          auto content = convert_library(request.libraries[i], request.conversion,
                                         stand_in_for(request, stand_ins[i]));
          if (!content) {
            // quote_path_in puts the library's quoted path into the converter's message, since
            // many libraries report to one stream.
            return std::unexpected(
                Error{content.error().code,
                      quote_path_in(std::move(content.error().message), request.libraries[i])});
          }
          return write_output(*directory, names[i], targets[i], *content, i);
        });
        if (!written) failures[i] = std::move(written.error());
      },
      [&](std::size_t i, ProgressLine& progress) {
        // Each library either fails, reported with its path through about_library, or, when
        // another component was drawn and --quiet is off, gets the note. progress.erase is called
        // before the note is written to standard error.
        if (failures[i]) {
          ++failed;
          progress.report_error(about_library(request.libraries[i], *failures[i]));
        } else if (!request.quiet && !stand_ins[i].empty()) {
          progress.erase();
          tell_stand_in(request, request.libraries[i], stand_ins[i]);
        }
      },
      static_cast<unsigned>(most_writers));
  // One failed library makes the whole run exit_failure, even though the others were written.
  return failed == 0 ? 0 : exit_failure;
}

/// --all: every component of every library into DIR/<library>/, a library per task.
int draw_every_component(const DrawRequest& request, StandardOutput& out) {
  const std::size_t count = request.libraries.size();
  // Each library's folder is named after its file, made distinct like component files.
  FileNamer folder_namer("");
  std::vector<fs::path> folders(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The first name FileNamer gives for the library's stem becomes its folder. Two libraries with
    // the same stem therefore get distinct folders, whereas draw_into_directory refuses the
    // second.
    folders[i] = fs::path(request.out_dir) /
                 folder_namer.name(fs::path(request.libraries[i]).stem().string()).front();
  }

  // The libraries themselves, so that none is overwritten by an output of the run.
  const InputFiles inputs(request.libraries);
  std::vector<EveryComponent> results(count);  // each slot written by one task
  bool failed = false;
  // A single component counter for the run, passed to every task and to run_library_tasks.
  ComponentCount done;
  run_library_tasks(
      count,
      [&](std::size_t i) {
        results[i] = write_every_component(request.libraries[i], folders[i], request.conversion,
                                           inputs, i, done);
      },
      [&](std::size_t i, ProgressLine& progress) {
        // Every error line is reported. Any one of them marks the run failed, and the other
        // libraries still go on.
        for (const std::string& line : results[i].errors) progress.report_error(line);
        failed = failed || !results[i].errors.empty();
        // Components without the chosen display mode are counted, not failed. Example: 3 skipped
        // in mode 1 prints "skipped 3 components without display mode 1"; a single one prints "1
        // component".
        if (const std::size_t skipped = results[i].without_display_mode; skipped > 0) {
          progress.erase();
          (void)common::write_all(
              STDERR_FILENO,
              quote_path(request.libraries[i]) + ": skipped " + std::to_string(skipped) +
                  (skipped == 1 ? " component" : " components") + " without display mode " +
                  std::to_string(request.conversion.drawn.shown.display_mode) + "\n");
        }
        // With --verbose, one line per file written: library, TAB, component name, TAB, path under
        // the library's folder. Once standard output has failed, no more lines are built.
        if (request.verbose && !out.failed()) {
          std::string lines;
          for (const auto& component : results[i].written) {
            for (const auto& file : component.files) {
              lines += quote_path(request.libraries[i]) + '\t' + quote_path(component.name) + '\t' +
                       quote_path((folders[i] / file).string()) + '\n';
            }
          }
          progress.erase();
          out.write(lines);
        }
        results[i] = {};  // released as soon as it is reported
      },
      static_cast<unsigned>(most_writers), &done);
  // exit_failure if any library reported an error. out.finish receives that status along with
  // exit_failure for a failure of its own.
  return out.finish(failed ? exit_failure : 0, exit_failure);
}

// A whole number from 1 to `largest`, failing with a message that reads as a sentence after
// the option's name: "must be 1 to N".
CLI::Validator one_to(int largest) {
  // lexical_cast fails on a word and on a value outside int, and both then read "must be 1 to N".
  // Example: with largest 100, "0" and "101" fail and "50" passes. whole_number sits in the same
  // option chains and gives its own message for a word.
  return CLI::Validator(
      [largest](const std::string& value) {
        int number = 0;
        if (CLI::detail::lexical_cast(value, number) && number >= 1 && number <= largest) {
          return std::string();
        }
        return "must be 1 to " + std::to_string(largest);
      },
      "");
}

}  // namespace

CLI::App* add_draw_command(CLI::App& app, DrawRequest& request) {
  const Format format = request.conversion.format;
  CLI::App* command = app.add_subcommand(command_name(format), command_description(format));
  // LIB is required here.
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  command->add_option("--component", request.conversion.component,
                      "The component with this storage name (any letter case) or full name, "
                      "instead of the first")
      ->type_name("NAME");
  CLI::Option* output = command->add_option(
      "-o,--output", request.output,
      format == Format::pdf
          ? "Write to FILE, replaced only once complete (a PDF needs this or --out-dir)"
          : "Write to FILE, replaced only once complete, instead of standard output")
      ->type_name("FILE")
      ->check(not_empty);
  // --out-dir and --all each exclude --output, and --all also excludes --component. Rules CLI11 is
  // not told, such as --all needing --out-dir, are checked in run_draw.
  command->add_option("--out-dir", request.out_dir,
                      "Write DIR/<file name without extension>" +
                          std::string(file_extension(format)) + " for each LIB, made if missing")
      ->type_name("DIR")
      ->check(not_empty)
      ->excludes(output);
  command->add_flag("--all", request.all,
                    "Every component of each LIB, into DIR/<file name without extension>/ (needs "
                    "--out-dir), with an index.json of the files written")
      ->excludes(output)
      ->excludes("--component");
  command->add_flag("-v,--verbose", request.verbose,
                    "With --all, print each component's file: library, TAB, name, TAB, file");
  command->add_flag("-q,--quiet", request.quiet,
                    "Nothing on standard error but failures (not which component was drawn when "
                    "the first cannot be)");
  // --size and --scale exist only for png, and each takes a whole number from 1 to its own limit.
  if (format == Format::png) {
    command
        ->add_option("--size", request.conversion.png_size,
                     "Longer side of the image in pixels, 1 to " + std::to_string(largest_png_size) +
                         "; without --size or --scale, the size that draws pin texts about " +
                         std::to_string(static_cast<int>(automatic_text_pixels)) +
                         " px high (at most " + std::to_string(largest_png_size) + ")")
        ->type_name("N")
        ->check(whole_number)
        ->check(one_to(largest_png_size));
    command
        ->add_option("--scale", request.conversion.png_scale,
                     "Pixels per 100 mil of the drawing instead of --size, 1 to " +
                         std::to_string(largest_png_scale) + " (the image's longer side still at most " +
                         std::to_string(largest_png_size) + ")")
        ->type_name("PX")
        ->check(whole_number)
        ->check(one_to(largest_png_scale))
        ->excludes("--size");
  }
  add_drawn_options(*command, request.conversion.drawn, drawn_description(format),
                    preview_description(format), format != Format::json);
  // --preview exists only once add_drawn_options has added it, so this exclusion has to come after
  // that call. The same holds for --part below.
  if (format == Format::png) command->get_option("--scale")->excludes("--preview");
  // --all draws every part.
  command->get_option("--part")->excludes("--all");
  return command;
}

CLI::App* add_sheet_command(CLI::App& app, SheetRequest& request) {
  CLI::App* command = app.add_subcommand(
      "sheet",
      "Draw every component of the libraries on the pages of a PDF: a grid of drawn parts with "
      "each name and description (a large part in as many cells as keep its texts at 6 pt or "
      "more, on a page of its own, or across pages), a header with the library, page numbers");
  command->add_option("LIB", request.libraries, "The .SchLib file(s)")->required()->type_name("");
  // --output is required: the sheet PDF is never written to standard output.
  command->add_option("-o,--output", request.output, "Write the PDF to FILE, replaced only once complete")
      ->type_name("FILE")
      ->required()
      ->check(not_empty);
  const std::map<std::string, Paper> papers = {{"a4", Paper::a4}, {"letter", Paper::letter}};
  // CheckedTransformer maps a4 and letter, in any letter case, to Paper. Any other word is
  // rejected while parsing.
  command->add_option("--paper", request.layout.paper, "The paper: a4 (the default) or letter")
      ->type_name("a4|letter")
      ->transform(CLI::CheckedTransformer(papers, CLI::ignore_case));
  command->add_flag("--page-per-library", request.layout.page_per_library,
                    "Begin each library on a new page, instead of below the one before");
  return command;
}

// Usage is checked in this order: --all needs --out-dir; --out-dir takes any number of libraries;
// otherwise only one library is allowed, and png and pdf need --output. Each usage error returns
// exit_usage before any library is opened. Example: "png a.SchLib" without -o prints "png: a PNG
// needs --output FILE or --out-dir DIR".
int run_draw(const DrawRequest& request, StandardOutput& out) {
  const std::string command = command_name(request.conversion.format);
  if (request.all) {
    if (request.out_dir.empty()) {
      return common::report_error(command + ": --all needs --out-dir DIR", exit_usage);
    }
    return draw_every_component(request, out);
  }
  if (!request.out_dir.empty()) return draw_into_directory(request);
  if (request.libraries.size() > 1) {
    return common::report_error(command + ": several libraries need --out-dir DIR", exit_usage);
  }
  if (request.conversion.format == Format::png && request.output.empty()) {
    return common::report_error(command + ": a PNG needs --output FILE or --out-dir DIR", exit_usage);
  }
  if (request.conversion.format == Format::pdf && request.output.empty()) {
    return common::report_error(command + ": a PDF needs --output FILE or --out-dir DIR", exit_usage);
  }
  return draw_one(request, out);
}

}  // namespace companion
