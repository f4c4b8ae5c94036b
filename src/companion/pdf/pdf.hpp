// Drawings as PDF, through cairo's PDF surface and the cairo canvas: vector shapes, and texts as
// text (searchable and copyable) in fonts that cairo embeds as subsets.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "altium_schlib/error.hpp"

namespace companion {

/// The most elements (the frame, each shape, line and text a layout draws) on one PDF page.
/// cairo's PDF surface keeps what a page draws until the page ends, about 1 KB an element, so
/// this holds a page to some 50 MB however large the file's drawing.
inline constexpr std::size_t largest_pdf_element_count = 50'000;

/// "too large to draw (N elements; the most is M)" when `drawing` has more elements than a PDF
/// page takes, else nothing.
[[nodiscard]] std::optional<std::string> too_large_for_pdf(const altium_schlib::Drawing& drawing);

/// One part as a one-page PDF at its real size (1 mil = 0.072 pt), its frame the page. Fails
/// with "render PDF: {cause}" when the part is too large (too_large_for_pdf), a text cannot be
/// drawn or cairo cannot make the document.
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
  /// Told of a part that cairo refused to draw (the component's name, the refusal), whose cell
  /// then says why.
  std::function<void(const std::string& name, const std::string& failure)> refused{};
};

/// How a sheet is laid out: its paper, and whether each library begins a page.
struct SheetLayout {
  Paper paper = Paper::a4;
  bool page_per_library = false;
};

/// Every component of `libraries` on pages of `layout.paper`: a header with the library (a long
/// name cut in its middle), a grid of three by four cells of drawn parts with each name and
/// description under it (a component of several parts has a cell per part, "NAME (part K of
/// N)", the name cut before the part), the page number at the foot. A part whose most common
/// texts would be under 6 points in one cell takes as many cells as they need, else a page of
/// its own (turned when that is what fits), else is drawn across up to 16 pages of its own. Each
/// library follows the one before below a rule with its name, or with `page_per_library` begins
/// a page. A page ends early rather than hold more than largest_pdf_element_count elements; a
/// part with more than that must come as a failure. A part that cairo refuses to draw is that
/// cell's failure alone (`refused` is told), never the sheet's. Fails as drawing_pdf for the
/// sheet itself.
[[nodiscard]] std::expected<std::string, altium_schlib::Error> sheet_pdf(
    std::vector<SheetLibrary>& libraries, const SheetLayout& layout);

}  // namespace companion
