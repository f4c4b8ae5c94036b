// A small pool of worker threads for running one task per library.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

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

}  // namespace companion
