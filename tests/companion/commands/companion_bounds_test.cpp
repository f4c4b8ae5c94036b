// Hostile libraries, each held to its bound: a forged part count, names that would forge lines,
// a noncharacter, an input where an output goes, a file larger than a library may be, a FIFO,
// texts a spreadsheet would evaluate, a disk that fills up while a library is written, and every
// command's peak memory against the file's size.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/companion_test_support.hpp"
#include "support/library_builder.hpp"
#include "support/picture_files.hpp"
#include "support/sanitizer.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;
using test_support::library_of_components;
using test_support::TestComponent;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A claim of 2^31 parts over three records, and of 5000 parts over more than 1000 records: each
// command that reads every part refuses the component with one line and goes on with the next.
TEST(CompanionBounds, AClaimedPartCountIsCutByTheRecordsAndBy1000) {
  const ScratchDirectory scratch;
  std::vector<std::pair<std::string, std::string>> many_pins;
  for (int i = 0; i < 1001; ++i) many_pins.emplace_back("P" + std::to_string(i), std::to_string(i));
  const std::string library = scratch.write(
      "lib.SchLib",
      library_of_components({
          {.storage_name = "BIG", .full_name = "BIG", .pins = {{"A", "1"}, {"B", "2"}},
           .parts = 2, .claimed_parts = std::int64_t{1} << 31},
          {.storage_name = "OK", .full_name = "OK", .pins = {{"X", "1"}}},
          {.storage_name = "WIDE", .full_name = "WIDE", .pins = many_pins, .parts = 2,
           .claimed_parts = 5000},
      }));
  const std::string big = "component BIG claims 2147483648 parts, more than its records can "
                          "hold: 3 are read";
  const std::string wide = "component WIDE claims 5000 parts, more than the 1000 that are read";
  const std::string out = (scratch.path() / "out").string();
  struct Row {
    std::vector<std::string> arguments;
    std::string error;           // standard error
    std::string output_line{};   // a line of standard output, when the command reports there
    std::vector<std::string> folder{};  // what out/lib holds afterwards
  };
  const std::vector<Row> rows = {
      {{"catalogue", "--out-dir", out, library},
       "Error: " + library + ": BIG: " + big + "\nError: " + library + ": WIDE: " + wide + "\n",
       "",
       {"OK.svg"}},
      {{"svg", "--drawn", "--all", "--out-dir", out, library},
       "Error: " + library + ": BIG: " + big + "\nError: " + library + ": WIDE: " + wide + "\n",
       "",
       {"OK.svg", "index.json"}},
      {{"pins", "--all", library}, "Error: BIG: " + big + "\nError: WIDE: " + wide + "\n"},
      {{"list", "--long", library}, "Error: BIG: " + big + "\nError: WIDE: " + wide + "\n"},
      {{"lint", library}, "", library + ": BIG: unreadable-component: " + big},
      {{"text", library},
       "Error: component \"BIG\": " + big + "\nError: component \"WIDE\": " + wide + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    fs::remove_all(out);
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, row.error);
    if (!row.output_line.empty()) {
      const auto lines = lines_of(result.standard_output);
      EXPECT_NE(std::find(lines.begin(), lines.end(), row.output_line), lines.end())
          << result.standard_output;
    }
    if (!row.folder.empty()) {
      EXPECT_EQ(scratch.entries("out/lib"), row.folder);
    }
  }
}

