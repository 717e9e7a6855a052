/*
 * Renders glyphs to bitmaps and shares them through a cache of bare pointers. GetIcon looks up the
 * pair of id and pixel height and calls Render on a miss; Render prefers a registered painter to
 * the PNG resource, then tints the result if asked. The icons own themselves: the last Release
 * removes the entry through the owner pointer and deletes the icon, while a manager that goes
 * first only clears that pointer. RefreshIcons swaps the bitmaps inside the same icon objects, so
 * holders see the new colours. The colour helpers at the end work in 256ths with integer shifts.
 */
#include "widgets/IconManager.h"

#include <cmath>

#include "settings/ColorSettings.h"
#include "widgets/MessagePictures.h"
#include "widgets/PngResourceCache.h"
#include "widgets/ToolbarMetrics.h"

namespace {
CIconManager* g_manager = nullptr;

// The map is built on first use, so a painter can be registered even from another source file's
// static initialisation.
std::unordered_map<uint32_t, GlyphPainter>& Painters() {
    // The message pictures are the kit's own; others register theirs.
    static std::unordered_map<uint32_t, GlyphPainter> painters = [] {
        std::unordered_map<uint32_t, GlyphPainter> built;
        for (uint32_t id : {kPictureInformation, kPictureError, kPictureQuestion})
            built[id] = [id](gfx::CGraphics& g, float size) { DrawMessagePicture(g, id, size); };
        return built;
    }();
    return painters;
}

// The height fills the upper 16 bits and the id the lower: id 1200 (0x04B0) at 24 pixels (0x18)
// gives 0x001804B0. Ids that differ only above bit 15 share a key.
uint32_t Key(uint32_t id, uint32_t height) { return height << 16 | (id & 0xFFFFu); }
int Sum(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }
}  // namespace

void STQIcon::Release() {
    // fetch_sub returns the count before the call, so 1 means that this was the last reference.
    if (m_refs.fetch_sub(1) != 1) return;
    // The cache entry has to go before the object does, or the map would keep a dangling pointer
    // that GetIcon could hand out.
    if (owner) owner->ReleaseResource(Key(id, height));
    delete this;
}

CIconManager::~CIconManager() {
    // Icons still held elsewhere outlive the manager without an owner.
    for (auto& [key, icon] : m_icons) icon->owner = nullptr;
}

COLORREF CIconManager::Colour(int entry) const {
    // Until a colour set is given and loaded, the built-in table supplies the colours.
    if (m_colors && m_colors->loaded) return GetModalityColor(*m_colors, 0, entry);
    return ColorTable()[static_cast<size_t>(entry)].value;
}

bool CIconManager::IsDarkBackground() const { return Sum(Colour(kToolbarBackgroundLightColor)) < 384; }

// Each channel is moved from its inverse towards the text colour. A black pixel with text value
// 200 becomes 255 * 200 >> 8 = 199 on a dark ground and 255 - (255 * 55 >> 8) = 201 on a light
// one; the shift by 8 instead of a division by 255 costs that one step.
void TintGlyph(gfx::CBitmap& bitmap, COLORREF text, COLORREF background) {
    const bool dark = Sum(background) < 384;
    auto tint = [dark](BYTE c, BYTE f) -> BYTE {
        const int inv = 255 - c;
        return dark ? static_cast<BYTE>((inv * f) >> 8) : static_cast<BYTE>(255 - ((inv * (255 - f)) >> 8));
    };
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const gfx::Color c = bitmap.GetPixel(x, y);
            // Fully transparent pixels show nothing, so they keep their value.
            if (c.A() == 0) continue;
            bitmap.SetPixel(x, y, gfx::Color(c.A(), tint(c.R(), GetRValue(text)), tint(c.G(), GetGValue(text)),
                                             tint(c.B(), GetBValue(text))));
        }
    }
}

// The id is cut to 16 bits here as in the lookups, matching what the cache key keeps of it. Icons
// already cached stay as they are until RefreshIcons.
void RegisterGlyphPainter(uint32_t id, GlyphPainter painter) {
    if (painter) Painters()[id & 0xFFFFu] = std::move(painter);
    else Painters().erase(id & 0xFFFFu);
}

