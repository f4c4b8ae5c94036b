// The glyph table: for each code, the strokes of the qualifying symbol it names (IEEE Std 91 /
// IEC 60617), in the unit box described in glyphs.hpp. Signs (pi, sigma, >=, <=, #) are strokes
// too, so that every surface draws them alike, whatever its fonts; the gate qualifiers (AND, OR,
// XOR, buffer) are the gates' outlines.
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "lib/render/glyphs.hpp"

#include "altium_schlib/marks.hpp"

namespace altium_schlib::detail {
namespace {

// The dot is the only circle stroke: centred at x = 0.5 with radius 0.5, its ink spans the box
// from x = 0 to 1. glyph_bounds adds the radius, so this glyph's bounds are left 0, right 1,
// bottom -0.5, top 0.5.
constexpr Point p1_0[] = {{0.5, 0}};
constexpr GlyphStroke g1[] = {{GlyphStrokeKind::circle, p1_0, 0.5}};  // dot: inversion circle
constexpr Point p2_0[] = {{0.2, 0}, {0.8, 0.25}, {0.8, -0.25}};
constexpr GlyphStroke g2[] = {{GlyphStrokeKind::filled, p2_0}};  // right-to-left signal flow
constexpr Point p3_0[] = {{0, 0.5}, {1, 0}, {0, -0.5}};
constexpr GlyphStroke g3[] = {{GlyphStrokeKind::open, p3_0}};  // clock: dynamic input
// The apex stands at y = 2/3, above the box's top of 0.5. This is one of the polarity triangles
// that rise higher than the rest. Bounds built from these points report top 2/3, not 0.5.
constexpr Point p4_0[] = {{1, 0}, {1, 2.0 / 3}, {0, 0}};
constexpr GlyphStroke g4[] = {{GlyphStrokeKind::open, p4_0}};  // active-low input
constexpr Point p5_0[] = {{0.1, 0},       {0.2, 0.1768}, {0.3, 0.25},    {0.4, 0.1768}, {0.5, 0},
                          {0.6, -0.1768}, {0.7, -0.25},  {0.8, -0.1768}, {0.9, 0}};
constexpr GlyphStroke g5[] = {{GlyphStrokeKind::open, p5_0}};  // analog signal in
constexpr Point p6_0[] = {{0.2, -0.3}, {0.8, 0.3}};
constexpr Point p6_1[] = {{0.2, 0.3}, {0.8, -0.3}};
constexpr GlyphStroke g6[] = {{GlyphStrokeKind::open, p6_0},
                              {GlyphStrokeKind::open, p6_1}};  // not-logic connection
constexpr Point p7_0[] = {{0, 0}, {1, 0}};
constexpr Point p7_1[] = {{0.7, 0.2}, {1, 0}, {0.7, -0.2}};
constexpr GlyphStroke g7[] = {{GlyphStrokeKind::open, p7_0},
                              {GlyphStrokeKind::open, p7_1}};  // shift right
constexpr Point p8_0[] = {{0.1, 0.3}, {0.9, 0.3}, {0.9, -0.3}};
constexpr GlyphStroke g8[] = {{GlyphStrokeKind::open, p8_0}};  // postponed output
constexpr Point p9_0[] = {{0.5, 0.35}, {0.85, 0}, {0.5, -0.35}, {0.15, 0}};
constexpr Point p9_1[] = {{0.15, -0.45}, {0.85, -0.45}};
constexpr GlyphStroke g9[] = {{GlyphStrokeKind::closed, p9_0},
                              {GlyphStrokeKind::open, p9_1}};  // open collector
constexpr Point p10_0[] = {{0.15, 0.35}, {0.85, 0.35}, {0.5, -0.35}};
constexpr GlyphStroke g10[] = {{GlyphStrokeKind::closed, p10_0}};  // Hi-Z: three-state
constexpr Point p11_0[] = {{0.15, 0.4}, {0.85, 0}, {0.15, -0.4}};
constexpr GlyphStroke g11[] = {{GlyphStrokeKind::closed, p11_0}};  // high current
constexpr Point p12_0[] = {{0, -0.3}, {0.3, -0.3}, {0.3, 0.3}, {0.7, 0.3}, {0.7, -0.3}, {1, -0.3}};
constexpr GlyphStroke g12[] = {{GlyphStrokeKind::open, p12_0}};  // pulse
constexpr Point p13_0[] = {{0, -0.3}, {0.65, -0.3}, {0.65, 0.3}};
constexpr Point p13_1[] = {{1, 0.3}, {0.35, 0.3}, {0.35, -0.3}};
constexpr GlyphStroke g13[] = {{GlyphStrokeKind::open, p13_0},
                               {GlyphStrokeKind::open, p13_1}};  // Schmitt: hysteresis
constexpr Point p14_0[] = {{0.1, 0.2}, {0.1, -0.2}};
constexpr Point p14_1[] = {{0.1, 0}, {0.9, 0}};
constexpr Point p14_2[] = {{0.9, 0.2}, {0.9, -0.2}};
constexpr GlyphStroke g14[] = {{GlyphStrokeKind::open, p14_0},
                               {GlyphStrokeKind::open, p14_1},
                               {GlyphStrokeKind::open, p14_2}};  // delay
constexpr Point p15_0[] = {{0.5, 0.5}, {0.5, -0.5}};
constexpr GlyphStroke g15[] = {{GlyphStrokeKind::open, p15_0}};  // group line
constexpr Point p16_0[] = {{0.7, 0.5}, {0.3, 0.5}, {0.3, -0.5}, {0.7, -0.5}};
constexpr GlyphStroke g16[] = {{GlyphStrokeKind::open, p16_0}};  // group bin
// This is the same rising edge as the active-low input without its vertical, so it too tops out at
// y = 2/3.
constexpr Point p17_0[] = {{1, 2.0 / 3}, {0, 0}};
constexpr GlyphStroke g17[] = {{GlyphStrokeKind::open, p17_0}};  // active-low output
constexpr Point p18_0[] = {{0.15, 0.35}, {0.85, 0.35}};
constexpr Point p18_1[] = {{0.38, 0.35}, {0.32, -0.4}};
constexpr Point p18_2[] = {{0.64, 0.35}, {0.66, -0.35}, {0.75, -0.4}};
constexpr GlyphStroke g18[] = {{GlyphStrokeKind::open, p18_0},
                               {GlyphStrokeKind::open, p18_1},
                               {GlyphStrokeKind::open, p18_2}};  // pi
constexpr Point p19_0[] = {{0.25, 0.4}, {0.75, 0.15}, {0.25, -0.1}};
constexpr Point p19_1[] = {{0.25, -0.35}, {0.75, -0.35}};
constexpr GlyphStroke g19[] = {{GlyphStrokeKind::open, p19_0},
                               {GlyphStrokeKind::open, p19_1}};  // greater or equal
constexpr Point p20_0[] = {{0.75, 0.4}, {0.25, 0.15}, {0.75, -0.1}};
constexpr Point p20_1[] = {{0.25, -0.35}, {0.75, -0.35}};
constexpr GlyphStroke g20[] = {{GlyphStrokeKind::open, p20_0},
                               {GlyphStrokeKind::open, p20_1}};  // less or equal
constexpr Point p21_0[] = {{0.8, 0.4}, {0.2, 0.4}, {0.55, 0}, {0.2, -0.4}, {0.8, -0.4}};
constexpr GlyphStroke g21[] = {{GlyphStrokeKind::open, p21_0}};  // sigma
constexpr Point p22_0[] = {{0.5, 0.35}, {0.85, 0}, {0.5, -0.35}, {0.15, 0}};
constexpr Point p22_1[] = {{0.15, 0}, {0.85, 0}};
constexpr Point p22_2[] = {{0.15, -0.45}, {0.85, -0.45}};
constexpr GlyphStroke g22[] = {{GlyphStrokeKind::closed, p22_0},
                               {GlyphStrokeKind::open, p22_1},
                               {GlyphStrokeKind::open, p22_2}};  // open collector with pull-up
constexpr Point p23_0[] = {{0.5, 0.35}, {0.85, 0}, {0.5, -0.35}, {0.15, 0}};
constexpr Point p23_1[] = {{0.15, 0.45}, {0.85, 0.45}};
constexpr GlyphStroke g23[] = {{GlyphStrokeKind::closed, p23_0},
                               {GlyphStrokeKind::open, p23_1}};  // open emitter
constexpr Point p24_0[] = {{0.5, 0.35}, {0.85, 0}, {0.5, -0.35}, {0.15, 0}};
constexpr Point p24_1[] = {{0.15, 0}, {0.85, 0}};
constexpr Point p24_2[] = {{0.15, 0.45}, {0.85, 0.45}};
constexpr GlyphStroke g24[] = {{GlyphStrokeKind::closed, p24_0},
                               {GlyphStrokeKind::open, p24_1},
                               {GlyphStrokeKind::open, p24_2}};  // open emitter with pull-up
constexpr Point p25_0[] = {{0.4, 0.4}, {0.3, -0.4}};
constexpr Point p25_1[] = {{0.7, 0.4}, {0.6, -0.4}};
constexpr Point p25_2[] = {{0.15, 0.15}, {0.85, 0.15}};
constexpr Point p25_3[] = {{0.15, -0.15}, {0.85, -0.15}};
constexpr GlyphStroke g25[] = {{GlyphStrokeKind::open, p25_0},
                               {GlyphStrokeKind::open, p25_1},
                               {GlyphStrokeKind::open, p25_2},
                               {GlyphStrokeKind::open, p25_3}};  // digital signal in
// Gate outlines, as logic libraries place them over their bodies: the front of each at x = 1.
constexpr Point p26_0[] = {{0.6667, 0.5},   {0, 0.5},       {0, -0.5},     {0.6667, -0.5},
                           {0.7942, -0.4619}, {0.9024, -0.3536}, {0.9746, -0.1913}, {1, 0},
                           {0.9746, 0.1913},  {0.9024, 0.3536},  {0.7942, 0.4619}};
constexpr GlyphStroke g26[] = {{GlyphStrokeKind::closed, p26_0}};  // AND: flat back, round front
constexpr Point p27_0[] = {{0, 0.5}, {1, 0}, {0, -0.5}};
constexpr GlyphStroke g27[] = {{GlyphStrokeKind::closed, p27_0}};  // buffer: triangle
// The first 18 points (indices 0 to 17) run from the top back corner round the front to (0.3704,
// -0.5). Index 18 is (0, -0.5), and the last eight points curve the back up towards (0, 0.5).
// or_back_start and p29_1 depend on this order, so inserting or removing a point here shifts the
// XOR's second back.
constexpr Point p28_0[] = {
    {0, 0.5},          {0.3704, 0.5},     {0.468, 0.4813},   {0.5602, 0.45},    {0.647, 0.4062},
    {0.7284, 0.35},    {0.8044, 0.2812},  {0.875, 0.2},      {0.9402, 0.1062},  {1, 0},
    {0.9402, -0.1062}, {0.875, -0.2},     {0.8044, -0.2812}, {0.7284, -0.35},   {0.647, -0.4062},
    {0.5602, -0.45},   {0.468, -0.4813},  {0.3704, -0.5},    {0, -0.5},         {0.04724, -0.375},
    {0.0873, -0.25},   {0.1141, -0.125},  {0.1235, 0},       {0.1141, 0.125},   {0.0873, 0.25},
    {0.04724, 0.375}};
constexpr GlyphStroke g28[] = {{GlyphStrokeKind::closed, p28_0}};  // OR: curved back, pointed front
// The XOR outline: the OR outline (64.8 mil a unit of scale) moved 5 mil forward, behind it a
// second back curve, the OR's own, in a box 69.8 mil long.
constexpr double or_length = 64.8;
constexpr double xor_length = 69.8;
// This maps each OR point from its 64.8-mil box into the 69.8-mil box and moves it 5 mil forward:
// x' = (x * 64.8 + 5) / 69.8. For example, the back corner x = 0 lands at 5 / 69.8 ≈ 0.0716, and
// the tip x = 1 lands at 69.8 / 69.8 = 1, so the front stays at x = 1.
constexpr auto p29_0 = [] {
  std::array<Point, std::size(p28_0)> points{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {(p28_0[i].x * or_length + (xor_length - or_length)) / xor_length, p28_0[i].y};
  }
  return points;
}();
// This must be the index of (0, -0.5) in p28_0, the first point of its back curve.
constexpr std::size_t or_back_start = 18;  // p28_0 from (0, -0.5) round its back to its start
constexpr auto p29_1 = [] {
  // p28_0 has 26 points, so the array holds 26 - 18 + 1 = 9: indices 18 to 25, plus one more.
  std::array<Point, std::size(p28_0) - or_back_start + 1> points{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The modulo wraps the ninth index, 26, back to 0, so the curve ends at (0, 0.5) and spans the
    // whole back.
    const Point& point = p28_0[(or_back_start + i) % std::size(p28_0)];
    // No 5-mil offset is added here, so this back stays where the OR's own back was, 5 mil behind
    // the moved outline, within the same 69.8-mil box.
    points[i] = {point.x * or_length / xor_length, point.y};
  }
  return points;
}();
constexpr GlyphStroke g29[] = {{GlyphStrokeKind::closed, p29_0},
                               {GlyphStrokeKind::open, p29_1}};  // XOR: OR with a second back
constexpr Point p30_0[] = {{1, 0}, {0, 0}};
constexpr Point p30_1[] = {{0.3, 0.2}, {0, 0}, {0.3, -0.2}};
constexpr GlyphStroke g30[] = {{GlyphStrokeKind::open, p30_0},
                               {GlyphStrokeKind::open, p30_1}};  // shift left
constexpr Point p31_0[] = {{0, 0}, {1, 0}};
constexpr Point p31_1[] = {{0.25, 0.2}, {0, 0}, {0.25, -0.2}};
constexpr Point p31_2[] = {{0.75, 0.2}, {1, 0}, {0.75, -0.2}};
constexpr GlyphStroke g31[] = {{GlyphStrokeKind::open, p31_0},
                               {GlyphStrokeKind::open, p31_1},
                               {GlyphStrokeKind::open, p31_2}};  // input/output
constexpr Point p32_0[] = {{0.5, 0.35}, {0.85, 0}, {0.5, -0.35}, {0.15, 0}};
constexpr GlyphStroke g32[] = {{GlyphStrokeKind::closed, p32_0}};  // open output
constexpr Point p33_0[] = {{0.8, 0}, {0.2, 0.25}, {0.2, -0.25}};
constexpr GlyphStroke g33[] = {{GlyphStrokeKind::filled, p33_0}};  // left-to-right signal flow
// Two arrowheads tip outward, their bases far enough apart that 10-mil outlines leave a gap
// between them: two triangles, not one lozenge.
constexpr Point p34_0[] = {{0.05, 0}, {0.36, 0.22}, {0.36, -0.22}};
constexpr Point p34_1[] = {{0.95, 0}, {0.64, 0.22}, {0.64, -0.22}};
constexpr GlyphStroke g34[] = {{GlyphStrokeKind::filled, p34_0},
                               {GlyphStrokeKind::filled, p34_1}};  // bidirectional signal flow

// The span at index 0 is empty so that each code indexes its own glyph directly: table[n] is gN.
// The order here must follow the code numbers, and the table's 35 entries set the 1-to-34 range
// that known_glyph accepts.
constexpr std::span<const GlyphStroke> table[] = {
    {},  g1,  g2,  g3,  g4,  g5,  g6,  g7,  g8,  g9,  g10, g11, g12, g13, g14, g15, g16, g17,
    g18, g19, g20, g21, g22, g23, g24, g25, g26, g27, g28, g29, g30, g31, g32, g33, g34};

}  // namespace

bool known_glyph(int code) noexcept {
  // The upper bound comes from the table's size, so adding a glyph at the end widens the known
  // range without touching this check. Zero and any negative code fall outside it.
  return code >= 1 && code < static_cast<int>(std::size(table));
}

bool glyph_reads_one_way(int code) noexcept {
  switch (code) {
    // These are postponed output (8), hysteresis (13), pi (18), greater or equal (19), less or
    // equal (20), sigma (21) and the digital # (25). Every other code, including unknown ones,
    // follows the pin's direction.
    case 8: case 13: case 18: case 19: case 20: case 21: case 25:
      return true;
    default:
      return false;
  }
}

IeeeExtent ieee_extent(int code) noexcept {
  using enum GlyphAnchor;
  switch (code) {
    // Only the dot (1) and open output (32) are anchored at their centre. The remaining codes put
    // the record's location on an edge or corner of the ink box.
    case 1: return {6, 6, centre};
    case 2: return {12, 8, lower_left};
    case 3: return {12, 8, lower_left};
    case 4: case 17: return {12, 6, lower_left};
    case 5: return {6, 6, lower_left};
    case 6: case 8: case 9: case 10: case 11: case 22: case 23: case 24: return {8, 8, lower_left};
    case 7: case 30: return {12, 6, left_middle};
    case 12: return {24, 8, lower_left};
    case 13: return {16, 8, lower_left};
    case 14: return {20, 4, left_middle};
    case 15: return {3, 22, left_middle};
    case 16: return {6, 14, lower_left};
    case 18: case 25: return {8, 8, lower_left};
    case 19: case 20: return {6, 8, lower_left};
    case 21: return {8, 10, lower_left};
    case 26: return {60, 40, left_middle};
    case 27: return {40, 40, left_middle};
    // Using the same lengths that build p29_0 and p29_1 keeps the OR and XOR extents in step with
    // their outlines. The XOR is 5 mil longer per unit of scale.
    case 28: return {or_length, 40, left_middle};
    case 29: return {xor_length, 40, left_middle};
    case 31: return {26, 8, lower_left};
    case 32: return {4, 4, centre};
    case 33: return {6, 4, right_middle};
    case 34: return {13, 4, left_middle};
    // Codes outside 1 to 34 get a 0 × 0 box, matching glyph_strokes giving them no strokes.
    default: return {0, 0, left_middle};
  }
}

GlyphBounds glyph_bounds(int code) noexcept {
  // The bounds start at infinities with left past right and bottom past top, so the first point
  // sets them. A code with no strokes returns the box unchanged, which is the empty case the
  // header names.
  constexpr double far = std::numeric_limits<double>::infinity();
  GlyphBounds bounds{far, far, -far, -far};  // empty until a point is added
  for (const GlyphStroke& stroke : glyph_strokes(code)) {
    // Only circle strokes carry a radius. Every other kind keeps its default of 0, so only its
    // points count.
    const double radius = stroke.kind == GlyphStrokeKind::circle ? stroke.radius : 0;
    for (const Point& point : stroke.points) {
      bounds.left = std::min(bounds.left, point.x - radius);
      bounds.right = std::max(bounds.right, point.x + radius);
      bounds.bottom = std::min(bounds.bottom, point.y - radius);
      bounds.top = std::max(bounds.top, point.y + radius);
    }
  }
  return bounds;
}

std::span<const GlyphStroke> glyph_strokes(int code) noexcept {
  // The check guards the index: a negative code or one past 34 never reaches table. Code 0 would
  // find the empty entry anyway.
  return known_glyph(code) ? table[code] : std::span<const GlyphStroke>{};
}

}  // namespace altium_schlib::detail

namespace altium_schlib {

// This is the public form of the same 1-to-34 test, so any code it accepts has strokes to draw.
bool draws_symbol_code(int code) noexcept { return detail::known_glyph(code); }

}  // namespace altium_schlib
