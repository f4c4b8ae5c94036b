// `split` and `merge`: libraries rewritten through the library writer, one file per component or
// many libraries in one.
#pragma once

#include <string>
#include <vector>

#include "companion/output/output_file.hpp"

namespace companion {

/// `split LIB... --out-dir DIR`.
struct SplitRequest {
  std::vector<std::string> libraries{};
  std::string out_dir{};
  bool dry_run = false;  // name the files, write none
};

/// What `merge` does with a second component of a full name already taken.
enum class Duplicates { refuse, first, rename };

/// `merge -o OUT [--duplicates first|rename] LIB...`.
struct MergeRequest {
  std::vector<std::string> libraries{};
  std::string output{};
  Duplicates duplicates = Duplicates::refuse;
  bool dry_run = false;  // write nothing; diff's text and status from the first library to the result
};

/// The extension of the libraries `split` writes.
inline constexpr std::string_view library_extension = ".SchLib";

/// Writes every component of each library as a library of its own, DIR/<name>.SchLib, names
/// made safe and distinct as `--all` makes them (in the order of the libraries, then of their
/// listing), with the component's streams, images and a header of its own; the libraries on
/// all processors with the progress line. A library or component that cannot be read is an
/// `Error: ` line naming it and no file. Returns 0, or 1 when anything failed. With --dry-run
/// nothing is written and each file is a line on standard output, "LIB: COMPONENT -> FILE", in
/// the order above.
[[nodiscard]] int run_split(const SplitRequest& request, StandardOutput& out);

/// Writes every component of every library, in order, into one library at --output; with one
/// library, that library written back unchanged. Two components of one full name fail the run
/// with an `Error: ` line naming both libraries, unless --duplicates keeps the first (the
/// others are said on standard error) or renames the later ones NAME_2, NAME_3, ... (said on
/// standard error). Header keys other than the component list come from the first library.
/// Nothing is written after any failure. Returns 0 or 1. With --dry-run nothing is written and
/// standard output and the status are `diff`'s from the first library to the merged one (status
/// 2 for a failure).
[[nodiscard]] int run_merge(const MergeRequest& request, StandardOutput& out);

}  // namespace companion
