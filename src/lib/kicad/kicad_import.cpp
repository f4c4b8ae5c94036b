// A KiCad symbol library as the records of new components: each top-level symbol read from the
// s-expression tree and written as the records real libraries hold.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "altium_schlib/kicad.hpp"
#include "cfb/message.hpp"
#include "cfb/utf8.hpp"
#include "common/decimal_text.hpp"
#include "common/out_of_memory.hpp"
#include "lib/records/decimal.hpp"
#include "lib/kicad/kicad_geometry.hpp"
#include "lib/kicad/sexpr.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/pin_record.hpp"

namespace altium_schlib {
namespace {

using namespace detail::kicad;

// The versions of the format this reader knows: KiCad 6's first to KiCad 9's.
constexpr long oldest_version = 20211014;
constexpr long newest_version = 20241209;

// Colours as real libraries store them (0x00BBGGRR): shapes' lines dark red, their fill the
// body's light yellow, texts dark blue, pins black.
constexpr std::uint32_t line_colour = 128;
constexpr std::uint32_t body_fill = 11599871;
constexpr std::uint32_t text_colour = 8388608;
constexpr std::uint32_t pin_colour = 0;

// Lengths in the records: 10-mil units, and fractions of 1/100,000 of that unit.
constexpr double fraction_per_unit = 100000;
constexpr double mils_per_unit = 10;
// The largest coordinate taken, in millimetres (100 m).
constexpr double most_mm = 100000;
// A pin more than this far (in 10-mil units) from the grid is counted as moved.
constexpr double grid_tolerance = 1e-6;

// KiCad's pin shapes and the decoration codes that draw them (inner edge, outer edge, outside).
struct PinShape {
  std::string_view name;
  std::uint8_t inner_edge;
  std::uint8_t outer_edge;
  std::uint8_t outside;
};
constexpr std::uint8_t mark_dot = 1;
constexpr std::uint8_t mark_clock = 3;
constexpr std::uint8_t mark_low_input = 4;
constexpr std::uint8_t mark_not_logic = 6;
constexpr std::uint8_t mark_low_output = 17;
constexpr PinShape pin_shapes[] = {
    {"line", 0, 0, 0},
    {"inverted", 0, mark_dot, 0},
    {"clock", mark_clock, 0, 0},
    {"inverted_clock", mark_clock, mark_dot, 0},
    {"input_low", 0, mark_low_input, 0},
    {"clock_low", mark_clock, mark_low_input, 0},
    {"output_low", 0, mark_low_output, 0},
    {"edge_clock_high", 0, mark_clock, 0},  // the clock wedge outside the body
    {"non_logic", 0, 0, mark_not_logic},
};

// KiCad's electrical types and the record's codes; those the record has no code for become the
// nearest it has.
struct PinType {
  std::string_view name;
  std::uint8_t code;
};
constexpr PinType pin_types[] = {
    {"input", 0},         {"bidirectional", 1}, {"output", 2},        {"open_collector", 3},
    {"passive", 4},       {"tri_state", 5},     {"open_emitter", 6},  {"power_in", 7},
    {"power_out", 7},     {"unspecified", 4},   {"no_connect", 4},    {"free", 4},
};

// A symbol that cannot be converted: where and why.
struct Refusal {
  std::uint32_t node;
  std::string cause;
};

// What a symbol lost or had changed on the way, counted for its note.
struct Changes {
  int pins_moved = 0;
  int pins_turned = 0;
  int pin_types = 0;
  int texts_cut = 0;
  int bars = 0;
  int texts_turned = 0;
  int hidden_texts = 0;
  int body_styles = 0;
  int unknown_shapes = 0;
  int alternates = 0;
  int arc_fills = 0;

  [[nodiscard]] std::string note() const {
    std::string out;
    const auto add = [&](int count, std::string_view one, std::string_view many) {
      if (count == 0) return;
      if (!out.empty()) out += ", ";
      out += std::to_string(count) + " " + std::string(count == 1 ? one : many);
    };
    add(pins_moved, "pin moved to the 10-mil grid", "pins moved to the 10-mil grid");
    add(pins_turned, "pin turned to a quarter turn", "pins turned to a quarter turn");
    add(pin_types, "pin type written as the nearest the library has",
        "pin types written as the nearest the library has");
    add(texts_cut, "pin text cut to 255 bytes", "pin texts cut to 255 bytes");
    add(bars, "\"|\" written as \"\xC2\xA6\"", "\"|\" written as \"\xC2\xA6\"");
    add(texts_turned, "text turned to a quarter turn", "texts turned to a quarter turn");
    add(hidden_texts, "hidden text left out", "hidden texts left out");
    add(body_styles, "item of a body style past the second left out",
        "items of body styles past the second left out");
    add(unknown_shapes, "pin shape unknown, written as a line", "pin shapes unknown, written as lines");
    add(alternates, "alternate pin function left out", "alternate pin functions left out");
    add(arc_fills, "arc's fill left out", "arcs' fills left out");
    return out;
  }
};

// A point in millimetres, y up as in the file.
struct Mm {
  double x = 0;
  double y = 0;
};

// A property record under construction: keys and values in order.
class Fields {
 public:
  explicit Fields(Changes& changes) : changes_(changes) {}

