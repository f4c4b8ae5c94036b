/*
 * Builds compound-file library images in memory: component_data writes one component's Data stream
 * as DataStream records, and each public builder places one or more such streams in storages under
 * a root storage that also holds a FileHeader stream, then hands the tree to build_cfb.
 * large_library reaches its size by repeating one fixed 8192-byte bulk stream across numbered
 * storages. many_component_library adds a SectionKeys stream that maps truncated storage names
 * back to full names. pin_library puts its bulk into the pins of a single component.
 */
#include "synthetic_library.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"

namespace bench {
namespace {

using namespace std::literals;
using test_support::DataStream;
using test_support::conglomerate_points_left;
using test_support::conglomerate_points_right;
using test_support::PinRecord;
using test_support::electrical::input;

// Each bulk component's Data stream fills exactly two 4096-byte sectors.
constexpr std::size_t bulk_stream_bytes = 8192;

// What one bulk component costs in the image: its stream's sectors, two directory entries of
// 128 bytes (the storage and its Data stream) and two 4-byte FAT entries.
constexpr std::uint64_t bytes_per_bulk_component = bulk_stream_bytes + 2 * 128 + 2 * 4;

// "R000000", "R000001", ...: all the same length, so their listing order is numeric.
std::string bulk_name(std::uint64_t index) {
  // 24 bytes hold "R", up to 20 digits and the terminator; indices below 1,000,000 give seven
  // characters, e.g. 42 gives "R000042".
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "R%06llu", static_cast<unsigned long long>(index));
  return buffer;
}

// A component with `pin_count` pins, half on each side, pin 1 at the top left.
std::vector<std::uint8_t> component_data(std::string_view reference, std::uint32_t pin_count) {
  // Rounding up puts the odd pin on the left: 5 pins give half 3, with pins 0 to 2 on the left and
  // 3 and 4 on the right.
  const auto half = static_cast<std::int16_t>((pin_count + 1) / 2);
  DataStream data;
  data.property("|RECORD=1|LibReference=" + std::string(reference) +
                "|ComponentDescription=Synthetic component for the benchmarks|PartCount=2|"
                "DisplayModeCount=1|IndexInSheet=-1|OwnerPartId=-1|CurrentPartId=1|"
                "LibraryPath=*|SourceLibraryName=*|TargetFileName=*|AreaColor=11599871|"
                "Color=128|PartIDLocked=T|AllPinCount=" + std::to_string(pin_count) + '\0');
  // The designator sits 15 units above the top edge: 40 pins give half 20 and Location.Y 215.
  data.property("|RECORD=34|OwnerIndex=0|OwnerPartId=-1|Location.X=-20|Location.Y=" +
                std::to_string(half * 10 + 15) +
                "|Color=8388608|FontID=1|Text=U?|Name=Designator|ReadOnlyState=1\0"s);
  // The record spans X from -30 to 30 and Y from -half*10 to half*10, so 40 pins give -200 to 200.
  data.property("|RECORD=14|OwnerPartId=1|Location.X=-30|Location.Y=" +
                std::to_string(-half * 10) + "|Corner.X=30|Corner.Y=" + std::to_string(half * 10) +
                "|LineWidth=1|Color=128|AreaColor=11599871|IsSolid=T\0"s);
  for (std::uint32_t pin = 0; pin < pin_count; ++pin) {
    const bool left = pin < static_cast<std::uint32_t>(half);
    const auto row = static_cast<std::int16_t>(left ? pin : pin - static_cast<std::uint32_t>(half));
    // Rows are 10 units apart and centred on 0, row 0 at the top: with half 20, row 0 gets y 95
    // and row 19 gets -95. Numbers run 1 to pin_count across both sides, while names restart per
    // side (PA0..., PB0...).
    data.pin(PinRecord{.description = "Port line " + std::to_string(pin + 1),
                       .electrical = input,
                       .conglomerate = left ? conglomerate_points_left : conglomerate_points_right,
                       .length = 10,
                       .x = static_cast<std::int16_t>(left ? -40 : 40),
                       .y = static_cast<std::int16_t>((half - 1 - 2 * row) * 5),
                       .name = (left ? "PA"s : "PB"s) + std::to_string(row),
                       .number = std::to_string(pin + 1)});
  }
  return std::move(data.bytes);
}

// Records up to exactly `bulk_stream_bytes`: whole components, then one padding property
// record, as a library holds them.
std::vector<std::uint8_t> bulk_data() {
  // Copies of one 16-pin component are added only while another copy, a record header and the
  // smallest padding record still fit, so the padding computed below is at least 16 and never
  // underflows.
  const std::vector<std::uint8_t> one = component_data("BULK", 16);
  std::vector<std::uint8_t> data;
  constexpr std::size_t record_header = 4;
  constexpr std::size_t smallest_padding = 16;  // "|RECORD=0|", some filler and the 0x00
  while (data.size() + one.size() + record_header + smallest_padding <= bulk_stream_bytes) {
    data.insert(data.end(), one.begin(), one.end());
  }
  const std::size_t padding = bulk_stream_bytes - data.size() - record_header;
  DataStream tail;
  // The 11 bytes taken off are "|RECORD=0|" and the closing 0x00, so the record body is exactly
  // `padding` bytes and the stream ends at exactly 8192.
  tail.property("|RECORD=0|" + std::string(padding - 11, 'x') + '\0');
  data.insert(data.end(), tail.bytes.begin(), tail.bytes.end());
  return data;
}

}  // namespace

