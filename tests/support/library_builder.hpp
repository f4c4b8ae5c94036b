// Whole libraries built in code, each a compound file with components of pins: the one home of
// the tests' libraries with pins, on the record builder's pin records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// A library whose one component `name` has `left` pins on the left and `right` on the right.
[[nodiscard]] std::vector<std::uint8_t> library_with_pins(const std::string& name, int left,
                                                          int right);
/// A library of three component storages, listed in the compound file's name order: "QX" (no
/// pins, so the first component cannot be drawn), "U1" (2 pins) and "U2" (3 pins), with the
/// full names "Empty part", "Op Amp" and "Comparator" from the SectionKeys stream.
[[nodiscard]] std::vector<std::uint8_t> library_of_three();

/// A library whose component has no pin record ("no pins parsed from component EMPTY").
[[nodiscard]] std::vector<std::uint8_t> library_without_pins();

/// A component of `library_of_components`: its storage name, full name (in SectionKeys when it
/// differs), description and pins (name, designator), all on the left; or a storage without a
/// Data stream, which no output can be made of.
struct TestComponent {
  std::string storage_name;
  std::string full_name;
  std::string description{};
  std::vector<std::pair<std::string, std::string>> pins{};
  bool without_data = false;
  int parts = 1;  // with more than one, pin i belongs to part 1 + i % parts
  int display_modes = 1;
};

/// A library holding these components, listed in the compound file's name order.
[[nodiscard]] std::vector<std::uint8_t> library_of_components(const std::vector<TestComponent>& components);

}  // namespace test_support