// Tabs, line breaks, escape sequences and backslashes in names are written quoted in every line
// for people: each line stays one line and each field one field. JSON keeps its own escaping.
TEST(CompanionBounds, ForgedNamesCannotForgeLines) {
  const ScratchDirectory scratch;
  const std::string forged = "A\tB\nError: forged\x1B[2J\\";
  const std::string quoted = "A\\tB\\nError: forged\\x1B[2J\\\\";
  const std::string library = scratch.write(
      "in\tput.SchLib",
      library_of_components({{.storage_name = "F1", .full_name = forged,
                              .description = "d\te\x7F", .pins = {{"P\tQ\nR", "1\n"}}}}));
  const std::string shown_library = (scratch.path() / "in\\tput.SchLib").string();
  const std::string out = (scratch.path() / "out").string();
  struct Row {
    std::vector<std::string> arguments;
    std::size_t fields;                 // per line, split at TABs
    std::vector<std::string> expected;  // the lines, when given whole
  };
  const std::vector<Row> rows = {
      {{"list", library}, 2, {"F1\t" + quoted}},
      {{"list", "--long", library}, 7, {"F1\t" + quoted + "\t\t1\t1\t\td\\te\\x7F"}},
      {{"pins", library}, 13, {}},
      {{"lint", library}, 1, {}},
      {{"svg", "--all", "-v", "--out-dir", out, library}, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    const auto result = run_companion(row.arguments);
    EXPECT_EQ(result.standard_error, "");
    const auto lines = lines_of(result.standard_output);
    ASSERT_FALSE(lines.empty());
    if (!row.expected.empty()) {
      EXPECT_EQ(lines, row.expected);
    }
    for (const std::string& line : lines) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1,
                row.fields)
          << line;
      EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
      EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
  }
  // The pin table's row, field by field; the lint line with the path and the name quoted.
  const auto pins = lines_of(run_companion({"pins", library}).standard_output);
  ASSERT_EQ(pins.size(), 2U);
  EXPECT_TRUE(pins[1].starts_with(quoted + "\t1\t1\\n\tP\\tQ\\nR\tP\\tQ\\nR\t")) << pins[1];
  const auto lint = lines_of(run_companion({"lint", library}).standard_output);
  for (const std::string& line : lint) {
    EXPECT_TRUE(line.starts_with(shown_library + ": " + quoted + ": ")) << line;
  }
  const auto verbose = lines_of(run_companion({"svg", "--all", "-v", "--out-dir", out, library})
                                    .standard_output);
  ASSERT_EQ(verbose.size(), 1U);
  EXPECT_TRUE(verbose[0].starts_with(shown_library + "\t" + quoted + "\t")) << verbose[0];
  // JSON keeps the name exactly.
  const auto json = nlohmann::json::parse(run_companion({"list", "--json", library}).standard_output);
  EXPECT_EQ(json.at(0).at("full_name"), forged);
}

// A noncharacter (U+FDD0, U+1FFFE) in a text is drawn as the replacement character: the image
// is made.
TEST(CompanionBounds, ANoncharacterIsDrawnNotAnError) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "lib.SchLib",
      library_of_components({{.storage_name = "N1", .full_name = "N\xEF\xB7\x90",
                              .description = "d\xEF\xB7\x90",
                              .pins = {{"X\xEF\xB7\x90", "1"}, {"Y\xF0\x9F\xBF\xBE", "2"}}}}));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--drawn"}}) {
    const std::string image = (scratch.path() / "out.png").string();
    std::vector<std::string> arguments = {"png", "--size", "64", "-o", image};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(library);
    const auto result = run_companion(arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(read_file(image).starts_with("\x89PNG"));
  }
  // The sheet's captions too (its name and description).
  for (const char* command : {"pdf", "sheet"}) {
    SCOPED_TRACE(command);
    const std::string pdf = (scratch.path() / "out.pdf").string();
    const auto result = run_companion({command, "-o", pdf, library});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(read_file(pdf).starts_with("%PDF"));
  }
}

