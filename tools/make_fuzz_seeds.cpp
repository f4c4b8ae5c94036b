// Writes the fuzz seed corpus from the test builders: small valid libraries (version 3 and 4,
// Data streams in the mini stream and in regular sectors, a few pins and records) into
// <corpus>/schlib, compound files with a few storages and streams into <corpus>/cfb, and KiCad
// symbol libraries of every item kind and each version's syntax into <corpus>/kicad.
//
//   make_fuzz_seeds <corpus-dir>          writes the seeds, removing stale files there
//   make_fuzz_seeds --check <corpus-dir>  fails unless the directory holds exactly these seeds
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/cfb_builder.hpp"
#include "support/cfb_layout.hpp"
#include "support/library_builder.hpp"
#include "support/picture_files.hpp"
#include "support/record_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using test_support::build_cfb;
using test_support::CfbImage;
using test_support::CfbNode;
using test_support::CfbOptions;
using test_support::DataStream;
using test_support::PinRecord;
using test_support::SiblingShape;
using test_support::storage;
using test_support::stream;

// One output file: its path is the corpus directory joined with `directory` and `name`, and its
// `bytes` are written as they are in write mode and compared byte for byte in check mode.
struct Seed {
  std::string directory;  // "schlib", "cfb" or "kicad"
  // File name inside `directory`. Two seeds with the same directory and name would write the same
  // path, so the later one would win on disk and the earlier one would always fail the check.
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The records of a small two-pin resistor, as the design tool lays them out.
std::vector<std::uint8_t> resistor_data() {
  // Each property literal uses the sv suffix, so an embedded "\0" counts in the view's length and
  // the record keeps its terminating NUL. A plain const char* would stop at that NUL. The pins at
  // x = -20 and 20 lie 10 outside the rectangle's corners at -10 and 10, which matches their
  // length of 10.
  return DataStream{}
      .property("|RECORD=1|LibReference=RES|ComponentDescription=Resistor|PartCount=2|"
                "CurrentPartId=1\0"sv)
      .property("|RECORD=14|Location.X=-10|Location.Y=-30|Corner.X=10|Corner.Y=30|OwnerPartId=1\0"sv)
      .pin({.conglomerate = 0x02, .length = 10, .x = -20, .y = 0, .name = "A", .number = "1"})
      .pin({.conglomerate = 0x00, .length = 10, .x = 20, .y = 0, .name = "B", .number = "2"})
      .bytes;
}

// Records that reach the decoders' corners: texts needing escapes and repair, a pin with a
// description, a short pin body, unknown kinds, odd numbers and an empty record at the end.
std::vector<std::uint8_t> unusual_data() {
  const std::uint8_t short_pin[] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07};
  const std::uint8_t unknown[] = {0x01, 0x00, 0x00, 0x00};
  // Order matters here. The second property has no trailing NUL, unlike the others. The later
  // property has an empty value and a repeated key. The zero-length frame sits before the last
  // pin, so a record still follows it. The numeric fields use forms such as -0007, 1e3, .5, inf
  // and -NaN. The pin coordinates -32768 and 32767 are the limits of a 16-bit signed value.
  return DataStream{}
      .property("|RECORD=1|ComponentDescription= <A&B> \"x\" \xFF\x01 |PartCount=-0007\0"sv)
      .property("|RECORD=14|Location.X=1e3|Location.Y=.5|Corner.X=inf|Corner.Y=-NaN"sv)
      .pin({.description = "pin with a description",
            .conglomerate = 0xFE,
            .length = -1,
            .x = -32768,
            .y = 32767,
            .name = "\\R\\E\\S\\E\\T\\",
            .number = "\xC3\xA9\xE2\x82"})
      .frame(short_pin)
      .frame(unknown)
      .property("|RECORD=2|Name=X|A=|A=2"sv)
      .pin({.x = -1, .y = -5, .name = "\x0B\x1F\xEF\xBF\xBE", .number = "<3>"})
      .frame_with_length(0, {})
      .pin({.name = "after the end", .number = "99"})
      .bytes;
}

