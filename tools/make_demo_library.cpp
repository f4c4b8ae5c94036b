// Writes the example libraries: records from the test builders, the library by the library
// writer.
//
// examples/demo.SchLib holds one component, a
// single op-amp with shutdown in an 8-pin package, laid out as the design tool stores it (a
// component record, a designator, a body rectangle with the amplifier drawn inside it, eight
// binary pin records and a value parameter), beside the streams a library carries at its root.
//
// examples/gates.SchLib holds two components that show what logic libraries draw beyond boxes
// and stubs. DUAL_NAND is a dual two-input NAND gate with Schmitt-trigger inputs and open-drain
// outputs: two parts (gate A with pins 1-3, gate B with pins 4-6) and two display modes. Mode 0
// is the gate as normally drawn, an `&` qualifier (an IEEE symbol record) and the inversion dot
// on the output; mode 1 is its De Morgan equivalent, an OR (`>=1`) with the dots on the inputs.
// D_FLIPFLOP puts a mark in each of a pin's four slots: the clock (inner edge), the active-low
// set and reset inputs and the inverted output (outer edge), the postponed outputs (inside) and
// the data input's signal-flow arrow (outside).
//
// examples/parts.SchLib holds two common parts as real libraries draw them: RGB_LED, a
// common-anode RGB LED whose three diodes are drawn in red, green and blue, and DUAL_OPAMP, two
// op-amps whose inputs show their names and whose outputs do not.
//
// Regenerate the examples and their pictures (from the source directory, default preset):
//   cmake --build --preset default --target demo_example
// which runs
//   make_demo_library demo examples/demo.SchLib
//   make_demo_library gates examples/gates.SchLib
//   make_demo_library parts examples/parts.SchLib
//   tarvel-altium-schlib-svg examples/demo.SchLib > examples/demo.svg
//   tarvel-altium-schlib svg --drawn -o examples/demo-drawn.svg examples/demo.SchLib
//   tarvel-altium-schlib png --drawn --size 512 -o examples/demo-drawn.png examples/demo.SchLib
// (and draws the gates' pictures); `make_demo_library --check demo examples/demo.SchLib` and
// its `gates` twin (ctests) fail when a committed file is not what this program writes today.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "altium_schlib/writer.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::literals;
using test_support::DataStream;
using test_support::conglomerate_points_left;
using test_support::conglomerate_points_right;
using test_support::PinRecord;

using test_support::electrical::input;
using test_support::electrical::output;
using test_support::electrical::passive;
using test_support::electrical::power;

// Pins are 20 units long (200 mil) with their electrical end 20 units outside the body, which
// spans x -60..60 and y -50..50; rows lie on the 10-unit grid.
PinRecord left_pin(std::int16_t y, std::string name, std::string number, std::uint8_t electrical,
                   std::string description = {}) {
  return {.description = std::move(description), .electrical = electrical,
          .conglomerate = conglomerate_points_left, .length = 20, .x = -60, .y = y, .name = std::move(name),
          .number = std::move(number)};
}

PinRecord right_pin(std::int16_t y, std::string name, std::string number, std::uint8_t electrical,
                    std::string description = {}) {
  return {.description = std::move(description), .electrical = electrical,
          .conglomerate = conglomerate_points_right, .length = 20, .x = 60, .y = y, .name = std::move(name),
          .number = std::move(number)};
}

