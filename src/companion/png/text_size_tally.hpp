// The size most of a picture's texts are written at, tallied as a layout draws them: on a part
// with pins, that of its pin names and numbers. PNG and the sheet size a picture by it so that
// those texts can be read.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace companion {

class TextSizeTally {
 public:
  /// Counts one text of em height `size` (user units); sizes of 0 or less write nothing and
  /// are not counted. Past `most_sizes` distinct sizes, texts of a new size are not counted.
  void add(double size) {
    if (!(size > 0)) return;
    for (std::size_t i = 0; i < used_; ++i) {
      if (sizes_[i].first == size) {
        ++sizes_[i].second;
        return;
      }
    }
    if (used_ < most_sizes) sizes_[used_++] = {size, 1};
  }

  /// The size counted most often (of two counted as often, the smaller); 0 when no text was.
  [[nodiscard]] double most_common() const {
    double best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      const auto [size, count] = sizes_[i];
      if (count > best_count || (count == best_count && size < best)) {
        best = size;
        best_count = count;
      }
    }
    return best;
  }

 private:
  // Enough for every font a real part uses; a forged one cannot make each text a long search.
  static constexpr std::size_t most_sizes = 32;
  std::array<std::pair<double, std::size_t>, most_sizes> sizes_{};
  std::size_t used_ = 0;
};

}  // namespace companion
