/*
 * Turns one property record of a drawing into one drawing item. read_item picks a builder by the
 * record kind, and the builders read coordinates (a whole key plus its _FRAC key), strokes, fills
 * and numeric codes through small helpers; codes outside their known range fall back to a default.
 * Point lists and font-name bytes are charged to one ItemBudget passed through every call, so the
 * whole drawing shares a single allowance. When a charge fails, points gives an empty list and
 * text_font gives a default Font, and exceeded() stays set for the caller to check. Labels,
 * designators, parameters, text frames and notes all become Text, with the font looked up in the
 * FontTable by FONTID.
 */
#include "lib/model/drawing_items.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

// The most points a record may declare: a larger LOCATIONCOUNT gets only this many, and each one
// is charged to the budget whether or not its pieces are present.
constexpr std::int64_t max_location_count = 65535;

// A number the file gives, clamped to what an int holds.
int to_int(std::int64_t value) noexcept {
  // Out-of-range values saturate instead of wrapping: 5000000000 gives 2147483647 and -5000000000
  // gives -2147483648.
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

int quarter_turn_degrees(std::int64_t code) noexcept {
  // Codes 0 to 3 are quarter turns (code 2 gives 180 degrees); any other code, negative ones
  // included, reads as 0.
  return code >= 0 && code <= 3 ? static_cast<int>(code) * 90 : 0;
}

// Each coordinate combines the whole key with its _FRAC key through PropertyRecord::mils.
Point location(const PropertyRecord& record) {
  return {record.mils("LOCATION.X", "LOCATION.X_FRAC"),
          record.mils("LOCATION.Y", "LOCATION.Y_FRAC")};
}

Point corner(const PropertyRecord& record) {
  return {record.mils("CORNER.X", "CORNER.X_FRAC"), record.mils("CORNER.Y", "CORNER.Y_FRAC")};
}

double radius(const PropertyRecord& record) { return record.mils("RADIUS", "RADIUS_FRAC"); }

Stroke stroke(const PropertyRecord& record) {
  return {record.colour("COLOR"), line_width_mils(record.integer("LINEWIDTH"))};
}

std::optional<Colour> fill(const PropertyRecord& record) {
  // A shape is filled only when ISSOLID is set and TRANSPARENT is not, so a solid but transparent
  // shape has no fill.
  if (!record.boolean("ISSOLID") || record.boolean("TRANSPARENT")) return std::nullopt;
  return record.colour("AREACOLOR");
}

LineStyle line_style(const PropertyRecord& record) {
  // LINESTYLE wins whenever it is present, even alongside LINESTYLEEXT; a code outside 0 to 3
  // falls back to solid.
  const std::int64_t code =
      record.has("LINESTYLE") ? record.integer("LINESTYLE") : record.integer("LINESTYLEEXT");
  return code >= 0 && code <= 3 ? static_cast<LineStyle>(code) : LineStyle::solid;
}

LineShape line_shape(std::int64_t code) noexcept {
  // Codes 0 to 6 map straight onto LineShape, and any other code gives none.
  return code >= 0 && code <= 6 ? static_cast<LineShape>(code) : LineShape::none;
}

Justification justification(std::int64_t code) noexcept {
  // Codes 0 to 8 map straight onto Justification, and any other code gives bottom_left.
  return code >= 0 && code <= 8 ? static_cast<Justification>(code) : Justification::bottom_left;
}

// X<n>, X<n>_FRAC, Y<n>, Y<n>_FRAC of one point, and which kind of piece set each.
struct PointSlots {
  // Slot 0 is X, 1 is X_FRAC, 2 is Y and 3 is Y_FRAC. For each slot, held and twin record whether
  // a piece was already taken and whether it came from a UTF-8 twin key, so that takes_slot can
  // decide whether a later duplicate replaces it.
  std::array<std::int64_t, 4> value{};
  std::array<bool, 4> held{};
  std::array<bool, 4> twin{};
};

// The points X<n>/Y<n> for n = 1..min(LOCATIONCOUNT, 65535), in one pass over the pieces.
std::vector<Point> points(const PropertyRecord& record, ItemBudget& budget) {
  const std::int64_t declared = record.integer("LOCATIONCOUNT");
  // An absent or negative count clamps to 0. The whole count is charged before any piece is read,
  // so a failed charge yields no points at all; LOCATIONCOUNT=3, for example, costs 3.
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(declared, 0,
                                                                       max_location_count));
  if (!budget.take(count)) return {};
  std::vector<PointSlots> slots(count);
  for (const Property& property : record.properties()) {
    const auto key = split_indexed_key(property.key);
    // Keys with an index past the count, or with a stem longer than one letter, are skipped.
    if (!key || key->index > count || key->stem.size() != 1) continue;
    const char axis = key->stem[0];
    const bool is_x = axis == 'X' || axis == 'x';
    if (!is_x && axis != 'Y' && axis != 'y') continue;
    const bool fraction = equals_ignoring_ascii_case(key->tail, "_FRAC");
    if (!fraction && !key->tail.empty()) continue;
    // For example, Y2_FRAC lands in slots[1].value[3], because 2 plus 1 gives 3.
    const std::size_t field = (is_x ? 0U : 2U) + (fraction ? 1U : 0U);
    PointSlots& slot = slots[key->index - 1];
    if (!takes_slot(slot.held[field], slot.twin[field], key->utf8_twin)) continue;
    slot.held[field] = true;
    slot.twin[field] = key->utf8_twin;
    slot.value[field] = integer_value(property.value);
  }
  std::vector<Point> result;
  result.reserve(count);
  for (const PointSlots& slot : slots) {
    // The whole part uses scale 100000 and the fraction 10000 in scaled_sum. A point with no
    // pieces keeps its zeros and comes out as (0, 0).
    result.push_back({scaled_sum(slot.value[0], 100000, slot.value[1], 10000),
                      scaled_sum(slot.value[2], 100000, slot.value[3], 10000)});
  }
  return result;
}

