#include "png.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace companion {
namespace {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

std::unexpected<altium_schlib::Error> failure(std::string_view cause) {
  return std::unexpected(altium_schlib::Error{"render PNG: " + std::string(cause)});
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<std::string, altium_schlib::Error> svg_to_png(std::string_view svg,
                                                           int longer_side) {
  GError* raw_error = nullptr;
  const std::unique_ptr<RsvgHandle, GObjectRelease> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
  const std::unique_ptr<GError, GErrorRelease> error(raw_error);
  if (!handle) return failure(error ? error->message : "librsvg refused the SVG");

  // The renderer always writes width and height in pixels on the root element.
  gdouble svg_width = 0;
  gdouble svg_height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_width, &svg_height) ||
      !(svg_width > 0) || !(svg_height > 0)) {
    return failure("the SVG has no size in pixels");
  }
  const double scale = longer_side / std::max(svg_width, svg_height);
  const int width = std::max(1, static_cast<int>(std::lround(svg_width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(svg_height * scale)));

  const std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return failure(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  {
    const std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GError* raw_render_error = nullptr;
    const bool drawn =
        rsvg_handle_render_document(handle.get(), context.get(), &viewport, &raw_render_error);
    const std::unique_ptr<GError, GErrorRelease> render_error(raw_render_error);
    if (!drawn) return failure(render_error ? render_error->message : "librsvg could not draw");
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      return failure(cairo_status_to_string(cairo_status(context.get())));
    }
  }

  std::string png;
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), append_to_string, &png);
  if (status != CAIRO_STATUS_SUCCESS) return failure(cairo_status_to_string(status));
  return png;
}

}  // namespace companion
