// The drawn SVG: the frame around what is drawn, one element per shape kind, pins in the four
// orientations, overlines, what is not drawn, and well-formed XML whatever the texts hold.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "support/corpus.hpp"
#include "support/well_formed_xml.hpp"

namespace {

using namespace altium_schlib;
using namespace std::string_literals;

// Red, green and blue components; the 0x80 in maroon and navy shows up as #800000 and #000080 in
// the expected attributes.
constexpr Colour black{0, 0, 0};
constexpr Colour maroon{0x80, 0, 0};
constexpr Colour navy{0, 0, 0x80};
constexpr Colour blue{0, 0, 0xff};
constexpr Colour red{0xff, 0, 0};

// Puts the items in an otherwise default Drawing, so fonts and names take its defaults.
std::string render(std::vector<DrawingItem> items) {
  Drawing drawing;
  drawing.items = std::move(items);
  return render_drawing_svg(drawing);
}

// The root start tag with viewBox, width and height; the whole string when there is no newline.
std::string first_line(const std::string& svg) { return svg.substr(0, svg.find('\n')); }

/// The lines between the root's start tag and its end tag.
std::vector<std::string> body_lines(const std::string& svg) {
  std::vector<std::string> lines;
  // Lines are split after the first one at each '\n'; the last must be the root end tag, which is
  // checked and dropped.
  std::size_t begin = svg.find('\n') + 1;
  while (begin < svg.size()) {
    const std::size_t end = svg.find('\n', begin);
    lines.push_back(svg.substr(begin, end - begin));
    begin = end + 1;
  }
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.back(), "</svg>");
    lines.pop_back();
  }
  return lines;
}

