#include "companion/png/embedded_image.hpp"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "cfb/byte_cursor.hpp"
#include "companion/png/png.hpp"

namespace companion {
namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// Inflating: the first room, in bytes and in stored bytes, and how it grows.
constexpr std::size_t first_inflate_room = std::size_t{64} << 10;
constexpr std::size_t inflate_guess = 16;
constexpr std::size_t inflate_growth = 4;
constexpr std::string_view jpeg_signature = "\xFF\xD8\xFF";
constexpr std::string_view bmp_signature = "BM";

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::unexpected<std::string> refused(std::string message) {
  return std::unexpected(std::move(message));
}

bool side_fits(std::int64_t side) { return side >= 1 && side <= largest_picture_side; }

std::unexpected<std::string> too_large(std::int64_t width, std::int64_t height) {
  return refused("the image is too large (" + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; the most is " +
                 std::to_string(largest_picture_side) + " on a side)");
}

/// An image surface of the size, or nothing when cairo cannot make it (memory).
Surface new_surface(cairo_format_t format, int width, int height) {
  Surface surface(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

// PNG: the header chunk is checked here, then cairo's reader (libpng) decodes.

constexpr std::size_t png_width_offset = 16;  // signature, IHDR's length and type
constexpr std::size_t png_header_end = 24;

std::expected<Picture, std::string> decode_png(std::span<const std::uint8_t> file) {
  if (file.size() < png_header_end || text_of(file.subspan(12, 4)) != "IHDR") {
    return refused("the PNG image has no header");
  }
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{file[at]} << 24U | std::uint32_t{file[at + 1]} << 16U |
           std::uint32_t{file[at + 2]} << 8U | std::uint32_t{file[at + 3]};
  };
  const std::uint32_t width = big_endian(png_width_offset);
  const std::uint32_t height = big_endian(png_width_offset + 4);
  if (!side_fits(width) || !side_fits(height)) return too_large(width, height);

  struct Reader {
    std::span<const std::uint8_t> rest;
  } reader{file};
  const auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* from = static_cast<Reader*>(closure);
    if (length > from->rest.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, from->rest.data(), length);
    from->rest = from->rest.subspan(length);
    return CAIRO_STATUS_SUCCESS;
  };
  Surface surface(cairo_image_surface_create_from_png_stream(read, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return refused("the PNG image cannot be decoded");
  }
  return Picture{std::move(surface), PictureFormat::png};
}

// JPEG: libjpeg-turbo, whose errors leave by longjmp. Nothing with a destructor lives in the
// frame that calls setjmp.

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::array<char, JMSG_LENGTH_MAX> message;
};

[[noreturn]] void leave_jpeg(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message.data());
  std::longjmp(errors->jump, 1);
}

void ignore_jpeg_message(j_common_ptr /*info*/, int /*level*/) {}

// Each scan of a progressive JPEG is a pass over the whole picture: a file of many small scans
// would take very long.
void count_jpeg_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > most_jpeg_scans) {
    std::snprintf(reinterpret_cast<JpegErrors*>(info->err)->message.data(), JMSG_LENGTH_MAX,
                  "more than %d scans", most_jpeg_scans);
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
  }
}

struct JpegResult {
  cairo_surface_t* surface = nullptr;  // owned by the caller
  unsigned width = 0;
  unsigned height = 0;
  bool too_large = false;
};

// Returns the decoded surface, or none with the cause in `errors.message` (or `too_large`).
JpegResult decode_jpeg_pixels(const std::uint8_t* data, std::size_t size, JpegErrors& errors) {
  jpeg_decompress_struct info{};
  jpeg_progress_mgr progress{};
  cairo_surface_t* volatile surface = nullptr;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = leave_jpeg;
  errors.manager.emit_message = ignore_jpeg_message;
  errors.message[0] = '\0';
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (surface != nullptr) cairo_surface_destroy(surface);
    return {};
  }
  jpeg_create_decompress(&info);
  progress.progress_monitor = count_jpeg_scans;
  info.progress = &progress;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  (void)jpeg_read_header(&info, TRUE);
  const JpegResult size_of{nullptr, info.image_width, info.image_height, false};
  if (!side_fits(info.image_width) || !side_fits(info.image_height)) {
    jpeg_destroy_decompress(&info);
    return {nullptr, size_of.width, size_of.height, true};
  }
  // libjpeg-turbo writes cairo's native 0xAARRGGBB order directly.
  info.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  (void)jpeg_start_decompress(&info);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                       static_cast<int>(info.output_height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::snprintf(errors.message.data(), JMSG_LENGTH_MAX, "out of memory");
    std::longjmp(errors.jump, 1);
  }
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<std::ptrdiff_t>(info.output_scanline) * stride;
    (void)jpeg_read_scanlines(&info, &row, 1);
  }
  (void)jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  return {surface, size_of.width, size_of.height, false};
}

