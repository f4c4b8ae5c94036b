// Exact-message assertions for results that are `std::expected<T, E>` with `E::message`, and
// for the library's errors, with their code.
#pragma once

#include <expected>
#include <string_view>

#include <gtest/gtest.h>

#include "altium_schlib/error.hpp"

/// Passes when `result` failed with exactly `expected_message`; otherwise shows both texts.
template <typename T, typename E>
testing::AssertionResult fails_with(const std::expected<T, E>& result,
                                    std::string_view expected_message) {
  if (result.has_value()) {
    return testing::AssertionFailure() << "succeeded; expected failure \"" << expected_message
                                       << "\"";
  }
  if (result.error().message != expected_message) {
    return testing::AssertionFailure() << "\n  expected: \"" << expected_message
                                       << "\"\n    actual: \"" << result.error().message << "\"";
  }
  return testing::AssertionSuccess();
}

/// The code's name in the enumeration, for messages.
inline const char* error_code_name(altium_schlib::ErrorCode code) {
  using altium_schlib::ErrorCode;
  switch (code) {
    case ErrorCode::read_failed: return "read_failed";
    case ErrorCode::not_a_library: return "not_a_library";
    case ErrorCode::damaged_library: return "damaged_library";
    case ErrorCode::no_such_component: return "no_such_component";
    case ErrorCode::no_pins: return "no_pins";
    case ErrorCode::no_such_part: return "no_such_part";
    case ErrorCode::no_such_display_mode: return "no_such_display_mode";
    case ErrorCode::too_large: return "too_large";
    case ErrorCode::out_of_memory: return "out_of_memory";
    case ErrorCode::write_failed: return "write_failed";
    case ErrorCode::render_failed: return "render_failed";
    case ErrorCode::cannot_write: return "cannot_write";
  }
  return "(not a code)";
}

/// Passes when `result` failed with exactly `expected_code` and `expected_message`; otherwise
/// shows both.
template <typename T>
testing::AssertionResult fails_with(const std::expected<T, altium_schlib::Error>& result,
                                    altium_schlib::ErrorCode expected_code,
                                    std::string_view expected_message) {
  if (auto message = fails_with(result, expected_message); !message) return message;
  if (result.error().code != expected_code) {
    return testing::AssertionFailure() << "\n  expected code: " << error_code_name(expected_code)
                                       << "\n    actual code: " << error_code_name(result.error().code);
  }
  return testing::AssertionSuccess();
}
