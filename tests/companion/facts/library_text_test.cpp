// The text form of a library: exact numbers, designators in natural order, one line per fact
// that reads alone, and one changed line for one changed pin.
#include "companion/facts/library_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "companion/facts/natural_order.hpp"
#include "companion/facts/number_text.hpp"
#include "support/cfb_builder.hpp"
#include "support/drawing_fixture.hpp"
#include "support/record_builder.hpp"

namespace {

namespace as = altium_schlib;
using companion::component_facts;
using companion::component_text;
using companion::ComponentDrawings;

// Builds the facts and then their text, as a library's text form does for each component.
std::string text_of(const ComponentDrawings& component) {
  return component_text(component_facts(component));
}

// Splits on newline. `getline` yields nothing after the final newline, so a text ending in '\n'
// does not get an extra empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Each row is printed as written. 0.1 + 0.2 keeps all 17 significant digits, negative zero prints
// as "0", and 1e21 is written out in full.
TEST(ExactNumber, IsTheShortestPlainDecimalThatReadsBackTheSame) {
  const struct Row {
    double value;
    const char* text;
  } rows[] = {
      {10, "10"},
      {-55, "-55"},
      {-0.0005, "-0.0005"},  // no exponent, however small
      {331.922, "331.922"},
      {0.1 + 0.2, "0.30000000000000004"},  // never rounded to hide a difference
      {1e21, "1000000000000000000000"},
      {-0.0, "0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // The trace names the expected text, so a failing row can be identified.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(companion::exact_number(row.value), row.text);
  }
  // The extremes fit, and read back exactly.
  for (const double value :
       {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::min()}) {
    // The largest double and the smallest subnormal must come out as plain decimals with hundreds
    // of digits, and with no exponent.
    const std::string text = companion::exact_number(value);
    EXPECT_EQ(text.find('e'), std::string::npos);
    double read = 0;
    // `from_chars` must consume the text without error and return the very same double. This
    // proves that the printing loses nothing.
    EXPECT_EQ(std::from_chars(text.data(), text.data() + text.size(), read).ec, std::errc{});
    EXPECT_EQ(read, value);
  }
}

// Runs of digits compare by numeric value, even beyond 64-bit range. Equal values such as "001"
// and "1" fall back to byte order, so only identical texts compare equal.
TEST(NaturalCompare, OrdersDigitRunsByValue) {
  // Each row is in ascending order.
  const std::vector<std::vector<std::string>> rows = {
      {"", "1", "2", "10", "100"},
      {"A1", "A2", "A9", "A10", "B1"},
      {"001", "01", "1", "2"},  // equal values: byte order, so only equal texts tie
      {"1", "1A", "1B", "2"},
      {"99999999999999999999", "100000000000000000000"},  // longer than any integer type
      {"GND", "VCC", "VCC2", "VCC10", "a"},
  };
  // Every ordered pair in a row is checked, including each element with itself. The result must
  // match the order of the indices: equal only on the diagonal, and reversed when the arguments
  // are swapped.
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      for (std::size_t j = 0; j < row.size(); ++j) {
        SCOPED_TRACE("\"" + row[i] + "\" and \"" + row[j] + "\"");
        EXPECT_EQ(companion::natural_compare(row[i], row[j]), i <=> j);
      }
    }
  }
}

TEST(Quote, EscapesWhatWouldBreakALineOrTheQuotes) {
  // Backslashes and double quotes are escaped with a backslash, so the quoted text ends at the
  // right quote.
  EXPECT_EQ(companion::quote("R\\S\\T\\ \"x\""), R"("R\\S\\T\\ \"x\"")");
  EXPECT_EQ(companion::quote("a\nb\tc\rd"), R"("a\nb\tc\rd")");
  EXPECT_EQ(companion::quote(std::string("\0\x1f\x7f", 3)), R"("\u0000\u001f\u007f")");
  // Bytes outside ASCII pass through unchanged, so UTF-8 text reads as written.
  EXPECT_EQ(companion::quote("Ω µ"), "\"Ω µ\"");  // other bytes as they are
}

