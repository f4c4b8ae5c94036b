#include "companion/png/cairo_canvas.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8_sequence.hpp"
#include "companion/png/embedded_image.hpp"

namespace companion {
namespace {

using altium_schlib::CharacterRange;
using altium_schlib::Colour;
using altium_schlib::Error;
using altium_schlib::ErrorCode;
using altium_schlib::Paint;
using altium_schlib::Pen;
using altium_schlib::Point;

void set_colour(cairo_t* context, const Colour& colour) {
  cairo_set_source_rgb(context, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

/// Adds an elliptical arc around (cx, cy) from angle `from` by `sweep` radians (positive: the
/// way y grows from x).
void add_elliptical_arc(cairo_t* context, double cx, double cy, double rx, double ry, double from,
                        double sweep) {
  cairo_save(context);
  cairo_translate(context, cx, cy);
  cairo_scale(context, rx, ry);
  if (sweep >= 0) {
    cairo_arc(context, 0, 0, 1, from, from + sweep);
  } else {
    cairo_arc_negative(context, 0, 0, 1, from, from + sweep);
  }
  cairo_restore(context);
}

void add_points(cairo_t* context, std::span<const Point> points) {
  bool first = true;
  for (const Point& point : points) {
    if (first) {
      cairo_move_to(context, point.x, point.y);
    } else {
      cairo_line_to(context, point.x, point.y);
    }
    first = false;
  }
}

// ---- Text -----------------------------------------------------------------------------------

struct PatternRelease {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetRelease {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct FontFaceRelease {
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
struct FontOptionsRelease {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct GlyphsRelease {
  void operator()(cairo_glyph_t* glyphs) const { cairo_glyph_free(glyphs); }
};

/// A text's characters as an SVG viewer shows them: characters XML cannot hold (control
/// characters, U+FFFE, U+FFFF) and the other noncharacters (U+FDD0-U+FDEF, U+1FFFE, ...) as
/// U+FFFD, white space collapsed as SVG collapses it by default
/// (line breaks dropped, tabs as spaces, runs of spaces as one, none at either end), and the
/// byte ranges of its overlined characters.
struct TextContent {
  /// Each thread's, so that its buffers serve every text it draws.
  static TextContent& of_this_thread() {
    thread_local TextContent content;
    return content;
  }

  std::string characters;
  std::vector<std::pair<std::size_t, std::size_t>> overlines;

  void assign(std::string_view text, std::span<const CharacterRange> overline) {
    characters.clear();
    overlines.clear();
    // Where each character starts in `characters`, and the end.
    starts_.clear();
    for (std::size_t i = 0; i < text.size();) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + i;
      const common::utf8::Sequence sequence = common::utf8::sequence_at(bytes, text.size() - i);
      // Characters are counted as the layouts count them: by the bytes that do not continue one.
      for (std::size_t j = 0; j < sequence.length; ++j) {
        if ((bytes[j] & 0xC0U) != 0x80U) starts_.push_back(characters.size());
      }
      const std::string_view character = text.substr(i, sequence.length);
      i += sequence.length;
      const char c = character[0];
      // Noncharacters too: cairo refuses a string holding one, which would fail the image.
      if (!sequence.valid || common::utf8::is_noncharacter(bytes, sequence.length) ||
          (bytes[0] < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
        characters += replacement_character;
        continue;
      }
      if (c == '\n' || c == '\r') continue;
      if (c == ' ' || c == '\t') {
        if (!characters.empty() && characters.back() != ' ') characters += ' ';
        continue;
      }
      characters += character;
    }
    if (!characters.empty() && characters.back() == ' ') characters.pop_back();
    starts_.push_back(characters.size());
    // Each maximal run of overlined characters, chosen as the SVG's tspans are: ranges out of
    // order or out of the text mark fewer characters.
    const std::size_t count = starts_.size() - 1;
    std::size_t range = 0;
    std::optional<std::size_t> run_begin;
    for (std::size_t character = 0; character <= count; ++character) {
      while (range < overline.size() && overline[range].end <= character) ++range;
      const bool overlined =
          character < count && range < overline.size() && overline[range].begin <= character;
      if (overlined && !run_begin) run_begin = character;
      if (!overlined && run_begin) {
        overlines.emplace_back(std::min(starts_[*run_begin], characters.size()),
                               std::min(starts_[character], characters.size()));
        run_begin.reset();
      }
    }
  }

 private:
  static constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
  std::vector<std::size_t> starts_;
};

/// Where and how one text is drawn, on the page.
struct TextPlacement {
  double x = 0;
  double y = 0;
  double shift = 0;  // from the anchor down to the baseline, in user units
  std::string_view family;
  double size = 0;
  bool bold = false;
  bool italic = false;
  Colour colour{};
  altium_schlib::TextAlign align = altium_schlib::TextAlign::start;
  double rotation = 0;  // degrees, counter-clockwise on the page, about (x, y)
};

std::unexpected<Error> out_of_memory() { return std::unexpected(Error{ErrorCode::out_of_memory, "out of memory"}); }

/// The context's state: nothing, or what cairo refused (running out of memory is said so).
std::expected<void, Error> cairo_refusal(cairo_t* context) {
  const cairo_status_t status = cairo_status(context);
  if (status == CAIRO_STATUS_SUCCESS) return {};
  if (status == CAIRO_STATUS_NO_MEMORY) return out_of_memory();
  return std::unexpected(Error{ErrorCode::render_failed, cairo_status_to_string(status)});
}

/// Loads the system's font configuration and the stand-ins, once for the process; later calls
/// say how the first went. Fontconfig loading itself while memory runs short can crash, so a program loads it
/// (load_fonts) before its workers start and before images take memory; when that failed, no
/// text is written ("cannot load the font configuration").
bool load_font_configuration() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // The stand-ins are rules added to the system's; without them texts are still written.
    loaded = FcInit() == FcTrue;
    if (loaded) {
      (void)FcConfigParseAndLoadFromMemory(
          FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(std::string(font_aliases).c_str()),
          FcTrue);
    }
  });
  return loaded;
}

/// The fonts that write one family in one weight and slant, best first as fontconfig sorts them
/// for it: each character is written in the first that has it, so a name in a script that the
/// family lacks still shows.
class FontChoice {
 public:
  /// The fonts for the family, bold or not, italic or not. Fails only when memory runs out; with
  /// no font on the system the choice is empty and writes nothing.
  static std::expected<FontChoice, Error> make(const std::string& family, bool bold, bool italic) {
    FontChoice choice;
    choice.pattern_.reset(FcPatternCreate());
    if (!choice.pattern_) return out_of_memory();
    FcPattern* pattern = choice.pattern_.get();
    if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) ||
        !FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR) ||
        !FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) ||
        !FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
      return out_of_memory();
    }
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    choice.fonts_.reset(FcFontSort(nullptr, pattern, FcTrue, nullptr, &result));
    if (choice.fonts_) choice.faces_.resize(static_cast<std::size_t>(choice.fonts_->nfont));
    return choice;
  }

