#include "companion/output/output_file.hpp"
#include "companion/output/pieces.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "altium_schlib/canvas.hpp"
#include "common/error_sink.hpp"
#include "common/os_error.hpp"
#include "companion/output/file_names.hpp"
#include "companion/output/path_text.hpp"

namespace companion {
namespace {

// Of the 255 bytes a file name may have, the rest is left for ".", the process id, the tag, a
// retry number and ".tmp".
constexpr std::size_t longest_kept_name = 200;

// The temporary files being written, in a fixed table that a signal handler can walk: on
// SIGINT, SIGTERM or SIGHUP they are removed before the process ends as the signal asks.
//
// A file is made and entered in the table together, in a section that a handler waits for
// (on another thread) or that keeps the signals blocked (on its own thread); once the handler
// has begun, no file is made, so none can appear after its sweep. Renaming or removing a file
// needs no such care: the handler's unlink of a name that is gone fails harmlessly.
struct InFlight {
  std::atomic<int> state{0};  // free, claimed (being filled), armed
  int directory = -1;
  char name[256]{};
};
constexpr int slot_free = 0;
constexpr int slot_claimed = 1;
constexpr int slot_armed = 2;
std::array<InFlight, most_writers> in_flight;
std::atomic<bool> closing{false};
std::atomic<int> making{0};  // threads inside the section that makes and enters a file
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr std::array<int, 3> cleanup_signals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_in_flight_and_end(int signal_number) {
  closing.store(true);
  while (making.load() != 0) ::sched_yield();
  for (InFlight& slot : in_flight) {
    if (slot.state.load() == slot_armed) ::unlinkat(slot.directory, slot.name, 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns: the default action, its status
}

// The signals blocked for the section in which a file is made and entered.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal_number : cleanup_signals) ::sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

// Makes the file `name` in `directory` (O_EXCL) and enters it in the table as `slot`. Returns
// the descriptor, or -1 with errno set; EINTR once the process is ending on a signal.
int make_in_flight(int directory, const std::string& name, InFlight*& slot) {
  const BlockedSignals blocked;
  making.fetch_add(1);
  struct Leave {
    ~Leave() { making.fetch_sub(1); }
  } leave;
  if (closing.load()) {
    errno = EINTR;
    return -1;
  }
  if (slot == nullptr) {
    for (InFlight& candidate : in_flight) {
      int expected = slot_free;
      if (candidate.state.compare_exchange_strong(expected, slot_claimed)) {
        slot = &candidate;
        break;
      }
    }
  }
  const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 && slot != nullptr && name.size() < sizeof slot->name) {
    const int saved = errno;
    slot->directory = directory;
    name.copy(slot->name, name.size());
    slot->name[name.size()] = '\0';
    slot->state.store(slot_armed);
    errno = saved;
  }
  return fd;
}

// The slot of one temporary file, free again once the file is renamed or removed (or was
// never made, also when building its name ran out of memory).
struct Slot {
  InFlight* slot = nullptr;
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (slot != nullptr) slot->state.store(slot_free);
  }
};

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A name that stands for a process's open file rather than for a file of its own: anything in
// /proc (/proc/self/fd/1), or a symlink into it (/dev/stdout, /dev/fd/1). Replacing it would
// need a temporary file in /proc or replace the link in /dev; it is written in place instead.
bool names_an_open_file(int directory, const std::string& name) {
  struct statfs filesystem {};
  if (::fstatfs(directory, &filesystem) == 0 && filesystem.f_type == PROC_SUPER_MAGIC) return true;
  char target[6];
  const ssize_t length = ::readlinkat(directory, name.c_str(), target, sizeof target);
  return length == sizeof target && std::string_view(target, sizeof target) == "/proc/";
}

// Writes a file's content to the descriptor given: 0, or the errno of the failed write.
using WriteContent = std::function<int(int)>;

// Writes into the existing file itself: a device, a FIFO, a terminal, /dev/stdout. A regular
// file reached through /proc is appended to, as a shell's ">>" would want and as its ">" has
// emptied it already.
int write_in_place(int directory, const std::string& name, const WriteContent& write_content) {
  const Descriptor file{::openat(directory, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return errno;
  struct stat status {};
  if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode)) {
    (void)::fcntl(file.fd, F_SETFL, O_APPEND);
  }
  const int error = write_content(file.fd);
  if (::close(file.fd) != 0 && error == 0) return errno;
  return error;
}

// Writes a new file beside `name` and renames it onto `name` once complete; `replaced` is what
// `name` is now, if it is a regular file, whose permission bits and owner the new file takes.
int write_and_rename(int directory, const std::string& name, const WriteContent& write_content,
                     std::size_t tag, const struct stat* replaced) {
  // Names are appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string at -O3.
  std::string stem = ".";
  // Cut, so that the temporary name fits in a directory entry wherever the target's name does.
  stem += name.substr(0, longest_kept_name);
  stem += '.';
  stem += std::to_string(::getpid());
  stem += '-';
  stem += std::to_string(tag);

  // O_EXCL: never write into a file someone else made; a leftover of a killed run with the same
  // process id is stepped around.
  std::string temporary;
  Slot slot;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = stem;
    if (attempt > 0) temporary += '.' + std::to_string(attempt);
    temporary += ".tmp";
    fd = make_in_flight(directory, temporary, slot.slot);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return errno;
  }

