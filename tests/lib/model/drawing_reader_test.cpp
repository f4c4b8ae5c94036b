// The drawing of a component's Data stream, seen through its document: one row per record kind,
// the pin record, overlines, the choice of part and display mode, fonts and bad input.
#include "lib/model/drawing_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "lib/records/font_table.hpp"
#include "support/matchers.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::string_view_literals;
using altium_schlib::Drawing;
using altium_schlib::drawing_document;
using altium_schlib::detail::DrawingChoice;
using altium_schlib::detail::FontTable;
using altium_schlib::detail::read_drawing;
using test_support::DataStream;
using test_support::PinRecord;
using Json = nlohmann::json;

// A library font table: 1 Times New Roman 10 pt, 2 Arial 12 pt bold italic; system font 1.
const FontTable fonts = FontTable::read(
    DataStream{}
        .property("|HEADER=Protel for Windows - Schematic Library Editor Binary File Version 5.0"
                  "|FontIdCount=2|Size1=10|FontName1=Times New Roman|Size2=12|FontName2=Arial"
                  "|Bold2=T|Italic2=T|SystemFont=1\0"sv)
        .bytes);

// Wraps read_drawing with the storage name "U1" and the component name "Full name". The failure
// messages expected below quote "Full name", and the part-cut message quotes "U1". Defaults draw
// part 1 in display mode 0 with the library table above, whose system font is 1.
std::expected<Drawing, altium_schlib::Error> draw(const DataStream& data, int part = 1,
                                                 int display_mode = 0,
                                                 const FontTable& table = fonts) {
  // DrawingChoice takes the storage name, then the component name, then {part, display mode}; the
  // drawing document reports them as storage_name and component.
  return read_drawing(data.bytes, table, DrawingChoice{"U1", "Full name", {part, display_mode}});
}

// The document's items, as text: numbers show their representation (-55, not -55.0).
std::vector<std::string> item_dumps(const DataStream& data, int part = 1, int display_mode = 0) {
  // Each call reads the whole stream again, so every row in the tables below is checked on its
  // own.
  const auto drawing = draw(data, part, display_mode);
  // gtest evaluates the streamed message only when the check fails, so error() is read only when
  // there is no value.
  EXPECT_TRUE(drawing.has_value()) << drawing.error().message;
  std::vector<std::string> dumps;
  // On failure an empty list comes back, so the caller's size check fails and no missing item gets
  // indexed.
  if (!drawing) return dumps;
  const Json document = drawing_document(*drawing);
  // dump() writes each item compactly, with object keys sorted, so the result can be compared as
  // text with canonical().
  for (const Json& item : document["items"]) dumps.push_back(item.dump());
  return dumps;
}

// Parsing and dumping again removes whitespace and key order from a hand-written expectation but
// keeps the number type. A literal -55 parses as an integer, so an item that carries -55.0 dumps
// differently and fails.
std::string canonical(std::string_view json) { return Json::parse(json).dump(); }

// --- one row per record kind -----------------------------------------------------------------

struct RecordCase {
  const char* name;
  std::string_view record;
  std::string_view item;  // the expected item, as JSON
};