// A Data stream of `count` pins on alternating sides; from 100 pins on it is longer than 4096
// bytes, so it lies in regular sectors instead of the mini stream.
std::vector<std::uint8_t> many_pins_data(int count) {
  // The Connector component record comes first, then the pins in pairs, then the rectangle.
  DataStream data;
  data.property("|RECORD=1|ComponentDescription=Connector|PartCount=1\0"sv);
  for (int i = 0; i < count; ++i) {
    // The explicit casts are needed because the designated initializers below take 16-bit and
    // 8-bit fields, and braces reject narrowing from a non-constant int.
    const auto side = static_cast<std::int16_t>(i % 2 == 0 ? -30 : 30);
    // Even i goes left with conglomerate 2, odd i goes right with 0. Pairs share a row, and rows
    // drop by 10. So i = 0 and 1 sit at y = 100, i = 2 at y = 90. With count = 100 the last pair,
    // i = 98 and 99, sits at 100 - 10*49 = -390, inside the rectangle from -400 to 110.
    data.pin({.conglomerate = static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 0),
              .length = 10,
              .x = side,
              .y = static_cast<std::int16_t>(100 - 10 * (i / 2)),
              .name = "SIGNAL_" + std::to_string(i),
              .number = std::to_string(i + 1)});
  }
  data.property("|RECORD=14|Location.X=-20|Location.Y=-400|Corner.X=20|Corner.Y=110\0"sv);
  // `data` is a local about to die, so its vector is moved out instead of copied.
  return std::move(data.bytes);
}

// Every drawing record kind over two parts and two display modes, texts naming fonts of the
// FileHeader's table, and pins with decorations and overlines.
std::vector<std::uint8_t> gate_data() {
  // The parts are spread over OwnerPartId 1, 2 and -1, with PartCount=3 and DisplayModeCount=2.
  // One polygon and one pin use display mode 1. FontId=2 is within the three fonts that the
  // v3_drawn_gate FileHeader declares, while FontId=9 is past them. The Value parameter carries
  // both Text and a %UTF8%Text key with different bytes.
  return DataStream{}
      .property("|RECORD=1|LibReference=NAND2|ComponentDescription=Dual NAND|PartCount=3"
                "|DisplayModeCount=2|CurrentPartId=1\0"sv)
      .property("|RECORD=3|SYMBOL=4|Location.X=1|SCALEFACTOR=1|SCALEFACTOR_FRAC=50000|OwnerPartId=1\0"sv)
      .property("|RECORD=4|Text=&|Location.X=-1|FontId=2|Orientation=1|Justification=4|OwnerPartId=1\0"sv)
      .property("|RECORD=5|LocationCount=4|X1=1|X2=2|Y2=1|X3=3|Y3=-1|X4=4|OwnerPartId=1\0"sv)
      .property("|RECORD=6|LocationCount=3|X1=-3|X1_Frac=50000|Y2=2|X3=3|StartLineShape=1"
                "|EndLineShape=5|LineShapeSize=2|LineStyle=1|LineWidth=1|OwnerPartId=2\0"sv)
      .property("|RECORD=7|LocationCount=3|X1=-2|X2=2|Y3=3|IsSolid=T|AreaColor=11599871"
                "|OwnerPartId=1|OwnerPartDisplayMode=1\0"sv)
      .property("|RECORD=8|Location.X=4|Radius=1|SecondaryRadius=2|IsSolid=T|OwnerPartId=1\0"sv)
      .property("|RECORD=9|Radius=2|StartAngle=30.5|EndAngle=120|OwnerPartId=2\0"sv)
      .property("|RECORD=10|Location.X=-3|Location.Y=-3|Corner.X=3|Corner.Y=3|CornerXRadius=1"
                "|CornerYRadius=1|Transparent=T|OwnerPartId=2\0"sv)
      .property("|RECORD=11|Radius=3|SecondaryRadius=1|StartAngle=0|EndAngle=180|OwnerPartId=1\0"sv)
      .property("|RECORD=12|Location.X=4|Radius=1|StartAngle=0|EndAngle=360|OwnerPartId=1\0"sv)
      .property("|RECORD=13|Location.X=-4|Corner.X=4|LineStyleExt=3|OwnerPartId=-1\0"sv)
      .property("|RECORD=14|Location.X=-4|Location.Y=-4|Corner.X=4|Corner.Y=4|IsSolid=T"
                "|Color=128|AreaColor=11599871|LineWidth=2|OwnerPartId=1\0"sv)
      .property("|RECORD=28|Location.X=-5|Location.Y=5|Corner.X=5|Corner.Y=8|Text=a~1b"
                "|Alignment=2|ShowBorder=T|FontId=9|OwnerPartId=1\0"sv)
      .property("|RECORD=30|Location.X=-5|Corner.X=5|Corner.Y=5|FileName=logo.bmp"
                "|EmbedImage=T|OwnerPartId=2\0"sv)
      .property("|RECORD=34|Text=U?|Location.Y=6|IsHidden=F|OwnerPartId=-1\0"sv)
      .property("|RECORD=41|Name=Value|Text=74HC00|OwnerPartId=-1|%UTF8%Text=74HC00\xC2\xB5\0"sv)
      .property("|RECORD=41|Name=HiddenNetName|Text=GND|OwnerIndex=3\0"sv)
      .property("|RECORD=44\0"sv)
      .property("|RECORD=45|ModelName=SO14|ModelType=PCBLIB|OwnerIndex=0\0"sv)
      .property("|RECORD=209|Location.X=1|Corner.X=9|Corner.Y=2|Text=note|Alignment=3\0"sv)
      .pin({.owner_part = 1, .outer_edge = 1, .electrical = 2, .conglomerate = 0x18, .length = 20,
            .x = 4, .y = 0, .colour = 0x800000, .name = "\\Y", .number = "3"})
      .pin({.owner_part = 1, .inner_edge = 3, .inside = 35, .description = "clock",
            .electrical = 0, .conglomerate = 0x1A, .length = 20, .x = -4, .y = 1,
            .name = "C\\L\\K\\", .number = "1"})
      .pin({.owner_part = 2, .display_mode = 1, .electrical = 7, .conglomerate = 0x0D,
            .length = 10, .x = 0, .y = 4, .name = "VCC\x96", .number = "14"})
      .pin({.owner_part = -1, .electrical = 9, .conglomerate = 0x0F, .length = 10, .x = 0,
            .y = -4, .name = "GND", .number = "7"})
      .bytes;
}

