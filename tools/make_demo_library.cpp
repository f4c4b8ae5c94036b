// Writes the example library examples/demo.SchLib from the test builders: one component, a
// single op-amp with shutdown in an 8-pin package, laid out as the design tool stores it (a
// component record, a designator, a body rectangle with the amplifier drawn inside it, eight
// binary pin records and a value parameter), beside the streams a library carries at its root.
//
// Regenerate the example and its picture (from the source directory, default preset):
//   cmake --build --preset default --target demo_example
// which runs
//   make_demo_library examples/demo.SchLib
//   tarvel-altium-schlib-svg examples/demo.SchLib > examples/demo.svg
//   tarvel-altium-schlib svg --drawn -o examples/demo-drawn.svg examples/demo.SchLib
//   tarvel-altium-schlib png --drawn --size 512 -o examples/demo-drawn.png examples/demo.SchLib
// and `make_demo_library --check examples/demo.SchLib` (a ctest) fails when the committed file
// is not what this program writes today.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cfb_builder.hpp"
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

std::vector<std::uint8_t> demo_library() {
  using test_support::storage;
  using test_support::stream;
  const auto root = storage(
      "", {stream("FileHeader", "|HEADER=Schematic Library|Weight=12|CompCount=1|"
                                "LibRef0=OPA_SHDN_SO8\0"sv),
           stream("Storage", "|HEADER=Icon storage\0"sv),
           storage("FileVersionInfo", {stream("Count", "\x01\0\0\0"sv)}),
           storage("OPA_SHDN_SO8", {stream("Data", component_data())})});
  return test_support::build_cfb(root).bytes;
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
  if (arguments.size() == 1 && !arguments[0].starts_with('-')) {
    if (!write_file(argv[1], demo_library())) {
      std::fprintf(stderr, "make_demo_library: cannot write %s\n", argv[1]);
      return 1;
    }
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "--check") {
    std::vector<std::uint8_t> committed;
    if (!read_file(argv[2], committed) || committed != demo_library()) {
      std::fprintf(stderr,
                   "make_demo_library: %s is missing or stale; rebuild the demo_example target\n",
                   argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_demo_library <out.SchLib>          write the example library\n"
               "       make_demo_library --check <file.SchLib>  fail unless it is current\n");
  return 2;
}
