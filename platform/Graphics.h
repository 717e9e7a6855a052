#pragma once
// The anti-aliased drawing face used where the widgets draw with floating
// point coordinates, alpha colours, gradients and smooth text: a graphics
// object over a DC, a bitmap or a surface, with fonts in pixel sizes.

#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"

namespace gfx {

// 0xAARRGGBB, not premultiplied.
struct Color {
    uint32_t argb = 0xFF000000u;
    Color() = default;
    constexpr Color(BYTE a, BYTE r, BYTE g, BYTE b)
        : argb(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b) {}
    constexpr Color(BYTE r, BYTE g, BYTE b) : Color(255, r, g, b) {}
    static Color FromCOLORREF(COLORREF c, BYTE alpha = 255) { return Color(alpha, GetRValue(c), GetGValue(c), GetBValue(c)); }
    BYTE A() const { return static_cast<BYTE>(argb >> 24); }
    BYTE R() const { return static_cast<BYTE>(argb >> 16); }
    BYTE G() const { return static_cast<BYTE>(argb >> 8); }
    BYTE B() const { return static_cast<BYTE>(argb); }
};

struct PointF {
    float X = 0, Y = 0;
};
struct RectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};

enum class SmoothingMode { None, AntiAlias };
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4 };
enum class StringAlignment { Near, Center, Far };
// How scaled images are filtered: Default is bilinear, HighQualityBicubic
// a wider cubic kernel that keeps small glyphs smooth when shrunk.
enum class InterpolationMode { Default, HighQualityBicubic };

// A 5x5 colour matrix over (r, g, b, a, 1) with channels in 0..1, rows as
// in GDI+: row i says how input channel i feeds each output channel.
struct ColorMatrix {
    float m[5][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
};

// A font of `emPixels` pixels. Families that are not installed fall back to
// the closest installed one (see MapFontFamily).
class CFont {
public:
    CFont(const std::string& family, float emPixels, int style = FontStyleRegular);
    const std::string& Family() const { return m_family; }  // the installed family used
    float Size() const { return m_size; }
    int Style() const { return m_style; }

private:
    std::string m_family;
    float m_size;
    int m_style;
};

struct StringFormat {
    StringAlignment align = StringAlignment::Near;
    StringAlignment lineAlign = StringAlignment::Near;
    bool noWrap = false;
    bool ellipsis = false;  // cut at the end with "…" when too long
};

// A 32-bit bitmap with alpha (premultiplied in memory, as a 32-bit DIB
// section for AlphaBlend).
class CBitmap {
public:
    CBitmap(int width, int height);
    int Width() const { return m_surface->Width(); }
    int Height() const { return m_surface->Height(); }
    Color GetPixel(int x, int y) const;
    // Stores a non-premultiplied colour (ignored outside the bitmap).
    void SetPixel(int x, int y, Color c);
    const std::shared_ptr<CPixelSurface>& Surface() const { return m_surface; }

private:
    std::shared_ptr<CPixelSurface> m_surface;
};

class CGraphics;

// One line of text laid out once, for a caller that both measures every
// character and draws the same text (an edit field): the boxes and the
// drawing come from the same layout, and the boxes from one pass over its
// clusters, so a long line costs one layout. Characters that share a
// cluster (a ligature, a base with its marks) split its width evenly.
// Bytes that are no UTF-8 are shown and counted as one character each.
class CTextLine {
public:
    CTextLine(const std::string& text, const CFont& font);
    ~CTextLine();
    CTextLine(const CTextLine&) = delete;
    CTextLine& operator=(const CTextLine&) = delete;
    // Each character's box, relative to the line's top-left corner.
    const std::vector<RectF>& Characters() const { return m_boxes; }
    float Height() const { return m_height; }
    void Draw(CGraphics& g, PointF topLeft, Color c) const;
    // The line in `c` over four copies of it in `outline`, `d` pixels below,
    // above, right and left: the pixels of four Draw calls of the outline and
    // one of the letters, from one coverage mask of the line, made at the
    // first draw and kept for the next ones at the same fraction of a pixel.
    void DrawOutlined(CGraphics& g, PointF topLeft, Color c, Color outline, float d) const;

private:
    void* m_layout = nullptr;  // PangoLayout*
    // The kept mask (cairo_surface_t*), where its origin lies from the
    // drawing point's whole pixel, and the point's fraction it was made for.
    mutable std::shared_ptr<void> m_mask;
    mutable int m_maskX = 0, m_maskY = 0;
    mutable double m_maskFx = -1, m_maskFy = -1;
    std::vector<RectF> m_boxes;
    float m_height = 0;
};

class CGraphics {
public:
    // Over a DC: its origin and clip apply. An 8-bit grey bitmap is drawn
    // in colour on a 32-bit shadow and folded to grey at the end. Fails (Ok()
    // false) for DCs without a 32-bit or 8-bit target.
    explicit CGraphics(HDC hdc);
    explicit CGraphics(CBitmap& bitmap);
    explicit CGraphics(std::shared_ptr<CPixelSurface> surface);
    ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    bool Ok() const { return m_cr != nullptr; }
    void SetSmoothingMode(SmoothingMode mode);
    void TranslateTransform(float dx, float dy);
    void ScaleTransform(float sx, float sy);
    void SetClip(const RectF& r);  // intersects with the current clip
    void ResetClip();