std::vector<std::uint8_t> component_data() {
  // Property records end in a 0x00 byte, as the design tool writes them. PartCount is the
  // number of parts plus one. A backslash after each letter draws a bar over it: S\H\D\N\ is
  // the active-low shutdown input.
  return DataStream{}
      .property("|RECORD=1|LibReference=OPA_SHDN_SO8|ComponentDescription=Single low-noise "
                "rail-to-rail op-amp with shutdown, SO-8|PartCount=2|DisplayModeCount=1|"
                "IndexInSheet=-1|OwnerPartId=-1|CurrentPartId=1|LibraryPath=*|"
                "SourceLibraryName=*|TargetFileName=*|AreaColor=11599871|Color=128|"
                "PartIDLocked=T|AllPinCount=8\0"sv)
      .property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-60|Location.Y=55|"
                "Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1\0"sv)
      .property("|RECORD=14|OwnerPartId=1|Location.X=-60|Location.Y=-50|Corner.X=60|"
                "Corner.Y=50|LineWidth=1|Color=128|AreaColor=11599871|IsSolid=T\0"sv)
      // Inside the body, the amplifier as a schematic draws it: a white triangle with its two
      // input signs and a sine wave (a bezier) for "analog", a dotted line from the shutdown
      // pin up to it, a round pin-1 mark and the package's notch (an arc) at the top edge;
      // below the body, the part's value as a visible parameter.
      .property("|RECORD=7|OwnerPartId=1|LocationCount=3|X1=-25|Y1=35|X2=-25|Y2=-15|X3=20|Y3=10|"
                "LineWidth=1|Color=128|AreaColor=16777215|IsSolid=T\0"sv)
      .property("|RECORD=4|OwnerPartId=1|Location.X=-22|Location.Y=25|Color=128|FontID=1|"
                "Text=+|Justification=3\0"sv)
      .property("|RECORD=4|OwnerPartId=1|Location.X=-22|Location.Y=-5|Color=128|FontID=1|"
                "Text=-|Justification=3\0"sv)
      .property("|RECORD=5|OwnerPartId=1|LocationCount=4|X1=-12|Y1=10|X2=-7|Y2=20|X3=-3|Y3=0|"
                "X4=2|Y4=10|LineWidth=1|Color=16711680\0"sv)
      .property("|RECORD=6|OwnerPartId=1|LocationCount=3|X1=-27|Y1=-30|X2=-5|Y2=-30|X3=-5|"
                "Y3=-5|LineWidth=1|Color=8388608|LineStyle=2|EndLineShape=2\0"sv)
      .property("|RECORD=8|OwnerPartId=1|Location.X=-54|Location.Y=44|Radius=2|Color=128|"
                "AreaColor=128|IsSolid=T\0"sv)
      .property("|RECORD=12|OwnerPartId=1|Location.X=0|Location.Y=50|Radius=6|"
                "StartAngle=180|EndAngle=360|LineWidth=1|Color=128\0"sv)
      .property("|RECORD=41|OwnerIndex=0|OwnerPartId=-1|Location.X=-60|Location.Y=-64|"
                "Color=8388608|FontID=1|Text=OPA_SHDN|Name=Value\0"sv)
      .pin(left_pin(30, "IN+", "3", input, "Non-inverting input"))
      .pin(left_pin(10, "IN-", "2", input, "Inverting input"))
      .pin(left_pin(-10, "NULL", "1", passive, "Offset trim"))
      .pin(left_pin(-30, "S\\H\\D\\N\\", "8", input, "Shutdown, active low"))
      .pin(right_pin(30, "V+", "7", power, "Positive supply"))
      .pin(right_pin(10, "OUT", "6", output, "Output"))
      .pin(right_pin(-10, "NULL", "5", passive))
      .pin(right_pin(-30, "V-", "4", power, "Negative supply"))
      .bytes;
}

// Pin marks (one table of codes for pin marks and IEEE symbol records).
namespace mark {
inline constexpr std::uint8_t dot = 1;
inline constexpr std::uint8_t clock = 3;
inline constexpr std::uint8_t active_low_input = 4;
inline constexpr std::uint8_t postponed_output = 8;
inline constexpr std::uint8_t open_collector = 9;
inline constexpr std::uint8_t schmitt = 13;
inline constexpr std::uint8_t active_low_output = 17;
inline constexpr std::uint8_t and_gate = 26;
inline constexpr std::uint8_t or_gate = 28;
inline constexpr std::uint8_t left_right_signal_flow = 33;
}  // namespace mark

// A pin whose body end is at (x, y), pointing away from the body on its side, 200 mil long.
PinRecord side_pin(bool left, std::int16_t x, std::int16_t y, std::string name,
                   std::string number, std::uint8_t electrical) {
  return {.electrical = electrical,
          .conglomerate = left ? conglomerate_points_left : conglomerate_points_right,
          .length = 20, .x = x, .y = y, .name = std::move(name), .number = std::move(number)};
}