// Coordinates and radii are (whole + fraction/100000) × 10. For example, X=-5 with X_Frac=-50000
// gives -5.5 × 10 = -55, and Corner.Y=-3 with frac 12345 gives -28.7655. Colours are stored with
// red in the low byte: 128 = 0x80 gives #800000 and 11599871 = 0xB0FFFF gives #ffffb0. The width
// codes map 1, 2, 3 to 10, 30, 50, and code 7 maps to 0. The IEEE scale 1 + 0.5 = 1.5 is not
// multiplied by 10, angles are kept as stored, and orientation codes count quarter turns (1 gives
// 90, 2 gives 180).
const RecordCase record_cases[] = {
    {"rectangle: fractions, colour, width code 2, solid fill",
     "|RECORD=14|Location.X=-5|Location.X_Frac=-50000|Location.Y=10|CORNER.X=20|Corner.Y=-3"
     "|Corner.Y_FRAC=12345|COLOR=128|LINEWIDTH=2|AREACOLOR=11599871|ISSOLID=T|OWNERPARTID=1\0"sv,
     R"({"kind":"rectangle","x1":-55,"y1":100,"x2":200,"y2":-28.7655,"stroke":"#800000",
         "stroke_width":30,"fill":"#ffffb0"})"},
    {"rectangle: a fraction alone, transparent fill, width code 7 is a hairline",
     "|RECORD=14|Location.X_Frac=-5|Corner.X=1|ISSOLID=T|TRANSPARENT=T|AREACOLOR=255"
     "|LINEWIDTH=7\0"sv,
     R"({"kind":"rectangle","x1":-0.0005,"y1":0,"x2":10,"y2":0,"stroke":"#000000",
         "stroke_width":0,"fill":null})"},
    {"round rectangle",
     "|RECORD=10|LOCATION.X=1|LOCATION.Y=2|CORNER.X=3|CORNER.Y=4|CORNERXRADIUS=2"
     "|CORNERYRADIUS=3|CORNERYRADIUS_FRAC=50000|LINEWIDTH=1|COLOR=16711680\0"sv,
     R"({"kind":"round_rectangle","x1":10,"y1":20,"x2":30,"y2":40,"rx":20,"ry":35,
         "stroke":"#0000ff","stroke_width":10,"fill":null})"},
    {"line, dashed, width code 3",
     "|RECORD=13|Location.X=1|Location.Y=2|Corner.X=3|Corner.Y=4|LineWidth=3|LineStyle=1"
     "|Color=8388608\0"sv,
     R"({"kind":"line","x1":10,"y1":20,"x2":30,"y2":40,"stroke":"#000080","stroke_width":50,
         "line_style":"dashed"})"},
    {"line: style from LINESTYLEEXT when LINESTYLE is absent",
     "|RECORD=13|LINESTYLEEXT=3\0"sv,
     R"({"kind":"line","x1":0,"y1":0,"x2":0,"y2":0,"stroke":"#000000","stroke_width":0,
         "line_style":"dash_dotted"})"},
    {"polyline: omitted zero coordinates, end shapes",
     "|RECORD=6|LOCATIONCOUNT=3|X1=1|Y1=2|X2=3|X2_FRAC=50000|Y3=-4|STARTLINESHAPE=1"
     "|ENDLINESHAPE=2|LINESHAPESIZE=1|LINESTYLE=2\0"sv,
     R"({"kind":"polyline","points":[[10,20],[35,0],[0,-40]],"stroke":"#000000",
         "stroke_width":0,"line_style":"dotted","start_shape":"arrow","end_shape":"solid_arrow",
         "shape_size":1})"},
    {"polyline: unknown shapes and style",
     "|RECORD=6|LOCATIONCOUNT=1|STARTLINESHAPE=9|ENDLINESHAPE=6|LINESTYLE=4\0"sv,
     R"({"kind":"polyline","points":[[0,0]],"stroke":"#000000","stroke_width":0,
         "line_style":"solid","start_shape":null,"end_shape":"square","shape_size":0})"},
    {"polygon, filled",
     "|RECORD=7|LOCATIONCOUNT=2|X1=-1|Y1=1|X2=2|Y2=-2|ISSOLID=T|AREACOLOR=255|COLOR=65280\0"sv,
     R"({"kind":"polygon","points":[[-10,10],[20,-20]],"stroke":"#00ff00","stroke_width":0,
         "fill":"#ff0000"})"},
    {"bezier",
     "|RECORD=5|LOCATIONCOUNT=4|X1=1|X2=2|X3=3|X4=4|Y4=1|LINEWIDTH=1\0"sv,
     R"({"kind":"bezier","points":[[10,0],[20,0],[30,0],[40,10]],"stroke":"#000000",
         "stroke_width":10})"},
    {"ellipse: no secondary radius is a circle",
     "|RECORD=8|LOCATION.X=10|RADIUS=5|RADIUS_FRAC=25000\0"sv,
     R"({"kind":"ellipse","cx":100,"cy":0,"rx":52.5,"ry":52.5,"stroke":"#000000",
         "stroke_width":0,"fill":null})"},
    {"ellipse with a secondary radius of 0",
     "|RECORD=8|RADIUS=5|SECONDARYRADIUS_FRAC=0|ISSOLID=T\0"sv,
     R"({"kind":"ellipse","cx":0,"cy":0,"rx":50,"ry":0,"stroke":"#000000","stroke_width":0,
         "fill":"#000000"})"},
    {"arc: angles as stored",
     "|RECORD=12|LOCATION.X=1|LOCATION.Y=1|RADIUS=4|STARTANGLE=331.922|ENDANGLE=90.000\0"sv,
     R"({"kind":"arc","cx":10,"cy":10,"r":40,"start_angle":331.922,"end_angle":90,
         "stroke":"#000000","stroke_width":0})"},
    {"elliptical arc",
     "|RECORD=11|RADIUS=4|SECONDARYRADIUS=2|STARTANGLE=-90|ENDANGLE=450.5|LINEWIDTH=2\0"sv,
     R"({"kind":"elliptical_arc","cx":0,"cy":0,"rx":40,"ry":20,"start_angle":-90,
         "end_angle":450.5,"stroke":"#000000","stroke_width":30})"},
    {"pie",
     "|RECORD=9|RADIUS=3|STARTANGLE=0|ENDANGLE=180|ISSOLID=T|AREACOLOR=16777215\0"sv,
     R"({"kind":"pie","cx":0,"cy":0,"r":30,"start_angle":0,"end_angle":180,"stroke":"#000000",
         "stroke_width":0,"fill":"#ffffff"})"},
    {"image",
     "|RECORD=30|LOCATION.X=1|CORNER.X=5|CORNER.Y=6|FILENAME=C:\\logo.bmp|EMBEDIMAGE=T"
     "|KEEPASPECT=T\0"sv,
     R"({"kind":"image","x1":10,"y1":0,"x2":50,"y2":60,"filename":"C:\\logo.bmp",
         "embedded":true,"keep_aspect":true})"},
    {"IEEE symbol",
     "|RECORD=3|SYMBOL=4|LOCATION.X=2|SCALEFACTOR=1|SCALEFACTOR_FRAC=50000|ORIENTATION=1"
     "|COLOR=128|LINEWIDTH=1\0"sv,
     R"({"kind":"ieee_symbol","x":20,"y":0,"symbol":4,"scale":1.5,"orientation":90,
         "stroke":"#800000","stroke_width":10})"},
    {"label: never hidden, font 2, rotated, centred, mirrored",
     "|RECORD=4|TEXT=Hi there|LOCATION.X=1|LOCATION.Y=-1|FONTID=2|ORIENTATION=2"
     "|JUSTIFICATION=4|ISMIRRORED=T|ISHIDDEN=T|COLOR=128\0"sv,
     R"({"kind":"text","source":"label","text":"Hi there","x":10,"y":-10,
         "font":{"family":"Arial","size":120,"bold":true,"italic":true},"orientation":180,
         "justification":"middle-center","color":"#800000","hidden":false,"mirrored":true})"},
    {"designator: hidden, unknown orientation and justification",
     "|RECORD=34|TEXT=U?|FONTID=1|ORIENTATION=4|JUSTIFICATION=9|ISHIDDEN=T|OWNERPARTID=-1\0"sv,
     R"({"kind":"text","source":"designator","text":"U?","x":0,"y":0,
         "font":{"family":"Times New Roman","size":100,"bold":false,"italic":false},
         "orientation":0,"justification":"bottom-left","color":"#000000","hidden":true,
         "mirrored":false})"},
    {"parameter: a leading = is shown, top right",
     "|RECORD=41|NAME=Value|TEXT==Value|JUSTIFICATION=8|OWNERINDEX=0|FONTID=2\0"sv,
     R"({"kind":"text","source":"parameter","name":"Value","text":"=Value","x":0,"y":0,
         "font":{"family":"Arial","size":120,"bold":true,"italic":true},"orientation":0,
         "justification":"top-right","color":"#000000","hidden":false,"mirrored":false})"},
    {"text frame: centred text hangs from the top edge",
     "|RECORD=28|LOCATION.X=0|LOCATION.Y=0|CORNER.X=50|CORNER.Y=-20|TEXT=one~1two|ALIGNMENT=2"
     "|TEXTCOLOR=255|COLOR=128|SHOWBORDER=T|ISSOLID=T|AREACOLOR=11599871|LINEWIDTH=1|FONTID=1\0"sv,
     R"({"kind":"text","source":"text_frame","text":"one~1two","x":250,"y":0,
         "font":{"family":"Times New Roman","size":100,"bold":false,"italic":false},
         "orientation":0,"justification":"top-center","color":"#ff0000","hidden":false,
         "mirrored":false,"x1":0,"y1":0,"x2":500,"y2":-200,"fill":"#ffffb0","border":"#800000",
         "stroke_width":10})"},
    {"note: right-aligned, no border, not filled",
     "|RECORD=209|LOCATION.X=5|LOCATION.Y=1|CORNER.X=-5|CORNER.Y=3|ALIGNMENT=3|COLOR=128\0"sv,
     R"({"kind":"text","source":"text_frame","text":"","x":50,"y":30,
         "font":{"family":"Times New Roman","size":100,"bold":false,"italic":false},
         "orientation":0,"justification":"top-right","color":"#000000","hidden":false,
         "mirrored":false,"x1":50,"y1":10,"x2":-50,"y2":30,"fill":null,"border":null,
         "stroke_width":0})"},
    {"missing keys and values that are not numbers read as 0",
     "|RECORD=13|Location.X=abc|Location.Y=1.5|Corner.X= 2 |Corner.Y=0x10|COLOR=red\0"sv,
     R"({"kind":"line","x1":0,"y1":0,"x2":20,"y2":0,"stroke":"#000000","stroke_width":0,
         "line_style":"solid"})"},
    {"keys in any case: the first counts, a %UTF8% twin wins",
     "|RECORD=4|text=first|TEXT=second|Text=third|location.x=1|LOCATION.X=2\0"sv,
     R"({"kind":"text","source":"label","text":"first","x":10,"y":0,
         "font":{"family":"Times New Roman","size":100,"bold":false,"italic":false},
         "orientation":0,"justification":"bottom-left","color":"#000000","hidden":false,
         "mirrored":false})"},
    {"code-page text, and its UTF-8 twin",
     "|RECORD=41|NAME=\x96\xB5\x81|TEXT=\xD8|%UTF8%TEXT=\xCE\xA9\0"sv,
     R"({"kind":"text","source":"parameter","name":"–µ\ufffd","text":"Ω","x":0,"y":0,
         "font":{"family":"Times New Roman","size":100,"bold":false,"italic":false},
         "orientation":0,"justification":"bottom-left","color":"#000000","hidden":false,
         "mirrored":false})"},
};

