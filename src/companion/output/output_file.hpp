// Writing results: all-or-nothing files in a directory opened once, and standard output.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/symbol.hpp"
#include "common/write_all.hpp"

namespace companion {

/// The most outputs written at once; more writers than this gain nothing and would leave
/// temporary files that an interrupting signal cannot find.
inline constexpr std::size_t most_writers = 256;

/// Makes SIGINT, SIGTERM and SIGHUP (each unless ignored) remove the temporary files being
/// written before the process ends as the signal's default action ends it (status 128+N in a
/// shell). Called once, before any output is written.
void remove_temporary_files_on_signals();

/// One output's content: bytes held whole, or a model whose text is made while it is written
/// (a symbol's preview SVG, render_symbol_svg's text byte for byte; a drawing's SVG or its
/// drawing document and a line feed), so that the text of a huge component, many times the
/// size of its file, is never held at once.
class Content {
 public:
  Content() = default;
  explicit Content(std::string bytes) : value_(std::move(bytes)) {}

  /// The preview SVG of `symbol`, made while it is written.
  [[nodiscard]] static Content preview_svg(altium_schlib::Symbol symbol) {
    Content content;
    content.value_ = std::move(symbol);
    return content;
  }

  /// The drawn SVG of `drawing`, made while it is written.
  [[nodiscard]] static Content drawn_svg(altium_schlib::Drawing drawing) {
    Content content;
    content.value_ = Drawn{std::move(drawing), Drawn::Form::svg};
    return content;
  }

  /// The drawing document of `drawing` as one line of JSON and a line feed, made while it is
  /// written.
  [[nodiscard]] static Content drawing_document(altium_schlib::Drawing drawing) {
    Content content;
    content.value_ = Drawn{std::move(drawing), Drawn::Form::document};
    return content;
  }

  /// A text that `write` makes and hands to its sink piece by piece while it is written; it stops
  /// once the sink has failed.
  [[nodiscard]] static Content made_by(std::function<void(altium_schlib::TextSink&)> write) {
    Content content;
    content.value_ = std::move(write);
    return content;
  }

  /// Writes it all to `fd` as write_all does: returns 0, or the errno of the failed write, after
  /// which nothing more is made or written. Throws std::bad_alloc when memory runs out while the
  /// text is made; what was written by then stays written.
  [[nodiscard]] int write_to(int fd) const;

 private:
  struct Drawn {
    altium_schlib::Drawing drawing;
    enum class Form : bool { svg, document } form;
  };
  std::variant<std::string, altium_schlib::Symbol, Drawn,
               std::function<void(altium_schlib::TextSink&)>>
      value_;
};

/// Standard output as every command writes it: after the first failed write nothing more is
/// written, and the error is kept for `finish` to report once, after the command's other errors.
class StandardOutput {
 public:
  void write(std::string_view text);
  /// Writes `content` as it is made. Throws std::bad_alloc when memory runs out while the SVG is
  /// made; what was written by then stays written.
  void write(const Content& content);
  [[nodiscard]] bool failed() const { return error_ != 0; }
  /// `status`; after a failed write, the error line "write stdout: {cause}" and `failed_status`.
  /// When the write failed because the reader of standard output has gone (`text LIB | head`),
  /// it ends the process as `cat` ends then instead: by SIGPIPE, without a message.
  [[nodiscard]] int finish(int status, int failed_status) const;

 private:
  void end_quietly_after_closed_pipe() const;

  int error_ = 0;
};

/// A directory that outputs are written into, opened once: every name check, temporary file
/// and rename is made relative to it, so that the path being replaced by another directory or
/// a symlink in the middle of a run changes nothing.
class OutputDirectory {
 public:
  /// Opens the directory at `path` (followed if it is a symlink). Fails with the cause
  /// "{strerror} (os error {errno})".
  [[nodiscard]] static std::expected<OutputDirectory, std::string> open(const std::string& path);

  /// Makes the directory at `path` with any missing parents, then opens it. Fails with the whole
  /// message: "create directory {path}: {cause}" or "open directory {path}: {cause}", the path
  /// quoted as messages quote paths.
  [[nodiscard]] static std::expected<OutputDirectory, std::string> make(const std::string& path);