// One gate of DUAL_NAND in one display mode. The body spans x -30..30, y -20..20 (units of
// 10 mil) with the qualifier at the top; inputs on the left, the output on the right.
void nand_gate(DataStream& data, int part, int mode) {
  const auto owner = "|OwnerPartId=" + std::to_string(part) +
                     "|OwnerPartDisplayMode=" + std::to_string(mode);
  const bool de_morgan = mode == 1;
  data.property("|RECORD=14" + owner +
                "|Location.X=-30|Location.Y=-20|Corner.X=30|Corner.Y=20|LineWidth=1|"
                "Color=128|AreaColor=11599871|IsSolid=T\0"s);
  data.property("|RECORD=3" + owner + "|Symbol=" +
                std::to_string(de_morgan ? mark::or_gate : mark::and_gate) +
                "|Location.X=-3|Location.Y=12|ScaleFactor=2|LineWidth=1|Color=128\0"s);
  const int first = part == 1 ? 1 : 4;
  for (const auto& [y, name, offset] : {std::tuple{10, "A", 0}, std::tuple{-10, "B", 1}}) {
    auto pin = side_pin(true, -30, static_cast<std::int16_t>(y), name,
                        std::to_string(first + offset), input);
    pin.inside = mark::schmitt;
    if (de_morgan) pin.outer_edge = mark::dot;
    pin.owner_part = static_cast<std::int16_t>(part);
    pin.display_mode = static_cast<std::uint8_t>(mode);
    data.pin(pin);
  }
  auto output_pin = side_pin(false, 30, 0, "Y", std::to_string(first + 2), output);
  output_pin.inside = mark::open_collector;
  if (!de_morgan) output_pin.outer_edge = mark::dot;
  output_pin.owner_part = static_cast<std::int16_t>(part);
  output_pin.display_mode = static_cast<std::uint8_t>(mode);
  data.pin(output_pin);
}

std::vector<std::uint8_t> nand_data() {
  DataStream data;
  data.property("|RECORD=1|LibReference=DUAL_NAND|ComponentDescription=Dual 2-input NAND gate, "
                "Schmitt-trigger inputs, open-drain outputs|PartCount=3|DisplayModeCount=2|"
                "IndexInSheet=-1|OwnerPartId=-1|CurrentPartId=1|AreaColor=11599871|"
                "Color=128|PartIDLocked=F|AllPinCount=6\0"sv);
  data.property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-30|Location.Y=22|"
                "Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1\0"sv);
  for (int part = 1; part <= 2; ++part) {
    for (int mode = 0; mode <= 1; ++mode) nand_gate(data, part, mode);
  }
  return data.bytes;
}

std::vector<std::uint8_t> flipflop_data() {
  DataStream data;
  data.property("|RECORD=1|LibReference=D_FLIPFLOP|ComponentDescription=D flip-flop with "
                "active-low set and reset|PartCount=2|DisplayModeCount=1|IndexInSheet=-1|"
                "OwnerPartId=-1|CurrentPartId=1|AreaColor=11599871|Color=128|AllPinCount=6\0"sv);
  data.property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-40|Location.Y=42|"
                "Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1\0"sv);
  data.property("|RECORD=14|OwnerPartId=1|Location.X=-40|Location.Y=-40|Corner.X=40|"
                "Corner.Y=40|LineWidth=1|Color=128|AreaColor=11599871|IsSolid=T\0"sv);
  auto d = side_pin(true, -40, 30, "D", "1", input);
  d.outside = mark::left_right_signal_flow;
  auto clock = side_pin(true, -40, 10, "CLK", "2", input);
  clock.inner_edge = mark::clock;
  auto set = side_pin(true, -40, -10, "S\\", "3", input);
  set.outer_edge = mark::active_low_input;
  auto reset = side_pin(true, -40, -30, "R\\", "4", input);
  reset.outer_edge = mark::dot;
  auto q = side_pin(false, 40, 30, "Q", "5", output);
  q.inside = mark::postponed_output;
  auto q_bar = side_pin(false, 40, -30, "Q\\", "6", output);
  q_bar.inside = mark::postponed_output;
  q_bar.outer_edge = mark::active_low_output;
  for (const auto& pin : {d, clock, set, reset, q, q_bar}) data.pin(pin);
  return data.bytes;
}

// The name-shown flag of a pin record's conglomerate byte.
inline constexpr std::uint8_t name_shown = 0x08;

