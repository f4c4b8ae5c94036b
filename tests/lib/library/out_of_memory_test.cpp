// Running out of memory: under every address-space limit of a sweep, the parse entries end in
// a document or the error "out of memory", the renderer in its text or std::bad_alloc, and the
// command in its drawing or "Error: out of memory"; never in a signal. Each run is a forked
// child (or a child process for the command) with RLIMIT_AS set.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "support/cfb_builder.hpp"
#include "support/process.hpp"
#include "support/record_builder.hpp"
#include "support/sanitizer.hpp"
#include "support/temp_file.hpp"

#if defined(TEST_SUPPORT_SANITIZED)
// A sanitizer's allocator reserves far more address space than any limit of the sweep.
#define ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK 0
#else
#define ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK 1
#endif

namespace {

// Why the sweeps of address-space limits skip in a sanitizer build.
constexpr const char* no_address_limits =
    "a sanitizer's allocator reserves far more address space than any limit of the sweep";

using namespace std::string_view_literals;
using test_support::build_cfb;
using test_support::storage;
using test_support::stream;
using test_support::temp_file_with;

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// How a run ended.
enum class Ending : char {
  drawn = 'D',          // a document, and its drawing
  out_of_memory = 'M',  // the parse's error "out of memory" (the command's "Error: out of memory")
  bad_alloc = 'B',      // a document, and std::bad_alloc from the renderer
  refused = 'R',        // the error the parse gives when memory suffices
  other = '?',          // anything else: a failure of the test, with `detail` saying what
};

struct Run {
  Ending ending = Ending::other;
  std::string detail;
};

const char* name_of(Ending ending) {
  switch (ending) {
    case Ending::drawn: return "document";
    case Ending::out_of_memory: return "out of memory";
    case Ending::bad_alloc: return "bad_alloc";
    case Ending::refused: return "refused";
    case Ending::other: break;
  }
  return "other";
}

void PrintTo(Ending ending, std::ostream* out) { *out << name_of(ending); }

// About 100,000 pin records of 5 bytes, the least a record can take, in a library of about
// 512 KiB: each pin becomes a document object about 200 times its size in the file.
const std::vector<std::uint8_t>& many_pins_library() {
  static const std::vector<std::uint8_t> bytes = [] {
    test_support::DataStream data;
    for (int i = 0; i < 100'000; ++i) data.frame("\x02"sv);
    return build_cfb(storage("", {storage("BIG", {stream("Data", data.bytes)})})).bytes;
  }();
  return bytes;
}

// Names of 30 characters, too long to be held inside a string object.
std::string directory_name(int index) { return std::string(23, 'S') + std::to_string(1'000'000 + index); }

// A library whose directory holds 130,000 storages (16 MiB of entries), the first of them
// without a Data stream, written to a file by a child process: the builder's garbage stays in
// that process, so the heap that the sweep's children inherit has no room for the parse.
std::string large_directory_file() {
  const std::string path = testing::TempDir() + "out_of_memory_" + std::to_string(::getpid()) +
                           "_directory.SchLib";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<test_support::CfbNode> storages;
    storages.reserve(130'000);
    for (int i = 0; i < 130'000; ++i) storages.push_back(storage(directory_name(i)));
    const auto bytes = build_cfb(storage("", std::move(storages))).bytes;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return path;
}

using Parse = std::function<std::expected<nlohmann::json, altium_schlib::Error>()>;

// A run's own refusal once its work is done, told by its text.
std::unexpected<altium_schlib::Error> refused(std::string text) {
  return std::unexpected(altium_schlib::Error{altium_schlib::ErrorCode::too_large, std::move(text)});
}

// What a parse may fail with besides "out of memory".
struct Errors {
  std::string out_of_memory{};  // another text for running out of memory
  std::string refusal{};        // the parse's failure when memory suffices
};

// Child side: writes how the run ended and ends the child at once, so nothing is released.
[[noreturn]] void report_and_exit(int fd, Ending ending, std::string_view detail = {},
                                  std::string_view more = {}) {
  char report[256] = {static_cast<char>(ending)};
  std::size_t size = 1;
  size += detail.copy(report + size, sizeof report - size);
  size += more.copy(report + size, sizeof report - size);
  ::_exit(::write(fd, report, size) == static_cast<ssize_t>(size) ? 0 : 3);
}

// Child side: the result of a parse, rendered when it is a document. Errors other than those
// expected are reported with their text. The child ends where it reports, so a document is
// never released: that is the caller's business.
[[noreturn]] void parse_render_and_report(const Parse& parse, const Errors& errors, int fd) {
  const auto finish = [fd](Ending ending, std::string_view detail = {},
                           std::string_view more = {}) {
    report_and_exit(fd, ending, detail, more);
  };
  try {
    const auto result = parse();
    if (!result) {
      const std::string_view message = result.error().message;
      if ((result.error().code == altium_schlib::ErrorCode::out_of_memory &&
           message == "out of memory") ||
          message == errors.out_of_memory) {
        finish(Ending::out_of_memory);
      }
      finish(message == errors.refusal ? Ending::refused : Ending::other, message);
    }
    try {
      const std::string svg = altium_schlib::render_symbol_svg(*result);
      finish(svg.ends_with("</svg>\n") ? Ending::drawn : Ending::other, "a truncated drawing");
    } catch (const std::bad_alloc&) {
      finish(Ending::bad_alloc);
    }
  } catch (const std::exception& escaped) {
    finish(Ending::other, "escaped from the parse: ", escaped.what());
  }
  report_and_exit(fd, Ending::other, "unreachable");
}

// Runs `work` in a forked child after `limit_memory` has set the child's limit; `work` reports
// on the descriptor it is given and ends the child.
Run run_forked(const std::function<void()>& limit_memory,
               const std::function<void(int fd)>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {Ending::other, std::string("pipe: ") + std::strerror(errno)};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    limit_memory();
    work(fds[1]);
    report_and_exit(fds[1], Ending::other, "the work did not report");
  }
  ::close(fds[1]);
  char report[256];
  std::size_t size = 0;
  for (ssize_t count; (count = ::read(fds[0], report + size, sizeof report - size)) > 0;) {
    size += static_cast<std::size_t>(count);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return {Ending::other, "signal " + std::to_string(WTERMSIG(status))};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || size == 0) {
    return {Ending::other, "exit status " + std::to_string(WEXITSTATUS(status))};
  }
  return {static_cast<Ending>(report[0]), std::string(report + 1, size - 1)};
}

// Runs `parse` in a forked child after `limit_memory` has set the child's limit.
Run run_limited_in_child(const std::function<void()>& limit_memory, const Parse& parse,
                         const Errors& errors) {
  return run_forked(limit_memory, [&](int fd) { parse_render_and_report(parse, errors, fd); });
}

void limit_address_space(std::size_t limit) {
  const rlimit address_space{limit, limit};
  if (::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(4);
}

Run run_in_child(std::size_t limit, const Parse& parse, const Errors& errors = {}) {
  return run_limited_in_child([limit] { limit_address_space(limit); }, parse, errors);
}

// Child side: opens `library`, reads its first symbol and draws it, each result released before
// the report, also after std::bad_alloc: releasing a symbol must not need memory.
[[noreturn]] void draw_symbol_release_and_report(std::span<const std::uint8_t> library, int fd) {
  Ending ending = Ending::other;
  std::string detail;
  try {
    const auto handle = altium_schlib::Library::open_bytes(library);
    const auto symbol = handle ? handle->symbol(altium_schlib::first_component)
                               : std::expected<altium_schlib::Symbol, altium_schlib::Error>(
                                     std::unexpected(handle.error()));
    if (!symbol) {
      ending = symbol.error().code == altium_schlib::ErrorCode::out_of_memory ? Ending::out_of_memory
                                                                              : Ending::other;
      detail = symbol.error().message;
    } else {
      try {
        const std::string svg = altium_schlib::render_symbol_svg(*symbol);
        ending = svg.ends_with("</svg>\n") ? Ending::drawn : Ending::other;
        if (ending == Ending::other) detail = "a truncated drawing";
      } catch (const std::bad_alloc&) {
        ending = Ending::bad_alloc;
      }
    }
  } catch (const std::exception& escaped) {
    ending = Ending::other;
    detail = escaped.what();
  }
  report_and_exit(fd, ending, detail);
}

// The child's allocations from this one on fail (counted from 0), as when memory has run out
// for good; negative: none fails.
long failing_allocation = -1;

Run run_command(std::size_t limit, const std::string& path) {
  const auto result = test_support::run_process(
      "/bin/sh", {"-c", "ulimit -v " + std::to_string(limit / 1024) + " && exec \"$0\" \"$1\"",
                  CLI_PATH, path});
  if (result.signal != 0) return {Ending::other, "signal " + std::to_string(result.signal)};
  if (result.exit_status == 0 && result.standard_error.empty() &&
      result.standard_output.ends_with("</svg>\n")) {
    return {Ending::drawn, {}};
  }
  if (result.exit_status == 1 && result.standard_output.empty() &&
      result.standard_error == "Error: out of memory\n") {
    return {Ending::out_of_memory, {}};
  }
  return {Ending::other, "exit status " + std::to_string(result.exit_status) + ", " +
                             std::to_string(result.standard_output.size()) +
                             " bytes of output, standard error: " + result.standard_error};
}

/// Runs `run` under limits from `first` to `last` MiB in steps of `step` MiB; fails on every
/// ending of kind `other`, and prints the limits giving each ending as ranges.
std::vector<Ending> sweep(std::size_t first, std::size_t last, std::size_t step,
                          const std::function<Run(std::size_t)>& run) {
  std::vector<Ending> endings;
  std::string ranges;
  for (std::size_t limit = first; limit <= last; limit += step) {
    const Run outcome = run(limit * mebibyte);
    EXPECT_NE(outcome.ending, Ending::other) << "limit " << limit << " MiB: " << outcome.detail;
    if (endings.empty() || endings.back() != outcome.ending) {
      if (!endings.empty()) ranges += "-" + std::to_string(limit - step) + " MiB; ";
      ranges += std::string(name_of(outcome.ending)) + " " + std::to_string(limit);
    }
    endings.push_back(outcome.ending);
  }
  std::cout << "limits giving each ending: " << ranges << "-" << last << " MiB\n";
  return endings;
}

// 12 to 172 MiB in steps of 4: from the failure of the first allocations to a document drawn.
constexpr std::size_t sweep_first = 12, sweep_last = 172, sweep_step = 4;

void expect_full_range(const std::vector<Ending>& endings) {
  ASSERT_FALSE(endings.empty());
  EXPECT_EQ(endings.front(), Ending::out_of_memory);
  EXPECT_EQ(endings.back(), Ending::drawn);
}

TEST(OutOfMemory, BytesEntryUnderEachLimit) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const auto& library = many_pins_library();
  expect_full_range(sweep(sweep_first, sweep_last, sweep_step, [&](std::size_t limit) {
    return run_in_child(
        limit, [&] { return altium_schlib::parse_altium_schlib_bytes(library); });
  }));
}

// Through a Library to a Symbol and its drawing, and everything let go before the child reports:
// nothing aborts on the way out, whichever step ran out of memory.
TEST(OutOfMemory, SymbolUnderEachLimitIsReleased) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const auto& library = many_pins_library();
  expect_full_range(sweep(sweep_first, sweep_last, sweep_step, [&](std::size_t limit) {
    return run_forked([limit] { limit_address_space(limit); },
                      [&](int fd) { draw_symbol_release_and_report(library, fd); });
  }));
}

TEST(OutOfMemory, PathEntryUnderEachLimit) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const std::string path = temp_file_with("pins.SchLib", many_pins_library());
  expect_full_range(sweep(sweep_first, sweep_last, sweep_step, [&](std::size_t limit) {
    return run_in_child(
        limit, [&] { return altium_schlib::parse_altium_schlib_path(path); },
        {.out_of_memory = "read .SchLib " + path + ": out of memory"});
  }));
  std::remove(path.c_str());
}

TEST(OutOfMemory, CommandUnderEachLimit) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const std::string path = temp_file_with("command.SchLib", many_pins_library());
  expect_full_range(sweep(sweep_first, sweep_last, sweep_step,
                          [&](std::size_t limit) { return run_command(limit, path); }));
  std::remove(path.c_str());
}

