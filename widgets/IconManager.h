#pragma once
// The process-wide store of kit pictures: black glyphs from the embedded PNG
// resources, scaled to a height in units, recoloured to the kit's text colour,
// cached per (id, pixel height) and shared by reference count. Also draws a
// glyph in the item states and the state highlight behind an item.
// User-interface thread only; the icons' counts are atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/Graphics.h"
#include "widgets/DrawContext.h"

struct ColorSet;
class IToolbarMetrics;
class CIconManager;

// Item drawing states.
enum EIconState { kIconNormal = 0, kIconChecked = 1, kIconPressed = 2, kIconHovered = 3, kIconDisabled = 4 };

struct STQIcon {
    void AddRef() { m_refs.fetch_add(1); }
    // The last release takes the icon out of its manager's cache.
    void Release();
    int RefCount() const { return m_refs.load(); }

    CIconManager* owner = nullptr;
    std::unique_ptr<gfx::CBitmap> bitmap;
    uint32_t id = 0;
    uint32_t height = 0;  // pixels
    float width = 0;      // units
    bool tinted = false;

private:
    std::atomic<int> m_refs{0};
};

class CIconManager {
public:
    // colors: the application's colour set (not owned); null: built-in colours.
    explicit CIconManager(const ColorSet* colors = nullptr) : m_colors(colors) {}
    ~CIconManager();
    CIconManager(const CIconManager&) = delete;
    CIconManager& operator=(const CIconManager&) = delete;

    void SetColorSettings(const ColorSet* colors) { m_colors = colors; }

    // The icon of `id` at `height` units, with one reference for the caller;
    // null (width 0) when the resource is missing. The tint flag only counts
    // for the first request of an (id, height) pair.
    STQIcon* GetIcon(uint32_t id, float* width, float height, const IToolbarMetrics& metrics, bool tint);
    // The unscaled, untinted glyph (owned by the PNG cache), or null.
    const gfx::CBitmap* GetImage(uint32_t id);
    // The kit's light background is dark (R + G + B below 384).
    bool IsDarkBackground() const;
    // Draws a glyph stretched into the context rectangle; disabled: greyed at
    // a tenth of its opacity; states outside 0-4 draw nothing.
    void DrawImage(const gfx::CBitmap* bitmap, int state, const SDrawContext& context) const;
    // Checked and pressed: hot colour at alpha 0x80; hovered: at 0x30.
    void DrawStateBackground(int state, const SDrawContext& context) const;
    void SetHighQuality(gfx::CGraphics& graphics) const;
    // Renders every cached icon again (after a colour change); holders keep
    // their icon objects and widths.
    void RefreshIcons();
    // Called by an icon when its last reference goes.
    void ReleaseResource(uint32_t key);

    size_t CachedCount() const { return m_icons.size(); }

private:
    std::unique_ptr<gfx::CBitmap> Render(uint32_t id, uint32_t height, bool tint, const IToolbarMetrics* metrics,
                                         float* widthUnits) const;
    COLORREF Colour(int entry) const;

    const ColorSet* m_colors;
    std::unordered_map<uint32_t, STQIcon*> m_icons;  // holds no reference
};

// Recolours glyph pixels to `text` judged against `background` (alpha kept):
// black takes the text colour on either ground; white turns black on a dark
// ground and stays white on a light one.
void TintGlyph(gfx::CBitmap& bitmap, COLORREF text, COLORREF background);

// A glyph drawn by code instead of a PNG resource: the painter draws it in
// black on a transparent square `size` pixels wide, so it is drawn afresh
// at each pixel height rather than scaled. Registered painters take
// precedence over a resource of the same id; null removes one.
using GlyphPainter = std::function<void(gfx::CGraphics& graphics, float size)>;
void RegisterGlyphPainter(uint32_t id, GlyphPainter painter);
bool HasGlyphPainter(uint32_t id);

// The one icon manager of the process.
CIconManager* CreateIconManager(const ColorSet* colors = nullptr);
CIconManager* GetIconManager();
void FreeIconManager();

// Four bands of thickness t inside the rectangle (left, top, right, bottom).
void FillFrameRect(gfx::CGraphics& graphics, gfx::Color color, const RECT& r, int t);
// RGB of a weighted by weight, b by 1 - weight; a's alpha.
gfx::Color BlendColors(gfx::Color a, gfx::Color b, float weight);
// Negative amounts darken, others lighten; alpha kept.
gfx::Color ShadeColor(gfx::Color color, float amount);