// RGB_LED: a common-anode RGB LED, its three diodes drawn in red, green and blue. The anode (pin
// 4) comes in on the left to a bus at x -40 (units of 10 mil); each diode runs right from it at
// y 30, 0 and -30 to its cathode pin on the right (1 red, 2 green, 3 blue), with two light
// arrows. No pin shows its name, every pin its number.
std::vector<std::uint8_t> rgb_led_data() {
  DataStream data;
  data.property("|RECORD=1|LibReference=RGB_LED|ComponentDescription=RGB LED, common anode|"
                "PartCount=2|DisplayModeCount=1|IndexInSheet=-1|OwnerPartId=-1|CurrentPartId=1|"
                "AreaColor=11599871|Color=128|AllPinCount=4\0"sv);
  data.property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-40|Location.Y=40|"
                "Color=8388608|FontID=1|Text=D?|Name=Designator|ReadOnlyState=1\0"sv);
  data.property("|RECORD=13|OwnerPartId=1|Location.X=-40|Location.Y=30|Corner.X=-40|Corner.Y=-30|"
                "LineWidth=1|Color=128\0"sv);
  auto anode = left_pin(0, "A", "4", passive);
  anode.x = -40;
  anode.conglomerate &= static_cast<std::uint8_t>(~name_shown);
  data.pin(anode);
  const struct {
    int y;
    std::string colour;  // 0x00BBGGRR in decimal
    const char* name;
    const char* number;
  } diodes[] = {{30, "255", "R", "1"}, {0, "40960", "G", "2"}, {-30, "16711680", "B", "3"}};
  for (const auto& diode : diodes) {
    const auto y = [&](int dy) { return std::to_string(diode.y + dy); };
    const std::string colour = "|Color=" + diode.colour;
    data.property("|RECORD=13|OwnerPartId=1|Location.X=-40|Location.Y=" + y(0) +
                  "|Corner.X=-15|Corner.Y=" + y(0) + "|LineWidth=1|Color=128\0"s);
    data.property("|RECORD=7|OwnerPartId=1|LocationCount=3|X1=-15|Y1=" + y(8) + "|X2=-15|Y2=" +
                  y(-8) + "|X3=1|Y3=" + y(0) + "|LineWidth=1" + colour + "|AreaColor=" +
                  diode.colour + "|IsSolid=T\0"s);
    data.property("|RECORD=13|OwnerPartId=1|Location.X=1|Location.Y=" + y(8) + "|Corner.X=1|Corner.Y=" +
                  y(-8) + "|LineWidth=1" + colour + "\0"s);
    data.property("|RECORD=13|OwnerPartId=1|Location.X=1|Location.Y=" + y(0) + "|Corner.X=40|Corner.Y=" +
                  y(0) + "|LineWidth=1|Color=128\0"s);
    for (const int x : {-8, 0}) {
      data.property("|RECORD=6|OwnerPartId=1|LocationCount=2|X1=" + std::to_string(x) + "|Y1=" + y(10) +
                    "|X2=" + std::to_string(x + 8) + "|Y2=" + y(18) +
                    "|LineWidth=1|EndLineShape=2|LineShapeSize=0" + colour + "\0"s);
    }
    auto cathode = right_pin(static_cast<std::int16_t>(diode.y), diode.name, diode.number, passive);
    cathode.x = 40;
    cathode.conglomerate &= static_cast<std::uint8_t>(~name_shown);
    data.pin(cathode);
  }
  return data.bytes;
}

// DUAL_OPAMP: two op-amps in two parts, each a triangle (x -30..30, y -30..30) whose inputs
// show their names (+ and -) and whose output does not (OUT A, OUT B), as real libraries draw
// them; the supply pins V+ and V- stand on the first part's triangle, their names hidden too.
std::vector<std::uint8_t> dual_opamp_data() {
  DataStream data;
  data.property("|RECORD=1|LibReference=DUAL_OPAMP|ComponentDescription=Dual op-amp|PartCount=3|"
                "DisplayModeCount=1|IndexInSheet=-1|OwnerPartId=-1|CurrentPartId=1|"
                "AreaColor=11599871|Color=128|AllPinCount=8\0"sv);
  data.property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-30|Location.Y=35|"
                "Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1\0"sv);
  const struct {
    const char* plus;
    const char* minus;
    const char* out;
    const char* out_name;
  } amplifiers[] = {{"3", "2", "1", "OUT A"}, {"5", "6", "7", "OUT B"}};
  for (int part = 1; part <= 2; ++part) {
    const auto& amplifier = amplifiers[part - 1];
    const std::string owner = "|OwnerPartId=" + std::to_string(part);
    data.property("|RECORD=7" + owner +
                  "|LocationCount=3|X1=-30|Y1=30|X2=-30|Y2=-30|X3=30|Y3=0|LineWidth=1|Color=128|"
                  "AreaColor=11599871|IsSolid=T\0"s);
    for (auto pin : {side_pin(true, -30, 10, "+", amplifier.plus, input),
                     side_pin(true, -30, -10, "-", amplifier.minus, input),
                     side_pin(false, 30, 0, amplifier.out_name, amplifier.out, output)}) {
      if (pin.name.starts_with("OUT")) pin.conglomerate &= static_cast<std::uint8_t>(~name_shown);
      pin.owner_part = static_cast<std::int16_t>(part);
      data.pin(pin);
    }
  }
  // The supplies: body ends on the triangle's upper and lower edges at x 0, numbers shown.
  for (const auto& [y, name, number, rotation] :
       {std::tuple{15, "V+", "8", 1}, std::tuple{-15, "V-", "4", 3}}) {
    data.pin({.owner_part = 1, .electrical = power,
              .conglomerate = static_cast<std::uint8_t>(0x10 | rotation), .length = 25,
              .x = 0, .y = static_cast<std::int16_t>(y), .name = name, .number = number});
  }
  return data.bytes;
}

