// A small pool of worker threads for running one task per library (or per component).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>

#include "companion/batch/progress_line.hpp"

namespace companion {

/// Runs `task(i)` for every i below `count` on `workers` threads (never more than there are
/// tasks), each thread taking the next index when it is free. Meanwhile, on the calling thread,
/// calls `finished(i)` for every i in increasing order as soon as tasks 0 to i are all done, and
/// `waiting(done)` every `tick` while it waits, with the number of tasks done. A task's writes
/// are visible to `finished` for its index. Returns when every task is done. With one task or
/// one worker, or when no thread can be started, the calling thread runs each task and then
/// its `finished`; a thread that cannot start never ends the process. `task` must not throw.
void run_tasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task,
               const std::function<void(std::size_t)>& finished,
               const std::function<void(std::size_t)>& waiting, std::chrono::milliseconds tick);

/// The number of workers for `count` tasks: one per processor, but not more than the tasks.
[[nodiscard]] unsigned worker_count(std::size_t count);

/// The one runner of a batch over libraries: runs `task(i)` for each of `count` libraries on one
/// worker per processor (at most `most_workers`), with the progress line of the batch on
/// standard error: `finished(i, progress)` for every i in order, as for `run_tasks`, reporting
/// its errors through `progress` (and erasing it before writing to standard output); the line
/// counts i + 1 done after it, and the components of `components` when given.
void run_library_tasks(
    std::size_t count, const std::function<void(std::size_t)>& task,
    const std::function<void(std::size_t, ProgressLine& progress)>& finished,
    unsigned most_workers = std::numeric_limits<unsigned>::max(),
    const ComponentCount* components = nullptr);

}  // namespace companion
