/*
 * Builds whole schematic-library compound files in memory for tests. Each builder fills DataStream
 * records (property texts and pin records from the record builder), wraps them in stream and
 * storage nodes, and hands the tree to build_cfb, returning its bytes. Every library has a root
 * FileHeader stream and a storage per component holding a Data stream. Some also get a SectionKeys
 * stream mapping full names to storage names, or side streams of stored entries. zlib_stored,
 * stored_entries, pin_stream and pin_property_text lay out the bytes of those side streams, and
 * nothing is kept between calls.
 */
#include "support/library_builder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"

namespace test_support {

using namespace std::literals;

namespace {

// The sv literal keeps the explicit trailing zero in the FileHeader text. The result has one
// component storage `name` holding `data`, built with build_cfb's default options.
std::vector<std::uint8_t> library_of(const std::string& name,
                                     const test_support::DataStream& data) {
  using test_support::storage;
  using test_support::stream;
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          storage(name, {stream("Data", data.bytes)})}))
      .bytes;
}

}  // namespace

std::vector<std::uint8_t> library_with_pins(const std::string& name, int left, int right) {
  test_support::DataStream data;
  // PartCount is 2 for this one-part component, the parts + 1 form that library_of_components also
  // writes.
  data.property("|RECORD=1|LibReference=" + name + "|PartCount=2|\0"s);
  // `number` carries on from the left loop into the right one. With left 2 and right 1, the pins
  // are IN0 "1", IN1 "2" on the left and OUT0 "3" on the right.
  int number = 1;
  for (int i = 0; i < left; ++i, ++number) {
    // Each column starts at y 0 and steps down 10 per pin, so pin i of a side sits at -10 * i.
    data.pin({.conglomerate = test_support::conglomerate_points_left,
              .length = 20,
              .x = -30,
              .y = static_cast<std::int16_t>(-10 * i),
              .name = "IN" + std::to_string(i),
              .number = std::to_string(number)});
  }
  for (int i = 0; i < right; ++i, ++number) {
    data.pin({.conglomerate = test_support::conglomerate_points_right,
              .length = 20,
              .x = 30,
              .y = static_cast<std::int16_t>(-10 * i),
              .name = "OUT" + std::to_string(i),
              .number = std::to_string(number)});
  }
  return library_of(name, data);
}

std::vector<std::uint8_t> library_of_dense_pins(int count, DensePin form, int others, int each) {
  // Builds one Data stream: the component record, then `pins` pin records in the chosen form. It
  // is reused for DENSE and for each extra component.
  const auto data_of = [form](const std::string& name, int pins) {
    DataStream data;
    data.property("|RECORD=1|LibReference=" + name + "|PartCount=2|\0"s);
    // 32 bytes per pin is a whole record's size. The kind-only frames are smaller, so this reserve
    // is then more than needed.
    data.bytes.reserve(data.bytes.size() + static_cast<std::size_t>(pins) * 32);
    const std::uint8_t kind_only[] = {0x02};
    for (int i = 0; i < pins; ++i) {
      if (form == DensePin::kind_only) {
        // Kind-only pins skip the left/right layout entirely, since they carry no coordinates.
        data.frame(kind_only, 0x0100);
        continue;
      }
      // Even pins go left and odd pins go right, so pins 2j and 2j+1 share row j. Rows wrap after
      // 3000, keeping y at -29990 or above, inside std::int16_t.
      const bool left = i % 2 == 0;
      data.pin({.conglomerate = left ? conglomerate_points_left : conglomerate_points_right,
                .length = 20,
                .x = static_cast<std::int16_t>(left ? -30 : 30),
                .y = static_cast<std::int16_t>(-10 * (i / 2 % 3000))});
    }
    return std::move(data.bytes);
  };
  CfbNode root = storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                              storage("DENSE", {stream("Data", data_of("DENSE", count))})});
  // Extra components are named from k: k 0 gives "D0000000" and k 12 gives "D0000012". The 16-byte
  // buffer holds these 8 characters and the terminator.
  for (int k = 0; k < others; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "D%07d", k);
    root.children.push_back(storage(name, {stream("Data", data_of(name, each))}));
  }
  return build_cfb(root).bytes;
}