// A component's records for the library writer, taken from a Data stream built with the record
// builder: property records as their key/value pairs in order, the others as their bodies.
altium_schlib::NewComponent new_component(const std::string& name, const std::vector<std::uint8_t>& data) {
  altium_schlib::NewComponent component{.full_name = name};
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
    const std::string_view body(reinterpret_cast<const char*>(data.data()) + at + 4, length);
    at += 4 + length;
    if (!body.starts_with('|')) {
      component.records.push_back(altium_schlib::BinaryRecord{{body.begin(), body.end()}});
      continue;
    }
    altium_schlib::PropertyRecordFields fields;
    std::string_view text = body.substr(1);
    if (text.ends_with('\0')) text.remove_suffix(1);
    while (!text.empty()) {
      const std::size_t bar = text.find('|');
      const std::string_view piece = text.substr(0, bar);
      const std::size_t equals = piece.find('=');
      if (equals != std::string_view::npos) {
        fields.properties.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
      }
      text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
    }
    component.records.push_back(std::move(fields));
  }
  return component;
}

// A library made from nothing by the library writer: the header and root streams a library
// carries, then one storage per component with its Data stream.
std::vector<std::uint8_t> example_library(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& components) {
  altium_schlib::LibraryWriter writer;
  for (const auto& [name, data] : components) {
    if (const auto added = writer.add_component(new_component(name, data)); !added) {
      std::fprintf(stderr, "make_demo_library: %s\n", added.error().message.c_str());
      std::exit(1);
    }
  }
  auto bytes = writer.write_bytes();
  if (!bytes) {
    std::fprintf(stderr, "make_demo_library: %s\n", bytes.error().message.c_str());
    std::exit(1);
  }
  return std::move(*bytes);
}

std::vector<std::uint8_t> demo_library() {
  return example_library({{"OPA_SHDN_SO8", component_data()}});
}

std::vector<std::uint8_t> gates_library() {
  return example_library({{"DUAL_NAND", nand_data()}, {"D_FLIPFLOP", flipflop_data()}});
}

std::vector<std::uint8_t> parts_library() {
  return example_library({{"RGB_LED", rgb_led_data()}, {"DUAL_OPAMP", dual_opamp_data()}});
}

using Example = std::vector<std::uint8_t> (*)();

// The example a name on the command line picks.
Example example_named(std::string_view name) {
  if (name == "demo") return demo_library;
  if (name == "gates") return gates_library;
  if (name == "parts") return parts_library;
  return nullptr;
}

bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const bool check = !arguments.empty() && arguments[0] == "--check";
  const Example example =
      arguments.size() == (check ? 3U : 2U) ? example_named(arguments[check ? 1 : 0]) : nullptr;
  if (example == nullptr) {
    std::fprintf(stderr,
                 "usage: make_demo_library demo|gates|parts <out.SchLib>          write an example\n"
                 "       make_demo_library --check demo|gates|parts <file.SchLib>  fail unless it "
                 "is current\n");
    return 2;
  }
  const char* const path = argv[check ? 3 : 2];
  if (!check) {
    if (!write_file(path, example())) {
      std::fprintf(stderr, "make_demo_library: cannot write %s\n", path);
      return 1;
    }
    return 0;
  }
  std::vector<std::uint8_t> committed;
  if (!read_file(path, committed) || committed != example()) {
    std::fprintf(stderr,
                 "make_demo_library: %s is missing or stale; rebuild the demo_example target\n",
                 path);
    return 1;
  }
  return 0;
}
