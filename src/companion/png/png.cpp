#include "companion/png/png.hpp"

#include <cairo.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "companion/png/cairo_canvas.hpp"
#include "companion/png/text_size_tally.hpp"

namespace companion {
namespace {

struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

std::unexpected<altium_schlib::Error> failure(std::string_view cause) {
  return std::unexpected(altium_schlib::Error{altium_schlib::ErrorCode::render_failed,
                                              "render PNG: " + std::string(cause)});
}

// The PNG file: the signature, then chunks of a big-endian length, a type, the data and the
// CRC-32 of type and data.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::uint8_t png_bit_depth = 8;
constexpr std::uint8_t png_colour_type_rgb = 2;
constexpr std::uint8_t png_colour_type_rgba = 6;
constexpr std::uint8_t png_filter_none = 0;
constexpr int rgba_bytes = 4;

void append_big_endian(std::string& out, std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, sizeof bytes);
}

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

/// Memory beyond the image's own size kept free before drawing begins, for cairo's masks and
/// glyph caches and deflate's output.
constexpr std::size_t drawing_room = std::size_t{16} << 20;

/// The compression level. Level 2 of libdeflate is as fast as level 1 on these images (mostly
/// background, with runs that the longer matches of level 2 take in fewer steps) and smaller.
constexpr int deflate_level = 2;

/// What encoding one image needs besides the image, kept by each thread for its next image: a
/// batch then neither sets up a compressor nor maps fresh pages for every image. Buffers that
/// grew past `kept_bytes` (images of thousands of pixels a side) are let go after use.
struct EncoderScratch {
  std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor;
  std::string rows;        // the filtered rows, as deflated
  std::string compressed;  // deflate's output

  static constexpr std::size_t kept_bytes = std::size_t{16} << 20;
  void trim() {
    if (rows.capacity() > kept_bytes) std::string().swap(rows);
    if (compressed.capacity() > kept_bytes) std::string().swap(compressed);
  }
};

EncoderScratch& encoder_scratch() {
  thread_local EncoderScratch scratch;
  return scratch;
}

/// Makes `buffer` at least `size` bytes long; what it held is not kept.
unsigned char* room(std::string& buffer, std::size_t size) {
  if (buffer.size() < size) {
    buffer.clear();
    buffer.resize(size);
  }
  return reinterpret_cast<unsigned char*>(buffer.data());
}

/// Writes one row of cairo pixels (0xAARRGGBB in native order, colour premultiplied by alpha)
/// as PNG samples: RGB when `opaque`, otherwise RGBA with the colour divided back out.
void write_samples(const std::uint32_t* source, int width, bool opaque, unsigned char* target) {
  if (opaque) {
    for (int x = 0; x < width; ++x, target += 3) {
      const std::uint32_t argb = source[x];
      target[0] = static_cast<unsigned char>(argb >> 16);
      target[1] = static_cast<unsigned char>(argb >> 8);
      target[2] = static_cast<unsigned char>(argb);
    }
    return;
  }
  for (int x = 0; x < width; ++x, target += rgba_bytes) {
    const std::uint32_t argb = source[x];
    const unsigned alpha = argb >> 24;
    if (alpha == 255 || alpha == 0) {
      target[0] = static_cast<unsigned char>(argb >> 16);
      target[1] = static_cast<unsigned char>(argb >> 8);
      target[2] = static_cast<unsigned char>(argb);
    } else {
      for (int channel = 0; channel < 3; ++channel) {
        const unsigned premultiplied = argb >> (16 - 8 * channel) & 0xFFU;
        target[channel] = static_cast<unsigned char>((premultiplied * 255 + alpha / 2) / alpha);
      }
    }
    target[3] = static_cast<unsigned char>(alpha);
  }
}

/// The surface as a PNG file image: 8-bit RGBA, alpha not premultiplied (RGB when the surface
/// is `opaque`), rows unfiltered (runs of background deflate as well so, and take no pass) and
/// deflated at a fast level, a small part of what the general-purpose writer's best compression
/// costs.
std::expected<std::string, altium_schlib::Error> encode_png(cairo_surface_t* surface,
                                                            bool opaque) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (pixels == nullptr || width <= 0 || height <= 0) return failure("cairo made no image");