// The compound-file reader's own tables: a large directory, read without a document.
TEST(OutOfMemory, LargeDirectoryUnderEachLimit) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const std::string path = large_directory_file();
  const std::string data = "/" + directory_name(0) + "/Data";
  const auto endings = sweep(16, 96, 8, [&](std::size_t limit) {
    return run_in_child(
        limit, [&] { return altium_schlib::parse_altium_schlib_path(path); },
        {.out_of_memory = "read .SchLib " + path + ": out of memory",
         .refusal = "open " + data + ": No such stream: \"" + data + "\""});
  });
  ASSERT_FALSE(endings.empty());
  EXPECT_EQ(endings.front(), Ending::out_of_memory);
  EXPECT_EQ(endings.back(), Ending::refused);

  // The listing reads the same directory; its list is refused here only to share the sweep.
  SCOPED_TRACE("listing");
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  const auto listed = sweep(16, 96, 8, [&](std::size_t limit) {
    return run_in_child(
        limit,
        [&]() -> std::expected<nlohmann::json, altium_schlib::Error> {
          const auto components = altium_schlib::list_altium_schlib_components(bytes);
          if (!components) return std::unexpected(components.error());
          return refused("listed " + std::to_string(components->size()));
        },
        {.refusal = "listed 130000"});
  });
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), Ending::out_of_memory);
  EXPECT_EQ(listed.back(), Ending::refused);
}

