#include "companion/pdf/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/canvas.hpp"
#include "companion/png/cairo_canvas.hpp"
#include "companion/png/text_size_tally.hpp"

namespace companion {
namespace {

namespace as = altium_schlib;

constexpr double points_per_mil = 0.072;  // 72 points an inch

std::unexpected<as::Error> failure(std::string_view cause) {
  return std::unexpected(
      as::Error{as::ErrorCode::render_failed, "render PDF: " + std::string(cause)});
}

struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using SurfaceHandle = Surface;
using ContextHandle = std::unique_ptr<cairo_t, ContextRelease>;

/// cairo's output, appended to a string; running out of memory is cairo's error, not an
/// exception through C code.
cairo_status_t append_output(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

/// What a layout would draw, found by drawing nothing: the frame it begins with, how many
/// elements follow (the frame counts as one) and the size of most of its texts.
class Survey final : public as::Canvas {
 public:
  as::Frame frame{};
  std::size_t elements = 0;
  TextSizeTally text_sizes{};
  void begin(const as::Frame& drawn) override {
    frame = drawn;
    ++elements;
  }
  void end() override {}
  void rectangle(as::Point, double, double, double, double, const as::Paint&) override {
    ++elements;
  }
  void line(as::Point, as::Point, const as::Paint&) override { ++elements; }
  void polyline(std::span<const as::Point>, const as::Paint&) override { ++elements; }
  void polygon(std::span<const as::Point>, const as::Paint&) override { ++elements; }
  void circle(as::Point, double, const as::Paint&) override { ++elements; }
  void ellipse(as::Point, double, double, const as::Paint&) override { ++elements; }
  void arc(const as::ArcGeometry&, bool, const as::Paint&) override { ++elements; }
  void bezier(std::span<const as::Point>, const as::Paint&) override { ++elements; }
  void text(as::Point, std::string_view, const as::TextStyle& style,
            std::span<const as::CharacterRange>) override {
    ++elements;
    text_sizes.add(style.size);
  }
};

Survey survey(const as::Drawing& drawing) {
  Survey found;
  as::draw_drawing(drawing, found);
  return found;
}

std::optional<std::string> too_many_elements(std::size_t elements) {
  if (elements <= largest_pdf_element_count) return std::nullopt;
  return "too large to draw (" + std::to_string(elements) + " elements; the most is " +
         std::to_string(largest_pdf_element_count) + ")";
}

/// A PDF document being written into a string.
class Document {
 public:
  Document(double width, double height)
      : surface_(cairo_pdf_surface_create_for_stream(append_output, &bytes_, width, height)),
        context_(cairo_create(surface_.get())) {
    // No creation date: the same library gives the same bytes, as the other outputs do.
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");
  }

  [[nodiscard]] cairo_t* context() const { return context_.get(); }
  [[nodiscard]] cairo_surface_t* surface() const { return surface_.get(); }

  /// The document once complete, or what went wrong.
  std::expected<std::string, as::Error> finish() {
    const cairo_status_t drawn = cairo_status(context_.get());
    context_.reset();
    cairo_surface_finish(surface_.get());
    const cairo_status_t written = cairo_surface_status(surface_.get());
    surface_.reset();
    if (drawn != CAIRO_STATUS_SUCCESS) return failure(cairo_status_to_string(drawn));
    if (written != CAIRO_STATUS_SUCCESS) return failure(cairo_status_to_string(written));
    return std::move(bytes_);
  }

 private:
  std::string bytes_;  // before the surface, which writes into it until it is finished
  SurfaceHandle surface_;
  ContextHandle context_;
};

}  // namespace

std::optional<std::string> too_large_for_pdf(const as::Drawing& drawing) {
  return too_many_elements(survey(drawing).elements);
}

std::expected<std::string, as::Error> drawing_pdf(const as::Drawing& drawing) {
  const Survey found = survey(drawing);
  // Refused before cairo holds any of it.
  if (const auto cause = too_many_elements(found.elements)) return failure(*cause);
  const as::Frame& frame = found.frame;
  const double width = std::max(1.0, frame.width * points_per_mil);
  const double height = std::max(1.0, frame.height * points_per_mil);
  Document document(width, height);
  {
    CairoCanvas canvas(document.context(), width, height);
    as::draw_drawing(drawing, canvas);
    if (canvas.error()) return failure(canvas.error()->message);
  }
  return document.finish();
}

namespace {

// A sheet, in points.
constexpr double margin = 36;
constexpr double header_height = 30;
constexpr double footer_height = 20;
constexpr int columns = 3;
constexpr int rows = 4;
constexpr int cells = columns * rows;
constexpr double cell_padding = 6;
constexpr double name_size = 8;
constexpr double description_size = 6.5;
constexpr double caption_height = name_size + description_size + 8;
/// The largest scale of a drawing on a sheet: small symbols are not blown up past 1.5 times their
/// real size.
constexpr double largest_sheet_scale = 1.5 * points_per_mil;
/// The size below which a part's most common texts (its pin names and numbers) are not drawn
/// where more room helps: such a part takes several cells, a page of its own, or several pages.
constexpr double smallest_sheet_text = 6;
/// The most pages one part is drawn across; one that needs more is drawn smaller.
constexpr int most_tiles = 16;
/// Above the first row of a library that begins below another on a page: a rule, and the
/// library's name under it.
constexpr double library_band = 13;
constexpr double library_name_size = 8;
constexpr std::string_view sheet_font = "sans-serif";
constexpr std::string_view ellipsis = "\u2026";

struct PaperSize {
  double width;
  double height;
};

PaperSize paper_size(Paper paper) {
  return paper == Paper::letter ? PaperSize{612, 792} : PaperSize{595.276, 841.89};
}

/// The room a page of `size` gives its drawings: between the header and the foot.
PaperSize content_size(PaperSize size) {
  return {size.width - 2 * margin, size.height - 2 * margin - header_height - footer_height};
}

struct GlyphsRelease {
  void operator()(cairo_glyph_t* glyphs) const noexcept { cairo_glyph_free(glyphs); }
};
struct ClustersRelease {
  void operator()(cairo_text_cluster_t* clusters) const noexcept { cairo_text_cluster_free(clusters); }
};

/// Where a text is cut when it does not fit: at its end, or in its middle (keeping its end,
/// where library file names differ).
enum class Cut { end, middle };

/// `text` as the drawings show its characters, cut with an ellipsis to `width` in the font set on
/// `context`: measured once, cut between characters. Empty when cairo takes none of it.
std::string fitted(cairo_t* context, std::string_view text, double width, Cut cut) {
  std::string shown = text_as_shown(text);
  cairo_scaled_font_t* font = cairo_get_scaled_font(context);
  cairo_glyph_t* raw_glyphs = nullptr;
  int glyph_count = 0;
  cairo_text_cluster_t* raw_clusters = nullptr;
  int cluster_count = 0;
  cairo_text_cluster_flags_t flags{};
  const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
      font, 0, 0, shown.data(), static_cast<int>(shown.size()), &raw_glyphs, &glyph_count,
      &raw_clusters, &cluster_count, &flags);
  const std::unique_ptr<cairo_glyph_t, GlyphsRelease> glyphs(raw_glyphs);
  const std::unique_ptr<cairo_text_cluster_t, ClustersRelease> clusters(raw_clusters);
  if (status != CAIRO_STATUS_SUCCESS) return {};
  cairo_text_extents_t extents{};
  cairo_scaled_font_glyph_extents(font, glyphs.get(), glyph_count, &extents);
  if (extents.x_advance <= width) return shown;
  // Each character boundary: its byte and its x. Glyphs run left to right (toy fonts do not
  // shape), each at the advance of those before, so a boundary's x is its next glyph's.
  std::vector<std::pair<std::size_t, double>> boundaries;
  boundaries.reserve(static_cast<std::size_t>(cluster_count) + 1);
  boundaries.emplace_back(0, 0);
  std::size_t bytes = 0;
  int glyph = 0;
  for (int i = 0; i < cluster_count; ++i) {
    bytes += static_cast<std::size_t>(clusters.get()[i].num_bytes);
    glyph += clusters.get()[i].num_glyphs;
    boundaries.emplace_back(bytes, glyph < glyph_count ? glyphs.get()[glyph].x : extents.x_advance);
  }
  cairo_text_extents_t cut_extents{};
  cairo_text_extents(context, std::string(ellipsis).c_str(), &cut_extents);
  const double room = width - cut_extents.x_advance;
  // The head: the most characters within its share of the room; the tail, after it, the fewest
  // characters from the end that fit the rest.
  const double head_room = cut == Cut::end ? room : room * 0.4;
  std::size_t head = 0;
  while (head + 1 < boundaries.size() && boundaries[head + 1].second <= head_room) ++head;
  std::size_t tail = boundaries.size() - 1;
  if (cut == Cut::middle) {
    const double tail_room = room - boundaries[head].second;
    while (tail > head && extents.x_advance - boundaries[tail - 1].second <= tail_room) --tail;
  }
  std::string result = shown.substr(0, boundaries[head].first);
  result += ellipsis;
  result += shown.substr(boundaries[tail].first);
  return result;
}

/// Writes `text` from (x, y) (baseline) in the sheet's font, cut as `cut` says so that it and
/// `kept` after it fit `width`: `kept` is written whole.
void caption(cairo_t* context, double x, double y, double width, std::string_view text,
             std::string_view kept, double size, bool bold, Cut cut = Cut::end) {
  cairo_select_font_face(context, std::string(sheet_font).c_str(), CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(context, size);
  // `kept` is the sheet's own text (which part or page), written as it is.
  const std::string after(kept);
  cairo_text_extents_t kept_extents{};
  if (!after.empty()) cairo_text_extents(context, after.c_str(), &kept_extents);
  const std::string shown = fitted(context, text, width - kept_extents.x_advance, cut) + after;
  cairo_move_to(context, x, y);
  cairo_show_text(context, shown.c_str());
}

/// One part to place (or a failure), and its caption: the name, what follows it whole (which
/// part it is), the description.
struct Cell {
  const as::Drawing* drawing = nullptr;
  std::string name{};
  std::string part{};  // " (part K of N)", or nothing
  std::string description{};
  std::string failure{};
  std::function<void(const std::string& failure)> refused{};  // told when cairo refuses it
};

/// How a part is placed: in a block of grid cells, on a page of its own, or across pages.
struct Placement {
  enum class Kind { grid, own_page, tiles } kind = Kind::grid;
  int across = 1;  // cells, or pages
  int down = 1;
  bool landscape = false;
  double scale = 0;  // across pages: points per unit of the frame
};

/// The scale at which a frame fits `width` x `height` points with its padding and caption.
double fitting_scale(const as::Frame& frame, double width, double height) {
  if (!(frame.width > 0) || !(frame.height > 0)) return largest_sheet_scale;
  return std::min({largest_sheet_scale, (width - 2 * cell_padding) / frame.width,
                   (height - 2 * cell_padding - caption_height) / frame.height});
}

/// The least room at which the most common texts of the part `found` are at least
/// smallest_sheet_text (or as large as the sheet draws them): the fewest cells, else a page of its
/// own (upright if it fits, else turned), else the fewest pages; beyond most_tiles pages, as large
/// as those allow.
Placement placement_of(const Survey& found, PaperSize paper) {
  const as::Frame& frame = found.frame;
  const double text = found.text_sizes.most_common();
  // Texts too small to reach half the size even at the largest scale get no more room than a
  // cell: no room would make them legible.
  const double wanted = text * largest_sheet_scale >= smallest_sheet_text / 2
                            ? std::min(largest_sheet_scale, smallest_sheet_text / text) * (1 - 1e-9)
                            : 0;
  const PaperSize room = content_size(paper);
  const double cell_width = room.width / columns;
  const double cell_height = room.height / rows;
  std::optional<Placement> best;
  for (int down = 1; down <= rows; ++down) {
    for (int across = 1; across <= columns; ++across) {
      const double scale = fitting_scale(frame, across * cell_width, down * cell_height);
      if (scale < wanted) continue;
      if (!best || across * down < best->across * best->down ||
          (across * down == best->across * best->down && scale > best->scale)) {
        best = Placement{.across = across, .down = down, .scale = scale};
      }
    }
  }
  if (best) return *best;
  for (const bool landscape : {false, true}) {
    const PaperSize page = content_size(landscape ? PaperSize{paper.height, paper.width} : paper);
    if (fitting_scale(frame, page.width, page.height) >= wanted) {
      return {.kind = Placement::Kind::own_page, .landscape = landscape};
    }
  }
  // Across pages: each page shows a piece of the drawing as large as its room.
  Placement tiles{.kind = Placement::Kind::tiles};
  for (const bool landscape : {false, true}) {
    const PaperSize page = content_size(landscape ? PaperSize{paper.height, paper.width} : paper);
    const double piece_width = page.width - 2 * cell_padding;
    const double piece_height = page.height - 2 * cell_padding - caption_height;
    for (int across = 1; across <= most_tiles; ++across) {
      for (int down = 1; across * down <= most_tiles; ++down) {
        const double scale = std::min({largest_sheet_scale, across * piece_width / frame.width,
                                       down * piece_height / frame.height});
        const bool enough = scale >= wanted;
        const bool was_enough = tiles.scale >= wanted;
        if ((enough && (!was_enough || across * down < tiles.across * tiles.down ||
                        (across * down == tiles.across * tiles.down && scale > tiles.scale))) ||
            (!enough && !was_enough && scale > tiles.scale)) {
          tiles.across = across;
          tiles.down = down;
          tiles.landscape = landscape;
          tiles.scale = scale;
        }
      }
    }
  }
  return tiles;
}

class Sheet {
 public:
  Sheet(Paper paper, bool page_per_library)
      : paper_(paper_size(paper)), page_size_(paper_), document_(paper_.width, paper_.height),
        page_per_library_(page_per_library) {}

  /// Starts a library headed with `title`: on a page of its own with page_per_library, else
  /// below what the page holds, under a rule with its name (on the next page when none is left).
  void begin_library(const std::string& title) {
    title_ = title;
    placed_in_library_ = false;
    cursor_ = page_per_library_ ? cells : rows_used_ * columns;
    named_on_page_ = false;
  }

  /// Ends a library; one with nothing placed is still shown, by its name alone.
  void end_library() {
    if (placed_in_library_) return;
    if (!page_begun_ || page_per_library_ || rows_used_ >= rows) {
      start_page(false);
      return;
    }
    name_library(rows_used_);
    rows_used_ += 1;
  }

  /// Places one part (or a failure): in as many cells as its texts need, on a new page when this
  /// one has no room for them, or on pages of its own. Fails as a text of the drawing fails.
  std::expected<void, as::Error> add(const Cell& cell) {
    placed_in_library_ = true;
    const Survey found = cell.drawing != nullptr ? survey(*cell.drawing) : Survey{};
    const Placement placement = cell.drawing != nullptr ? placement_of(found, paper_) : Placement{};
    if (placement.kind == Placement::Kind::tiles) {
      const as::Frame& frame = found.frame;
      const auto drawn = recorded(*cell.drawing, frame.width * placement.scale,
                                  frame.height * placement.scale);
      if (drawn) {
        add_tiles(cell, placement, found.elements, drawn->get());
        return {};
      }
      // What cairo refuses fails this part alone, in one cell.
      if (cell.refused) cell.refused(drawn.error());
      Cell failed = cell;
      failed.drawing = nullptr;
      failed.failure = "cannot be drawn: " + drawn.error();
      failed.refused = nullptr;
      return add(failed);
    }
    double x = margin;
    double y = margin + header_height;
    double width = content_size(page_size_).width;
    double height = content_size(page_size_).height;
    double top = 0;  // the library's band, above the drawing
    if (placement.kind == Placement::Kind::own_page) {
      start_page(placement.landscape);
      width = content_size(page_size_).width;
      height = content_size(page_size_).height;
      fill_page();
    } else {
      const int at = place(placement.across, placement.down, found.elements);
      const double cell_width = width / columns;
      const double cell_height = height / rows;
      x += (at % columns) * cell_width;
      y += (at / columns) * cell_height;
      width = placement.across * cell_width;
      height = placement.down * cell_height;
      top = banded_[static_cast<std::size_t>(at / columns)] ? library_band : 0;
    }
    elements_on_page_ += found.elements;
    draw_cell(cell, found.frame, x, y + top, width, height - top);
    return {};
  }

  std::expected<std::string, as::Error> finish() {
    if (page_ == 0) start_page(false);  // an empty sheet is still one page
    return document_.finish();
  }

 private:
  /// The drawing drawn onto a recording surface of `width` x `height`, or cairo's refusal.
  static std::expected<SurfaceHandle, std::string> recorded(const as::Drawing& drawing,
                                                            double width, double height) {
    const cairo_rectangle_t extents{0, 0, width, height};
    SurfaceHandle surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    const ContextHandle context(cairo_create(surface.get()));
    {
      CairoCanvas canvas(context.get(), width, height);
      as::draw_drawing(drawing, canvas);
      if (canvas.error()) return std::unexpected(canvas.error()->message);
    }
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(cairo_status_to_string(cairo_status(context.get())));
    }
    return surface;
  }

  /// The first cell, at or after the cursor, of a free block `across` x `down` cells on this
  /// page, taken; on a new page when there is none or the page would hold too many elements.
  int place(int across, int down, std::size_t elements) {
    std::optional<int> found;
    if (page_begun_ && (elements_on_page_ == 0 ||
                        elements_on_page_ + elements <= largest_pdf_element_count)) {
      for (int at = cursor_; at < cells && !found; ++at) {
        const int column = at % columns;
        const int row = at / columns;
        if (column + across > columns || row + down > rows) continue;
        bool free = true;
        for (int r = row; r < row + down; ++r) {
          for (int c = column; c < column + across; ++c) {
            free = free && !occupied_[static_cast<std::size_t>(r * columns + c)];
          }
        }
        if (free) found = at;
      }
    }
    if (!found) {
      start_page(false);
      found = 0;
    }
    const int row = *found / columns;
    if (!named_on_page_ && !page_per_library_) name_library(row);
    for (int r = row; r < row + down; ++r) {
      for (int c = *found % columns; c < *found % columns + across; ++c) {
        occupied_[static_cast<std::size_t>(r * columns + c)] = true;
      }
    }
    cursor_ = *found + 1;
    rows_used_ = std::max(rows_used_, row + down);
    return *found;
  }

  /// No more cells on this page: the next part begins another.
  void fill_page() {
    cursor_ = cells;
    rows_used_ = rows;
  }

  /// The part drawn into the box at (x, y), `width` x `height`, with its caption at the bottom.
  void draw_cell(const Cell& cell, const as::Frame& frame, double x, double y, double width,
                 double height) {
    cairo_t* context = document_.context();
    const double area_width = width - 2 * cell_padding;
    const double area_height = height - 2 * cell_padding - caption_height;
    if (cell.drawing != nullptr) {
      const double scale = fitting_scale(frame, width, height);
      const double drawn_width = frame.width * scale;
      const double drawn_height = frame.height * scale;
      // Drawn apart first: what cairo refuses fails this cell, not the page.
      const auto drawn = recorded(*cell.drawing, drawn_width, drawn_height);
      if (drawn) {
        cairo_save(context);
        cairo_translate(context, x + cell_padding + (area_width - drawn_width) / 2,
                        y + cell_padding + (area_height - drawn_height) / 2);
        cairo_set_source_surface(context, drawn->get(), 0, 0);
        cairo_paint(context);
        cairo_restore(context);
      } else {
        if (cell.refused) cell.refused(drawn.error());
        failure_caption(x, y, area_width, area_height, "cannot be drawn: " + drawn.error());
      }
    } else {
      failure_caption(x, y, area_width, area_height, cell.failure);
    }
    draw_caption(cell, x, y + height, width, cell.part);
  }

  /// The name (its part kept whole after it) and description at the bottom of a box whose
  /// bottom is at `bottom`, under a thin rule.
  void draw_caption(const Cell& cell, double x, double bottom, double width,
                    const std::string& part) {
    cairo_t* context = document_.context();
    const double area_width = width - 2 * cell_padding;
    const double caption_top = bottom - cell_padding - caption_height;
    cairo_set_source_rgb(context, 0.8, 0.8, 0.8);
    cairo_set_line_width(context, 0.5);
    cairo_move_to(context, x + cell_padding, caption_top);
    cairo_line_to(context, x + width - cell_padding, caption_top);
    cairo_stroke(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    caption(context, x + cell_padding, caption_top + name_size + 2, area_width, cell.name, part,
            name_size, true);
    cairo_set_source_rgb(context, 0.3, 0.3, 0.3);
    caption(context, x + cell_padding, caption_top + name_size + description_size + 5, area_width,
            cell.description, {}, description_size, false);
  }

  /// A part across pages of its own: each shows the piece of the drawing (drawn at the
  /// placement's scale into `drawn`) that its room holds, captioned with which piece it is.
  void add_tiles(const Cell& cell, const Placement& placement, std::size_t elements,
                 cairo_surface_t* drawn) {
    const PaperSize page =
        content_size(placement.landscape ? PaperSize{paper_.height, paper_.width} : paper_);
    const double piece_width = page.width - 2 * cell_padding;
    const double piece_height = page.height - 2 * cell_padding - caption_height;
    const cairo_rectangle_t extents = recorded_extents(drawn);
    // The drawing centred on the pieces together.
    const double left = (placement.across * piece_width - extents.width) / 2;
    const double top = (placement.down * piece_height - extents.height) / 2;
    const int count = placement.across * placement.down;
    for (int piece = 0; piece < count; ++piece) {
      start_page(placement.landscape);
      fill_page();
      elements_on_page_ = elements;
      const double x = margin + cell_padding;
      const double y = margin + header_height + cell_padding;
      cairo_t* context = document_.context();
      cairo_save(context);
      cairo_rectangle(context, x, y, piece_width, piece_height);
      cairo_clip(context);
      cairo_translate(context, x + left - (piece % placement.across) * piece_width,
                      y + top - (piece / placement.across) * piece_height);
      cairo_set_source_surface(context, drawn, 0, 0);
      cairo_paint(context);
      cairo_restore(context);
      std::string part = cell.part.empty() ? " (" : cell.part.substr(0, cell.part.size() - 1) + ", ";
      part += "page " + std::to_string(piece + 1) + " of " + std::to_string(count) + ")";
      draw_caption(cell, margin, margin + header_height + page.height, page.width, part);
    }
  }

  static cairo_rectangle_t recorded_extents(cairo_surface_t* surface) {
    cairo_rectangle_t extents{};
    (void)cairo_recording_surface_get_extents(surface, &extents);
    return extents;
  }

  /// Why a cell has no drawing, in red across its middle.
  void failure_caption(double x, double y, double area_width, double area_height,
                       const std::string& text) {
    cairo_t* context = document_.context();
    cairo_set_source_rgb(context, 0.7, 0, 0);
    caption(context, x + cell_padding, y + cell_padding + area_height / 2, area_width, text, {},
            description_size, false);
  }

  /// The rule and name of the library above grid row `row`, where it begins below another.
  void name_library(int row) {
    named_on_page_ = true;
    if (row == 0 && header_title_ == title_) return;  // the header names it
    banded_[static_cast<std::size_t>(row)] = true;
    const PaperSize room = content_size(page_size_);
    const double y = margin + header_height + row * room.height / rows;
    cairo_t* context = document_.context();
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_set_line_width(context, 0.75);
    cairo_move_to(context, margin, y);
    cairo_line_to(context, page_size_.width - margin, y);
    cairo_stroke(context);
    caption(context, margin, y + library_name_size + 2, room.width, title_, {}, library_name_size,
            true, Cut::middle);
  }

  /// Ends the page begun, if any, and begins the next (turned, when `landscape`) with its header
  /// (the library) and foot (the page number).
  void start_page(bool landscape) {
    cairo_t* context = document_.context();
    if (page_begun_) cairo_show_page(context);
    page_begun_ = true;
    page_size_ = landscape ? PaperSize{paper_.height, paper_.width} : paper_;
    cairo_pdf_surface_set_size(document_.surface(), page_size_.width, page_size_.height);
    occupied_.fill(false);
    banded_.fill(false);
    cursor_ = 0;
    rows_used_ = 0;
    elements_on_page_ = 0;
    named_on_page_ = true;
    header_title_ = title_;
    ++page_;
    cairo_set_source_rgb(context, 0, 0, 0);
    caption(context, margin, margin + 12, page_size_.width - 2 * margin, title_, {}, 11, true,
            Cut::middle);
    cairo_set_line_width(context, 0.75);
    cairo_move_to(context, margin, margin + header_height - 10);
    cairo_line_to(context, page_size_.width - margin, margin + header_height - 10);
    cairo_stroke(context);
    const std::string number = "page " + std::to_string(page_);
    cairo_select_font_face(context, std::string(sheet_font).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 8);
    cairo_text_extents_t extents;
    cairo_text_extents(context, number.c_str(), &extents);
    cairo_move_to(context, (page_size_.width - extents.x_advance) / 2,
                  page_size_.height - margin / 2);
    cairo_show_text(context, number.c_str());
  }

  PaperSize paper_;
  PaperSize page_size_;  // the page begun: the paper, or turned
  Document document_;
  bool page_per_library_;
  std::string title_;
  std::string header_title_;  // the library the page begun is headed with
  bool page_begun_ = false;
  int page_ = 0;
  std::array<bool, cells> occupied_{};
  std::array<bool, rows> banded_{};  // rows under a library's rule and name
  int cursor_ = 0;                   // no part begins before this cell
  int rows_used_ = 0;                // rows from the top that hold something
  bool placed_in_library_ = false;
  bool named_on_page_ = false;  // the library is named on this page (header or rule)
  std::size_t elements_on_page_ = 0;  // of the parts' drawings
};

}  // namespace

std::expected<std::string, as::Error> sheet_pdf(std::vector<SheetLibrary>& libraries,
                                                const SheetLayout& layout) {
  Sheet sheet(layout.paper, layout.page_per_library);
  for (SheetLibrary& library : libraries) {
    sheet.begin_library(library.title);
    while (std::optional<SheetComponent> component = library.next()) {
      if (component->failure) {
        if (auto added = sheet.add({.name = component->name,
                                    .description = component->description,
                                    .failure = "cannot be drawn: " + *component->failure});
            !added) {
          return std::unexpected(added.error());
        }
        continue;
      }
      const std::size_t count = component->parts.size();
      for (std::size_t i = 0; i < count; ++i) {
        std::string part;
        if (count > 1) {
          part = " (part " + std::to_string(i + 1) + " of " + std::to_string(count) + ")";
        }
        std::function<void(const std::string&)> refused;
        if (library.refused) {
          refused = [&](const std::string& failure) { library.refused(component->name, failure); };
        }
        if (auto added = sheet.add({.drawing = &component->parts[i],
                                    .name = component->name,
                                    .part = std::move(part),
                                    .description = component->description,
                                    .refused = std::move(refused)});
            !added) {
          return std::unexpected(added.error());
        }
      }
    }
    sheet.end_library();
  }
  return sheet.finish();
}

}  // namespace companion