  Fields& add(std::string key, std::string value) {
    record_.properties.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  Fields& integer(std::string key, long long value) { return add(std::move(key), std::to_string(value)); }
  Fields& flag(std::string key, bool value) {
    if (value) add(std::move(key), "T");
    return *this;
  }
  // A text, in UTF-8 as given but for "|", which ends a value in a record and is written as
  // U+00A6, and NUL, which ends a record's text and is left out.
  Fields& text(const std::string& key, std::string_view value) {
    std::string utf8;
    utf8.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
      const char32_t c = cfb::utf8::next_code_point(value, pos);
      if (c == '|') {
        ++changes_.bars;
        cfb::utf8::append(utf8, 0xA6);
      } else if (c != 0) {
        cfb::utf8::append(utf8, c);
      }
    }
    return add(key, std::move(utf8));
  }
  // A length in millimetres as the key in 10-mil units and its "_Frac" in 1/100,000 of one, each
  // left out when 0 as real libraries leave it out.
  Fields& length(const std::string& key, double mm) {
    const auto total = static_cast<long long>(std::llround(mm / mm_per_mil / mils_per_unit * fraction_per_unit));
    const long long whole = total / static_cast<long long>(fraction_per_unit);
    const long long fraction = total % static_cast<long long>(fraction_per_unit);
    if (whole != 0) integer(key, whole);
    if (fraction != 0) integer(key + "_Frac", fraction);
    return *this;
  }
  Fields& point(std::string_view x_key, std::string_view y_key, Mm at) {
    length(std::string(x_key), at.x);
    return length(std::string(y_key), at.y);
  }
  PropertyRecordFields take() { return std::move(record_); }

 private:
  PropertyRecordFields record_;
  Changes& changes_;
};

// The angle of `to` seen from `from`, in degrees counter-clockwise from +x, in [0, 360).
double angle_of(Mm from, Mm to) {
  double degrees = std::atan2(to.y - from.y, to.x - from.x) * 180 / std::numbers::pi;
  if (degrees < 0) degrees += 360;
  if (degrees >= 360) degrees -= 360;
  return degrees;
}

std::string angle_text(double degrees) { return common::decimal_text(degrees, 6); }

// The nearest quarter turn (0 to 3) of `degrees`, and whether it was one already.
std::pair<int, bool> quarter(double degrees) {
  const int turn = quarter_turn(degrees) / 90;
  return {turn, std::abs(std::remainder(degrees, 90)) < 1e-9};
}

// The words of a KiCad justification as the record's code: vertical * 3 + horizontal, bottom
// and left first; KiCad centres by default.
int justification_code(const SexprTree& tree, std::uint32_t effects) {
  int horizontal = 1;
  int vertical = 1;
  const std::uint32_t justify = tree.find(effects, "justify");
  for (std::uint32_t at = justify == no_node ? no_node : tree[tree[justify].first_child].next;
       at != no_node; at = tree[at].next) {
    const std::string_view word = tree.atom(at);
    if (word == "left") horizontal = 0;
    if (word == "right") horizontal = 2;
    if (word == "bottom") vertical = 0;
    if (word == "top") vertical = 2;
  }
  return vertical * 3 + horizontal;
}

// Whether `list` is hidden: a bare "hide" in it or in its effects, or "(hide yes)" in either.
bool hidden(const SexprTree& tree, std::uint32_t list) {
  for (const std::uint32_t in : {list, tree.find(list, "effects")}) {
    if (in == no_node) continue;
    if (tree.has_atom(in, "hide")) return true;
    const std::uint32_t hide = tree.find(in, "hide");
    if (hide != no_node) {
      const std::uint32_t value = tree.child(hide, 1);
      if (value == no_node || tree.atom(value) != "no") return true;
    }
  }
  return false;
}

// The symbols of one file and how each is converted.
class Converter {
 public:
  Converter(const SexprTree& tree, std::string_view file)
      : tree_(tree), file_(file), record_budget_(tree.nodes.size() + most_repeated_records) {}

  // Fails with the refusal's message in the form "{file}:{line}:{column}: symbol {name}: ...".
  [[nodiscard]] Error refusal_error(const std::string& name, const Refusal& refusal) const {
    const TextPosition at = position_of(tree_.text, tree_[refusal.node].offset);
    return {ErrorCode::unconvertible_symbol,
            cfb::detail::message("{}:{}:{}: symbol {}: {}", file_, std::to_string(at.line),
                                 std::to_string(at.column), name, refusal.cause)};
  }

