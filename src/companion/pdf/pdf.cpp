#include "companion/pdf/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "altium_schlib/canvas.hpp"
#include "companion/png/cairo_canvas.hpp"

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

/// What a layout would draw, found by drawing nothing: the frame it begins with and how many
/// elements follow (the frame counts as one).
class Survey final : public as::Canvas {
 public:
  as::Frame frame{};
  std::size_t elements = 0;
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
  void text(as::Point, std::string_view, const as::TextStyle&,
            std::span<const as::CharacterRange>) override {
    ++elements;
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
constexpr double cell_padding = 6;
constexpr double name_size = 8;
constexpr double description_size = 6.5;
constexpr double caption_height = name_size + description_size + 8;
/// The largest scale of a drawing on a sheet: small symbols are not blown up past 1.5 times their
/// real size.
constexpr double largest_sheet_scale = 1.5 * points_per_mil;
constexpr std::string_view sheet_font = "sans-serif";

struct PaperSize {
  double width;
  double height;
};

PaperSize paper_size(Paper paper) {
  return paper == Paper::letter ? PaperSize{612, 792} : PaperSize{595.276, 841.89};
}

struct GlyphsRelease {
  void operator()(cairo_glyph_t* glyphs) const noexcept { cairo_glyph_free(glyphs); }
};
struct ClustersRelease {
  void operator()(cairo_text_cluster_t* clusters) const noexcept { cairo_text_cluster_free(clusters); }
};

/// Writes `text` from (x, y) (baseline) in the sheet's font, cut with an ellipsis to `width`:
/// its characters shown as the drawings show them, measured once, and cut after the last
/// character that leaves room for the ellipsis.
void caption(cairo_t* context, double x, double y, double width, std::string_view text,
             double size, bool bold) {
  cairo_select_font_face(context, std::string(sheet_font).c_str(), CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(context, size);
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
  if (status != CAIRO_STATUS_SUCCESS) return;  // nothing that cairo takes: no caption
  cairo_text_extents_t extents{};
  cairo_scaled_font_glyph_extents(font, glyphs.get(), glyph_count, &extents);
  if (extents.x_advance > width) {
    static constexpr std::string_view ellipsis = "\u2026";
    cairo_text_extents_t cut_extents{};
    cairo_text_extents(context, std::string(ellipsis).c_str(), &cut_extents);
    const double room = width - cut_extents.x_advance;
    // Glyphs run left to right (toy fonts do not shape), each at the advance of those before:
    // a character boundary's x is its next glyph's.
    std::size_t bytes = 0;
    std::size_t kept = 0;
    int glyph = 0;
    for (int i = 0; i < cluster_count; ++i) {
      const double end = glyph + clusters.get()[i].num_glyphs < glyph_count
                             ? glyphs.get()[glyph + clusters.get()[i].num_glyphs].x
                             : extents.x_advance;
      if (end > room) break;
      bytes += static_cast<std::size_t>(clusters.get()[i].num_bytes);
      glyph += clusters.get()[i].num_glyphs;
      kept = bytes;
    }
    shown.resize(kept);
    shown += ellipsis;
  }
  cairo_move_to(context, x, y);
  cairo_show_text(context, shown.c_str());
}

/// One cell of the grid: a drawn part (or a failure), and its caption.
struct Cell {
  const as::Drawing* drawing = nullptr;
  std::string name{};
  std::string description{};
  std::string failure{};
  std::function<void(const std::string& failure)> refused{};  // told when cairo refuses it
};

class Sheet {
 public:
  explicit Sheet(Paper paper) : paper_(paper_size(paper)), document_(paper_.width, paper_.height) {}

  /// Starts a library on a page of its own, headed with `title`.
  void begin_library(const std::string& title) {
    title_ = title;
    new_page();
  }

  /// Draws one cell, on a new page when this one is full. Fails as a text of the drawing fails.
  std::expected<void, as::Error> add(const Cell& cell) {
    const Survey found = cell.drawing != nullptr ? survey(*cell.drawing) : Survey{};
    if (cell_ == columns * rows ||
        (cell_ > 0 && elements_on_page_ + found.elements > largest_pdf_element_count)) {
      new_page();
    }
    elements_on_page_ += found.elements;
    const double cell_width = (paper_.width - 2 * margin) / columns;
    const double cell_height = (paper_.height - 2 * margin - header_height - footer_height) / rows;
    const double x = margin + (cell_ % columns) * cell_width;
    const double y = margin + header_height + (cell_ / columns) * cell_height;
    ++cell_;
    cairo_t* context = document_.context();

    const double area_width = cell_width - 2 * cell_padding;
    const double area_height = cell_height - 2 * cell_padding - caption_height;
    if (cell.drawing != nullptr) {
      const as::Frame& frame = found.frame;
      const double scale = std::min({largest_sheet_scale, area_width / frame.width,
                                     area_height / frame.height});
      const double width = frame.width * scale;
      const double height = frame.height * scale;
      // Drawn apart first: what cairo refuses fails this cell, not the page.
      const auto drawn = recorded(*cell.drawing, width, height);
      if (drawn) {
        cairo_save(context);
        cairo_translate(context, x + cell_padding + (area_width - width) / 2,
                        y + cell_padding + (area_height - height) / 2);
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
    // Thin rule between the drawing and its caption.
    const double caption_top = y + cell_height - cell_padding - caption_height;
    cairo_set_source_rgb(context, 0.8, 0.8, 0.8);
    cairo_set_line_width(context, 0.5);
    cairo_move_to(context, x + cell_padding, caption_top);
    cairo_line_to(context, x + cell_width - cell_padding, caption_top);
    cairo_stroke(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    caption(context, x + cell_padding, caption_top + name_size + 2, area_width, cell.name,
            name_size, true);
    cairo_set_source_rgb(context, 0.3, 0.3, 0.3);
    caption(context, x + cell_padding, caption_top + name_size + description_size + 5, area_width,
            cell.description, description_size, false);
    return {};
  }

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

  /// Why a cell has no drawing, in red across its middle.
  void failure_caption(double x, double y, double area_width, double area_height,
                       const std::string& text) {
    cairo_t* context = document_.context();
    cairo_set_source_rgb(context, 0.7, 0, 0);
    caption(context, x + cell_padding, y + cell_padding + area_height / 2, area_width, text,
            description_size, false);
  }

  std::expected<std::string, as::Error> finish() {
    if (page_ == 0) new_page();  // an empty sheet is still one page
    return document_.finish();
  }

 private:
  /// Ends the page begun, if any, and begins the next with its header and foot.
  void new_page() {
    if (page_ > 0) cairo_show_page(document_.context());
    cell_ = 0;
    elements_on_page_ = 0;
    page_furniture();
  }

  /// The header (the library) and the foot (the page number) of a page begun.
  void page_furniture() {
    ++page_;
    cairo_t* context = document_.context();
    cairo_set_source_rgb(context, 0, 0, 0);
    caption(context, margin, margin + 12, paper_.width - 2 * margin, title_, 11, true);
    cairo_set_line_width(context, 0.75);
    cairo_move_to(context, margin, margin + header_height - 10);
    cairo_line_to(context, paper_.width - margin, margin + header_height - 10);
    cairo_stroke(context);
    const std::string number = "page " + std::to_string(page_);
    cairo_select_font_face(context, std::string(sheet_font).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 8);
    cairo_text_extents_t extents;
    cairo_text_extents(context, number.c_str(), &extents);
    cairo_move_to(context, (paper_.width - extents.x_advance) / 2, paper_.height - margin / 2);
    cairo_show_text(context, number.c_str());
  }

  PaperSize paper_;
  Document document_;
  std::string title_;
  int cell_ = 0;
  int page_ = 0;
  std::size_t elements_on_page_ = 0;  // of the cells' drawings
};

}  // namespace

std::expected<std::string, as::Error> sheet_pdf(std::vector<SheetLibrary>& libraries,
                                                Paper paper) {
  Sheet sheet(paper);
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
        std::string name = component->name;
        if (count > 1) {
          name += " (part " + std::to_string(i + 1) + " of " + std::to_string(count) + ")";
        }
        std::function<void(const std::string&)> refused;
        if (library.refused) {
          refused = [&](const std::string& failure) { library.refused(component->name, failure); };
        }
        if (auto added = sheet.add({.drawing = &component->parts[i],
                                    .name = std::move(name),
                                    .description = component->description,
                                    .refused = std::move(refused)});
            !added) {
          return std::unexpected(added.error());
        }
      }
    }
  }
  return sheet.finish();
}

}  // namespace companion