// The root streams a library carries beside its component storages.
std::vector<CfbNode> library_streams() {
  // Shared by every library built through `library`. v3_drawn_gate writes its own FileHeader
  // instead, because it needs a font table.
  return {stream("FileHeader", "|HEADER=Schematic Library|Weight=1\0"sv),
          stream("Storage", "|HEADER=Icon storage\0"sv)};
}

// The root storage has the empty name. Its header streams come before the components, and the
// components keep the order of the argument. They are moved out of the by-value vector.
CfbNode library(std::vector<CfbNode> components) {
  std::vector<CfbNode> children = library_streams();
  for (auto& component : components) children.push_back(std::move(component));
  return storage("", std::move(children));
}

// A component is a storage, named by the caller, that holds a single stream called "Data".
CfbNode component(std::string name, std::vector<std::uint8_t> data) {
  return storage(std::move(name), {stream("Data", std::move(data))});
}

// Lists the FAT the way a file of more than 109 FAT sectors must: in the header's 109 slots and
// then in a DIFAT sector. The 109 added FAT sectors lie past the end of the file, where the
// loader's 0xFF fill makes them read as free entries, so the file grows by one sector only.
CfbImage with_difat_sector(CfbImage image) {
  using namespace test_support::cfb_layout;
  // Traced with an image of 5120 bytes: difat = 5120/512 - 1 = 9. The sectors after the header are
  // 0 to 8, so sector 9, the DIFAT sector, is the one appended. The added FAT sectors are numbered
  // 10 to 118.
  constexpr auto header_slots = static_cast<std::uint32_t>(header_difat_entries);
  // Sector n starts at 512*(n+1) because the header takes the first 512 bytes. The byte count over
  // 512, minus one, is therefore the index just past the last sector.
  const auto difat = static_cast<std::uint32_t>(image.bytes.size() / 512 - 1);
  // The added sectors' FAT entries must lie in the one FAT sector the file really holds.
  if (image.sector_size != 512 || image.bytes.size() % 512 != 0 || image.fat_sectors.size() != 1 ||
      difat + header_slots >= 128) {
    // Exits instead of returning, so no malformed seed is ever written.
    std::fprintf(stderr, "make_fuzz_seeds: image too large for with_difat_sector\n");
    std::exit(1);
  }
  // Slot 0 still names the image's one real FAT sector. Slots 1 to 108 name difat+1 to difat+108.
  for (std::uint32_t slot = 1; slot < header_slots; ++slot) {
    image.put_u32(header_difat_offset + 4 * slot, difat + slot);
  }
  const std::size_t difat_offset = image.sector_offset(difat);
  image.put_u32(difat_offset, difat + header_slots);  // the 110th FAT sector
  // Entries 1 to 126 are free. The last entry, at byte 508, is the link to a next DIFAT sector and
  // is set just below.
  for (std::size_t entry = 1; entry < 127; ++entry) {
    image.put_u32(difat_offset + 4 * entry, free_sector);
  }
  image.put_u32(difat_offset + 4 * 127, end_of_chain);  // no further DIFAT sector
  // The FAT marks the DIFAT sector as such, and each of the 109 added sectors as a FAT sector. All
  // of these indices are at most 127, which the check above guarantees: with difat = 18 the
  // highest is 18 + 109 = 127, while difat = 19 would give 128 and is refused.
  image.put_u32(image.fat_entry_offset(difat), difat_sector);
  for (std::uint32_t k = 1; k <= header_slots; ++k) {
    image.put_u32(image.fat_entry_offset(difat + k), fat_sector);
  }
  // One real FAT sector plus the 109 added ones makes 110.
  image.put_u32(header_fat_sector_count_offset, header_slots + 1);
  image.put_u32(header_first_difat_sector_offset, difat);
  image.put_u32(header_difat_sector_count_offset, 1);
  return image;
}

