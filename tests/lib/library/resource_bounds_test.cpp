// Hostile sizes, loops and counts: none of them may turn into time or memory. Each case parses
// (and, on success, renders) in a forked child, so a crash or an exhausted allocator fails only
// that case, and the child reports how long it took and how far its peak memory rose.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"
#include "support/cfb_builder.hpp"
#include "support/cfb_layout.hpp"
#include "support/library_builder.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::literals;
namespace cfb_layout = test_support::cfb_layout;
using altium_schlib::ErrorCode;
using test_support::build_cfb;
using test_support::CfbImage;
using test_support::CfbNode;
using test_support::CfbOptions;
using test_support::DataStream;
using test_support::SiblingShape;
using test_support::storage;
using test_support::stream;

// Processor time, so that a busy machine does not count. Generous for a sanitizer build, yet far
// below what a quadratic walk over these inputs would take.
constexpr double time_budget_seconds = 5.0;

// What a successful parse is checked for here; the documents themselves are tested elsewhere.
struct Summary {
  std::uint64_t pin_count = 0;
  std::size_t pins = 0;      // the length of the pins array
  std::size_t svg_size = 0;  // the length of the rendered text
};

struct Outcome {
  std::expected<Summary, altium_schlib::Error> result;
  double seconds = 0;            // processor time of parse and render
  long memory_growth_kib = 0;    // rise of the peak resident set during parse and render
};

rusage usage_now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double cpu_seconds(const rusage& usage) {
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = ::read(fd, bytes, size);
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// Child: parse, render on success, then report {seconds, growth, ok, summary, error code,
// message length, message}.
[[noreturn]] void parse_and_report(const std::vector<std::uint8_t>& file, int fd) {
  const rusage before = usage_now();
  const auto result = altium_schlib::parse_altium_schlib_bytes(file);
  Summary summary;
  if (result) {
    summary.pin_count = result->at("pin_count").get<std::uint64_t>();
    summary.pins = result->at("pins").size();
    summary.svg_size = altium_schlib::render_symbol_svg(*result).size();
  }
  const rusage after = usage_now();
  const double seconds = cpu_seconds(after) - cpu_seconds(before);
  const long growth = after.ru_maxrss - before.ru_maxrss;

  const std::uint8_t ok = result.has_value() ? 1 : 0;
  const altium_schlib::ErrorCode code =
      result ? altium_schlib::ErrorCode::out_of_memory : result.error().code;
  const std::string message = result ? std::string() : result.error().message;
  const std::size_t message_size = message.size();
  const bool sent = write_all(fd, &seconds, sizeof seconds) &&
                    write_all(fd, &growth, sizeof growth) && write_all(fd, &ok, sizeof ok) &&
                    write_all(fd, &summary, sizeof summary) && write_all(fd, &code, sizeof code) &&
                    write_all(fd, &message_size, sizeof message_size) &&
                    write_all(fd, message.data(), message.size());
  ::_exit(sent ? 0 : 3);
}

/// Parses `file` in a child process; a child that dies or reports nothing fails the test.
Outcome parse_in_child(const std::vector<std::uint8_t>& file) {
  Outcome outcome{std::unexpected(
      altium_schlib::Error{altium_schlib::ErrorCode::read_failed, "(the child reported nothing)"})};
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    parse_and_report(file, fds[1]);
  }
  ::close(fds[1]);
  std::uint8_t ok = 0;
  Summary summary;
  altium_schlib::ErrorCode code{};
  std::size_t message_size = 0;
  std::string message;
  bool received = read_all(fds[0], &outcome.seconds, sizeof outcome.seconds) &&
                  read_all(fds[0], &outcome.memory_growth_kib, sizeof outcome.memory_growth_kib) &&
                  read_all(fds[0], &ok, sizeof ok) && read_all(fds[0], &summary, sizeof summary) &&
                  read_all(fds[0], &code, sizeof code) &&
                  read_all(fds[0], &message_size, sizeof message_size);
  if (received) {
    message.resize(message_size);
    received = read_all(fds[0], message.data(), message.size());
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received) {
    ADD_FAILURE() << "the parse did not finish: "
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status)));
    return outcome;
  }
  if (ok != 0) {
    outcome.result = summary;
  } else {
    outcome.result = std::unexpected(altium_schlib::Error{code, message});
  }
  return outcome;
}

/// Checks that a case ran fast and that its peak memory rose by at most `limit_kib`.
void expect_bounded(const Outcome& outcome, long limit_kib) {
  EXPECT_LT(outcome.seconds, time_budget_seconds);
  EXPECT_LE(outcome.memory_growth_kib, limit_kib);
}

long file_kib(const std::vector<std::uint8_t>& file) {
  return static_cast<long>(file.size() / 1024);
}