  EncoderScratch& scratch = encoder_scratch();
  if (!scratch.compressor) scratch.compressor.reset(libdeflate_alloc_compressor(deflate_level));
  if (!scratch.compressor) return failure("out of memory");
  const std::size_t channels = opaque ? 3 : rgba_bytes;
  const auto row_size = static_cast<std::size_t>(width) * channels + 1;
  const std::size_t rows_size = row_size * static_cast<std::size_t>(height);
  unsigned char* rows = room(scratch.rows, rows_size);
  for (int y = 0; y < height; ++y) {
    unsigned char* target = rows + static_cast<std::size_t>(y) * row_size;
    target[0] = png_filter_none;
    write_samples(reinterpret_cast<const std::uint32_t*>(
                      pixels + static_cast<std::ptrdiff_t>(y) * stride),
                  width, opaque, target + 1);
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(scratch.compressor.get(), rows_size);
  unsigned char* compressed = room(scratch.compressed, bound);
  const std::size_t compressed_size =
      libdeflate_zlib_compress(scratch.compressor.get(), rows, rows_size, compressed, bound);
  if (compressed_size == 0) return failure("the image did not compress");

  std::string header;
  append_big_endian(header, static_cast<std::uint32_t>(width));
  append_big_endian(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(png_bit_depth);
  header += static_cast<char>(opaque ? png_colour_type_rgb : png_colour_type_rgba);
  header += std::string_view("\0\0\0", 3);  // deflate, adaptive filtering, no interlace

  std::string png;
  png.reserve(png_signature.size() + 3 * 12 + header.size() + compressed_size);
  png += png_signature;
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", std::string_view(scratch.compressed.data(), compressed_size));
  append_chunk(png, "IEND", "");
  scratch.trim();
  return png;
}

}  // namespace

std::expected<std::string, altium_schlib::Error> surface_png(cairo_surface_t* surface,
                                                            bool opaque) {
  return encode_png(surface, opaque);
}

altium_schlib::Error too_large_to_draw(const std::string& amount, std::uint64_t most) {
  return {altium_schlib::ErrorCode::too_large,
          "render PNG: too large to draw (" + amount + "; the most is " + std::to_string(most) + ")"};
}

std::expected<void, altium_schlib::Error> check_png_records(const altium_schlib::Library& library,
                                                           altium_schlib::ComponentChoice component) {
  const auto bytes = library.record_bytes(component);
  if (!bytes) return std::unexpected(bytes.error());
  if (*bytes > largest_png_record_bytes) {
    return std::unexpected(
        too_large_to_draw(std::to_string(*bytes) + " bytes of records", largest_png_record_bytes));
  }
  return {};
}

namespace {

/// Counts what a layout draws, keeps its frame, and estimates what painting it at
/// `longer_side` pixels costs (see largest_png_cost): every path segment, the pixels each
/// stroke's segments and each dash sweep (length times width), and the pixels each shape
/// fills, a piece that passes the image's size counted as the image. Texts count as their
/// glyphs' squares.
class ElementCounter final : public altium_schlib::Canvas {
 public:
  /// Pictures are decoded into `pictures` as they are met, for the drawing to use afterwards.
  ElementCounter(PngSize size, DrawingPictures& pictures) : size_(size), pictures_(pictures) {}

  std::size_t count = 0;
  altium_schlib::Frame frame{};
  double cost = 0;
  TextSizeTally text_sizes{};

  /// The image's longer side in pixels, as the size asks for the frame that began.
  [[nodiscard]] double longer_side() const { return longer_side_; }