Font text_font(const PropertyRecord& record, const FontTable& fonts, ItemBudget& budget) {
  const Font& font = fonts.font(record.integer("FONTID"));
  // The family name's length is charged to the budget; when it cannot be paid, the text gets a
  // default-constructed Font.
  if (!budget.take(font.family.size())) return {};
  return font;
}

Text label_text(const PropertyRecord& record, TextSource source, const FontTable& fonts,
                ItemBudget& budget) {
  Text text;
  text.source = source;
  text.text = record.text("TEXT");
  text.anchor = location(record);
  text.font = text_font(record, fonts, budget);
  text.orientation = quarter_turn_degrees(record.integer("ORIENTATION"));
  text.justification = justification(record.integer("JUSTIFICATION"));
  text.colour = record.colour("COLOR");
  text.mirrored = record.boolean("ISMIRRORED");
  // Labels never read ISHIDDEN, so their hidden flag keeps Text's default, and only parameters
  // read NAME.
  if (source != TextSource::label) text.hidden = record.boolean("ISHIDDEN");
  if (source == TextSource::parameter) text.name = record.text("NAME");
  return text;
}

Text frame_text(const PropertyRecord& record, const FontTable& fonts, ItemBudget& budget) {
  TextFrame frame;
  frame.corner1 = location(record);
  frame.corner2 = corner(record);
  // Fill and border are set only when their flags are on, so either one may stay empty.
  if (record.boolean("ISSOLID")) frame.fill = record.colour("AREACOLOR");
  if (record.boolean("SHOWBORDER")) frame.border = record.colour("COLOR");
  frame.stroke_width = line_width_mils(record.integer("LINEWIDTH"));

  Text text;
  text.source = TextSource::text_frame;
  text.text = record.text("TEXT");
  text.font = text_font(record, fonts, budget);
  text.colour = record.colour("TEXTCOLOR");
  // The text hangs from the frame's top edge, at its left, centre or right.
  const double left = std::min(frame.corner1.x, frame.corner2.x);
  const double right = std::max(frame.corner1.x, frame.corner2.x);
  const double top = std::max(frame.corner1.y, frame.corner2.y);
  // ALIGNMENT 2 centres the text and 3 aligns it right; any other value anchors it top-left. With
  // corners (100, 50) and (0, 200), left is 0, right is 100 and top is 200, so alignment 2 anchors
  // at (50, 200).
  switch (record.integer("ALIGNMENT")) {
    case 2:
      text.justification = Justification::top_center;
      text.anchor = {(left + right) / 2, top};
      break;
    case 3:
      text.justification = Justification::top_right;
      text.anchor = {right, top};
      break;
    default:
      text.justification = Justification::top_left;
      text.anchor = {left, top};
      break;
  }
  text.frame = frame;
  return text;
}

}  // namespace

