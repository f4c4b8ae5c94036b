// altium_schlib: the typed model of a component's symbol, as the preview reads it. The symbol
// document (JSON) is a projection of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace altium_schlib {

/// One binary pin record, as the preview reads it.
struct SymbolPin {
  std::string name{};
  std::string number{};
  std::uint8_t conglomerate = 0;  // orientation in its two low bits, then the flags
  std::int64_t length = 0;        // 10-mil units, the stored 16-bit value sign-extended
  std::int64_t x = 0;
  std::int64_t y = 0;
};

/// The body rectangle: the coordinates of the last complete rectangle record.
struct SymbolBody {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

/// What the preview knows of a component. Destroying it allocates nothing.
struct Symbol {
  std::string module_name{};  // the storage name
  std::string description{};
  std::int64_t part_count = 1;  // the file's PartCount: one more than the real parts
  std::vector<SymbolPin> pins{};  // in stream order
  std::optional<SymbolBody> body{};
};

}  // namespace altium_schlib