// Every fact once, in its order: pins of every part (owner part 0) once, then each part's by
// designator in natural order; parameters once, by name; graphic items in stream order.
const char* const dual_text =
    R"(component "Dual op-amp" storage "DUAL"
"Dual op-amp": description "Two amplifiers"
"Dual op-amp": parts 2
"Dual op-amp": display_modes 1
"Dual op-amp": footprints "SOIC-8" "DIP-8"
"Dual op-amp": parameter "Comment" value "=Value" hidden false at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp": parameter "Value" value "LM358" hidden true at (0, 0) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp" all parts: pin "4" name "V-" electrical_type input end (100, -800) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" all parts: pin "8" name "V+" electrical_type input end (100, 300) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 1: pin "2" name "IN-" electrical_type input end (-300, -100) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 1: pin "10" name "OUT" electrical_type input end (-300, -300) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 2: pin "6" name "IN-" electrical_type input end (-300, -100) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 2: pin "14" name "OUT" electrical_type input end (-300, -300) length 300 orientation 180 hidden false show_name true show_designator true decorations none color #000000 description ""
"Dual op-amp" part 1: rectangle corner1 (0, 0) corner2 (400, -500) stroke #000080 stroke_width 0 fill #ffffb0
"Dual op-amp" part 1: designator text "U?" hidden false at (0, 100) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp" part 1: line start (0, 0) end (10.5, -0.0005) stroke #000000 stroke_width 10 line_style solid
"Dual op-amp" part 2: rectangle corner1 (0, 0) corner2 (400, -500) stroke #000080 stroke_width 0 fill #ffffb0
"Dual op-amp" part 2: designator text "U?" hidden false at (0, 100) orientation 0 justification bottom-left font "Times New Roman" 100 color #000000 mirrored false
"Dual op-amp" part 2: line start (0, 0) end (10.5, -0.0005) stroke #000000 stroke_width 10 line_style solid
)";

// The fixture must produce `dual_text` exactly, byte for byte.
TEST(LibraryText, EveryFactOnceInItsOrder) {
  EXPECT_EQ(text_of(drawing_fixture::dual()), dual_text);

  // The same drawings read in another order give the same text.
  auto reversed = drawing_fixture::dual();
  // Swapping the two drawings reverses the order of the parts as read. The text orders by part
  // number, so it does not change.
  std::swap(reversed.drawings->front(), reversed.drawings->back());
  EXPECT_EQ(text_of(reversed), dual_text);
}

TEST(LibraryText, ParametersAsOftenAsAnyOneDrawingHoldsThem) {
  // "Value" twice in part 1 is two facts; "Extra" in part 2 alone is still a fact.
  auto component = drawing_fixture::dual();
  (*component.drawings)[0].items.push_back(drawing_fixture::parameter("Value", "LM358"));
  (*component.drawings)[1].items.push_back(drawing_fixture::parameter("Extra", "x"));
  // Collects each parameter line's name and value, which end before " hidden", in the order the
  // text prints them.
  std::vector<std::string> parameters;
  for (const auto& line : lines_of(text_of(component))) {
    const std::string prefix = "\"Dual op-amp\": parameter ";
    // Only component-level parameter lines start with this prefix. Pin and item lines carry "all
    // parts" or "part N" after the name.
    if (line.starts_with(prefix))
      parameters.push_back(line.substr(prefix.size(), line.find(" hidden") - prefix.size()));
  }
  // Parameters are sorted by name, and duplicates are kept. Part 1 holds "Value" twice, so it
  // appears twice; "Extra" appears once even though only part 2 holds it.
  EXPECT_EQ(parameters,
            (std::vector<std::string>{R"("Comment" value "=Value")", R"("Extra" value "x")",
                                      R"("Value" value "LM358")", R"("Value" value "LM358")"}));
}