// Every seed is built in memory and in the same way on each run, so check mode can compare the
// rebuilt bytes against the files on disk.
std::vector<Seed> make_seeds() {
  std::vector<Seed> seeds;
  // Builds the compound file from the node tree. Without options it uses `CfbOptions{}`, which is
  // what all the v3 seeds rely on.
  const auto add = [&](std::string directory, std::string name, const CfbNode& root,
                       CfbOptions options = {}) {
    seeds.push_back({std::move(directory), std::move(name), build_cfb(root, options).bytes});
  };
  const CfbOptions v4{.major_version = 4};

  // Libraries.
  add("schlib", "v3_mini_resistor.SchLib", library({component("RES", resistor_data())}));
  add("schlib", "v4_mini_resistor.SchLib", library({component("RES", resistor_data())}), v4);
  // 100 pins put this Data stream past 4096 bytes, per the comment on `many_pins_data`.
  add("schlib", "v3_regular_many_pins.SchLib", library({component("J1", many_pins_data(100))}));
  add("schlib", "v4_regular_many_pins.SchLib", library({component("J1", many_pins_data(100))}), v4);
  add("schlib", "v3_unusual_records.SchLib", library({component("U\xC3\x9C", unusual_data())}));
  // This library mixes several storages: FileVersionInfo and Library storages, a storage name
  // beginning with byte 0x01, and a storage whose stream is spelled "data" in lower case next to a
  // two-byte PinFrac stream.
  add("schlib", "v3_several_components.SchLib",
      library({storage("FileVersionInfo", {stream("Data", "|VERSION=1\0"sv)}),
               storage("Library", {stream("Data", resistor_data())}),
               storage("\x01Hidden", {stream("Data", resistor_data())}),
               component("RES", resistor_data()), component("CAP", many_pins_data(3)),
               component("R1", unusual_data()),
               storage("LED", {stream("data", resistor_data()), stream("PinFrac", "\0\0"sv)})}));
  // The same kind of four-component library, built with the chain sibling shape instead of the
  // default.
  add("schlib", "v3_chain_siblings.SchLib",
      library({component("C1", resistor_data()), component("C2", many_pins_data(2)),
               component("C3", resistor_data()), component("C4", resistor_data())}),
      {.shape = SiblingShape::chain});
  // Pushed directly rather than through `add`, because the built image must be patched first.
  // Twenty pins keep the image small enough to pass the size test in `with_difat_sector`.
  seeds.push_back({"schlib", "v3_difat_sector.SchLib",
                   with_difat_sector(build_cfb(library({component("RES", many_pins_data(20))})))
                       .bytes});
  // The first storage has no Data stream, and a valid component follows it.
  add("schlib", "v3_no_data_stream.SchLib",
      library({storage("EMPTY", {stream("Other", "x"sv)}), component("LATER", resistor_data())}));
  // The component's Data stream has zero bytes.
  add("schlib", "v3_empty_data.SchLib", library({component("E", {})}));
  // The root is assembled by hand because the FileHeader needs FontIdCount, per-font entries and
  // SystemFont.
  add("schlib", "v3_drawn_gate.SchLib",
      storage("", {stream("FileHeader",
                          DataStream{}
                              .property("|HEADER=Schematic Library|Weight=1|FontIdCount=3"
                                        "|Size1=10|FontName1=Times New Roman|Size2=8"
                                        "|FontName2=Arial|Bold2=T|Italic3=T"
                                        "|%UTF8%FontName3=\xC3\x84rial|SystemFont=2\0"sv)
                              .bytes),
                   stream("Storage", "|HEADER=Icon storage\0"sv),
                   component("NAND2", gate_data()), component("RES", resistor_data())}));

  // Images in the library's storage of embedded files: a small BMP, one whose stored bytes do
  // not inflate, and one named by no file.
  const auto image = [](int x, std::string_view name) {
    // Gives a RECORD=30 box 20 wide and 10 tall starting at x, so x = 30 yields Location.X=30 and
    // Corner.X=50. The trailing '\0' is a char, so it is appended as the record's terminator.
    return "|RECORD=30|OwnerPartId=1|Location.X=" + std::to_string(x) +
           "|Location.Y=0|Corner.X=" + std::to_string(x + 20) +
           "|Corner.Y=10|KeepAspect=T|EmbedImage=T|FileName=" + std::string(name) + '\0';
  };
  // A 4 by 2 image with 8 bits per pixel and two palette entries. Columns 0 and 1 use index 0,
  // columns 2 and 3 use index 1.
  const std::vector<std::uint8_t> bmp = test_support::bmp_file(
      {.width = 4, .height = 2, .bits = 8, .palette = {0xFF0000, 0x0000FF}},
      [](int x, int) { return x < 2 ? 0U : 1U; });
  // The storage keys repeat the first two records' FileName strings exactly. "none.jpg" has no key
  // at all.
  seeds.push_back({"schlib", "v4_embedded_image.SchLib",
                   test_support::library_with_storage(
                       {image(0, "C:\\logo.bmp"), image(30, "C:\\bad.png"), image(60, "none.jpg")},
                       test_support::image_storage(
                           {{"C:\\logo.bmp", test_support::zlib_stored(bmp)},
                            {"C:\\bad.png", {0x78, 0x9C, 0x01}}}))});

  // The pin streams beside a component's Data, one entry of each, and an entry that does not
  // inflate (a zlib header and no more).
  const test_support::PinRecord pin{.owner_part = 1, .conglomerate = test_support::conglomerate_points_left,
                                    .length = 20, .x = -30, .name = "GPIO", .number = "1"};
  const auto fractions = std::vector<std::uint8_t>{0x52, 0x7A, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto text_data = test_support::pin_stream("PinTextData", {{0, {0x11, 0x20, 0xA1, 0x07, 0, 0x01, 0, 0, 0, 0, 0, 0}}});
  auto damaged = test_support::stored_entries("PinWideText", {{"0", {0x78, 0x9C}}});
  // Every stream entry is keyed 0, the index of the single pin. PinWideText comes from
  // `stored_entries` rather than `pin_stream`. The u prefix makes the property texts UTF-16
  // (char16_t) literals.
  seeds.push_back({"schlib", "v4_pin_streams.SchLib",
                   test_support::library_with_pin_streams(
                       {pin},
                       {{"PinFrac", test_support::pin_stream("PinFrac", {{0, fractions}})},
                        {"PinTextData", text_data},
                        {"PinWideText", damaged},
                        {"PinFunctionData",
                         test_support::pin_stream(
                             "PinFunctionData",
                             {{0, test_support::pin_property_text(
                                      u"|PINDEFINEDFUNCTIONSCOUNT=2|PINDEFINEDFUNCTION1=SDA"
                                      u"|PINDEFINEDFUNCTION2=TX")}})},
                        {"PinPackageLength",
                         test_support::pin_stream(
                             "PinPackageLength",
                             {{0, test_support::pin_property_text(u"|PINPACKAGELENGTH=5")}})},
                        {"PinSymbolLineWidth",
                         test_support::pin_stream(
                             "PinSymbolLineWidth",
                             {{0, test_support::pin_property_text(u"|SYMBOL_LINEWIDTH=2")}})}})});

  // Picture files as they are, for the decoders behind embedded images: BMP of a palette, of
  // 24 bits top row first and of bit fields with alpha.
  const auto gradient = [](int x, int y) { return static_cast<std::uint32_t>(x * 40 + y * 7); };
  // Indices cycle through the four palette colours by (x + y) % 4, so (4, 2) gives 2. A row of 5
  // pixels at 4 bits is 20 bits, which is 3 bytes and then padded to 4 under the BMP row rule.
  seeds.push_back({"schlib", "picture_palette.bmp",
                   test_support::bmp_file({.width = 5, .height = 3, .bits = 4,
                                           .palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}},
                                          [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 4); })});
  // The gradient gives x*40 + y*7, so (2, 1) gives 87. Across these small images it never passes
  // 87.
  seeds.push_back({"schlib", "picture_top_down.bmp",
                   test_support::bmp_file({.width = 3, .height = 2, .top_down = true}, gradient)});
  seeds.push_back({"schlib", "picture_bit_fields.bmp",
                   test_support::bmp_file({.width = 2, .height = 2, .bits = 32, .compression = 3,
                                           .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
                                          gradient)});

  // Compound files: streams at every size boundary, nested storages, and a wide directory.
  const std::vector<std::uint8_t> bytes_63(63, 0x41);
  const std::vector<std::uint8_t> bytes_64(64, 0x42);
  const std::vector<std::uint8_t> bytes_4095(4095, 0x43);
  const std::vector<std::uint8_t> bytes_4096(4096, 0x44);
  // A lambda, so that each `add` call gets a fresh tree of its own.
  const auto sized_streams = [&] {
    return std::vector<CfbNode>{
        stream("empty", std::vector<std::uint8_t>{}), stream("s63", bytes_63),
        stream("s64", bytes_64), stream("s4095", bytes_4095), stream("s4096", bytes_4096),
        storage("mini", {stream("Data", bytes_63)}), storage("regular", {stream("Data", bytes_4096)})};
  };
  add("cfb", "v3_sized_streams.cfb", storage("", sized_streams()));
  add("cfb", "v4_sized_streams.cfb", storage("", sized_streams()), v4);
  // Three storages deep, plus a Data stream beside the inner storage and two root streams with
  // non-ASCII names.
  const CfbNode nested =
      storage("", {storage("a", {storage("b", {storage("c", {stream("Data", "deep"sv)})}),
                                 stream("Data", bytes_64)}),
                   stream("\xE2\x84\xAA", "kelvin"sv), stream("\xC3\x9F", "sharp s"sv)});
  add("cfb", "v3_nested_storages.cfb", nested);
  std::vector<CfbNode> wide;
  // Forty sibling storages, each holding a one-record Data stream, make the directory wide.
  for (int i = 0; i < 40; ++i) {
    wide.push_back(storage("S" + std::to_string(i), {stream("Data", "|RECORD=1\0"sv)}));
  }
  add("cfb", "v3_wide_directory.cfb", storage("", wide));
  add("cfb", "v3_chain_directory.cfb", storage("", wide), {.shape = SiblingShape::chain});
  // The same DIFAT patch applied to a plain compound file instead of a library.
  seeds.push_back({"cfb", "v3_difat_sector.cfb", with_difat_sector(build_cfb(nested)).bytes});
  // FAT sectors listed in a DIFAT sector while header slots are free: refused.
  add("cfb", "v3_difat_header_not_full.cfb", storage("", sized_streams()),
      {.header_difat_slots = 0});
  // KiCad symbol libraries: every item kind, units, body styles and a derived symbol in KiCad 6's
  // syntax, and KiCad 9's "(hide yes)", text boxes and colour fills.
  const auto text_seed = [&](std::string name, std::string_view text) {
    seeds.push_back({"kicad", std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())});
  };
  // The raw string keeps its newlines and indentation byte for byte. Re-indenting this text
  // therefore changes the seed, and --check then reports it as different.
  text_seed("kicad6_items.kicad_sym", R"kicad((kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)
  (symbol "G" (pin_names (offset 1.016) hide) (in_bom yes) (on_board yes)
    (property "Reference" "U" (id 0) (at 0 5.08 0) (effects (font (size 1.27 1.27)) (justify left)))
    (property "Value" "G" (id 1) (at 0 -5.08 90) (effects (font (size 1.27 1.27))))
    (property "Footprint" "Package_SO:SOIC-14" (id 2) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (property "ki_description" "quad gate" (id 3) (at 0 0 0) (effects (font (size 1.27 1.27)) hide))
    (symbol "G_0_1" (rectangle (start -2.54 2.54) (end 2.54 -2.54) (stroke (width 0.254) (type default) (color 0 0 0 0)) (fill (type background))))
    (symbol "G_1_1"
      (arc (start 0 2.54) (mid 2.54 0) (end 0 -2.54) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))
      (circle (center 0 0) (radius 0.635) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type outline)))
      (polyline (pts (xy 0 0) (xy 1.27 1.27) (xy 0 1.27) (xy 0 0)) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type outline)))
      (bezier (pts (xy 0 0) (xy 1 1) (xy 2 1) (xy 3 0)) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none)))
      (text "A|B" (at 0 0 900) (effects (font (size 1.27 1.27))))
      (pin input inverted_clock (at -5.08 0 0) (length 2.54) (name "~{CLK}" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27)))))
      (pin output edge_clock_high (at 5.08 0 180) (length 2.54) hide (name "Q" (effects (font (size 1.27 1.27)))) (number "2" (effects (font (size 1.27 1.27))))))
    (symbol "G_1_2" (pin input line (at -5.08 0 0) (length 2.54) (name "A" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))
    (symbol "G_2_1" (pin power_in line (at 0 7.62 270) (length 2.54) (name "VCC" (effects (font (size 1.27 1.27)))) (number "14" (effects (font (size 1.27 1.27)))))))
  (symbol "G2" (extends "G") (property "Reference" "IC" (id 0) (at 0 0 0) (effects (font (size 1.27 1.27)))))
))kicad");
  // Inside a raw string, "\n" in the text box is a backslash followed by n, not a newline.
  text_seed("kicad9_items.kicad_sym", R"kicad((kicad_symbol_lib (version 20241209) (generator "kicad_symbol_editor") (generator_version "9.0")
  (symbol "P" (power) (pin_numbers (hide yes)) (pin_names (offset 0) (hide yes)) (exclude_from_sim no) (in_bom yes) (on_board yes)
    (property "Reference" "#PWR" (at 0 -3.81 0) (hide yes) (effects (font (size 1.27 1.27))))
    (property "Description" "Power symbol" (at 0 0 0) (hide yes) (effects (font (size 1.27 1.27))))
    (symbol "P_0_1"
      (text_box "two\nlines" (at -2.54 2.54 0) (size 5.08 2.54) (margins 0.9525 0.9525 0.9525 0.9525) (stroke (width 0) (type dash)) (fill (type color) (color 255 0 0 1)) (effects (font (size 1.27 1.27)) (justify left top))))
    (symbol "P_1_1" (pin power_in line (at 0 0 90) (length 0) (hide yes) (name "VCC" (effects (font (size 1.27 1.27)))) (number "1" (effects (font (size 1.27 1.27))))))
    (embedded_fonts no))
)
)kicad");
  return seeds;
}

