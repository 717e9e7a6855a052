/*
 * Draws computer-aided detection marks on an image, either as a glyph at a finding or as a summary
 * box with a logo, version and counts, and reads and writes them as text lines. The mark type
 * steers nearly everything: Draw picks the glyph by it, and LogoSize, SummaryText and
 * SummaryLayout pick sizes and wording. For a summary, SummaryAnchor gives a point and a
 * direction, SummaryLayout turns them into screen rectangles, and DrawSummary fills these. The
 * glyph functions hold no state and also serve the legend.
 */
#include "annotations/AnnR2Mark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "dicom/DcvImage.h"
#include "layout/GridHost.h"
#include "resources/StringTable.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// The top byte is the alpha: A5 is 165 of 255, so the glyphs are about 65 percent opaque and the
// image shows through.
constexpr uint32_t kGlyphDark = 0xA5000000u, kGlyphRing = 0xA5FFFFFFu, kGlyphBlue = 0xA5004B85u,
                   kGlyphGreen = 0xA542983Du;

gfx::Color Argb(uint32_t v) {
    gfx::Color c;
    c.argb = v;
    return c;
}

// An equilateral triangle centred on (x, y), each corner at the given radius. Radius 10 puts the
// top 10 above the centre and the base 5 below it, 8.66 to either side.
void Triangle(gfx::PointF out[3], float x, float y, float radius) {
    const float cx = static_cast<float>(radius * std::cos(30 * kDeg)), sy = static_cast<float>(radius * std::sin(30 * kDeg));
    out[0] = {x, y - radius};
    out[1] = {x - cx, y + sy};
    out[2] = {x + cx, y + sy};
}

// A string of the table, else the text given.
std::string Text(int id, const char* fallback) {
    const std::string_view text = LoadStringText(id);
    return text.empty() ? std::string(fallback) : std::string(text);
}

// A negative tally means there is none, and the single form with one number is used. The table
// strings serve as printf formats, so an entry must keep the same %d fields in the same order as
// its fallback. Text beyond 159 characters is cut.
std::string Count(int id, const char* single, int tallyId, const char* pair, int count, int tally) {
    char buffer[160];
    if (tally >= 0)
        std::snprintf(buffer, sizeof buffer, Text(tallyId, pair).c_str(), count, tally);
    else
        std::snprintf(buffer, sizeof buffer, Text(id, single).c_str(), count);
    return buffer;
}

// Drops the fraction towards zero, so 17.7 gives 17 and -17.7 gives -17. The clamp keeps the cast
// within int32_t.
int32_t Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1e9, 1e9));
}

// The vendor logos: neutral pictures of our own at the vendors' sizes (a
// framed panel with the vendor's number of bars).
void DrawNeutralLogo(gfx::CGraphics& g, int markType, const RECT& r) {
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    // Also ends the call for a mark type without a logo, whose size from LogoSize is zero.
    if (w <= 2 || h <= 2) return;
    const gfx::RectF all{float(r.left), float(r.top), w, h};
    g.FillRectangle(gfx::Color(70, 70, 78), all);
    g.DrawRectangle(gfx::Color(150, 150, 160), 1.0f, gfx::RectF{all.X + 0.5f, all.Y + 0.5f, w - 1, h - 1});
    // Types 0, 16, 32 and 48 give 1, 2, 3 and 4 bars. Bars and gaps are equally wide: a panel of
    // 160 with 2 bars is split into five parts of 32, with bars starting at 32 and 96.
    const int bars = 1 + (markType >> 4);
    const float gap = w / float(2 * bars + 1);
    for (int i = 0; i < bars; ++i)
        g.FillRectangle(gfx::Color(120, 160, 200),
                        gfx::RectF{all.X + gap * float(2 * i + 1), all.Y + h * 0.3f, gap, h * 0.4f});
}

}  // namespace

// --- glyphs ---