  // The records of `symbol`, whose graphics come from `body` (itself or its root parent).
  std::expected<NewComponent, Refusal> convert(std::uint32_t symbol, std::uint32_t body,
                                               const std::string& name, Changes& changes) {
    changes_ = &changes;
    records_.clear();
    pin_count_ = 0;
    unique_seed_ = fnv(name);
    unique_count_ = 0;

    // The units and body styles, from the names of the body's unit symbols ("NAME_U_S").
    struct Unit {
      std::uint32_t node;
      int unit;
      int style;
    };
    std::vector<Unit> units;
    int unit_count = 1;
    bool second_style = false;
    for (std::uint32_t at = tree_[body].first_child; at != no_node; at = tree_[at].next) {
      if (tree_.head(at) != "symbol") continue;
      const std::uint32_t name_node = tree_.child(at, 1);
      const std::string unit_name = name_node == no_node ? std::string() : tree_.value(name_node);
      const std::size_t last = unit_name.rfind('_');
      const std::size_t before = last == std::string::npos || last == 0 ? std::string::npos
                                                                         : unit_name.rfind('_', last - 1);
      int unit = 0;
      int style = 0;
      const auto number = [](std::string_view digits, int& out) {
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return result.ec == std::errc() && result.ptr == digits.data() + digits.size() && out >= 0;
      };
      if (before == std::string::npos ||
          !number(std::string_view(unit_name).substr(before + 1, last - before - 1), unit) ||
          !number(std::string_view(unit_name).substr(last + 1), style)) {
        return std::unexpected(Refusal{at, "unit symbol \"" + unit_name + "\" is not named NAME_UNIT_STYLE"});
      }
      if (unit > most_kicad_units) {
        return std::unexpected(Refusal{at, "unit " + std::to_string(unit) + " is past the most a symbol may have, " +
                                                std::to_string(most_kicad_units)});
      }
      if (style > 2) {
        ++changes.body_styles;
        continue;
      }
      unit_count = std::max(unit_count, unit);
      second_style = second_style || style == 2;
      units.push_back({at, unit, style});
    }

    // Each item makes one record per unit and display mode it is written into: counted before
    // any is made.
    std::size_t repeated = 0;
    for (const Unit& unit : units) {
      std::size_t items = 0;
      for (std::uint32_t item = tree_[unit.node].first_child; item != no_node; item = tree_[item].next) ++items;
      const std::size_t copies = (unit.unit == 0 ? static_cast<std::size_t>(unit_count) : 1) *
                                 (unit.style == 0 && second_style ? 2 : 1);
      repeated += items * copies;
      if (repeated > record_budget_) {
        return std::unexpected(Refusal{unit.node, "its units repeat more items than the file's size allows"});
      }
    }

    const bool pin_names_hidden = hidden_setting(body, "pin_names");
    const bool pin_numbers_hidden = hidden_setting(body, "pin_numbers");

    // The component record first; its counts are filled in at the end.
    Fields component(changes);
    component.add("RECORD", "1").text("LibReference", name);
    const std::string description = property_value(symbol, {"ki_description", "Description"});
    if (!description.empty()) component.text("ComponentDescription", description);
    component.integer("PartCount", unit_count + 1)
        .integer("DisplayModeCount", second_style ? 2 : 1)
        .add("IndexInSheet", "-1")
        .add("OwnerPartId", "-1")
        .add("CurrentPartId", "1")
        .add("LibraryPath", "*")
        .add("SourceLibraryName", "*")
        .add("TargetFileName", "*")
        .add("UniqueID", unique_id())
        .integer("AreaColor", body_fill)
        .integer("Color", line_colour)
        .add("PartIDLocked", has_property(symbol, "ki_locked") || has_property(body, "ki_locked") ? "T" : "F")
        .text("DesignItemId", name);
    records_.push_back(component.take());

    // Each unit's items; those of unit 0 go in every unit and those of style 0 in both modes.
    // KiCad paints the shapes filled with the body's or a chosen colour beneath every line of
    // the symbol, and the library draws its records in order: those shapes come first.
    for (const bool underneath : {true, false}) {
      for (const Unit& unit : units) {
        const int first_unit = unit.unit == 0 ? 1 : unit.unit;
        const int last_unit = unit.unit == 0 ? unit_count : unit.unit;
        const int first_mode = unit.style == 2 ? 1 : 0;
        const int last_mode = unit.style == 0 && second_style ? 1 : first_mode;
        for (int owner = first_unit; owner <= last_unit; ++owner) {
          for (int mode = first_mode; mode <= last_mode; ++mode) {
            for (std::uint32_t item = tree_[unit.node].first_child; item != no_node; item = tree_[item].next) {
              if (filled_underneath(item) != underneath) continue;
              if (auto done = convert_item(item, owner, mode, pin_names_hidden, pin_numbers_hidden); !done) {
                return std::unexpected(std::move(done.error()));
              }
            }
          }
        }
      }
    }
    std::get<PropertyRecordFields>(records_.front()).properties.emplace_back("AllPinCount", std::to_string(pin_count_));
    if (auto done = add_properties(symbol); !done) return std::unexpected(std::move(done.error()));
    record_budget_ -= std::min(record_budget_, records_.size());
    return NewComponent{.full_name = name, .records = std::move(records_)};
  }

 private:
  static std::uint32_t fnv(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619U;
    return hash;
  }

  // Eight capital letters, as real libraries give each record, made from the symbol's name and
  // the record's place so that the same file gives the same records.
  std::string unique_id() {
    std::uint32_t value = fnv(std::to_string(unique_seed_) + ":" + std::to_string(unique_count_++));
    std::string out(8, 'A');
    for (char& c : out) {
      c = static_cast<char>('A' + value % 26);
      value = value / 26 + 0x9E3779B9U * (value % 7 + 1);
    }
    return out;
  }

  // Whether the symbol's `pin_names` or `pin_numbers` setting hides them.
  bool hidden_setting(std::uint32_t symbol, std::string_view keyword) const {
    const std::uint32_t setting = tree_.find(symbol, keyword);
    return setting != no_node && hidden(tree_, setting);
  }

  bool has_property(std::uint32_t symbol, std::string_view wanted) const {
    for (std::uint32_t at = tree_[symbol].first_child; at != no_node; at = tree_[at].next) {
      if (tree_.head(at) != "property") continue;
      const std::uint32_t name = tree_.child(at, 1);
      if (name != no_node && tree_.value(name) == wanted) return true;
    }
    return false;
  }

  std::string property_value(std::uint32_t symbol, std::initializer_list<std::string_view> names) const {
    for (std::uint32_t at = tree_[symbol].first_child; at != no_node; at = tree_[at].next) {
      if (tree_.head(at) != "property") continue;
      const std::uint32_t name = tree_.child(at, 1);
      const std::uint32_t value = tree_.child(at, 2);
      if (name == no_node || value == no_node) continue;
      if (std::ranges::find(names, tree_.value(name)) != names.end()) return tree_.value(value);
    }
    return {};
  }

  // A number of `list` at child `n`, in range.
  std::expected<double, Refusal> number(std::uint32_t list, std::size_t n) const {
    const std::uint32_t node = tree_.child(list, n);
    if (node == no_node) return std::unexpected(Refusal{list, "a number is missing"});
    const std::string_view text = tree_.atom(node);
    const std::optional<double> parsed = detail::parse_decimal_double(text);
    if (!parsed || !std::isfinite(*parsed)) {
      return std::unexpected(Refusal{node, "expected a number, found \"" + tree_.value(node) + "\""});
    }
    const double value = *parsed;
    if (std::abs(value) > most_mm) {
      return std::unexpected(Refusal{node, "the number " + std::string(text) + " is past 100000 mm"});
    }
    return value;
  }

