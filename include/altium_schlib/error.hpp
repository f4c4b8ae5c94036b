// altium_schlib: the error type every fallible function returns, the name pair of a component,
// and the export macro. No third-party header.
#pragma once

#include <cstdint>
#include <string>

#include <altium_schlib/version.hpp>

// Marks the public functions: the only symbols a shared altium_schlib exports.
#define ALTIUM_SCHLIB_API __attribute__((visibility("default")))

namespace altium_schlib {

/// What kind of failure an Error is, for a program to choose by; the message says the rest.
enum class ErrorCode : std::uint8_t {
  /// The file could not be read whole: "read .SchLib {path}: {cause}" (a cause of the system,
  /// a NUL in the name, or "out of memory" when its bytes find no room).
  read_failed,
  /// The bytes do not begin with the compound-file signature:
  /// "not an OLE2 compound document (bad magic)".
  not_a_library,
  /// The compound file, or a stream in it, is damaged or missing: "open OLE2: {cause}",
  /// "open /{storage name}/Data: {cause}", or a stream that cannot be read whole.
  damaged_library,
  /// No component has the name ("no component {name} in SchLib"), or the first component was
  /// asked for and there is none ("no component storages found in SchLib").
  no_such_component,
  /// The component's records hold no pin: "no pins parsed from component {name}".
  no_pins,
  /// "no part {N} in component {name} (it has {K})".
  no_such_part,
  /// "no display mode {M} in component {name} (it has modes 0-{K-1})", or "(it has mode 0
  /// only)".
  no_such_display_mode,
  /// The component would take more than the reader allows: "component {name} is too large to
  /// draw: ...". Programs also use it for their own limits.
  too_large,
  /// Memory ran out: "out of memory".
  out_of_memory,
  /// An output cannot be written: "write {path}: {cause}" (the library writer's `write_path`
  /// and sinks; programs use it for their own outputs too), or is refused.
  write_failed,
  /// Never made by the library: a program's drawing or encoding of an image failed.
  render_failed,
  /// The library writer refuses what a library file cannot hold or an edit it cannot make: a
  /// message naming the component and what is wrong.
  cannot_write,
};

/// The one error type: what kind of failure, and a complete, user-facing message, made where the
/// failure is found.
struct Error {
  ErrorCode code;
  std::string message;
};

/// A component of a library: the name of its storage (writers cut these at 31 characters) and
/// its full name.
struct ComponentName {
  std::string storage_name;
  std::string full_name;
};

}  // namespace altium_schlib