void DrawCadTriangle(gfx::CGraphics& g, int x, int y, float size, double scale) {
    // The fill's radius is one scaled pixel smaller than the ring's. The ring is 3 scaled pixels
    // wide, so its stroke covers the edge of the fill.
    const float r = static_cast<float>(size * 0.5 * scale), inner = static_cast<float>((size - 2) * 0.5 * scale);
    gfx::PointF fill[3], ring[3];
    Triangle(fill, float(x), float(y), inner);
    Triangle(ring, float(x), float(y), r);
    g.FillPolygon(Argb(kGlyphDark), fill, 3);
    g.DrawPolygon(Argb(kGlyphRing), static_cast<float>(3 * scale), ring, 3);
}

// Six arms 60 degrees apart, each 0.3 of the radius wide. The twelve arm corners lie on the full
// radius and the six notches between the arms at 0.3 of it. For radius 100, c is 30, l is 15 and m
// is about 98.9.
void GetCadStarOutline(gfx::PointF out[18], float radius, int x, int y) {
    const double R = radius, c = 0.3 * R, l = c / 2;
    // The length along the arm at which its corners, half an arm width off the axis, meet the
    // circle of radius R.
    const double m = R * std::cos(std::asin(std::clamp(c / (2 * R), -1.0, 1.0)));
    const double o = m * std::cos(30 * kDeg);
    const double u = o - (c / 2) * std::cos(60 * kDeg), v = o + (c / 2) * std::cos(60 * kDeg);
    const double a = -c * std::sin(60 * kDeg), b = -m * std::sin(30 * kDeg) - (c / 2) * std::sin(60 * kDeg);
    const double d = (c / 2) * std::sin(60 * kDeg) - m * std::sin(30 * kDeg);
    // The order runs clockwise on the screen from the right corner of the top arm. The last nine
    // points are the first nine mirrored through the centre, so a change in one half needs its
    // counterpart in the other.
    const double points[18][2] = {{l, -m}, {l, a},   {u, b},   {v, d},   {c, 0},   {v, -d},  {u, -b},  {l, -a},  {l, m},
                                  {-l, m}, {-l, -a}, {-u, -b}, {-v, -d}, {-c, 0},  {-v, d},  {-u, b},  {-l, a},  {-l, -m}};
    for (int i = 0; i < 18; ++i)
        out[i] = {static_cast<float>(x + points[i][0]), static_cast<float>(y + points[i][1])};
}

void DrawCadStar(gfx::CGraphics& g, int x, int y, float size, double scale) {
    gfx::PointF fill[18], ring[18];
    GetCadStarOutline(fill, static_cast<float>((size - 2) * 0.5 * scale), x, y);
    GetCadStarOutline(ring, static_cast<float>(size * 0.5 * scale), x, y);
    g.FillPolygon(Argb(kGlyphDark), fill, 18);
    g.DrawPolygon(Argb(kGlyphRing), static_cast<float>(3 * scale), ring, 18);
}

void DrawCadSquare(gfx::CGraphics& g, int x, int y, float size, double scale) {
    // Here r is half the side, so the ring's outline measures size times scale across.
    const float r = static_cast<float>(size * 0.5 * scale), inner = static_cast<float>((size - 2) * 0.5 * scale);
    g.FillRectangle(Argb(kGlyphBlue), gfx::RectF{x - inner, y - inner, 2 * inner, 2 * inner});
    g.DrawRectangle(Argb(kGlyphRing), static_cast<float>(3 * scale), gfx::RectF{x - r, y - r, 2 * r, 2 * r});
}

void DrawCadCircle(gfx::CGraphics& g, int x, int y, float size, double scale) {
    // The one glyph whose fill is the larger shape and whose ring the smaller.
    const float r = static_cast<float>(size * 0.5 * scale), inner = static_cast<float>((size - 2) * 0.5 * scale);
    g.FillEllipse(Argb(kGlyphGreen), gfx::RectF{x - r, y - r, 2 * r, 2 * r});
    g.DrawEllipse(Argb(kGlyphRing), static_cast<float>(3 * scale), gfx::RectF{x - inner, y - inner, 2 * inner, 2 * inner});
}

