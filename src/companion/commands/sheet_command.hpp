// `sheet`: every component of one or more libraries on pages of a PDF, for reviewing them side
// by side on paper.
#pragma once

#include <string>
#include <vector>

#include "companion/output/output_file.hpp"
#include "companion/pdf/pdf.hpp"

namespace companion {

struct SheetRequest {
  std::vector<std::string> libraries{};
  std::string output{};  // -o/--output
  SheetLayout layout{};  // --paper, --page-per-library
};

/// Writes the sheet of every library into --output. A library or component that cannot be read
/// is reported on its own line (the others still drawn; a component's cell says why) and the
/// status is then 1; 0 otherwise, 1 when the file cannot be written.
[[nodiscard]] int run_sheet(const SheetRequest& request);

}  // namespace companion
