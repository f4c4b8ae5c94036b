// The SVG renderer: exact output for a known symbol, the defaults for odd documents, the pin
// order, the row layout and the escaping of texts.
#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <random>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "altium_schlib/symbol.hpp"
#include "lib/render/render_svg.hpp"

namespace {

using altium_schlib::render_symbol_svg;
using altium_schlib::detail::esc;
using nlohmann::json;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The replacement character that the escaper writes in place of each character XML 1.0 forbids.
const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD

// Printed y of the number and the name in rows 0 to 3.
constexpr const char* number_y[] = {"6.04", "8.58", "11.12", "13.66"};
// Rows are 2.54 apart. In row 0 the pin line is at y 6.54, so the number sits 0.5 above it (6.04)
// and the name 0.45 below it (6.99).
constexpr const char* name_y[] = {"6.99", "9.53", "12.07", "14.61"};

// The number of a left pin, anchored at its start at x 22.60, 0.6 inside the outer end of the pin
// line at 22.00. It has no newline because the name text follows it on the same output line.
std::string left_number(int row, std::string_view text) {
  return "<text x=\"22.60\" y=\""s + number_y[row] +
         "\" font-size=\"1.0\" fill=\"#8b949e\" text-anchor=\"start\">" + std::string(text) +
         "</text>";
}
// The number of a right pin, anchored at its end at x 74.64, 0.6 inside the outer end of the pin
// line at 75.24.
std::string right_number(int row, std::string_view text) {
  return "<text x=\"74.64\" y=\""s + number_y[row] +
         "\" font-size=\"1.0\" fill=\"#8b949e\" text-anchor=\"end\">" + std::string(text) +
         "</text>";
}
// Ends in the newline that closes a pin's output line, so left_number(r) + left_name(r) matches
// the whole tail of a left pin's line.
std::string left_name(int row, std::string_view text) {
  return "<text x=\"31.02\" y=\""s + name_y[row] +
         "\" font-size=\"1.25\" fill=\"#e6edf3\" text-anchor=\"start\">" + std::string(text) +
         "</text>\n";
}

/// Passes when every fragment occurs in `text`, each after the end of the one before it.
testing::AssertionResult contains_in_order(const std::string& text,
                                           const std::vector<std::string>& fragments) {
  // Each search starts past the previous match, so a fragment that appears only before or inside
  // the previous one fails.
  std::size_t from = 0;
  for (const std::string& fragment : fragments) {
    const std::size_t at = text.find(fragment, from);
    if (at == std::string::npos) {
      return testing::AssertionFailure() << "missing (in order): " << fragment << "\nin:\n" << text;
    }
    from = at + fragment.size();
  }
  return testing::AssertionSuccess();
}

// Within each side, pins are ordered by descending y: on the left, RST (y 0) comes before IN (y
// -10). The longer side has two rows, which gives a body of 7.62 and a canvas 15.6 tall.
// Backslashes are dropped from the name R\S\T, and <, > and & are escaped in both the pin name and
// the title.
TEST(RenderSvg, WorkedExampleByteForByte) {
  const json document = R"({"module_name": "MUX<4>&CTL", "pins": [
      {"number": "1", "name": "IN", "x": -10, "y": -10},
      {"number": "2", "name": "R\\S\\T", "x": -10, "y": 0},
      {"number": "3", "name": "Q<0>", "x": 40, "y": 0}]})"_json;
  const std::string expected =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 97.2 15.6" width="1361" height="219" font-family="monospace">