void DrawCadDoubleTriangle(gfx::CGraphics& g, float x, float y, float size, double scale) {
    // The factor k is 2 divided by the square root of 3, which makes both triangles equilateral
    // for heights of e and 2e.
    const float e = static_cast<float>(size * scale * 0.5), k = 1.1547000408172607f;
    const float width = static_cast<float>(0.1 * size * scale);
    // Both triangles share a centroid at y + e / 6, which keeps the band between them even. For e
    // = 6 the small one runs from 3 above y to 3 below, the large one from 7 above to 5 below.
    const gfx::PointF small[3] = {{x, y - e / 2}, {x - k * e / 2, y + e / 2}, {x + k * e / 2, y + e / 2}};
    const gfx::PointF large[3] = {{x, y - 7 * e / 6}, {x - k * e, y + 5 * e / 6}, {x + k * e, y + 5 * e / 6}};
    g.DrawPolygon(Argb(kGlyphRing), width, small, 3);
    g.DrawPolygon(Argb(kGlyphRing), width, large, 3);
}

void DrawCadDoubleCircle(gfx::CGraphics& g, float x, float y, float size, double scale) {
    const float e = static_cast<float>(size * scale * 0.5), width = static_cast<float>(0.1 * size * scale);
    // Two unfilled rings at 0.6 and 1.0 of the nominal radius, so the image stays visible inside
    // them.
    for (const float r : {0.6f * e, e}) g.DrawEllipse(Argb(kGlyphRing), width, gfx::RectF{x - r, y - r, 2 * r, 2 * r});
}

void DrawCadLegendGlyph(gfx::CGraphics& g, int source, int kind, float x, float y, float diameter) {
    // Rejected before the rounding below, because lround has no defined result for NaN or
    // infinity. Kinds other than 1 and 2 draw nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(diameter) || diameter <= 0 || (kind != 1 && kind != 2))
        return;
    const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
    const bool calcification = kind == 1;
    switch (source) {
        case 4: {
            // The nominal size cancels out: size times scale equals the wanted diameter, whichever
            // glyph is drawn.
            const double scale = diameter / CAnnR2Mark::kSmallGlyphSize;
            calcification ? DrawCadSquare(g, ix, iy, CAnnR2Mark::kSmallGlyphSize, scale)
                          : DrawCadCircle(g, ix, iy, CAnnR2Mark::kSmallGlyphSize, scale);
            break;
        }
        case 2:
        case 3: {
            // The double forms reach a third past their nominal size.
            const double scale = diameter / (CAnnR2Mark::kGlyphSize * 1.34);
            // The double forms take the unrounded centre, while the other glyphs are placed on
            // whole pixels.
            calcification ? DrawCadDoubleTriangle(g, x, y, CAnnR2Mark::kGlyphSize, scale)
                          : DrawCadDoubleCircle(g, x, y, CAnnR2Mark::kGlyphSize, scale);
            break;
        }
        default: {
            const double scale = diameter / CAnnR2Mark::kGlyphSize;
            calcification ? DrawCadTriangle(g, ix, iy, CAnnR2Mark::kGlyphSize, scale)
                          : DrawCadStar(g, ix, iy, CAnnR2Mark::kGlyphSize, scale);
            break;
        }
    }
}

// --- the mark ---

int CadMarkClass(const CAnnotation& annotation) {
    // The object's type decides first, so the source flags count only for annotations that are not
    // marks themselves. A result of 0 means the annotation belongs to none of the three classes.
    if (const auto* mark = dynamic_cast<const CAnnR2Mark*>(&annotation))
        return mark->IsSummary() ? kCadHeaderClass : kCadGraphicClass;
    return (annotation.GetSourceFlags() & kCadOutlineSource) != 0 ? kCadGeometricClass : 0;
}

