// Packed pins: what the text form prints of a pin comes back unchanged from its few bytes, for
// every value a field can take; the pins are taken and ordered as the text form says.
#include "companion/facts/packed_pins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "companion/facts/library_text.hpp"
#include "support/drawing_fixture.hpp"

namespace {

namespace as = altium_schlib;
using companion::PackedPins;

// The pin's line as the text form prints it after its place.
std::string line_of(const as::Pin& pin) {
  return "pin " + companion::quote(pin.designator) + ' ' +
         companion::fields_text(companion::pin_fields(pin));
}

TEST(PackedPins, EveryPrintedFieldComesBackAsItWas) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const struct Row {
    const char* name;
    std::function<void(as::Pin&)> change;
  } rows[] = {
      {"every field at its default", [](as::Pin& pin) { pin = as::Pin{}; }},
      {"texts of 255 bytes and more, any byte",
       [](as::Pin& pin) {
         pin.name = std::string(300, '\xE9');
         pin.designator = std::string("1\0\x80", 3) + std::string(255, 'x');
         pin.description = "\"quoted\"\n";
       }},
      {"numbers that are not integers",
       [](as::Pin& pin) {
         pin.electrical_end = {std::nextafter(-100.0, 0.0), 0.1 + 0.2};
         pin.length = 1e-300;
       }},
      {"negative zero, infinities and not a number",
       [=](as::Pin& pin) {
         pin.electrical_end = {-0.0, -infinity};
         pin.length = std::numeric_limits<double>::quiet_NaN();
       }},
      {"integers at the edge of the short form and beyond",
       [](as::Pin& pin) {
         pin.electrical_end = {4503599627370495.0, -4503599627370496.0};
         pin.length = 1e300;
       }},
      {"flags, colour, type and every decoration byte",
       [](as::Pin& pin) {
         pin.hidden = true;
         pin.show_name = false;
         pin.colour = {255, 1, 128};
         pin.electrical_type = as::ElectricalType::unknown;
         pin.inner_edge = as::PinSymbol{255};
         pin.outer_edge = as::PinSymbol::dot;
         pin.inside = as::PinSymbol{0};
         pin.outside = as::PinSymbol{128};
       }},
      {"what the pin streams add",
       [](as::Pin& pin) {
         auto extras = std::make_shared<as::PinExtras>();
         extras->functions = {"SDA", "TX"};
         extras->package_length = 150;
         extras->name_style.margin = 30;
         pin.extras = std::move(extras);
       }},
      {"orientations and owner parts of any int",
       [](as::Pin& pin) {
         pin.orientation = std::numeric_limits<int>::min();
         pin.owner_part = std::numeric_limits<int>::max();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    as::Pin pin = drawing_fixture::pin("7", "IN", -300, 100);
    row.change(pin);
    PackedPins pins;
    pins.begin_drawing(3);
    pins.take(pin);
    pins.sort(2);
    ASSERT_EQ(pins.size(), 1U);
    const auto packed = pins[0];
    EXPECT_EQ(packed.designator, pin.designator);
    EXPECT_EQ(packed.place.display_mode, 3);
    EXPECT_EQ(packed.place.part, pin.owner_part > 0 ? pin.owner_part : 0);
    const as::Pin unpacked = companion::unpack_pin(packed);
    EXPECT_EQ(line_of(unpacked), line_of(pin));
    EXPECT_EQ(unpacked.owner_part, pin.owner_part);
  }
}

// A pin of every part is taken from the first drawing of its display mode only, and is part 1's
// in a component of one part; the pins are in order of place, then designator in natural order,
// then as they were taken.
TEST(PackedPins, TakenOnceAndInOrder) {
  const auto take_all = [](int part_count) {
    PackedPins pins;
    pins.begin_drawing(0);  // part 1, mode 0
    pins.take(drawing_fixture::pin("10", "first", 0, 0, 0));
    pins.take(drawing_fixture::pin("2", "A", 0, 0, 1));
    pins.take(drawing_fixture::pin("10", "second", 0, 0, -1));
    pins.begin_drawing(1);  // part 1, mode 1
    pins.take(drawing_fixture::pin("1", "mode 1", 0, 0, 0));
    pins.begin_drawing(0);  // part 2, mode 0: its pins of every part are part 1's again
    pins.take(drawing_fixture::pin("10", "again", 0, 0, 0));
    pins.take(drawing_fixture::pin("1", "B", 0, 0, 2));
    pins.sort(part_count);
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      taken.push_back(std::to_string(pins[i].place.part) + " " +
                      std::to_string(pins[i].place.display_mode) + " " +
                      companion::unpack_pin(pins[i]).name);
    }
    return taken;
  };
  EXPECT_EQ(take_all(2), (std::vector<std::string>{"0 0 first", "0 0 second", "0 1 mode 1",
                                                   "1 0 A", "2 0 B"}));
  EXPECT_EQ(take_all(1), (std::vector<std::string>{"1 0 A", "1 0 first", "1 0 second",
                                                   "1 1 mode 1", "2 0 B"}));
}

}  // namespace