TEST(LibraryText, EachKindOfItemHasItsLine) {
  // A text frame prints its font flags as "bold italic", its justification, and its frame corners,
  // fill and border.
  as::Text frame;
  frame.source = as::TextSource::text_frame;
  frame.text = "two~1lines";
  frame.font = {"Arial", 80, true, true};
  frame.justification = as::Justification::top_right;
  frame.frame = as::TextFrame{{0, 0}, {100, 50}, std::nullopt, as::Colour{1, 2, 3}, 10};
  // A plain text prints as "label". With no font set, it shows an empty font name and size 0.
  as::Text label;
  label.text = "+";
  label.orientation = 90;
  label.mirrored = true;
  // The backslashes in the name are doubled in the line. The decorations are joined by commas,
  // each as edge:symbol.
  as::Pin decorated = drawing_fixture::pin("1", "R\\S\\T\\", 0, 0);
  decorated.outer_edge = as::PinSymbol::dot;
  decorated.inner_edge = as::PinSymbol::clock;
  // A symbol value with no name of its own is printed as "code" followed by its number, here
  // code35.
  decorated.outside = as::PinSymbol{35};
  decorated.electrical_type = as::ElectricalType::power;
  decorated.hidden = true;
  decorated.description = "reset";
  // A pin the pin streams add to: its functions, package length, marks' width and text settings.
  as::Pin extended = drawing_fixture::pin("2", "GP0", 0, 0);
  // Only the extra fields that are set follow "description". Functions are joined by ';', only the
  // bold flag of the name font is printed, and the designator style prints its margin alone.
  extended.extras = std::make_shared<const as::PinExtras>(as::PinExtras{
      .name_style = {.margin = 30, .font = as::Font{"Arial", 60, true, false}, .colour = as::Colour{0, 0, 255}},
      .designator_style = {.margin = 12.5},
      .functions = {"SDA", "TX"},
      .selected_functions = {"SDA"},
      .package_length = 150,
      .symbol_line_width = 0});
  const struct Row {
    as::DrawingItem item;
    const char* line;
  } rows[] = {
      {as::RoundRectangle{{0, 0}, {10, 10}, 2.5, 3, {}, std::nullopt},
       "round_rectangle corner1 (0, 0) corner2 (10, 10) rx 2.5 ry 3 stroke #000000 stroke_width 0 "
       "fill none"},
      {as::Polyline{{{0, 0}, {1, 2}},
                    {},
                    as::LineStyle::dash_dotted,
                    as::LineShape::solid_arrow,
                    as::LineShape::none,
                    2},
       "polyline points (0, 0) (1, 2) stroke #000000 stroke_width 0 line_style dash_dotted "
       "start_shape solid_arrow "
       "end_shape none shape_size 2"},
      {as::Polygon{{{0, 0}, {1, 2}, {2, 0}}, {{255, 0, 0}, 30}, as::Colour{0, 255, 0}},
       "polygon points (0, 0) (1, 2) (2, 0) stroke #ff0000 stroke_width 30 fill #00ff00"},
      {as::Bezier{{}, {}}, "bezier points none stroke #000000 stroke_width 0"},
      {as::Ellipse{{5, 5}, 10, 20, {}, std::nullopt},
       "ellipse centre (5, 5) rx 10 ry 20 stroke #000000 stroke_width 0 fill none"},
      {as::Arc{{0, 0}, 50, 331.922, 0, {}},
       "arc centre (0, 0) radius 50 start_angle 331.922 end_angle 0 stroke #000000 stroke_width 0"},
      {as::EllipticalArc{{0, 0}, 50, 25, 0, 180, {}},
       "elliptical_arc centre (0, 0) rx 50 ry 25 start_angle 0 end_angle 180 stroke #000000 "
       "stroke_width 0"},
      {as::Pie{{0, 0}, 50, 0, 90, {}, as::Colour{}},
       "pie centre (0, 0) radius 50 start_angle 0 end_angle 90 stroke #000000 stroke_width 0 fill "
       "#000000"},
      {as::Image{{0, 0}, {100, 100}, "C:\\logo.bmp", true, false},
       "image corner1 (0, 0) corner2 (100, 100) filename \"C:\\\\logo.bmp\" embedded true "
       "keep_aspect false"},
      {as::IeeeSymbol{{10, 20}, 7, 1.5, 270, {}},
       "ieee_symbol at (10, 20) symbol 7 scale 1.5 orientation 270 stroke #000000 stroke_width 0"},
      {frame,
       "text_frame text \"two~1lines\" hidden false at (0, 0) orientation 0 justification "
       "top-right font \"Arial\" 80 "
       "bold italic color #000000 mirrored false corner1 (0, 0) corner2 (100, 50) fill none border "
       "#010203 "
       "stroke_width 10"},
      {label,
       "label text \"+\" hidden false at (0, 0) orientation 90 justification bottom-left font \"\" "
       "0 color #000000 "
       "mirrored true"},
      {decorated,
       "pin \"1\" name \"R\\\\S\\\\T\\\\\" electrical_type power end (0, 0) length 300 orientation "
       "180 hidden true "
       "show_name true show_designator true decorations "
       "inner_edge:clock,outer_edge:dot,outside:code35 "
       "color #000000 description \"reset\""},
      {extended,
       "pin \"2\" name \"GP0\" electrical_type input end (0, 0) length 300 orientation 180 hidden "
       "false show_name true show_designator true decorations none color #000000 description \"\" "
       "functions \"SDA;TX\" selected_functions \"SDA\" package_length 150 symbol_line_width 0 "
       "name_margin 30 name_font \"Arial\" 60 bold name_color #0000ff designator_margin 12.5"},
  };
  // Each item goes alone into a one-drawing component called "X". Its line is checked after the
  // five component lines, with "part 1" as its place.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    as::Drawing drawing;
    drawing.items = {row.item};
    const auto lines = lines_of(
        text_of({.name = {.storage_name = "X", .full_name = "X"}, .drawings = std::vector{drawing}}));
    // The component header and the four component-level lines come first, so the item's line is
    // the sixth, at index 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], std::string("\"X\" part 1: ") + row.line);
  }
}