// Badge, value label and grips are switched off, since Draw paints the glyph or the summary box
// itself.
CAnnR2Mark::CAnnR2Mark() {
    m_sourceFlags = 128;
    m_showValue = false;
    m_showIndex = false;
    m_showHandles = false;
}

gfx::RectF CAnnR2Mark::LogoSize(int markType, double s) {
    switch (markType) {
        case 0: return gfx::RectF{0, 0, float(100 * s), float(50 * s)};
        case 16: return gfx::RectF{0, 0, float(160 * s), float(64 * s)};
        case 32: return gfx::RectF{0, 0, float(150 * s), float(30 * s)};
        case 48: return gfx::RectF{0, 0, float(150 * s), float(37.5 * s)};
        // Other types get an empty size, for which no logo is drawn.
        default: return gfx::RectF{};
    }
}

std::string CAnnR2Mark::SummaryText() const {
    // For type 0 this is the version alone, because DrawSummary sets the two counts on the logo
    // itself.
    if (m_markType == 0) return m_versionText;
    char version[300];
    // The table string must hold exactly one %s. A version text too long for the buffer is cut,
    // not overrun.
    std::snprintf(version, sizeof version, Text(42272, "Version: %s").c_str(), m_versionText.c_str());
    std::string text = version;
    if (m_markType == 32) {
        text += "\n" + Count(42275, "Calcifications: %d", 42709, "Calcifications: %d/%d", m_calcCount, m_calcTally);
        text += "\n" + Count(42276, "Masses: %d", 42710, "Masses: %d/%d", m_densityCount, m_densityTally);
    } else {
        text += "\n" + Count(42273, "Calc findings: %d", 42707, "Calc findings: %d/%d", m_calcCount, m_calcTally);
        text += "\n" +
                Count(42274, "Density findings: %d", 42708, "Density findings: %d/%d", m_densityCount, m_densityTally);
    }
    // The finding text is shown in the box for type 16 only. Line breaks inside it become separate
    // lines in DrawSummary.
    if (m_markType == 16 && !m_findingText.empty()) text += "\n" + m_findingText;
    return text;
}

// Gives the anchor p and a neighbour q that shows which way the box grows from it. Equal points
// mean the box is centred on the anchor.
void CAnnR2Mark::SummaryAnchor(const CDcvImage* image, SIZE size, POINT& p, POINT& q) {
    if (image == nullptr) {
        p = q = POINT{size.cx / 2, size.cy / 100};
        return;
    }
    const int w = image->GetColumns(), h = image->GetRows();
    const RECT r{0, 0, w, h};
    const int side = image->IsRightBreast();
    if (side == 0) {
        // One percent in from the right and top edges, with q one pixel further inwards: an image
        // of 2000 by 3000 gives p = (1980, 30) and q = (1979, 31). Side 1 mirrors this at the left
        // edge, with p = (20, 30).
        p = POINT{r.right - (r.right - r.left) / 100, r.top + (r.bottom - r.top) / 100};
        q = POINT{p.x - 1, p.y + 1};
    } else if (side == 1) {
        p = POINT{r.left + (r.right - r.left) / 100, r.top + (r.bottom - r.top) / 100};
        q = POINT{p.x + 1, p.y + 1};
    } else {
        p = q = POINT{w / 2, h / 100};
    }
}