  [[nodiscard]] bool empty() const { return faces_.empty(); }

  /// The first font that has the character `code`; the best font when none has it.
  [[nodiscard]] std::size_t font_for(FcChar32 code) const {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      FcCharSet* characters = nullptr;
      if (FcPatternGetCharSet(fonts_->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch &&
          FcCharSetHasChar(characters, code)) {
        return i;
      }
    }
    return 0;
  }

  /// The cairo face of font `i`, made when first asked for; null when memory runs out.
  cairo_font_face_t* face(std::size_t i) {
    const std::lock_guard lock(*faces_mutex_);
    if (!faces_[i]) {
      const std::unique_ptr<FcPattern, PatternRelease> prepared(
          FcFontRenderPrepare(nullptr, pattern_.get(), fonts_->fonts[i]));
      if (!prepared) return nullptr;
      std::unique_ptr<cairo_font_face_t, FontFaceRelease> face(
          cairo_ft_font_face_create_for_pattern(prepared.get()));
      if (cairo_font_face_status(face.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
      faces_[i] = std::move(face);
    }
    return faces_[i].get();
  }

 private:
  std::unique_ptr<FcPattern, PatternRelease> pattern_;
  std::unique_ptr<FcFontSet, FontSetRelease> fonts_;
  std::vector<std::unique_ptr<cairo_font_face_t, FontFaceRelease>> faces_;
  std::unique_ptr<std::mutex> faces_mutex_ = std::make_unique<std::mutex>();
};

/// The font choices of the process, each looked up once, under one lock, whichever thread asks
/// first. Most are looked up by load_fonts before any image takes memory.
class FontCatalogue {
 public:
  static FontCatalogue& instance() {
    static FontCatalogue catalogue;
    return catalogue;
  }

  /// The choice for `family` in that weight and slant. `lookups_left` counts down the new
  /// lookups an image may still make; at zero, a family not looked up yet is written in the
  /// first choice of the process, so a file cannot make every text a font search.
  std::expected<FontChoice*, Error> find(std::string_view family, bool bold, bool italic,
                                         std::size_t& lookups_left) {
    std::string key(family.substr(0, most_family_bytes));
    key += bold ? "\nbold" : "\nregular";
    key += italic ? "\nitalic" : "\nroman";
    const std::lock_guard lock(mutex_);
    for (auto& [known, fonts] : choices_) {
      if (known == key) return fonts.get();
    }
    if ((lookups_left == 0 || choices_.size() >= most_choices) && !choices_.empty()) {
      return choices_.front().second.get();
    }
    if (!has_room(lookup_room)) return out_of_memory();  // fontconfig needs the room
    auto fonts = FontChoice::make(std::string(family.substr(0, most_family_bytes)), bold, italic);
    if (!fonts) return std::unexpected(fonts.error());
    if (lookups_left > 0) --lookups_left;
    choices_.emplace_back(std::move(key), std::make_unique<FontChoice>(std::move(*fonts)));
    FontChoice* choice = choices_.back().second.get();
    // The face of the best font is made now too, while there is room.
    if (!choice->empty() && choice->face(0) == nullptr) return out_of_memory();
    return choice;
  }

 private:
  static constexpr std::size_t most_family_bytes = 256;
  static constexpr std::size_t most_choices = 256;
  static constexpr std::size_t lookup_room = std::size_t{8} << 20;

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<FontChoice>>> choices_;
};

/// Writes texts with cairo's own glyph drawing, fonts chosen by fontconfig: C libraries that
/// report running out of memory, so an image that cannot be made fails alone. Every text is
/// set at one reference size and cairo scales and turns it onto the image, so advances do not
/// depend on the image's size and glyphs are still made at their size on the image. Each thread
/// keeps its own painter (its buffers); fonts are looked up once per process.
class TextPainter {
 public:
  static TextPainter& of_this_thread() {
    thread_local TextPainter painter;
    return painter;
  }

  /// Draws one text; `lookups_left` as FontCatalogue::find takes it.
  std::expected<void, Error> draw(cairo_t* context, const TextPlacement& style,
                                  const TextContent& content, std::size_t& lookups_left) {
    if (content.characters.empty() || !(style.size > 0)) return {};
    auto fonts = choice(style, lookups_left);
    if (!fonts) return std::unexpected(fonts.error());
    if ((*fonts)->empty()) return {};

    // The characters in runs of one font each.
    runs_.clear();
    const std::string& text = content.characters;
    for (std::size_t at = 0; at < text.size();) {
      FcChar32 code = 0;
      const int length = FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(text.data() + at), &code,
                                      static_cast<int>(text.size() - at));
      if (length <= 0) return {};  // not UTF-8: the renderers never write such text
      const std::size_t font = (*fonts)->font_for(code);
      if (runs_.empty() || runs_.back().font != font) runs_.push_back({font, at, at, 0, 0});
      at += static_cast<std::size_t>(length);
      runs_.back().end = at;
    }

    cairo_save(context);
    cairo_translate(context, style.x, style.y);
    if (style.rotation != 0) cairo_rotate(context, -style.rotation * std::numbers::pi / 180);
    cairo_translate(context, 0, style.shift);
    const double ratio = std::min(style.size, largest_size) / layout_size;
    cairo_scale(context, ratio, ratio);
    cairo_set_font_options(context, options_.get());
    cairo_set_font_size(context, layout_size);
    const auto drawn = draw_runs(context, style, content, **fonts);
    cairo_restore(context);
    return drawn;
  }

 private:
  TextPainter() : options_(cairo_font_options_create()) {
    // Advances as designed, not rounded to whole pixels: at thumbnail sizes rounding would move
    // the letters of a name apart.
    cairo_font_options_set_hint_metrics(options_.get(), CAIRO_HINT_METRICS_OFF);
  }

  /// The size every text is set at, in layout units, and the largest drawn: 100 inches, about
  /// the most cairo's PDF surface and FreeType take for a glyph (a larger one fails the page).
  static constexpr double layout_size = 100;
  static constexpr double largest_size = 1e5;
  // In em: where an overline is drawn above the baseline, and how thick.
  static constexpr double overline_height = 0.78;
  static constexpr double overline_thickness = 0.05;

  struct Run {
    std::size_t font;
    std::size_t begin;  // bytes of the text
    std::size_t end;
    double x;        // where it starts, from the text's start, in layout units
    double advance;  // its width
  };

  std::expected<FontChoice*, Error> choice(const TextPlacement& style, std::size_t& lookups_left) {
    if (!load_font_configuration()) {
      return std::unexpected(Error{ErrorCode::render_failed, "cannot load the font configuration"});
    }
    return FontCatalogue::instance().find(style.family, style.bold, style.italic, lookups_left);
  }

  /// Sets the font of run `run` on the context; fails when its face cannot be made (memory ran
  /// out) or with the context's refusal, said as cairo says it.
  static std::expected<void, Error> select(cairo_t* context, FontChoice& fonts, const Run& run) {
    cairo_font_face_t* face = fonts.face(run.font);
    if (face == nullptr) return out_of_memory();
    cairo_set_font_face(context, face);
    return cairo_refusal(context);
  }

  /// Measures the runs, then draws them with the anchor at the origin, and the overlines.
  std::expected<void, Error> draw_runs(cairo_t* context, const TextPlacement& style,
                                       const TextContent& content, FontChoice& fonts) {
    double advance = 0;
    for (Run& run : runs_) {
      if (auto selected = select(context, fonts, run); !selected) return selected;
      segment_.assign(content.characters, run.begin, run.end - run.begin);
      cairo_text_extents_t extents{};
      cairo_text_extents(context, segment_.c_str(), &extents);
      run.x = advance;
      run.advance = extents.x_advance;
      advance += extents.x_advance;
    }
    const double offset = style.align == altium_schlib::TextAlign::middle ? advance / 2
                          : style.align == altium_schlib::TextAlign::end  ? advance
                                                                          : 0;
    set_colour(context, style.colour);
    for (const Run& run : runs_) {
      if (auto selected = select(context, fonts, run); !selected) return selected;
      cairo_glyph_t* raw_glyphs = nullptr;
      int glyph_count = 0;
      const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
          cairo_get_scaled_font(context), run.x - offset, 0, content.characters.data() + run.begin,
          static_cast<int>(run.end - run.begin), &raw_glyphs, &glyph_count, nullptr, nullptr,
          nullptr);
      const std::unique_ptr<cairo_glyph_t, GlyphsRelease> glyphs(raw_glyphs);
      if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(Error{ErrorCode::render_failed, cairo_status_to_string(status)});
      cairo_show_glyphs(context, glyphs.get(), glyph_count);
    }

    // Overlines just above the capitals, as an active-low name is written by hand.
    const double thickness = layout_size * overline_thickness;
    const double over_y = -layout_size * overline_height - thickness / 2;
    for (const auto& [begin, end] : content.overlines) {
      if (begin >= end) continue;
      const auto from = x_at(context, fonts, content, begin);
      const auto to = x_at(context, fonts, content, end);
      if (!from || !to) return out_of_memory();
      cairo_rectangle(context, *from - offset, over_y, *to - *from, thickness);
    }
    cairo_fill(context);
    return {};
  }