  int error = 0;
  if (replaced != nullptr) {
    // The owner first: changing it may clear the set-user-ID and set-group-ID bits. Only root
    // (or the owner, for a group it is in) may change it; otherwise the file becomes the caller's.
    (void)::fchown(fd, replaced->st_uid, replaced->st_gid);
    if (::fchmod(fd, replaced->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0) {
    try {
      error = write_content(fd);
    } catch (...) {
      // Memory ran out while the content was made: no partial file is left behind.
      ::close(fd);
      ::unlinkat(directory, temporary.c_str(), 0);
      throw;
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(directory, temporary.c_str(), 0);
  return error;
}

}  // namespace

void remove_temporary_files_on_signals() {
  for (const int signal_number : cleanup_signals) {
    struct sigaction action {};
    // A signal ignored by whoever started the run (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = remove_in_flight_and_end;
    ::sigemptyset(&action.sa_mask);
    for (const int other : cleanup_signals) ::sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

std::expected<OutputDirectory, std::string> OutputDirectory::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(common::os_error_text(errno));
  return OutputDirectory(fd);
}

std::expected<OutputDirectory, std::string> OutputDirectory::make(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    return std::unexpected("create directory " + quote_path(path) + ": " +
                           common::os_error_text(error.value()));
  }
  auto directory = open(path);
  if (!directory) {
    return std::unexpected("open directory " + quote_path(path) + ": " + directory.error());
  }
  return directory;
}

OutputDirectory::~OutputDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileIdentity> identity_of(const OutputDirectory& directory, const std::string& name) {
  struct stat status {};
  if (name.empty() || ::fstatat(directory.fd(), name.c_str(), &status, 0) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

InputFiles::InputFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const auto identity = identity_of(path)) paths_.emplace(*identity, path);
  }
}

std::optional<altium_schlib::Error> InputFiles::refuse(const OutputDirectory& directory,
                                                       const std::string& name,
                                                       const std::string& shown) const {
  if (paths_.empty()) return std::nullopt;
  const auto output = identity_of(directory, name);
  if (!output) return std::nullopt;
  const auto input = paths_.find(*output);
  if (input == paths_.end()) return std::nullopt;
  return altium_schlib::Error{altium_schlib::ErrorCode::write_failed,
                              shown + ": is the input library " + quote_path(input->second)};
}

void remove_if_empty(const std::string& path) {
  // rmdir(2) removes only an empty directory: a folder that holds anything stays.
  (void)::rmdir(path.c_str());
}

OutputPath split_output_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void StandardOutput::write(std::string_view text) {
  if (error_ == 0) error_ = write_all(STDOUT_FILENO, text);
}

void StandardOutput::write(const Content& content) {
  if (error_ == 0) error_ = content.write_to(STDOUT_FILENO);
}

void StandardOutputSink::write(std::string_view piece) { out_->write(piece); }

bool StandardOutputSink::failed() const noexcept { return out_->failed(); }

void StandardOutput::end_quietly_after_closed_pipe() const {
  if (error_ != EPIPE) return;
  // The program ignores SIGPIPE so that a write fails instead; here the signal's own ending is
  // wanted.
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

int StandardOutput::finish(int status, int failed_status) const {
  if (error_ == 0) return status;
  end_quietly_after_closed_pipe();
  return common::report_error(common::write_stdout_message(error_), failed_status);
}

int Content::write_to(int fd) const {
  if (const auto* bytes = std::get_if<std::string>(&value_)) return write_all(fd, *bytes);
  // Writes each piece to the file; the first error stops the drawing.
  struct FileSink final : altium_schlib::TextSink {
    int file;
    int error = 0;
    explicit FileSink(int fd) : file(fd) {}
    void write(std::string_view piece) override { error = write_all(file, piece); }
    [[nodiscard]] bool failed() const noexcept override { return error != 0; }
  } sink(fd);
  if (const auto* symbol = std::get_if<altium_schlib::Symbol>(&value_)) {
    altium_schlib::render_symbol_svg(*symbol, sink);
    return sink.error;
  }
  if (const auto* write = std::get_if<std::function<void(altium_schlib::TextSink&)>>(&value_)) {
    (*write)(sink);
    return sink.error;
  }
  const Drawn& drawn = std::get<Drawn>(value_);
  if (drawn.form == Drawn::Form::svg) {
    altium_schlib::render_drawing_svg(drawn.drawing, sink);
    return sink.error;
  }
  altium_schlib::write_drawing_document(drawn.drawing, sink);
  if (sink.error == 0) sink.write("\n");
  return sink.error;
}

namespace {

std::expected<void, altium_schlib::Error> write_output_with(const OutputDirectory& directory,
                                                            const std::string& name,
                                                            const std::string& shown,
                                                            const WriteContent& content,
                                                            std::size_t tag) {
  int error = 0;
  struct stat status {};
  if (name.empty() || name == "." || name == "..") {
    error = EISDIR;
  } else if (::fstatat(directory.fd(), name.c_str(), &status, 0) != 0) {
    // Missing, or a dangling symlink, which is replaced like a file.
    error = names_an_open_file(directory.fd(), name)
                ? write_in_place(directory.fd(), name, content)
                : write_and_rename(directory.fd(), name, content, tag, nullptr);
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(status.st_mode) || names_an_open_file(directory.fd(), name)) {
    error = write_in_place(directory.fd(), name, content);
  } else {
    error = write_and_rename(directory.fd(), name, content, tag, &status);
  }
  if (error != 0) {
    return std::unexpected(
        altium_schlib::Error{altium_schlib::ErrorCode::write_failed,
                             "write " + shown + ": " + common::os_error_text(error)});
  }
  return {};
}

}  // namespace

std::expected<void, altium_schlib::Error> write_output(const OutputDirectory& directory,
                                                       const std::string& name,
                                                       const std::string& shown,
                                                       std::string_view content, std::size_t tag) {
  return write_output_with(directory, name, shown,
                           [content](int fd) { return write_all(fd, content); }, tag);
}

std::expected<void, altium_schlib::Error> write_output(const OutputDirectory& directory,
                                                       const std::string& name,
                                                       const std::string& shown,
                                                       const Content& content, std::size_t tag) {
  return write_output_with(directory, name, shown,
                           [&content](int fd) { return content.write_to(fd); }, tag);
}

OutputPerInput name_output_per_input(const OutputDirectory& directory, const std::string& out_dir,
                                     const std::vector<std::string>& inputs, std::string_view extension,
                                     std::string_view input_kind) {
  OutputPerInput outputs;
  std::map<FileIdentity, std::size_t> input_by_identity;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const auto identity = identity_of(inputs[i])) input_by_identity.emplace(*identity, i);
  }
  FileNamer namer{std::string(extension)};
  for (const std::string& input : inputs) {
    const std::string name = namer.name(std::filesystem::path(input).stem().string()).front();
    const std::string shown = quote_path((std::filesystem::path(out_dir) / name).string());
    std::optional<altium_schlib::Error> refused;
    if (const auto output = identity_of(directory, name)) {
      if (const auto same = input_by_identity.find(*output); same != input_by_identity.end()) {
        refused = altium_schlib::Error{altium_schlib::ErrorCode::write_failed,
                                       shown + ": is the input " + std::string(input_kind) + " " +
                                           quote_path(inputs[same->second])};
      }
    }
    outputs.names.push_back(name);
    outputs.shown.push_back(shown);
    outputs.refused.push_back(std::move(refused));
  }
  return outputs;
}

std::expected<std::string, std::string> read_whole_file(int directory, const std::string& name,
                                                        std::uint64_t most_bytes) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(common::os_error_text(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(common::os_error_text(error));
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > most_bytes) {
      ::close(fd);
      return std::unexpected("more than " + std::to_string(most_bytes) + " bytes, the most a library may have");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace companion