  // The point of `(keyword x y ...)` in `list`, or of `list` itself when `keyword` is empty.
  std::expected<Mm, Refusal> point(std::uint32_t list, std::string_view keyword) const {
    const std::uint32_t at = keyword.empty() ? list : tree_.find(list, keyword);
    if (at == no_node) return std::unexpected(Refusal{list, "(" + std::string(keyword) + " X Y) is missing"});
    auto x = number(at, 1);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = number(at, 2);
    if (!y) return std::unexpected(std::move(y.error()));
    return Mm{*x, *y};
  }

  // The angle of `(at x y angle)`, 0 when it has none.
  std::expected<double, Refusal> at_angle(std::uint32_t list) const {
    const std::uint32_t at = tree_.find(list, "at");
    if (at == no_node || tree_.child(at, 3) == no_node) return 0.0;
    return number(at, 3);
  }

  // Record keys common to the shapes of a unit: owner part and display mode.
  void owner(Fields& fields, int part, int mode) {
    fields.integer("IndexInSheet", static_cast<long long>(records_.size()));
    fields.integer("OwnerPartId", part);
    if (mode != 0) fields.integer("OwnerPartDisplayMode", mode);
  }

  // The line width code of a stroke, the colour of its line, and its line style.
  struct Stroke {
    int width_code = 0;
    std::uint32_t colour = line_colour;
    int style = 0;
  };
  static std::optional<std::uint32_t> colour(const SexprTree& tree, std::uint32_t list) {
    const std::uint32_t node = tree.find(list, "color");
    if (node == no_node) return std::nullopt;
    double rgba[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint32_t part = tree.child(node, i + 1);
      if (part == no_node) return std::nullopt;
      const std::string_view text = tree.atom(part);
      rgba[i] = detail::parse_decimal_double(text).value_or(0);
    }
    if (!(rgba[3] > 0)) return std::nullopt;  // alpha 0: the default colour
    const auto channel = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return channel(rgba[0]) | channel(rgba[1]) << 8 | channel(rgba[2]) << 16;
  }
  Stroke stroke(std::uint32_t item) const {
    Stroke out;
    const std::uint32_t node = tree_.find(item, "stroke");
    if (node == no_node) return out;
    if (const std::uint32_t width = tree_.find(node, "width"); width != no_node) {
      const auto mm = number(width, 1);
      // The nearest of the record's widths: 10, 30 and 50 mil, or the thinnest line.
      const double mils = mm ? *mm / mm_per_mil : 0;
      out.width_code = mils < 5 ? 0 : mils < 20 ? 1 : mils < 40 ? 2 : 3;
    }
    if (const auto line = colour(tree_, node)) out.colour = *line;
    if (const std::uint32_t type = tree_.find(node, "type"); type != no_node) {
      const std::string_view word = tree_.atom(tree_.child(type, 1));
      out.style = word == "dash" ? 1 : word == "dot" ? 2 : word == "dash_dot" || word == "dash_dot_dot" ? 3 : 0;
    }
    return out;
  }
  // The fill of a shape: none, or the colour it is filled with.
  std::optional<std::uint32_t> fill(std::uint32_t item, const Stroke& line) const {
    const std::uint32_t node = tree_.find(item, "fill");
    if (node == no_node) return std::nullopt;
    const std::string_view type = tree_.atom(tree_.child(tree_.find(node, "type"), 1));
    if (type == "outline") return line.colour;
    if (type == "background") return body_fill;
    if (type == "color") return colour(tree_, node).value_or(body_fill);
    return std::nullopt;
  }
  static void stroke_fields(Fields& fields, const Stroke& line) {
    if (line.width_code != 0) fields.integer("LineWidth", line.width_code);
    fields.integer("Color", line.colour);
  }
  static void fill_fields(Fields& fields, const std::optional<std::uint32_t>& area) {
    if (!area) return;
    fields.integer("AreaColor", *area).add("IsSolid", "T");
  }
  void points_fields(Fields& fields, const std::vector<Mm>& points) {
    fields.integer("LocationCount", static_cast<long long>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      fields.point("X" + n, "Y" + n, points[i]);
    }
  }
  std::expected<std::vector<Mm>, Refusal> points(std::uint32_t item) const {
    std::vector<Mm> out;
    const std::uint32_t pts = tree_.find(item, "pts");
    if (pts == no_node) return out;
    for (std::uint32_t at = tree_[pts].first_child; at != no_node; at = tree_[at].next) {
      if (tree_.head(at) != "xy") continue;
      auto xy = point(at, "");
      if (!xy) return std::unexpected(std::move(xy.error()));
      out.push_back(*xy);
    }
    return out;
  }

  // Whether a polyline of these points is written as a filled polygon: a line of two points
  // has no inside.
  static bool fills_polygon(const std::vector<Mm>& pts) {
    const bool closed = pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y;
    return pts.size() > (closed ? 3U : 2U);
  }

  // Whether `item` is a shape KiCad fills with the body's colour or a colour of its own.
  bool filled_underneath(std::uint32_t item) const {
    const std::string_view kind = tree_.head(item);
    if (kind != "rectangle" && kind != "circle" && kind != "polyline") return false;
    const std::string_view type = tree_.atom(tree_.child(tree_.find(tree_.find(item, "fill"), "type"), 1));
    if (type != "background" && type != "color") return false;
    if (kind != "polyline") return true;
    const auto pts = points(item);
    return pts && fills_polygon(*pts);
  }

