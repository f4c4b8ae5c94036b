// The pictures of image records: the file a library embeds, inflated and decoded into pixels
// within fixed bounds, for the cairo canvas to paint and for the SVG to carry as a PNG or JPEG.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/drawing.hpp"

namespace companion {

/// The longest side of a picture that is decoded, in pixels: each side 1 to 4096, so at most
/// 16 Mpixel (64 MiB of pixels). A larger picture is refused from its header, before decoding.
inline constexpr int largest_picture_side = 4096;

/// The most bytes an embedded file inflates to: a 4096 x 4096 BMP of 32 bits a pixel, with room
/// for its headers. Inflating stops there, and the file is refused.
inline constexpr std::size_t most_picture_file_bytes = (std::size_t{64} << 20) + (std::size_t{64} << 10);

/// The most scans of a progressive JPEG: each is another pass over the whole picture, and the
/// usual encoders write about ten.
inline constexpr int most_jpeg_scans = 100;

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

/// The kinds of file a picture is read from.
enum class PictureFormat : std::uint8_t { png, jpeg, bmp };

/// A decoded picture: its pixels (a cairo image surface) and the kind of file it came from.
struct Picture {
  Surface surface;
  PictureFormat format;
};

/// The embedded file of a stored image (a zlib stream), inflated. Fails with "the image does
/// not inflate" or "the image inflates to more than {N} bytes".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> inflate_picture_file(
    std::span<const std::uint8_t> stored);

/// Decodes a PNG, JPEG or BMP file (told by its first bytes) into pixels: BMP without
/// compression or with bit fields, of 1, 4, 8, 16, 24 or 32 bits a pixel. Fails with a message
/// for another kind of file, a picture larger than largest_picture_side on a side (from its
/// header), or one whose data is damaged.
[[nodiscard]] std::expected<Picture, std::string> decode_picture_file(
    std::span<const std::uint8_t> file);

/// `decode_picture_file` of the image's inflated stored file; fails as the two fail, or with
/// "the image is not embedded" when nothing is stored.
[[nodiscard]] std::expected<Picture, std::string> decode_stored_picture(
    const altium_schlib::Image& image);

/// The most pixels the distinct pictures of one drawing hold together once decoded: two of the
/// largest (128 MiB). A picture that would pass it is not decoded and is drawn as its frame and
/// file name, so a drawing's pictures take bounded memory however many files it names.
inline constexpr std::uint64_t most_drawing_picture_pixels =
    std::uint64_t{2} * largest_picture_side * largest_picture_side;

/// The pictures of one drawing: each stored file decoded once, however many images name it,
/// and held while the drawing is drawn (a PDF page refers to them until it ends), within
/// most_drawing_picture_pixels.
class DrawingPictures {
 public:
  /// The decoded picture of the image's stored file, decoded on first asking; null when it is
  /// not embedded, does not decode or would pass the drawing's pixels. `decoded` is set when
  /// this call decoded it.
  const Picture* of(const altium_schlib::Image& image, bool* decoded = nullptr);
  /// Whether the image's stored file was asked for before.
  [[nodiscard]] bool known(const altium_schlib::Image& image) const {
    return image.stored == nullptr || pictures_.contains(image.stored.get());
  }

 private:
  std::map<const void*, std::optional<Picture>> pictures_;
  std::uint64_t pixels_ = 0;
};

/// Gives each image of `drawing` whose stored file decodes its `picture` for SVG: the file
/// itself when it is a PNG or JPEG, the decoded pixels as a PNG otherwise (BMP, which not every
/// SVG viewer shows). The others keep none and are drawn as their frame and file name. Each
/// stored file is inflated and decoded once, and its images share one picture.
void add_pictures(altium_schlib::Drawing& drawing);

}  // namespace companion
