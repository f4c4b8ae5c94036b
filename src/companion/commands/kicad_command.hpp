// `kicad`: libraries as KiCad symbol libraries, one .kicad_sym file per library.
#pragma once

#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// `kicad [-o FILE | --out-dir DIR] LIB...`.
struct KicadRequest {
  std::vector<std::string> libraries{};
  std::string output{};   // -o/--output: one library into this file
  std::string out_dir{};  // --out-dir: every library into DIR/<safe stem>.kicad_sym
};

/// The extension of the files written.
inline constexpr std::string_view kicad_extension = ".kicad_sym";

/// Writes each library as a KiCad symbol library: one library on standard output or into
/// --output, every library into --out-dir on all processors. A library that cannot be read is an
/// `Error: ` line and no file; a component that cannot be read is left out with an `Error: `
/// line naming it, the rest written; what a component loses on the way is one plain line on
/// standard error. Returns 0, 1 when a library, a component or an output failed, or 2 for
/// options that do not go together.
[[nodiscard]] int run_kicad(const KicadRequest& request, StandardOutput& out);

}  // namespace companion