std::vector<std::uint8_t> library_of_three() {
  using test_support::storage;
  using test_support::stream;
  // These Data streams hold only pin records, with no component record in front. pins(0) leaves
  // QX's stream empty.
  const auto pins = [](int count) {
    test_support::DataStream data;
    for (int i = 0; i < count; ++i) {
      data.pin({.conglomerate = test_support::conglomerate_points_left,
                .length = 20,
                .x = -30,
                .y = static_cast<std::int16_t>(-10 * i),
                .name = "P" + std::to_string(i),
                .number = std::to_string(i + 1)});
    }
    return data.bytes;
  };
  // The s literal keeps the final zero. The keys pair each full name with the storage it lives in.
  const std::string keys =
      "|KeyCount=3|LibRef0=Op Amp|SectionKey0=U1|LibRef1=Comparator|SectionKey1=U2|"
      "LibRef2=Empty part|SectionKey2=QX\0"s;
  return test_support::build_cfb(
             storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                          stream("SectionKeys", test_support::DataStream{}.property(keys).bytes),
                          storage("U1", {stream("Data", pins(2))}),
                          storage("U2", {stream("Data", pins(3))}),
                          storage("QX", {stream("Data", pins(0))})}))
      .bytes;
}

std::vector<std::uint8_t> library_without_pins() {
  // The component record has no LibReference and no pin follows it.
  return library_of("EMPTY", test_support::DataStream{}.property("|RECORD=1|PartCount=1|\0"sv));
}

std::vector<std::uint8_t> library_of_components(const std::vector<TestComponent>& components) {
  using test_support::storage;
  using test_support::stream;
  std::vector<test_support::CfbNode> children = {
      stream("FileHeader", "|HEADER=Schematic Library\0"sv)};
  std::string keys;
  int key_count = 0;
  for (const TestComponent& component : components) {
    test_support::DataStream data;
    // PartCount is one more than the claimed count when one is set, else one more than `parts`.
    // For example, parts 2 gives "PartCount=3", and claimed_parts 1000 gives 1001.
    // DisplayModeCount is written only above 1.
    data.property("|RECORD=1|LibReference=" + component.full_name + "|ComponentDescription=" +
                  component.description + "|PartCount=" +
                  std::to_string((component.claimed_parts > 0 ? component.claimed_parts
                                                               : component.parts) + 1) +
                  (component.display_modes > 1
                       ? "|DisplayModeCount=" + std::to_string(component.display_modes)
                       : std::string()) +
                  "|\0"s);
    std::int16_t y = 0;
    for (std::size_t i = 0; i < component.pins.size(); ++i) {
      const auto& [name, designator] = component.pins[i];
      // With parts 2, pins 0, 1 and 2 get owner parts 1, 2 and 1. A one-part component gives every
      // pin owner 0.
      const auto owner = static_cast<std::int16_t>(component.parts > 1 ? 1 + i % static_cast<std::size_t>(component.parts) : 0);
      data.pin({.owner_part = owner, .conglomerate = test_support::conglomerate_points_left,
                .length = 20, .x = -30, .y = y, .name = name, .number = designator});
      y = static_cast<std::int16_t>(y - 10);
    }
    for (const auto& [name, value] : component.parameters) {
      // Each parameter becomes a RECORD=41 with OwnerPartId=-1, after all the pins.
      data.property("|RECORD=41|OwnerPartId=-1|Name=" + name + "|Text=" + value + "|\0"s);
    }
    if (component.without_data) {
      // The storage is added without children, so it has no Data stream at all.
      children.push_back(storage(component.storage_name));
    } else {
      children.push_back(storage(component.storage_name, {stream("Data", data.bytes)}));
    }
    // Only components whose names differ get a key. key_count numbers those keys 0, 1, ... in
    // input order and skips the others, so KeyCount matches the entries.
    if (component.full_name != component.storage_name) {
      const std::string n = std::to_string(key_count++);
      keys += "|LibRef" + n + "=" + component.full_name + "|SectionKey" + n + "=" +
              component.storage_name;
    }
  }
  // SectionKeys is written only when some key exists: KeyCount first, then every LibRef/SectionKey
  // pair, then the terminating zero.
  if (key_count > 0) {
    children.push_back(stream(
        "SectionKeys",
        test_support::DataStream{}.property("|KeyCount=" + std::to_string(key_count) + keys + "\0"s).bytes));
  }
  return test_support::build_cfb(storage("", std::move(children))).bytes;
}

