#include "output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "os_error.hpp"

namespace companion {
namespace {

// Of the 255 bytes a file name may have, the rest is left for ".", the process id, the tag, a
// retry number and ".tmp".
constexpr std::size_t longest_kept_name = 200;

}  // namespace

std::expected<void, altium_schlib::Error> write_file_atomically(const std::string& path,
                                                                std::string_view content,
                                                                std::size_t tag) {
  const auto failure = [&](int error_number) {
    return std::unexpected(altium_schlib::Error{
        "write " + path + ": " + common::os_error_text(error_number)});
  };
  const std::filesystem::path target(path);
  // Names are appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string at -O3.
  std::string hidden_name = ".";
  // Cut, so that the temporary name fits in a directory entry wherever the target's name does.
  hidden_name += target.filename().string().substr(0, longest_kept_name);
  std::string stem = (target.parent_path() / hidden_name).string();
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
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return failure(errno);
  }

  int error = write_all(fd, content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  return {};
}

}  // namespace companion