std::expected<Picture, std::string> decode_jpeg(std::span<const std::uint8_t> file) {
  JpegErrors errors{};
  const JpegResult result = decode_jpeg_pixels(file.data(), file.size(), errors);
  if (result.too_large) return too_large(result.width, result.height);
  if (result.surface == nullptr) {
    return refused("the JPEG image cannot be decoded: " + std::string(errors.message.data()));
  }
  return Picture{Surface(result.surface), PictureFormat::jpeg};
}

// BMP: the file header, an information header of one of its sizes, an optional palette, and
// rows of pixels padded to 4 bytes, bottom row first unless the height is negative.

constexpr std::size_t bmp_file_header_size = 14;
constexpr std::uint32_t bmp_core_header_size = 12;  // 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t bmp_info_header_size = 40;
constexpr std::uint32_t bmp_plain = 0;        // BI_RGB
constexpr std::uint32_t bmp_bit_fields = 3;   // BI_BITFIELDS: masks give the channels
constexpr std::uint32_t bmp_alpha_bit_fields = 6;

/// A channel given by a mask of a pixel's bits.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t largest = 0;  // the mask's value shifted down

  Channel() = default;
  explicit Channel(std::uint32_t bits) : mask(bits) {
    if (mask == 0) return;
    shift = static_cast<unsigned>(std::countr_zero(mask));
    largest = mask >> shift;
  }
  [[nodiscard]] std::uint32_t value(std::uint32_t pixel) const {
    if (largest == 0) return 0;
    return (((pixel & mask) >> shift) * 255 + largest / 2) / largest;
  }
};

struct BmpLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top row first
  unsigned bits = 0;
  std::uint32_t compression = bmp_plain;
  std::uint32_t palette_size = 0;  // entries stated; 0: all that the bits allow
  std::array<Channel, 4> channels{};  // red, green, blue, alpha
  bool has_alpha = false;
};

