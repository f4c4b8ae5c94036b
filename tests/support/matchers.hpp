// Exact-message assertions for results that are `std::expected<T, E>` with `E::message`.
#pragma once

#include <expected>
#include <string_view>

#include <gtest/gtest.h>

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