// Slack for the allocator's and sanitizers' own bookkeeping.
constexpr long slack_kib = 16 * 1024;

std::vector<std::uint8_t> one_pin_data() {
  return DataStream{}.pin({.x = -10, .name = "A", .number = "1"}).bytes;
}

// A Data stream long enough (over 4096 bytes) to lie in regular sectors.
std::vector<std::uint8_t> regular_data() {
  DataStream data;
  data.property("|RECORD=1|ComponentDescription=" + std::string(5000, 'd'));
  data.pin({.x = -10, .name = "A", .number = "1"});
  return std::move(data.bytes);
}

CfbImage library(std::vector<std::uint8_t> data, CfbOptions options = {}) {
  return build_cfb(storage("", {storage("R1", {stream("Data", std::move(data))})}), options);
}

// The FAT (or MiniFAT) chain of the Data stream, in chain order.
std::vector<std::uint32_t> chain_of_data(const CfbImage& image, bool mini) {
  std::vector<std::uint32_t> chain;
  std::uint32_t sector = image.start_sector("/R1/Data");
  while (sector != cfb_layout::end_of_chain && chain.size() < 100000) {
    chain.push_back(sector);
    sector = image.get_u32(mini ? image.minifat_entry_offset(sector)
                                : image.fat_entry_offset(sector));
  }
  return chain;
}

