// `split` and `merge`: libraries rewritten through the library writer, one file per component or
// many libraries in one.
#pragma once

#include <string>
#include <vector>

namespace companion {

/// `split LIB... --out-dir DIR`.
struct SplitRequest {
  std::vector<std::string> libraries{};
  std::string out_dir{};
};

/// What `merge` does with a second component of a full name already taken.
enum class Duplicates { refuse, first, rename };

/// `merge -o OUT [--duplicates first|rename] LIB...`.
struct MergeRequest {
  std::vector<std::string> libraries{};
  std::string output{};
  Duplicates duplicates = Duplicates::refuse;
};

/// The extension of the libraries `split` writes.
inline constexpr std::string_view library_extension = ".SchLib";

/// Writes every component of each library as a library of its own, DIR/<name>.SchLib, names
/// made safe and distinct as `--all` makes them (in the order of the libraries, then of their
/// listing), with the component's streams, images and a header of its own; the libraries on
/// all processors with the progress line. A library or component that cannot be read is an
/// `Error: ` line naming it and no file. Returns 0, or 1 when anything failed.
[[nodiscard]] int run_split(const SplitRequest& request);

/// Writes every component of every library, in order, into one library at --output; with one
/// library, that library written back unchanged. Two components of one full name fail the run
/// with an `Error: ` line naming both libraries, unless --duplicates keeps the first (the
/// others are said on standard error) or renames the later ones NAME_2, NAME_3, ... (said on
/// standard error). Header keys other than the component list come from the first library.
/// Nothing is written after any failure. Returns 0 or 1.
[[nodiscard]] int run_merge(const MergeRequest& request);

}  // namespace companion
