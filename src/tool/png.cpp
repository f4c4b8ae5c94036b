/*
 * Turns SVG text into PNG file bytes. svg_to_png first rejects input whose byte count or rough
 * element count is over the limits, then has librsvg parse it and draw it, scaled so its longer
 * side is `longer_side` pixels, onto a cairo ARGB32 surface, which is painted white first when
 * asked. encode_png then reads the surface's pixels, undoes cairo's premultiplied alpha, applies
 * the Sub filter to each row, compresses with libdeflate, and wraps the result in IHDR, IDAT and
 * IEND chunks. The release functors let unique_ptr free each library object on every return path,
 * and every error begins "render PNG: ".
 */
#include "png.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

// The PNG file: the signature, then chunks of a big-endian length, a type, the data and the
// CRC-32 of type and data.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::uint8_t png_bit_depth = 8;
constexpr std::uint8_t png_colour_type_rgb = 2;
constexpr std::uint8_t png_colour_type_rgba = 6;
constexpr std::uint8_t png_filter_sub = 1;  // each byte less the same channel's byte to its left
constexpr int rgba_bytes = 4;

// Most significant byte first, as PNG stores lengths, sizes and CRCs; 300 becomes 00 00 01 2C.
void append_big_endian(std::string& out, std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, sizeof bytes);
}

// The CRC covers the type and the data but not the length, so type_at marks where the type starts
// in `out`.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_big_endian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out += type;
  out += data;
  append_big_endian(out, libdeflate_crc32(0, out.data() + type_at, out.size() - type_at));
}

struct CompressorRelease {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

/// The compression level: the fastest, whose output is still a small part of the raw image.
constexpr int deflate_level = 1;

/// The surface as a PNG file image: 8-bit RGBA, alpha not premultiplied (RGB when the surface
/// is `opaque`), each row with the Sub filter and the whole deflated at the fastest level, which
/// costs a small part of what the general-purpose writer's best compression costs.
std::expected<std::string, altium_schlib::Error> encode_png(cairo_surface_t* surface,
                                                            bool opaque) {
  // Flushed so that pending drawing reaches the pixel memory before it is read directly below.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  // A surface in an error state can have no data, so this is checked before any pixel is read.
  if (pixels == nullptr || width <= 0 || height <= 0) return failure("cairo made no image");

  const std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor(
      libdeflate_alloc_compressor(deflate_level));
  if (!compressor) return failure("out of memory");
  // After the white paint every pixel's alpha is 255, so the alpha channel is dropped and only
  // three bytes per pixel are kept.
  const std::size_t channels = opaque ? 3 : rgba_bytes;
  // Each row starts with one filter-type byte: a 100-pixel RGBA row takes 401 bytes.
  const auto row_size = static_cast<std::size_t>(width) * channels + 1;
  std::string filtered(row_size * static_cast<std::size_t>(height), '\0');
  for (int y = 0; y < height; ++y) {
    // Rows are found through the stride, which can be larger than width times four.
    const auto* source = reinterpret_cast<const std::uint32_t*>(
        pixels + static_cast<std::ptrdiff_t>(y) * stride);
    auto* target =
        reinterpret_cast<unsigned char*>(filtered.data()) + static_cast<std::size_t>(y) * row_size;
    target[0] = png_filter_sub;
    // Zero at each row's start, because the Sub filter treats bytes left of the first pixel as
    // zero.
    std::array<unsigned char, rgba_bytes> left{};
    for (int x = 0; x < width; ++x) {
      // Cairo keeps 0xAARRGGBB in native order with the colour premultiplied by alpha.
      const std::uint32_t argb = source[x];
      const unsigned alpha = argb >> 24;
      std::array<unsigned char, rgba_bytes> rgba{};
      // Alpha 255 needs no division; alpha 0 leaves rgba all zeros, which is transparent black.
      if (alpha == 255) {
        rgba = {static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                static_cast<unsigned char>(argb), 255};
      } else if (alpha != 0) {
        for (int channel = 0; channel < 3; ++channel) {
          // A shift of 16, 8 or 0 picks red, green or blue out of 0xAARRGGBB.
          const unsigned premultiplied = argb >> (16 - 8 * channel) & 0xFFU;
          // Rounded division undoes premultiplication: premultiplied 64 at alpha 128 gives (16320
          // + 64) / 128 = 128.
          rgba[static_cast<std::size_t>(channel)] =
              static_cast<unsigned char>((premultiplied * 255 + alpha / 2) / alpha);
        }
        rgba[3] = static_cast<unsigned char>(alpha);
      }
      // For opaque output only the first three channels are written and rgba[3] is ignored.
      for (std::size_t channel = 0; channel < channels; ++channel) {
        // The difference wraps modulo 256, as PNG expects: 10 less 250 is stored as 16.
        target[1 + static_cast<std::size_t>(x) * channels + channel] =
            static_cast<unsigned char>(rgba[channel] - left[channel]);
      }
      // Holds the unfiltered bytes, since Sub subtracts the original left byte and not the
      // filtered one.
      left = rgba;
    }
  }
  // Sized to the worst case so the compressor cannot run out of room; a result of zero means it
  // failed.
  std::string compressed(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()), '\0');
  const std::size_t compressed_size = libdeflate_zlib_compress(
      compressor.get(), filtered.data(), filtered.size(), compressed.data(), compressed.size());
  if (compressed_size == 0) return failure("the image did not compress");
  compressed.resize(compressed_size);