bool HasGlyphPainter(uint32_t id) { return Painters().count(id & 0xFFFFu) != 0; }

std::unique_ptr<gfx::CBitmap> CIconManager::Render(uint32_t id, uint32_t h, bool tint, const IToolbarMetrics* metrics,
                                                   float* widthUnits) const {
    // A painted glyph is square, so its width in units comes from the pixel height. Height 0 skips
    // the painter and ends in the null return below.
    if (auto it = Painters().find(id & 0xFFFFu); it != Painters().end() && h > 0) {
        auto bitmap = std::make_unique<gfx::CBitmap>(static_cast<int>(h), static_cast<int>(h));
        {
            gfx::CGraphics g(*bitmap);
            g.Clear(gfx::Color(0, 0, 0, 0));
            it->second(g, static_cast<float>(h));
        }
        if (metrics && widthUnits) *widthUnits = metrics->Unscale(static_cast<int>(h));
        if (tint) TintGlyph(*bitmap, Colour(kToolbarTextColor), Colour(kToolbarBackgroundLightColor));
        return bitmap;
    }
    const gfx::CBitmap* source = LoadPngResource(id);
    if (!source || source->Height() == 0 || h == 0) return nullptr;
    // Proportional width, rounded down: a 48 by 32 source at height 20 gives 30.
    const uint32_t w = static_cast<uint32_t>(source->Width()) * h / static_cast<uint32_t>(source->Height());
    if (metrics && widthUnits) *widthUnits = metrics->Unscale(static_cast<int>(w));
    auto bitmap = std::make_unique<gfx::CBitmap>(static_cast<int>(w), static_cast<int>(h));
    {
        gfx::CGraphics g(*bitmap);
        g.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
        g.DrawImage(*source, gfx::RectF{0, 0, static_cast<float>(w), static_cast<float>(h)});
    }
    if (tint) TintGlyph(*bitmap, Colour(kToolbarTextColor), Colour(kToolbarBackgroundLightColor));
    return bitmap;
}

STQIcon* CIconManager::GetIcon(uint32_t id, float* width, float height, const IToolbarMetrics& metrics, bool tint) {
    const int scaled = metrics.Scale(height);
    // The height is cut to the 16 bits it has in the key, so the stored height leads Release back
    // to the same entry. A scaled height of 0 or less becomes 0, for which Render returns null.
    const uint32_t h = scaled > 0 ? static_cast<uint32_t>(scaled) & 0xFFFFu : 0;
    const uint32_t key = Key(id, h);
    if (auto it = m_icons.find(key); it != m_icons.end()) {
        it->second->AddRef();
        if (width) *width = it->second->width;
        return it->second;
    }
    float units = 0;
    // Cleared before rendering, so that a failed request leaves width 0.
    if (width) *width = 0;
    std::unique_ptr<gfx::CBitmap> bitmap = Render(id, h, tint, &metrics, &units);
    if (!bitmap) return nullptr;
    auto* icon = new STQIcon;
    icon->owner = this;
    icon->bitmap = std::move(bitmap);
    icon->id = id & 0xFFFFu;
    icon->height = h;
    icon->width = units;
    icon->tinted = tint;
    // The count starts at 0, so this is the caller's reference; the map entry below adds none.
    icon->AddRef();
    m_icons[key] = icon;
    if (width) *width = units;
    return icon;
}

const gfx::CBitmap* CIconManager::GetImage(uint32_t id) { return LoadPngResource(id); }

void CIconManager::DrawImage(const gfx::CBitmap* bitmap, int state, const SDrawContext& c) const {
    if (!bitmap || !c.graphics || state < 0 || state > kIconDisabled) return;
    const gfx::RectF dest{static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.width),
                          static_cast<float>(c.height)};
    if (state != kIconDisabled) {
        c.graphics->DrawImage(*bitmap, dest);
        return;
    }
    // Colours 20 percent towards grey, a tenth of the opacity.
    gfx::ColorMatrix m;
    // Each colour row adds up to 1, so greys keep their value while pure red (255, 0, 0) becomes
    // about (204, 26, 26).
    const float rows[5][5] = {{0.8f, 0.1f, 0.1f, 0, 0}, {0.1f, 0.8f, 0.1f, 0, 0}, {0.1f, 0.1f, 0.8f, 0, 0},
                              {0, 0, 0, 0.1f, 0},       {0, 0, 0, 0, 1}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) m.m[i][j] = rows[i][j];
    c.graphics->DrawImage(*bitmap, dest, m);
}