std::expected<Picture, std::string> decode_bmp(std::span<const std::uint8_t> file) {
  const auto damaged = [] { return refused("the BMP image is damaged"); };
  cfb::ByteCursor cursor(file);
  if (!cursor.skip(10)) return damaged();
  const auto pixel_offset = cursor.u32le();
  const auto header_size = cursor.u32le();
  if (!pixel_offset || !header_size) return damaged();
  BmpLayout layout;
  const std::size_t header_start = bmp_file_header_size;
  if (*header_size == bmp_core_header_size) {
    const auto width = cursor.u16le();
    const auto height = cursor.i16le();
    const auto planes = cursor.u16le();
    const auto bits = cursor.u16le();
    if (!width || !height || !planes || !bits) return damaged();
    layout = {*width, *height, *bits};
  } else if (*header_size >= bmp_info_header_size) {
    const auto width = cursor.u32le();
    const auto height = cursor.u32le();
    const auto planes = cursor.u16le();
    const auto bits = cursor.u16le();
    const auto compression = cursor.u32le();
    const bool skipped = cursor.skip(12);  // image size, resolution
    const auto colours = cursor.u32le();
    if (!width || !height || !planes || !bits || !compression || !skipped || !colours ||
        !cursor.skip(4)) {
      return damaged();
    }
    layout = {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height), *bits,
              *compression, *colours};
    if (layout.compression == bmp_bit_fields || layout.compression == bmp_alpha_bit_fields) {
      // The masks follow the 40-byte header, or are part of a longer one.
      std::array<std::uint32_t, 4> masks{};
      const std::size_t count = layout.compression == bmp_alpha_bit_fields ||
                                        *header_size >= bmp_info_header_size + 16
                                    ? 4
                                    : 3;
      for (std::size_t i = 0; i < count; ++i) {
        const auto mask = cursor.u32le();
        if (!mask) return damaged();
        masks[i] = *mask;
      }
      for (std::size_t i = 0; i < 4; ++i) layout.channels[i] = Channel(masks[i]);
      layout.has_alpha = masks[3] != 0;
      if (layout.bits != 16 && layout.bits != 32) {
        return refused("the BMP image has bit fields of " + std::to_string(layout.bits) +
                       " bits a pixel, which are not read");
      }
    } else if (layout.compression != bmp_plain) {
      return refused("the BMP image is compressed, which is not read");
    }
  } else {
    return damaged();
  }
  const std::int64_t height = layout.height < 0 ? -layout.height : layout.height;
  if (!side_fits(layout.width) || !side_fits(height)) return too_large(layout.width, height);
  const unsigned bits = layout.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return refused("the BMP image has " + std::to_string(bits) + " bits a pixel, which is not read");
  }
  if (layout.compression == bmp_plain && bits == 16) {
    layout.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel()};
  }

  // The palette follows the information header.
  std::array<std::uint32_t, 256> palette{};
  if (bits <= 8) {
    const bool core = *header_size == bmp_core_header_size;
    const std::size_t entry = core ? 3 : 4;
    const std::size_t most = std::size_t{1} << bits;
    const std::size_t count =
        layout.palette_size == 0 ? most : std::min<std::size_t>(layout.palette_size, most);
    cfb::ByteCursor entries(file, header_start + *header_size);
    for (std::size_t i = 0; i < count; ++i) {
      const auto bytes = entries.bytes(entry);
      if (!bytes) return damaged();
      palette[i] = 0xFF000000U | std::uint32_t{(*bytes)[2]} << 16U |
                   std::uint32_t{(*bytes)[1]} << 8U | (*bytes)[0];
    }
  }

  const auto width = static_cast<int>(layout.width);
  const std::size_t row_size = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // The rows must all be there before the pixels are made.
  cfb::ByteCursor rows(file, *pixel_offset);
  if (*pixel_offset > file.size() || row_size * static_cast<std::size_t>(height) > rows.remaining()) {
    return damaged();
  }
  const bool alpha = layout.has_alpha && bits == 32;
  Surface surface = new_surface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width,
                                static_cast<int>(height));
  if (!surface) return refused("out of memory");
  unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::int64_t y = 0; y < height; ++y) {
    const std::span<const std::uint8_t> row = *rows.bytes(row_size);
    const std::int64_t target_row = layout.height < 0 ? y : height - 1 - y;
    auto* target = reinterpret_cast<std::uint32_t*>(pixels + target_row * stride);
    for (int x = 0; x < width; ++x) {
      const auto at = static_cast<std::size_t>(x);
      std::uint32_t argb = 0;
      if (bits <= 8) {
        const std::size_t bit = at * bits;
        const unsigned byte = row[bit / 8];
        const auto shift = static_cast<unsigned>(8 - bits - bit % 8);
        const unsigned index = (byte >> shift) & ((1U << bits) - 1U);
        argb = palette[index];
      } else if (bits == 24) {
        argb = 0xFF000000U | std::uint32_t{row[3 * at + 2]} << 16U |
               std::uint32_t{row[3 * at + 1]} << 8U | row[3 * at];
      } else {
        const std::size_t size = bits / 8;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{row[size * at + i]} << (8 * i);
        if (layout.compression == bmp_plain && bits == 32) {
          argb = 0xFF000000U | (value & 0x00FFFFFFU);
        } else {
          const std::uint32_t a = alpha ? layout.channels[3].value(value) : 255;
          // cairo's pixels are premultiplied by their alpha.
          const auto channel = [&](std::size_t i) {
            return (layout.channels[i].value(value) * a + 127) / 255;
          };
          argb = a << 24U | channel(0) << 16U | channel(1) << 8U | channel(2);
        }
      }
      target[x] = argb;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return Picture{std::move(surface), PictureFormat::bmp};
}

}  // namespace

namespace {

/// The picture of a stored file as SVG shows it: the PNG or JPEG file itself, a BMP's pixels as
/// a PNG; null when it does not decode.
std::shared_ptr<const std::vector<std::uint8_t>> picture_for_svg(
    std::span<const std::uint8_t> stored) {
  auto file = inflate_picture_file(stored);
  if (!file) return nullptr;
  const auto picture = decode_picture_file(*file);
  if (!picture) return nullptr;
  if (picture->format != PictureFormat::bmp) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*file));
  }
  const bool opaque = cairo_image_surface_get_format(picture->surface.get()) != CAIRO_FORMAT_ARGB32;
  const auto png = surface_png(picture->surface.get(), opaque);
  if (!png) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(png->begin(), png->end());
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> inflate_picture_file(
    std::span<const std::uint8_t> stored) {
  struct Release {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
  };
  const std::unique_ptr<libdeflate_decompressor, Release> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return refused("out of memory");
  // The room grows with what is inflated, from a guess made of the stored size (pictures
  // deflate to a tenth or so), never from a size the file states; each attempt at four times
  // the room inflates again, and the room is not filled before it is written.
  std::size_t room = std::min(most_picture_file_bytes,
                              std::max(first_inflate_room, inflate_guess * stored.size()));
  while (true) {
    // The room is the one large allocation of a picture: its failure is the picture's, not the
    // drawing's.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<std::uint8_t> file;
    try {
      buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    } catch (const std::bad_alloc&) {
      return refused("out of memory");
    }
    std::size_t size = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor.get(), stored.data(), stored.size(), buffer.get(), room, &size);
    if (result == LIBDEFLATE_SUCCESS) {
      try {
        file.assign(buffer.get(), buffer.get() + size);
      } catch (const std::bad_alloc&) {
        return refused("out of memory");
      }
      return file;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return refused("the image does not inflate");
    if (room == most_picture_file_bytes) {
      return refused("the image inflates to more than " + std::to_string(most_picture_file_bytes) +
                     " bytes");
    }
    room = std::min(most_picture_file_bytes, inflate_growth * room);
  }
}