  std::expected<void, Refusal> convert_item(std::uint32_t item, int part, int mode, bool names_hidden,
                                            bool numbers_hidden) {
    const std::string_view kind = tree_.head(item);
    if (kind == "pin") return convert_pin(item, part, mode, names_hidden, numbers_hidden);
    Fields fields(*changes_);
    const Stroke line = stroke(item);
    if (kind == "rectangle") {
      auto start = point(item, "start");
      if (!start) return std::unexpected(std::move(start.error()));
      auto end = point(item, "end");
      if (!end) return std::unexpected(std::move(end.error()));
      fields.add("RECORD", "14").add("IsNotAccesible", "T");
      owner(fields, part, mode);
      fields.point("Location.X", "Location.Y", *start).point("Corner.X", "Corner.Y", *end);
      stroke_fields(fields, line);
      fill_fields(fields, fill(item, line));
    } else if (kind == "circle") {
      auto centre = point(item, "center");
      if (!centre) return std::unexpected(std::move(centre.error()));
      const std::uint32_t radius_node = tree_.find(item, "radius");
      if (radius_node == no_node) return std::unexpected(Refusal{item, "(radius R) is missing"});
      auto radius = number(radius_node, 1);
      if (!radius) return std::unexpected(std::move(radius.error()));
      fields.add("RECORD", "8").add("IsNotAccesible", "T");
      owner(fields, part, mode);
      fields.point("Location.X", "Location.Y", *centre).length("Radius", *radius).length("SecondaryRadius", *radius);
      stroke_fields(fields, line);
      fill_fields(fields, fill(item, line));
    } else if (kind == "arc") {
      // The library's arc is a line only.
      if (fill(item, line)) ++changes_->arc_fills;
      auto arc = arc_fields(item, fields, part, mode, line);
      if (!arc) return arc;
    } else if (kind == "polyline") {
      auto pts = points(item);
      if (!pts) return std::unexpected(std::move(pts.error()));
      if (pts->size() < 2) return {};
      // A filled outline is a polygon, which closes itself.
      const bool closed = pts->front().x == pts->back().x && pts->front().y == pts->back().y;
      const auto area = fills_polygon(*pts) ? fill(item, line) : std::nullopt;
      if (area) {
        if (closed) pts->pop_back();
        fields.add("RECORD", "7").add("IsNotAccesible", "T");
        owner(fields, part, mode);
        stroke_fields(fields, line);
        fill_fields(fields, area);
      } else {
        fields.add("RECORD", "6").add("IsNotAccesible", "T");
        owner(fields, part, mode);
        stroke_fields(fields, line);
        if (line.style != 0) fields.integer("LineStyle", line.style);
      }
      points_fields(fields, *pts);
    } else if (kind == "bezier") {
      auto pts = points(item);
      if (!pts) return std::unexpected(std::move(pts.error()));
      if (pts->size() < 2) return {};
      fields.add("RECORD", "5").add("IsNotAccesible", "T");
      owner(fields, part, mode);
      stroke_fields(fields, line);
      points_fields(fields, *pts);
    } else if (kind == "text") {
      if (hidden(tree_, item)) {
        ++changes_->hidden_texts;
        return {};
      }
      auto at = point(item, "at");
      if (!at) return std::unexpected(std::move(at.error()));
      auto angle = at_angle(item);  // tenths of a degree, in every version
      if (!angle) return std::unexpected(std::move(angle.error()));
      const auto [turn, exact] = quarter(*angle / 10);
      if (!exact) ++changes_->texts_turned;
      const std::uint32_t text = tree_.child(item, 1);
      fields.add("RECORD", "4").add("IsNotAccesible", "T");
      owner(fields, part, mode);
      fields.point("Location.X", "Location.Y", *at);
      if (turn != 0) fields.integer("Orientation", turn);
      const int justification = justification_code(tree_, tree_.find(item, "effects"));
      if (justification != 0) fields.integer("Justification", justification);
      fields.integer("Color", text_colour).add("FontID", "1");
      fields.text("Text", text == no_node ? std::string() : tree_.value(text));
    } else if (kind == "text_box") {
      auto box = text_box_fields(item, fields, part, mode, line);
      if (!box) return box;
    } else {
      return {};  // what this reader does not know is passed over
    }
    fields.add("UniqueID", unique_id());
    records_.push_back(fields.take());
    return {};
  }