void CIconManager::DrawStateBackground(int state, const SDrawContext& c) const {
    if (!c.graphics) return;
    BYTE alpha = 0;
    if (state == kIconChecked || state == kIconPressed) alpha = 0x80;
    else if (state == kIconHovered) alpha = 0x30;
    else return;
    c.graphics->FillRectangle(gfx::Color::FromCOLORREF(Colour(kToolbarHotColor), alpha),
                              gfx::RectF{static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.width),
                                         static_cast<float>(c.height)});
}

void CIconManager::SetHighQuality(gfx::CGraphics& graphics) const {
    graphics.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
}

void CIconManager::RefreshIcons() {
    for (auto& [key, icon] : m_icons) {
        // No metrics are passed, so the width in units stays as first worked out. If rendering
        // fails, the old bitmap is kept.
        std::unique_ptr<gfx::CBitmap> bitmap = Render(icon->id, icon->height, icon->tinted, nullptr, nullptr);
        if (bitmap) icon->bitmap = std::move(bitmap);
    }
}

void CIconManager::ReleaseResource(uint32_t key) { m_icons.erase(key); }

CIconManager* CreateIconManager(const ColorSet* colors) {
    // Replacing the manager leaves icons of the former one alive but without an owner; they are
    // not found in the new cache.
    delete g_manager;
    g_manager = new CIconManager(colors);
    return g_manager;
}
CIconManager* GetIconManager() { return g_manager; }
void FreeIconManager() {
    delete g_manager;
    g_manager = nullptr;
}

void FillFrameRect(gfx::CGraphics& g, gfx::Color color, const RECT& r, int t) {
    auto f = [](int v) { return static_cast<float>(v); };
    g.FillRectangle(color, {f(r.left), f(r.top), f(r.right - r.left), f(t)});
    // The side bands run between the top and bottom ones, so a translucent colour is not laid
    // twice on the corners. For a height of 100 and t = 2 they are 96 high.
    g.FillRectangle(color, {f(r.left), f(r.top + t), f(t), f(r.bottom - 2 * t - r.top)});
    g.FillRectangle(color, {f(r.left), f(r.bottom - t), f(r.right - r.left), f(t)});
    g.FillRectangle(color, {f(r.right - t), f(r.top + t), f(t), f(r.bottom - r.top - 2 * t)});
}

gfx::Color BlendColors(gfx::Color a, gfx::Color b, float weight) {
    // The weight becomes 0 to 256 for weights from 0 to 1, so 1 gives exactly a and 0 exactly b.
    // At 0.25, k is 64, and 200 mixed with 100 gives (12800 + 19200) >> 8 = 125.
    const int k = static_cast<int>(weight * 256 + 0.5f);
    auto mix = [k](int x, int y) { return static_cast<BYTE>((x * k + y * (256 - k)) >> 8); };
    return gfx::Color(a.A(), mix(a.R(), b.R()), mix(a.G(), b.G()), mix(a.B(), b.B()));
}

gfx::Color ShadeColor(gfx::Color c, float amount) {
    // The size of the amount sets the share and its sign the direction. For a channel of 100, 0.5
    // gives 100 + (155 * 128 >> 8) = 177 and -0.5 gives 50; the limits hold larger amounts within
    // 0 to 255.
    const int k = static_cast<int>(std::fabs(amount) * 256 + 0.5f);
    auto shade = [k, amount](int v) {
        if (amount < 0) return static_cast<BYTE>(std::max(0, v - ((v * k) >> 8)));
        return static_cast<BYTE>(std::min(255, v + (((255 - v) * k) >> 8)));
    };
    return gfx::Color(c.A(), shade(c.R()), shade(c.G()), shade(c.B()));
}