void CAnnR2Mark::SummaryLayout(gfx::CGraphics& g, double s, RECT& box, RECT& logo) const {
    const gfx::RectF logoSize = LogoSize(m_markType, s);
    const gfx::CFont font = MakeAnnotationFont(700, s, 9);
    gfx::StringFormat format;
    const gfx::RectF text = g.MeasureString(SummaryText(), font, gfx::RectF{}, format);
    // The space above the text, in scaled pixels. It has to match the heights at which DrawSummary
    // starts its text (52, 66 or 32), or the last line would no longer fit the box.
    const double top = m_markType == 0 ? 52 * s : m_markType == 16 ? 66 * s : 32 * s;
    const double margin = 8 * s;
    // The wider of logo and text with both margins. For type 16 at scale 1, a text of 120 by 48
    // gives max(160, 16 + 120) = 160 wide and 66 + 48 + 8 = 122 high.
    const int width = std::max(Trunc(logoSize.Width), 2 * Trunc(margin) + Trunc(std::ceil(text.Width)));
    const int height = Trunc(top) + Trunc(std::ceil(text.Height)) + Trunc(margin);
    // The anchor and its direction, on the screen.
    POINT p{}, q{};
    SummaryAnchor(m_image, m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0}, p, q);
    POINT sp = p, sq = q;
    // Both points are converted and compared on the screen, so the box still grows into the image
    // when the view is turned or mirrored.
    if (m_owner != nullptr) sp = m_owner->ImageToScreen(p), sq = m_owner->ImageToScreen(q);
    const int halfLogo = Trunc(0.5 * logoSize.Width);
    int left = 0, logoLeft = 0;
    // The box starts at the anchor and extends towards q, with the logo centred in it. With the
    // anchor at 500, q to its left and a width of 160, the box runs from 340 to 500.
    if (sp.x < sq.x)
        left = sp.x, logoLeft = sp.x + width / 2 - halfLogo;
    else if (sq.x < sp.x)
        left = sp.x - width, logoLeft = sp.x - halfLogo - width / 2;
    else
        left = sp.x - width / 2, logoLeft = sp.x - halfLogo;
    // The box hangs down from the anchor unless q lies above it on the screen.
    const int boxTop = sq.y < sp.y ? sp.y - height : sp.y;
    box = RECT{left, boxTop, left + width, boxTop + height};
    logo = RECT{logoLeft, boxTop, logoLeft + Trunc(logoSize.Width), boxTop + Trunc(logoSize.Height)};
}