// `assign` replaces whatever the buffer held before, so `check` can reuse one vector for every
// seed. Reaching end of file sets eof, not bad, so only a real read error or an open failure
// returns false.
bool read_file(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// `trunc` replaces any older seed outright. The stream state after `write` reports a failed write.
bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The regular files in the seed directories that are not seeds.
std::vector<fs::path> stray_files(const fs::path& corpus, const std::vector<Seed>& seeds) {
  std::set<fs::path> expected;
  std::set<std::string> directories;
  for (const auto& seed : seeds) {
    expected.insert(corpus / seed.directory / seed.name);
    directories.insert(seed.directory);
  }
  std::vector<fs::path> strays;
  for (const auto& directory : directories) {
    std::error_code error;
    // The error_code overloads never throw. A missing directory, or any error while iterating,
    // simply ends that directory's scan with no strays from it.
    for (fs::directory_iterator it(corpus / directory, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error) && !expected.contains(it->path())) strays.push_back(it->path());
    }
  }
  return strays;
}

// Counts every problem before reporting, so one run lists all the missing, changed and extra
// files.
int check(const fs::path& corpus, const std::vector<Seed>& seeds) {
  int stale = 0;
  std::vector<std::uint8_t> bytes;
  for (const auto& seed : seeds) {
    const fs::path path = corpus / seed.directory / seed.name;
    // A file that cannot be read and a file whose bytes differ both count as stale and get the
    // same message.
    if (!read_file(path, bytes) || bytes != seed.bytes) {
      std::fprintf(stderr, "make_fuzz_seeds: missing or different: %s\n", path.c_str());
      ++stale;
    }
  }
  for (const auto& path : stray_files(corpus, seeds)) {
    std::fprintf(stderr, "make_fuzz_seeds: not a generated seed: %s\n", path.c_str());
    ++stale;
  }
  if (stale != 0) {
    std::fprintf(stderr, "make_fuzz_seeds: the corpus is stale; rebuild the fuzz_seeds target\n");
    return 1;
  }
  std::printf("%zu seeds are current\n", seeds.size());
  return 0;
}