// Each record is the only one in its stream, and it is drawn as part 1, mode 0.
TEST(DrawingReader, ReadsEachRecordKind) {
  for (const RecordCase& row : record_cases) {
    // SCOPED_TRACE puts the row's name on any failure inside this iteration.
    SCOPED_TRACE(row.name);
    const auto items = item_dumps(DataStream{}.property(row.record));
    // ASSERT_EQ returns from the whole test, so one row with the wrong item count hides the rows
    // after it.
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0], canonical(row.item));
  }
}

// The parameter here has OWNERINDEX=3, while the drawn parameter row above has OWNERINDEX=0. The
// stream also holds the record kinds 44, 45, 46 and 99, a record with no RECORD key, and a binary
// frame whose first byte is 0x05 rather than the 0x02 of the pin body below.
TEST(DrawingReader, RecordsThatDrawNothingGiveNoItem) {
  const auto data = DataStream{}
                        .property("|RECORD=41|NAME=HiddenNetName|TEXT=GND|OWNERINDEX=3\0"sv)
                        .property("|RECORD=44\0"sv)
                        .property("|RECORD=45|MODELNAME=SOT23|MODELTYPE=PCBLIB\0"sv)
                        .property("|RECORD=46|MODELNAME=X\0"sv)
                        .property("|RECORD=99|LOCATION.X=1\0"sv)
                        .property("|LOCATION.X=1\0"sv)
                        .frame("\x05garbage"sv);
  const auto drawing = draw(data);
  ASSERT_TRUE(drawing.has_value());
  // None of these makes the read fail; they are passed over and leave the drawing empty.
  EXPECT_TRUE(drawing->items.empty());
}