<rect x="0" y="0" width="97.2" height="15.6" fill="#0d1117"/><rect x="29.62" y="4.00" width="38.00" height="7.62" fill="#10212a" stroke="#00b8b1" stroke-width="0.25"/>
<line x1="29.62" y1="6.54" x2="22.00" y2="6.54" stroke="#7cb6ff" stroke-width="0.18"/><text x="22.60" y="6.04" font-size="1.0" fill="#8b949e" text-anchor="start">2</text><text x="31.02" y="6.99" font-size="1.25" fill="#e6edf3" text-anchor="start">RST</text>
<line x1="29.62" y1="9.08" x2="22.00" y2="9.08" stroke="#7cb6ff" stroke-width="0.18"/><text x="22.60" y="8.58" font-size="1.0" fill="#8b949e" text-anchor="start">1</text><text x="31.02" y="9.53" font-size="1.25" fill="#e6edf3" text-anchor="start">IN</text>
<line x1="67.62" y1="6.54" x2="75.24" y2="6.54" stroke="#7cb6ff" stroke-width="0.18"/><text x="74.64" y="6.04" font-size="1.0" fill="#8b949e" text-anchor="end">3</text><text x="66.22" y="6.99" font-size="1.25" fill="#e6edf3" text-anchor="end">Q&lt;0&gt;</text>
<text x="48.62" y="2.80" font-size="1.5" fill="#00e6dc" text-anchor="middle">MUX&lt;4&gt;&amp;CTL (3 pins)</text>
</svg>
)";
  // Compared whole, so any change in number format, attribute order or line breaks fails here.
  EXPECT_EQ(render_symbol_svg(document), expected);
}

// Pins 0..n-1 on the right, y alternating 1 and 0, numbered by array position: enough of them
// that an unstable sort would reorder equal keys.
json alternating_right_pins(int n) {
  json pins = json::array();
  for (int i = 0; i < n; ++i) {
    // Even positions get y 1 and sort before the odd ones at y 0. A stable sort keeps 0, 2, 4, …
    // and then 1, 3, 5, … in array order.
    pins.push_back({{"number", std::to_string(i)}, {"x", 1}, {"y", i % 2 == 0 ? 1 : 0}});
  }
  return {{"module_name", "U1"}, {"pins", pins}};
}

// Wraps each number as ">i</text>", so ">1</text>" cannot match inside ">11</text>".
std::vector<std::string> alternating_right_order(int n) {
  std::vector<std::string> fragments;
  // All even numbers first, then all odd ones, each group ascending: the order a stable descending
  // sort on y must give.
  for (int parity : {0, 1}) {
    for (int i = parity; i < n; i += 2) fragments.push_back(">" + std::to_string(i) + "</text>");
  }
  return fragments;
}