std::vector<std::uint8_t> library_of_small_components(std::uint32_t count, SiblingShape shape) {
  CfbNode root = storage("");
  // The reserve of count + 1 covers the FileHeader stream plus one storage per component.
  root.children.reserve(count + 1);
  root.children.push_back(stream("FileHeader", "|HEADER=Schematic Library\0"sv));
  for (std::uint32_t k = 0; k < count; ++k) {
    char name[16];
    // k 0 gives "C0000000". Each component has the same single pin "A"/"1" at (-30, 0).
    std::snprintf(name, sizeof name, "C%07u", k);
    DataStream data;
    data.property("|RECORD=1|LibReference="s + name + "|PartCount=2|\0"s);
    data.pin({.conglomerate = conglomerate_points_left, .length = 20, .x = -30, .y = 0,
              .name = "A", .number = "1"});
    root.children.push_back(storage(name, {stream("Data", std::move(data.bytes))}));
  }
  // `shape` is passed to build_cfb, which links the sibling entries.
  return build_cfb(root, {.shape = shape}).bytes;
}

namespace {

// One component's Data stream of `records` property records (each "|RECORD=...|...\0"), with
// one pin so that every output can draw it.
std::vector<std::uint8_t> drawing_library(const std::string& name,
                                          const std::vector<std::string>& records,
                                          const std::vector<std::uint8_t>& image_storage = {}) {
  DataStream data;
  // The component record declares one display mode. The given records follow it, then one pin
  // owned by part 1, so the drawing has something to draw.
  data.property("|RECORD=1|LibReference=" + name + "|PartCount=2|DisplayModeCount=1|\0"s);
  for (const std::string& record : records) data.property(record);
  data.pin({.owner_part = 1, .conglomerate = conglomerate_points_left, .length = 20, .x = -30,
            .y = 0, .name = "A", .number = "1"});
  auto root = storage("", {stream("FileHeader", "|HEADER=Schematic Library\0"sv),
                           storage(name, {stream("Data", std::move(data.bytes))})});
  // The Storage stream sits at the root, beside the component storage, and only when bytes were
  // given.
  if (!image_storage.empty()) root.children.push_back(stream("Storage", image_storage));
  // These drawing libraries are built with major version 4, unlike the default used by library_of
  // and others.
  return build_cfb(root, {.major_version = 4}).bytes;
}

}  // namespace

std::vector<std::uint8_t> library_of_zigzags(int lines, int points) {
  std::vector<std::string> records;
  for (int line = 0; line < lines; ++line) {
    // LineStyle alternates 0 and 1 between consecutive lines.
    std::string record = "|RECORD=6|OwnerPartId=1|LineWidth=3|Color=128|LineStyle=" +
                         std::to_string(line % 2) + "|LocationCount=" + std::to_string(points);
    for (int k = 1; k <= points; ++k) {
      // Across the box and back, 10 mils further down each time (coordinates in 10 mils).
      const int x = k % 2 == 0 ? 0 : 10;
      const int y = (k + line) % 10;
      record += "|X" + std::to_string(k) + "=" + std::to_string(x) + "|Y" + std::to_string(k) +
                "=" + std::to_string(y);
    }
    // The zero is appended because drawing_library passes each record to property as it stands.
    records.push_back(record + '\0');
  }
  return drawing_library("ZIGZAG", records);
}

std::vector<std::uint8_t> library_of_rectangles(int count) {
  std::vector<std::string> records;
  for (int k = 0; k < count; ++k) {
    // Positions repeat every 50 rectangles: k 0 and k 50 both sit at (0,0) with the corner at
    // (100,100).
    const int at = k % 50;
    // The fill colour is k * 2654435 mod 2^24, for example 2654435 for k 1. The unsigned product
    // wraps past 2^32 from k 1619 on. Because 2^32 is a multiple of 2^24, the wrap leaves the
    // colour unchanged.
    records.push_back("|RECORD=14|OwnerPartId=1|Location.X=" + std::to_string(at) +
                      "|Location.Y=" + std::to_string(at) + "|Corner.X=" +
                      std::to_string(at + 100) + "|Corner.Y=" + std::to_string(at + 100) +
                      "|LineWidth=1|Color=128|AreaColor=" + std::to_string(static_cast<unsigned>(k) * 2654435U % 16777216U) +
                      "|IsSolid=T\0");
  }
  return drawing_library("STACK", records);
}