// A small library that holds every kind of record the document reads, a second rectangle
// replacing the first, and a SectionKeys stream naming its component.
std::vector<std::uint8_t> every_record_library() {
  const auto data = test_support::DataStream{}
                        .property("|RECORD=1|ComponentDescription=Timer|PartCount=2|\0"sv)
                        .property("|RECORD=14|Location.X=0|Location.Y=0|Corner.X=1|Corner.Y=1|\0"sv)
                        .pin({.name = "A", .number = "1"})
                        .property("|RECORD=14|Location.X=0|Location.Y=0|Corner.X=2|Corner.Y=2|\0"sv)
                        .pin({.name = "B", .number = "2"})
                        .bytes;
  const auto keys = test_support::DataStream{}
                        .property("|KeyCount=1|LibRef0=Long name|SectionKey0=U1\0"sv)
                        .bytes;
  return build_cfb(storage("Root Entry", {stream("SectionKeys", keys),
                                          storage("U1", {stream("Data", data)})}))
      .bytes;
}

// Every allocation of a run failing in turn, and all after it with it: the entries end in a
// document or "out of memory" whichever allocation fails, and unwinding allocates nothing.
TEST(OutOfMemory, EachAllocationFailingInTurn) {
  if (!ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK) GTEST_SKIP() << no_address_limits;
  const std::vector<std::uint8_t> library = every_record_library();
  // The listing's run ends in a refusal that names no more than it needs: the child may not
  // allocate once the listing has returned.
  const struct {
    const char* name;
    Parse parse;
    Ending last;  // the ending once no allocation fails
  } entries[] = {
      {"first component", [&] { return altium_schlib::parse_altium_schlib_bytes(library); },
       Ending::drawn},
      {"named component",
       [&] { return altium_schlib::parse_altium_schlib_component(library, "Long name"); },
       Ending::drawn},
      {"listing",
       [&]() -> std::expected<nlohmann::json, altium_schlib::Error> {
         const auto components = altium_schlib::list_altium_schlib_components(library);
         if (!components) return std::unexpected(components.error());
         const bool listed =
             components->size() == 1 && components->front().full_name == "Long name";
         return refused(listed ? "listed" : "listed wrongly");
       },
       Ending::refused},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    struct Run outcome;
    long failing = 0;
    for (; failing < 100'000 && outcome.ending != entry.last; ++failing) {
      outcome = run_limited_in_child([failing] { failing_allocation = failing; }, entry.parse,
                                     {.refusal = "listed"});
      ASSERT_NE(outcome.ending, Ending::other)
          << "allocation " << failing << " failing: " << outcome.detail;
    }
    std::cout << entry.name << ": " << failing << " runs\n";
  }
}

}  // namespace

#if ALTIUM_SCHLIB_ADDRESS_LIMITS_WORK
// The allocation functions of this program, failing as `failing_allocation` says.
void* operator new(std::size_t size) {
  if (failing_allocation == 0) throw std::bad_alloc();
  if (failing_allocation > 0) --failing_allocation;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The compiler takes these for ordinary code freeing what operator new returned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
#endif
