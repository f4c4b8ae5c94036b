// Checks of option values that several commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <string_view>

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

}  // namespace companion
