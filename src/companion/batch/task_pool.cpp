#include "companion/batch/task_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace companion {

unsigned worker_count(std::size_t count) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::size_t>(count, 1, processors));
}

void run_tasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task,
               const std::function<void(std::size_t)>& finished,
               const std::function<void(std::size_t)>& waiting, std::chrono::milliseconds tick) {
  // One task, or one worker: the calling thread does the work, and no thread is started.
  const auto run_here = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
      finished(i);
    }
  };
  if (count <= 1 || workers <= 1) {
    run_here();
    return;
  }

  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> done(count, false);  // guarded by mutex
  std::size_t done_count = 0;            // guarded by mutex

  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      task(i);
      {
        const std::lock_guard lock(mutex);
        done[i] = true;
        ++done_count;
      }
      changed.notify_one();
    }
  };
  std::vector<std::jthread> threads;
  const std::size_t thread_count = std::min<std::size_t>(workers, count);
  threads.reserve(thread_count);
  for (std::size_t t = 0; t < thread_count; ++t) {
    // A thread that cannot start (a limit on processes or on memory) is done without: the
    // threads already running take all the work, or else the calling thread does.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) {
    run_here();
    return;
  }

  std::unique_lock lock(mutex);
  for (std::size_t reported = 0; reported < count;) {
    if (done[reported]) {
      // finished() may write to a slow terminal: the workers go on meanwhile.
      lock.unlock();
      finished(reported++);
      lock.lock();
      continue;
    }
    if (!changed.wait_for(lock, tick, [&] { return done[reported]; })) {
      const std::size_t snapshot = done_count;
      lock.unlock();
      waiting(snapshot);
      lock.lock();
    }
  }
}

void run_library_tasks(std::size_t count, const std::function<void(std::size_t)>& task,
                       const std::function<void(std::size_t, ProgressLine& progress)>& finished,
                       unsigned most_workers, const ComponentCount* components) {
  ProgressLine progress(count);
  run_tasks(
      count, std::min(worker_count(count), most_workers), task,
      [&](std::size_t i) {
        finished(i, progress);
        progress.update(i + 1, components);
      },
      [&](std::size_t done) { progress.update(done, components); }, std::chrono::milliseconds(100));
}

}  // namespace companion
