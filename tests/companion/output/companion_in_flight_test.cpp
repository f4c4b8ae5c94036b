// The companion while an output is complete but not yet renamed into place, held there by a
// preloaded renameat(): a signal then leaves no temporary file behind, and the output
// directory being swapped for a symlink sends nothing elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::library_with_pins;
using companion_test::read_file;
using companion_test::ScratchDirectory;

/// Starts the companion with renameat() held until `release` exists; its standard output and
/// error go to /dev/null. Returns its process id.
pid_t start_held(const std::vector<std::string>& arguments, const fs::path& release) {
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {
      "/usr/bin/env", "LD_PRELOAD=" HOLD_RENAME_PATH, "HOLD_RENAME_UNTIL=" + release.string(),
      // The preloaded library comes before a sanitizer's runtime.
      std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") +
          ":verify_asan_link_order=0",
      COMPANION_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

/// Whether a hidden (temporary) file appears in `directory` within ten seconds.
bool temporary_file_appears(const ScratchDirectory& scratch, const std::string& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& entry : scratch.entries(directory)) {
      if (entry.starts_with(".")) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(CompanionInFlight, ASignalLeavesNoTemporaryFile) {
  const ScratchDirectory scratch;
  std::vector<std::string> libraries;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "lib" + std::to_string(i);
    libraries.push_back(scratch.write("in/" + name + ".SchLib", library_with_pins(name, 1, 1)));
  }
  struct Row {
    int signal_number;
    std::vector<std::string> arguments;
  };
  const std::string out = (scratch.path() / "out").string();
  const std::vector<Row> rows = {
      {SIGTERM, {"svg", "--preview", "--out-dir", out}},
      {SIGINT, {"json", "--out-dir", out}},
      {SIGHUP, {"png", "--preview", "--out-dir", out}},
      {SIGTERM, {"svg", "--preview", "-o", out + "/one.svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments[1] + " " +
                 ::strsignal(row.signal_number));
    fs::create_directories(out);
    std::vector<std::string> arguments = row.arguments;
    if (std::find(arguments.begin(), arguments.end(), "-o") != arguments.end()) {
      arguments.push_back(libraries.front());
    } else {
      arguments.insert(arguments.end(), libraries.begin(), libraries.end());
    }
    const pid_t pid = start_held(arguments, scratch.path() / "never");
    ASSERT_GT(pid, 0);
    const bool appeared = temporary_file_appears(scratch, "out");
    ::kill(pid, row.signal_number);
    const int status = wait_status(pid);
    ASSERT_TRUE(appeared);
    // Ended by the signal itself, as a shell expects (status 128+N).
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number) << status;
    EXPECT_EQ(scratch.entries("out"), std::vector<std::string>{});
    fs::remove_all(out);
  }
}

// The output directory is opened once: moved away and replaced by a symlink to another
// directory while the first output waits to be renamed, it still receives every output.
TEST(CompanionInFlight, SwappingTheOutputDirectoryChangesNothing) {
  const ScratchDirectory scratch;
  std::vector<std::string> arguments = {"svg", "--preview", "--out-dir", (scratch.path() / "out").string()};
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "lib" + std::to_string(i);
    arguments.push_back(scratch.write("in/" + name + ".SchLib", library_with_pins(name, 1, 1)));
    expected.push_back(name + ".svg");
  }
  std::sort(expected.begin(), expected.end());
  const fs::path release = scratch.path() / "release";
  const pid_t pid = start_held(arguments, release);
  ASSERT_GT(pid, 0);
  const bool appeared = temporary_file_appears(scratch, "out");
  fs::rename(scratch.path() / "out", scratch.path() / "moved");
  fs::create_directory(scratch.path() / "elsewhere");
  fs::create_directory_symlink("elsewhere", scratch.path() / "out");
  scratch.write("release", std::string());
  const int status = wait_status(pid);
  ASSERT_TRUE(appeared);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(scratch.entries("moved"), expected);
  EXPECT_EQ(scratch.entries("elsewhere"), std::vector<std::string>{});
}

}  // namespace