// Every command that names a component on standard error quotes it as the lines for people
// do: a line feed, a tab or an escape sequence in a name never reaches the terminal.
TEST(CompanionBounds, EveryCommandQuotesNamesOnStandardError) {
  const ScratchDirectory scratch;
  const std::string forged = "A\tB\nError: forged\x1B]0;title\x07\x1B[2J";
  const std::string quoted = "A\\tB\\nError: forged\\x1B]0;title\\x07\\x1B[2J";
  std::vector<std::pair<std::string, std::string>> pins = {{"P", "1"}};
  const std::string library = scratch.write(
      "lib.SchLib",
      library_of_components({{.storage_name = "F1", .full_name = forged, .without_data = true},
                             {.storage_name = "F2", .full_name = forged + "2", .pins = pins,
                              .display_modes = 3}}));
  const std::string other = scratch.write(
      "other.SchLib", library_of_components({{.storage_name = "F3", .full_name = forged + "3",
                                              .pins = pins}}));
  const std::string out = (scratch.path() / "out").string();
  const std::string pdf = (scratch.path() / "out.pdf").string();
  const std::string waivers = scratch.write(
      "waivers.toml", std::string("[[waive]]\ncomponent = \"") + "A\\tB\\u001B[2J" +
                          "\"\nreason = \"x\"\n");
  const std::vector<std::vector<std::string>> commands = {
      {"svg", "--all", "--out-dir", out, library},
      {"png", "--all", "--out-dir", out, library},
      {"pdf", "--all", "--out-dir", out, library},
      {"json", "--all", "--out-dir", out, library},
      {"svg", "--component", forged, library},
      {"text", library},
      {"list", "--long", library},
      {"pins", "--all", library},
      {"lint", library},
      {"lint", "--enable", "no\x1B[2Jrule", library},
      {"lint", "--config", waivers, "--report-unused-waivers", "--quiet", other},
      {"kicad", library},
      {"kicad", "--out-dir", out, library, other},
      {"sheet", "-o", pdf, library},
      {"catalogue", "--out-dir", out, library},
      {"diff", library, other},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(testing::PrintToString(command));
    const auto result = run_companion(command);
    fs::remove_all(out);
    for (const std::string& line : lines_of(result.standard_error)) {
      EXPECT_EQ(line.find_first_of("\t\x07\x1B\r"), std::string::npos) << line;
      EXPECT_FALSE(line.starts_with("Error: forged")) << line;
    }
  }
  // Where a line names the component, it is the quoted name.
  const auto kicad = run_companion({"kicad", library});
  EXPECT_NE(kicad.standard_error.find(quoted + ": "), std::string::npos) << kicad.standard_error;
  const auto sheet = run_companion({"sheet", "-o", pdf, library});
  EXPECT_NE(sheet.standard_error.find(quoted + ": "), std::string::npos) << sheet.standard_error;
}

// An output that would be one of the inputs is refused before it is written, and the input
// is left whole: a component's drawing with --all, the page of a catalogue.
TEST(CompanionBounds, AnInputWhereAnOutputGoesIsRefused) {
  const ScratchDirectory scratch;
  const auto bytes = library_of_components({{.storage_name = "R1", .full_name = "R1", .pins = {{"A", "1"}}},
                                            {.storage_name = "R2", .full_name = "R2", .pins = {{"B", "1"}}}});
  const std::string library = scratch.write("lib.SchLib", bytes);
  const std::string out = (scratch.path() / "out").string();
  // A second library of the run where the first one's R1 would be drawn.
  const std::string in_the_way = scratch.write("out/lib/R1.svg", bytes);
  const auto all = run_companion({"svg", "--drawn", "--all", "--out-dir", out, library, in_the_way});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_EQ(all.standard_error, "Error: " + library + ": " + in_the_way +
                                    ": is the input library " + in_the_way + "\n");
  EXPECT_EQ(read_file(in_the_way), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(scratch.entries("out/lib"), (std::vector<std::string>{"R1.svg", "R2.svg", "index.json"}));
  const auto index = nlohmann::json::parse(read_file(scratch.path() / "out/lib/index.json"));
  EXPECT_EQ(index.at("components").size(), 1U);

  // A library where the catalogue's page goes: refused before anything is written.
  const std::string page = scratch.write("cat/index.html", bytes);
  const std::string catalogue = (scratch.path() / "cat").string();
  const auto refused = run_companion({"catalogue", "--out-dir", catalogue, library, page});
  companion_test::expect_failure(refused, 1, page + ": is the input library " + page);
  EXPECT_EQ(scratch.entries("cat"), std::vector<std::string>{"index.html"});
  EXPECT_EQ(read_file(page), std::string(bytes.begin(), bytes.end()));
}

// A file larger than a library may be is refused by its size before it is read (a sparse file
// costs nothing here); a library read from a FIFO is read like a file.
TEST(CompanionBounds, ALibraryIsReadUpToItsLargestSize) {
  const ScratchDirectory scratch;
  const auto bytes = library_of_components({{.storage_name = "R1", .full_name = "R1", .pins = {{"A", "1"}}}});
  const std::string large = scratch.write("large.SchLib", bytes);
  ASSERT_EQ(::truncate(large.c_str(), (off_t{1} << 30) + 1), 0);
  companion_test::expect_failure(
      run_companion({"list", large}), 1,
      "read .SchLib " + large + ": more than 1073741824 bytes, the most a library may have");

  const fs::path fifo = scratch.path() / "pipe.SchLib";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  });
  const auto listed = run_companion({"list", fifo.string()});
  writer.join();
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(listed.standard_output, "R1\tR1\n");
}

