#pragma once
// The sizes, fonts and colours of the widget kit on one monitor. Widgets keep
// sizes in units (fractions of the monitor's UI unit) and turn them into
// pixels here, so a window rescales when its metrics change.

#include <memory>

#include "platform/Graphics.h"
#include "platform/Types.h"

struct ColorSet;

// Entries of the colour set the kit draws with.
constexpr int kToolbarTextColor = 50;
constexpr int kToolbarBackgroundLightColor = 51;
constexpr int kToolbarBackgroundDarkColor = 52;
constexpr int kToolbarHotColor = 53;
// The inputs of toolbars and dialogs.
constexpr int kEditBgColor = 55, kEditInvalidBgColor = 56, kEditDisabledBgColor = 57, kEditTextColor = 58,
              kEditDisabledTextColor = 59;

class IToolbarMetrics {
public:
    // units × unit + 0.5, truncated.
    virtual int Scale(float units) const = 0;
    virtual float Unscale(int pixels) const = 0;
    virtual float GetUIScale() const = 0;  // unit / 32
    virtual int GetThumbnailSize() const = 0;
    virtual float GetScaleFactor() const = 0;  // the same as GetUIScale
    virtual int GetOverlayIconSize() const = 0;
    virtual const gfx::CFont& GetFont() const = 0;
    virtual const gfx::CFont& GetBoldFont() const = 0;
    virtual const gfx::CFont& GetSmallFont() const = 0;
    virtual float GetFontSize() const = 0;
    virtual float GetSmallFontSize() const = 0;
    // The work area of the monitor nearest to a screen point.
    virtual bool GetMonitorWorkArea(POINT screen, RECT* out) const = 0;
    // Not owned; null: the built-in colours.
    virtual const ColorSet* GetColorSettings() const = 0;

protected:
    ~IToolbarMetrics() = default;
};

// "Frame/Thumbnail/ImageSize" 0-4 → 1-5 units, else 3.
constexpr float ThumbnailFactorFromSetting(int value) {
    return value >= 0 && value <= 4 ? static_cast<float>(value + 1) : 3.0f;
}
// "Frame/Thumbnail/ImageSize" of a user who never chose one ("Medium", 3
// units); the thumbnails have that size before the settings are read too,
// so that applying the unchosen setting changes nothing.
inline constexpr int kDefaultThumbnailImageSize = 2;

// Application-wide size factors in units, set from the settings.
struct SToolbarFactors {
    float thumbnail = ThumbnailFactorFromSetting(kDefaultThumbnailImageSize);
    float overlayIcon = 0.75f;
    float font = 0.48f;
};
const SToolbarFactors& GetToolbarFactors();
void SetToolbarFactors(const SToolbarFactors& factors);
// "Frame/OverlayIconSize" 0, 1, 2 → 0.75, 1, 1.25 units, else 0.75.
float OverlayIconFactorFromSetting(int value);

// The UI unit of a monitor in whole pixels, a multiple of 4: 32 at 96 DPI
// with the default base size of 32.
int UIUnitForDpi(int baseSize, unsigned dpi);

class CToolbarMetrics final : public IToolbarMetrics {
public:
    CToolbarMetrics(const ColorSet* colors, float unit, float thumbnailFactor, float overlayIconFactor, float fontFactor);
    // Fonts of its own, never shared with the source.
    CToolbarMetrics(const CToolbarMetrics& other);
    CToolbarMetrics& operator=(const CToolbarMetrics&) = delete;
    ~CToolbarMetrics() = default;

    // The metrics of a monitor, from its DPI and the base size.
    static std::unique_ptr<CToolbarMetrics> ForMonitor(HMONITOR monitor, const ColorSet* colors, int baseSize = 32);

    // New unit (fractions kept, for print and preview copies); the factors
    // are taken again from the application-wide values.
    void SetScale(float unit);
    float GetUnit() const { return m_unit; }

    int Scale(float units) const override;
    float Unscale(int pixels) const override;
    float GetUIScale() const override;
    int GetThumbnailSize() const override;
    float GetScaleFactor() const override;
    int GetOverlayIconSize() const override;
    const gfx::CFont& GetFont() const override { return *m_font; }
    const gfx::CFont& GetBoldFont() const override { return *m_boldFont; }
    const gfx::CFont& GetSmallFont() const override { return *m_smallFont; }
    float GetFontSize() const override;
    float GetSmallFontSize() const override;
    bool GetMonitorWorkArea(POINT screen, RECT* out) const override;
    const ColorSet* GetColorSettings() const override { return m_colors; }

private:
    void MakeFonts(float emPixels);

    const ColorSet* m_colors;
    float m_unit;
    float m_thumbnailFactor;
    float m_overlayIconFactor;
    float m_fontFactor;
    std::unique_ptr<gfx::CFont> m_font, m_boldFont, m_smallFont;
};

// A kit colour (entry of the metrics' colour set, or its built-in value)
// with the given alpha.
COLORREF KitColorRef(const IToolbarMetrics& metrics, int entry);
gfx::Color KitColor(const IToolbarMetrics& metrics, int entry, BYTE alpha = 255);