  OutputDirectory(OutputDirectory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputDirectory& operator=(OutputDirectory&&) = delete;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  ~OutputDirectory();

  [[nodiscard]] int fd() const { return fd_; }

 private:
  explicit OutputDirectory(int fd) : fd_(fd) {}
  int fd_;
};

/// A file's identity: its device and inode.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileIdentity&) const = default;
};

/// The identity of the file that `name` in `directory` refers to, links followed; none when it
/// does not exist (or cannot be looked at).
[[nodiscard]] std::optional<FileIdentity> identity_of(const OutputDirectory& directory,
                                                      const std::string& name);
/// The identity of the file at `path`, links followed.
[[nodiscard]] std::optional<FileIdentity> identity_of(const std::string& path);

/// The input libraries of a run, taken by identity when the run starts, so that no output of
/// the run replaces one, whatever name or link leads to it.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& paths);

  /// None when `name` in `directory` is none of the inputs; else the error (ErrorCode::
  /// write_failed) "{shown}: is the input library {path}", the input's path quoted as
  /// `quote_path` quotes it. Checked before the output is written: the input is left whole.
  [[nodiscard]] std::optional<altium_schlib::Error> refuse(const OutputDirectory& directory,
                                                           const std::string& name,
                                                           const std::string& shown) const;

 private:
  std::map<FileIdentity, std::string> paths_;
};

/// Removes the directory at `path` when it is empty; a directory with anything in it, or one
/// already gone, is left as it is. For a folder that a run made and then wrote nothing into.
void remove_if_empty(const std::string& path);

/// A path given for one output, as the directory that holds it and the name inside it: "." for
/// a bare name, "/" at the root. A path ending in "/" has an empty name, which fails as a
/// directory.
struct OutputPath {
  std::string directory;
  std::string name;
};
[[nodiscard]] OutputPath split_output_path(const std::string& path);

/// Writes `content` as `name` in `directory`; `shown` is the output's path as the user gave it,
/// for messages. Where the name is a regular file or does not exist, the content goes to a new
/// file beside it that is renamed onto the name once complete, so that readers (a file
/// manager caching a thumbnail, a script watching the directory) see either the whole file or
/// none; a replaced file keeps its permission bits and, where the caller may, its owner; a
/// symlink is replaced, its target left alone. The temporary name is ".<name>.<pid>-<tag>.tmp",
/// the name cut to its first 200 bytes; `tag` (the job's number) keeps concurrent writers of
/// one process apart. Any other existing file (a device, a FIFO, a terminal, or a name inside
/// /proc such as /dev/stdout) is opened and written in place. On failure a temporary file is
/// removed and the name is left as it was. Fails with "write {shown}: {cause}", or "write
/// {shown}: Is a directory (os error 21)" for a directory.
[[nodiscard]] std::expected<void, altium_schlib::Error> write_output(
    const OutputDirectory& directory, const std::string& name, const std::string& shown,
    std::string_view content, std::size_t tag);

/// The same for a content that may be made while it is written. Throws std::bad_alloc when
/// memory runs out while making it, after removing the temporary file; the name is left as it
/// was, unless it is written in place.
[[nodiscard]] std::expected<void, altium_schlib::Error> write_output(
    const OutputDirectory& directory, const std::string& name, const std::string& shown,
    const Content& content, std::size_t tag);

/// The files that a run writes into `directory` (given as `out_dir`), one per input: each named
/// from its input's stem, made safe and distinct as `--all` names components, with `extension`;
/// its path as messages show it; and, where that file is one of the inputs, the error (ErrorCode::
/// write_failed) "{shown}: is the input {input_kind} {path}", to report instead of writing it.
struct OutputPerInput {
  std::vector<std::string> names{};
  std::vector<std::string> shown{};
  std::vector<std::optional<altium_schlib::Error>> refused{};
};
[[nodiscard]] OutputPerInput name_output_per_input(const OutputDirectory& directory, const std::string& out_dir,
                                                   const std::vector<std::string>& inputs,
                                                   std::string_view extension, std::string_view input_kind);

/// The whole content of the file `name` in the folder open as `directory` (AT_FDCWD: `name` is
/// a path), read until it ends; fails with the cause, "{strerror} (os error {errno})", or "more
/// than {most_bytes} bytes, the most a library may have" as soon as one byte more has arrived.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(int directory, const std::string& name,
                                                                      std::uint64_t most_bytes);

using common::write_all;

}  // namespace companion