// Every command holds at most one component's model and writes its output as it is made: its
// peak resident memory, above the same command's on a library of one pin, stays within 8 times
// the file (for diff, the two files), on one large component and on many small ones. The
// libraries are small enough for a quick test and large enough that holding the output, or a
// few strings per pin beside the model, passes the bound. The text form and diff keep a few
// bytes a pin rather than its model, and stay within the bound on pins stored as densely as a
// library can (a pin record of 32 bytes, or its kind byte alone in 5), where the model of a pin
// alone takes over 200 bytes.
TEST(CompanionBounds, EveryCommandsMemoryIsInProportionToTheFile) {
#if defined(TEST_SUPPORT_SANITIZED)
  GTEST_SKIP() << "a sanitizer's allocator and shadow memory are no measure of the command's";
#endif
  const ScratchDirectory scratch;
  const std::string tiny = scratch.write("tiny.SchLib", test_support::library_with_pins("U1", 1, 0));
  const std::string tiny_copy = scratch.write("tiny-copy.SchLib", test_support::library_with_pins("U1", 1, 0));
  const std::string out = (scratch.path() / "out").string();
  const struct Library {
    const char* name;
    std::function<std::vector<std::uint8_t>()> build;
    bool dense_pins = false;  // measured for the text form and diff (text) alone
  } libraries[] = {
      {"one component of 40,000 pins", [] { return test_support::library_with_pins("U1", 20000, 20000); }},
      {"4,000 one-pin components",
       [] { return test_support::library_of_small_components(4000, test_support::SiblingShape::balanced); }},
      {"one component of 100,000 pins of 32 bytes",
       [] { return test_support::library_of_dense_pins(100000, test_support::DensePin::whole); },
       true},
      // The workers run ahead over the small components while the large one is read: each
      // has over 70 times its bytes of text, which waits as its facts.
      {"one component of 200,000 pins of 5 bytes, then 100 of 2,000",
       [] { return test_support::library_of_dense_pins(200000, test_support::DensePin::kind_only, 100, 2000); },
       true},
  };
  for (const auto& library : libraries) {
    SCOPED_TRACE(library.name);
    const std::string path = (scratch.path() / "lib.SchLib").string();
    const std::string copy = (scratch.path() / "copy.SchLib").string();
    std::size_t size = 0;
    {
      const auto bytes = library.build();
      size = bytes.size();
      (void)scratch.write("lib.SchLib", bytes);
      (void)scratch.write("copy.SchLib", bytes);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"text", path},
        {"diff", path, copy},
        {"diff", "--json", path, copy},
        {"lint", path},
        {"lint", "--json", path},
        {"pins", "--all", path},
        {"pins", "--all", "--json", path},
        {"list", "--long", path},
        {"catalogue", "--out-dir", out, path},
        {"svg", path},
        {"json", "--drawn", path},
        {"json", path},
        {"svg", "--preview", path},
        {"kicad", path},
    };
    for (const auto& command : commands) {
      if (library.dense_pins && command[0] != "text" && !(command[0] == "diff" && command[1] == path)) {
        continue;
      }
      std::string shown;
      for (const auto& argument : command) shown += argument == path ? "LIB " : argument + ' ';
      SCOPED_TRACE(shown);
      auto small_command = command;
      for (auto& argument : small_command) {
        argument = argument == path ? tiny : argument == copy ? tiny_copy : argument;
      }
      // A child's peak memory starts from this process's resident size when it is forked: what
      // building the library and reading earlier outputs took is given back first.
      ::malloc_trim(0);
      const auto small = run_companion(small_command);
      ::malloc_trim(0);
      const auto large = run_companion(command);
      EXPECT_LE(large.exit_status, 1) << large.standard_error;
      const double files = command[0] == "diff" ? 2.0 : 1.0;
      const double ratio = static_cast<double>(large.peak_kib - small.peak_kib) * 1024 /
                           (files * static_cast<double>(size));
      EXPECT_LE(ratio, 8.0) << large.peak_kib << " KiB against " << small.peak_kib
                            << " KiB for one pin";
      std::cout << shown << ": " << ratio << " x the file\n";
      fs::remove_all(out);
    }
  }
}