  void begin(const altium_schlib::Frame& drawn) override {
    frame = drawn;
    count += drawn.background ? 2U : 1U;
    const double longer = std::max(drawn.pixel_width, drawn.pixel_height);
    // The frame's pixels are 10 units each: a scale of S pixels per 100 units is S / 10 per pixel.
    longer_side_ = size_.scale > 0 ? std::ceil(longer * size_.scale / 10) : size_.longer_side;
    if (longer > 0 && drawn.width > 0 && drawn.height > 0) {
      const double image_width = drawn.pixel_width * longer_side_ / longer;
      const double image_height = drawn.pixel_height * longer_side_ / longer;
      scale_ = std::max(image_width / drawn.width, image_height / drawn.height);
      image_area_ = std::max(1.0, image_width) * std::max(1.0, image_height);
    }
    cost += image_area_;  // the background, and the encoding of every pixel
  }
  void end() override {}
  void rectangle(altium_schlib::Point corner, double width, double height, double rx, double ry,
                 const altium_schlib::Paint& paint) override {
    ++count;
    const double rounded = rx > 0 || ry > 0 ? 8 : 0;  // each corner's curve
    const altium_schlib::Point corners[] = {corner,
                                            {corner.x + width, corner.y},
                                            {corner.x + width, corner.y + height},
                                            {corner.x, corner.y + height},
                                            corner};
    shape(paint, std::abs(width * height), corners, rounded);
  }
  void line(altium_schlib::Point from, altium_schlib::Point to,
            const altium_schlib::Paint& paint) override {
    ++count;
    const altium_schlib::Point points[] = {from, to};
    shape(paint, 0, points, 0);
  }
  void polyline(std::span<const altium_schlib::Point> points,
                const altium_schlib::Paint& paint) override {
    ++count;
    shape(paint, bounding_area(points), points, 0);
  }
  void polygon(std::span<const altium_schlib::Point> points,
               const altium_schlib::Paint& paint) override {
    ++count;
    shape(paint, bounding_area(points), points, 1);
  }
  void circle(altium_schlib::Point /*centre*/, double radius,
              const altium_schlib::Paint& paint) override {
    ++count;
    curve(paint, radius, radius, 360);
  }
  void ellipse(altium_schlib::Point /*centre*/, double rx, double ry,
               const altium_schlib::Paint& paint) override {
    ++count;
    curve(paint, rx, ry, 360);
  }
  void arc(const altium_schlib::ArcGeometry& arc, bool /*pie*/,
           const altium_schlib::Paint& paint) override {
    ++count;
    curve(paint, arc.rx, arc.ry, std::abs(arc.sweep));
  }
  void bezier(std::span<const altium_schlib::Point> points,
              const altium_schlib::Paint& paint) override {
    ++count;
    // The control polygon is at least as long as the curve; each cubic piece is flattened
    // into a few segments.
    shape(paint, bounding_area(points), points, static_cast<double>(points.size()) * 4);
  }
  void text(altium_schlib::Point, std::string_view text, const altium_schlib::TextStyle& style,
            std::span<const altium_schlib::CharacterRange>) override {
    ++count;
    text_sizes.add(style.size);
    const double em = std::max(1.0, style.size * scale_);
    const auto glyphs = static_cast<double>(text.size());
    cost += glyphs * (segment_cost + std::min(em * em, image_area_));
  }
  /// A picture costs its pixels once to decode, and each time it is painted the pixels it
  /// covers and those it is filtered from (painting it smaller reads every one). Once the cost
  /// is past the most, no further picture is decoded: the drawing is refused anyway.
  [[nodiscard]] bool image(altium_schlib::Point, double width, double height,
                           const altium_schlib::Image& image) override {
    if (!(cost <= largest_png_cost) && !pictures_.known(image)) {
      ++count;  // drawn or not, one more thing to paint
      cost += segment_cost;
      return true;
    }
    bool decoded = false;
    const Picture* picture = pictures_.of(image, &decoded);
    if (picture == nullptr) return false;  // its frame and name are counted instead
    ++count;
    const double pixels = static_cast<double>(cairo_image_surface_get_width(picture->surface.get())) *
                          cairo_image_surface_get_height(picture->surface.get());
    if (decoded) cost += pixels;
    cost += 4 * segment_cost + std::min(std::abs(width * height) * scale_ * scale_, image_area_) +
            pixels;
    return true;
  }