double line_width_mils(std::int64_t code) noexcept {
  switch (code) {
    case 1: return 10;
    case 2: return 30;
    case 3: return 50;
    default: return 0;
  }
}

std::optional<DrawingItem> read_item(const PropertyRecord& record, std::int64_t kind,
                                     const FontTable& fonts, ItemBudget& budget) {
  namespace k = record_kind;
  // Kinds not handled here, component, pin and implementation among them, give nothing.
  switch (kind) {
    case k::ieee_symbol:
      // SCALEFACTOR and SCALEFACTOR_FRAC both use scale 100000, unlike points, whose fraction uses
      // 10000.
      return IeeeSymbol{location(record), to_int(record.integer("SYMBOL")),
                        scaled_sum(record.integer("SCALEFACTOR"), 100000,
                                   record.integer("SCALEFACTOR_FRAC"), 100000),
                        quarter_turn_degrees(record.integer("ORIENTATION")), stroke(record),
                        record.boolean("ISMIRRORED")};
    case k::label:
      return label_text(record, TextSource::label, fonts, budget);
    case k::bezier:
      return Bezier{points(record, budget), stroke(record)};
    case k::polyline:
      return Polyline{points(record, budget),
                      stroke(record),
                      line_style(record),
                      line_shape(record.integer("STARTLINESHAPE")),
                      line_shape(record.integer("ENDLINESHAPE")),
                      to_int(record.integer("LINESHAPESIZE"))};
    case k::polygon:
      return Polygon{points(record, budget), stroke(record), fill(record)};
    case k::ellipse: {
      const double rx = radius(record);
      // The secondary radius falls back to the primary one, giving a circle, only when neither
      // SECONDARYRADIUS nor its _FRAC key is present; the elliptical arc below reads it without
      // this fallback.
      const bool has_ry = record.has("SECONDARYRADIUS") || record.has("SECONDARYRADIUS_FRAC");
      const double ry = has_ry ? record.mils("SECONDARYRADIUS", "SECONDARYRADIUS_FRAC") : rx;
      return Ellipse{location(record), rx, ry, stroke(record), fill(record)};
    }
    case k::pie:
      return Pie{location(record), radius(record), record.decimal("STARTANGLE"),
                 record.decimal("ENDANGLE"), stroke(record), fill(record)};
    case k::round_rectangle:
      return RoundRectangle{location(record),
                            corner(record),
                            record.mils("CORNERXRADIUS", "CORNERXRADIUS_FRAC"),
                            record.mils("CORNERYRADIUS", "CORNERYRADIUS_FRAC"),
                            stroke(record),
                            fill(record)};
    case k::elliptical_arc:
      return EllipticalArc{location(record),
                           radius(record),
                           record.mils("SECONDARYRADIUS", "SECONDARYRADIUS_FRAC"),
                           record.decimal("STARTANGLE"),
                           record.decimal("ENDANGLE"),
                           stroke(record)};
    case k::arc:
      return Arc{location(record), radius(record), record.decimal("STARTANGLE"),
                 record.decimal("ENDANGLE"), stroke(record)};
    case k::line:
      return Line{location(record), corner(record), stroke(record), line_style(record)};
    case k::rectangle:
      return Rectangle{location(record), corner(record), stroke(record), fill(record)};
    case k::text_frame:
    // Text frames and notes share one builder, so a note comes back with source text_frame.
    case k::note:
      return frame_text(record, fonts, budget);
    case k::image:
      return Image{location(record), corner(record), record.text("FILENAME"),
                   record.boolean("EMBEDIMAGE"), record.boolean("KEEPASPECT")};
    case k::designator:
      return label_text(record, TextSource::designator, fonts, budget);
    case k::parameter:
      // A parameter of another record (a pin's hidden net name, say) is no text of its own.
      if (record.integer("OWNERINDEX") > 0) return std::nullopt;
      return label_text(record, TextSource::parameter, fonts, budget);
    default:
      return std::nullopt;
  }
}

}  // namespace altium_schlib::detail