std::vector<std::uint8_t> forty_pin_library() {
  using test_support::storage;
  using test_support::stream;
  // CompCount=1 and LibRef0 name the single storage beside the header.
  const auto root = storage(
      "", {stream("FileHeader", "|HEADER=Schematic Library|Weight=44|CompCount=1|"
                                "LibRef0=MCU_40\0"sv),
           storage("MCU_40", {stream("Data", component_data("MCU_40", 40))})});
  return test_support::build_cfb(root).bytes;
}

std::vector<std::uint8_t> numbered_library(std::uint32_t index) {
  using test_support::storage;
  using test_support::stream;
  std::string name = "U";  // appended: GCC 12 warns falsely (-Wrestrict) on "U" + string at -O3
  name += std::to_string(index);
  const auto root = storage(
      "", {stream("FileHeader", "|HEADER=Schematic Library|Weight=44|CompCount=1|LibRef0=" + name +
                                    '\0'),
           storage(name, {stream("Data", component_data(name, 4 + index % 61))})});
  return test_support::build_cfb(root).bytes;
}

std::vector<std::uint8_t> large_library(std::uint64_t target_bytes) {
  using test_support::storage;
  using test_support::stream;
  // The +1 keeps the image from falling short: 16 MiB is 16,777,216 bytes, divided by 8456 it
  // gives 1984 with 512 left over, so 1985 bulk storages.
  const std::uint64_t bulk_count = target_bytes / bytes_per_bulk_component + 1;
  const std::vector<std::uint8_t> bulk = bulk_data();

  test_support::CfbNode root = storage("");
  // Two more slots, for FileHeader and U1.
  root.children.reserve(static_cast<std::size_t>(bulk_count) + 2);
  root.children.push_back(stream("FileHeader", "|HEADER=Schematic Library|Weight=1\0"sv));
  // The shortest name comes first in listing order, so this one is the component that is read.
  root.children.push_back(storage("U1", {stream("Data", component_data("U1", 8))}));
  for (std::uint64_t k = 0; k < bulk_count; ++k) {
    root.children.push_back(storage(bulk_name(k), {stream("Data", bulk)}));
  }
  return test_support::build_cfb(root, {.major_version = 4}).bytes;
}

std::vector<std::uint8_t> many_component_library(std::uint32_t count) {
  using test_support::storage;
  using test_support::stream;
  // The names are ASCII, so cutting at 31 chars equals 31 code units: "C000000 SYNTHETIC COMPONENT
  // QFN-48 7X7 PACKAGE" is stored as "C000000 SYNTHETIC COMPONENT QFN".
  constexpr std::size_t storage_name_limit = 31;  // UTF-16 code units of a directory entry name
  test_support::CfbNode root = storage("");
  root.children.reserve(count + 2);
  root.children.push_back(stream("FileHeader", "|HEADER=Schematic Library|Weight=1\0"sv));
  // KEYCOUNT counts the even k below count, the ones with long names: 1000 gives 500 and 5 gives 3
  // (k = 0, 2, 4), with keys indexed k / 2.
  std::string section_keys = "|KEYCOUNT=" + std::to_string((count + 1) / 2);
  for (std::uint32_t k = 0; k < count; ++k) {
    char number[16];
    std::snprintf(number, sizeof number, "C%06u", k);
    // Short names are 25 characters, under the limit, so their storage name is the full name and
    // they need no key.
    const bool long_name = k % 2 == 0;
    const std::string full_name =
        number + (long_name ? " SYNTHETIC COMPONENT QFN-48 7X7 PACKAGE"s : " SYNTHETIC SOIC-16"s);
    const std::string storage_name = full_name.substr(0, storage_name_limit);
    if (long_name) {
      section_keys += "|LIBREF" + std::to_string(k / 2) + "=" + full_name + "|SECTIONKEY" +
                      std::to_string(k / 2) + "=" + storage_name;
    }
    root.children.push_back(storage(storage_name, {stream("Data", component_data(full_name, 16))}));
  }
  section_keys += '\0';
  root.children.push_back(stream("SectionKeys", DataStream{}.property(section_keys).bytes));
  return test_support::build_cfb(root).bytes;
}

std::vector<std::uint8_t> pin_library(std::uint32_t pin_count) {
  using test_support::storage;
  using test_support::stream;
  DataStream data;
  // Reserving 39 bytes per pin up front keeps a stream of hundreds of MiB from being regrown and
  // copied while pins are appended.
  data.bytes.reserve(std::size_t{pin_count} * 39 + 512);
  data.property("|RECORD=1|LibReference=U1|ComponentDescription=Many pins|PartCount=2|\0"sv);
  for (std::uint32_t pin = 0; pin < pin_count; ++pin) {
    // Even pins go left and odd ones right; the name wraps at P999 (five bytes with the
    // terminator, inside the buffer), y wraps at 20000 to stay inside int16_t, and numbers repeat
    // 1 to 1000.
    const bool left = pin % 2 == 0;
    char name[8];
    std::snprintf(name, sizeof name, "P%03u", pin % 1000);
    data.pin(PinRecord{.electrical = input,
                       .conglomerate = left ? conglomerate_points_left : conglomerate_points_right,
                       .length = 10,
                       .x = static_cast<std::int16_t>(left ? -40 : 40),
                       .y = static_cast<std::int16_t>(pin % 20000),
                       .name = name,
                       .number = std::to_string(pin % 1000 + 1)});
  }
  const auto root = storage(
      "", {stream("FileHeader", "|HEADER=Schematic Library|Weight=1\0"sv),
           storage("U1", {stream("Data", std::move(data.bytes))})});
  return test_support::build_cfb(root, {.major_version = 4}).bytes;
}

}  // namespace bench
