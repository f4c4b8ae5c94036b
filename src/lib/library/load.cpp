// Loading: the file read, the signature test, the working image and the component storages; and
// the two parse entries, each a library opened over the bytes and its first symbol's document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "cfb/compound_file.hpp"
#include "cfb/message.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "cfb/layout.hpp"
#include "lib/json/symbol_document.hpp"
#include "lib/library/library_state.hpp"
#include "lib/library/load.hpp"
#include "lib/library/read_file.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {
namespace {

using cfb::detail::message;

constexpr auto& compound_signature = cfb::layout::signature;
constexpr std::string_view bad_magic_message = "not an OLE2 compound document (bad magic)";

bool starts_with_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof compound_signature &&
         std::equal(std::begin(compound_signature), std::end(compound_signature), bytes.begin());
}

struct ReadFailure {
  std::string text;
  bool bad_magic = false;  // the first bytes are not the signature: the message is the open's
};

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The cause when a file holds more than `most_bytes`.
std::string too_large_cause(std::uint64_t most_bytes) {
  return "more than " + std::to_string(most_bytes) + " bytes, the most a library may have";
}

std::expected<detail::FileImage, ReadFailure> read_whole_file(const std::string& path,
                                                              std::uint64_t most_bytes) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(ReadFailure{common::os_error_text(errno)});

  // The signature is checked as soon as its bytes have arrived, before anything is allocated:
  // a device, a FIFO or a huge file that is no library fails at once instead of being read
  // without bound. A file shorter than the signature is read whole and fails in the open.
  std::uint8_t head[sizeof compound_signature];
  std::size_t head_size = 0;
  while (head_size < sizeof head) {
    const ssize_t count = ::read(file.fd, head + head_size, sizeof head - head_size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{common::os_error_text(errno)});
    }
    if (count == 0) break;
    head_size += static_cast<std::size_t>(count);
  }
  if (head_size == sizeof head && !starts_with_signature(head)) {
    return std::unexpected(ReadFailure{.text = {}, .bad_magic = true});
  }

  // The file's size is only a hint for the first allocation; the buffer grows with what read()
  // really delivers, so a file that changes while it is read is still read to its end. Whatever
  // the file is (a FIFO, a device, a file that grows), no more than `most_bytes` are held: one
  // byte more fails the read.
  struct stat status {};
  std::size_t capacity = 0;
  if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    if (static_cast<std::uint64_t>(status.st_size) > most_bytes) {
      return std::unexpected(ReadFailure{too_large_cause(most_bytes)});
    }
    capacity = static_cast<std::size_t>(status.st_size) + 1;
  }
  if (capacity < 8192) capacity = 8192;
  const std::size_t largest_capacity = static_cast<std::size_t>(most_bytes) + 1;

  detail::FileImage image;
  image.data.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
  if (!image.data) return std::unexpected(ReadFailure{"out of memory"});
  std::copy_n(head, head_size, image.data.get());
  image.size = head_size;
  if (head_size < sizeof head) return image;  // the end of the file came first

  for (;;) {
    if (image.size > most_bytes) return std::unexpected(ReadFailure{too_large_cause(most_bytes)});
    if (image.size == capacity) {
      const std::size_t grown = std::max(std::min(capacity * 2, largest_capacity), capacity + 1);
      auto* bigger = static_cast<std::uint8_t*>(std::realloc(image.data.get(), grown));
      if (bigger == nullptr) return std::unexpected(ReadFailure{"out of memory"});
      image.data.release();
      image.data.reset(bigger);
      capacity = grown;
    }
    const ssize_t count = ::read(file.fd, image.data.get() + image.size, capacity - image.size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{common::os_error_text(errno)});
    }
    if (count == 0) break;
    image.size += static_cast<std::size_t>(count);
  }
  if (image.size > most_bytes) return std::unexpected(ReadFailure{too_large_cause(most_bytes)});
  return image;
}

}  // namespace

namespace detail {

std::expected<FileImage, Error> read_library_file(std::string_view path,
                                                  std::uint64_t most_bytes) {
  const auto failure = [&](std::string_view cause) {
    return std::unexpected(Error{ErrorCode::read_failed,
                                 message("read .SchLib {}: {}", decode_utf8_lossy(path), cause)});
  };
  if (path.find('\0') != std::string_view::npos) {
    return failure("file name contained an unexpected NUL byte");
  }
  auto image = read_whole_file(std::string(path), most_bytes);
  if (!image && image.error().bad_magic) {
    return std::unexpected(Error{ErrorCode::not_a_library, std::string(bad_magic_message)});
  }
  if (!image) return failure(image.error().text);
  return std::move(*image);
}

std::expected<cfb::CompoundFile, Error> open_library(std::span<const std::uint8_t> bytes) {
  if (!starts_with_signature(bytes)) {
    return std::unexpected(Error{ErrorCode::not_a_library, std::string(bad_magic_message)});
  }

  auto compound = cfb::CompoundFile::open(cfb::working_image(bytes));
  if (!compound) {
    return std::unexpected(
        Error{ErrorCode::damaged_library, message("open OLE2: {}", compound.error().message)});
  }
  return std::move(*compound);
}

bool is_excluded_storage_name(std::string_view name) noexcept {
  return name.starts_with('\x01') || name == "Library" || name == "FileVersionInfo";
}

std::vector<cfb::ChildEntry> component_storages(const cfb::CompoundFile& library) {
  std::vector<cfb::ChildEntry> storages = library.root_children();
  std::erase_if(storages, [](const cfb::ChildEntry& child) {
    return (child.type != cfb::ObjectType::storage && child.type != cfb::ObjectType::root) ||
           is_excluded_storage_name(child.name);
  });
  return storages;
}

}  // namespace detail

std::expected<nlohmann::json, Error> parse_altium_schlib_path(std::string_view path) {
  return common::out_of_memory_as_error([path]() -> std::expected<nlohmann::json, Error> {
    auto image = detail::read_library_file(path);
    if (!image) return std::unexpected(std::move(image.error()));
    return parse_altium_schlib_bytes(image->bytes());
  });
}

std::expected<nlohmann::json, Error> parse_altium_schlib_bytes(
    std::span<const std::uint8_t> bytes) {
  return common::out_of_memory_as_error([bytes]() -> std::expected<nlohmann::json, Error> {
    // The first component needs no full names.
    const auto library = Library::State::open(bytes, Library::State::FullNames::skip);
    if (!library) return std::unexpected(library.error());
    if (library->components.empty()) {
      return std::unexpected(
          Error{ErrorCode::no_such_component, "no component storages found in SchLib"});
    }
    auto symbol = library->symbol(0);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    return detail::take_symbol_document(std::move(*symbol));
  });
}

}  // namespace altium_schlib
