/*
 * Draws antialiased shapes, gradients, images and UTF-8 text with Cairo and Pango onto a pixel
 * surface, which comes from a GDI device context, a bitmap or the caller. A graphics object keeps
 * one Cairo context for its lifetime: its constructor saves a base state that clip resets return
 * to, and its destructor flushes the pixels. When there is no context the drawing calls do
 * nothing. Drawn strings, measured strings and prepared text lines share one layout builder, so
 * their sizes agree. Colours are passed with plain channels, while surfaces hold premultiplied
 * pixels. Font families and font metrics are cached for the whole process.
 */
#include "platform/Graphics.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/GdiInternal.h"

namespace gfx {
namespace {

cairo_t* Cr(void* p) { return static_cast<cairo_t*>(p); }

// Cairo takes channels that are not multiplied by alpha and premultiplies them itself, so the
// colour must be passed as it is.
void Source(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.R() / 255.0, c.G() / 255.0, c.B() / 255.0, c.A() / 255.0); }

// Adds the ellipse to the current path as a unit circle stretched to the box. An empty box adds
// nothing, since a zero scale would put the Cairo context into a lasting error state. The path is
// not part of the saved state, so it survives the restore; only the scale is undone, and a later
// stroke has an even pen width all round.
void EllipsePath(cairo_t* cr, const RectF& r) {
    if (r.Width <= 0 || r.Height <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, r.X + r.Width / 2.0, r.Y + r.Height / 2.0);
    cairo_scale(cr, r.Width / 2.0, r.Height / 2.0);
    // Without a new sub-path, cairo_arc would draw a line from any leftover current point to the
    // start of the circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// Boxes beyond any sensible size (or not finite) are cut to one million pixels.
RectF Sane(const RectF& r) {
    // NaN and infinity become 0, which for a width or height means "no box". The limit also keeps
    // the width in Pango units inside an int: 1,000,000 * 1024 is about 1.02 billion, below the
    // limit of about 2.15 billion.
    auto c = [](float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f; };
    return RectF{c(r.X), c(r.Y), c(r.Width), c(r.Height)};
}

// Builds the layout that drawing and measuring both use; the caller owns it and must release it
// with g_object_unref. A box without a positive width sets no width, so lines break only at line
// breaks in the text and the alignment is not applied here.
PangoLayout* Layout(cairo_t* cr, const std::string& text, const CFont& font, const RectF& box, const StringFormat& f) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    // With hinting of outlines and metrics off, advances are not rounded to whole pixels, so text
    // widths scale smoothly with the font size.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
    cairo_font_options_destroy(o);
    // Pango does not notice that the context's font options changed, so the layout has to be told.
    pango_layout_context_changed(layout);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.Family().c_str());
    // An absolute size is in pixels, not points, so the screen's dots per inch play no part: 12
    // pixels are passed as 12288 units. Sizes below one pixel, including the 0 that CFont stores
    // for a size that is not finite, are raised to one.
    pango_font_description_set_absolute_size(d, std::max(1.0f, font.Size()) * PANGO_SCALE);
    pango_font_description_set_weight(d, (font.Style() & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, (font.Style() & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (font.Style() & (FontStyleUnderline | kFontStyleStrikeout)) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.Style() & FontStyleUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.Style() & kFontStyleStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // Each invalid byte is replaced in place by one '?', so the length and the byte offsets of the
    // rest stay the same. Because an explicit length is given, a zero byte counts as invalid too
    // and cannot cut the text short.
    std::string s = text;
    const gchar* end = nullptr;
    while (!g_utf8_validate(s.c_str(), static_cast<gssize>(s.size()), &end)) s[static_cast<size_t>(end - s.c_str())] = '?';
    pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
    if (box.Width > 0) {
        pango_layout_set_width(layout, static_cast<int>(box.Width * PANGO_SCALE));
        // Ellipsizing needs the width to know where to cut, so it is kept then. No wrapping
        // without an ellipsis takes the width away again, and Place must then align the text by
        // hand, which it recognises by the negative width.
        if (f.noWrap || f.ellipsis) {
            pango_layout_set_single_paragraph_mode(layout, f.noWrap);
            if (f.ellipsis) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            else pango_layout_set_width(layout, -1);
        } else {
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_alignment(layout, f.align == StringAlignment::Center ? PANGO_ALIGN_CENTER
                                           : f.align == StringAlignment::Far  ? PANGO_ALIGN_RIGHT
                                                                              : PANGO_ALIGN_LEFT);
    }
    return layout;
}

// Where the laid-out text goes inside its box.
RectF Place(PangoLayout* layout, const RectF& box, const StringFormat& f) {
    // Two cases share the horizontal result. Without a layout width the offset is worked out here;
    // with one, Pango has already aligned the lines and logical.x holds the offset. A box at X 10,
    // 100 wide, with centred text 40 wide gives 10 + 30 = 40 either way.
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    float w = static_cast<float>(logical.width) / PANGO_SCALE, h = static_cast<float>(logical.height) / PANGO_SCALE;
    float x = box.X, y = box.Y;
    if (pango_layout_get_width(layout) < 0 && box.Width > 0) {
        if (f.align == StringAlignment::Center) x += (box.Width - w) / 2;
        if (f.align == StringAlignment::Far) x += box.Width - w;
    } else if (box.Width > 0) {
        x += static_cast<float>(logical.x) / PANGO_SCALE;
    }
    if (box.Height > 0) {
        // Text taller than the box gets a negative offset and sticks out equally at both ends: 30
        // high in a box of 20 starts 5 above it.
        if (f.lineAlign == StringAlignment::Center) y += (box.Height - h) / 2;
        if (f.lineAlign == StringAlignment::Far) y += box.Height - h;
    }
    return RectF{x, y, w, h};
}

}  // namespace

CFont::CFont(const std::string& family, float emPixels, int style)
    : m_family(MapFontFamily(family)),
      m_size(std::isfinite(emPixels) ? std::clamp(emPixels, 0.0f, 4096.0f) : 0.0f),
      m_style(style) {}

// Sizes are clamped rather than refused, so a negative size gives an empty bitmap; DrawImage
// checks for that before it divides by the width and height. The largest bitmap, 16384 by 16384 at
// 4 bytes a pixel, takes 1 GiB.
CBitmap::CBitmap(int width, int height)
    : m_surface(std::make_shared<CPixelSurface>(std::clamp(width, 0, 16384), std::clamp(height, 0, 16384))) {}

// Turns the stored premultiplied pixel back into plain channels, rounding to nearest: a stored 64
// at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 returns early to avoid a division by
// zero, and a point outside the bitmap also reads as transparent black.
Color CBitmap::GetPixel(int x, int y) const {
    uint32_t v = m_surface->Pixel(x, y);
    BYTE a = static_cast<BYTE>(v >> 24);
    if (a == 0) return Color(0, 0, 0, 0);
    // The cap matters for a pixel whose channel exceeds its alpha, where the quotient would pass
    // 255 and wrap around in the byte.
    auto un = [a](uint32_t c) { return static_cast<BYTE>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return Color(a, un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF));
}

// Stores the colour premultiplied, the reverse of GetPixel: 128 at alpha 128 becomes (16384 + 127)
// / 255 = 64. At low alpha several colours share one stored value, so a pixel read back may differ
// from the one written.
void CBitmap::SetPixel(int x, int y, Color c) {
    const uint32_t a = c.A();
    auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
    m_surface->SetPixelValue(x, y, a << 24 | pre(c.R()) << 16 | pre(c.G()) << 8 | pre(c.B()));
    // The pixel was written behind Cairo's back, so the surface has to be marked before Cairo uses
    // it again.
    m_surface->MarkDirty();
}

// Shared by the constructors. A null surface leaves m_cr null, the state the other methods test
// for. Holding the shared pointer keeps the pixels alive as long as the context, even if the owner
// lets go first.
void CGraphics::Init(std::shared_ptr<CPixelSurface> surface) {
    m_surface = std::move(surface);
    if (!m_surface) return;
    m_surface->MarkDirty();
    cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(m_surface->CairoSurface()));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    m_cr = cr;
}

// A stale handle, a DC without a surface or a bitmap that is neither 32 nor 8 bits leaves the
// object without a context, so later calls draw nothing.
CGraphics::CGraphics(HDC hdc) {
    auto dc = gdi::GetDc(hdc);
    if (!dc || !dc->surface || (dc->bitmap && dc->bitmap->bpp != 32 && dc->bitmap->bpp != 8)) return;
    // An 8-bit grey bitmap is drawn through its 32-bit shadow, folded back
    // to the nearest grey when the graphics end.
    if (dc->bitmap && dc->bitmap->bpp == 8) {
        // The shadow must be filled from the palette indexes before drawing, or the destructor
        // would write back stale pixels where nothing was drawn. m_greyTarget keeps the bitmap
        // alive until then.
        dc->bitmap->ExpandToShadow();
        m_greyTarget = dc->bitmap;
    }
    Init(dc->surface);
    if (!m_cr) return;
    cairo_t* cr = Cr(m_cr);
    cairo_region_t* clip = dc->EffectiveClip();
    // The clip region is in device coordinates, so its rectangles are added before the translation
    // to the DC's logical origin. An empty region adds no rectangle, and clipping to an empty path
    // lets nothing through.
    for (int i = 0, n = cairo_region_num_rectangles(clip); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_region_destroy(clip);
    cairo_clip(cr);
    cairo_translate(cr, dc->Dx(), dc->Dy());
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    m_baseMatrix[4] = m.x0;
    m_baseMatrix[5] = m.y0;
    cairo_save(cr);  // ResetClip returns to the DC's clip
}

CGraphics::CGraphics(CBitmap& bitmap) {
    Init(bitmap.Surface());
    // There is no clip to keep here, but ResetClip pops a saved state, so one has to be on the
    // stack.
    if (m_cr) cairo_save(Cr(m_cr));
}

CGraphics::CGraphics(std::shared_ptr<CPixelSurface> surface) {
    Init(std::move(surface));
    if (m_cr) cairo_save(Cr(m_cr));
}

// The order counts: the context goes first, then the flush completes pending drawing into the
// pixels, and only then can an 8-bit bitmap be quantized from its shadow.
CGraphics::~CGraphics() {
    if (!m_cr) return;
    cairo_destroy(Cr(m_cr));
    cairo_surface_flush(static_cast<cairo_surface_t*>(m_surface->CairoSurface()));
    if (m_greyTarget) static_cast<gdi::SBitmap*>(m_greyTarget.get())->QuantizeFromShadow();
}

void CGraphics::SetSmoothingMode(SmoothingMode mode) {
    if (m_cr) cairo_set_antialias(Cr(m_cr), mode == SmoothingMode::AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGraphics::TranslateTransform(float dx, float dy) {
    if (m_cr) cairo_translate(Cr(m_cr), dx, dy);
}

void CGraphics::ScaleTransform(float sx, float sy) {
    // A zero factor would make the matrix impossible to invert, and Cairo would then ignore
    // everything drawn afterwards.
    if (m_cr && sx != 0 && sy != 0) cairo_scale(Cr(m_cr), sx, sy);
}

// Cairo can only narrow a clip, so this intersects with the clip in force; call ResetClip first to
// replace it. The rectangle goes through the transform in force at the call, and later transforms
// do not move the clip.
void CGraphics::SetClip(const RectF& r) {
    if (!m_cr) return;
    cairo_rectangle(Cr(m_cr), r.X, r.Y, r.Width, r.Height);
    cairo_clip(Cr(m_cr));
}

// The only way back to a wider clip is to pop the state saved by the constructor. That would also
// undo the caller's transform and smoothing mode, so both are read first and put back. The new
// save gives the next ResetClip a state to pop.
void CGraphics::ResetClip() {
    if (!m_cr) return;
    cairo_t* cr = Cr(m_cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_antialias_t aa = cairo_get_antialias(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_set_matrix(cr, &m);
    cairo_set_antialias(cr, aa);
}

void CGraphics::Clear(Color c) {
    if (!m_cr) return;
    cairo_t* cr = Cr(m_cr);
    cairo_save(cr);
    // The source operator replaces pixels, alpha included, so a transparent colour really erases;
    // with normal blending it would change nothing. The clip still applies.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    Source(cr, c);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CGraphics::FillRectangle(Color c, const RectF& r) {
    if (!m_cr) return;
    cairo_rectangle(Cr(m_cr), r.X, r.Y, r.Width, r.Height);
    Source(Cr(m_cr), c);
    cairo_fill(Cr(m_cr));
}

// The line is centred on the rectangle's edges, so half its width falls outside: a pen 2 wide on
// an edge at x = 10 covers 9 to 11.
void CGraphics::DrawRectangle(Color c, float w, const RectF& r) {
    if (!m_cr) return;
    cairo_rectangle(Cr(m_cr), r.X, r.Y, r.Width, r.Height);
    cairo_set_line_width(Cr(m_cr), w);
    Source(Cr(m_cr), c);
    cairo_stroke(Cr(m_cr));
}

void CGraphics::DrawLine(Color c, float w, PointF a, PointF b) {
    if (!m_cr) return;
    cairo_move_to(Cr(m_cr), a.X, a.Y);
    cairo_line_to(Cr(m_cr), b.X, b.Y);
    cairo_set_line_width(Cr(m_cr), w);
    Source(Cr(m_cr), c);
    cairo_stroke(Cr(m_cr));
}

void CGraphics::FillEllipse(Color c, const RectF& r) {
    if (!m_cr) return;
    EllipsePath(Cr(m_cr), r);
    Source(Cr(m_cr), c);
    cairo_fill(Cr(m_cr));
}

void CGraphics::DrawEllipse(Color c, float w, const RectF& r) {
    if (!m_cr) return;
    EllipsePath(Cr(m_cr), r);
    cairo_set_line_width(Cr(m_cr), w);
    Source(Cr(m_cr), c);
    cairo_stroke(Cr(m_cr));
}

void CGraphics::FillPolygon(Color c, const PointF* pts, int n) {
    if (!m_cr || !pts || n < 3) return;
    // A polygon starts its own path: text drawn before leaves a current
    // point that would otherwise join it with a stray line.
    cairo_new_path(Cr(m_cr));
    // With no current point the first cairo_line_to acts as a move, so the loop needs no special
    // first step.
    for (int i = 0; i < n; ++i) cairo_line_to(Cr(m_cr), pts[i].X, pts[i].Y);
    cairo_close_path(Cr(m_cr));
    // Under the even-odd rule, areas that the outline encloses twice stay unfilled.
    cairo_set_fill_rule(Cr(m_cr), CAIRO_FILL_RULE_EVEN_ODD);
    Source(Cr(m_cr), c);
    cairo_fill(Cr(m_cr));
}

void CGraphics::DrawPolygon(Color c, float w, const PointF* pts, int n) {
    if (!m_cr || !pts || n < 2) return;
    // A polygon starts its own path: text drawn before leaves a current
    // point that would otherwise join it with a stray line.
    cairo_new_path(Cr(m_cr));
    for (int i = 0; i < n; ++i) cairo_line_to(Cr(m_cr), pts[i].X, pts[i].Y);
    cairo_close_path(Cr(m_cr));
    cairo_set_line_width(Cr(m_cr), w);
    Source(Cr(m_cr), c);
    cairo_stroke(Cr(m_cr));
}

void CGraphics::DrawPolyline(Color c, float w, const PointF* pts, int n) {
    if (!m_cr || !pts || n < 2) return;
    cairo_t* cr = Cr(m_cr);
    // The round caps and joins are confined by save and restore; otherwise later lines and
    // outlines would get them too.
    cairo_save(cr);
    cairo_new_path(cr);
    for (int i = 0; i < n; ++i) cairo_line_to(cr, pts[i].X, pts[i].Y);
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Source(cr, c);
    cairo_stroke(cr);
    cairo_restore(cr);
}

namespace {
// Positions before `from` and after `to` take the nearer end colour. The caller owns the pattern
// and must destroy it.
cairo_pattern_t* LinearGradient(PointF from, Color a, PointF to, Color b) {
    cairo_pattern_t* p = cairo_pattern_create_linear(from.X, from.Y, to.X, to.Y);
    cairo_pattern_add_color_stop_rgba(p, 0, a.R() / 255.0, a.G() / 255.0, a.B() / 255.0, a.A() / 255.0);
    cairo_pattern_add_color_stop_rgba(p, 1, b.R() / 255.0, b.G() / 255.0, b.B() / 255.0, b.A() / 255.0);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    return p;
}
}  // namespace

// The gradient's points are in the same logical coordinates as the rectangle, not relative to its
// corner.
void CGraphics::FillRectangleGradient(const RectF& r, PointF from, Color a, PointF to, Color b) {
    if (!m_cr) return;
    cairo_pattern_t* p = LinearGradient(from, a, to, b);
    cairo_rectangle(Cr(m_cr), r.X, r.Y, r.Width, r.Height);
    cairo_set_source(Cr(m_cr), p);
    cairo_fill(Cr(m_cr));
    // The context took its own reference in cairo_set_source, so this gives up only the one from
    // LinearGradient.
    cairo_pattern_destroy(p);
}

void CGraphics::FillPolygonGradient(const PointF* pts, int n, PointF from, Color a, PointF to, Color b) {
    if (!m_cr || !pts || n < 3) return;
    // A polygon starts its own path: text drawn before leaves a current
    // point that would otherwise join it with a stray line.
    cairo_new_path(Cr(m_cr));
    for (int i = 0; i < n; ++i) cairo_line_to(Cr(m_cr), pts[i].X, pts[i].Y);
    cairo_close_path(Cr(m_cr));
    cairo_set_fill_rule(Cr(m_cr), CAIRO_FILL_RULE_EVEN_ODD);
    cairo_pattern_t* p = LinearGradient(from, a, to, b);
    cairo_set_source(Cr(m_cr), p);
    cairo_fill(Cr(m_cr));
    cairo_pattern_destroy(p);
}

void CGraphics::DrawImage(const CBitmap& image, float x, float y) {
    DrawImage(image, RectF{x, y, static_cast<float>(image.Width()), static_cast<float>(image.Height())});
}

// Scales the whole image into the box: 32 pixels into a width of 64 gives a factor of 2. A
// negative width or height passes the zero test and mirrors the image, so X 100 with width -32
// covers 68 to 100.
void CGraphics::DrawImage(const CBitmap& image, const RectF& d) {
    if (!m_cr || image.Width() == 0 || image.Height() == 0 || d.Width == 0 || d.Height == 0) return;
    cairo_t* cr = Cr(m_cr);
    cairo_save(cr);
    cairo_rectangle(cr, d.X, d.Y, d.Width, d.Height);
    cairo_clip(cr);
    cairo_translate(cr, d.X, d.Y);
    cairo_scale(cr, d.Width / image.Width(), d.Height / image.Height());
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(image.Surface()->CairoSurface()), 0, 0);
    // An image at its own size uses the nearest pixel, so it is not blurred by resampling. The
    // comparison is in logical units and does not take the context's scale into account.
    bool same = d.Width == image.Width() && d.Height == image.Height();
    cairo_pattern_set_filter(cairo_get_source(cr), same                                                     ? CAIRO_FILTER_NEAREST
                                                   : m_interpolation == InterpolationMode::HighQualityBicubic ? CAIRO_FILTER_BEST
                                                                                                              : CAIRO_FILTER_GOOD);
    // Filters read neighbours past the border, and repeating the edge pixels keeps the image's rim
    // from fading into transparency. The clip set above stops those repeated pixels from spilling
    // out of the box. Both settings belong to the source pattern, so they must follow
    // cairo_set_source_surface.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Maps each pixel into a temporary bitmap of the same size and draws that, so the cost grows with
// the source image, not with the box.
void CGraphics::DrawImage(const CBitmap& image, const RectF& d, const ColorMatrix& cm) {
    if (!m_cr || image.Width() == 0 || image.Height() == 0) return;
    CBitmap mapped(image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const Color c = image.GetPixel(x, y);
            const float in[5] = {c.R() / 255.0f, c.G() / 255.0f, c.B() / 255.0f, c.A() / 255.0f, 1.0f};
            float out[4];
            for (int o = 0; o < 4; ++o) {
                float v = 0;
                // The colour is a row vector (R, G, B, A, 1) times the matrix, so row 4 holds
                // constant offsets. An identity matrix with m[3][3] set to 0.5 turns alpha 255
                // into 0.5 * 255 + 0.5 = 128. It works on plain channels; SetPixel premultiplies
                // the result again.
                for (int i = 0; i < 5; ++i) v += in[i] * cm.m[i][o];
                out[o] = std::clamp(v, 0.0f, 1.0f);
            }
            auto b = [](float v) { return static_cast<BYTE>(v * 255.0f + 0.5f); };
            mapped.SetPixel(x, y, Color(b(out[3]), b(out[0]), b(out[1]), b(out[2])));
        }
    }
    DrawImage(mapped, d);
}

// Places text around a point rather than in a box: it measures first, then moves the start back by
// none, half or all of the size. With a width of 40 and an anchor at x = 100 the text starts at
// 100, 80 or 60 for near, centre and far. The zero-sized box passed on means no wrapping and no
// clipping.
void CGraphics::DrawStringAt(const std::string& text, const CFont& font, PointF anchor, const StringFormat& fIn, Color c) {
    if (!m_cr || text.empty()) return;
    StringFormat f = fIn;
    f.noWrap = true;
    f.ellipsis = false;
    const RectF size = MeasureString(text, font, RectF{}, f);
    auto offset = [](StringAlignment a, float extent) {
        return a == StringAlignment::Center ? extent / 2 : a == StringAlignment::Far ? extent : 0.0f;
    };
    DrawString(text, font, RectF{anchor.X - offset(f.align, size.Width), anchor.Y - offset(f.lineAlign, size.Height), 0, 0},
               f, c);
}

void CGraphics::DrawString(const std::string& text, const CFont& font, const RectF& boxIn, const StringFormat& f, Color c) {
    if (!m_cr || text.empty()) return;
    const RectF box = Sane(boxIn);
    cairo_t* cr = Cr(m_cr);
    cairo_save(cr);
    // Clipping needs both dimensions: a box with a width but no height wraps its text yet lets it
    // run down freely.
    if (box.Width > 0 && box.Height > 0) {
        cairo_rectangle(cr, box.X, box.Y, box.Width, box.Height);
        cairo_clip(cr);
    }
    PangoLayout* layout = Layout(cr, text, font, box, f);
    RectF at = Place(layout, box, f);
    // When the layout has a width, Pango adds the alignment offset itself while drawing, so the
    // text must start at the box's edge; using at.X would shift it twice.
    float x = pango_layout_get_width(layout) < 0 ? at.X : box.X;
    cairo_move_to(cr, x, at.Y);
    Source(cr, c);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// Returns the place and size that DrawString would use, in the box's coordinates. The size is not
// cut to the box, so it can be larger. Empty text still reports the height of a line.
RectF CGraphics::MeasureString(const std::string& text, const CFont& font, const RectF& boxIn, const StringFormat& f) {
    if (!m_cr) return RectF{};
    const RectF box = Sane(boxIn);
    PangoLayout* layout = Layout(Cr(m_cr), text, font, box, f);
    RectF at = Place(layout, box, f);
    g_object_unref(layout);
    return at;
}

namespace {

// Byte offsets of the characters of text as Layout shows it (a bad byte is
// one '?').
std::vector<int> CharacterStarts(const std::string& shown) {
    // The text must be valid UTF-8, because each step trusts the length told by the lead byte. For
    // "aéb" the offsets are 0, 1 and 3.
    std::vector<int> starts;
    starts.reserve(shown.size());
    const char* p = shown.c_str();
    const char* end = p + shown.size();
    while (p < end) {
        starts.push_back(static_cast<int>(p - shown.c_str()));
        p = g_utf8_next_char(p);
    }
    return starts;
}

// Makes the same replacements as Layout, so offsets into this string match the cluster indexes
// Pango reports.
std::string ShownText(const std::string& text) {
    std::string s = text;
    const gchar* end = nullptr;
    while (!g_utf8_validate(s.c_str(), static_cast<gssize>(s.size()), &end)) s[static_cast<size_t>(end - s.c_str())] = '?';
    return s;
}

}  // namespace

namespace {

// The box of every character of a laid-out text, from one pass over its
// clusters (in visual order, so right-to-left runs come out right).
std::vector<RectF> CharacterBoxes(PangoLayout* layout, const std::string& shown, float originX, float originY) {
    const std::vector<int> starts = CharacterStarts(shown);
    // The result has one box per character in text order; a character that no cluster covers keeps
    // an empty box.
    std::vector<RectF> boxes(starts.size());
    struct SCluster {
        int first;
        PangoRectangle logical;
    };
    std::vector<SCluster> clusters;
    clusters.reserve(starts.size());
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        SCluster c{pango_layout_iter_get_index(iter), {}};
        pango_layout_iter_get_cluster_extents(iter, nullptr, &c.logical);
        clusters.push_back(c);
    } while (pango_layout_iter_next_cluster(iter));
    pango_layout_iter_free(iter);
    std::vector<int> firsts;
    firsts.reserve(clusters.size());
    for (const SCluster& c : clusters) firsts.push_back(c.first);
    // Clusters come in visual order, so in right-to-left text their starts fall. Sorted starts
    // give each cluster its end: with starts 4, 2, 0 the cluster at 2 ends at 4.
    std::sort(firsts.begin(), firsts.end());
    for (const SCluster& c : clusters) {
        // The cluster's bytes run up to the next cluster's start.
        auto next = std::upper_bound(firsts.begin(), firsts.end(), c.first);
        const int end = next == firsts.end() ? static_cast<int>(shown.size()) : *next;
        const auto from = std::lower_bound(starts.begin(), starts.end(), c.first);
        const auto to = std::lower_bound(starts.begin(), starts.end(), std::max(end, c.first + 1));
        const size_t count = static_cast<size_t>(to - from);
        // A cluster reported at the very end of the text covers no character and has no box to
        // fill.
        if (count == 0) continue;
        float x = static_cast<float>(c.logical.x) / PANGO_SCALE, w = static_cast<float>(c.logical.width) / PANGO_SCALE;
        if (w < 0) {
            x += w;
            w = -w;
        }
        const float y = static_cast<float>(c.logical.y) / PANGO_SCALE, h = static_cast<float>(c.logical.height) / PANGO_SCALE;
        const size_t at = static_cast<size_t>(from - starts.begin());
        // Characters that share a cluster, such as a ligature, split its width evenly from left to
        // right: three characters in 18 pixels get 6 each, at offsets 0, 6 and 12.
        for (size_t k = 0; k < count; ++k)
            boxes[at + k] = RectF{originX + x + w * static_cast<float>(k) / static_cast<float>(count), originY + y,
                                  w / static_cast<float>(count), h};
    }
    return boxes;
}

}  // namespace

// Lays the text out once so that it can be drawn many times. The 1x1 surface only supplies a
// context to create the layout, which outlives it and is released in the destructor. Empty text
// has a height but no boxes, and the drawing methods take the lack of boxes as nothing to draw.
CTextLine::CTextLine(const std::string& text, const CFont& font) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    const std::string shown = ShownText(text);
    StringFormat f;
    f.noWrap = true;
    PangoLayout* layout = Layout(cr, shown, font, RectF{}, f);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    m_height = static_cast<float>(logical.height) / PANGO_SCALE;
    if (!shown.empty()) m_boxes = CharacterBoxes(layout, shown, 0, 0);
    m_layout = layout;
}

CTextLine::~CTextLine() {
    if (m_layout) g_object_unref(static_cast<PangoLayout*>(m_layout));
}

void CTextLine::Draw(CGraphics& g, PointF topLeft, Color c) const {
    if (!g.m_cr || m_boxes.empty()) return;
    cairo_t* cr = Cr(g.m_cr);
    cairo_save(cr);
    cairo_move_to(cr, topLeft.X, topLeft.Y);
    Source(cr, c);
    pango_cairo_show_layout(cr, static_cast<PangoLayout*>(m_layout));
    cairo_restore(cr);
}

// Paints four copies in the outline colour, d away in each direction, then the text on top. The
// glyph coverage is cached in a mask between calls; although the method is const it writes that
// cache, so one line must not be drawn by two threads at once.
void CTextLine::DrawOutlined(CGraphics& g, PointF topLeft, Color c, Color outline, float d) const {
    if (!g.m_cr || m_boxes.empty()) return;
    cairo_t* cr = Cr(g.m_cr);
    const float dx[4] = {0, 0, d, -d}, dy[4] = {d, -d, 0, 0};
    // The glyphs land on whole device pixels from the point's fraction: a
    // mask made at that fraction and laid on whole pixels covers what they
    // would. Under a scale, moved by part of a pixel, or with a line under
    // or through it (filled as a shape, whose edges a mask rounds apart),
    // the line is drawn five times.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double x = topLeft.X, y = topLeft.Y;
    cairo_user_to_device(cr, &x, &y);
    const bool decorated = pango_layout_get_attributes(static_cast<PangoLayout*>(m_layout)) != nullptr;
    const bool shifted = !decorated && m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && d == std::round(d) &&
                         std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e6 && std::fabs(y) < 1e6;
    // Floor keeps the fraction between 0 and 1 for negative positions too: -3.25 gives -4 and
    // 0.75.
    const double ix = std::floor(x), iy = std::floor(y);
    // The mask depends only on the fraction, since text and font are fixed and colours are applied
    // later. Moving the line by whole pixels therefore reuses it.
    if (shifted && (!m_mask || m_maskFx != x - ix || m_maskFy != y - iy)) {
        m_mask.reset();
        PangoLayout* layout = static_cast<PangoLayout*>(m_layout);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        // A margin for the glyphs' rounding and the fraction.
        const int x0 = ink.x - 2, y0 = ink.y - 2, w = ink.width + 4, h = ink.height + 4;
        // If the mask is too large or cannot be created, m_mask stays empty and the code below
        // draws the line five times instead.
        if (w > 0 && h > 0 && w < 1 << 15 && h < 1 << 15) {
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
                cairo_t* mc = cairo_create(mask);
                // Shifts the layout so that its ink starts about 2 pixels inside the mask. With
                // ink.x = 1 and a fraction of 0.25, x0 is -1, the origin lands at 1.25 and the ink
                // at 2.25.
                cairo_move_to(mc, x - ix - x0, y - iy - y0);
                cairo_set_source_rgba(mc, 0, 0, 0, 1);
                pango_cairo_show_layout(mc, layout);
                cairo_destroy(mc);
                cairo_surface_flush(mask);
                m_mask = std::shared_ptr<void>(mask, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
                m_maskX = x0;
                m_maskY = y0;
                m_maskFx = x - ix;
                m_maskFy = y - iy;
            } else {
                cairo_surface_destroy(mask);
            }
        }
    }
    if (!shifted || !m_mask) {
        for (int i = 0; i < 4; ++i) Draw(g, PointF{topLeft.X + dx[i], topLeft.Y + dy[i]}, outline);
        Draw(g, topLeft, c);
        return;
    }
    cairo_surface_t* mask = static_cast<cairo_surface_t*>(m_mask.get());
    cairo_save(cr);
    // The whole-pixel positions are already in device coordinates, so the context's translation
    // must not be added again. The clip is not affected by the change of matrix.
    cairo_identity_matrix(cr);
    Source(cr, outline);
    for (int i = 0; i < 4; ++i) cairo_mask_surface(cr, mask, ix + m_maskX + dx[i], iy + m_maskY + dy[i]);
    Source(cr, c);
    cairo_mask_surface(cr, mask, ix + m_maskX, iy + m_maskY);
    cairo_restore(cr);
}

namespace {
void RoundedPath(cairo_t* cr, const RectF& r, float radius) {
    // The radius is held between 0 and half the shorter side, so corners cannot overlap: a box of
    // 40 by 20 with radius 15 gets 10. Cairo joins the four arcs with the straight sides by
    // itself.
    const double rad = std::max(0.0, std::min<double>(radius, std::min(r.Width, r.Height) / 2.0));
    const double x = r.X, y = r.Y, w = r.Width, h = r.Height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

void CGraphics::DrawDashedLine(Color c, float w, PointF a, PointF b, int dashStyle) {
    if (!m_cr) return;
    cairo_t* cr = Cr(m_cr);
    // GDI+'s patterns, in pen widths.
    static const double kDash[] = {3, 1}, kDot[] = {1, 1}, kDashDot[] = {3, 1, 1, 1}, kDashDotDot[] = {3, 1, 1, 1, 1, 1};
    const double* pattern = nullptr;
    int count = 0;
    switch (dashStyle) {
        case 1: pattern = kDash, count = 2; break;
        case 2: pattern = kDot, count = 2; break;
        case 3: pattern = kDashDot, count = 4; break;
        case 4: pattern = kDashDotDot, count = 6; break;
        // A style outside 1 to 4 leaves the count at 0, which turns dashing off and gives a solid
        // line.
        default: break;
    }
    cairo_save(cr);
    double scaled[6];
    // Dashes are scaled by at least one unit: a pen 2 wide with style 1 draws 6 and skips 2. A
    // width of 0 would otherwise make every dash zero, which Cairo treats as an error.
    const double unit = std::max(1.0f, w);
    for (int i = 0; i < count; ++i) scaled[i] = pattern[i] * unit;
    cairo_set_dash(cr, scaled, count, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, a.X, a.Y);
    cairo_line_to(cr, b.X, b.Y);
    cairo_set_line_width(cr, w);
    Source(cr, c);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Draws an open arc with angles in degrees from the right-hand side, clockwise while y points
// down. The angles apply before the circle is stretched to the box: in a box of 200 by 100, 45
// degrees lies about 70.7 across and 35.4 down from the centre.
void CGraphics::DrawArc(Color c, float w, const RectF& r, float start, float sweep) {
    if (!m_cr || r.Width <= 0 || r.Height <= 0 || !std::isfinite(start) || !std::isfinite(sweep)) return;
    cairo_t* cr = Cr(m_cr);
    cairo_save(cr);
    cairo_translate(cr, r.X + r.Width / 2.0, r.Y + r.Height / 2.0);
    cairo_scale(cr, r.Width / 2.0, r.Height / 2.0);
    const double a0 = start * M_PI / 180.0, a1 = (start + sweep) * M_PI / 180.0;
    cairo_new_path(cr);
    // cairo_arc raises the end angle until it passes the start, so a sweep of -90 would come out
    // as 270 the other way round.
    if (sweep >= 0)
        cairo_arc(cr, 0, 0, 1, a0, a1);
    else
        cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    // The scale is dropped before stroking so that the pen keeps the same width all along the arc.
    cairo_restore(cr);
    cairo_set_line_width(cr, w);
    Source(cr, c);
    cairo_stroke(cr);
}

// Turns about the current origin, so translate to a point first to rotate around it.
void CGraphics::RotateTransform(float degrees) {
    if (m_cr && std::isfinite(degrees)) cairo_rotate(Cr(m_cr), degrees * M_PI / 180.0);
}

void CGraphics::DrawRoundedRectangle(Color c, float w, const RectF& r, float radius) {
    if (!m_cr) return;
    RoundedPath(Cr(m_cr), r, radius);
    cairo_set_line_width(Cr(m_cr), w);
    Source(Cr(m_cr), c);
    cairo_stroke(Cr(m_cr));
}

void CGraphics::FillRoundedRectangle(Color c, const RectF& r, float radius) {
    if (!m_cr) return;
    RoundedPath(Cr(m_cr), r, radius);
    Source(Cr(m_cr), c);
    cairo_fill(Cr(m_cr));
}

void CGraphics::DrawStringCentred(const std::string& text, const CFont& font, PointF centre, Color c) {
    StringFormat f;
    f.align = f.lineAlign = StringAlignment::Center;
    DrawStringAt(text, font, centre, f, c);
}

namespace {

// The families fontconfig lists, by their names as listed.
const std::vector<std::string>& FontFamilies() {
    // Built on first use and kept for the life of the process, so families installed later do not
    // appear. The family objects belong to the font map; their names are copied before the map is
    // released, and only the array itself is freed.
    static const std::vector<std::string> families = [] {
        std::vector<std::string> out;
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoFontFamily** list = nullptr;
        int n = 0;
        pango_font_map_list_families(map, &list, &n);
        for (int i = 0; i < n; ++i) out.emplace_back(pango_font_family_get_name(list[i]));
        g_free(list);
        g_object_unref(map);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return families;
}

}  // namespace

namespace {

// Uses an empty layout from Layout so that the metrics are taken with the same font options as the
// drawn text.
SFontMetrics MeasureFontMetrics(const CFont& font) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = Layout(cr, "", font, RectF{}, StringFormat{});
    PangoContext* context = pango_layout_get_context(layout);
    PangoFontDescription* d = pango_font_description_copy(pango_layout_get_font_description(layout));
    PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
    SFontMetrics out;
    out.ascent = static_cast<float>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    out.descent = static_cast<float>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    const int height = pango_font_metrics_get_height(m);
    // When Pango reports no line height, ascent plus descent stands in for it.
    out.lineSpacing = height > 0 ? static_cast<float>(height) / PANGO_SCALE : out.ascent + out.descent;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace

SFontMetrics GetFontMetrics(const CFont& font) {
    // Asking Pango for a font's metrics loads the font and shapes a sample
    // text: each family, size and weight is measured once per process (the
    // font options are fixed). Underline and strike-through do not change them.
    using SKey = std::tuple<std::string, float, int>;
    static std::mutex lock;
    static std::map<SKey, SFontMetrics> known;
    SKey key{font.Family(), font.Size(), font.Style() & (FontStyleBold | FontStyleItalic)};
    {
        std::lock_guard<std::mutex> hold(lock);
        if (auto at = known.find(key); at != known.end()) return at->second;
    }
    // The lock is not held while measuring, so a slow font does not hold up other threads. Two
    // threads may measure the same font at once; emplace then keeps the first entry, and both
    // return equal values.
    const SFontMetrics measured = MeasureFontMetrics(font);
    std::lock_guard<std::mutex> hold(lock);
    // Sizes come from settings and the screens' scales: a few dozen at most;
    // a runaway caller cannot grow the table without bound.
    if (known.size() >= 512) known.clear();
    known.emplace(std::move(key), measured);
    return measured;
}

bool IsFontFamilyInstalled(const std::string& family) {
    if (family.empty()) return false;
    for (const std::string& f : FontFamilies())
        if (g_ascii_strcasecmp(f.c_str(), family.c_str()) == 0) return true;
    return false;
}

// Names starting with '@' are left out of this list, though IsFontFamilyInstalled still finds
// them. The order is by byte value, so capitals come before small letters.
std::vector<std::string> InstalledFontFamilies() {
    std::vector<std::string> out;
    for (const std::string& f : FontFamilies())
        if (!f.empty() && f[0] != '@') out.push_back(f);
    return out;
}

}  // namespace gfx
