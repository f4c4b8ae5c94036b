// Images in the tests, held and read with cairo: an owned surface, a PNG file read back, one
// pixel, and the pixels near a colour.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace test_support {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

/// The PNG file at `path` as an image surface; cairo_surface_status says whether it was read.
inline Surface read_png(const std::string& path) {
  return Surface(cairo_image_surface_create_from_png(path.c_str()));
}

/// The pixel at (x, y) as 0xAARRGGBB, not premultiplied for opaque pixels.
inline std::uint32_t pixel(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

/// The number of pixels within `tolerance` per channel of the colour 0xRRGGBB.
inline int count_pixels_near(cairo_surface_t* image, std::uint32_t colour, int tolerance) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool near = true;
      for (int shift : {0, 8, 16}) {
        const int got = static_cast<int>(pixel(image, x, y) >> shift & 0xFF);
        const int want = static_cast<int>(colour >> shift & 0xFF);
        near = near && std::abs(got - want) <= tolerance;
      }
      count += near ? 1 : 0;
    }
  }
  return count;
}

}  // namespace test_support
