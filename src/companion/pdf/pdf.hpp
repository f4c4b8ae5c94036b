// Drawings as PDF, through cairo's PDF surface and the cairo canvas: vector shapes, and texts as
// text (searchable and copyable) in fonts that cairo embeds as subsets.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/error.hpp"

namespace companion {

/// One part as a one-page PDF at its real size (1 mil = 0.072 pt), its frame the page. Fails
/// with "render PDF: {cause}" when a text cannot be drawn or cairo cannot make the document.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> drawing_pdf(
    const altium_schlib::Drawing& drawing);

enum class Paper { a4, letter };

/// One component on a sheet: its name, description and each part's drawing, or why it could not
/// be read.
struct SheetComponent {
  std::string name{};
  std::string description{};
  std::vector<altium_schlib::Drawing> parts{};
  std::optional<std::string> failure{};
};

/// The components of one library, in listing order; `next` gives them one at a time and none once
/// they are all given.
struct SheetLibrary {
  std::string title;  // the library as the header names it
  std::function<std::optional<SheetComponent>()> next;
};

/// Every component of `libraries` on pages of `paper`: a header with the library, a grid of
/// drawn parts with each name and description under it (a component of several parts has a cell
/// per part), the page number at the foot. Each library begins a page. Fails as drawing_pdf.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> sheet_pdf(
    std::vector<SheetLibrary>& libraries, Paper paper);

}  // namespace companion