void CAnnR2Mark::DrawSummary(gfx::CGraphics& g, double s) {
    RECT box{}, logo{};
    SummaryLayout(g, s, box, logo);
    g.FillRectangle(gfx::Color(0, 0, 0), gfx::RectF{float(box.left), float(box.top), float(box.right - box.left),
                                                    float(box.bottom - box.top)});
    DrawNeutralLogo(g, m_markType, logo);
    // Below a scale of 0.05 only the box and logo are drawn: at 0.04 the sum is 4.1, which
    // truncates to 4, while at 0.05 it reaches 5.
    if (Trunc(90 * s + 0.5) <= 4) return;
    const gfx::CFont font = MakeAnnotationFont(700, s, 9);
    gfx::StringFormat format;
    const gfx::Color ink = m_markType == 0 ? gfx::Color(180, 180, 180) : gfx::Color(255, 255, 255);
    const gfx::Color black(0, 0, 0);
    const float margin = float(Trunc(8 * s));
    struct Line {
        std::string text;
        float x, y;
    };
    std::vector<Line> lines;
    if (m_markType == 0) {
        auto count = [](int n, int tally) {
            char b[64];
            if (tally >= 0)
                std::snprintf(b, sizeof b, " %d/%d", n, tally);
            else
                std::snprintf(b, sizeof b, " %d", n);
            return std::string(b);
        };
        // The logo of type 0 is 100 by 50, so the counts at heights 6 and 30 lie on it, while the
        // version at 52 starts just below.
        lines.push_back({count(m_calcCount, m_calcTally), float(box.left + Trunc(75 * s)), float(box.top + Trunc(6 * s))});
        lines.push_back(
            {count(m_densityCount, m_densityTally), float(box.left + Trunc(75 * s)), float(box.top + Trunc(30 * s))});
        lines.push_back({m_versionText, float(box.left) + margin, float(box.top + Trunc(52 * s))});
    } else {
        // The height of a sample text gives one line step for all lines, so an empty line still
        // takes its full height.
        const float step = g.MeasureString("XXX", font, gfx::RectF{}, format).Height;
        float y = float(box.top + Trunc(m_markType == 16 ? 66 * s : 32 * s));
        std::string text = SummaryText();
        size_t start = 0;
        // Splits the text at its line breaks. The comparison includes the end of the text, so a
        // closing break yields one last empty line, and the break below ends the loop.
        while (start <= text.size()) {
            const size_t end = text.find('\n', start);
            lines.push_back({text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                             float(box.left) + margin, y});
            y += step;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    format.noWrap = true;
    // All shadows are drawn before any of the text, so the shadow of one line cannot cover the
    // letters of another.
    for (const Line& line : lines)
        g.DrawStringAt(line.text, font, gfx::PointF{line.x + 1, line.y + 1}, format, black);
    for (const Line& line : lines) g.DrawStringAt(line.text, font, gfx::PointF{line.x, line.y}, format, ink);
}

void CAnnR2Mark::DrawFindingText(gfx::CGraphics& g, COLORREF colour, float factor, double s) {
    if (m_findingText.empty()) return;
    const gfx::CFont font = MakeAnnotationFont(400, s, AnnotationFontSize());
    gfx::StringFormat format;
    const gfx::RectF size = g.MeasureString(m_findingText, font, gfx::RectF{}, format);
    const POINT at = ToScreen(m_origin);
    const float left = float(at.x - Trunc(size.Width) / 2);
    // The text starts below the glyph by an amount that grows with factor, plus half its own
    // height. With factor 1.1, scale 1 and a height of 12, that is 17 + 6 = 23 pixels below the
    // mark.
    const float top = float(at.y + Trunc(factor * 16.08307 * s) + Trunc(size.Height) / 2);
    const COLORREF c = WorkingColor(m_dragPart == 1 || m_dragPart == 3);
    g.DrawString(m_findingText, font, gfx::RectF{left + 1, top + 1, size.Width + 2, size.Height},
                 gfx::StringFormat{gfx::StringAlignment::Center, gfx::StringAlignment::Near, false, false},
                 gfx::Color::FromCOLORREF(ShadowColorOf(c)));
    // A colour of 0 stands for the working colour, so plain black cannot be asked for through this
    // parameter.
    g.DrawString(m_findingText, font, gfx::RectF{left, top, size.Width + 2, size.Height},
                 gfx::StringFormat{gfx::StringAlignment::Center, gfx::StringAlignment::Near, false, false},
                 gfx::Color::FromCOLORREF(colour == 0 ? c : colour));
}

void CAnnR2Mark::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    if (IsSummary()) {
        DrawSummary(g, scale);
        return;
    }
    const POINT at = ToScreen(m_origin);
    float factor = 0;
    switch (m_markType) {
        case 1: DrawCadTriangle(g, at.x, at.y, kGlyphSize, scale), factor = 1.1f; break;
        case 2: DrawCadStar(g, at.x, at.y, kGlyphSize, scale), factor = 1.1f; break;
        case 49: DrawCadSquare(g, at.x, at.y, kSmallGlyphSize, scale), factor = 0.6f; break;
        case 50: DrawCadCircle(g, at.x, at.y, kSmallGlyphSize, scale), factor = 0.6f; break;
        // A type without a glyph draws nothing at all, not even its finding text.
        default: return;
    }
    // The flags are compared as a whole: the finding text appears only when this is the exact
    // setting, not when it is combined with others.
    if (GetAnnotationSettings().cadDisplayFlags == kCadGraphicMarksOnly) DrawFindingText(g, WorkingColor(false), factor, scale);
}

RECT CAnnR2Mark::GetBounds() const {
    POINT at = m_origin;
    if (IsSummary()) {
        POINT q{};
        SummaryAnchor(m_tile != nullptr ? m_tile->GetImage() : m_image,
                      m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0}, at, q);
    }
    const POINT s = m_owner != nullptr ? m_owner->ImageToScreen(at) : at;
    // A fixed square of 10 by 10 screen pixels about the anchor, whatever the size of the glyph or
    // summary box.
    return RECT{s.x - 5, s.y - 5, s.x + 5, s.y + 5};
}

