// A drawing painted by the companion's cairo canvas onto a white square image, for tests that
// look for ink where it belongs.
#pragma once

#include <cairo.h>

#include <gtest/gtest.h>

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "companion/png/cairo_canvas.hpp"
#include "support/cairo_image.hpp"

namespace test_support {

/// `drawing` fitted into a white `size` × `size` image of `format`.
inline Surface draw_with_cairo(const altium_schlib::Drawing& drawing, int size,
                               cairo_format_t format = CAIRO_FORMAT_ARGB32) {
  Surface surface(cairo_image_surface_create(format, size, size));
  cairo_t* context = cairo_create(surface.get());
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_paint(context);
  {
    companion::CairoCanvas canvas(context, size, size);
    altium_schlib::draw_drawing(drawing, canvas);
    EXPECT_FALSE(canvas.error());
  }
  cairo_destroy(context);
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace test_support
