// The record catalogue: one drawing item from one property record.
#pragma once

#include <cstdint>
#include <optional>

#include "altium_schlib/drawing.hpp"
#include "lib/records/font_table.hpp"
#include "lib/records/property_record.hpp"

namespace altium_schlib::detail {

/// The record numbers (RECORD=) the drawing reads.
namespace record_kind {
inline constexpr std::int64_t component = 1;
inline constexpr std::int64_t pin = 2;
inline constexpr std::int64_t ieee_symbol = 3;
inline constexpr std::int64_t label = 4;
inline constexpr std::int64_t bezier = 5;
inline constexpr std::int64_t polyline = 6;
inline constexpr std::int64_t polygon = 7;
inline constexpr std::int64_t ellipse = 8;
inline constexpr std::int64_t pie = 9;
inline constexpr std::int64_t round_rectangle = 10;
inline constexpr std::int64_t elliptical_arc = 11;
inline constexpr std::int64_t arc = 12;
inline constexpr std::int64_t line = 13;
inline constexpr std::int64_t rectangle = 14;
inline constexpr std::int64_t text_frame = 28;
inline constexpr std::int64_t image = 30;
inline constexpr std::int64_t designator = 34;
inline constexpr std::int64_t parameter = 41;
inline constexpr std::int64_t implementation = 45;
inline constexpr std::int64_t note = 209;
}  // namespace record_kind

/// What the items of one drawing may still take of points and font-name bytes. Each point of a
/// record costs one whether the record holds it or not, so the whole drawing is held to a budget
/// that follows the stream's length.
class ItemBudget {
 public:
  explicit ItemBudget(std::uint64_t limit) noexcept : limit_(limit), left_(limit) {}
  /// Takes `amount`; false (and the budget spent) when less is left.
  [[nodiscard]] bool take(std::uint64_t amount) noexcept {
    if (amount > left_) {
      left_ = 0;
      exceeded_ = true;
      return false;
    }
    left_ -= amount;
    return true;
  }
  [[nodiscard]] bool exceeded() const noexcept { return exceeded_; }
  [[nodiscard]] std::uint64_t limit() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t left_;
  bool exceeded_ = false;
};

/// The item of a drawing record of kind `kind` (RECORD=), or nothing for a record that draws
/// nothing: an unknown kind, or a parameter that belongs to another record (OWNERINDEX > 0).
/// When the budget runs out the result is nothing and `budget.exceeded()` is true.
[[nodiscard]] std::optional<DrawingItem> read_item(const PropertyRecord& record, std::int64_t kind,
                                                   const FontTable& fonts, ItemBudget& budget);

/// A line width code in mils: 1 → 10, 2 → 30, 3 → 50; any other (0 among them) → 0, a hairline.
[[nodiscard]] double line_width_mils(std::int64_t code) noexcept;

}  // namespace altium_schlib::detail
