// The library's font table: the first record of the root stream FileHeader lists the fonts
// that texts name by id.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

/// The fonts of a library. Ids run 1..count; `SystemFont` names the one used for pin names and
/// designators and for ids outside the table.
class FontTable {
 public:
  /// Times New Roman, 10 pt: the font of a library without a font table.
  [[nodiscard]] static Font default_font();

  /// Reads the first record of a FileHeader stream: `FontIdCount` (ids above 65535 are not
  /// read), and per id `FontName<i>`, `Size<i>` (points; 10 × points is the size in mils),
  /// `Bold<i>`, `Italic<i>`; `SystemFont` (absent: 1). Never fails: a missing or damaged
  /// record gives the empty table.
  [[nodiscard]] static FontTable read(std::span<const std::uint8_t> file_header);

  /// The font of `id`; an id outside 1..count takes the system font, and a system font outside
  /// the table (an empty table among others) the default font.
  [[nodiscard]] const Font& font(std::int64_t id) const noexcept;
  [[nodiscard]] const Font& system_font() const noexcept { return font(system_id_); }

  [[nodiscard]] std::int64_t count() const noexcept { return count_; }

 private:
  // The ids that some key names; an id of 1..count_ that none names has an empty family and
  // size 0, as its missing keys say.
  std::map<std::int64_t, Font> fonts_;
  std::int64_t count_ = 0;
  std::int64_t system_id_ = 1;
  Font default_ = default_font();
  Font unnamed_{};
};

}  // namespace altium_schlib::detail