TEST(ResourceBounds, DataStreamClaimingTwoToTheSixtyThirdBytes) {
  struct Row {
    const char* name;
    int major_version;
    std::vector<std::uint8_t> data;
    ErrorCode code;
    std::string expected;
  };
  const Row rows[] = {
      // The chain ends long before the claimed size; nothing is reserved for that size.
      {"version 4, regular sectors", 4, regular_data(), ErrorCode::damaged_library,
       "failed to fill whole buffer"},
      // The start sector, a mini sector number, is read as sector 0: the FAT's own sector.
      {"version 4, start in the mini stream", 4, one_pin_data(), ErrorCode::damaged_library,
       "next_id (4294967293) is invalid"},
      // Version 3 keeps the low 4 bytes of the size: an empty stream.
      {"version 3", 3, regular_data(), ErrorCode::no_pins, "no pins parsed from component R1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CfbImage image = library(row.data, {.major_version = row.major_version});
    const std::size_t size_offset =
        image.entry_offset(image.entry_index("/R1/Data")) + cfb_layout::entry_stream_size_offset;
    image.put_u64(size_offset, std::uint64_t{1} << 63);
    const Outcome outcome = parse_in_child(image.bytes);
    EXPECT_TRUE(fails_with(outcome.result, row.code, row.expected));
    expect_bounded(outcome, slack_kib);
  }
}

TEST(ResourceBounds, FatChainLoopingBackToItsStart) {
  CfbImage image = library(regular_data());
  const auto chain = chain_of_data(image, false);
  ASSERT_GE(chain.size(), 2u);
  image.put_u32(image.fat_entry_offset(chain.back()), chain.front());

  const Outcome outcome = parse_in_child(image.bytes);
  EXPECT_TRUE(fails_with(outcome.result, ErrorCode::damaged_library,
                         "Chain contained duplicate sector id " + std::to_string(chain.front())));
  expect_bounded(outcome, slack_kib);
}

TEST(ResourceBounds, MiniFatChainLoopingBackToItsStart) {
  CfbImage image = library(DataStream{}
                               .property("|RECORD=1|ComponentDescription=" + std::string(200, 'd'))
                               .pin({.x = -10, .name = "A", .number = "1"})
                               .bytes);
  const auto chain = chain_of_data(image, true);
  ASSERT_GE(chain.size(), 2u);
  image.put_u32(image.minifat_entry_offset(chain.back()), chain.front());

  const Outcome outcome = parse_in_child(image.bytes);
  EXPECT_TRUE(fails_with(outcome.result, ErrorCode::damaged_library,
                         "Minichain contained duplicate sector id " + std::to_string(chain.front())));
  expect_bounded(outcome, slack_kib);
}

TEST(ResourceBounds, TwentyThousandStoragesInOneDeepSiblingChain) {
  // Every storage is the right sibling of the one before it: a tree 20000 levels deep, which
  // a recursive walk would not survive. The first in listing order holds no Data stream.
  std::vector<CfbNode> storages;
  for (int i = 0; i < 20000; ++i) {
    std::string name = std::to_string(i);
    storages.push_back(storage("S" + std::string(5 - name.size(), '0') + name));
  }
  const CfbImage image = build_cfb(storage("", std::move(storages)), {.shape = SiblingShape::chain});

  const Outcome outcome = parse_in_child(image.bytes);
  EXPECT_TRUE(fails_with(outcome.result, ErrorCode::damaged_library,
                         R"(open /S00000/Data: No such stream: "/S00000/Data")"));
  expect_bounded(outcome, 4 * file_kib(image.bytes) + slack_kib);
}

// Processor seconds to open `file` and read every component's symbol and drawing by name.
double seconds_to_read_every_component(const std::vector<std::uint8_t>& file) {
  const rusage before = usage_now();
  const auto library = altium_schlib::Library::open_bytes(file);
  EXPECT_TRUE(library.has_value());
  if (!library) return 0;
  std::size_t read = 0;
  for (const altium_schlib::ComponentName& name : library->components()) {
    read += library->symbol(name.storage_name).has_value() ? 1U : 0U;
    read += library->drawing(name.storage_name).has_value() ? 1U : 0U;
  }
  EXPECT_EQ(read, 2 * library->components().size());
  return cpu_seconds(usage_now()) - cpu_seconds(before);
}

TEST(ResourceBounds, ManySmallComponentsInOneDeepSiblingChainReadInLinearTime) {
  // Each component's Data stream is found below its storage, and each small stream is read
  // through the mini stream's chain followed once: ten times the components take about ten
  // times as long, where a search down the chain or along the mini stream per component takes
  // a hundred times. The better of two runs each, against a busy machine.
  const auto small = test_support::library_of_small_components(2000, SiblingShape::chain);
  const auto large = test_support::library_of_small_components(20000, SiblingShape::chain);
  const double small_seconds =
      std::min(seconds_to_read_every_component(small), seconds_to_read_every_component(small));
  const double large_seconds =
      std::min(seconds_to_read_every_component(large), seconds_to_read_every_component(large));
  EXPECT_LT(large_seconds, time_budget_seconds);
  EXPECT_LT(large_seconds, 30 * std::max(small_seconds, 0.002))
      << "2,000 components: " << small_seconds << " s, 20,000: " << large_seconds << " s";
}

TEST(ResourceBounds, SixtyFiveThousandMinimalRecords) {
  struct Row {
    const char* name;
    std::uint8_t kind;  // the one body byte of every record
  };
  // Records of 5 bytes, the least a record can take.
  for (const Row& row : {Row{"property records", '|'}, Row{"records of no known kind", 0x00}}) {
    SCOPED_TRACE(row.name);
    DataStream data;
    for (int i = 0; i < 0xFFFF; ++i) data.frame(std::span(&row.kind, 1));
    const CfbImage image = library(std::move(data.bytes));

    const Outcome outcome = parse_in_child(image.bytes);
    EXPECT_TRUE(fails_with(outcome.result, ErrorCode::no_pins, "no pins parsed from component R1"));
    expect_bounded(outcome, 4 * file_kib(image.bytes) + slack_kib);
  }
}

TEST(ResourceBounds, SixtyFiveThousandMinimalPinRecords) {
  // Every one is a pin with zeros and empty texts; the document and the drawing grow with the
  // pins and nothing more.
  const std::uint8_t kind = 0x02;
  DataStream data;
  for (int i = 0; i < 0xFFFF; ++i) data.frame(std::span(&kind, 1));
  const CfbImage image = library(std::move(data.bytes));

  const Outcome outcome = parse_in_child(image.bytes);
  ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
  EXPECT_EQ(outcome.result->pin_count, 0xFFFFu);
  EXPECT_EQ(outcome.result->pins, 0xFFFFu);
  EXPECT_LT(outcome.result->svg_size, std::size_t{0xFFFF} * 512);
  // A pin object of seven members costs about a kilobyte in the document.
  expect_bounded(outcome, 0xFFFF * 2 + slack_kib);
}

TEST(ResourceBounds, SixtyFourMebibytesOfFillAfterAValidHeader) {
  struct Row {
    const char* name;
    int major_version;
  };
  for (const Row& row : {Row{"version 3", 3}, Row{"version 4", 4}}) {
    SCOPED_TRACE(row.name);
    const CfbImage valid = library(one_pin_data(), {.major_version = row.major_version});
    std::vector<std::uint8_t> file(cfb_layout::header_size + (std::size_t{64} << 20), 0xFF);
    std::copy_n(valid.bytes.begin(), cfb_layout::header_size, file.begin());

    // The first FAT sector reads as free entries only, so the FAT is empty.
    const Outcome outcome = parse_in_child(file);
    EXPECT_TRUE(fails_with(
        outcome.result,
        "open OLE2: Malformed FAT (FAT has 0 entries, but DIFAT lists 0 as a FAT sector)"));
    expect_bounded(outcome, slack_kib);
  }
}

}  // namespace