  /// Where the character at byte `index` starts, from the text's start.
  std::optional<double> x_at(cairo_t* context, FontChoice& fonts, const TextContent& content,
                             std::size_t index) {
    for (const Run& run : runs_) {
      if (index >= run.end) continue;
      if (index <= run.begin) return run.x;
      if (!select(context, fonts, run)) return std::nullopt;
      segment_.assign(content.characters, run.begin, index - run.begin);
      cairo_text_extents_t extents{};
      cairo_text_extents(context, segment_.c_str(), &extents);
      return run.x + extents.x_advance;
    }
    return runs_.empty() ? 0 : runs_.back().x + runs_.back().advance;
  }

  std::unique_ptr<cairo_font_options_t, FontOptionsRelease> options_;
  std::vector<Run> runs_;
  std::string segment_;
};


}  // namespace

bool has_room(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  // The pointer is used where the compiler cannot see, so the pair is not optimised away.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

std::string text_as_shown(std::string_view text) {
  TextContent content;
  content.assign(text, {});
  return std::move(content.characters);
}

bool load_fonts(std::string_view family) {
  if (!load_font_configuration()) return false;
  std::size_t lookups_left = 1;
  return FontCatalogue::instance().find(family, false, false, lookups_left).has_value();
}

CairoCanvas::CairoCanvas(cairo_t* context, double width, double height,
                         DrawingPictures* pictures)
    : context_(context),
      width_(width),
      height_(height),
      pictures_(pictures != nullptr ? pictures : &own_pictures_) {
  cairo_save(context_);
}

CairoCanvas::~CairoCanvas() { cairo_restore(context_); }

void CairoCanvas::begin(const altium_schlib::Frame& frame) {
  // An empty frame shows nothing.
  if (!(frame.width > 0) || !(frame.height > 0)) return;
  const double scale = std::min(width_ / frame.width, height_ / frame.height);
  cairo_translate(context_, (width_ - frame.width * scale) / 2 - frame.x * scale,
                  (height_ - frame.height * scale) / 2 - frame.y * scale);
  cairo_scale(context_, scale, scale);
  pixels_per_unit_ = scale;
  shown_ = true;
  if (frame.font_family) family_ = *frame.font_family;
  if (frame.background) {
    cairo_rectangle(context_, frame.x, frame.y, frame.width, frame.height);
    paint_path(Paint{.fill = *frame.background});
  }
}

void CairoCanvas::end() {}

void CairoCanvas::paint_path(const Paint& paint) {
  if (paint.fill) {
    set_colour(context_, *paint.fill);
    cairo_fill_preserve(context_);
  }
  if (paint.outline && (paint.outline->hairline || paint.outline->width > 0)) {
    const Pen& pen = *paint.outline;
    cairo_set_line_cap(context_, pen.cap == altium_schlib::LineCap::round ? CAIRO_LINE_CAP_ROUND
                                                                          : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context_, pen.join == altium_schlib::LineJoin::round
                                      ? CAIRO_LINE_JOIN_ROUND
                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(context_, 4);
    // Dash lengths are in user units either way; a list that is negative or all zero draws a
    // solid line.
    std::vector<double> dashes;
    double total = 0;
    bool valid = true;
    for (const double length : pen.dashes) {
      valid = valid && length >= 0;
      total += length;
      dashes.push_back(pen.hairline ? length * pixels_per_unit_ : length);
    }
    if (!valid || !(total > 0)) dashes.clear();
    cairo_save(context_);
    if (pen.hairline) cairo_identity_matrix(context_);
    cairo_set_line_width(context_, pen.hairline ? 1
                                   : aligned_   ? pen_pixels(pen) / pixels_per_unit_
                                                : pen.width);
    cairo_set_dash(context_, dashes.data(), static_cast<int>(dashes.size()), 0);
    set_colour(context_, pen.colour);
    cairo_stroke_preserve(context_);
    cairo_restore(context_);
  }
  cairo_new_path(context_);
}

double CairoCanvas::pen_pixels(const Pen& pen) const {
  return pen.hairline ? 1 : std::max(1.0, std::round(pen.width * pixels_per_unit_));
}

void CairoCanvas::add_path(std::span<const Point> points, bool closed, const Paint& paint) {
  if (!aligned_ || points.size() < 2) {
    add_points(context_, points);
    if (closed && !points.empty()) cairo_close_path(context_);
    return;
  }
  // A pen of an odd number of pixels is centred on a pixel, of an even number between pixels;
  // an unstroked shape's edges lie between pixels.
  const bool odd = paint.outline && std::fmod(pen_pixels(*paint.outline), 2) == 1;
  const double offset = odd ? 0.5 : 0;
  const auto on_grid = [offset](double device) { return std::floor(device - offset + 0.5) + offset; };
  // A point is moved across the horizontal (vertical) segments it ends, so that they stay
  // straight; points of slanting segments only stay where they are.
  const std::size_t count = points.size();
  const auto horizontal = [&](std::size_t a, std::size_t b) { return points[a].y == points[b].y; };
  const auto vertical = [&](std::size_t a, std::size_t b) { return points[a].x == points[b].x; };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t before = i > 0 ? i - 1 : closed ? count - 1 : i;
    const std::size_t after = i + 1 < count ? i + 1 : closed ? 0 : i;
    double x = points[i].x;
    double y = points[i].y;
    cairo_user_to_device(context_, &x, &y);
    if ((before != i && horizontal(before, i)) || (after != i && horizontal(i, after))) y = on_grid(y);
    if ((before != i && vertical(before, i)) || (after != i && vertical(i, after))) x = on_grid(x);
    cairo_device_to_user(context_, &x, &y);
    if (i == 0) {
      cairo_move_to(context_, x, y);
    } else {
      cairo_line_to(context_, x, y);
    }
  }
  if (closed) cairo_close_path(context_);
}

void CairoCanvas::rectangle(Point corner, double width, double height, double rx, double ry,
                            const Paint& paint) {
  if (!shown_ || !(width > 0) || !(height > 0)) return;
  // One radius given stands for both, as in SVG; each is at most half the side.
  rx = std::min(rx, width / 2);
  ry = std::min(ry, height / 2);
  if ((rx <= 0 || ry <= 0) && !aligned_) {
    cairo_rectangle(context_, corner.x, corner.y, width, height);
  } else if (rx <= 0 || ry <= 0) {
    const Point corners[] = {corner,
                             {corner.x + width, corner.y},
                             {corner.x + width, corner.y + height},
                             {corner.x, corner.y + height}};
    add_path(corners, true, paint);
  } else {
    constexpr double quarter = std::numbers::pi / 2;
    const double x = corner.x;
    const double y = corner.y;
    cairo_new_sub_path(context_);
    add_elliptical_arc(context_, x + width - rx, y + ry, rx, ry, -quarter, quarter);
    add_elliptical_arc(context_, x + width - rx, y + height - ry, rx, ry, 0, quarter);
    add_elliptical_arc(context_, x + rx, y + height - ry, rx, ry, quarter, quarter);
    add_elliptical_arc(context_, x + rx, y + ry, rx, ry, 2 * quarter, quarter);
    cairo_close_path(context_);
  }
  paint_path(paint);
}

void CairoCanvas::line(Point from, Point to, const Paint& paint) {
  if (!shown_) return;
  const Point ends[] = {from, to};
  add_path(ends, false, paint);
  paint_path(paint);
}

void CairoCanvas::polyline(std::span<const Point> points, const Paint& paint) {
  if (!shown_) return;
  add_path(points, false, paint);
  paint_path(paint);
}

void CairoCanvas::polygon(std::span<const Point> points, const Paint& paint) {
  if (!shown_) return;
  add_path(points, true, paint);
  paint_path(paint);
}

void CairoCanvas::circle(Point centre, double radius, const Paint& paint) {
  ellipse(centre, radius, radius, paint);
}

void CairoCanvas::ellipse(Point centre, double rx, double ry, const Paint& paint) {
  if (!shown_) return;
  if (rx > 0 && ry > 0) {
    cairo_new_sub_path(context_);
    add_elliptical_arc(context_, centre.x, centre.y, rx, ry, 0, 2 * std::numbers::pi);
    cairo_close_path(context_);
  }
  paint_path(paint);
}

void CairoCanvas::arc(const altium_schlib::ArcGeometry& arc, bool pie, const Paint& paint) {
  if (!shown_) return;
  // Counter-clockwise on the page is the negative direction of cairo's angles (y down).
  const Point centre = arc.centre;
  const double rx = arc.rx;
  const double ry = arc.ry;
  const double from = -arc.start * std::numbers::pi / 180;
  const double by = -arc.sweep * std::numbers::pi / 180;
  if (pie) cairo_move_to(context_, centre.x, centre.y);
  if (rx > 0 && ry > 0) {
    if (!pie) cairo_new_sub_path(context_);
    add_elliptical_arc(context_, centre.x, centre.y, rx, ry, from, by);
  }
  if (pie) cairo_close_path(context_);
  paint_path(paint);
}

void CairoCanvas::bezier(std::span<const Point> points, const Paint& paint) {
  if (!shown_) return;
  if (!points.empty()) cairo_move_to(context_, points[0].x, points[0].y);
  std::size_t next = 1;
  for (; points.size() >= next + 3; next += 3) {
    cairo_curve_to(context_, points[next].x, points[next].y, points[next + 1].x,
                   points[next + 1].y, points[next + 2].x, points[next + 2].y);
  }
  for (; next < points.size(); ++next) cairo_line_to(context_, points[next].x, points[next].y);
  paint_path(paint);
}

void CairoCanvas::text(Point anchor, std::string_view text,
                       const altium_schlib::TextStyle& style,
                       std::span<const CharacterRange> overline) {
  if (!shown_ || error_) return;
  // The baseline below the anchor, in em.
  constexpr double middle_shift = 0.35;
  constexpr double top_shift = 0.8;
  const double shift = style.baseline == altium_schlib::TextBaseline::middle ? middle_shift
                       : style.baseline == altium_schlib::TextBaseline::top  ? top_shift
                                                                             : 0;
  const TextPlacement placement{.x = anchor.x,
                                .y = anchor.y,
                                .shift = shift * style.size,
                                .family = style.family.value_or(family_),
                                .size = style.size,
                                .bold = style.bold,
                                .italic = style.italic,
                                .colour = style.colour,
                                .align = style.align,
                                .rotation = style.rotation};
  TextContent& content = TextContent::of_this_thread();
  content.assign(text, overline);
  if (auto drawn = TextPainter::of_this_thread().draw(context_, placement, content, lookups_left_);
      !drawn) {
    error_ = drawn.error();
  }
}

bool CairoCanvas::image(Point corner, double width, double height,
                        const altium_schlib::Image& image) {
  if (!shown_) return true;
  const Picture* picture = pictures_->of(image);
  if (picture == nullptr) return false;
  cairo_surface_t* surface = picture->surface.get();
  const double pixels_wide = cairo_image_surface_get_width(surface);
  const double pixels_high = cairo_image_surface_get_height(surface);
  double x_scale = width / pixels_wide;
  double y_scale = height / pixels_high;
  if (image.keep_aspect) {
    // Fitted whole and centred, as SVG's "xMidYMid meet".
    x_scale = y_scale = std::min(x_scale, y_scale);
    corner.x += (width - pixels_wide * x_scale) / 2;
    corner.y += (height - pixels_high * y_scale) / 2;
  }
  cairo_save(context_);
  cairo_translate(context_, corner.x, corner.y);
  cairo_scale(context_, x_scale, y_scale);
  cairo_set_source_surface(context_, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(context_), CAIRO_FILTER_GOOD);
  // A raster's edge pixels are filtered with their own colour beyond them, not with nothing; a
  // vector surface leaves filtering to its viewer, and would write a padded copy of the picture
  // for each time it is painted.
  if (cairo_surface_get_type(cairo_get_target(context_)) == CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_pattern_set_extend(cairo_get_source(context_), CAIRO_EXTEND_PAD);
  }
  cairo_rectangle(context_, 0, 0, pixels_wide, pixels_high);
  cairo_fill(context_);
  cairo_restore(context_);
  return true;
}

}  // namespace companion
