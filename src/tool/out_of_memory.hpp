// Running out of memory as a failure of one piece of work: a task on the pool must not throw,
// and a command reports it as its own error rather than ending the process.
#pragma once

#include <new>

namespace companion {

/// What `work()` returns, or, when it runs out of memory, what `on_out_of_memory()` returns
/// (converted to the same type): the failure of that work alone.
template <typename Work, typename OnOutOfMemory>
auto out_of_memory_as(Work&& work, OnOutOfMemory&& on_out_of_memory) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return on_out_of_memory();
  }
}

}  // namespace companion