 private:
  // What one segment of a path costs besides the pixels it paints, in pixels.
  static constexpr double segment_cost = 64;
  // The rasteriser keeps the edges that cross each row of pixels in order along it, so a path
  // costs the rows its edges cross times the edges in each row: for one path, the rows crossed
  // by all its edges, squared, over the rows the path spans, times this weight (measured on wide
  // zig-zags, whose segments cross the same few rows thousands of times over).
  static constexpr double crowding_weight = 0.4;

  [[nodiscard]] static double bounding_area(std::span<const altium_schlib::Point> points) {
    if (points.empty()) return 0;
    double left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const altium_schlib::Point point : points) {
      left = std::min(left, point.x);
      right = std::max(right, point.x);
      top = std::min(top, point.y);
      bottom = std::max(bottom, point.y);
    }
    return (right - left) * (bottom - top);
  }

  // A path through `points` (`extra_segments` more for its corners or curves), filled over
  // `area` user units squared when the paint fills. A stroke's outline has two edges along each
  // segment and joins or caps as tall as the pen is wide; each dash is a piece of its own.
  void shape(const altium_schlib::Paint& paint, double area,
             std::span<const altium_schlib::Point> points, double extra_segments) {
    cost += (static_cast<double>(points.size()) + extra_segments) * segment_cost;
    if (paint.fill) cost += std::min(area * scale_ * scale_, image_area_);
    if (points.empty()) return;
    const double width = paint.outline ? stroke_pixels(*paint.outline) : 0;
    const double period = paint.outline ? dash_period(*paint.outline) : 0;
    const double sides = paint.outline ? 2 : 1;
    double top = points[0].y;
    double bottom = points[0].y;
    double edge_rows = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
      top = std::min(top, points[k].y);
      bottom = std::max(bottom, points[k].y);
      const double rows = std::abs(points[k].y - points[k - 1].y) * scale_;
      edge_rows += sides * rows;
      if (!paint.outline) continue;
      const double length =
          std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y) * scale_;
      edge_rows += 2 * width;
      cost += std::min(length * width, image_area_);
      if (period > 0) {
        const double dashes = length / period;
        cost += dashes * segment_cost;
        edge_rows += dashes * 2 * width;
      }
    }
    const double rows = std::max(1.0, (bottom - top) * scale_ + width);
    cost += crowding_weight * edge_rows * edge_rows / rows;
  }

  // An ellipse or part of one, `sweep` degrees of it, flattened into segments of about 4 pixels;
  // its edges cross each row a few times only.
  void curve(const altium_schlib::Paint& paint, double rx, double ry, double sweep) {
    constexpr double pi = 3.14159265358979323846;
    const double length = (std::abs(rx) + std::abs(ry)) * pi * sweep / 360 * scale_;
    cost += (4 + length / 4) * segment_cost;
    if (paint.fill) cost += std::min(pi * std::abs(rx * ry) * scale_ * scale_, image_area_);
    if (!paint.outline) return;
    const double width = stroke_pixels(*paint.outline);
    cost += std::min(length * width, image_area_);
    if (const double period = dash_period(*paint.outline); period > 0) {
      cost += length / period * (segment_cost + 2 * width);
    }
  }

  [[nodiscard]] double stroke_pixels(const altium_schlib::Pen& pen) const {
    return pen.hairline ? 1.0 : std::max(1.0, pen.width * scale_);
  }

  // The length of one on-and-off cycle of the pen's dashes in pixels; 0 when solid.
  [[nodiscard]] double dash_period(const altium_schlib::Pen& pen) const {
    double period = 0;
    for (const double dash : pen.dashes) period += std::abs(dash);
    // A dash shorter than a pixel is drawn as a pixel.
    return pen.dashes.empty() ? 0 : std::max(period * scale_, static_cast<double>(pen.dashes.size()));
  }

  PngSize size_;
  DrawingPictures& pictures_;
  double longer_side_ = 0;
  double scale_ = 1;
  double image_area_ = 1;
};

}  // namespace

int automatic_png_side(const altium_schlib::Frame& frame, double text_size) {
  const double longer = std::max(frame.width, frame.height);
  if (!(text_size > 0) || !(longer > 0)) return default_png_size;
  const double side = std::ceil(automatic_text_pixels * longer / text_size);
  return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(largest_png_size)));
}

