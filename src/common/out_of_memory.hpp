// Running out of memory as an error value, for the library's entries and the programs' work.
#pragma once

#include <expected>
#include <new>
#include <utility>

#include "altium_schlib/error.hpp"

namespace common {

/// Runs `work` (a whole unit of work returning std::expected<T, altium_schlib::Error>) and
/// returns its result. Running out of memory is the one failure that arrives as an exception,
/// std::bad_alloc from a container; here it becomes the error "out of memory", a text short
/// enough to need no memory. What the work held is released on the way without allocating.
///
/// Platform seam: a build without exceptions (WebAssembly's libc++) cannot catch, and there
/// running out of memory ends the module, as the allocation itself aborts.
template <typename Work>
auto out_of_memory_as_error(Work&& work) -> decltype(std::forward<Work>(work)()) {
#if !defined(__cpp_exceptions)
  return std::forward<Work>(work)();
#else
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        altium_schlib::Error{altium_schlib::ErrorCode::out_of_memory, "out of memory"});
  }
#endif
}

}  // namespace common
