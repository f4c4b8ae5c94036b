// The one placeholder syntax (common/placeholders.hpp), through both of its users: the messages
// of the compound-file reader and the library, and the SVG writer's element templates.
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cfb/message.hpp"
#include "common/placeholders.hpp"
#include "lib/render/svg_writer.hpp"

namespace {

// One placeholder syntax serves the messages and the SVG templates: numbered arguments, each
// format, names filled in when the program is compiled, and literal runs kept exactly.
constexpr common::NamedText test_names[] = {{"ink", "#123abc"}};

TEST(Placeholders, MessagesAndTemplatesShareOneSyntax) {
  using cfb::detail::message;
  EXPECT_EQ(message("sector {} of {} at 0x{:08X}", 7U, std::string_view("FAT"), 0xBEEFU),
            "sector 7 of FAT at 0x0000BEEF");
  EXPECT_EQ(message("{1} before {0}", std::string_view("b"), 12U), "12 before b");
  EXPECT_EQ(message("no placeholders"), "no placeholders");

  std::string out;
  using altium_schlib::detail::write_element;
  write_element<"<p d=\"{:.0} {:.1} {:.2} {:g}\" fill=\"{ink}\" x=\"{3:g}\">", test_names>(
      out, 2.5, -0.05, 1.005, -0.0);
  EXPECT_EQ(out, "<p d=\"2 -0.1 1.00 0\" fill=\"#123abc\" x=\"0\">");
  out.clear();
  write_element<"{}:{}">(out, std::size_t{42}, altium_schlib::detail::Escaped{"a<b"});
  EXPECT_EQ(out, "42:a&lt;b");
}

}  // namespace
