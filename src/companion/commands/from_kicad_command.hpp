// `from-kicad`: KiCad symbol libraries as .SchLib libraries, one library per KiCad file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace companion {

/// `from-kicad (-o OUT.SchLib IN.kicad_sym | --out-dir DIR IN.kicad_sym...) [--symbol NAME]...`.
struct FromKicadRequest {
  std::vector<std::string> inputs{};
  std::string output{};                // -o/--output: one KiCad library into this file
  std::string out_dir{};               // --out-dir: every KiCad library into DIR/<safe stem>.SchLib
  std::vector<std::string> symbols{};  // --symbol: these symbols only
};

/// The extension of the files written.
inline constexpr std::string_view schlib_extension = ".SchLib";

/// Converts each KiCad symbol library into a library of one component per symbol, written as
/// every companion output is written (whole or not at all). A file that cannot be read, or is
/// not a well-formed symbol library, is one `Error: ` line ("{file}:{line}:{column}: ...") and
/// no output; a symbol that cannot be converted is an `Error: ` line naming it, the rest
/// written; what a symbol lost on the way is one plain line on standard error. Returns 0, 1
/// when a file, a symbol or an output failed, or 2 for options that do not go together.
[[nodiscard]] int run_from_kicad(const FromKicadRequest& request);

}  // namespace companion
