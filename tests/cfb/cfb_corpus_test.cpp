// Real libraries written by the design tool, when the corpus folder is present: each opens,
// and its first component storage's Data stream reads whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/library/load.hpp"
#include "support/cfb_test_support.hpp"
#include "support/corpus.hpp"

namespace {

TEST(CfbCorpus, EveryLibraryOpensAndItsFirstDataStreamReads) {
  const std::filesystem::path folder = test_support::corpus_folder();
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int libraries = 0;
  int without_data = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    ++libraries;
    const std::vector<std::uint8_t> bytes = test_support::file_bytes(path);
    const auto file = cfb::CompoundFile::open(cfb_test::working_image(bytes));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // The loader's own choice of the first component storage.
    const std::vector<cfb::ChildEntry> components =
        altium_schlib::detail::component_storages(*file);
    ASSERT_FALSE(components.empty());
    const std::string& component = components.front().name;
    const auto stream = file->open_stream("/" + component + "/Data");
    if (!stream) {
      // One library's first component really has no Data stream.
      EXPECT_EQ(stream.error().message, "No such stream: \"/" + component + "/Data\"");
      ++without_data;
      continue;
    }
    const auto data = file->read_stream(*stream);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->size(), stream->size);
  }
  EXPECT_GT(libraries, 0);
  EXPECT_LE(without_data, 1);
}

}  // namespace