TEST(RenderSvg, DefaultsOrderAndTexts) {
  // With no pins the layout still reserves one row: a body 5.08 high and a canvas 13.1 high, the
  // same as the one-row case in RowCountSetsBodyAndCanvas.
  const std::vector<std::string> empty_canvas = {
      R"(viewBox="0 0 97.2 13.1" width="1361" height="183")",
      R"(height="13.1" fill="#0d1117")", R"(height="5.08" fill="#10212a")"};
  // pin_lines is the number of pins drawn, one output line each. in_order must appear in sequence,
  // and absent must not appear at all.
  struct Case {
    const char* name;
    json document;
    std::size_t pin_lines;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
  };
  // An object under "pins" counts as no pins. A document that is not an object, or a module name
  // that is not text, gives the title "?". Pins that are not objects still count and go right with
  // empty texts. In "descending y", a is at 5; b, d and e all sort as 0 and keep their array
  // order; c at -5 comes last.
  const Case cases[] = {
      {"no pins key", R"({"module_name": "U1"})"_json, 0,
       {empty_canvas[0], empty_canvas[1], empty_canvas[2], ">U1 (0 pins)</text>"}, {"<line"}},
      {"pins not an array",
       R"({"module_name": "U1", "pins": {"a": {"x": -1, "number": "1"}}})"_json, 0,
       {empty_canvas[0], empty_canvas[1], empty_canvas[2], ">U1 (0 pins)</text>"}, {"<line"}},
      {"document not an object", R"([{"module_name": "U1"}])"_json, 0, {">? (0 pins)</text>"}, {}},
      {"module name not text", R"({"module_name": 7, "pins": []})"_json, 0, {">? (0 pins)</text>"},
       {}},
      {"one pin, plural word",
       R"({"module_name": "U1", "pins": [{"number": "1", "x": -1}]})"_json, 1,
       {left_number(0, "1"), ">U1 (1 pins)</text>"}, {}},
      {"non-object pins count and go right with empty texts", R"({"pins": [3, null]})"_json, 2,
       {right_number(0, ""), right_number(1, ""), ">? (2 pins)</text>"}, {}},
      {"all pins left",
       R"({"pins": [{"number": "1", "x": -1}, {"number": "2", "x": -2},
                   {"number": "3", "x": -3}]})"_json, 3,
       {R"(height="10.16" fill="#10212a")", left_number(0, "1"), left_number(1, "2"),
        left_number(2, "3")}, {R"(text-anchor="end")"}},
      {"all pins right",
       R"({"pins": [{"number": "1", "x": 1}, {"number": "2", "x": 2},
                   {"number": "3", "x": 3}]})"_json, 3,
       {R"(height="10.16" fill="#10212a")", right_number(0, "1"), right_number(1, "2"),
        right_number(2, "3")}, {R"(text-anchor="start")"}},
      // Only a negative integer goes left: not 0, a double, text, or an unsigned above INT64_MAX.
      {"side by the sign of an integer x",
       R"({"pins": [{"number": "1", "x": 0}, {"number": "2", "x": -2.0}, {"number": "3", "x": "-3"},
                   {"number": "4", "x": 18446744073709551615}, {"number": "5", "x": -1}]})"_json,
       5, {left_number(0, "5"), right_number(0, "1"), right_number(1, "2"), right_number(2, "3"),
           right_number(3, "4")}, {}},
      {"equal y keep array order", alternating_right_pins(40), 40, alternating_right_order(40), {}},
      // A missing y, a double y and an unsigned y above INT64_MAX all sort as 0.
      {"descending y with sort key defaults",
       R"({"pins": [{"number": "c", "x": -1, "y": -5}, {"number": "b", "x": -1},
                   {"number": "d", "x": -1, "y": 7.5},
                   {"number": "e", "x": -1, "y": 9223372036854775808},
                   {"number": "a", "x": -1, "y": 5}]})"_json,
       5, {">a</text>", ">b</text>", ">d</text>", ">e</text>", ">c</text>"}, {}},
      {"non-text number and name are empty",
       R"({"pins": [{"number": 5, "name": ["N"], "x": -1}]})"_json, 1,
       {left_number(0, "") + left_name(0, "")}, {}},
      {"backslashes removed from names only",
       R"({"pins": [{"number": "A\\B", "name": "A\\B\\C", "x": -1}]})"_json, 1,
       {left_number(0, "A\\B") + left_name(0, "ABC")}, {}},
      {"escaping order, quotes unchanged",
       R"({"module_name": "say \"hi\" 'x' & <y>",
           "pins": [{"number": "a<b>c", "name": "&lt;", "x": -1},
                    {"number": "\"'", "name": "\\&\\", "x": -1}]})"_json, 2,
       {left_number(0, "a&lt;b&gt;c") + left_name(0, "&amp;lt;"),
        left_number(1, "\"'") + left_name(1, "&amp;"),
        ">say \"hi\" 'x' &amp; &lt;y&gt; (2 pins)</text>"}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string svg = render_symbol_svg(row.document);
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox="));
    // The title line always comes after every pin line, just before the closing tag.
    EXPECT_TRUE(svg.ends_with("</text>\n</svg>\n"));
    // The four fixed lines are the svg opening tag, the line holding both rectangles, the title
    // and the closing tag. Each pin adds exactly one line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(svg.begin(), svg.end(), '\n')),
              row.pin_lines + 4);
    EXPECT_TRUE(contains_in_order(svg, row.in_order));
    for (const std::string& fragment : row.absent) EXPECT_EQ(svg.find(fragment), std::string::npos);
  }
}

// The body is 2.54 × (rows + 1) high, so 1 row gives 5.08 and 3 rows give 10.16. Row r's pin line
// sits at 4.00 + 2.54 × (r + 1), so the last of 4 rows is at 14.16.
TEST(RenderSvg, RowCountSetsBodyAndCanvas) {
  struct Case {
    int rows;
    const char* body_height;
    const char* canvas_height;
    const char* height_attribute;
    const char* last_row_y;
  };
  const Case cases[] = {{1, "5.08", "13.1", "183", "6.54"},
                        {2, "7.62", "15.6", "219", "9.08"},
                        {3, "10.16", "18.2", "254", "11.62"},
                        {4, "12.70", "20.7", "290", "14.16"}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.rows);
    // `rows` pins on the left and one fewer on the right: the longer side decides.
    json pins = json::array();
    // Left pins carry the name L but no number, so the expected number text in the last row is
    // empty.
    for (int i = 0; i < row.rows; ++i) pins.push_back({{"x", -1}, {"name", "L"}});
    // Starting at 1 gives one fewer right pin; with rows == 1 there is none at all.
    for (int i = 1; i < row.rows; ++i) pins.push_back({{"x", 1}});
    const std::string svg = render_symbol_svg(json{{"module_name", "U"}, {"pins", pins}});
    const std::string canvas = row.canvas_height;
    EXPECT_TRUE(contains_in_order(
        svg, {"viewBox=\"0 0 97.2 " + canvas + "\" width=\"1361\" height=\"" +
                  row.height_attribute + "\"",
              "width=\"97.2\" height=\"" + canvas + "\"",
              "width=\"38.00\" height=\""s + row.body_height + "\"",
              "<line x1=\"29.62\" y1=\""s + row.last_row_y + "\" x2=\"22.00\" y2=\"" +
                  row.last_row_y + "\"",
              left_number(row.rows - 1, "") + left_name(row.rows - 1, "L")}));
  }
}

