#pragma once
// Drawing on 32-bit BGRA memory surfaces (the layout of a top-down DIB):
// device contexts with pens, brushes, fonts, text, lines, shapes, fills,
// gradients, clipping regions, save/restore, memory DCs, DIB sections of 32
// and 8 bits (top-down and bottom-up), blits, stretched blits and alpha
// blending. Handles are keys into a table: a stale or foreign handle makes a
// call fail, never crash. A DC must be used by one thread at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;

// A 32-bit BGRA pixel buffer, rows top-down, that a DC can draw into.
// Pixels are 0xAARRGGBB words in memory order B, G, R, A.
class CPixelSurface {
public:
    // Owns zero-filled memory.
    CPixelSurface(int width, int height);
    // Wraps memory owned by someone else; stride may be negative (bottom-up
    // rows: data points at the first row in memory order, i.e. the bottom
    // one, and is flipped here so that row 0 is the top). An opaque surface
    // ignores the fourth byte, as a 32-bit DIB's rows do: drawn from, every
    // pixel counts as fully opaque.
    CPixelSurface(uint8_t* data, int width, int height, int strideBytes, bool opaque = false);
    ~CPixelSurface();
    CPixelSurface(const CPixelSurface&) = delete;
    CPixelSurface& operator=(const CPixelSurface&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }  // bytes from a row to the one below
    uint8_t* Row(int y) const { return m_top + static_cast<ptrdiff_t>(y) * m_stride; }
    uint32_t Pixel(int x, int y) const;  // 0 outside
    void SetPixelValue(int x, int y, uint32_t argb);
    void Fill(uint32_t argb);
    bool SavePng(const std::string& path) const;
    void* CairoSurface() const { return m_cairo; }  // cairo_surface_t*, for the layer itself
    void MarkDirty() const;  // after writing pixels directly

private:
    std::vector<uint8_t> m_own;
    uint8_t* m_top = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    void* m_cairo = nullptr;
};

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int index);

// Pens and brushes.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);

// Fonts. height < 0: character (em) height in pixels; > 0: cell height.
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfQuality = 0;
    char lfFaceName[32] = {};
};
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int weight, bool italic, bool underline, const char* face);
// The installed family that stands in for a Windows family name.
std::string MapFontFamily(const std::string& windowsFamily);

struct TEXTMETRIC {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
};

// Bitmaps.
constexpr UINT BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // > 0 bottom-up, < 0 top-down
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];  // used for 8 bits per pixel
};
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};
// 32 or 8 bits per pixel, no compression. Rows are 4-byte aligned.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, void* section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // 32-bit top-down
int GetObject(HGDIOBJ obj, int size, void* out);  // BITMAP, LOGFONT
// Replaces colour-table entries of an 8-bit DIB section selected in hdc.
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors);

BOOL DeleteObject(HGDIOBJ obj);

// Regions.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* box);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
std::vector<RECT> GetRegionRects(HRGN rgn);

// Device contexts.
HDC CreateCompatibleDC(HDC hdc);  // a memory DC with a 1x1 bitmap
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7;
// Device capabilities: the primary monitor's size in pixels, its dots per
// inch, 32 bits per pixel.
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90;
int GetDeviceCaps(HDC hdc, int index);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);  // saved < 0: relative to the newest
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* out);

constexpr int TRANSPARENT = 1, OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF c);
COLORREF SetBkColor(HDC hdc, COLORREF c);
int SetBkMode(HDC hdc, int mode);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Clipping, in logical coordinates (the viewport origin applies).
int SelectClipRgn(HDC hdc, HRGN rgn);  // null removes the clip
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, RECT* rect);

// Drawing.
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);  // the end point is not drawn
BOOL Polyline(HDC hdc, const POINT* pts, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* pts, int count);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);

struct TRIVERTEX {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;  // 16-bit channels
};
struct GRADIENT_RECT {
    uint32_t UpperLeft = 0;
    uint32_t LowerRight = 0;
};
constexpr UINT GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1;
BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, UINT nVertices, const GRADIENT_RECT* rects, UINT nRects,
                  UINT mode);

// Text. Strings are UTF-8.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000,
               DT_WORD_ELLIPSIS = 0x40000;
constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
BOOL TextOut(HDC hdc, int x, int y, const char* text, int length);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const char* text, int length);
// Returns the text height; DT_CALCRECT only measures (and widens or
// narrows rect to the text).
int DrawText(HDC hdc, const char* text, int length, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
// Characters of the text that no installed font can show with the DC's font
// and its fallbacks (they would appear as boxes); -1 for a bad DC.
int CountMissingGlyphs(HDC hdc, const char* text, int length);

// Blits. Raster operations: copy, pattern, black, white, invert-source.
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                PATCOPY = 0x00F00021, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062, DSTINVERT = 0x00550009;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
int SetStretchBltMode(HDC hdc, int mode);
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop);
// COLORONCOLOR: nearest pixel; HALFTONE: bilinear filtering.
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD rop);
constexpr BYTE AC_SRC_OVER = 0x00, AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    BYTE BlendOp = AC_SRC_OVER;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;  // AC_SRC_ALPHA: the source is premultiplied with per-pixel alpha
};
BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, BLENDFUNCTION bf);
// Draws DIB rows (32 or 8 bits, either row order) at (x, y); returns the
// number of rows drawn, 0 on failure.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int sx, int sy, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage);
int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop);

// For the window layer: a DC drawing into a surface with its logical origin
// at `origin` and clipped to the given device rectangles (none: nothing).
HDC CreateSurfaceDC(std::shared_ptr<CPixelSurface> target, POINT origin, const std::vector<RECT>& visible);
// The surface a DC draws into (null for a DC without one).
std::shared_ptr<CPixelSurface> GetDCSurface(HDC hdc);
// Number of live GDI objects and DCs, for leak checks in tests.
size_t GdiObjectCount();