    void Clear(Color c);
    void FillRectangle(Color c, const RectF& r);
    void DrawRectangle(Color c, float penWidth, const RectF& r);
    void DrawLine(Color c, float penWidth, PointF a, PointF b);
    void FillEllipse(Color c, const RectF& r);
    void DrawEllipse(Color c, float penWidth, const RectF& r);
    void FillPolygon(Color c, const PointF* pts, int count);
    void DrawPolygon(Color c, float penWidth, const PointF* pts, int count);
    // An open line through the points, with round joins and ends.
    void DrawPolyline(Color c, float penWidth, const PointF* pts, int count);
    // A linear gradient from `from` (colour a) to `to` (colour b), clamped beyond.
    void FillRectangleGradient(const RectF& r, PointF from, Color a, PointF to, Color b);
    void FillPolygonGradient(const PointF* pts, int count, PointF from, Color a, PointF to, Color b);
    void DrawImage(const CBitmap& image, float x, float y);
    void DrawImage(const CBitmap& image, const RectF& dest);  // scaled, filtered
    // Through a colour matrix (e.g. greyed and faded for disabled glyphs).
    void DrawImage(const CBitmap& image, const RectF& dest, const ColorMatrix& matrix);
    void SetInterpolationMode(InterpolationMode mode) { m_interpolation = mode; }
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    void DrawString(const std::string& text, const CFont& font, const RectF& layout, const StringFormat& format, Color c);
    // One line of text anchored at a point: format.align places the anchor
    // at the text's left (Near), middle or right (Far), format.lineAlign at
    // its top, middle or bottom. Never wraps.
    void DrawStringAt(const std::string& text, const CFont& font, PointF anchor, const StringFormat& format, Color c);
    // The rectangle the text takes, laid out as DrawString would.
    RectF MeasureString(const std::string& text, const CFont& font, const RectF& layout, const StringFormat& format);

    // Annotation drawing: dash styles 1 dash, 2 dot, 3 dash-dot, 4
    // dash-dot-dot (any other value solid), dashes in multiples of the pen
    // width as in GDI+; butt ends.
    void DrawDashedLine(Color c, float penWidth, PointF a, PointF b, int dashStyle);
    // An arc of the ellipse in r from startDegrees, sweeping clockwise on
    // the screen (positive y down) by sweepDegrees.
    void DrawArc(Color c, float penWidth, const RectF& r, float startDegrees, float sweepDegrees);
    // Turns the coordinates by degrees, clockwise on the screen.
    void RotateTransform(float degrees);
    // Rectangles with rounded corners of the given radius.
    void DrawRoundedRectangle(Color c, float penWidth, const RectF& r, float radius);
    void FillRoundedRectangle(Color c, const RectF& r, float radius);
    // One line of text centred on a point (both ways).
    void DrawStringCentred(const std::string& text, const CFont& font, PointF centre, Color c);

private:
    friend class CTextLine;
    void Init(std::shared_ptr<CPixelSurface> surface);
    std::shared_ptr<CPixelSurface> m_surface;
    void* m_cr = nullptr;  // cairo_t*
    double m_baseMatrix[6] = {1, 0, 0, 1, 0, 0};
    InterpolationMode m_interpolation = InterpolationMode::Default;
    // The 8-bit grey bitmap whose shadow is drawn on (folded back at the end).
    std::shared_ptr<void> m_greyTarget;
};

// A style bit beside FontStyle: a line through the text.
inline constexpr int kFontStyleStrikeout = 8;

// The ascent, descent and line spacing of a font, in pixels (the font
// options stay fixed, so they never depend on the desktop).
struct SFontMetrics {
    float ascent = 0, descent = 0, lineSpacing = 0;
};
SFontMetrics GetFontMetrics(const CFont& font);
// Whether fontconfig lists a family of that name (any case); Windows names
// that CFont maps to a look-alike do not count.
bool IsFontFamilyInstalled(const std::string& family);
// The installed families, sorted, without vertical ("@") faces.
std::vector<std::string> InstalledFontFamilies();

}  // namespace gfx