// The size of a file, or of every file below a folder.
std::uintmax_t bytes_at(const fs::path& path) {
  if (!fs::is_directory(path)) return fs::exists(path) ? fs::file_size(path) : 0;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// One embedded file named by many image records is held once, decoded once and written once:
// every drawing command's memory and output stay within a few times the file however many
// records name it (before, each record held its own copy and each SVG its own data URL).
TEST(CompanionBounds, APictureNamedByManyRecordsIsHeldAndWrittenOnce) {
#if defined(TEST_SUPPORT_SANITIZED)
  GTEST_SKIP() << "a sanitizer's allocator and shadow memory are no measure of the command's";
#endif
  const ScratchDirectory scratch;
  // 256 x 256 pixels of 24 bits, stored without compression: 192 KiB in the library, which
  // 400 records name (before, each held its own copy).
  const auto bmp = test_support::bmp_file(
      {256, 256}, [](int x, int y) { return static_cast<std::uint32_t>(x * 0x010000 + y * 0x0100); });
  const auto library = [&](int references) {
    std::vector<std::string> records;
    for (int i = 0; i < references; ++i) {
      const int x = 100 * (i % 20);
      const int y = 100 * (i / 20);
      records.push_back("|RECORD=30|OwnerPartId=1|Location.X=" + std::to_string(x) +
                        "|Location.Y=" + std::to_string(y) + "|Corner.X=" + std::to_string(x + 90) +
                        "|Corner.Y=" + std::to_string(y + 90) + "|EmbedImage=T|KeepAspect=" +
                        (i % 2 == 0 ? "T" : "F") + "|FileName=C:\\Art\\logo.bmp" + '\0');
    }
    return test_support::library_with_storage(
        records, test_support::image_storage({{"C:\\Art\\logo.bmp", test_support::zlib_stored(bmp)}}));
  };
  const std::string few = scratch.write("few.SchLib", library(1));
  const auto many_bytes = library(400);
  const std::string many = scratch.write("many.SchLib", many_bytes);
  const auto size = static_cast<double>(many_bytes.size());
  const fs::path out = scratch.path() / "out";
  const std::vector<std::vector<std::string>> commands = {
      {"json", "--drawn", "LIB"},       {"svg", "LIB"},
      // At one size for both libraries: the image's own pixels are not what is measured.
      {"png", "--size", "512", "-o", (out / "p.png").string(), "LIB"},
      {"pdf", "-o", (out / "p.pdf").string(), "LIB"},
      {"sheet", "-o", (out / "s.pdf").string(), "LIB"}, {"lint", "LIB"},
      {"text", "LIB"}, {"catalogue", "--out-dir", out.string(), "LIB"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto run = [&](const std::string& path) {
      auto arguments = command;
      std::ranges::replace(arguments, std::string("LIB"), path);
      fs::remove_all(out);
      fs::create_directories(out);
      ::malloc_trim(0);
      auto result = run_companion(arguments);
      const auto written = result.standard_output.size() + bytes_at(out);
      return std::pair{std::move(result), written};
    };
    const auto [small, small_written] = run(few);
    const auto [large, large_written] = run(many);
    EXPECT_EQ(large.exit_status, 0) << large.standard_error;
    const double memory = static_cast<double>(large.peak_kib - small.peak_kib) * 1024 / size;
    const double written = static_cast<double>(large_written) / size;
    EXPECT_LE(memory, 8.0) << large.peak_kib << " KiB against " << small.peak_kib << " KiB";
    EXPECT_LE(written, 8.0) << large_written << " bytes written";
    std::cout << command[0] << ": memory " << memory << " x, output " << written
              << " x the file\n";
  }
}

// CSV keeps every text exact; --spreadsheet puts a ' before a text a spreadsheet would evaluate.
TEST(CompanionBounds, SpreadsheetCsvGuardsFormulas) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "lib.SchLib",
      library_of_components({{.storage_name = "=U1", .full_name = "=U1",
                              .pins = {{"+IN", "1"}, {"-IN", "@2"}, {"OUT", "3"}}}}));
  const auto exact = run_companion({"pins", "--csv", library});
  EXPECT_EQ(exact.exit_status, 0);
  EXPECT_NE(exact.standard_output.find("\r\n=U1,1,1,+IN,+IN,"), std::string::npos);
  EXPECT_NE(exact.standard_output.find("\r\n=U1,1,@2,-IN,-IN,"), std::string::npos);
  const auto guarded = run_companion({"pins", "--csv", "--spreadsheet", library});
  EXPECT_EQ(guarded.exit_status, 0);
  EXPECT_NE(guarded.standard_output.find("\r\n'=U1,1,1,'+IN,'+IN,"), std::string::npos);
  EXPECT_NE(guarded.standard_output.find("\r\n'=U1,1,'@2,'-IN,'-IN,"), std::string::npos);
  EXPECT_NE(guarded.standard_output.find("\r\n'=U1,1,3,OUT,OUT,"), std::string::npos);
  // Only with --csv.
  EXPECT_EQ(run_companion({"pins", "--spreadsheet", library}).exit_status, 2);
}