// Each row changes one field of pin "2" in part 1. Every field the text prints must show in that
// pin's own line and nowhere else.
TEST(LibraryText, ChangingOnePinChangesOneLine) {
  const struct Row {
    const char* name;
    std::function<void(as::Pin&)> change;
  } rows[] = {
      {"name", [](as::Pin& pin) { pin.name = "IN+"; }},
      {"designator", [](as::Pin& pin) { pin.designator = "3"; }},
      {"electrical type", [](as::Pin& pin) { pin.electrical_type = as::ElectricalType::io; }},
      {"end moved by the least step of a double",
       [](as::Pin& pin) { pin.electrical_end.y = std::nextafter(-100.0, 0.0); }},
      {"length", [](as::Pin& pin) { pin.length = 200; }},
      {"orientation", [](as::Pin& pin) { pin.orientation = 0; }},
      {"hidden", [](as::Pin& pin) { pin.hidden = true; }},
      {"name shown", [](as::Pin& pin) { pin.show_name = false; }},
      {"designator shown", [](as::Pin& pin) { pin.show_designator = false; }},
      {"decoration", [](as::Pin& pin) { pin.inside = as::PinSymbol::dot; }},
  };
  // The unchanged fixture's lines serve as the baseline for every row.
  const auto before = lines_of(text_of(drawing_fixture::dual()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto component = drawing_fixture::dual();
    // Item 2 of the first drawing is pin "2" of part 1.
    row.change(std::get<as::Pin>((*component.drawings)[0].items[2]));  // pin "2" of part 1
    const auto after = lines_of(text_of(component));
    // A change to a pin must not add or drop a line, or the index comparison below would be
    // meaningless.
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) changed.push_back(i);
    }
    // Index 9 is pin "2"'s line in `dual_text`. Renaming the designator to "3" still sorts it
    // before "10", so the line stays at index 9.
    EXPECT_EQ(changed, std::vector<std::size_t>{9});
  }
}