// PARTCOUNT=3 makes two parts, and part 1 is drawn. The footprints still include the model owned
// by part 2, so they do not follow the part choice.
TEST(DrawingReader, FootprintsAreTheImplementationsOfPcbModelsInEveryPart) {
  const auto data = DataStream{}
                        .property("|RECORD=1|PARTCOUNT=3\0"sv)
                        .property("|RECORD=45|OWNERPARTID=2|MODELNAME=SOT23|MODELTYPE=PCBLIB\0"sv)
                        .property("|RECORD=45|MODELNAME=opamp|MODELTYPE=SIM\0"sv)
                        .property("|RECORD=45|ModelName=SO8|ModelType=PcbLib\0"sv);
  const auto drawing = draw(data);
  ASSERT_TRUE(drawing.has_value());
  // Only models of type PCBLIB are kept, and the type is matched in any case (PcbLib counts).
  // Order follows the stream. The SIM model is dropped.
  EXPECT_EQ(drawing->footprints, (std::vector<std::string>{"SOT23", "SO8"}));
}

// --- pins ------------------------------------------------------------------------------------

struct PinCase {
  const char* name;
  PinRecord pin;
  std::string_view item;
};

// Flag bits in the pin's conglomerate byte. The low two bits give the orientation as quarter turns
// (0–3 give 0–270), and the cases show that 0x04 hides the pin.
constexpr std::uint8_t name_shown = 0x08;
constexpr std::uint8_t designator_shown = 0x10;

