// The one check that a program's output is XML: xmllint (Debian libxml2-utils, installed by
// scripts/setup) reads it without a complaint.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_file.hpp"

namespace test_support {

/// Passes when xmllint reads `text` as well-formed XML without a complaint.
inline testing::AssertionResult well_formed_xml(const std::string& text) {
  // A file of this test process (ctest runs tests in parallel, one process each).
  const std::string path = temp_file_with("output.svg", text);
  const auto lint = run_process("/bin/sh", {"-c", "exec xmllint --noout - < \"$0\"", path});
  std::filesystem::remove(path);
  if (lint.exit_status == 0 && lint.standard_error.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "xmllint status " << lint.exit_status
                                     << (lint.exit_status == 127 ? " (not installed?)" : "")
                                     << ": " << lint.standard_error;
}

}  // namespace test_support