  // An arc through three points as the library's circular arc: centre, radius and the angles
  // counter-clockwise from start to end, the direction kept by which end comes first. Three
  // points on one line are a straight line.
  std::expected<void, Refusal> arc_fields(std::uint32_t item, Fields& fields, int part, int mode,
                                          const Stroke& line) {
    auto start = point(item, "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = point(item, "end");
    if (!end) return std::unexpected(std::move(end.error()));
    const std::uint32_t mid_node = tree_.find(item, "mid");
    if (mid_node == no_node) return std::unexpected(Refusal{item, "(mid X Y) is missing: an arc of a version before 20211014"});
    auto mid = point(mid_node, "");
    if (!mid) return std::unexpected(std::move(mid.error()));
    const double ax = start->x, ay = start->y, bx = mid->x, by = mid->y, cx = end->x, cy = end->y;
    Mm centre;
    double radius = 0;
    const bool closed = std::hypot(cx - ax, cy - ay) < 1e-9;
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    if (closed) {
      centre = {(ax + bx) / 2, (ay + by) / 2};
      radius = std::hypot(ax - centre.x, ay - centre.y);
    } else if (std::abs(d) < 1e-12) {
      fields.add("RECORD", "6").add("IsNotAccesible", "T");
      owner(fields, part, mode);
      stroke_fields(fields, line);
      points_fields(fields, {*start, *end});
      return {};
    } else {
      const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
      centre = {(a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
                (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d};
      radius = std::hypot(ax - centre.x, ay - centre.y);
    }
    // Counter-clockwise when the turn from start through mid to end is to the left.
    const bool counter_clockwise = (bx - ax) * (cy - by) - (by - ay) * (cx - bx) > 0;
    double from = angle_of(centre, *start);
    double to = closed ? from : angle_of(centre, *end);
    if (!counter_clockwise && !closed) std::swap(from, to);
    fields.add("RECORD", "12").add("IsNotAccesible", "T");
    owner(fields, part, mode);
    fields.point("Location.X", "Location.Y", centre).length("Radius", radius);
    if (line.width_code != 0) fields.integer("LineWidth", line.width_code);
    if (from != 0) fields.add("StartAngle", angle_text(from));
    if (to != 0) fields.add("EndAngle", angle_text(to));
    fields.integer("Color", line.colour);
    return {};
  }

  // A text box as the library's text frame: its box (KiCad 7's start and end, or KiCad 8's
  // position and size), border, fill and text, lines joined by "~1".
  std::expected<void, Refusal> text_box_fields(std::uint32_t item, Fields& fields, int part, int mode,
                                               const Stroke& line) {
    Mm corner1;
    Mm corner2;
    if (tree_.find(item, "start") != no_node) {
      auto start = point(item, "start");
      if (!start) return std::unexpected(std::move(start.error()));
      auto end = point(item, "end");
      if (!end) return std::unexpected(std::move(end.error()));
      corner1 = *start;
      corner2 = *end;
    } else {
      auto at = point(item, "at");
      if (!at) return std::unexpected(std::move(at.error()));
      auto size = point(item, "size");
      if (!size) return std::unexpected(std::move(size.error()));
      corner1 = *at;
      corner2 = {at->x + size->x, at->y + size->y};  // the size's y runs up, as the file's does
    }
    const std::uint32_t text = tree_.child(item, 1);
    std::string lines = text == no_node ? std::string() : tree_.value(text);
    for (std::size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 2)) {
      lines.replace(at, 1, "~1");
    }
    const int horizontal = justification_code(tree_, tree_.find(item, "effects")) % 3;
    const std::uint32_t stroke_node = tree_.find(item, "stroke");
    const std::uint32_t width = tree_.find(stroke_node, "width");
    const auto width_mm = width == no_node ? std::expected<double, Refusal>(0.0) : number(width, 1);
    const bool border = !(width_mm && *width_mm < 0) &&
                        tree_.atom(tree_.child(tree_.find(stroke_node, "type"), 1)) != "none";
    fields.add("RECORD", "28").add("IsNotAccesible", "T");
    owner(fields, part, mode);
    fields.point("Location.X", "Location.Y", corner1).point("Corner.X", "Corner.Y", corner2);
    const auto area = fill(item, line);
    if (area) fields.integer("AreaColor", *area);
    fields.add("FontID", "1");
    if (area) fields.add("IsSolid", "T");
    fields.integer("Alignment", horizontal + 1).add("WordWrap", "T").text("Text", lines);
    if (border) fields.add("ShowBorder", "T");
    if (line.width_code != 0) fields.integer("LineWidth", line.width_code);
    fields.integer("Color", line.colour).integer("TextColor", text_colour);
    return {};
  }

  // A pin name with KiCad's overlined runs "~{...}" in the library's form, a backslash after
  // each overlined character; KiCad's "~" alone is an empty name.
  static std::string pin_name(std::string_view name) {
    if (name == "~") return {};
    std::string out;
    out.reserve(name.size() * 2);
    std::size_t pos = 0;
    while (pos < name.size()) {
      if (name.substr(pos).starts_with("~{")) {
        const std::size_t open = pos + 2;
        int depth = 1;
        std::size_t close = open;
        for (; close < name.size(); ++close) {
          if (name[close] == '{') ++depth;
          if (name[close] == '}' && --depth == 0) break;
        }
        if (close < name.size()) {
          for (std::size_t at = open; at < close;) {
            const std::size_t start = at;
            static_cast<void>(cfb::utf8::next_code_point(name, at));
            out.append(name.substr(start, at - start));
            out += '\\';
          }
          pos = close + 1;
          continue;
        }
      }
      out += name[pos++];
    }
    return out;
  }

  // A pin text as the record's bytes: Windows-1252 when it holds the text, else UTF-8 (which the
  // reader takes), cut to what the record's length byte allows.
  std::string pin_text(const std::string& text) {
    std::string bytes = detail::encode_code_page_text(text);
    if (detail::decode_code_page_text(bytes) != text) bytes = text;
    if (bytes.size() > detail::most_pin_text_bytes) {
      ++changes_->texts_cut;
      bytes.resize(detail::most_pin_text_bytes);
      // UTF-8 is cut after a whole character.
      while (bytes.size() < text.size() && text.starts_with(bytes) && !cfb::utf8::is_valid(bytes)) bytes.pop_back();
    }
    return bytes;
  }

  std::expected<void, Refusal> convert_pin(std::uint32_t item, int part, int mode, bool names_hidden,
                                           bool numbers_hidden) {
    detail::PinRecordBody pin;
    pin.owner_part = static_cast<std::int16_t>(part);
    pin.display_mode = static_cast<std::uint8_t>(mode);
    const std::string_view type = tree_.atom(tree_.child(item, 1));
    const std::string_view shape = tree_.atom(tree_.child(item, 2));
    const auto* found_type = std::ranges::find(pin_types, type, &PinType::name);
    pin.electrical_type = found_type == std::end(pin_types) ? 4 : found_type->code;
    if (found_type == std::end(pin_types) || type == "power_out" || type == "unspecified" ||
        type == "no_connect" || type == "free") {
      ++changes_->pin_types;
    }
    const auto* found_shape = std::ranges::find(pin_shapes, shape, &PinShape::name);
    if (found_shape == std::end(pin_shapes)) {
      ++changes_->unknown_shapes;
      found_shape = std::begin(pin_shapes);
    }
    pin.inner_edge = found_shape->inner_edge;
    pin.outer_edge = found_shape->outer_edge;
    pin.outside = found_shape->outside;

    auto at = point(item, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    auto angle = at_angle(item);
    if (!angle) return std::unexpected(std::move(angle.error()));
    const std::uint32_t length_node = tree_.find(item, "length");
    auto length = length_node == no_node ? std::expected<double, Refusal>(0.0) : number(length_node, 1);
    if (!length) return std::unexpected(std::move(length.error()));
    const auto [turn, exact] = quarter(*angle);
    if (!exact) ++changes_->pins_turned;
    // KiCad's pin stands at its electrical end and points to the body; the record holds the body
    // end and the direction from it to the electrical end.
    constexpr int dx[4] = {1, 0, -1, 0};
    constexpr int dy[4] = {0, 1, 0, -1};
    const Mm body{at->x + *length * dx[turn], at->y + *length * dy[turn]};
    bool moved = false;
    const auto units = [&](double mm, std::int16_t& out) -> bool {
      const double value = mm / mm_per_mil / mils_per_unit;
      const double rounded = std::round(value);
      if (std::abs(rounded) > 32767) return false;
      moved = moved || std::abs(value - rounded) > grid_tolerance;
      out = static_cast<std::int16_t>(rounded);
      return true;
    };
    if (!units(body.x, pin.x) || !units(body.y, pin.y) || !units(*length, pin.length)) {
      return std::unexpected(Refusal{item, "a pin lies past the 327670 mil a pin record can hold"});
    }
    if (moved) ++changes_->pins_moved;
    pin.flags = static_cast<std::uint8_t>(((turn + 2) % 4) | detail::pin_flag_always);
    if (hidden(tree_, item)) pin.flags |= detail::pin_flag_hidden;
    if (!names_hidden) pin.flags |= detail::pin_flag_name_shown;
    if (!numbers_hidden) pin.flags |= detail::pin_flag_designator_shown;
    pin.colour = pin_colour;
    const std::uint32_t name = tree_.find(item, "name");
    const std::uint32_t number_node = tree_.find(item, "number");
    if (name != no_node && tree_.child(name, 1) != no_node) pin.name = pin_text(pin_name(tree_.value(tree_.child(name, 1))));
    if (number_node != no_node && tree_.child(number_node, 1) != no_node) {
      pin.designator = pin_text(tree_.value(tree_.child(number_node, 1)));
    }
    for (std::uint32_t child = tree_[item].first_child; child != no_node; child = tree_[child].next) {
      if (tree_.head(child) == "alternate") ++changes_->alternates;
    }
    records_.push_back(BinaryRecord{detail::encode_pin_record(pin)});
    ++pin_count_;
    return {};
  }

  // The properties: the designator, the footprint model and parameters, as the table says.
  std::expected<void, Refusal> add_properties(std::uint32_t symbol) {
    std::string footprint;
    for (std::uint32_t at = tree_[symbol].first_child; at != no_node; at = tree_[at].next) {
      if (tree_.head(at) != "property") continue;
      const std::uint32_t name_node = tree_.child(at, 1);
      const std::uint32_t value_node = tree_.child(at, 2);
      if (name_node == no_node || value_node == no_node) continue;
      const std::string name = tree_.value(name_node);
      std::string value = tree_.value(value_node);
      if (name == "ki_description" || name == "Description" || name == "ki_locked") continue;
      if (name == "Footprint") {
        footprint = value;
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos) continue;
        value = value.substr(0, colon);
        if (value.empty()) continue;
      }
      if ((name == "Datasheet" && value == "~") || (value.empty() && name != "Reference")) continue;
      Fields fields(*changes_);
      const bool is_reference = name == "Reference";
      fields.add("RECORD", is_reference ? "34" : "41").add("IndexInSheet", "-1").add("OwnerPartId", "-1");
      auto where = point(at, "at");
      if (!where) return std::unexpected(std::move(where.error()));
      fields.point("Location.X", "Location.Y", *where);
      auto angle = at_angle(at);
      if (!angle) return std::unexpected(std::move(angle.error()));
      const auto [turn, exact] = quarter(*angle);
      if (!exact) ++changes_->texts_turned;
      if (turn != 0) fields.integer("Orientation", turn);
      const int justification = justification_code(tree_, tree_.find(at, "effects"));
      if (justification != 0) fields.integer("Justification", justification);
      fields.integer("Color", text_colour).add("FontID", "1");
      fields.flag("IsHidden", hidden(tree_, at));
      if (is_reference) {
        fields.text("Text", value + "?").add("Name", "Designator").add("ReadOnlyState", "1");
      } else {
        fields.text("Text", value).text("Name", parameter_name(name));
      }
      fields.add("UniqueID", unique_id());
      records_.push_back(fields.take());
    }
    if (footprint.empty()) return {};
    const std::size_t colon = footprint.find(':');
    const std::string model = colon == std::string::npos ? footprint : footprint.substr(colon + 1);
    if (model.empty()) return {};
    Fields list(*changes_);
    records_.push_back(list.add("RECORD", "44").take());
    Fields implementation(*changes_);
    implementation.add("RECORD", "45").add("OwnerIndex", "0").add("UseComponentLibrary", "T")
        .text("ModelName", model).add("ModelType", "PCBLIB").add("DatafileCount", "1")
        .text("ModelDatafileEntity0", model).add("ModelDatafileKind0", "PCBLib")
        .add("IsCurrent", "T").add("UniqueID", unique_id());
    const std::string owner = std::to_string(records_.size());
    records_.push_back(implementation.take());
    Fields pins(*changes_);
    records_.push_back(pins.add("RECORD", "46").add("OwnerIndex", owner).take());
    Fields parameters(*changes_);
    records_.push_back(parameters.add("RECORD", "48").add("OwnerIndex", owner).take());
    return {};
  }

  // The parameter a KiCad property becomes: Value is the library's Comment, the footprint's
  // library nickname "Footprint Library", the keywords and footprint filters named in words.
  static std::string parameter_name(const std::string& name) {
    if (name == "Value") return "Comment";
    if (name == "Footprint") return "Footprint Library";
    if (name == "ki_keywords") return "Keywords";
    if (name == "ki_fp_filters") return "Footprint Filters";
    return name;
  }

  const SexprTree& tree_;
  std::string_view file_;
  Changes* changes_ = nullptr;
  std::vector<ComponentRecord> records_;
  std::size_t pin_count_ = 0;
  std::uint32_t unique_seed_ = 0;
  std::uint32_t unique_count_ = 0;
  std::size_t record_budget_;  // the records the file's remaining symbols may still make
};

Error text_error(std::string_view text, std::string_view file, std::size_t offset, std::string_view cause) {
  const TextPosition at = position_of(text, offset);
  return {ErrorCode::not_a_kicad_library,
          cfb::detail::message("{}:{}:{}: {}", file, std::to_string(at.line), std::to_string(at.column), cause)};
}

}  // namespace

namespace {

std::expected<KicadImport, Error> read_library(std::string_view text, std::string_view file,
                                               std::span<const std::string> only) {
  auto read = read_sexpr(text);
  if (!read) return std::unexpected(text_error(text, file, read.error().offset, read.error().message));
  const SexprTree& tree = *read;
  if (tree.head(0) != "kicad_symbol_lib") {
    return std::unexpected(text_error(text, file, 0, "not a KiCad symbol library: it does not start with \"(kicad_symbol_lib\""));
  }
  const std::uint32_t version_node = tree.find(0, "version");
  if (version_node == no_node) return std::unexpected(text_error(text, file, 0, "the library has no (version N)"));
  long version = 0;
  {
    const std::uint32_t value = tree.child(version_node, 1);
    const std::string_view digits = value == no_node ? std::string_view() : tree.atom(value);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
      return std::unexpected(text_error(text, file, tree[version_node].offset, "the version is not a number"));
    }
  }
  if (version < oldest_version || version > newest_version) {
    return std::unexpected(text_error(
        text, file, tree[version_node].offset,
        cfb::detail::message("version {} is not one this reader knows (20211014, KiCad 6, to 20241209, KiCad 9)",
                             std::to_string(version))));
  }

