#pragma once
// Shared inside the platform layer only: the objects behind GDI handles.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/Gdi.h"

namespace gdi {

// Logical coordinates are held to a range where Cairo's fixed-point numbers
// and our own sums cannot overflow, and viewport origins to half of it.
constexpr int kMaxCoord = 1 << 22;
constexpr int kMaxOrigin = 1 << 21;
template <class... T>
void ClampAll(T&... v) {
    ((v = std::clamp(v, -kMaxCoord, kMaxCoord)), ...);
}
inline RECT Clamped(const RECT& r) {
    RECT c = r;
    ClampAll(c.left, c.top, c.right, c.bottom);
    return c;
}
inline POINT Clamped(POINT p) {
    ClampAll(p.x, p.y);
    return p;
}

enum class EKind { Pen, Brush, Font, Bitmap, Region };

struct SObject {
    explicit SObject(EKind k) : kind(k) {}
    virtual ~SObject() = default;
    EKind kind;
    bool stock = false;
};

struct SPen : SObject {
    SPen() : SObject(EKind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct SBrush : SObject {
    SBrush() : SObject(EKind::Brush) {}
    bool null = false;
    COLORREF color = 0;
};

struct SFont : SObject {
    SFont() : SObject(EKind::Font) {}
    ~SFont() override;
    LOGFONT lf;
    void* desc = nullptr;  // PangoFontDescription*
};

struct SBitmap : SObject {
    SBitmap() : SObject(EKind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bpp = 32;
    bool topDown = true;
    int stride = 0;  // bytes per row in memory, positive
    std::vector<uint8_t> mem;
    std::array<RGBQUAD, 256> palette{};
    // 32 bits: wraps mem; 8 bits: a shadow that drawing goes through.
    std::shared_ptr<CPixelSurface> surface;
    uintptr_t selectedIn = 0;  // the DC holding it, 0 if none

    uint8_t* Bits() { return mem.data(); }
    void ExpandToShadow();  // 8 bits: indexes -> shadow
    void QuantizeFromShadow();  // 8 bits: shadow -> nearest palette indexes
};

struct SRegion : SObject {
    SRegion() : SObject(EKind::Region), rgn(cairo_region_create()) {}
    ~SRegion() override { cairo_region_destroy(rgn); }
    cairo_region_t* rgn;
};

std::shared_ptr<SObject> GetObj(HGDIOBJ h);
template <class T>
std::shared_ptr<T> Get(HGDIOBJ h, EKind kind) {
    auto o = GetObj(h);
    if (!o || o->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(o);
}

struct SDcState {
    HGDIOBJ pen, brush, font, bitmap;
    COLORREF text, bk;
    int bkMode, stretchMode;
    POINT org, cur;
    cairo_region_t* userClip;  // owned copy or null
};

struct SDc {
    ~SDc();
    std::shared_ptr<CPixelSurface> surface;
    std::shared_ptr<SBitmap> bitmap;  // memory DCs
    bool memory = false;
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmapHandle = nullptr, defaultBitmap = nullptr;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT base;  // device position of the logical origin before the viewport
    POINT org;   // viewport origin
    POINT cur;
    cairo_region_t* baseClip = nullptr;  // device coords; null: the whole surface
    cairo_region_t* userClip = nullptr;  // device coords; null: none
    std::vector<SDcState> saved;

    int Dx() const { return base.x + org.x; }
    int Dy() const { return base.y + org.y; }
    // The effective clip in device coordinates (caller destroys).
    cairo_region_t* EffectiveClip() const;
};

std::shared_ptr<SDc> GetDc(HDC h);

// Keeps the target of a DC consistent around one drawing call: loads an
// 8-bit bitmap into its shadow before and stores it back after.
class CDraw {
public:
    explicit CDraw(const std::shared_ptr<SDc>& dc, bool writes = true);
    ~CDraw();
    CDraw(const CDraw&) = delete;
    CDraw& operator=(const CDraw&) = delete;
    explicit operator bool() const { return m_cr != nullptr; }
    // Logical coordinates, clipped, antialiasing off (GDI draws aliased).
    cairo_t* Cr() const { return m_cr; }
    cairo_surface_t* Surface() const;

private:
    std::shared_ptr<SDc> m_dc;
    cairo_t* m_cr = nullptr;
    bool m_writes;
};

inline void SetSourceColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Text through Pango (Text.cpp).
void* FontDescriptionFor(const LOGFONT& lf);  // PangoFontDescription*, caller frees
void FreeFontDescription(void* desc);
// Lays out text with the DC's font; size in pixels.
SIZE MeasureText(const std::shared_ptr<SDc>& dc, const char* text, int length, int wrapWidth);

}  // namespace gdi