  std::string header;
  append_big_endian(header, static_cast<std::uint32_t>(width));
  append_big_endian(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(png_bit_depth);
  header += static_cast<char>(opaque ? png_colour_type_rgb : png_colour_type_rgba);
  header += std::string_view("\0\0\0", 3);  // deflate, adaptive filtering, no interlace

  std::string png;
  // Each of the three chunks adds 12 bytes for its length, type and CRC.
  png.reserve(png_signature.size() + 3 * 12 + header.size() + compressed.size());
  png += png_signature;
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", compressed);
  append_chunk(png, "IEND", "");
  return png;
}

}  // namespace

std::expected<std::string, altium_schlib::Error> svg_to_png(std::string_view svg,
                                                           int longer_side, Background background) {
  // Checked before librsvg sees the SVG: its time and memory grow with the elements, and it ends
  // the process when memory runs out.
  if (svg.size() > largest_png_svg_bytes) {
    return failure("too large to draw (" + std::to_string(svg.size()) +
                   " bytes of SVG; the most is " + std::to_string(largest_png_svg_bytes) + ")");
  }
  std::size_t elements = 0;
  // Every '<' that is not followed by '/' is counted, so comments and declarations count as
  // elements too, and a '<' in the last byte is not counted.
  for (std::size_t at = svg.find('<'); at != std::string_view::npos; at = svg.find('<', at + 1)) {
    if (at + 1 < svg.size() && svg[at + 1] != '/') ++elements;
  }
  if (elements > largest_png_element_count) {
    return failure("too large to draw (" + std::to_string(elements) + " elements; the most is " +
                   std::to_string(largest_png_element_count) + ")");
  }

  GError* raw_error = nullptr;
  const std::unique_ptr<RsvgHandle, GObjectRelease> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
  const std::unique_ptr<GError, GErrorRelease> error(raw_error);
  // librsvg's own message is used when it gives one.
  if (!handle) return failure(error ? error->message : "librsvg refused the SVG");

  // The renderer always writes width and height in pixels on the root element.
  gdouble svg_width = 0;
  gdouble svg_height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_width, &svg_height) ||
      !(svg_width > 0) || !(svg_height > 0)) {
    return failure("the SVG has no size in pixels");
  }
  // A 400 by 200 SVG with longer_side 800 gives scale 2 and an 800 by 400 image; max keeps a thin
  // side at one pixel when it would round to zero.
  const double scale = longer_side / std::max(svg_width, svg_height);
  const int width = std::max(1, static_cast<int>(std::lround(svg_width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(svg_height * scale)));

  const std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return failure(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  {
    // The context is released at the end of this block, before encode_png reads the surface.
    const std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    if (background == Background::white) {
      cairo_set_source_rgb(context.get(), 1, 1, 1);
      cairo_paint(context.get());
    }
    // The viewport covers the whole surface, so the document is scaled to fill it.
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GError* raw_render_error = nullptr;
    const bool drawn =
        rsvg_handle_render_document(handle.get(), context.get(), &viewport, &raw_render_error);
    const std::unique_ptr<GError, GErrorRelease> render_error(raw_render_error);
    if (!drawn) return failure(render_error ? render_error->message : "librsvg could not draw");
    // Cairo keeps drawing errors on the context instead of returning them from each call, so this
    // is checked once after the render.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      return failure(cairo_status_to_string(cairo_status(context.get())));
    }
  }

  // A white background gives opaque RGB output; a transparent one gives RGBA.
  return encode_png(surface.get(), background == Background::white);
}

}  // namespace companion
