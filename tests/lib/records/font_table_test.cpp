/*
 * Checks how the font table is read from a library's data stream. Only the first property record
 * counts, and its font count is capped at 65535. Sizes come back at ten times the points, and ids
 * outside the table fall back to the system font, id 1. A stream with no usable table gives Times
 * New Roman 10 pt for every id.
 */
#include "lib/records/font_table.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "support/record_builder.hpp"

namespace {

using namespace std::string_view_literals;
using altium_schlib::Font;
using altium_schlib::detail::FontTable;
using test_support::DataStream;

bool same(const Font& a, const Font& b) {
  return a.family == b.family && a.size == b.size && a.bold == b.bold && a.italic == b.italic;
}

TEST(FontTable, ReadsTheFirstRecordOfTheFileHeader) {
  // Font 3 has three family keys and an unreadable size; font 1's second Size1 and anything in the
  // second record are expected to change nothing.
  const FontTable table = FontTable::read(
      DataStream{}
          .property("|HEADER=Schematic Library|Weight=12|FontIdCount=3|Size1=10"
                    "|FontName1=Times New Roman|Size2=12|Italic2=T|Bold2=F|FontName2=Cambria"
                    "|fontname3=Arial|%UTF8%FontName3=\xC3\x84rial|FontName3=Other|Size3=x"
                    "|Rotation3=90|Underline3=T|Size1=99|FontName4=Outside\0"sv)
          .property("|FontIdCount=1|FontName1=Second record\0"sv)
          .bytes);
  EXPECT_EQ(table.count(), 3);
  EXPECT_TRUE(same(table.font(1), {"Times New Roman", 100, false, false}));
  EXPECT_TRUE(same(table.font(2), {"Cambria", 120, false, true}));
  // Of the three names for font 3, the %UTF8% one is expected; the size "x" comes back as 0.
  EXPECT_TRUE(same(table.font(3), {"\xC3\x84rial", 0, false, false}));
  // Font 4 is named but lies beyond FontIdCount.
  EXPECT_TRUE(same(table.font(4), table.font(1)));  // outside: the system font (1)
}

TEST(FontTable, CountIsCappedAndCostsOnlyWhatIsNamed) {
  const FontTable table = FontTable::read(
      DataStream{}.property("|FontIdCount=99999999|FontName65535=Last|FontName65536=Beyond\0"sv).bytes);
  // 99999999 is cut to 65535, so FontName65536 lies outside the table.
  EXPECT_EQ(table.count(), 65535);
  EXPECT_EQ(table.font(65535).family, "Last");
  // Ids within the count that have no name get an empty family.
  EXPECT_EQ(table.font(1000).family, "");
}

TEST(FontTable, WithoutATableEveryIdIsTimesNewRoman) {
  // An empty stream, a truncated length prefix, and a record with no FontIdCount.
  for (const auto stream : {""sv, "\x02\x00"sv, "\x05\x00\x00\x00|A=1\0"sv}) {
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(stream.data()),
                                              stream.size()};
    const FontTable table = FontTable::read(bytes);
    EXPECT_TRUE(same(table.font(1), {"Times New Roman", 100, false, false}));
    EXPECT_TRUE(same(table.system_font(), FontTable::default_font()));
  }
}

}  // namespace