// Stops at the first seed it cannot write and returns 1 before touching any strays. Stray removal
// ignores errors. `create_directories` on a directory that already exists is not an error.
int write(const fs::path& corpus, const std::vector<Seed>& seeds) {
  for (const auto& seed : seeds) {
    std::error_code error;
    fs::create_directories(corpus / seed.directory, error);
    const fs::path path = corpus / seed.directory / seed.name;
    if (error || !write_file(path, seed.bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // Runs only after every seed is in place, so removal can never catch a file that is about to be
  // written.
  for (const auto& path : stray_files(corpus, seeds)) {
    std::error_code error;
    fs::remove(path, error);
  }
  std::printf("wrote %zu seeds into %s\n", seeds.size(), corpus.c_str());
  return 0;
}

}  // namespace

// `arguments` leaves out the program name. A single argument that does not start with '-' is taken
// as the corpus, so a lone "--check" falls through to the usage message. The exit status is 0 on
// success, 1 on failure and 2 on a usage error.
int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && !arguments[0].starts_with('-')) {
    return write(arguments[0], make_seeds());
  }
  if (arguments.size() == 2 && arguments[0] == "--check") return check(arguments[1], make_seeds());
  std::fprintf(stderr, "usage: make_fuzz_seeds [--check] <corpus-dir>\n");
  return 2;
}