// Counts overlapping occurrences too, since each search starts one byte past the previous hit.
std::size_t count(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// An 80 mil navy Arial text with default justification and orientation, which the text test shows
// as bottom-left and upright.
Text label(std::string text, Point anchor) {
  Text item;
  item.text = std::move(text);
  item.anchor = anchor;
  item.font = {"Arial", 80, false, false};
  item.colour = navy;
  return item;
}

/// A visible pin of length 300 with its body end at the origin, name and designator shown.
Pin pin(int orientation, std::string name = "NM", std::string designator = "7") {
  Pin item;
  item.name = name;
  item.display_name = std::move(name);
  item.designator = std::move(designator);
  item.orientation = orientation;
  item.length = 300;
  // The electrical end is 300 mil from the origin in the pin's direction; y grows upward here and
  // is negated in the SVG.
  item.electrical_end = orientation == 0    ? Point{300, 0}
                        : orientation == 90  ? Point{0, 300}
                        : orientation == 180 ? Point{-300, 0}
                                             : Point{0, -300};
  item.show_name = true;
  item.show_designator = true;
  return item;
}

// Far from everything else, so the viewBox would grow to reach it if hidden pins were counted.
Pin hidden_pin() {
  Pin item = pin(0);
  item.body_end = {-5000, -5000};
  item.electrical_end = {-5300, -5000};
  item.hidden = true;
  return item;
}

TEST(RenderDrawingSvg, FramesWhatIsDrawnWith200MilAndOnePixelPer10Mil) {
  Text hidden_text = label("hidden", {5000, 5000});
  hidden_text.hidden = true;
  Text frame = label("A", {0, 0});
  frame.source = TextSource::text_frame;
  // No fill and no border colour; only the box from (0, 0) to (600, -200) counts for the frame.
  frame.frame = TextFrame{{0, 0}, {600, -200}, std::nullopt, std::nullopt, 0};
  Pin pin_right = pin(0);
  // With name and designator off, only the line from (0, 0) to (300, 0) counts.
  pin_right.show_name = pin_right.show_designator = false;
  struct Row {
    const char* name;
    std::vector<DrawingItem> items;
    std::string root;
  };
  // Rows read as: the viewBox is the bounds of what is drawn with y negated, grown by 200 mil on
  // each side, and width and height are its size over 10, rounded up. The 315 to 45 degree arc
  // ends at (70.7107, ±70.7107) and passes (100, 0): 429.2893 by 541.4214, or 43 by 55 pixels.
  // "AB" at 80 mil is 2 × 0.6 × 80 = 96 wide and spans 64 above to 16 below its baseline.
  const Row rows[] = {
      {"nothing drawn: 1000 mil around the origin", {},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-700 -700 1400 1400" width="140" height="140">)svg"},
      {"rectangle corners, y flipped", {Rectangle{{100, 50}, {0, 0}, {}, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-200 -250 500 450" width="50" height="45">)svg"},
      {"a fractional extent rounds the size up",
       {Line{{0, 0}, {-0.0005, 33}, {}, LineStyle::solid}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-200.0005 -233 400.0005 433" width="41" height="44">)svg"},
      {"both pin ends, and the part of the circle that a quarter arc covers",
       {pin_right, Arc{{0, 0}, 100, 0, 90, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-200 -300 700 500" width="70" height="50">)svg"},
      {"an arc across 0 degrees: its ends and the extreme point it passes",
       {Arc{{0, 0}, 100, 315, 45, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-129.2893 -270.7107 429.2893 541.4214" width="43" height="55">)svg"},
      {"a pie: also its centre", {Pie{{0, 0}, 100, 0, 90, {}, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-200 -300 500 500" width="50" height="50">)svg"},
      {"texts count with the box they are estimated to fill (0.6 em a letter); hidden items, "
       "empty texts and IEEE symbols of no known code or no scale do not",
       {label("AB", {1000, 1000}), hidden_text, hidden_pin(), label("", {-3000, 0}),
        IeeeSymbol{{9000, 9000}, 35, 1, 0, {}}, IeeeSymbol{{-9000, 9000}, 1, 0, 0, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="800 -1264 496 480" width="50" height="48">)svg"},
      {"a pin name's box, turned with the pin",
       {[] {
         // The name is 4 × 0.6 × 100 = 240 mil long and starts 50 mil from the body end. Turned
         // with the upward pin, it runs down: SVG y 50 to 290, and 100 mil across.
         Pin up = pin(90, "NAME", "");
         // With both ends at the origin, only the name's box sets the frame.
         up.electrical_end = {0, 0};
         return up;
       }()},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-250 -200 500 690" width="50" height="69">)svg"},
      {"an IEEE symbol's box: 30 mil a unit of scale, from the middle of its left edge, turned",
       {IeeeSymbol{{0, 0}, 26, 10, 90, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-350 -500 700 700" width="70" height="70">)svg"},
      {"an image's rectangle", {Image{{-9000, -9000}, {-8000, -8000}, "x.bmp", false, false}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-9200 7800 1400 1400" width="140" height="140">)svg"},
      {"a text frame's box", {frame},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-200 -200 1000 600" width="100" height="60">)svg"},
      {"points of polylines, polygons and beziers",
       {Polyline{{{0, 0}, {-400, 100}}, {}, LineStyle::solid, LineShape::none, LineShape::none, 0},
        Polygon{{{0, 0}, {0, -300}}, {}, {}}, Bezier{{{0, 0}, {500, 0}, {0, 0}, {0, 0}}, {}}},
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-600 -300 1300 800" width="130" height="80">)svg"},
  };
  // For the IEEE row, scale 10 gives a 300 mil box starting at the middle of its left edge. Turned
  // by 90 degrees it covers x -150 to 150 and SVG y -300 to 0, hence -350 -500 700 700.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(first_line(render(row.items)), row.root);
  }
}

TEST(RenderDrawingSvg, DrawsEachShapeKindAsItsElement) {
  // An empty text, so only the frame's box is drawn.
  Text frame = label("", {0, 0});
  frame.source = TextSource::text_frame;
  // Fill #ddeeff, border blue of width 10, as the last row's rect shows.
  frame.frame = TextFrame{{0, 0}, {600, -200}, Colour{0xdd, 0xee, 0xff}, blue, 10};
  const Polyline zigzag{{{0, 0}, {100, 0}, {100, 100}}, {maroon, 10}, LineStyle::solid,
                        LineShape::none, LineShape::none, 0};
  // Only the end has a shape: shape_size 0 gives a solid arrow of size 40, with its tip at (100,
  // 0) and its base 40 back and 20 to either side.
  Polyline arrowed{{{0, 0}, {100, 0}}, {maroon, 10}, LineStyle::solid, LineShape::none,
                   LineShape::solid_arrow, 0};
  // The tail moves to the start; shape_size 1 gives the size 80 of its row, arms reaching back to
  // x 0 at ±40.
  Polyline tailed = arrowed;
  tailed.end_shape = LineShape::none;
  tailed.start_shape = LineShape::tail;
  tailed.shape_size = 1;
  struct Row {
    const char* name;
    DrawingItem item;
    std::vector<std::string> lines;
  };
  // Stroke attributes shared by the stroked rows: colour, width, and round caps and joins.
  const std::string maroon_10 =
      R"svg(stroke="#800000" stroke-width="10" stroke-linecap="round" stroke-linejoin="round")svg";
  const std::string blue_30 =
      R"svg(stroke="#0000ff" stroke-width="30" stroke-linecap="round" stroke-linejoin="round")svg";
  // A width of 0 becomes a 1-pixel hairline whose width stays the same when the drawing is scaled.
  const std::string hairline =
      R"svg(stroke="#000000" stroke-width="1" vector-effect="non-scaling-stroke" stroke-linecap="round" stroke-linejoin="round")svg";
  // Rows read as: every y is negated, and dash patterns scale with the stroke width. Dashed is
  // 4w,2w (120,60 at width 30), dotted w,2w and dash-dotted 4w,2w,w,2w, and a hairline uses width
  // 10. Arcs run counter-clockwise from start to end angle, which after the flip is sweep flag 0,
  // and the 270 degree arc sets the large-arc flag.
  const Row rows[] = {
      {"rectangle: corners normalised, filled",
       Rectangle{{100, 50}, {0, 0}, {maroon, 10}, Colour{0xff, 0xff, 0xb0}},
       {R"svg(<rect x="0" y="-50" width="100" height="50" fill="#ffffb0" )svg" + maroon_10 + "/>"}},
      {"round rectangle, hairline, not filled",
       RoundRectangle{{0, 0}, {200, -100}, 40, 20, {black, 0}, std::nullopt},
       {R"svg(<rect x="0" y="0" width="200" height="100" rx="40" ry="20" fill="none" )svg" + hairline + "/>"}},
      {"dashed line", Line{{0, 0}, {100, -50}, {blue, 30}, LineStyle::dashed},
       {R"svg(<line x1="0" y1="0" x2="100" y2="50" fill="none" )svg" + blue_30 +
        R"svg( stroke-dasharray="120,60"/>)svg"}},
      {"dotted hairline: dashes for a width of 10", Line{{0, 0}, {100, 0}, {black, 0}, LineStyle::dotted},
       {R"svg(<line x1="0" y1="0" x2="100" y2="0" fill="none" )svg" + hairline +
        R"svg( stroke-dasharray="10,20"/>)svg"}},
      {"dash-dotted line", Line{{0, 0}, {100, 0}, {maroon, 10}, LineStyle::dash_dotted},
       {R"svg(<line x1="0" y1="0" x2="100" y2="0" fill="none" )svg" + maroon_10 +
        R"svg( stroke-dasharray="40,20,10,20"/>)svg"}},
      {"polyline", zigzag,
       {R"svg(<polyline points="0,0 100,0 100,-100" fill="none" )svg" + maroon_10 + "/>"}},
      {"polyline ending in a solid arrow of size 40 along the last segment", arrowed,
       {R"svg(<polyline points="0,0 100,0" fill="none" )svg" + maroon_10 + "/>",
        R"svg(<polygon points="60,-20 100,0 60,20" fill="#800000" )svg" + maroon_10 + "/>"}},
      {"polyline starting with a tail of size 80, pointing backwards", tailed,
       {R"svg(<polyline points="0,0 100,0" fill="none" )svg" + maroon_10 + "/>",
        R"svg(<polyline points="0,40 80,0 0,-40" fill="none" )svg" + maroon_10 + "/>"}},
      {"polygon", Polygon{{{0, 0}, {100, 0}, {50, 80}}, {maroon, 10}, red},
       {R"svg(<polygon points="0,0 100,0 50,-80" fill="#ff0000" )svg" + maroon_10 + "/>"}},
      {"bezier: C segments, a trailing incomplete one as lines",
       Bezier{{{0, 0}, {10, 20}, {30, 20}, {40, 0}, {50, 0}, {60, 10}}, {maroon, 10}},
       {R"svg(<path d="M0,0 C10,-20 30,-20 40,0 L50,0 60,-10" fill="none" )svg" + maroon_10 + "/>"}},
      {"ellipse", Ellipse{{10, 20}, 100, 50, {maroon, 10}, std::nullopt},
       {R"svg(<ellipse cx="10" cy="-20" rx="100" ry="50" fill="none" )svg" + maroon_10 + "/>"}},
      {"arc of 90 degrees: counter-clockwise is sweep flag 0", Arc{{0, 0}, 100, 0, 90, {maroon, 10}},
       {R"svg(<path d="M100,0 A100,100 0 0,0 0,-100" fill="none" )svg" + maroon_10 + "/>"}},
      {"arc of 270 degrees: the large arc", Arc{{0, 0}, 100, 0, 270, {maroon, 10}},
       {R"svg(<path d="M100,0 A100,100 0 1,0 0,100" fill="none" )svg" + maroon_10 + "/>"}},
      {"arc ending where it starts: a circle", Arc{{0, 0}, 100, 30, 390, {maroon, 10}},
       {R"svg(<circle cx="0" cy="0" r="100" fill="none" )svg" + maroon_10 + "/>"}},
      {"arc across 0 degrees", Arc{{0, 0}, 100, 315, 45, {maroon, 10}},
       {R"svg(<path d="M70.7107,70.7107 A100,100 0 0,0 70.7107,-70.7107" fill="none" )svg" + maroon_10 +
        "/>"}},
      {"elliptical arc", EllipticalArc{{0, 0}, 200, 100, 90, 180, {maroon, 10}},
       {R"svg(<path d="M0,-100 A200,100 0 0,0 -200,0" fill="none" )svg" + maroon_10 + "/>"}},
      {"pie: closed through the centre, filled", Pie{{0, 0}, 100, 0, 90, {maroon, 10}, red},
       {R"svg(<path d="M0,0 L100,0 A100,100 0 0,0 0,-100 Z" fill="#ff0000" )svg" + maroon_10 + "/>"}},
      {"text frame's box, filled and bordered", frame,
       {R"svg(<rect x="0" y="0" width="600" height="200" fill="#ddeeff" stroke="#0000ff" stroke-width="10" stroke-linecap="round" stroke-linejoin="round"/>)svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_lines(render({row.item})), row.lines);
  }
}

TEST(RenderDrawingSvg, PinsInTheFourOrientations) {
  // The font that every pin text below is drawn in.
  const std::string font =
      R"svg(font-family="Times New Roman" font-size="100" fill="#000000" )svg";
  struct Row {
    int orientation;
    std::vector<std::string> lines;
  };
  // Rows read as: the line runs from the body end at the origin to the electrical end. The name
  // sits 50 mil inside the body, centred by dy 0.35em and anchored toward the pin. The designator
  // sits 80 mil out along the pin and 10 mil off it: above horizontal pins, left of vertical ones.
  // Texts of vertical pins get rotate(-90) about their own anchor.
  const Row rows[] = {
      {0,
       {R"svg(<line x1="0" y1="0" x2="300" y2="0" stroke="#000000" stroke-width="10" stroke-linecap="round"/>)svg",
        R"svg(<text x="-50" y="0" )svg" + font + R"svg(text-anchor="end" dy="0.35em">NM</text>)svg",
        R"svg(<text x="80" y="-10" )svg" + font + R"svg(text-anchor="start">7</text>)svg"}},
      {90,
       {R"svg(<line x1="0" y1="0" x2="0" y2="-300" stroke="#000000" stroke-width="10" stroke-linecap="round"/>)svg",
        R"svg(<text x="0" y="50" )svg" + font +
            R"svg(text-anchor="end" dy="0.35em" transform="rotate(-90 0 50)">NM</text>)svg",
        R"svg(<text x="-10" y="-80" )svg" + font +
            R"svg(text-anchor="start" transform="rotate(-90 -10 -80)">7</text>)svg"}},
      {180,
       {R"svg(<line x1="0" y1="0" x2="-300" y2="0" stroke="#000000" stroke-width="10" stroke-linecap="round"/>)svg",
        R"svg(<text x="50" y="0" )svg" + font + R"svg(text-anchor="start" dy="0.35em">NM</text>)svg",
        R"svg(<text x="-80" y="-10" )svg" + font + R"svg(text-anchor="end">7</text>)svg"}},
      {270,
       {R"svg(<line x1="0" y1="0" x2="0" y2="300" stroke="#000000" stroke-width="10" stroke-linecap="round"/>)svg",
        R"svg(<text x="0" y="-50" )svg" + font +
            R"svg(text-anchor="start" dy="0.35em" transform="rotate(-90 0 -50)">NM</text>)svg",
        R"svg(<text x="-10" y="80" )svg" + font +
            R"svg(text-anchor="end" transform="rotate(-90 -10 80)">7</text>)svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.orientation);
    EXPECT_EQ(body_lines(render({pin(row.orientation)})), row.lines);
  }
}

TEST(RenderDrawingSvg, PinDecorationsInThePinsFrame) {
  const std::string paint =
      R"svg(fill="none" stroke="#000000" stroke-width="10" stroke-linecap="round" stroke-linejoin="round"/>)svg";
  struct Row {
    const char* name;
    int orientation;
    PinSymbol inner_edge;
    PinSymbol outer_edge;
    std::string line;
  };
  // Rows read as: decorations are drawn in the pin's own frame. At 0 degrees the dot's centre is
  // 30 mil along the pin, so its radius-30 circle touches the body end. At 180 degrees the clock
  // points 60 mil into the body, on the side away from the pin line.
  const Row rows[] = {
      {"dot outside the body", 0, PinSymbol::none, PinSymbol::dot,
       R"svg(<circle cx="30" cy="0" r="30" fill="none" stroke="#000000" stroke-width="10"/>)svg"},
      {"clock inside the body", 180, PinSymbol::clock, PinSymbol::none,
       R"svg(<polyline points="0,-30 60,0 0,30" )svg" + paint},
      {"active-low input above a left pin", 180, PinSymbol::none, PinSymbol::active_low_input,
       R"svg(<polyline points="0,0 0,-40 -60,0" )svg" + paint},
      {"active-low output above a right pin", 0, PinSymbol::none, PinSymbol::active_low_output,
       R"svg(<polyline points="0,-40 60,0" )svg" + paint},
      {"active-low input left of a bottom pin", 270, PinSymbol::none, PinSymbol::active_low_input,
       R"svg(<polyline points="0,0 -40,0 0,60" )svg" + paint},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pin item = pin(row.orientation);
    item.inner_edge = row.inner_edge;
    item.outer_edge = row.outer_edge;
    item.show_name = item.show_designator = false;
    const std::vector<std::string> lines = body_lines(render({item}));
    // The pin line and the decoration only, since name and designator are switched off.
    ASSERT_EQ(lines.size(), 2U);
    // lines[0] is the pin line, which this test does not check.
    EXPECT_EQ(lines[1], row.line);
  }
}

TEST(RenderDrawingSvg, OverlinedRunsAreTspansOfTheName) {
  struct Row {
    std::string display_name;
    std::vector<CharacterRange> overline;
    std::string content;
  };
  const std::string on = R"svg(<tspan text-decoration="overline">)svg";
  // Rows read as: overline ranges count characters, not bytes, so {0, 1} covers the two-byte first
  // character and {2, 3} covers "<", which is escaped inside its tspan. A range past the end, like
  // {1, 9}, is cut at the last character.
  const Row rows[] = {
      {"CS", {}, "CS"},
      {"RST", {{0, 3}}, on + "RST</tspan>"},
      {"SDO/RDY", {{4, 7}}, "SDO/" + on + "RDY</tspan>"},
      {"\xC3\x84" "B<", {{0, 1}, {2, 3}}, on + "\xC3\x84</tspan>B" + on + "&lt;</tspan>"},
      {"AB", {{1, 9}}, "A" + on + "B</tspan>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.display_name);
    // With an empty designator, the only text carrying dy="0.35em" is the name.
    Pin item = pin(0, row.display_name, "");
    item.overline = row.overline;
    const std::string svg = render({item});
    // The end of the name's start tag; the content compared runs from there to the next "</text>".
    const std::size_t begin = svg.find("dy=\"0.35em\">");
    ASSERT_NE(begin, std::string::npos);
    const std::size_t content = begin + std::string_view("dy=\"0.35em\">").size();
    EXPECT_EQ(svg.substr(content, svg.find("</text>", content) - content), row.content);
    EXPECT_EQ(count(svg, "<line"), 1U) << "an overline is not a separate line";
  }
}

TEST(RenderDrawingSvg, TextsTakeAnchorBaselineAndRotationFromTheirPlacement) {
  Text bold = label("A", {10, 20});
  bold.justification = Justification::middle_center;
  bold.orientation = 90;
  bold.font.bold = true;
  Text italic = label("B&C", {10, 20});
  italic.justification = Justification::top_right;
  italic.orientation = 180;
  italic.font.italic = true;
  italic.mirrored = true;
  // "~1" splits a frame's text into lines: "one", an empty line and "three".
  Text frame = label("one~1~1three", {300, 0});
  frame.source = TextSource::text_frame;
  frame.justification = Justification::top_center;
  // A 600 by 300 frame with its top edge at y 0; top-center puts each line's anchor at x 300 with
  // dy 0.8em.
  frame.frame = TextFrame{{0, 0}, {600, -300}, std::nullopt, std::nullopt, 0};
  const std::string font = R"svg(font-family="Arial" font-size="80")svg";
  struct Row {
    const char* name;
    Text text;
    std::vector<std::string> lines;
  };
  // Rows read as: the anchor's y is negated. Left, center and right give text-anchor start, middle
  // and end, while bottom gives no dy, middle 0.35em and top 0.8em. A turned text gets
  // rotate(-orientation) about its anchor. Frame lines are one font size apart, so the third line
  // sits at 2 × 80 = 160.
  const Row rows[] = {
      {"bottom-left, upright", label("A", {10, 20}),
       {R"svg(<text x="10" y="-20" )svg" + font + R"svg( fill="#000080" text-anchor="start">A</text>)svg"}},
      {"middle-center, 90 degrees, bold", bold,
       {R"svg(<text x="10" y="-20" )svg" + font +
        R"svg( font-weight="bold" fill="#000080" text-anchor="middle" dy="0.35em" transform="rotate(-90 10 -20)">A</text>)svg"}},
      {"top-right, 180 degrees, italic; mirroring not applied", italic,
       {R"svg(<text x="10" y="-20" )svg" + font +
        R"svg( font-style="italic" fill="#000080" text-anchor="end" dy="0.8em" transform="rotate(-180 10 -20)">B&amp;C</text>)svg"}},
      {"text frame: a text per line, empty lines keep their place", frame,
       {R"svg(<text x="300" y="0" )svg" + font +
            R"svg( fill="#000080" text-anchor="middle" dy="0.8em">one</text>)svg",
        R"svg(<text x="300" y="160" )svg" + font +
            R"svg( fill="#000080" text-anchor="middle" dy="0.8em">three</text>)svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_lines(render({row.text})), row.lines);
  }
}

TEST(RenderDrawingSvg, HiddenItemsAreNotDrawn) {
  Text hidden_designator = label("U1", {0, 0});
  hidden_designator.source = TextSource::designator;
  hidden_designator.hidden = true;
  Pin quiet = pin(0);
  quiet.show_name = false;
  quiet.show_designator = false;
  Pin unnamed = pin(180, "", "");
  // Only quiet and unnamed draw anything: each draws its pin line and no text. The hidden pin, the
  // hidden designator, the empty label and the IEEE symbol of code 0 draw nothing.
  const std::string svg =
      render({hidden_pin(), hidden_designator, quiet, unnamed, label("", {0, 0}),
              IeeeSymbol{{0, 0}, 0, 1, 0, {}}});
  EXPECT_EQ(count(svg, "<text"), 0U) << svg;
  EXPECT_EQ(count(svg, "<line"), 2U) << svg;
  // The two lines are the only elements inside the root.
  EXPECT_EQ(body_lines(svg).size(), 2U) << svg;
}

TEST(RenderDrawingSvg, ImagesAreTheirPictureOrTheirFrameAndName) {
  // A 600 mil wide image from (0, 0) at the given height; its picture stays null when the bytes
  // are empty.
  const auto image = [](std::vector<std::uint8_t> picture, bool keep_aspect,
                        std::string name = "C:\\Art\\logo.bmp", double height = 100) {
    Image item{{0, 0}, {600, height}, std::move(name), true, keep_aspect};
    // What the library read; the SVG shows only the picture.
    item.stored = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x78, 0x01});
    if (!picture.empty()) {
      item.picture = std::make_shared<const std::vector<std::uint8_t>>(std::move(picture));
    }
    return item;
  };
  const std::string frame =
      R"svg(<rect x="0" y="-100" width="600" height="100" fill="none" stroke="#808080" stroke-width="1" vector-effect="non-scaling-stroke"/>)svg";
  // More letters than fit even at the smallest name size.
  const std::string long_name(60, 'x');
  // The headers of a iVBORw0KGgoAAAANSUhEUgAAAAIAAAAB and a JPEG of 2 x 1 pixels, which state their size.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                         'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 1};
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 8, 8, 0, 1, 0, 2, 1};
  const std::string png_symbol =
      R"svg(<symbol id="image-1" viewBox="0 0 2 1" preserveAspectRatio="none"><image width="2" height="1" href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAAB"/></symbol>)svg";
  // 2 x 1 fitted into 600 x 100: 200 x 100 in the middle.
  const std::string use_1 = R"svg(<use x="200" y="-100" width="200" height="100" href="#image-1"/>)svg";
  // One picture shown by three records, the last stretched: written once.
  const Image shared = image(png, true);
  // The rectangle now runs from x 600 to 1000, so its centred 200 by 100 fit starts at 600 + 100 =
  // 700.
  Image elsewhere = shared;
  elsewhere.corner1 = {1000, 0};
  // Stretched over its whole 600 by 100 rectangle, yet still placed from the one image-1 symbol.
  Image stretched = shared;
  stretched.keep_aspect = false;
  // Rows read as: each distinct picture is written once as a symbol, with a viewBox of its pixel
  // size, and placed by use elements. When no picture of a readable kind and size exists, a grey
  // hairline frame is drawn, with the file's name without its folders set 10 mil inside the
  // top-left corner at 50 mil. The name shrinks so that 0.6 em a letter fits 600 - 2 × 10 = 580
  // mil: 40 letters give 580 / 24 = 24.1667. It stops at 20 mil, where 48 characters fit: 47
  // letters and the ellipsis.
  struct Row {
    const char* name;
    std::vector<Image> images;
    std::vector<std::string> lines;
  } rows[] = {
      {"a PNG, its aspect kept", {image(png, true)}, {png_symbol, use_1}},
      {"a JPEG, stretched to the rectangle",
       {image(jpeg, false)},
       {R"svg(<symbol id="image-1" viewBox="0 0 2 1" preserveAspectRatio="none"><image width="2" height="1" href="data:image/jpeg;base64,/9j/wAAICAABAAIB"/></symbol>)svg",
        R"svg(<use x="0" y="-100" width="600" height="100" href="#image-1"/>)svg"}},
      {"one picture in three places",
       {shared, elsewhere, stretched},
       {png_symbol, use_1,
        R"svg(<use x="700" y="-100" width="200" height="100" href="#image-1"/>)svg",
        R"svg(<use x="0" y="-100" width="600" height="100" href="#image-1"/>)svg"}},
      {"a PNG cut before its size is none",
       {image({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, true)},
       {frame,
        R"svg(<text x="10" y="-90" font-family="Times New Roman" font-size="50" fill="#808080" text-anchor="start" dy="0.8em">logo.bmp</text>)svg"}},
      {"no picture: the frame and the file's name", {image({}, true)},
       {frame,
        R"svg(<text x="10" y="-90" font-family="Times New Roman" font-size="50" fill="#808080" text-anchor="start" dy="0.8em">logo.bmp</text>)svg"}},
      {"a picture of another kind is none", {image({'B', 'M', 0, 0}, true)},
       {frame,
        R"svg(<text x="10" y="-90" font-family="Times New Roman" font-size="50" fill="#808080" text-anchor="start" dy="0.8em">logo.bmp</text>)svg"}},
      {"a long name: smaller (0.6 em a letter in 580 mil), down to 20 mil, then cut",
       {image({}, true, std::string(40, 'x'))},
       {frame,
        R"svg(<text x="10" y="-90" font-family="Times New Roman" font-size="24.1667" fill="#808080" text-anchor="start" dy="0.8em">)svg" +
            std::string(40, 'x') + "</text>"}},
      {"a longer name: 47 letters and an ellipsis", {image({}, true, long_name)},
       {frame,
        R"svg(<text x="10" y="-90" font-family="Times New Roman" font-size="20" fill="#808080" text-anchor="start" dy="0.8em">)svg" +
            std::string(47, 'x') + "\u2026</text>"}},
      {"a frame too low for a name", {image({}, true, "logo.bmp", 30)},
       {R"svg(<rect x="0" y="-30" width="600" height="30" fill="none" stroke="#808080" stroke-width="1" vector-effect="non-scaling-stroke"/>)svg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Copies each Image into a DrawingItem through the vector's range constructor.
    EXPECT_EQ(body_lines(render({row.images.begin(), row.images.end()})), row.lines);
  }
}

TEST(RenderDrawingSvg, AnyTextGivesWellFormedXml) {
  // Markup characters, "]]>", control bytes, ill-formed UTF-8, quotes, a backslash and a final NUL
  // byte, placed in every text and name the drawing carries.
  const std::string hostile =
      "<a href=\"x\">&amp; ]]> \x01\x1f \xEF\xBF\xBF \xff\xfe \xC3 '\"</a>\\"s + std::string(1, '\0');
  Pin item = pin(90, hostile, hostile);
  // The second range reaches past the text's end.
  item.overline = {{0, 3}, {5, 40}};
  Text parameter = label(hostile, {0, 0});
  parameter.source = TextSource::parameter;
  parameter.name = hostile;
  parameter.font.family = hostile;
  Text frame = label(hostile + "~1" + hostile, {0, 0});
  frame.source = TextSource::text_frame;
  frame.frame = TextFrame{{0, 0}, {100, 100}, red, blue, 0};
  Drawing drawing;
  drawing.component = drawing.storage_name = drawing.description = hostile;
  drawing.system_font.family = hostile;
  drawing.items = {item, parameter, frame};
  const std::string svg = render_drawing_svg(drawing);
  EXPECT_TRUE(test_support::well_formed_xml(svg)) << svg;
  // Five texts are still drawn: the pin's name and designator, the parameter, and the frame's two
  // lines.
  EXPECT_EQ(count(svg, "<text"), 5U);
}

TEST(RenderDrawingSvg, NumbersThatAreNotFiniteAreDrawnAsZero) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string svg = render({Arc{{nan, 0}, inf, nan, inf, {black, nan}},
                                  Line{{-inf, 0}, {inf, 100}, {black, 10}, LineStyle::solid}});
  // Neither "nan" nor "inf" may appear anywhere, whichever attribute would have held them.
  EXPECT_EQ(count(svg, "nan"), 0U) << svg;
  EXPECT_EQ(count(svg, "inf"), 0U) << svg;
  EXPECT_TRUE(test_support::well_formed_xml(svg)) << svg;
}

// Real libraries: every part in every display mode of every component draws as well-formed
// XML. The drawings of one library are checked together, each a child of one root element, so
// that one ill-formed drawing spoils the whole.
TEST(RenderDrawingSvg, EveryPartOfTheCorpusIsWellFormedXml) {
  const std::filesystem::path folder = test_support::corpus_folder();
  // The corpus is optional; without its folder the test is skipped, not failed.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  int drawings = 0;
  for (const auto& path : test_support::corpus_libraries(folder)) {
    SCOPED_TRACE(path.filename().string());
    const auto library = Library::open_path(path.string());
    if (!library) continue;  // a library the reader refuses has nothing to draw
    std::string all = "<drawings>\n";
    for (const ComponentName& component : library->components()) {
      // The default drawing supplies the part and display-mode counts that the loops below run
      // over.
      const auto first = library->drawing(component.storage_name);
      if (!first) continue;
      // Parts are numbered from 1, display modes from 0.
      for (int part = 1; part <= first->part_count; ++part) {
        for (int mode = 0; mode < first->display_mode_count; ++mode) {
          const auto drawing = library->drawing(component.storage_name, {part, mode});
          // ASSERT ends the test at the first drawing that cannot be read, printing that drawing's
          // error message.
          ASSERT_TRUE(drawing) << component.storage_name << " part " << part << " mode " << mode
                               << ": " << drawing.error().message;
          // Each drawing's SVG becomes one child of the shared <drawings> root.
          all += render_drawing_svg(*drawing);
          ++drawings;
        }
      }
    }
    all += "</drawings>\n";
    EXPECT_TRUE(test_support::well_formed_xml(all));
  }
  // With a corpus present, at least one drawing must have been rendered, so an unreadable corpus
  // cannot pass.
  EXPECT_GT(drawings, 0);
}

}  // namespace
