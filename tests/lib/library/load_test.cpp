// Loading a library: the working image, the choice of the component storage, the stream path,
// and the path entry. The compound-file reader's own checks are tested beside the reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "lib/library/read_file.hpp"
#include "support/cfb_builder.hpp"
#include "support/cfb_layout.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"
#include "support/temp_file.hpp"

namespace {

using altium_schlib::parse_altium_schlib_bytes;
using altium_schlib::parse_altium_schlib_path;
using test_support::build_cfb;
using test_support::CfbNode;
using test_support::storage;
using test_support::stream;

// A Data stream with one pin named after `label`, so a test can tell which stream was read.
std::vector<std::uint8_t> data_with_pin(const std::string& label) {
  return test_support::DataStream{}.pin({.name = label, .number = "1"}).bytes;
}

CfbNode component(const std::string& name) {
  return storage(name, {stream("Data", data_with_pin(name))});
}

std::string first_pin_name(const nlohmann::json& document) {
  return document.at("pins").at(0).at("name").get<std::string>();
}

TEST(Load, ReadsTheFirstStorageInListingOrder) {
  // Listing order is name order: shorter names first, then by upper-case form.
  const auto image = build_cfb(storage("Root Entry", {component("RES"), component("CAP"),
                                                      component("R1")}));
  const auto document = parse_altium_schlib_bytes(image.bytes);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->at("module_name"), "R1");
  EXPECT_EQ(first_pin_name(*document), "R1");
}

