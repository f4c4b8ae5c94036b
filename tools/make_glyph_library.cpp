// Writes a library that shows every glyph of the qualifying-symbol table, for the pictures of
// docs/glyphs.md: the component "IEEE" holds one IEEE symbol record per code (1 to 34, and 35,
// which names nothing and is drawn as nothing) in rows of seven, each with its code written
// under it; "PIN MARKS" holds a body with one pin per code on its left edge, the code in all
// four mark slots (outer edge and outside on the pin, inner edge and inside within the body).
//
// Draw the pictures (from the source directory, default preset):
//   cmake --build --preset default --target glyph_pictures
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"

namespace {

using namespace std::literals;
using test_support::DataStream;

constexpr int first_code = 1;
constexpr int last_code = 35;
constexpr int columns = 7;

// Coordinates in the file are in units of 10 mils.
std::vector<std::uint8_t> ieee_component() {
  DataStream data;
  data.property("|RECORD=1|LibReference=IEEE|ComponentDescription=Every IEEE symbol code, "
                "scale 5|PartCount=2|DisplayModeCount=1|OwnerPartId=-1|CurrentPartId=1\0"sv);
  for (int code = first_code; code <= last_code; ++code) {
    const int column = (code - first_code) % columns;
    const int row = (code - first_code) / columns;
    const int x = column * 45;  // room for the gate outlines, 350 mils wide at scale 5
    const int y = -row * 35;
    data.property("|RECORD=3|OwnerPartId=1|Symbol=" + std::to_string(code) +
                  "|Location.X=" + std::to_string(x) + "|Location.Y=" + std::to_string(y) +
                  "|ScaleFactor=5|LineWidth=1|Color=0\0"s);
    data.property("|RECORD=4|OwnerPartId=1|Location.X=" + std::to_string(x + 7) +
                  "|Location.Y=" + std::to_string(y - 17) + "|Color=8388608|FontID=1|Text=" +
                  std::to_string(code) + "|Justification=1\0"s);
  }
  return data.bytes;
}

std::vector<std::uint8_t> pin_component() {
  DataStream data;
  data.property("|RECORD=1|LibReference=PIN MARKS|ComponentDescription=Every pin mark code in "
                "all four slots|PartCount=2|DisplayModeCount=1|OwnerPartId=-1|"
                "CurrentPartId=1\0"sv);
  const int pins = last_code - first_code + 1;
  const int top = 10;
  const int bottom = -10 * pins;
  data.property("|RECORD=14|OwnerPartId=1|Location.X=0|Location.Y=" + std::to_string(bottom) +
                "|Corner.X=60|Corner.Y=" + std::to_string(top) +
                "|LineWidth=1|Color=128|AreaColor=11599871|IsSolid=T\0"s);
  for (int code = first_code; code <= last_code; ++code) {
    const auto mark = static_cast<std::uint8_t>(code);
    data.pin({.inner_edge = mark,
              .outer_edge = mark,
              .inside = mark,
              .outside = mark,
              .conglomerate = test_support::conglomerate_points_left,
              .length = 20,
              .x = 0,
              .y = static_cast<std::int16_t>(-10 * (code - first_code)),
              .colour = 0,
              .name = std::to_string(code),
              .number = std::to_string(code)});
  }
  return data.bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_glyph_library OUT.SchLib\n", stderr);
    return 2;
  }
  using test_support::storage;
  using test_support::stream;
  const auto root = storage(
      "", {stream("FileHeader", "|HEADER=Schematic Library|CompCount=2\0"sv),
           storage("IEEE", {stream("Data", ieee_component())}),
           storage("PIN MARKS", {stream("Data", pin_component())})});
  const std::vector<std::uint8_t> bytes = test_support::build_cfb(root).bytes;
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
