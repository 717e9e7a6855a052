#include "platform/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/Display.h"
#include "platform/GdiInternal.h"
#include "platform/HandleTable.h"

// ---------------------------------------------------------------------------
// CPixelSurface

CPixelSurface::CPixelSurface(int width, int height) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    m_stride = m_width * 4;
    m_own.assign(static_cast<size_t>(m_stride) * static_cast<size_t>(m_height) + 4, 0);
    m_top = m_own.data();
    m_cairo = cairo_image_surface_create_for_data(m_top, CAIRO_FORMAT_ARGB32, m_width, m_height, m_stride);
}

CPixelSurface::CPixelSurface(uint8_t* data, int width, int height, int strideBytes, bool opaque) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    m_stride = strideBytes;
    m_top = strideBytes < 0 && m_height > 0 ? data + static_cast<ptrdiff_t>(m_height - 1) * -strideBytes : data;
    m_cairo = cairo_image_surface_create_for_data(m_top, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, m_width,
                                                  m_height, m_stride);
}

CPixelSurface::~CPixelSurface() { cairo_surface_destroy(static_cast<cairo_surface_t*>(m_cairo)); }

uint32_t CPixelSurface::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    uint32_t v;
    std::memcpy(&v, Row(y) + x * 4, 4);
    return v;
}

void CPixelSurface::SetPixelValue(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    std::memcpy(Row(y) + x * 4, &argb, 4);
}

void CPixelSurface::Fill(uint32_t argb) {
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Row(y));
        std::fill(row, row + m_width, argb);
    }
    MarkDirty();
}

void CPixelSurface::MarkDirty() const { cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(m_cairo)); }