// The body point is (x, y) × 10. The electrical end lies length × 10 further along the
// orientation: x=10, y=20, length 30 at 0 degrees gives a body at (100,200) and an end at
// (400,200). Electrical codes 0, 2, 4, 7 and 9 read as input, output, passive, power and unknown.
// An unnamed inside code such as 35 is reported as "code35". The pin colour is stored with red in
// the low byte, like record colours.
const PinCase pin_cases[] = {
    {"0 degrees: the electrical end lies to the right",
     {.electrical = 0, .conglomerate = 0 | name_shown | designator_shown, .length = 30, .x = 10,
      .y = 20, .colour = 0x0000FF, .name = "A", .number = "1"},
     R"({"kind":"pin","name":"A","display_name":"A","overline":[],"designator":"1","x":400,
         "y":200,"body_x":100,"body_y":200,"length":300,"orientation":0,"electrical_type":"input",
         "hidden":false,"show_name":true,"show_designator":true,"color":"#ff0000",
         "description":"","inner_edge":null,"outer_edge":null,"inside":null,"outside":null})"},
    {"90 degrees: up; hidden, nothing shown, power",
     {.electrical = 7, .conglomerate = 1 | 0x04, .length = 30, .x = 10, .y = 20},
     R"({"kind":"pin","name":"","display_name":"","overline":[],"designator":"","x":100,"y":500,
         "body_x":100,"body_y":200,"length":300,"orientation":90,"electrical_type":"power",
         "hidden":true,"show_name":false,"show_designator":false,"color":"#000000",
         "description":"","inner_edge":null,"outer_edge":null,"inside":null,"outside":null})"},
    {"180 degrees: a pin on the left edge; decorations",
     {.inner_edge = 3, .outer_edge = 1, .inside = 35, .outside = 17, .electrical = 2,
      .conglomerate = 2 | name_shown, .length = 30, .x = -30, .y = 10, .name = "CLK"},
     R"({"kind":"pin","name":"CLK","display_name":"CLK","overline":[],"designator":"",
         "x":-600,"y":100,"body_x":-300,"body_y":100,"length":300,"orientation":180,
         "electrical_type":"output","hidden":false,"show_name":true,"show_designator":false,
         "color":"#000000","description":"","inner_edge":"clock","outer_edge":"dot",
         "inside":"code35","outside":"active_low_output"})"},
    {"270 degrees: down; a description shifts the fields behind it",
     {.description = "Reset, active low", .electrical = 9, .conglomerate = 3 | designator_shown,
      .length = 20, .x = 0, .y = -10, .colour = 0x808080, .name = "R\\S\\T\\", .number = "12"},
     R"({"kind":"pin","name":"R\\S\\T\\","display_name":"RST","overline":[[0,3]],
         "designator":"12","x":0,"y":-300,"body_x":0,"body_y":-100,"length":200,
         "orientation":270,"electrical_type":"unknown","hidden":false,"show_name":false,
         "show_designator":true,"color":"#808080","description":"Reset, active low",
         "inner_edge":null,"outer_edge":null,"inside":null,"outside":null})"},
    {"code-page texts",
     {.description = "\xB1" "5 V", .electrical = 4, .name = "\x96", .number = "\xC0"},
     R"({"kind":"pin","name":"–","display_name":"–","overline":[],"designator":"À","x":0,"y":0,
         "body_x":0,"body_y":0,"length":0,"orientation":0,"electrical_type":"passive",
         "hidden":false,"show_name":false,"show_designator":false,"color":"#000000",
         "description":"±5 V","inner_edge":null,"outer_edge":null,"inside":null,
         "outside":null})"},
};

// Same loop as ReadsEachRecordKind, but each stream holds one binary pin frame built from the
// PinCase.
TEST(DrawingReader, ReadsPinRecords) {
  for (const PinCase& row : pin_cases) {
    SCOPED_TRACE(row.name);
    const auto items = item_dumps(DataStream{}.pin(row.pin));
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0], canonical(row.item));
  }
}

TEST(DrawingReader, ShortPinRecordGivesZerosAndEmptyTexts) {
  // The body stops after a few bytes. The owner part it carries is 1, so the pin belongs to the
  // drawn part.
  const std::uint8_t body[] = {0x02, 0, 0, 0, 0, 0x01, 0x00};
  const auto drawing = draw(DataStream{}.frame(body));
  ASSERT_TRUE(drawing.has_value());
  // Reading past the end of the body gives zeros and empty strings instead of failing the read.
  ASSERT_EQ(drawing->items.size(), 1U);
  // std::get throws if the item is not a Pin, and gtest reports the throw as a failure.
  const auto& pin = std::get<altium_schlib::Pin>(drawing->items[0]);
  EXPECT_EQ(pin.owner_part, 1);
  EXPECT_EQ(pin.name, "");
  EXPECT_EQ(pin.length, 0);
}

struct OverlineCase {
  std::string_view name;
  std::string_view display;
  std::vector<altium_schlib::CharacterRange> overline;
};

// A backslash after a character overlines that character and is removed from the display name.
// Runs of overlined characters merge into one half-open range over characters: "R\S\T\" gives RST
// with [0,3). A backslash with no character before it is dropped without overlining anything, as
// in "\CS", the doubled final backslash of "C\S\\", and "\\". "A\B C\" shows that a gap splits the
// ranges.
TEST(DrawingReader, OverlineEscapes) {
  const OverlineCase cases[] = {
      {"R\\S\\T\\", "RST", {{0, 3}}},
      {"SDO/R\\D\\Y\\", "SDO/RDY", {{4, 7}}},
      {"\\CS", "CS", {}},
      {"C\\S\\\\", "CS", {{0, 2}}},
      {"A\\B C\\", "AB C", {{0, 1}, {3, 4}}},
      {"\xC3\xA9\\x", "\xC3\xA9x", {{0, 1}}},  // ranges count characters, not bytes
      {"\\\\", "", {}},
  };
  for (const OverlineCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Each name goes into an otherwise empty pin, so only the name handling differs between rows.
    const auto drawing = draw(DataStream{}.pin({.name = std::string(row.name)}));
    ASSERT_TRUE(drawing.has_value());
    // at(0) throws rather than reading past the end if the pin produced no item.
    const auto& pin = std::get<altium_schlib::Pin>(drawing->items.at(0));
    EXPECT_EQ(pin.display_name, row.display);
    EXPECT_EQ(pin.overline, row.overline);
  }
}

