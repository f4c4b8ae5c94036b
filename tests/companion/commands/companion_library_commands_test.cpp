// `split` and `merge` as processes: real libraries rewritten by `merge` read the same through
// every command that reads them; split then merge gives every component back; full names met
// twice and each `--duplicates` choice; names that collide once cut to 31 units; what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "altium_schlib/library.hpp"
#include "support/companion_test_support.hpp"
#include "support/corpus.hpp"
#include "support/library_builder.hpp"

namespace {

namespace fs = std::filesystem;
using companion_test::expect_failure;
using companion_test::read_file;
using companion_test::run_companion;
using companion_test::ScratchDirectory;

// What a command prints for a library (status, standard output and error), its path replaced
// so that two files compare.
std::string printed(const std::vector<std::string>& command, const std::string& library) {
  // Appends the library as the last argument and joins status, standard output and standard error
  // into one string. It then replaces every occurrence of the path with LIB, so runs on two
  // different files can be compared. For example, status 0 with output "AMP\tAMP\n" gives
  // "0\nAMP\tAMP\n".
  std::vector<std::string> arguments = command;
  arguments.push_back(library);
  const auto result = run_companion(arguments);
  std::string out = std::to_string(result.exit_status) + "\n" + result.standard_output + result.standard_error;
  for (std::size_t at; (at = out.find(library)) != std::string::npos;) out.replace(at, library.size(), "LIB");
  return out;
}

// The test is skipped when the corpus holds no library. Each library is merged alone into the
// scratch directory under its own file name. Then text and list --long must print the same for the
// rewrite as for the original.
TEST(CompanionLibraryCommands, CorpusRewrittenByMergeReadsTheSame) {
  const auto libraries = test_support::corpus_libraries();
  if (libraries.empty()) GTEST_SKIP() << "no corpus at " << test_support::corpus_folder();
  const ScratchDirectory scratch;
  for (const auto& path : libraries) {
    SCOPED_TRACE(path.filename().string());
    const std::string original = path.string();
    const std::string rewrite = (scratch.path() / path.filename()).string();
    const auto merged = run_companion({"merge", "-o", rewrite, original});
    // ASSERT ends the whole test at the first failed merge, because every later check would read a
    // file that was never written.
    ASSERT_EQ(merged.exit_status, 0) << merged.standard_error;
    EXPECT_EQ(merged.standard_error, "");
    for (const std::vector<std::string>& command : {std::vector<std::string>{"text"}, {"list", "--long"}}) {
      EXPECT_EQ(printed(command, rewrite), printed(command, original)) << command.front();
    }
    // Merged again, the rewrite gives the same bytes.
    const std::string again = (scratch.path() / "again.SchLib").string();
    ASSERT_EQ(run_companion({"merge", "-o", again, rewrite}).exit_status, 0);
    // Merging the rewrite must give its exact bytes again, so a second pass through merge changes
    // nothing.
    EXPECT_TRUE(read_file(again) == read_file(rewrite));
  }
}

// U2 and U3 have full names that agree in their first 31 characters (31 Q's) and differ only after
// them. Names cut to 31 units would collide, yet split must still give two files and merge must
// restore both names.
TEST(CompanionLibraryCommands, SplitThenMergeGivesEveryComponentBack) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "Parts.SchLib", test_support::library_of_components(
                          {{.storage_name = "R1", .full_name = "Resistor", .description = "10k", .pins = {{"A", "1"}, {"B", "2"}}},
                           {.storage_name = "U1", .full_name = "Op Amp", .pins = {{"IN", "1"}, {"OUT", "2"}},
                            .parameters = {{"Value", "OPA1"}}},
                           {.storage_name = "U2", .full_name = std::string(31, 'Q') + " first", .pins = {{"A", "1"}}},
                           {.storage_name = "U3", .full_name = std::string(31, 'Q') + " second", .pins = {{"A", "1"}}}}));
  const auto split = run_companion({"split", "--out-dir", (scratch.path() / "parts").string(), library});
  ASSERT_EQ(split.exit_status, 0) << split.standard_error;
  EXPECT_EQ(split.standard_error, "");
  // Files are named after the components' full names, not after the storage names R1, U1, U2 and
  // U3.
  const std::vector<std::string> files = {"Op Amp.SchLib", std::string(31, 'Q') + " first.SchLib",
                                          std::string(31, 'Q') + " second.SchLib", "Resistor.SchLib"};
  EXPECT_EQ(scratch.entries("parts"), files);

  // The split files are merged back in the order of the list into one library, back.SchLib.
  std::vector<std::string> arguments = {"merge", "-o", (scratch.path() / "back.SchLib").string()};
  for (const std::string& file : files) arguments.push_back((scratch.path() / "parts" / file).string());
  const auto merged = run_companion(arguments);
  ASSERT_EQ(merged.exit_status, 0) << merged.standard_error;
  const std::string back = (scratch.path() / "back.SchLib").string();
  // printed puts LIB in place of each path, so the runs on back and on the original compare
  // despite their different paths.
  EXPECT_EQ(printed({"text"}, back), printed({"text"}, library));
  // Storage names and full names as they were (the two long names share their first 31 units).
  EXPECT_EQ(printed({"list"}, back), printed({"list"}, library));
}