// Read from a library, each pin packed as it is read, a component has the facts of its drawings
// read whole: pins of every part once per display mode, parts and modes in their order.
TEST(LibraryText, FactsReadFromALibraryAreThoseOfItsDrawings) {
  using namespace std::string_literals;
  // Builds a compound file with a header stream and a MULTI storage. The storage holds one
  // component record, one more record and six pins with different owner parts and display modes,
  // including owner 0 and owner -1.
  const auto library_of = [](const std::string& component_record) {
    test_support::DataStream data;
    data.property(component_record);
    // The trailing NUL ends the record, so the `""s` literal keeps it.
    data.property("|RECORD=14|OwnerPartId=-1|Location.X=0|Location.Y=0|Corner.X=40|Corner.Y=40\0"s);
    const struct {
      std::int16_t owner_part;
      std::uint8_t display_mode;
      const char* designator;
    } pins[] = {{0, 0, "10"}, {0, 1, "10"}, {2, 0, "2"}, {1, 0, "3"}, {2, 1, "1"}, {-1, 0, "9"}};
    for (const auto& pin : pins) {
      data.pin({.owner_part = pin.owner_part, .display_mode = pin.display_mode, .length = 20,
                .name = "P" + std::string(pin.designator), .number = pin.designator});
    }
    return test_support::build_cfb(
               test_support::storage("", {test_support::stream("FileHeader", "|HEADER=Schematic Library\0"s),
                                          test_support::storage("MULTI", {test_support::stream("Data", data.bytes)})}))
        .bytes;
  };
  // Each row gives the component record and the number of pin lines its text should have.
  const struct Row {
    const char* name;
    std::string component_record;
    std::size_t pin_lines;
  } rows[] = {
      {"two parts in two modes", "|RECORD=1|PartCount=3|DisplayModeCount=2\0", 6},
      {"one part", "|RECORD=1|PartCount=2|DisplayModeCount=2\0", 4},  // no pin of part 2
      {"a claim of parts that is cut", "|RECORD=1|PartCount=5000\0", 0},
  };
  // In every row, reading pin by pin into packed pins must give the same text as reading all
  // drawings in every mode.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto library = as::Library::open_bytes(library_of(row.component_record));
    // A library that fails to open stops the row and prints the error message.
    ASSERT_TRUE(library) << library.error().message;
    const auto& name = library->components().front();
    // This reads the component as a stream of packed pins, the path that must match the
    // whole-drawings read below.
    const std::string streamed = component_text(companion::read_component_facts(*library, name));
    EXPECT_EQ(streamed, text_of(companion::read_component(*library, name,
                                                          companion::DrawingsRead::every_mode)));
    const auto lines = lines_of(streamed);
    // Counts the lines of pins. With PartCount=2, the two pins of part 2 drop out and 6 becomes 4.
    // With a part count of 5000, no pin line is printed, yet both reads still agree.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find(": pin ") != std::string::npos; }),
              row.pin_lines)
        << streamed;
  }
}

// A component that cannot be read prints its header and one error line with the message quoted,
// with no other facts.
TEST(LibraryText, AComponentThatCouldNotBeReadIsItsErrorLine) {
  EXPECT_EQ(
      text_of({.name = {.storage_name = "BAD", .full_name = "Bad"},
               .drawings = std::unexpected(
                   as::Error{as::ErrorCode::no_pins, "no pins parsed from component BAD"})}),
      "component \"Bad\" storage \"BAD\"\n\"Bad\": error \"no pins parsed from component BAD\"\n");
}

}  // namespace