// --- parts and display modes -----------------------------------------------------------------

TEST(DrawingReader, KeepsTheRecordsOfThePartAndDisplayMode) {
  // Owner part 0, -1 or no owner puts a record in every part, but only in display mode 0. Mode 1
  // shows only records whose OWNERPARTDISPLAYMODE is 1. CURRENTPARTID=2 in the header does not
  // pick the part; the DrawingChoice does.
  const auto data =
      DataStream{}
          .property("|RECORD=1|LIBREFERENCE=Quad|PARTCOUNT=3|DISPLAYMODECOUNT=2|CURRENTPARTID=2\0"sv)
          .property("|RECORD=4|TEXT=part 1|OWNERPARTID=1\0"sv)
          .property("|RECORD=4|TEXT=part 2|OWNERPARTID=2\0"sv)
          .property("|RECORD=4|TEXT=every part (0)|OWNERPARTID=0\0"sv)
          .property("|RECORD=4|TEXT=every part (-1)|OWNERPARTID=-1\0"sv)
          .property("|RECORD=4|TEXT=part 1, mode 1|OWNERPARTID=1|OWNERPARTDISPLAYMODE=1\0"sv)
          .property("|RECORD=4|TEXT=no owner\0"sv)
          .pin({.owner_part = 2, .name = "pin of part 2"})
          .pin({.owner_part = -1, .display_mode = 1, .name = "pin of mode 1"});
  const auto names = [&](int part, int mode) {
    std::vector<std::string> texts;
    const auto drawing = draw(data, part, mode);
    EXPECT_TRUE(drawing.has_value());
    if (!drawing) return texts;
    // PARTCOUNT=3 gives two parts, as PartCountIsOneLessThanPartcount spells out.
    EXPECT_EQ(drawing->part_count, 2);
    EXPECT_EQ(drawing->display_mode_count, 2);
    // Texts and pins are collected in one list, so the expectations below also check that items
    // keep stream order.
    for (const auto& item : drawing->items) {
      if (const auto* text = std::get_if<altium_schlib::Text>(&item)) texts.push_back(text->text);
      if (const auto* pin = std::get_if<altium_schlib::Pin>(&item)) texts.push_back(pin->name);
    }
    return texts;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(names(1, 0), (Texts{"part 1", "every part (0)", "every part (-1)", "no owner"}));
  EXPECT_EQ(names(2, 0),
            (Texts{"part 2", "every part (0)", "every part (-1)", "no owner", "pin of part 2"}));
  // Mode 1 drops every record of mode 0, even those shared by all parts. The pin owned by part -1
  // in mode 1 shows up in part 1.
  EXPECT_EQ(names(1, 1), (Texts{"part 1, mode 1", "pin of mode 1"}));
}

struct CountCase {
  std::string_view header;
  int part_count;
  int display_mode_count;
  // Kept as a 64-bit count, so PARTCOUNT values beyond int range can still be reported.
  std::int64_t claimed_part_count;
};

// The header and two more records: three records, which hold at most three parts.
TEST(DrawingReader, PartCountIsOneLessThanPartcount) {
  // The part count is PARTCOUNT − 1, raised to at least 1. Display modes below 1 or not numeric
  // count as 1. For PARTCOUNT=99999999999 the claimed count is 99999999998, but only 3 parts are
  // drawn, one per record. With no component record there is one part and one mode.
  const CountCase cases[] = {
      {"|RECORD=1|PARTCOUNT=3|DISPLAYMODECOUNT=2\0"sv, 2, 2, 2},
      {"|RECORD=1|PARTCOUNT=2\0"sv, 1, 1, 1},
      {"|RECORD=1|PARTCOUNT=1|DISPLAYMODECOUNT=0\0"sv, 1, 1, 1},
      {"|RECORD=1|PARTCOUNT=-4|DISPLAYMODECOUNT=-1\0"sv, 1, 1, 1},
      {"|RECORD=1|PARTCOUNT=99999999999|DISPLAYMODECOUNT=x\0"sv, 3, 1, 99999999998},
      {"|RECORD=4\0"sv, 1, 1, 1},  // no component record
  };
  for (const CountCase& row : cases) {
    SCOPED_TRACE(row.header);
    // Each row's header is followed by the same two texts, so the stream always holds three
    // records.
    const auto drawing = draw(DataStream{}
                                  .property(row.header)
                                  .property("|RECORD=4|TEXT=a|OWNERPARTID=1\0"sv)
                                  .property("|RECORD=4|TEXT=b|OWNERPARTID=2\0"sv));
    ASSERT_TRUE(drawing.has_value());
    EXPECT_EQ(drawing->part_count, row.part_count);
    EXPECT_EQ(drawing->display_mode_count, row.display_mode_count);
    EXPECT_EQ(drawing->claimed_part_count, row.claimed_part_count);
  }
}

// The parts claimed are cut to the records and to the most that are read, with one message.
TEST(DrawingReader, AClaimedPartCountIsCut) {
  struct Row {
    std::string_view header;
    int records;  // with the header
    int part_count;
    std::optional<std::string> cut;
  };
  // The claim is PARTCOUNT − 1 and is cut to min(records, 1000). 2147483649 claims 2147483648
  // against 3 records, so 3 are read. 5001 claims 5000 against 1200 records, so the 1000 cap
  // applies. PARTCOUNT=1001 claims exactly 1000 and PARTCOUNT=3 claims exactly its 2 records, so
  // neither gets a message.
  const std::vector<Row> rows = {
      {"|RECORD=1|PARTCOUNT=2147483649\0"sv, 3, 3,
       "component U1 claims 2147483648 parts, more than its records can hold: 3 are read"},
      {"|RECORD=1|PARTCOUNT=5001\0"sv, 1200, 1000,
       "component U1 claims 5000 parts, more than the 1000 that are read"},
      {"|RECORD=1|PARTCOUNT=1001\0"sv, 1200, 1000, std::nullopt},
      {"|RECORD=1|PARTCOUNT=3\0"sv, 2, 2, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    DataStream data;
    data.property(row.header);
    // The loop starts at 1 because the header already counts as one record.
    for (int i = 1; i < row.records; ++i) data.property("|RECORD=4|TEXT=t|OWNERPARTID=1\0"sv);
    const auto drawing = draw(data);
    ASSERT_TRUE(drawing.has_value());
    EXPECT_EQ(drawing->part_count, row.part_count);
    // parts_cut reads the cut from the finished drawing; a drawing whose claim fits gives nothing.
    const auto cut = altium_schlib::parts_cut(*drawing);
    // The message is compared, not only its presence, so the count quoted in it is checked too.
    EXPECT_EQ(cut ? std::optional(cut->message) : std::nullopt, row.cut);
    if (cut) {
      EXPECT_EQ(cut->code, altium_schlib::ErrorCode::too_large);
    }
  }
}

// Part 2 in mode 1 owns none of the texts, so the items are empty while the names, description and
// counts still appear.
TEST(DrawingReader, NamesDescriptionAndChoiceInTheDrawing) {
  const auto drawing = draw(
      DataStream{}
          .property("|RECORD=1|PARTCOUNT=3|DISPLAYMODECOUNT=3|COMPONENTDESCRIPTION=Dual\0"sv)
          .property("|RECORD=4|TEXT=a|OWNERPARTID=1\0"sv)
          .property("|RECORD=4|TEXT=b|OWNERPARTID=1\0"sv),
      2, 1);
  ASSERT_TRUE(drawing.has_value());
  const Json document = drawing_document(*drawing);
  // The component is the full name and storage_name is the name passed first. The description
  // comes from COMPONENTDESCRIPTION. part_count is PARTCOUNT − 1, while display_mode_count is
  // taken as written.
  EXPECT_EQ(document.dump(), canonical(R"({"component":"Full name","storage_name":"U1",
      "description":"Dual","part":2,"part_count":2,"display_mode":1,"display_mode_count":3,
      "items":[]})"));
}

TEST(DrawingReader, PartOrDisplayModeOutOfRangeFails) {
  const auto data = DataStream{}
                        .property("|RECORD=1|PARTCOUNT=3|DISPLAYMODECOUNT=2\0"sv)
                        .property("|RECORD=4|TEXT=a|OWNERPARTID=1\0"sv);
  // Parts run from 1 to part_count, so 0 and negative parts fail as well as parts above the count.
  EXPECT_TRUE(fails_with(draw(data, 3), "no part 3 in component Full name (it has 2)"));
  EXPECT_TRUE(fails_with(draw(data, 0), "no part 0 in component Full name (it has 2)"));
  EXPECT_TRUE(fails_with(draw(data, -1), "no part -1 in component Full name (it has 2)"));
  // Display modes run from 0 to display_mode_count − 1, and the message gives that range.
  EXPECT_TRUE(fails_with(draw(data, 2, 2), "no display mode 2 in component Full name (it has modes 0-1)"));
  EXPECT_TRUE(fails_with(draw(data, 2, -1), "no display mode -1 in component Full name (it has modes 0-1)"));
  // An empty stream has one part, so part 2 fails there too.
  EXPECT_TRUE(fails_with(draw(DataStream{}, 2), "no part 2 in component Full name (it has 1)"));
}

// --- bad input -------------------------------------------------------------------------------

TEST(DrawingReader, LocationCountIsCapped) {
  // LOCATIONCOUNT is capped at 65535. X65535 becomes the last point (10, 0), and X65536 is never
  // read.
  const auto drawing =
      draw(DataStream{}.property("|RECORD=6|LOCATIONCOUNT=4000000000|X65535=1|X65536=2\0"sv));
  ASSERT_TRUE(drawing.has_value());
  const auto& points = std::get<altium_schlib::Polyline>(drawing->items.at(0)).points;
  ASSERT_EQ(points.size(), 65535U);
  EXPECT_EQ(points.back(), (altium_schlib::Point{10, 0}));

  // A negative LOCATIONCOUNT, or none at all as in the polygon, gives an item with no points
  // rather than a failure.
  for (const auto record : {"|RECORD=6|LOCATIONCOUNT=-3|X1=1\0"sv, "|RECORD=7|X1=1|Y1=1\0"sv}) {
    const auto none = draw(DataStream{}.property(record));
    ASSERT_TRUE(none.has_value());
    // The visitor returns the size of the item's points, or 99 for a kind with no points, so an
    // item of the wrong kind fails the comparison.
    EXPECT_EQ(std::visit([](const auto& item) -> std::size_t {
                if constexpr (requires { item.points; }) return item.points.size();
                return 99;
              }, none->items.at(0)),
              0U);
  }
}

TEST(DrawingReader, PointsDeclaredBeyondWhatTheStreamHoldsFail) {
  // Each 34-byte record declares 65535 points: the second one exceeds the budget of the
  // stream's 102 bytes and 65535.
  DataStream data;
  // The budget is the stream's size plus 65535: 3 × 34 + 65535 = 65637. The first record's points
  // fit and the second's go over.
  for (int i = 0; i < 3; ++i) data.property("|RECORD=6|LOCATIONCOUNT=65535\0"sv);
  EXPECT_TRUE(fails_with(draw(data), "component Full name is too large to draw: more than "
                                     "65637 points and font-name bytes"));
  // Records of other parts cost nothing.
  DataStream other_part;
  // These records belong to part 2 and are passed over when part 1 is drawn, so their counts never
  // reach the budget.
  for (int i = 0; i < 3; ++i) other_part.property("|RECORD=6|OWNERPARTID=2|LOCATIONCOUNT=65535\0"sv);
  // The same sizes pass here, so the budget counts only the records that are drawn.
  EXPECT_TRUE(draw(other_part).has_value());
}

TEST(DrawingReader, FontsComeFromTheTable) {
  // Returns the family and the size × 10 as an integer (Size1=8 gives 80). It dereferences the
  // result without checking, so each record here must read successfully.
  const auto family = [](std::string_view record, const FontTable& table) {
    const auto drawing = read_drawing(DataStream{}.property(record).bytes, table,
                                      DrawingChoice{"U1", "U1", {1, 0}});
    const auto& text = std::get<altium_schlib::Text>(drawing->items.at(0));
    return text.font.family + " " + std::to_string(static_cast<int>(text.font.size));
  };
  // This table holds three ids, but only ids 1 and 2 have keys, and its system font is 2.
  const FontTable system2 = FontTable::read(
      DataStream{}.property("|FontIdCount=3|FontName1=A|Size1=8|FontName2=B|Size2=9|SystemFont=2\0"sv)
          .bytes);
  EXPECT_EQ(family("|RECORD=4|FONTID=1\0"sv, system2), "A 80");
  EXPECT_EQ(family("|RECORD=4|FONTID=3\0"sv, system2), " 0");  // in the table, no keys
  // An id above FontIdCount falls back to the table's system font, B at 9 pt, which gives 90.
  EXPECT_EQ(family("|RECORD=4|FONTID=4\0"sv, system2), "B 90");  // outside: the system font
  // A record with no FONTID falls back in the same way.
  EXPECT_EQ(family("|RECORD=4\0"sv, system2), "B 90");
  // An empty table gives Times New Roman at 10 pt for any id.
  EXPECT_EQ(family("|RECORD=4|FONTID=2\0"sv, FontTable::read({})), "Times New Roman 100");
  // A table that has only a header and no FontIdCount behaves like an empty one.
  const FontTable no_table = FontTable::read(DataStream{}.property("|HEADER=x\0"sv).bytes);
  EXPECT_EQ(family("|RECORD=4|FONTID=1\0"sv, no_table), "Times New Roman 100");
  // The system font 7 lies outside this one-font table.
  const FontTable bad_system = FontTable::read(
      DataStream{}.property("|FontIdCount=1|FontName1=A|Size1=8|SystemFont=7\0"sv).bytes);
  // So an id outside the table falls back to Times New Roman rather than to the missing system
  // font.
  EXPECT_EQ(family("|RECORD=4|FONTID=0\0"sv, bad_system), "Times New Roman 100");
}

}  // namespace
