// The drawing document's text, written straight from the drawing: byte for byte the document's
// one-line dump, for every kind of item and the values whose spelling is the JSON type's own.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"

namespace {

namespace as = altium_schlib;

// Reference text: the library's own compact dump of the document object. Indent -1 gives one line,
// and ensure_ascii false keeps non-ASCII as UTF-8. The replace handler substitutes ill-formed
// UTF-8 instead of throwing, so every row below, bad bytes included, has a text to compare
// against.
std::string dumped(const as::Drawing& drawing) {
  return as::drawing_document(drawing).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace);
}

// Every item kind once, each optional both ways where it has one.
std::vector<as::DrawingItem> every_item(double a, double b, const std::string& text) {
  // a and b fill the numeric slots throughout, stroke and font included, so each row's edge values
  // reach every kind of item.
  const as::Stroke stroke{{1, 2, 3}, b};
  const as::Colour fill{250, 128, 0};
  as::Text label;
  label.text = text;
  label.anchor = {a, b};
  label.font = {text, b, true, false};
  label.orientation = 90;
  // parameter and frame both start as copies of label, so each differs from it only in the fields
  // set after its copy.
  as::Text parameter = label;
  parameter.source = as::TextSource::parameter;
  parameter.name = text;
  parameter.hidden = true;
  as::Text frame = label;
  frame.source = as::TextSource::text_frame;
  frame.frame = as::TextFrame{{a, a}, {b, b}, fill, std::nullopt, b};
  as::Pin pin;
  pin.name = text;
  pin.display_name = text;
  pin.designator = text;
  pin.description = text;
  pin.overline = {{0, 2}, {4, 5}};
  pin.electrical_end = {a, b};
  pin.body_end = {b, a};
  pin.length = b;
  pin.orientation = 270;
  pin.inner_edge = as::PinSymbol::clock;
  // A symbol built from a raw number rather than a named constant, so both routes must agree on
  // whatever they write for it.
  pin.outside = static_cast<as::PinSymbol>(99);
  // Left default, so the pin fields are also written unset or at their default values.
  as::Pin plain_pin;
  return {
      as::Rectangle{{a, b}, {b, a}, stroke, fill},
      as::Rectangle{{a, b}, {b, a}, stroke, std::nullopt},
      as::RoundRectangle{{a, b}, {b, a}, a, b, stroke, fill},
      as::Line{{a, b}, {b, a}, stroke, as::LineStyle::dash_dotted},
      as::Polyline{{{a, b}, {b, a}, {0, 0}}, stroke, as::LineStyle::dashed,
                   as::LineShape::arrow, as::LineShape::none, -3},
      as::Polyline{{}, stroke, as::LineStyle::solid, as::LineShape::none, as::LineShape::square, 7},
      as::Polygon{{{a, b}, {b, a}}, stroke, fill},
      as::Bezier{{{a, b}, {b, a}, {a, a}, {b, b}}, stroke},
      as::Ellipse{{a, b}, a, b, stroke, std::nullopt},
      as::Arc{{a, b}, b, a, b, stroke},
      as::EllipticalArc{{a, b}, a, b, a, b, stroke},
      as::Pie{{a, b}, b, a, b, stroke, fill},
      as::Image{{a, b}, {b, a}, text, true, false},
      as::IeeeSymbol{{a, b}, 12, b, 180, stroke},
      label,
      parameter,
      frame,
      pin,
      plain_pin,
  };
}

TEST(DrawingDocument, TextIsTheDocumentDumped) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double a;
    double b;
    std::string text;
  };
  // 9223372036854775808.0 is 2^63, one past the largest int64, while its negative is exactly the
  // smallest int64. 5e-324 is the least positive double. The nul row's string is built with an
  // explicit length of 9, so the embedded NUL is kept instead of ending the text.
  const std::vector<Row> rows = {
      {"integers", 100, -2500, "U1"},
      {"fractions", 0.1, -1234.5678, "A\\B\\"},
      {"negative zero and huge", -0.0, 1e300, "quote \" backslash \\ slash /"},
      {"beyond the integer range", 9223372036854775808.0, -9223372036854775808.0, "tab\tnl\n"},
      {"not finite", infinity, std::nan(""), std::string("nul\0ctl\x1f\x7f", 9)},
      {"tiny", 5e-324, -1e-5, "\xC3\x84rger \xE2\x82\xAC"},
      {"ill-formed UTF-8", 3, 4, "bad \xFF\xC3 end"},
      {"empty", 0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    as::Drawing drawing;
    drawing.component = row.text;
    drawing.storage_name = row.text;
    drawing.description = row.text;
    drawing.part = 2;
    drawing.part_count = 3;
    drawing.display_mode = 1;
    drawing.display_mode_count = 2;
    drawing.items = every_item(row.a, row.b, row.text);
    // Two routes to the same document must agree byte for byte: the dedicated text writer, and
    // dumping the JSON object built by drawing_document.
    EXPECT_EQ(as::drawing_document_text(drawing), dumped(drawing));
  }
  // A default drawing, with no items and unset texts, must agree too.
  EXPECT_EQ(as::drawing_document_text(as::Drawing{}), dumped(as::Drawing{}));
}

// The text in pieces: each ends after a whole item, and they join to the text.
TEST(DrawingDocument, WrittenInPiecesOfWholeItems) {
  as::Drawing drawing;
  drawing.component = "MANY";
  for (int i = 0; i < 4000; ++i) {
    // Each line carries its index, so a dropped, repeated or reordered piece changes the joined
    // text. With 4000 items the test requires the writer to hand over more than one piece.
    drawing.items.push_back(as::Line{{0, static_cast<double>(i)}, {10, 0}, {}, {}});
  }
  struct Pieces final : as::TextSink {
    std::vector<std::string> pieces;
    void write(std::string_view piece) override { pieces.emplace_back(piece); }
  } sink;
  as::write_drawing_document(drawing, sink);
  ASSERT_GT(sink.pieces.size(), 1U);
  std::string joined;
  for (const std::string& piece : sink.pieces) {
    // Compared by address, so only the last element is exempt even if two pieces hold the same
    // text. Each earlier piece must end on an item's closing brace.
    if (&piece != &sink.pieces.back()) {
      EXPECT_TRUE(piece.ends_with('}')) << piece.substr(piece.size() - 20);
    }
    joined += piece;
  }
  EXPECT_EQ(joined, dumped(drawing));
}

}  // namespace
