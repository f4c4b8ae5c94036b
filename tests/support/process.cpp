/*
 * Runs a program as a child process with stdin read from /dev/null, collecting its stdout and
 * stderr through two pipes. It reports the exit status or terminating signal and the peak resident
 * size. The parent polls both pipes until each reaches end of file, then reaps the child. With
 * close_stdout_early, the stdout read end is closed before forking, so the child writes to a pipe
 * that has no reader.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace test_support {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          bool close_stdout_early) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program. The dup2 copies do not carry the
  // flag, so the child's standard descriptors stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The read end is closed before fork so the child inherits no reader either, and its stdout
  // writes fail with SIGPIPE or EPIPE.
  if (close_stdout_early) ::close(out_pipe[0]);

  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProcessResult result;
  // poll ignores entries with a negative fd, which is how the closed stdout is left out.
  std::array<pollfd, 2> fds{pollfd{close_stdout_early ? -1 : out_pipe[0], POLLIN, 0},
                            pollfd{err_pipe[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.standard_output, &result.standard_error};
  int open_count = close_stdout_early ? 1 : 2;
  std::array<char, 65536> buffer{};
  while (open_count > 0) {
    // A failed poll, for example one interrupted by a signal, is simply retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A read of 0 at end of file, or a failing read, closes that pipe and drops it from the
      // count.
      const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (count > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }

  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // On Linux, ru_maxrss is reported in kibibytes.
  result.peak_kib = usage.ru_maxrss;
  // A status that is neither an exit nor a signal leaves both fields at their defaults.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test_support
