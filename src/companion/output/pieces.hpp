// Text written as it is made, in pieces: a listing of a huge component goes out line by line
// instead of being held whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "altium_schlib/canvas.hpp"

namespace companion {

class StandardOutput;

/// Lines gathered into pieces of about 64 KiB, each handed to the sink once it is full (and the
/// rest by `flush`), so that no more than one piece is held however long the text.
class Pieces {
 public:
  static constexpr std::size_t piece_size = 64 * 1024;

  explicit Pieces(altium_schlib::TextSink& sink) : sink_(&sink) {}
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  /// The text being gathered: append whole lines to it, then call `line_done`.
  [[nodiscard]] std::string& text() noexcept { return text_; }
  void line_done() {
    if (text_.size() >= piece_size) flush();
  }
  /// Hands what is gathered to the sink; nothing once the sink has failed.
  void flush() {
    if (!text_.empty() && !sink_->failed()) sink_->write(text_);
    text_.clear();
  }
  [[nodiscard]] bool failed() const noexcept { return sink_->failed(); }

 private:
  altium_schlib::TextSink* sink_;
  std::string text_{};
};

/// Standard output as a sink of pieces.
class StandardOutputSink final : public altium_schlib::TextSink {
 public:
  explicit StandardOutputSink(StandardOutput& out) : out_(&out) {}
  void write(std::string_view piece) override;
  [[nodiscard]] bool failed() const noexcept override;

 private:
  StandardOutput* out_;
};

/// A string as a sink of pieces: the text gathered whole.
class StringSink final : public altium_schlib::TextSink {
 public:
  void write(std::string_view piece) override { text += piece; }
  std::string text{};
};

/// A string as a sink of pieces, up to `most` bytes: a piece that would pass them is dropped and
/// fails the sink, so that a writer that watches `failed` stops there.
class BoundedStringSink final : public altium_schlib::TextSink {
 public:
  explicit BoundedStringSink(std::size_t most) : most_(most) {}
  void write(std::string_view piece) override {
    if (piece.size() > most_ - text.size()) {
      over_ = true;
      return;
    }
    text += piece;
  }
  [[nodiscard]] bool failed() const noexcept override { return over_; }
  std::string text{};

 private:
  std::size_t most_;
  bool over_ = false;
};

}  // namespace companion
