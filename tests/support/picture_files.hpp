// Picture files built in code for the tests of embedded images: BMP files of any depth, layout
// and masks, their pixels given by a function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

/// What a BMP file states.
struct BmpLayout {
  int width = 0;
  int height = 0;  // the picture's height; stored negated when `top_down`
  bool top_down = false;  // rows stored top row first
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;  // 0: plain, 1: RLE8, 3: bit fields
  std::vector<std::uint32_t> palette{};  // 0x00RRGGBB, for 8 bits or fewer
  std::vector<std::uint32_t> masks{};    // after the 40-byte header, for bit fields
};

/// A BMP file: the 14-byte file header, a 40-byte information header, the masks, the palette
/// and the rows, each padded to 4 bytes. `value(x, y)` (y from the top) is a pixel's stored
/// value: a palette index, or its bits (0xRRGGBB for 24 bits).
inline std::vector<std::uint8_t> bmp_file(const BmpLayout& layout,
                                          const std::function<std::uint32_t(int, int)>& value) {
  std::vector<std::uint8_t> out;
  const auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8U));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFFU);
    u16(v >> 16U);
  };
  const std::size_t row_size = (static_cast<std::size_t>(layout.width) * layout.bits + 31) / 32 * 4;
  const std::size_t offset = 14 + 40 + 4 * (layout.masks.size() + layout.palette.size());
  out.push_back('B');
  out.push_back('M');
  u32(static_cast<std::uint32_t>(offset + row_size * static_cast<std::size_t>(layout.height)));
  u32(0);
  u32(static_cast<std::uint32_t>(offset));
  u32(40);
  u32(static_cast<std::uint32_t>(layout.width));
  u32(static_cast<std::uint32_t>(layout.top_down ? -layout.height : layout.height));
  u16(1);
  u16(layout.bits);
  u32(layout.compression);
  u32(0);  // image size
  u32(2835);  // 72 dpi
  u32(2835);
  u32(static_cast<std::uint32_t>(layout.palette.size()));
  u32(0);
  for (const std::uint32_t mask : layout.masks) u32(mask);
  for (const std::uint32_t colour : layout.palette) u32(colour);
  for (int row = 0; row < layout.height; ++row) {
    const int y = layout.top_down ? row : layout.height - 1 - row;
    std::vector<std::uint8_t> bytes(row_size, 0);
    for (int x = 0; x < layout.width; ++x) {
      const std::uint32_t v = value(x, y);
      const std::size_t bit = static_cast<std::size_t>(x) * layout.bits;
      if (layout.bits < 8) {
        bytes[bit / 8] |= static_cast<std::uint8_t>(v << (8 - layout.bits - bit % 8));
      } else {
        for (std::size_t i = 0; i < layout.bits / 8U; ++i) {
          bytes[bit / 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace test_support
