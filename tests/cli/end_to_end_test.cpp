// The whole job as a process: libraries built in code, the shipped example and the corpus go
// through the program, whose output must be the library's drawing and well-formed XML.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "support/cfb_builder.hpp"
#include "support/corpus.hpp"
#include "support/process.hpp"
#include "support/record_builder.hpp"
#include "support/temp_file.hpp"
#include "support/well_formed_xml.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using test_support::build_cfb;
using test_support::CfbNode;
using test_support::DataStream;
using test_support::PinRecord;
using test_support::run_process;
using test_support::storage;
using test_support::stream;
using test_support::temp_file_with;
using test_support::well_formed_xml;

const std::string demo_library_path = SOURCE_DIR "/examples/demo.SchLib";
const std::string demo_svg_path = SOURCE_DIR "/examples/demo.svg";

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

/// Expects the program's run on `path` to succeed with exactly the library's drawing of
/// `library` as well-formed output and nothing on standard error; returns that output.
std::string expect_drawn(const std::string& path, const std::vector<std::uint8_t>& library) {
  const auto document = altium_schlib::parse_altium_schlib_bytes(library);
  if (!document) {
    ADD_FAILURE() << "the library does not parse: " << document.error().message;
    return {};
  }
  const auto result = run_process(CLI_PATH, {path});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.standard_output, altium_schlib::render_symbol_svg(*document));
  EXPECT_TRUE(well_formed_xml(result.standard_output));
  return result.standard_output;
}

std::vector<std::uint8_t> library(CfbNode component, test_support::CfbOptions options = {}) {
  return build_cfb(storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                                std::move(component)}),
                   options)
      .bytes;
}

// `count` pins on alternating sides with descriptions: from about 100 pins the Data stream
// is longer than 4096 bytes and lies in regular sectors instead of the mini stream.
std::vector<std::uint8_t> many_pins_data(int count) {
  DataStream data;
  data.property("|RECORD=1|ComponentDescription=Connector|PartCount=2\0"sv);
  for (int i = 0; i < count; ++i) {
    data.pin({.description = "contact " + std::to_string(i + 1),
              .conglomerate = static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 0),
              .length = 10,
              .x = static_cast<std::int16_t>(i % 2 == 0 ? -30 : 30),
              .y = static_cast<std::int16_t>(1000 - 10 * (i / 2)),
              .name = "SIG" + std::to_string(i),
              .number = std::to_string(i + 1)});
  }
  return std::move(data.bytes);
}

TEST(EndToEnd, PrintsTheDrawingOfLibrariesBuiltInCode) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> library;
  };
  const std::vector<Row> rows = {
      {"one pin, version 3",
       library(storage("R1", {stream("Data", DataStream{}
                                                 .property("|RECORD=1|PartCount=2\0"sv)
                                                 .pin({.x = 20, .name = "A", .number = "1"})
                                                 .bytes)}))},
      {"120 pins in regular sectors, version 4",
       library(storage("J1", {stream("Data", many_pins_data(120))}), {.major_version = 4})},
      // Two FAT sectors, the second listed in a DIFAT sector behind the header's free slots.
      {"FAT sector listed in a DIFAT sector after the header's first free slot",
       library(storage("J1", {stream("Data", many_pins_data(120)),
                              stream("Filler", std::string(70'000, 'f'))}),
               {.header_difat_slots = 1})},
      // Names may hold any character: the escapes, a NUL, an ESC, U+FFFE and ill-formed UTF-8
      // must still leave the output well-formed.
      {"texts to escape and characters XML forbids",
       library(storage("A&B<C>\"'", {stream("Data", DataStream{}
                                                        .pin({.x = -10,
                                                              .name = "EN\0"s,
                                                              .number = "<1>"})
                                                        .pin({.x = 10,
                                                              .name = "\x1B[0m&amp;\xEF\xBF\xBE",
                                                              .number = "\xFF\x01"})
                                                        .bytes)}))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = temp_file_with("fixture.SchLib", row.library);
    expect_drawn(path, row.library);
    fs::remove(path);
  }
}

TEST(EndToEnd, DrawsTheShippedExampleAsCommitted) {
  const std::string library_bytes = read_file(demo_library_path);
  ASSERT_FALSE(library_bytes.empty()) << demo_library_path;
  // Regenerate both files with the demo_example target when the drawing changes.
  EXPECT_EQ(expect_drawn(demo_library_path, as_bytes(library_bytes)), read_file(demo_svg_path));
}

TEST(EndToEnd, ClosedStandardOutputIsAReportedFailure) {
  // The pipe has no reader from the start, so the first write fails whatever its size.
  const auto result = run_process(CLI_PATH, {demo_library_path}, /*close_stdout_early=*/true);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "Error: write stdout: Broken pipe (os error 32)\n");
}

TEST(EndToEnd, CorpusGivesADrawingOrOneErrorLine) {
  const fs::path folder = test_support::corpus_folder();
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    const auto result = run_process(CLI_PATH, {path.string()});
    ASSERT_EQ(result.signal, 0);
    if (result.exit_status == 0) {
      EXPECT_EQ(result.standard_error, "");
      EXPECT_TRUE(well_formed_xml(result.standard_output));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_TRUE(result.standard_error.starts_with("Error: ")) << result.standard_error;
      EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
      EXPECT_TRUE(result.standard_error.ends_with('\n')) << result.standard_error;
    }
  }
}

}  // namespace