  // The top-level symbols by name, for `extends` and `only`.
  std::vector<std::uint32_t> symbols;
  std::unordered_map<std::string, std::uint32_t> by_name;
  for (std::uint32_t at = tree[0].first_child; at != no_node; at = tree[at].next) {
    if (tree.head(at) != "symbol") continue;
    symbols.push_back(at);
    const std::uint32_t name = tree.child(at, 1);
    if (name != no_node) by_name.try_emplace(tree.value(name), at);
  }
  KicadImport result;
  std::unordered_set<std::string> wanted(only.begin(), only.end());
  for (const std::string& name : only) {
    if (!by_name.contains(name)) {
      result.failures.push_back({ErrorCode::unconvertible_symbol,
                                 cfb::detail::message("symbol {} is not in {}", name, file)});
    }
  }
  Converter converter(tree, file);
  std::unordered_set<std::string> converted;
  for (const std::uint32_t symbol : symbols) {
    const std::uint32_t name_node = tree.child(symbol, 1);
    const std::string name = name_node == no_node ? std::string() : tree.value(name_node);
    if (!wanted.empty() && !wanted.contains(name)) continue;
    if (!converted.insert(name).second) {
      result.failures.push_back(converter.refusal_error(name, {symbol, "an earlier symbol has its name"}));
      continue;
    }
    // The body: the symbol's root parent, followed up at most once per symbol of the file.
    std::uint32_t body = symbol;
    std::optional<Refusal> refused;
    for (std::size_t steps = 0;; ++steps) {
      const std::uint32_t extends = tree.find(body, "extends");
      if (extends == no_node) break;
      const std::uint32_t parent_name = tree.child(extends, 1);
      const auto parent = parent_name == no_node ? by_name.end() : by_name.find(tree.value(parent_name));
      if (parent == by_name.end()) {
        refused = Refusal{extends, "it extends a symbol that is not in the file"};
        break;
      }
      if (steps == symbols.size()) {
        refused = Refusal{extends, "its parents extend each other in a circle"};
        break;
      }
      body = parent->second;
    }
    Changes changes;
    std::expected<NewComponent, Refusal> component =
        refused ? std::unexpected(*refused) : converter.convert(symbol, body, name, changes);
    if (!component) {
      result.failures.push_back(converter.refusal_error(name, component.error()));
      continue;
    }
    result.components.push_back(std::move(*component));
    if (const std::string note = changes.note(); !note.empty()) result.notes.push_back(name + ": " + note);
  }
  return result;
}

}  // namespace

std::expected<KicadImport, Error> read_kicad_symbol_library(std::string_view text, std::string_view file,
                                                            std::span<const std::string> only) {
  return common::out_of_memory_as_error([&] { return read_library(text, file, only); });
}

}  // namespace altium_schlib
