#include "support/library_builder.hpp"

#include <cstddef>
#include <string_view>

#include "support/cfb_builder.hpp"
#include "support/record_builder.hpp"

namespace test_support {

using namespace std::literals;

namespace {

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
  data.property("|RECORD=1|LibReference=" + name + "|PartCount=2|\0"s);
  int number = 1;
  for (int i = 0; i < left; ++i, ++number) {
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

std::vector<std::uint8_t> library_of_three() {
  using test_support::storage;
  using test_support::stream;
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
    data.property("|RECORD=1|LibReference=" + component.full_name + "|ComponentDescription=" +
                  component.description + "|PartCount=" + std::to_string(component.parts + 1) +
                  (component.display_modes > 1
                       ? "|DisplayModeCount=" + std::to_string(component.display_modes)
                       : std::string()) +
                  "|\0"s);
    std::int16_t y = 0;
    for (std::size_t i = 0; i < component.pins.size(); ++i) {
      const auto& [name, designator] = component.pins[i];
      const auto owner = static_cast<std::int16_t>(component.parts > 1 ? 1 + i % static_cast<std::size_t>(component.parts) : 0);
      data.pin({.owner_part = owner, .conglomerate = test_support::conglomerate_points_left,
                .length = 20, .x = -30, .y = y, .name = name, .number = designator});
      y = static_cast<std::int16_t>(y - 10);
    }
    if (component.without_data) {
      children.push_back(storage(component.storage_name));
    } else {
      children.push_back(storage(component.storage_name, {stream("Data", data.bytes)}));
    }
    if (component.full_name != component.storage_name) {
      const std::string n = std::to_string(key_count++);
      keys += "|LibRef" + n + "=" + component.full_name + "|SectionKey" + n + "=" +
              component.storage_name;
    }
  }
  if (key_count > 0) {
    children.push_back(stream(
        "SectionKeys",
        test_support::DataStream{}.property("|KeyCount=" + std::to_string(key_count) + keys + "\0"s).bytes));
  }
  return test_support::build_cfb(storage("", std::move(children))).bytes;
}

}  // namespace test_support
