// Checks of option values that several commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "companion/batch/library_inputs.hpp"

namespace companion {

/// A word that is not a number would otherwise be said to be out of range.
inline const CLI::Validator whole_number(
    [](const std::string& value) {
      const std::string_view digits = std::string_view(value).substr(value.starts_with('-') ? 1 : 0);
      const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      return number ? std::string() : value + " is not a number";
    },
    "");

/// An empty FILE or DIR would otherwise read as the option not given.
inline const CLI::Validator not_empty(
    [](const std::string& value) { return value.empty() ? std::string("must not be empty") : std::string(); },
    "");

/// Lets the LIB words of `command` (the option that fills `libraries`) name folders, and gives
/// it --files-from; LIB is then optional on the command line, and `gather_library_inputs`
/// requires it (or the list) where the command did. One command runs: --files-from is shared.
inline void add_library_inputs(CLI::App& command, std::vector<std::string>& libraries,
                               LibraryInputs& inputs) {
  CLI::Option* words = command.get_option("LIB");
  const bool required = words->get_required();
  words->required(false)->description(
      "The .SchLib file(s), or folders searched for them (any letter case, subfolders too, "
      "sorted by path)");
  command
      .add_option("--files-from", inputs.files_from,
                  "Read the libraries (or folders) from FILE too, one a line, or NUL-separated "
                  "(find -print0); - for standard input")
      ->type_name("FILE")
      ->check(not_empty);
  inputs.commands.push_back(
      {[&command] { return command.parsed(); }, &libraries, required});
}

}  // namespace companion