std::expected<Picture, std::string> decode_picture_file(std::span<const std::uint8_t> file) {
  const std::string_view start = text_of(file.first(std::min<std::size_t>(file.size(), 8)));
  if (start.starts_with(png_signature)) return decode_png(file);
  if (start.starts_with(jpeg_signature)) return decode_jpeg(file);
  if (start.starts_with(bmp_signature)) return decode_bmp(file);
  return refused("the image is not a PNG, JPEG or BMP file");
}

std::expected<Picture, std::string> decode_stored_picture(const altium_schlib::Image& image) {
  if (image.stored == nullptr || image.stored->empty()) {
    return refused("the image is not embedded");
  }
  const auto file = inflate_picture_file(*image.stored);
  if (!file) return std::unexpected(file.error());
  return decode_picture_file(*file);
}

namespace {

/// Gives a picture a name of its own in the process, so that a PDF holds it once however often
/// it is painted (cairo's PDF surface writes each painted surface again unless it is named).
/// The name only finds the picture again; it is not written into the document.
/// False when memory ran out (the surface is then unusable).
bool name_uniquely(cairo_surface_t* surface) {
  static std::atomic<std::uint64_t> next{0};
  const std::string name = "tarvel-picture-" + std::to_string(next.fetch_add(1));
  auto* bytes = static_cast<unsigned char*>(std::malloc(name.size()));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, name.data(), name.size());
  // On failure cairo keeps nothing and calls nothing: the name is freed here.
  if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID, bytes, name.size(),
                                  std::free, bytes) != CAIRO_STATUS_SUCCESS) {
    std::free(bytes);
    return false;
  }
  return true;
}

}  // namespace

const Picture* DrawingPictures::of(const altium_schlib::Image& image, bool* decoded) {
  if (decoded != nullptr) *decoded = false;
  if (image.stored == nullptr || image.stored->empty()) return nullptr;
  const auto [known, added] = pictures_.try_emplace(image.stored.get());
  if (added) {
    if (decoded != nullptr) *decoded = true;
    if (pixels_ < most_drawing_picture_pixels) {
      auto picture = decode_stored_picture(image);
      if (picture) {
        const std::uint64_t pixels =
            std::uint64_t(cairo_image_surface_get_width(picture->surface.get())) *
            std::uint64_t(cairo_image_surface_get_height(picture->surface.get()));
        if (pixels <= most_drawing_picture_pixels - pixels_ &&
            name_uniquely(picture->surface.get())) {
          pixels_ += pixels;
          known->second = std::move(*picture);
        }
      }
    }
  }
  return known->second ? &*known->second : nullptr;
}

void add_pictures(altium_schlib::Drawing& drawing) {
  // The picture made of each stored file, or null when it makes none; the pictures of distinct
  // files together hold at most what two of the largest would.
  std::map<const void*, std::shared_ptr<const std::vector<std::uint8_t>>> made;
  std::size_t bytes_left = 2 * most_picture_file_bytes;
  for (altium_schlib::DrawingItem& item : drawing.items) {
    auto* image = std::get_if<altium_schlib::Image>(&item);
    if (image == nullptr || image->stored == nullptr || image->stored->empty()) continue;
    const auto [known, added] = made.try_emplace(image->stored.get());
    if (added && bytes_left > 0) {
      known->second = picture_for_svg(*image->stored);
      if (known->second != nullptr && known->second->size() > bytes_left) known->second = nullptr;
      if (known->second != nullptr) bytes_left -= known->second->size();
    }
    image->picture = known->second;
  }
}

}  // namespace companion
