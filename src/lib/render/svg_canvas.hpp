// The canvas that writes SVG text. It knows the two house styles of the library's SVG: the
// preview's (numbers with two fixed decimals, one line per group: a pin's row) and the drawing's
// (numbers in their shortest form to four decimals, one line per element).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "altium_schlib/canvas.hpp"

namespace altium_schlib::detail {

enum class SvgStyle : unsigned char { preview, drawing };

class SvgCanvas final : public Canvas {
 public:
  /// Once the text since the last piece passed this size, a group's end hands it to the sink.
  static constexpr std::size_t piece_size = std::size_t{64} << 10;

  /// Writes into `out`, kept whole.
  SvgCanvas(SvgStyle style, std::string& out) : style_(style), out_(out) {}
  /// Writes into `buffer` and hands it to `sink` in pieces.
  SvgCanvas(SvgStyle style, std::string& buffer, TextSink& sink)
      : style_(style), out_(buffer), sink_(&sink) {
    out_.reserve(piece_size + 1024);
  }

  void begin(const Frame& frame) override;
  void end() override;
  void end_group() override;
  [[nodiscard]] bool stopped() const noexcept override {
    return sink_ != nullptr && sink_->failed();
  }

  void rectangle(Point corner, double width, double height, double rx, double ry,
                 const Paint& paint) override;
  void line(Point from, Point to, const Paint& paint) override;
  void polyline(std::span<const Point> points, const Paint& paint) override;
  void polygon(std::span<const Point> points, const Paint& paint) override;
  void circle(Point centre, double radius, const Paint& paint) override;
  void ellipse(Point centre, double rx, double ry, const Paint& paint) override;
  void arc(const ArcGeometry& arc, bool pie, const Paint& paint) override;
  void bezier(std::span<const Point> points, const Paint& paint) override;
  void text(Point anchor, std::string_view text, const TextStyle& style,
            std::span<const CharacterRange> overline) override;
  /// A `<use>` of the image's picture (a PNG or JPEG file), written as a data URL in a symbol
  /// of the picture's size the first time it is used, and fitted as the image says; false
  /// without one, or when the file states no size.
  [[nodiscard]] bool image(Point corner, double width, double height, const Image& image) override;

 private:
  void number(double value);
  /// Starts an element (none: adds to the one begun) with attributes of numbers.
  void open(std::string_view element,
            std::initializer_list<std::pair<std::string_view, double>> numbers);
  /// Ends a shape's element with its paint.
  void finish(const Paint& paint);
  void points(std::span<const Point> points);
  void paint(const Paint& paint);
  void close_element();
  void hand_on();

  SvgStyle style_;
  std::string& out_;
  TextSink* sink_ = nullptr;
  // The number of each picture's symbol, by the picture's bytes.
  std::map<const void*, std::size_t> pictures_;
};

}  // namespace altium_schlib::detail