std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> bytes) {
  // 0x7801 is 30721 = 31 * 991, the multiple of 31 that RFC 1950 requires of the two header bytes.
  std::vector<std::uint8_t> out = {0x78, 0x01};  // deflate, 32 KiB window; no dictionary
  std::size_t at = 0;
  // The do-while writes at least one block, so empty input still yields a final block of length 0:
  // 01 00 00 FF FF.
  do {
    // A stored block holds at most 65535 bytes. For 70000 bytes this gives blocks of 65535 and
    // 4465, and only the second sets BFINAL.
    const std::size_t length = std::min<std::size_t>(bytes.size() - at, 0xFFFF);
    const bool last = at + length == bytes.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
    const auto size = static_cast<std::uint16_t>(length);
    // LEN and then its one's complement NLEN, each little-endian. For a length of 5 this is 05 00
    // FA FF.
    for (const std::uint16_t value : {size, static_cast<std::uint16_t>(~size)}) {
      out.push_back(static_cast<std::uint8_t>(value));
      out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < bytes.size());
  // Adler-32 of the bytes, big-endian.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  // Reducing modulo 65521 at each step keeps both sums far below 2^32.
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // b fills the high half and a the low half. For the single byte 0x61, a and b are both 98,
  // giving 0x00620062.
  const std::uint32_t adler = b << 16 | a;
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

std::vector<std::uint8_t> image_storage(const std::vector<EmbeddedFile>& files) {
  return stored_entries("Icon storage", files);
}

std::vector<std::uint8_t> pin_stream(
    std::string_view name, const std::vector<std::pair<int, std::vector<std::uint8_t>>>& entries) {
  std::vector<EmbeddedFile> files;
  // Each entry is named by its pin index in decimal and its bytes are wrapped by zlib_stored.
  for (const auto& [index, bytes] : entries) files.push_back({std::to_string(index), zlib_stored(bytes)});
  return stored_entries(name, files);
}

std::vector<std::uint8_t> pin_property_text(std::u16string_view text) {
  // The count is in bytes, two per UTF-16 unit. u"AB" becomes 04 00 00 00 41 00 42 00.
  const auto size = static_cast<std::uint32_t>(2 * text.size());
  std::vector<std::uint8_t> out;
  for (const int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(size >> shift));
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

std::vector<std::uint8_t> library_with_pin_streams(
    const std::vector<PinRecord>& pins,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) {
  DataStream data;
  // The component record is followed by the pins in the order given.
  data.property("|RECORD=1|LibReference=PINS|PartCount=2|DisplayModeCount=1|\0"s);
  for (const PinRecord& pin : pins) data.pin(pin);
  std::vector<CfbNode> children = {stream("Data", std::move(data.bytes))};
  // The extra streams sit inside the PINS storage, beside Data.
  for (const auto& [name, bytes] : streams) children.push_back(stream(name, bytes));
  // FileHeader goes through DataStream::property here, unlike the bare text the other builders put
  // in it.
  const auto root = storage(
      "", {stream("FileHeader",
                  DataStream{}
                      .property("|HEADER=Schematic Library|FontIdCount=2|Size1=10"
                                "|FontName1=Times New Roman|Size2=6|FontName2=Arial|Bold2=T\0"sv)
                      .bytes),
           storage("PINS", std::move(children))});
  return build_cfb(root, {.major_version = 4}).bytes;
}

std::vector<std::uint8_t> stored_entries(std::string_view name,
                                         const std::vector<EmbeddedFile>& files) {
  std::vector<std::uint8_t> out;
  // Each record has a 4-byte little-endian header: the body length in the low 24 bits and `kind`
  // in the top byte. A 20-byte body of kind 1 gets 14 00 00 01.
  const auto record = [&](std::uint8_t kind, std::span<const std::uint8_t> body) {
    const auto header = static_cast<std::uint32_t>(body.size()) | std::uint32_t{kind} << 24;
    for (const int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(header >> shift));
    out.insert(out.end(), body.begin(), body.end());
  };
  const std::string header =
      "|HEADER=" + std::string(name) + "|Weight=" + std::to_string(files.size()) + '\0';
  record(0, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
  for (const EmbeddedFile& file : files) {
    // The name's length is a single byte, followed by the name's bytes.
    std::vector<std::uint8_t> body = {0xD0, static_cast<std::uint8_t>(file.name.size())};
    body.insert(body.end(), file.name.begin(), file.name.end());
    const auto size = static_cast<std::uint32_t>(file.stored.size());
    for (const int shift : {0, 8, 16, 24}) body.push_back(static_cast<std::uint8_t>(size >> shift));
    body.insert(body.end(), file.stored.begin(), file.stored.end());
    // Each file record has kind 1, one per file in input order.
    record(1, body);
  }
  return out;
}

std::vector<std::uint8_t> library_with_storage(const std::vector<std::string>& records,
                                               const std::vector<std::uint8_t>& storage) {
  return drawing_library("LOGO", records, storage);
}

}  // namespace test_support
