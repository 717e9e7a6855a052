/*
 * Turns a monitor's DPI and the application-wide size factors into the pixel sizes, fonts and
 * colours that toolbar widgets draw with. ForMonitor derives a whole-pixel unit and copies the
 * factors held in g_factors, so a later SetToolbarFactors reaches an existing object through
 * SetScale, not by itself. Pixel sizes are computed from the unit on request, while the three
 * fonts are built ahead and have to be rebuilt when the unit or the font factor changes.
 */
#include "widgets/ToolbarMetrics.h"

#include "platform/Display.h"
#include "settings/ColorSettings.h"

namespace {
SToolbarFactors g_factors;
constexpr const char* kFontFamily = "Segoe UI";
}  // namespace

const SToolbarFactors& GetToolbarFactors() { return g_factors; }
void SetToolbarFactors(const SToolbarFactors& factors) { g_factors = factors; }

float OverlayIconFactorFromSetting(int value) {
    switch (value) {
    case 1:
        return 1.0f;
    case 2:
        return 1.25f;
    default:
        return 0.75f;
    }
}

int UIUnitForDpi(int baseSize, unsigned dpi) {
    // Rounds a quarter of the scaled size, then multiplies by 4. Base 32 at 110 DPI: 36.67 × 0.25
    // + 0.5 = 9.67, cut to 9, gives 36.
    return 4 * static_cast<int>(static_cast<float>(baseSize) * static_cast<float>(dpi) / 96.0f * 0.25f + 0.5f);
}

CToolbarMetrics::CToolbarMetrics(const ColorSet* colors, float unit, float thumbnailFactor, float overlayIconFactor,
                                 float fontFactor)
    : m_colors(colors),
      m_unit(unit),
      m_thumbnailFactor(thumbnailFactor),
      m_overlayIconFactor(overlayIconFactor),
      m_fontFactor(fontFactor) {
    // Uses the unit rounded to whole pixels: 32 × 0.48 gives an em of 15.36, and 12.8 for the
    // small font.
    MakeFonts(static_cast<float>(Scale(1.0f)) * m_fontFactor);
}

// Delegates so that MakeFonts runs for the copy; the unique_ptr members could not be copied one by
// one.
CToolbarMetrics::CToolbarMetrics(const CToolbarMetrics& o)
    : CToolbarMetrics(o.m_colors, o.m_unit, o.m_thumbnailFactor, o.m_overlayIconFactor, o.m_fontFactor) {}

std::unique_ptr<CToolbarMetrics> CToolbarMetrics::ForMonitor(HMONITOR monitor, const ColorSet* colors, int baseSize) {
    const SToolbarFactors& f = g_factors;
    return std::make_unique<CToolbarMetrics>(colors, static_cast<float>(UIUnitForDpi(baseSize, GetDpiForMonitor(monitor))),
                                             f.thumbnail, f.overlayIcon, f.font);
}

void CToolbarMetrics::MakeFonts(float em) {
    m_font = std::make_unique<gfx::CFont>(kFontFamily, em, gfx::FontStyleRegular);
    m_boldFont = std::make_unique<gfx::CFont>(kFontFamily, em, gfx::FontStyleBold);
    m_smallFont = std::make_unique<gfx::CFont>(kFontFamily, em / 1.2f, gfx::FontStyleRegular);
}

void CToolbarMetrics::SetScale(float unit) {
    m_unit = unit;
    m_thumbnailFactor = g_factors.thumbnail;
    m_overlayIconFactor = g_factors.overlayIcon;
    m_fontFactor = g_factors.font;
    // Here the unit keeps its fraction (print and preview copies).
    MakeFonts(m_unit * m_fontFactor);
}

// Rounds sizes of zero or more to the nearest pixel: 0.2 units at unit 32 are 6.4, so 6.
int CToolbarMetrics::Scale(float units) const { return static_cast<int>(units * m_unit + 0.5f); }
float CToolbarMetrics::Unscale(int pixels) const { return static_cast<float>(pixels) / m_unit; }
float CToolbarMetrics::GetUIScale() const { return m_unit * 0.03125f; }
int CToolbarMetrics::GetThumbnailSize() const { return Scale(m_thumbnailFactor); }
float CToolbarMetrics::GetScaleFactor() const { return GetUIScale(); }
int CToolbarMetrics::GetOverlayIconSize() const { return Scale(m_overlayIconFactor); }
float CToolbarMetrics::GetFontSize() const { return static_cast<float>(Scale(1.0f)) * m_fontFactor; }
float CToolbarMetrics::GetSmallFontSize() const { return static_cast<float>(Scale(1.0f)) * m_fontFactor / 1.2f; }

bool CToolbarMetrics::GetMonitorWorkArea(POINT screen, RECT* out) const {
    HMONITOR monitor = MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST);
    SMonitorInfo info;
    // On failure the caller's rectangle keeps its old contents.
    if (!monitor || !out || !GetMonitorInfo(monitor, &info)) return false;
    *out = info.rcWork;
    return true;
}

COLORREF KitColorRef(const IToolbarMetrics& metrics, int entry) {
    const ColorSet* set = metrics.GetColorSettings();
    // A null set or one not loaded yet falls back to the built-in table. The entry is used as an
    // index without a check here.
    if (set && set->loaded) return GetModalityColor(*set, 0, entry);
    return ColorTable()[static_cast<size_t>(entry)].value;
}

gfx::Color KitColor(const IToolbarMetrics& metrics, int entry, BYTE alpha) {
    return gfx::Color::FromCOLORREF(KitColorRef(metrics, entry), alpha);
}