// Two libraries each hold a component named AMP, differing only in the pin name. The text output
// can then tell whose AMP was kept or renamed.
TEST(CompanionLibraryCommands, FullNamesMetTwice) {
  const ScratchDirectory scratch;
  const auto library_of = [&](const std::string& file, const std::string& pin) {
    return scratch.write(file, test_support::library_of_components(
                                   {{.storage_name = "AMP", .full_name = "AMP", .pins = {{pin, "1"}}}}));
  };
  const std::string a = library_of("A.SchLib", "FIRST");
  const std::string b = library_of("B.SchLib", "SECOND");
  const std::string out = (scratch.path() / "out.SchLib").string();

  // Without --duplicates, merge refuses with status 1, names both libraries and the two choices,
  // and creates no output file.
  const auto refused = run_companion({"merge", "-o", out, a, b});
  expect_failure(refused, 1,
                 "component AMP is in " + a + " and in " + b +
                     " (--duplicates first keeps the first, --duplicates rename renames the others)");
  EXPECT_FALSE(fs::exists(out));

  // --duplicates first keeps a's AMP and notes that b's was left out. The status is 0 and list
  // shows one line.
  const auto first = run_companion({"merge", "--duplicates", "first", "-o", out, a, b});
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.standard_error, "merge: component AMP of " + b + " left out: " + a + " has one of that name\n");
  EXPECT_EQ(printed({"list"}, out), "0\nAMP\tAMP\n");

  // --duplicates rename keeps a's AMP and gives b's the suffix _2. The list line AMP_2\tAMP_2
  // shows that both the storage name and the full name changed.
  const auto renamed = run_companion({"merge", "--duplicates", "rename", "-o", out, a, b});
  EXPECT_EQ(renamed.exit_status, 0);
  EXPECT_EQ(renamed.standard_error, "merge: component AMP of " + b + " renamed AMP_2\n");
  EXPECT_EQ(printed({"list"}, out), "0\nAMP\tAMP\nAMP_2\tAMP_2\n");
  // The text line proves that AMP_2 carries pin name SECOND, so the renamed component is the one
  // from b.
  EXPECT_NE(printed({"text"}, out).find("\"AMP_2\" part 1: pin \"1\" name \"SECOND\""), std::string::npos);
}

TEST(CompanionLibraryCommands, RefusesAndWritesNothing) {
  const ScratchDirectory scratch;
  const std::string library = scratch.write(
      "Parts.SchLib", test_support::library_of_components({{.storage_name = "R", .full_name = "R", .pins = {{"A", "1"}}},
                                                           {.storage_name = "BAD", .full_name = "Broken", .without_data = true}}));
  const auto before = read_file(library);
  // An output path equal to the input is refused with status 1, and the library's bytes are
  // compared afterwards to show it was not touched.
  const auto onto_input = run_companion({"merge", "-o", library, library});
  expect_failure(onto_input, 1, library + ": is the input library " + library);
  EXPECT_EQ(read_file(library), before);

  const std::string junk = scratch.write("junk.SchLib", std::string("not a library"));
  const std::string out = (scratch.path() / "out.SchLib").string();
  // One unreadable input among two leaves no output file at all, not a partial merge. Standard
  // error holds only the junk library's line.
  const auto unreadable = run_companion({"merge", "-o", out, library, junk});
  EXPECT_EQ(unreadable.exit_status, 1);
  EXPECT_EQ(unreadable.standard_error, "Error: " + junk + ": not a symbol library (it is not a compound document)\n");
  EXPECT_FALSE(fs::exists(out));

  // merge without -o is a usage error, status 2.
  const auto usage = run_companion({"merge", library});
  EXPECT_EQ(usage.exit_status, 2);
}

}  // namespace