TEST(Load, PassesOverReservedStoragesAndStreams) {
  struct Row {
    const char* name;
    std::vector<CfbNode> children;
    const char* chosen;  // nullptr: no component
  };
  const std::vector<Row> rows = {
      {"only streams", {stream("A", data_with_pin("A")), stream("Data", data_with_pin("D"))},
       nullptr},
      {"only reserved names",
       {component("Library"), component("FileVersionInfo"), component("\x01Info")}, nullptr},
      {"reserved names passed over", {component("Library"), component("ZZZZZZZZZZZZZZZZ")},
       "ZZZZZZZZZZZZZZZZ"},
      {"exclusion is case-sensitive", {component("library"), component("ZZZZZZZZZZZZ")},
       "library"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto image = build_cfb(storage("Root Entry", row.children));
    const auto document = parse_altium_schlib_bytes(image.bytes);
    if (row.chosen == nullptr) {
      EXPECT_TRUE(fails_with(document, "no component storages found in SchLib"));
    } else {
      ASSERT_TRUE(document) << document.error().message;
      EXPECT_EQ(document->at("module_name"), row.chosen);
    }
  }
}

TEST(Load, OpensTheDataStreamByPath) {
  struct Row {
    const char* name;
    std::vector<CfbNode> children;
    const char* message;  // nullptr: reads the pin named "ok"
  };
  const std::vector<Row> rows = {
      {"upper-case stream name", {storage("C", {stream("DATA", data_with_pin("ok"))})}, nullptr},
      {"lower-case stream name", {storage("C", {stream("data", data_with_pin("ok"))})}, nullptr},
      {"first component has no Data",
       {storage("RES", {stream("Other", data_with_pin("x"))}), component("ZZZZ")},
       "open /RES/Data: No such stream: \"/RES/Data\""},
      {"Data is a storage", {storage("C", {storage("Data")})},
       "open /C/Data: Not a stream: \"/C/Data\""},
      {"empty component name reads /Data", {storage(""), stream("Data", data_with_pin("ok"))},
       nullptr},
      {"component named . reads /Data", {storage("."), stream("Data", data_with_pin("ok"))},
       nullptr},
      {"empty component name without /Data", {storage("")},
       "open //Data: No such stream: \"/Data\""},
      {"component named ..", {storage("..")},
       "open /../Data: Invalid path (must be within root)"},
      {"empty Data stream", {storage("C", {stream("Data", std::vector<std::uint8_t>{})})},
       "no pins parsed from component C"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto image = build_cfb(storage("Root Entry", row.children));
    const auto document = parse_altium_schlib_bytes(image.bytes);
    if (row.message == nullptr) {
      ASSERT_TRUE(document) << document.error().message;
      EXPECT_EQ(first_pin_name(*document), "ok");
    } else {
      EXPECT_TRUE(fails_with(document, row.message));
    }
  }
}

// The opening checks hold an entry against its direct siblings only, so a tree may list a
// storage deeper down that a search by its name from the root cannot reach: the first component
// is the one listed first, and its Data stream is what a search by the name finds.
TEST(Load, ListedStoragesASearchByNameDoesNotReach) {
  struct Row {
    const char* name;
    std::optional<char16_t> rename;  // C's new one-unit name
    const char* module_name;         // nullptr: the open fails
    const char* read;                // the pin read, or the message
  };
  const Row rows[] = {
      {"no search reaches it", std::nullopt, nullptr,
       "open /C/Data: No such stream: \"/C/Data\""},
      // The search for "b" stops at B, whose Data is read as b's.
      {"the search finds an equal name", u'b', "b", "B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Listed A (a stream), C, B: the balanced tree B(A, C) made into B(A(-, C), -), which the
    // opening checks let pass, since C comes after A and A before B.
    auto image = build_cfb(storage("Root Entry", {stream("A", data_with_pin("A")),
                                                  component("B"), component("C")}));
    const std::uint32_t c = image.entry_index("/C");
    using namespace test_support::cfb_layout;
    image.put_u32(image.entry_offset(image.entry_index("/B")) + entry_right_sibling_offset,
                  no_stream);
    image.put_u32(image.entry_offset(image.entry_index("/A")) + entry_right_sibling_offset, c);
    if (row.rename) image.put_u16(image.entry_offset(c), *row.rename);
    const auto document = parse_altium_schlib_bytes(image.bytes);
    if (row.module_name == nullptr) {
      EXPECT_TRUE(fails_with(document, row.read));
      continue;
    }
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->at("module_name"), row.module_name);
    EXPECT_EQ(first_pin_name(*document), row.read);
  }
}

// A file whose large Data stream lies in its last sectors, with a big stream before it that
// makes the file `total_size` bytes long when padded.
test_support::CfbImage image_with_data_last(std::size_t big_stream_size) {
  auto data = data_with_pin("ok");
  data.resize(5000, 0x00);  // regular sectors, not the mini stream
  return build_cfb(storage("Root Entry", {storage("A", {stream("Data", data)}),
                                          stream("Big", std::vector<std::uint8_t>(
                                                            big_stream_size, 0x00))}));
}

TEST(Load, WorkingImageFillsShortFilesOnly) {
  // The Data stream ends in its last sector; cutting the file inside that sector is harmless
  // below 1 MiB (the missing bytes read as 0xFF) and fatal from 1 MiB on.
  struct Row {
    const char* name;
    std::size_t big_stream_size;
    bool succeeds;
  };
  const std::vector<Row> rows = {
      {"short file", 4096, true},
      {"file of 1 MiB or more", 0x100000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = image_with_data_last(row.big_stream_size);
    image.bytes.resize(image.bytes.size() - 100);
    const auto document = parse_altium_schlib_bytes(image.bytes);
    if (row.succeeds) {
      ASSERT_TRUE(document) << document.error().message;
      EXPECT_EQ(first_pin_name(*document), "ok");
    } else {
      EXPECT_TRUE(fails_with(document, "failed to fill whole buffer"));
    }
  }
}

TEST(Load, FilesAtTheWorkingImageBoundary) {
  // 0xFFFFF bytes get one byte of fill, 0x100000 bytes are used as they are; both see the same
  // 2047 sectors of 512 bytes, and the padding behind the last real sector is never read.
  for (const std::size_t size : {std::size_t{0xFFFFF}, std::size_t{0x100000}}) {
    SCOPED_TRACE(size);
    auto image = build_cfb(storage("Root Entry", {component("C")}));
    image.bytes.resize(size, 0x00);
    const auto document = parse_altium_schlib_bytes(image.bytes);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(first_pin_name(*document), "C");
  }
}

TEST(LoadPath, ReadsTheFileAndReportsIoErrors) {
  const auto image = build_cfb(storage("Root Entry", {component("C")}));
  const std::string path = test_support::temp_file_with("load_test.SchLib", image.bytes);
  const auto document = parse_altium_schlib_path(path);
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(*document, *parse_altium_schlib_bytes(image.bytes));

  using namespace std::string_view_literals;
  EXPECT_TRUE(fails_with(parse_altium_schlib_path("a\0b"sv),
                         "read .SchLib a\0b: file name contained an unexpected NUL byte"sv));
  EXPECT_TRUE(fails_with(parse_altium_schlib_path("/nonexistent/\xC3"),
                         "read .SchLib /nonexistent/\xEF\xBF\xBD: No such file or directory "
                         "(os error 2)"));
}

TEST(LoadPath, ReadsAPipeToItsEnd) {
  // A pipe has no size to start from, so the buffer grows with what arrives; the library is
  // large enough to need several steps of growth.
  auto data = data_with_pin("piped");
  data.resize(100'000, 0x00);
  const auto image = build_cfb(storage("Root Entry", {storage("C", {stream("Data", data)})}));
  const std::string path =
      testing::TempDir() + "load_test_" + std::to_string(::getpid()) + ".fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([path, bytes = image.bytes] {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  });
  const auto document = parse_altium_schlib_path(path);
  // A reader that stopped early leaves the writer blocked for good; it must not hang the test.
  if (document) {
    writer.join();
  } else {
    writer.detach();
  }
  std::remove(path.c_str());
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(first_pin_name(*document), "piped");
}

// No more than the largest size is held, whatever the file: a regular file by its size, a FIFO
// as soon as one byte more has arrived (the library's 1 GiB made small here).
TEST(LoadPath, AFileIsHeldToTheLargestSize) {
  const auto image = build_cfb(storage("Root Entry", {component("C")}));
  const std::string path = test_support::temp_file_with("load_test_largest.SchLib", image.bytes);
  const std::uint64_t size = image.bytes.size();
  EXPECT_TRUE(altium_schlib::detail::read_library_file(path, size));
  const auto refused = altium_schlib::detail::read_library_file(path, size - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "read .SchLib " + path + ": more than " +
                                         std::to_string(size - 1) +
                                         " bytes, the most a library may have");

  // A FIFO that starts as a library and goes on and on.
  std::signal(SIGPIPE, SIG_IGN);  // the writer finds the reader gone
  const std::string fifo =
      testing::TempDir() + "load_test_largest_" + std::to_string(::getpid()) + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([fifo, head = image.bytes] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::vector<std::uint8_t> zeros(65536, 0);
    bool open = ::write(fd, head.data(), head.size()) > 0;
    for (int i = 0; open && i < 64; ++i) open = ::write(fd, zeros.data(), zeros.size()) > 0;
    ::close(fd);
  });
  const auto piped = altium_schlib::detail::read_library_file(fifo, 100'000);
  writer.join();
  std::remove(fifo.c_str());
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message,
            "read .SchLib " + fifo + ": more than 100000 bytes, the most a library may have");
}

}  // namespace