// Escaping replaces & first, so an existing "&lt;" turns into "&amp;lt;" rather than staying an
// entity. Quotes pass unchanged because they appear only in element text.
TEST(RenderSvg, EscapeKeepsOutputWellFormed) {
  struct Case {
    std::string_view input;
    std::string expected;
  };
  // The last row is the first two bytes of a three-byte sequence cut short. It is kept as it is,
  // because only a complete U+FFFE or U+FFFF is replaced.
  const Case cases[] = {
      {"&lt;"sv, "&amp;lt;"},
      {"a<b>c \"q\" 'a'"sv, "a&lt;b&gt;c \"q\" 'a'"},
      // Characters that XML 1.0 forbids become U+FFFD.
      {"A\0B"sv, "A" + fffd + "B"},
      {"\x1B[1m"sv, fffd + "[1m"},
      {"\x01\x08\x0B\x0C\x0E\x1F"sv, fffd + fffd + fffd + fffd + fffd + fffd},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBF"sv, "x" + fffd + "y" + fffd},
      // Allowed characters pass unchanged, U+FFFC and U+FFFD among them.
      {"\t\n\r \x7F \xC3\xA9 \xCE\xA9 \xE2\x82\xAC \xEF\xBF\xBC \xEF\xBF\xBD \xF0\x9F\x98\x80"sv,
       "\t\n\r \x7F \xC3\xA9 \xCE\xA9 \xE2\x82\xAC \xEF\xBF\xBC \xEF\xBF\xBD \xF0\x9F\x98\x80"},
      {"\xEF\xBF"sv, "\xEF\xBF"},  // cut short: not U+FFFE or U+FFFF
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(esc(row.input), row.expected);
  }

  // Through the renderer: a title and a pin name that end in a NUL, as names read from a file can.
  const json document = {{"module_name", "U\x1B"s + '\0'},
                         {"pins", json::array({{{"x", -1}, {"name", "N\\\xEF\xBF\xBE"s + '\0'}}})}};
  const std::string svg = render_symbol_svg(document);
  EXPECT_TRUE(contains_in_order(
      svg, {left_name(0, "N" + fffd + fffd), ">U" + fffd + fffd + " (1 pins)</text>"}));
  // No NUL byte may reach the SVG text at all.
  EXPECT_EQ(svg.find('\0'), std::string::npos);
}

// Drawn in pieces, the text is the whole text byte for byte: one piece for a small symbol,
// pieces that end after a line past 64 KiB for a large one, a longer piece where a line is
// longer; a writer that asks to stop gets no further piece.
// Keeps every piece; fails once it holds `fail_after` of them.
struct PieceSink final : altium_schlib::TextSink {
  std::vector<std::string> pieces;
  std::size_t fail_after = SIZE_MAX;
  void write(std::string_view piece) override { pieces.emplace_back(piece); }
  // With the default SIZE_MAX the sink never reports failure. With 1 it reports failure as soon as
  // it holds one piece.
  [[nodiscard]] bool failed() const noexcept override { return pieces.size() >= fail_after; }
};