bool CPixelSurface::SavePng(const std::string& path) const {
    // Through a plain copy: the PNG writer wants positive row strides.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, m_width), std::max(1, m_height));
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(m_cairo), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(copy, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(copy);
    return ok;
}

namespace gdi {
namespace {

CHandleTable<SObject>& Objects() {
    static CHandleTable<SObject> table(0x100000000ull);
    return table;
}
CHandleTable<SDc>& Dcs() {
    static CHandleTable<SDc> table(0x200000000ull);
    return table;
}

HGDIOBJ ToHandle(uintptr_t h) { return reinterpret_cast<HGDIOBJ>(h); }
uintptr_t FromHandle(const void* h) { return reinterpret_cast<uintptr_t>(h); }

struct SStock {
    HGDIOBJ objs[18] = {};
    size_t count = 0;
    SStock() {
        auto brush = [&](int i, COLORREF c, bool null) {
            auto b = std::make_shared<SBrush>();
            b->color = c;
            b->null = null;
            b->stock = true;
            objs[i] = ToHandle(Objects().Add(b));
            ++count;
        };
        auto pen = [&](int i, COLORREF c, int style) {
            auto p = std::make_shared<SPen>();
            p->color = c;
            p->style = style;
            p->stock = true;
            objs[i] = ToHandle(Objects().Add(p));
            ++count;
        };
        brush(WHITE_BRUSH, RGB(255, 255, 255), false);
        brush(LTGRAY_BRUSH, RGB(192, 192, 192), false);
        brush(GRAY_BRUSH, RGB(128, 128, 128), false);
        brush(DKGRAY_BRUSH, RGB(64, 64, 64), false);
        brush(BLACK_BRUSH, RGB(0, 0, 0), false);
        brush(NULL_BRUSH, 0, true);
        pen(WHITE_PEN, RGB(255, 255, 255), PS_SOLID);
        pen(BLACK_PEN, 0, PS_SOLID);
        pen(NULL_PEN, 0, PS_NULL);
        auto f = std::make_shared<SFont>();
        f->lf.lfHeight = -12;
        std::strcpy(f->lf.lfFaceName, "Microsoft Sans Serif");
        f->stock = true;
        objs[DEFAULT_GUI_FONT] = ToHandle(Objects().Add(f));
        ++count;
    }
};
SStock& Stock() {
    static SStock stock;
    return stock;
}

int RegionType(const cairo_region_t* r) {
    int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

cairo_rectangle_int_t CairoRect(const RECT& r) { return {r.left, r.top, r.Width(), r.Height()}; }

RECT Normalized(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace

SFont::~SFont() { FreeFontDescription(desc); }

std::shared_ptr<SObject> GetObj(HGDIOBJ h) {
    Stock();
    return Objects().Get(FromHandle(h));
}

std::shared_ptr<SDc> GetDc(HDC h) { return Dcs().Get(FromHandle(h)); }

SDc::~SDc() {
    if (baseClip) cairo_region_destroy(baseClip);
    if (userClip) cairo_region_destroy(userClip);
    for (auto& s : saved)
        if (s.userClip) cairo_region_destroy(s.userClip);
}

cairo_region_t* SDc::EffectiveClip() const {
    cairo_rectangle_int_t all{0, 0, surface ? surface->Width() : 0, surface ? surface->Height() : 0};
    cairo_region_t* r = baseClip ? cairo_region_copy(baseClip) : cairo_region_create_rectangle(&all);
    cairo_region_intersect_rectangle(r, &all);
    if (userClip) cairo_region_intersect(r, userClip);
    return r;
}

void SBitmap::ExpandToShadow() {
    if (bpp != 8 || !surface) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = mem.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
        auto* dst = reinterpret_cast<uint32_t*>(surface->Row(y));
        for (int x = 0; x < width; ++x) {
            const RGBQUAD& q = palette[src[x]];
            dst[x] = 0xFF000000u | static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 |
                     q.rgbBlue;
        }
    }
    surface->MarkDirty();
}

void SBitmap::QuantizeFromShadow() {
    if (bpp != 8 || !surface) return;
    cairo_surface_flush(static_cast<cairo_surface_t*>(surface->CairoSurface()));
    uint32_t lastColor = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = mem.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
        const auto* src = reinterpret_cast<const uint32_t*>(surface->Row(y));
        for (int x = 0; x < width; ++x) {
            uint32_t c = src[x] & 0xFFFFFF;
            if (!haveLast || c != lastColor) {
                int best = 0;
                long bestD = -1;
                for (int i = 0; i < 256; ++i) {
                    long dr = static_cast<long>((c >> 16) & 0xFF) - palette[i].rgbRed;
                    long dg = static_cast<long>((c >> 8) & 0xFF) - palette[i].rgbGreen;
                    long db = static_cast<long>(c & 0xFF) - palette[i].rgbBlue;
                    long d = dr * dr + dg * dg + db * db;
                    if (bestD < 0 || d < bestD) {
                        bestD = d;
                        best = i;
                        if (d == 0) break;
                    }
                }
                lastColor = c;
                lastIndex = static_cast<uint8_t>(best);
                haveLast = true;
            }
            dst[x] = lastIndex;
        }
    }
}

CDraw::CDraw(const std::shared_ptr<SDc>& dc, bool writes) : m_dc(dc), m_writes(writes) {
    if (!dc || !dc->surface) return;
    if (dc->bitmap && dc->bitmap->bpp == 8) dc->bitmap->ExpandToShadow();
    auto* s = static_cast<cairo_surface_t*>(dc->surface->CairoSurface());
    cairo_surface_mark_dirty(s);
    m_cr = cairo_create(s);
    cairo_region_t* clip = dc->EffectiveClip();
    int n = cairo_region_num_rectangles(clip);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        cairo_rectangle(m_cr, r.x, r.y, r.width, r.height);
    }
    cairo_region_destroy(clip);
    cairo_clip(m_cr);
    cairo_translate(m_cr, dc->Dx(), dc->Dy());
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

CDraw::~CDraw() {
    if (!m_cr) return;
    cairo_surface_t* s = cairo_get_target(m_cr);
    cairo_destroy(m_cr);
    cairo_surface_flush(s);
    if (m_writes && m_dc->bitmap && m_dc->bitmap->bpp == 8) m_dc->bitmap->QuantizeFromShadow();
}

cairo_surface_t* CDraw::Surface() const { return m_cr ? cairo_get_target(m_cr) : nullptr; }

namespace {

std::shared_ptr<SPen> PenOf(const SDc& dc) {
    auto p = Get<SPen>(dc.pen, EKind::Pen);
    return p ? p : Get<SPen>(Stock().objs[BLACK_PEN], EKind::Pen);
}
std::shared_ptr<SBrush> BrushOf(const SDc& dc) {
    auto b = Get<SBrush>(dc.brush, EKind::Brush);
    return b ? b : Get<SBrush>(Stock().objs[WHITE_BRUSH], EKind::Brush);
}

// Writes one pixel in logical coordinates, honouring the clip.
class CPixelWriter {
public:
    explicit CPixelWriter(const std::shared_ptr<SDc>& dc) : m_draw(dc), m_dc(dc) {
        if (m_draw) m_clip = dc->EffectiveClip();
    }
    ~CPixelWriter() {
        if (m_clip) cairo_region_destroy(m_clip);
        if (m_draw) m_dc->surface->MarkDirty();
    }
    explicit operator bool() const { return static_cast<bool>(m_draw); }
    // The drawable area in logical coordinates, one pixel wider all round.
    RECT Bounds() const {
        cairo_rectangle_int_t e;
        cairo_region_get_extents(m_clip, &e);
        return RECT{e.x - m_dc->Dx() - 1, e.y - m_dc->Dy() - 1, e.x + e.width - m_dc->Dx() + 1,
                    e.y + e.height - m_dc->Dy() + 1};
    }
    void Put(int x, int y, COLORREF c) {
        int dx = x + m_dc->Dx(), dy = y + m_dc->Dy();
        if (!cairo_region_contains_point(m_clip, dx, dy)) return;
        m_dc->surface->SetPixelValue(dx, dy, 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    }

private:
    CDraw m_draw;
    std::shared_ptr<SDc> m_dc;
    cairo_region_t* m_clip = nullptr;
};

bool DashOn(int style, int step) {
    switch (style) {
        case PS_DASH: return step % 24 < 18;
        case PS_DOT: return step % 6 < 3;
        case PS_DASHDOT: return step % 33 < 18 || (step % 33 >= 24 && step % 33 < 27);
        default: return true;
    }
}

// Cuts a segment to a box (Liang-Barsky); false when nothing is left.
bool ClipSegment(int& x0, int& y0, int& x1, int& y1, const RECT& box) {
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(x0) - box.left, static_cast<double>(box.right) - x0,
                         static_cast<double>(y0) - box.top, static_cast<double>(box.bottom) - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    int nx0 = static_cast<int>(std::lround(x0 + t0 * dx)), ny0 = static_cast<int>(std::lround(y0 + t0 * dy));
    int nx1 = static_cast<int>(std::lround(x0 + t1 * dx)), ny1 = static_cast<int>(std::lround(y0 + t1 * dy));
    x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
    return true;
}

// A cosmetic line without its end point.
void ThinLine(CPixelWriter& w, int x0, int y0, int x1, int y1, int style, COLORREF c) {
    RECT box = w.Bounds();
    box = RECT{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
    // Segments reaching outside are cut first, so that huge ones cost nothing;
    // the cut ends lie outside the drawable area, so dropping the end point is safe.
    if ((!box.Contains(POINT{x0, y0}) || !box.Contains(POINT{x1, y1})) && !ClipSegment(x0, y0, x1, y1, box)) return;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (int step = 0; x0 != x1 || y0 != y1; ++step) {
        if (DashOn(style, step)) w.Put(x0, y0, c);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void StrokeWide(const std::shared_ptr<SDc>& dc, const SPen& pen, const POINT* pts, int n, bool close) {
    CDraw d(dc);
    if (!d) return;
    cairo_t* cr = d.Cr();
    for (int i = 0; i < n; ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    if (close) cairo_close_path(cr);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetSourceColor(cr, pen.color);
    cairo_stroke(cr);
}

void StrokePath(const std::shared_ptr<SDc>& dc, const POINT* pts, int n, bool close) {
    auto pen = PenOf(*dc);
    if (pen->style == PS_NULL || n < 2) return;
    if (pen->width <= 1) {
        CPixelWriter w(dc);
        if (!w) return;
        for (int i = 0; i + 1 < n; ++i) ThinLine(w, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pen->style, pen->color);
        if (close) ThinLine(w, pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y, pen->style, pen->color);
        return;
    }
    StrokeWide(dc, *pen, pts, n, close);
}

void FillCairoRect(cairo_t* cr, const RECT& r, COLORREF c) {
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    SetSourceColor(cr, c);
    cairo_fill(cr);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index >= 18) return nullptr;
    return Stock().objs[index];
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_NULL) return nullptr;
    auto p = std::make_shared<SPen>();
    p->style = style;
    p->width = std::clamp(width, 0, 4096);
    p->color = color & 0xFFFFFF;
    Stock();
    return reinterpret_cast<HPEN>(Objects().Add(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<SBrush>();
    b->color = color & 0xFFFFFF;
    Stock();
    return reinterpret_cast<HBRUSH>(Objects().Add(b));
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<SFont>();
    f->lf = *lf;
    f->lf.lfFaceName[31] = 0;
    f->lf.lfHeight = std::clamp(f->lf.lfHeight, -4096, 4096);
    Stock();
    return reinterpret_cast<HFONT>(Objects().Add(f));
}

HFONT CreateFont(int height, int weight, bool italic, bool underline, const char* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    if (face) std::strncpy(lf.lfFaceName, face, sizeof(lf.lfFaceName) - 1);
    return CreateFontIndirect(&lf);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, void*, DWORD) {
    if (bits) *bits = nullptr;
    if (!bmi || usage != DIB_RGB_COLORS) return nullptr;
    const auto& h = bmi->bmiHeader;
    if (h.biCompression != BI_RGB || (h.biBitCount != 32 && h.biBitCount != 8)) return nullptr;
    int64_t w = h.biWidth, ht = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (w <= 0 || ht <= 0 || w > 65536 || ht > 65536) return nullptr;
    int64_t stride = ((w * h.biBitCount + 31) / 32) * 4;
    if (stride * ht > (int64_t{1} << 30)) return nullptr;
    auto b = std::make_shared<SBitmap>();
    b->width = static_cast<int>(w);
    b->height = static_cast<int>(ht);
    b->bpp = h.biBitCount;
    b->topDown = h.biHeight < 0;
    b->stride = static_cast<int>(stride);
    b->mem.assign(static_cast<size_t>(stride * ht), 0);
    if (b->bpp == 32) {
        b->surface = std::make_shared<CPixelSurface>(b->mem.data(), b->width, b->height,
                                                     b->topDown ? b->stride : -b->stride);
    } else {
        UINT used = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
        for (UINT i = 0; i < used; ++i) b->palette[i] = bmi->bmiColors[i];
        b->surface = std::make_shared<CPixelSurface>(b->width, b->height);
    }
    Stock();
    auto handle = reinterpret_cast<HBITMAP>(Objects().Add(b));
    if (bits) *bits = b->mem.data();
    return handle;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    BITMAPINFO bmi;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biBitCount = 32;
    return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

int GetObject(HGDIOBJ obj, int size, void* out) {
    auto o = GetObj(obj);
    if (!o) return 0;
    if (o->kind == EKind::Bitmap) {
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        auto& b = static_cast<SBitmap&>(*o);
        BITMAP bm;
        bm.bmWidth = b.width;
        bm.bmHeight = b.height;
        bm.bmWidthBytes = b.stride;
        bm.bmBitsPixel = static_cast<WORD>(b.bpp);
        bm.bmBits = b.mem.data();
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (o->kind == EKind::Font) {
        if (!out) return sizeof(LOGFONT);
        if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
        std::memcpy(out, &static_cast<SFont&>(*o).lf, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    }
    return 0;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
    auto dc = GetDc(hdc);
    if (!dc || !dc->bitmap || dc->bitmap->bpp != 8 || !colors || start >= 256) return 0;
    count = std::min<UINT>(count, 256 - start);
    for (UINT i = 0; i < count; ++i) dc->bitmap->palette[start + i] = colors[i];
    return count;
}

BOOL DeleteObject(HGDIOBJ obj) {
    auto o = GetObj(obj);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    if (o->kind == EKind::Bitmap && static_cast<SBitmap&>(*o).selectedIn) return FALSE;
    Objects().Remove(FromHandle(obj));
    return TRUE;
}

// Regions --------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    ClampAll(left, top, right, bottom);
    auto r = std::make_shared<SRegion>();
    RECT rc = Normalized(left, top, right, bottom);
    if (!rc.IsEmpty()) {
        auto cr = CairoRect(rc);
        cairo_region_union_rectangle(r->rgn, &cr);
    }
    Stock();
    return reinterpret_cast<HRGN>(Objects().Add(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    auto d = Get<SRegion>(dest, EKind::Region);
    auto ra = Get<SRegion>(a, EKind::Region);
    auto rb = Get<SRegion>(b, EKind::Region);
    if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
    cairo_region_t* r = cairo_region_copy(ra->rgn);
    switch (mode) {
        case RGN_AND: cairo_region_intersect(r, rb->rgn); break;
        case RGN_OR: cairo_region_union(r, rb->rgn); break;
        case RGN_XOR: cairo_region_xor(r, rb->rgn); break;
        case RGN_DIFF: cairo_region_subtract(r, rb->rgn); break;
        case RGN_COPY: break;
        default: cairo_region_destroy(r); return ERROR;
    }
    std::swap(d->rgn, r);
    cairo_region_destroy(r);
    return RegionType(d->rgn);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    ClampAll(dx, dy);
    auto r = Get<SRegion>(rgn, EKind::Region);
    if (!r) return ERROR;
    cairo_region_translate(r->rgn, dx, dy);
    return RegionType(r->rgn);
}

int GetRgnBox(HRGN rgn, RECT* box) {
    auto r = Get<SRegion>(rgn, EKind::Region);
    if (!r || !box) return ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->rgn, &e);
    *box = cairo_region_is_empty(r->rgn) ? RECT{} : RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    return RegionType(r->rgn);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto r = Get<SRegion>(rgn, EKind::Region);
    return r && cairo_region_contains_point(r->rgn, x, y);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = Get<SRegion>(a, EKind::Region);
    auto rb = Get<SRegion>(b, EKind::Region);
    return ra && rb && cairo_region_equal(ra->rgn, rb->rgn);
}

std::vector<RECT> GetRegionRects(HRGN rgn) {
    std::vector<RECT> out;
    auto r = Get<SRegion>(rgn, EKind::Region);
    if (!r) return out;
    for (int i = 0, n = cairo_region_num_rectangles(r->rgn); i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(r->rgn, i, &c);
        out.push_back(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
    }
    return out;
}

// Device contexts ----------------------------------------------------------

namespace {
HDC AddDc(std::shared_ptr<SDc> dc) {
    dc->pen = Stock().objs[BLACK_PEN];
    dc->brush = Stock().objs[WHITE_BRUSH];
    dc->font = Stock().objs[DEFAULT_GUI_FONT];
    return reinterpret_cast<HDC>(Dcs().Add(std::move(dc)));
}
}  // namespace

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<SDc>();
    dc->memory = true;
    HBITMAP one = CreateCompatibleBitmap(nullptr, 1, 1);
    auto bm = Get<SBitmap>(one, EKind::Bitmap);
    dc->defaultBitmap = one;
    dc->bitmapHandle = one;
    dc->bitmap = bm;
    dc->surface = bm->surface;
    HDC h = AddDc(dc);
    bm->selectedIn = FromHandle(h);
    return h;
}

HDC CreateSurfaceDC(std::shared_ptr<CPixelSurface> target, POINT origin, const std::vector<RECT>& visible) {
    auto dc = std::make_shared<SDc>();
    dc->surface = std::move(target);
    dc->base = origin;
    dc->baseClip = cairo_region_create();
    for (const RECT& r : visible) {
        if (r.IsEmpty()) continue;
        auto c = CairoRect(r);
        cairo_region_union_rectangle(dc->baseClip, &c);
    }
    return AddDc(std::move(dc));
}

std::shared_ptr<CPixelSurface> GetDCSurface(HDC hdc) {
    auto dc = GetDc(hdc);
    return dc ? dc->surface : nullptr;
}

BOOL DeleteDC(HDC hdc) {
    auto dc = Dcs().Remove(FromHandle(hdc));
    if (!dc) return FALSE;
    if (dc->bitmap) dc->bitmap->selectedIn = 0;
    if (dc->defaultBitmap) DeleteObject(dc->defaultBitmap);
    return TRUE;
}

size_t GdiObjectCount() {
    size_t stock = Stock().count;
    return Objects().Size() + Dcs().Size() - stock;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    auto dc = GetDc(hdc);
    auto o = GetObj(obj);
    if (!dc || !o) return nullptr;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
        case EKind::Pen: old = dc->pen; dc->pen = obj; break;
        case EKind::Brush: old = dc->brush; dc->brush = obj; break;
        case EKind::Font: old = dc->font; dc->font = obj; break;
        case EKind::Bitmap: {
            auto bm = std::static_pointer_cast<SBitmap>(o);
            if (!dc->memory) return nullptr;
            if (bm->selectedIn && bm->selectedIn != FromHandle(hdc)) return nullptr;
            if (dc->bitmap) dc->bitmap->selectedIn = 0;
            old = dc->bitmapHandle;
            dc->bitmapHandle = obj;
            dc->bitmap = bm;
            dc->surface = bm->surface;
            bm->selectedIn = FromHandle(hdc);
            break;
        }
        case EKind::Region:
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(obj))));
    }
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = GetDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN: return dc->pen;
        case OBJ_BRUSH: return dc->brush;
        case OBJ_FONT: return dc->font;
        case OBJ_BITMAP: return dc->bitmapHandle;
        default: return nullptr;
    }
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!GetDc(hdc)) return 0;
    SMonitorInfo mi;
    GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    switch (index) {
        case HORZRES: return mi.rcMonitor.Width();
        case VERTRES: return mi.rcMonitor.Height();
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX:
        case LOGPIXELSY: return static_cast<int>(GetDpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
        default: return 0;
    }
}

int SaveDC(HDC hdc) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    dc->saved.push_back(SDcState{dc->pen, dc->brush, dc->font, dc->bitmapHandle, dc->text, dc->bk, dc->bkMode,
                                 dc->stretchMode, dc->org, dc->cur,
                                 dc->userClip ? cairo_region_copy(dc->userClip) : nullptr});
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    int target = saved < 0 ? n + saved + 1 : saved;
    if (target < 1 || target > n) return FALSE;
    SDcState s = dc->saved[target - 1];
    for (int i = target; i < n; ++i)
        if (dc->saved[i].userClip) cairo_region_destroy(dc->saved[i].userClip);
    dc->saved.resize(target - 1);
    dc->pen = s.pen;
    dc->brush = s.brush;
    dc->font = s.font;
    if (s.bitmap != dc->bitmapHandle && s.bitmap && GetObj(s.bitmap)) SelectObject(hdc, s.bitmap);
    dc->text = s.text;
    dc->bk = s.bk;
    dc->bkMode = s.bkMode;
    dc->stretchMode = s.stretchMode;
    dc->org = s.org;
    dc->cur = s.cur;
    if (dc->userClip) cairo_region_destroy(dc->userClip);
    dc->userClip = s.userClip;
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
    x = std::clamp(x, -kMaxOrigin, kMaxOrigin);
    y = std::clamp(y, -kMaxOrigin, kMaxOrigin);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->org;
    dc->org = POINT{x, y};
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->org;
    dc->org = POINT{std::clamp(dc->org.x + std::clamp(dx, -kMaxOrigin, kMaxOrigin), -kMaxOrigin, kMaxOrigin),
                    std::clamp(dc->org.y + std::clamp(dy, -kMaxOrigin, kMaxOrigin), -kMaxOrigin, kMaxOrigin)};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
    auto dc = GetDc(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->org;
    return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF c) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->text, c);
    return c;
}

COLORREF SetBkColor(HDC hdc, COLORREF c) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    std::swap(dc->bk, c);
    return c;
}

int SetBkMode(HDC hdc, int mode) {
    auto dc = GetDc(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    std::swap(dc->bkMode, mode);
    return mode;
}

int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = GetDc(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    std::swap(dc->stretchMode, mode);
    return mode;
}

// Clipping -------------------------------------------------------------------

int SelectClipRgn(HDC hdc, HRGN rgn) {
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    if (dc->userClip) cairo_region_destroy(dc->userClip);
    dc->userClip = nullptr;
    if (rgn) {
        auto r = Get<SRegion>(rgn, EKind::Region);
        if (!r) return ERROR;
        // Clip regions are in device units relative to the DC's own origin.
        dc->userClip = cairo_region_copy(r->rgn);
        cairo_region_translate(dc->userClip, dc->base.x, dc->base.y);
    }
    cairo_region_t* e = dc->EffectiveClip();
    int t = RegionType(e);
    cairo_region_destroy(e);
    return t;
}

namespace {
// Narrows the user clip of a DC by a rectangle: kept inside it, or cut out of it.
int ChangeClipByRect(HDC hdc, int left, int top, int right, int bottom, bool exclude) {
    ClampAll(left, top, right, bottom);
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    RECT r = OffsetRectBy(Normalized(left, top, right, bottom), dc->Dx(), dc->Dy());
    auto c = CairoRect(r);
    if (!dc->userClip) dc->userClip = dc->EffectiveClip();
    if (exclude) cairo_region_subtract_rectangle(dc->userClip, &c);
    else cairo_region_intersect_rectangle(dc->userClip, &c);
    return RegionType(dc->userClip);
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ChangeClipByRect(hdc, left, top, right, bottom, false);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ChangeClipByRect(hdc, left, top, right, bottom, true);
}

int GetClipBox(HDC hdc, RECT* rect) {
    auto dc = GetDc(hdc);
    if (!dc || !rect) return ERROR;
    cairo_region_t* e = dc->EffectiveClip();
    cairo_rectangle_int_t x;
    cairo_region_get_extents(e, &x);
    int t = RegionType(e);
    cairo_region_destroy(e);
    *rect = t == NULLREGION ? RECT{} : OffsetRectBy(RECT{x.x, x.y, x.x + x.width, x.y + x.height}, -dc->Dx(), -dc->Dy());
    return t;
}

// Drawing --------------------------------------------------------------------

COLORREF GetPixel(HDC hdc, int x, int y) {
    ClampAll(x, y);
    auto dc = GetDc(hdc);
    if (!dc || !dc->surface) return CLR_INVALID;
    CDraw load(dc, false);
    int dx = x + dc->Dx(), dy = y + dc->Dy();
    cairo_region_t* e = dc->EffectiveClip();
    bool inside = cairo_region_contains_point(e, dx, dy);
    cairo_region_destroy(e);
    if (!inside) return CLR_INVALID;
    uint32_t v = dc->surface->Pixel(dx, dy);
    return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    ClampAll(x, y);
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    CPixelWriter w(dc);
    if (!w) return CLR_INVALID;
    w.Put(x, y, c);
    return c & 0xFFFFFF;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    ClampAll(x, y);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->cur;
    dc->cur = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    ClampAll(x, y);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    POINT pts[2] = {dc->cur, POINT{x, y}};
    StrokePath(dc, pts, 2, false);
    dc->cur = pts[1];
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* in, int count) {
    auto dc = GetDc(hdc);
    if (!dc || !in || count < 2) return FALSE;
    std::vector<POINT> pts(in, in + count);
    for (POINT& p : pts) p = Clamped(p);
    StrokePath(dc, pts.data(), count, false);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    ClampAll(left, top, right, bottom);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    RECT r = Normalized(left, top, right, bottom);
    auto brush = BrushOf(*dc);
    auto pen = PenOf(*dc);
    CDraw d(dc);
    if (!d) return FALSE;
    if (!brush->null) FillCairoRect(d.Cr(), r, brush->color);
    if (pen->style != PS_NULL) {
        int w = std::max(1, pen->width);
        const RECT edges[4] = {{r.left, r.top, r.right, r.top + w},
                               {r.left, r.bottom - w, r.right, r.bottom},
                               {r.left, r.top, r.left + w, r.bottom},
                               {r.right - w, r.top, r.right, r.bottom}};
        for (const RECT& e : edges) FillCairoRect(d.Cr(), e, pen->color);
    }
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    ClampAll(left, top, right, bottom);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    RECT r = Normalized(left, top, right, bottom);
    if (r.IsEmpty()) return TRUE;
    auto brush = BrushOf(*dc);
    auto pen = PenOf(*dc);
    CDraw d(dc);
    if (!d) return FALSE;
    cairo_t* cr = d.Cr();
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    auto path = [&](double inset) {
        double rx = r.Width() / 2.0 - inset, ry = r.Height() / 2.0 - inset;
        if (rx <= 0 || ry <= 0) return false;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        return true;
    };
    if (!brush->null && path(0)) {
        SetSourceColor(cr, brush->color);
        cairo_fill(cr);
    }
    if (pen->style != PS_NULL) {
        double w = std::max(1, pen->width);
        if (path(w / 2.0)) {
            cairo_set_line_width(cr, w);
            SetSourceColor(cr, pen->color);
            cairo_stroke(cr);
        }
    }
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* in, int count) {
    auto dc = GetDc(hdc);
    if (!dc || !in || count < 2) return FALSE;
    std::vector<POINT> clamped(in, in + count);
    for (POINT& p : clamped) p = Clamped(p);
    const POINT* pts = clamped.data();
    auto brush = BrushOf(*dc);
    if (!brush->null) {
        CDraw d(dc);
        if (!d) return FALSE;
        cairo_t* cr = d.Cr();
        for (int i = 0; i < count; ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        SetSourceColor(cr, brush->color);
        cairo_fill(cr);
    }
    StrokePath(dc, pts, count, true);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = GetDc(hdc);
    auto b = Get<SBrush>(brush, EKind::Brush);
    if (!dc || !rect || !b) return 0;
    if (b->null) return 1;
    CDraw d(dc);
    if (!d) return 0;
    RECT c = Clamped(*rect);
    FillCairoRect(d.Cr(), Normalized(c.left, c.top, c.right, c.bottom), b->color);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = GetDc(hdc);
    auto b = Get<SBrush>(brush, EKind::Brush);
    if (!dc || !rect || !b) return 0;
    RECT r = Clamped(*rect);
    if (b->null || r.IsEmpty()) return 1;
    CDraw d(dc);
    if (!d) return 0;
    const RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                           {r.left, r.bottom - 1, r.right, r.bottom},
                           {r.left, r.top, r.left + 1, r.bottom},
                           {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& e : edges) FillCairoRect(d.Cr(), e, b->color);
    return 1;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    auto dc = GetDc(hdc);
    auto b = Get<SBrush>(brush, EKind::Brush);
    if (!dc || !b || !Get<SRegion>(rgn, EKind::Region)) return FALSE;
    if (b->null) return TRUE;
    CDraw d(dc);
    if (!d) return FALSE;
    for (const RECT& r : GetRegionRects(rgn)) FillCairoRect(d.Cr(), r, b->color);
    return TRUE;
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* v, UINT nv, const GRADIENT_RECT* rects, UINT nr, UINT mode) {
    auto dc = GetDc(hdc);
    if (!dc || !v || !rects || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return FALSE;
    CDraw d(dc);
    if (!d) return FALSE;
    cairo_t* cr = d.Cr();
    for (UINT i = 0; i < nr; ++i) {
        if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
        const TRIVERTEX& a = v[rects[i].UpperLeft];
        const TRIVERTEX& b = v[rects[i].LowerRight];
        RECT r = Clamped(Normalized(a.x, a.y, b.x, b.y));
        if (r.IsEmpty()) continue;
        // Colours sit on the first and last pixel centres of the run.
        cairo_pattern_t* p =
            mode == GRADIENT_FILL_RECT_H
                ? cairo_pattern_create_linear(r.left + 0.5, 0, std::max(r.right - 0.5, r.left + 1.5), 0)
                : cairo_pattern_create_linear(0, r.top + 0.5, 0, std::max(r.bottom - 0.5, r.top + 1.5));
        cairo_pattern_add_color_stop_rgb(p, 0, a.Red / 65535.0, a.Green / 65535.0, a.Blue / 65535.0);
        cairo_pattern_add_color_stop_rgb(p, 1, b.Red / 65535.0, b.Green / 65535.0, b.Blue / 65535.0);
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    return TRUE;
}

// Blits ----------------------------------------------------------------------

namespace {

cairo_filter_t FilterFor(int stretchMode) {
    return stretchMode == HALFTONE ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST;
}

// Paints src (device coordinates sx, sy, scx, scy) into dst's logical
// rectangle (x, y, cx, cy).
bool PaintSurface(const std::shared_ptr<SDc>& dst, int x, int y, int cx, int cy, cairo_surface_t* src, double sx,
                  double sy, double scx, double scy, cairo_filter_t filter, cairo_operator_t op, double alpha) {
    if (cx == 0 || cy == 0) return true;
    if (scx == 0 || scy == 0) return false;
    CDraw d(dst);
    if (!d) return false;
    cairo_t* cr = d.Cr();
    cairo_surface_t* own = nullptr;
    if (src == d.Surface()) {
        // Overlapping copies within one surface go through a snapshot.
        own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(src),
                                         cairo_image_surface_get_height(src));
        cairo_t* c2 = cairo_create(own);
        cairo_set_source_surface(c2, src, 0, 0);
        cairo_set_operator(c2, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c2);
        cairo_destroy(c2);
        src = own;
    }
    RECT r = Normalized(x, y, x + cx, y + cy);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, cx / scx, cy / scy);
    cairo_set_source_surface(cr, src, -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), filter == CAIRO_FILTER_NEAREST ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, op);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    if (own) cairo_surface_destroy(own);
    return true;
}

uint32_t Rop(DWORD rop, uint32_t s, uint32_t dst) {
    switch (rop) {
        case SRCPAINT: return s | dst;
        case SRCAND: return s & dst;
        case SRCINVERT: return s ^ dst;
        default: return s;
    }
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop) {
    ClampAll(x, y, cx, cy);
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    RECT r = Normalized(x, y, x + cx, y + cy);
    if (rop == DSTINVERT) {
        CPixelWriter w(dc);
        if (!w) return FALSE;
        IntersectRect(&r, r, w.Bounds());
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                uint32_t v = dc->surface->Pixel(xx + dc->Dx(), yy + dc->Dy());
                w.Put(xx, yy, RGB(static_cast<uint8_t>(~v >> 16), static_cast<uint8_t>(~v >> 8), static_cast<uint8_t>(~v)));
            }
        return TRUE;
    }
    COLORREF c;
    if (rop == BLACKNESS)
        c = 0;
    else if (rop == WHITENESS)
        c = RGB(255, 255, 255);
    else if (rop == PATCOPY) {
        auto b = BrushOf(*dc);
        if (b->null) return TRUE;
        c = b->color;
    } else
        return FALSE;
    CDraw d(dc);
    if (!d) return FALSE;
    FillCairoRect(d.Cr(), r, c);
    return TRUE;
}

BOOL BitBlt(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, DWORD rop) {
    ClampAll(x, y, cx, cy, sx, sy);
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT) return PatBlt(hdst, x, y, cx, cy, rop);
    auto dst = GetDc(hdst);
    auto src = GetDc(hsrc);
    if (!dst || !src || !src->surface) return FALSE;
    if (rop == SRCCOPY) {
        CDraw load(src, false);
        return PaintSurface(dst, x, y, cx, cy, static_cast<cairo_surface_t*>(src->surface->CairoSurface()),
                            sx + src->Dx(), sy + src->Dy(), cx, cy, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE, 1.0);
    }
    if (rop != SRCPAINT && rop != SRCAND && rop != SRCINVERT) return FALSE;
    CDraw load(src, false);
    CPixelWriter w(dst);
    if (!w) return FALSE;
    RECT span = Normalized(x, y, x + cx, y + cy);
    IntersectRect(&span, span, w.Bounds());
    for (int j = span.top - y; j < span.bottom - y; ++j)
        for (int i = span.left - x; i < span.right - x; ++i) {
            uint32_t s = src->surface->Pixel(sx + i + src->Dx(), sy + j + src->Dy());
            uint32_t d = dst->surface->Pixel(x + i + dst->Dx(), y + j + dst->Dy());
            uint32_t v = Rop(rop, s, d);
            w.Put(x + i, y + j, RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)));
        }
    return TRUE;
}

BOOL StretchBlt(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, int scx, int scy, DWORD rop) {
    ClampAll(x, y, cx, cy, sx, sy, scx, scy);
    auto dst = GetDc(hdst);
    auto src = GetDc(hsrc);
    if (!dst || !src || !src->surface || rop != SRCCOPY) return FALSE;
    CDraw load(src, false);
    return PaintSurface(dst, x, y, cx, cy, static_cast<cairo_surface_t*>(src->surface->CairoSurface()), sx + src->Dx(),
                        sy + src->Dy(), scx, scy, FilterFor(dst->stretchMode), CAIRO_OPERATOR_SOURCE, 1.0);
}

BOOL AlphaBlend(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, int scx, int scy, BLENDFUNCTION bf) {
    ClampAll(x, y, cx, cy, sx, sy, scx, scy);
    auto dst = GetDc(hdst);
    auto src = GetDc(hsrc);
    if (!dst || !src || !src->surface || bf.BlendOp != AC_SRC_OVER || cx < 0 || cy < 0 || scx < 0 || scy < 0)
        return FALSE;
    int ax = sx + src->Dx(), ay = sy + src->Dy();
    if (ax < 0 || ay < 0 || ax + scx > src->surface->Width() || ay + scy > src->surface->Height()) return FALSE;
    CDraw load(src, false);
    cairo_surface_t* s = static_cast<cairo_surface_t*>(src->surface->CairoSurface());
    cairo_surface_t* opaque = nullptr;
    if (!(bf.AlphaFormat & AC_SRC_ALPHA)) {
        // Without per-pixel alpha the source counts as opaque whatever its alpha bytes hold.
        opaque = cairo_image_surface_create_for_data(src->surface->Row(0), CAIRO_FORMAT_RGB24, src->surface->Width(),
                                                     src->surface->Height(), src->surface->Stride());
        s = opaque;
    }
    bool ok = PaintSurface(dst, x, y, cx, cy, s, ax, ay, scx, scy,
                           cx == scx && cy == scy ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR, CAIRO_OPERATOR_OVER,
                           bf.SourceConstantAlpha / 255.0);
    if (opaque) cairo_surface_destroy(opaque);
    return ok;
}

namespace {
// A top-down 32-bit view of packed DIB rows, or an expanded copy of 8-bit ones.
std::shared_ptr<CPixelSurface> DibSurface(const void* bits, const BITMAPINFO* bmi, int& width, int& height) {
    if (!bits || !bmi) return nullptr;
    const auto& h = bmi->bmiHeader;
    if (h.biCompression != BI_RGB || (h.biBitCount != 32 && h.biBitCount != 8)) return nullptr;
    int64_t w = h.biWidth, ht = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (w <= 0 || ht <= 0 || w > 65536 || ht > 65536) return nullptr;
    width = static_cast<int>(w);
    height = static_cast<int>(ht);
    int stride = static_cast<int>(((w * h.biBitCount + 31) / 32) * 4);
    auto* p = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
    bool topDown = h.biHeight < 0;
    // The fourth byte of BI_RGB rows is reserved, not alpha: the image
    // renderers leave it 0, and drawn as alpha those pixels would vanish
    // from the window's surface and from every screen picture made of it.
    if (h.biBitCount == 32) return std::make_shared<CPixelSurface>(p, width, height, topDown ? stride : -stride, true);
    auto s = std::make_shared<CPixelSurface>(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = p + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
        auto* out = reinterpret_cast<uint32_t*>(s->Row(y));
        for (int x = 0; x < width; ++x) {
            const RGBQUAD& q = bmi->bmiColors[row[x]];
            out[x] = 0xFF000000u | static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
        }
    }
    s->MarkDirty();
    return s;
}
}  // namespace

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int sx, int sy, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage) {
    ClampAll(x, y, sx, sy);
    auto dc = GetDc(hdc);
    int w = 0, h = 0;
    if (!dc || usage != DIB_RGB_COLORS || startScan != 0) return 0;
    auto s = DibSurface(bits, bmi, w, h);
    if (!s || lines < static_cast<UINT>(h) || cx > 65536 || cy > 65536) return 0;
    // For bottom-up rows the source y counts from the bottom edge.
    int top = bmi->bmiHeader.biHeight > 0 ? h - sy - static_cast<int>(cy) : sy;
    if (!PaintSurface(dc, x, y, static_cast<int>(cx), static_cast<int>(cy), static_cast<cairo_surface_t*>(s->CairoSurface()),
                      sx, top, cx, cy, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE, 1.0))
        return 0;
    return h;
}

int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    ClampAll(x, y, cx, cy, sx, sy, scx, scy);
    auto dc = GetDc(hdc);
    int w = 0, h = 0;
    if (!dc || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
    auto s = DibSurface(bits, bmi, w, h);
    if (!s) return 0;
    int top = bmi->bmiHeader.biHeight > 0 ? h - sy - scy : sy;
    if (!PaintSurface(dc, x, y, cx, cy, static_cast<cairo_surface_t*>(s->CairoSurface()), sx, top, scx, scy,
                      FilterFor(dc->stretchMode), CAIRO_OPERATOR_SOURCE, 1.0))
        return 0;
    return h;
}