int CAnnR2Mark::FinishCreation() {
    if (m_tile != nullptr) m_tile->InvalidateWindow();
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    // The right and bottom limits are exclusive: in an image 1000 wide, x = 999 is inside and 1000
    // is not. Without an owner the size is zero, so the result is 1.
    const bool inside = m_origin.x >= 0 && m_origin.y >= 0 && m_origin.x < image.cx && m_origin.y < image.cy;
    return inside ? 0 : 1;
}

void CAnnR2Mark::SaveState() {
    m_savedP1 = GetPoint1();
    m_savedOrigin = m_origin;
    m_stateSaved = true;
}

void CAnnR2Mark::RestoreState() {
    // A saved state can be restored once; another call does nothing until SaveState has run again.
    if (!m_stateSaved) return;
    m_origin = m_savedOrigin;
    m_stateSaved = false;
}

std::string CAnnR2Mark::WriteLine(bool relative) {
    const std::string prefix = WriteText("r2mark_ex ", relative);
    // An empty finding is written as a placeholder so that its field still holds a token.
    // Otherwise the version would be read in its place.
    const std::string finding = m_findingText.empty() ? std::string("<empty>") : UrlEncode(m_findingText);
    char body[128];
    // ReadLine takes the fields in this same order, flag B before flag A and density before
    // calcifications, so both have to change together. Five numbers of up to 11 characters, two
    // flags and seven spaces need at most 65 bytes with the terminator.
    std::snprintf(body, sizeof body, "%d %d %d %d %d %d %d ", m_markType, m_summaryFlagB ? 1 : 0,
                  m_summaryFlagA ? 1 : 0, m_densityCount, m_densityTally, m_calcCount, m_calcTally);
    return prefix + body + finding + " " + UrlEncode(m_versionText) + " " + UrlEncode(m_extraText) + " \n";
}

bool CAnnR2Mark::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    ApplyReadPoints(notify);
    CLineTokens t(line);
    int32_t type = 0, flagB = 0, flagA = 0, density = 0, densityTally = 0, calc = 0, calcTally = 0;
    // Each field is stored as soon as it is read, so a line that breaks off returns false with the
    // earlier fields already changed.
    if (!t.Int(type)) return false;
    m_markType = type;
    if (!t.Int(flagB)) return false;
    // The flags are only ever raised here; a zero or negative number leaves the flag as it was.
    if (flagB > 0) m_summaryFlagB = true;
    if (!t.Int(flagA)) return false;
    if (flagA > 0) m_summaryFlagA = true;
    if (!t.Int(density)) return false;
    m_densityCount = density;
    if (!t.Int(densityTally)) return false;
    m_densityTally = densityTally;
    if (!t.Int(calc)) return false;
    m_calcCount = calc;
    if (!t.Int(calcTally)) return false;
    m_calcTally = calcTally;
    std::string_view finding, versionText, extra;
    if (!t.Next(finding)) return false;
    m_findingText = UrlDecode(finding);
    // Undoes the placeholder from WriteLine. Case is ignored, so a finding that consists of just
    // this word in any case also reads as empty.
    if (EqualNoCase(m_findingText, "<empty>")) m_findingText.clear();
    if (!t.Next(versionText)) return false;
    m_versionText = UrlDecode(versionText);
    if (!t.Next(extra)) return false;
    m_extraText = UrlDecode(extra);
    return true;
}
