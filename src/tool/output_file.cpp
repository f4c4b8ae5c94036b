#include "output_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.hpp"

namespace companion {
namespace {

// Of the 255 bytes a file name may have, the rest is left for ".", the process id, the tag, a
// retry number and ".tmp".
constexpr std::size_t longest_kept_name = 200;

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

// Writes into the existing file itself: a device, a FIFO, a terminal, /dev/stdout. A regular
// file reached through /proc is appended to, as a shell's ">>" would want and as its ">" has
// emptied it already.
int write_in_place(int directory, const std::string& name, std::string_view content) {
  const Descriptor file{::openat(directory, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return errno;
  struct stat status {};
  if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode)) {
    (void)::fcntl(file.fd, F_SETFL, O_APPEND);
  }
  const int error = write_all(file.fd, content);
  if (::close(file.fd) != 0 && error == 0) return errno;
  return error;
}

// Writes a new file beside `name` and renames it onto `name` once complete; `replaced` is what
// `name` is now, if it is a regular file, whose permission bits and owner the new file takes.
int write_and_rename(int directory, const std::string& name, std::string_view content,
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
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = stem;
    if (attempt > 0) temporary += '.' + std::to_string(attempt);
    temporary += ".tmp";
    fd = ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return errno;
  }

  int error = 0;
  if (replaced != nullptr) {
    // The owner first: changing it may clear the set-user-ID and set-group-ID bits. Only root
    // (or the owner, for a group it is in) may change it; otherwise the file becomes the caller's.
    (void)::fchown(fd, replaced->st_uid, replaced->st_gid);
    if (::fchmod(fd, replaced->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0) error = write_all(fd, content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(directory, temporary.c_str(), 0);
  return error;
}

}  // namespace

std::expected<OutputDirectory, std::string> OutputDirectory::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(altium_schlib::detail::os_error_text(errno));
  return OutputDirectory(fd);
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

OutputPath split_output_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::expected<void, altium_schlib::Error> write_output(const OutputDirectory& directory,
                                                       const std::string& name,
                                                       const std::string& shown,
                                                       std::string_view content, std::size_t tag) {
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
        altium_schlib::Error{"write " + shown + ": " + altium_schlib::detail::os_error_text(error)});
  }
  return {};
}

}  // namespace companion