double estimated_png_cost(const std::function<void(altium_schlib::Canvas&)>& draw,
                          int longer_side) {
  DrawingPictures pictures;
  ElementCounter counter{PngSize(longer_side), pictures};
  draw(counter);
  return counter.cost;
}

std::expected<std::string, altium_schlib::Error> picture_png(
    const std::function<void(altium_schlib::Canvas&)>& draw, PngSize size,
    Background background) {
  // Counted before anything is drawn: time and memory grow with the elements, and a file manager
  // waits for its thumbnail.
  DrawingPictures pictures;  // decoded once, for the count and the drawing
  std::optional<ElementCounter> counted;
  counted.emplace(size.automatic() ? PngSize(default_png_size) : size, pictures);
  draw(*counted);
  if (size.automatic()) {
    // Counted again at the size its texts ask for; smaller, by the square root of the excess,
    // while that would cost too much to paint.
    int side = automatic_png_side(counted->frame, counted->text_sizes.most_common());
    for (int tries = 0; tries < 4 && side != static_cast<int>(counted->longer_side()); ++tries) {
      counted.emplace(PngSize(side), pictures);
      draw(*counted);
      if (counted->cost <= largest_png_cost) break;
      side = std::max(1, static_cast<int>(side * std::sqrt(largest_png_cost / counted->cost) * 0.9));
    }
  }
  const ElementCounter& counter = *counted;
  if (counter.count > largest_png_element_count) {
    return std::unexpected(too_large_to_draw(std::to_string(counter.count) + " elements",
                                             largest_png_element_count));
  }
  const double picture_width = counter.frame.pixel_width;
  const double picture_height = counter.frame.pixel_height;
  if (!(picture_width > 0) || !(picture_height > 0)) return failure("the picture has no size");
  const double longer_side = counter.longer_side();
  if (size.scale > 0 && longer_side > largest_png_size) {
    return std::unexpected(too_large_to_draw(
        std::to_string(static_cast<long long>(longer_side)) + " pixels at scale " +
            std::to_string(size.scale),
        largest_png_size));
  }
  if (!(counter.cost <= largest_png_cost)) {
    return std::unexpected(too_large_to_draw(
        "about " + std::to_string(static_cast<std::uint64_t>(std::min(counter.cost, 1e19))) +
            " pixels to paint at " + std::to_string(static_cast<long long>(longer_side)) + " px",
        largest_png_cost));
  }
  const double scale = longer_side / std::max(picture_width, picture_height);
  const int width = std::max(1, static_cast<int>(std::lround(picture_width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(picture_height * scale)));

  const Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return failure(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  // Room for the encoder's rows (at most the image's size) and cairo's masks and glyphs.
  if (!has_room(static_cast<std::size_t>(height) *
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) +
                drawing_room)) {
    return failure("out of memory");
  }
  {
    const std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
    if (background == Background::white) {
      cairo_set_source_rgb(context.get(), 1, 1, 1);
      cairo_paint(context.get());
    }
    CairoCanvas canvas(context.get(), width, height, &pictures);
    if (std::max(width, height) <= largest_aligned_png_size) canvas.align_strokes();
    draw(canvas);
    if (canvas.error()) return failure(canvas.error()->message);
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      return failure(cairo_status_to_string(cairo_status(context.get())));
    }
  }

  return encode_png(surface.get(), background == Background::white);
}

std::expected<std::string, altium_schlib::Error> symbol_png(const altium_schlib::Symbol& symbol,
                                                            PngSize size) {
  return picture_png(
      [&](altium_schlib::Canvas& canvas) { altium_schlib::draw_symbol(symbol, canvas); }, size,
      Background::transparent);
}

std::expected<std::string, altium_schlib::Error> drawing_png(
    const altium_schlib::Drawing& drawing, PngSize size) {
  return picture_png(
      [&](altium_schlib::Canvas& canvas) { altium_schlib::draw_drawing(drawing, canvas); }, size,
      Background::white);
}

}  // namespace companion