TEST(RenderSvg, PiecesJoinToTheWholeText) {
  // Every third pin goes left, and y runs through (i × 7) mod 13, so both sides hold several rows
  // with repeated y values.
  const auto symbol_of = [](std::string name, int pin_count, std::string pin_name) {
    altium_schlib::Symbol symbol{.module_name = std::move(name)};
    for (int i = 0; i < pin_count; ++i) {
      symbol.pins.push_back({.name = pin_name + std::to_string(i), .number = std::to_string(i),
                             .x = i % 3 == 0 ? -10 : 10, .y = (i * 7) % 13});
    }
    return symbol;
  };
  std::string long_name;
  // With the backslash dropped, each repeat escapes to "&lt;&amp;&gt;", which is 13 bytes; 30,000
  // repeats make 390,000 bytes in each pin line.
  for (int i = 0; i < 30'000; ++i) long_name += "<&\\>";  // 390 KB once escaped
  // 64 KiB, that is 65,536 bytes: the size after which a piece ends at the next line break.
  constexpr std::size_t piece = std::size_t{64} << 10;
  struct Case {
    const char* what;
    altium_schlib::Symbol symbol;
    std::size_t least_pieces;
  };
  const Case cases[] = {
      {"small", symbol_of("U1", 3, "IO"), 1},
      {"no pins", symbol_of("EMPTY", 0, ""), 1},
      {"escaped names", symbol_of("A<&>B\x1B", 40, "N\\<"), 1},
      {"large", symbol_of("BIG", 2000, "DATA"), 8},
      {"lines longer than a piece", symbol_of("LONG", 4, long_name), 5},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // The string form gives the reference text that the pieces must add up to.
    const std::string whole = render_symbol_svg(row.symbol);
    PieceSink sink;
    render_symbol_svg(row.symbol, sink);
    const std::vector<std::string>& pieces = sink.pieces;
    std::string joined;
    for (const std::string& text : pieces) joined += text;
    EXPECT_EQ(joined, whole);
    EXPECT_GE(pieces.size(), row.least_pieces);
    // Every piece except the last must reach 64 KiB and end at a line break.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_GE(pieces[i].size(), piece) << i;
      EXPECT_TRUE(pieces[i].ends_with('\n')) << i;
      // What came before the line that passed 64 KiB is less than a piece.
      const std::size_t before = pieces[i].rfind('\n', pieces[i].size() - 2);
      EXPECT_TRUE(before == std::string::npos || before < piece) << i;
    }

    PieceSink failing;
    failing.fail_after = 1;
    // Rendering must check failed() after each write and stop, so exactly one piece arrives even
    // for symbols that would need many.
    render_symbol_svg(row.symbol, failing);
    EXPECT_EQ(failing.pieces.size(), 1U);
  }
}

}  // namespace

namespace {

// The renderer's number format must be exactly std::to_chars' fixed notation, whatever path
// produces it: ties to even, negative zero, subnormals, values at and beyond 2^53.
TEST(AppendFixed, WritesWhatToCharsWrites) {
  // These values include exact ties at two decimals: 0.125 must print "0.12" and 0.375 must print
  // "0.38". The double nearest 1.005 lies just below it and prints "1.00". -0.0 keeps its sign.
  std::vector<double> values = {0.0, -0.0, 0.125, 0.375, 2.5, 3.5, -0.001, -0.005, 0.005,
                                0.015, 1.005, 1361.36, 219.38, 6.54, 15.62,
                                4.9406564584124654e-324, 2.2250738585072014e-308,
                                9007199254740992.0, 9007199254740993.0, 4503599627370495.5,
                                1e300, -1e300, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // A fixed seed makes the same 40,000 extra values on every run, so a failure can be reproduced.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    // Any 64-bit pattern covers NaNs, infinities, subnormals and the largest magnitudes.
    values.push_back(std::bit_cast<double>(random()));                         // any bit pattern
    // Values from -50.000 to 49.999 in steps of 0.001, like coordinates on a canvas.
    values.push_back(static_cast<double>(random() % 100000) / 1000.0 - 50.0);  // layout-like
  }
  for (const double value : values) {
    for (int decimals = 0; decimals <= 2; ++decimals) {
      // Fixed notation of the largest finite double has 309 integer digits; with a sign, a point
      // and two decimals it still fits in 400 bytes.
      char buffer[400];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                        std::chars_format::fixed, decimals);
      std::string actual;
      altium_schlib::detail::append_fixed(actual, value, decimals);
      // ASSERT stops at the first mismatch instead of reporting thousands of them.
      ASSERT_EQ(actual, std::string(buffer, result.ptr)) << value << " with " << decimals;
    }
  }
}

}  // namespace