// The disk fills up after N files: whatever N, a library's folder holds exactly what its
// index.json lists, or is gone; no empty folder and no temporary file is left.
TEST(CompanionBounds, AFullDiskLeavesNoDebris) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "lib.SchLib",
      library_of_components({{.storage_name = "A", .full_name = "A", .pins = {{"X", "1"}, {"Y", "2"}}, .parts = 2},
                             {.storage_name = "B", .full_name = "B", .pins = {{"Z", "1"}}}}));
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  for (const std::string command : {"all", "catalogue"}) {
    for (int writes = 0; writes <= 4; ++writes) {
      SCOPED_TRACE(command + " after " + std::to_string(writes) + " writes");
      const fs::path out = scratch.path() / "out";
      fs::remove_all(out);
      std::vector<std::string> arguments = {
          "LD_PRELOAD=" FAIL_WRITES_PATH, "FULL_DISK_AFTER=" + std::to_string(writes),
          // The preloaded library comes before a sanitizer's runtime.
          std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") +
              ":verify_asan_link_order=0",
          COMPANION_PATH};
      if (command == "all") {
        arguments.insert(arguments.end(), {"svg", "--drawn", "--all", "--out-dir", out.string(), library});
      } else {
        arguments.insert(arguments.end(), {"catalogue", "--out-dir", out.string(), library});
      }
      const auto result = test_support::run_process("/usr/bin/env", arguments);
      const bool complete = writes >= 4;
      EXPECT_EQ(result.exit_status, complete ? 0 : 1) << result.standard_error;
      for (const std::string& line : lines_of(result.standard_error)) {
        EXPECT_TRUE(line.starts_with("Error: ")) << line;
      }
      std::set<std::string> left;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
        if (entry.is_directory()) {
          EXPECT_FALSE(fs::is_empty(entry.path())) << name;
        }
        if (entry.path().parent_path() == out / "lib") left.insert(name);
      }
      if (command == "all" && fs::exists(out / "lib" / "index.json")) {
        std::set<std::string> listed = {"index.json"};
        const auto index = nlohmann::json::parse(read_file(out / "lib" / "index.json"));
        for (const auto& component : index.at("components")) {
          for (const auto& file : component.at("files")) listed.insert(file.get<std::string>());
        }
        EXPECT_EQ(left, listed);
      } else if (command == "all") {
        EXPECT_TRUE(left.empty());
      }
    }
  }
}

}  // namespace
