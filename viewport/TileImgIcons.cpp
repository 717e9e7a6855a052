// The tile's status icons (which slot of its strip shows, in which variant,
// with which tooltip), the study marker of a panel's first view, and the
// mouse position box beside the strip.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "imaging/DicomImage.h"
#include "platform/Graphics.h"
#include "viewport/ImagePanel.h"
#include "viewport/LinkContextMenu.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SmartLink.h"
#include "viewport/TileImg.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The same value goes with the images of the slots and into the container's display mask, so both
// uses in BindIcons have to change together.
constexpr uint32_t kTileIconMask = 2;

// One row per slot. Only the first "variants" entries of ids count and the rest are zero. Zero is
// also a real image id (the non-diagnostic icon uses it), so the count has to be right; the zeros
// cannot mark the end.
struct SSlotText {
    int slot;
    const char* text;
    int variants;
    int ids[3];
};
// The tile's icons: their variants in the view's overlay icon list and the
// tooltip each starts with (the changing ones are set per state).
constexpr SSlotText kSlotTexts[] = {
    {CTileImg::kIconClose, "Close fullscreen view", 1, {14}},
    {CTileImg::kIconNonDiagnostic, "Image not intended for diagnostic intepretation", 1, {0}},
    {CTileImg::kIconLink, "Image Link", 2, {6, 7}},
    {CTileImg::kIconEnhancement, "Image enhancement", 1, {11}},
    {CTileImg::kIconSkinLine, "Skin line processing pending", 1, {9}},
    {CTileImg::kIconPlugin, "Plugin pending", 1, {10}},
    {CTileImg::kIconProgression, "View progression", 2, {12, 13}},
    {CTileImg::kIconPresentationState, "Presentation state(s) available", 3, {3, 4, 5}},
    {CTileImg::kIconReport, "Image attached to report", 2, {1, 2}},
    {CTileImg::kIconLossy, "Lossy compression applied", 1, {8}},
    {CTileImg::kIconLinkOffset, "Link offset is applied", 1, {20}},
    {CTileImg::kIconFrameOffset, "Frame of Reference offset is applied", 1, {21}},
    {CTileImg::kIconSeriesOffset, "Series offset is applied", 1, {22}},
};

// Without a host the defaults of SMouseBoxSettings apply, so callers need no null check of their
// own.
SMouseBoxSettings BoxSettings() {
    ITileHost* host = GetTileHost();
    return host != nullptr ? host->GetMouseBoxSettings() : SMouseBoxSettings{};
}

// The format must hold exactly one floating point conversion. Text beyond 63 characters is cut
// off, not written past the buffer.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The cell is the unit of the whole strip: marker, icons, badge offset and mouse box derive from
// it. Use this function wherever the size is needed so that drawing and invalidation agree;
// without metrics it is 24 pixels.
int IconCell(const IToolbarMetrics* metrics) { return metrics != nullptr ? metrics->GetOverlayIconSize() : 24; }

}  // namespace

// Runs at the start of each UpdateStatusIcons, so it must be cheap when nothing changed and
// harmless when repeated.
void CTileImg::BindIcons() {
    const IToolbarMetrics* metrics = m_pPanel != nullptr ? m_pPanel->m_pMetrics : nullptr;
    const int cell = IconCell(metrics);
    IOverlayIconView* view = m_pView != nullptr ? m_pView->GetIconView() : nullptr;
    // Slot 0 stands for the whole strip here. A new view, a new cell size or a nonzero textId in
    // that slot leads to a full pass below.
    if (m_icons.GetView() == view && m_icons.Icon(0).size.cy == cell && m_icons.Icon(0).textId == 0) return;
    for (const SSlotText& slot : kSlotTexts) {
        // A slot whose textId is already 0 keeps its images, so a mere change of view or cell size
        // reaches just the BindToView call at the end.
        if (m_icons.Icon(slot.slot).textId != 0) {
            m_icons.SetIconImagesById(slot.slot, slot.variants, slot.ids, slot.text, 0, kTileIconMask, true);
        }
    }
    m_icons.SetDisplayMask(kTileIconMask);
    // These nine slots are the ones OnOverlayIconMouseEvent has a case for; a new clickable icon
    // needs an entry in both places. A handler that is already set stays, so binding again does
    // not replace it.
    for (const int slot :
         {kIconClose, kIconLink, kIconLinkOffset, kIconFrameOffset, kIconSeriesOffset, kIconPresentationState,
          kIconReport, kIconPlugin, kIconLossy})
        if (m_icons.Icon(slot).handler == nullptr) m_icons.SetHandler(slot, this, true, 2);
    // The strip starts right of the study marker's cell.
    // Badges are drawn a third of a cell down and right, over the icon's
    // lower right corner (above the icon they would leave the view).
    m_icons.BindToView(view, POINT{cell, 0}, SIZE{cell, cell}, POINT{1, 0}, POINT{cell / 3, cell / 3},
                       SIZE{cell, cell});
}

// True implies that m_pPanel is set. UpdateStatusIcons and DrawOverlayIcons rely on this when they
// go on to use the panel without another null test.
bool CTileImg::IsFirstView() const { return m_pPanel != nullptr && m_pPanel->GetFirstViewTile() == this; }

// While quiet, the non-diagnostic, lossy and report icons are held back. The offset, link and
// presentation state icons do not ask this. A tile without a panel counts as quiet.
bool CTileImg::IsQuiet(const STileStatus& status) const {
    return m_pPanel == nullptr || m_pPanel->m_nDisplayState == 9 || m_pPanel->m_bCineRunning || status.linkBusy;
}

// The label is a prefix for the kind followed by the position: kind 2 at position 5 gives "u5".
std::string CTileImg::StudyMarkerLabel(const STileStatus& status) const {
    static constexpr const char* kPrefix[] = {"", "c", "u", "p"};
    // This test also keeps the index into kPrefix within 1 to 3; entry 0 is a filler so that the
    // kind can be the index.
    if (status.studyListKind < 1 || status.studyListKind > 3) return "un";
    return kPrefix[status.studyListKind] + std::to_string(status.studyListPosition);
}

// State 0 picks the slot's first variant and -1 picks none, which hides the icon. The other slots
// follow the same convention.
void CTileImg::UpdateLinkOffsetIcon(const STileStatus& status) {
    m_icons.SetIconState(kIconLinkOffset, status.linkOffset ? 0 : -1);
}
void CTileImg::UpdateFrameOfReferenceOffsetIcon(const STileStatus& status) {
    m_icons.SetIconState(kIconFrameOffset, status.frameOfReferenceOffset ? 0 : -1);
}
void CTileImg::UpdateSeriesOffsetIcon(const STileStatus& status) {
    m_icons.SetIconState(kIconSeriesOffset, status.seriesOffset ? 0 : -1);
}

// Turns the tile's and the host's current state into icon states. It sets states and texts but
// draws nothing, and it has to run before m_icons.Draw. Binding comes first so that the states
// land in slots that already have their images.
void CTileImg::UpdateStatusIcons() {
    BindIcons();
    STileStatus status;
    // Without a host the status keeps its defaults, and the icons follow from those.
    if (ITileHost* host = GetTileHost()) host->GetTileStatus(*this, status);
    const bool first = IsFirstView();
    const bool quiet = IsQuiet(status);
    // -1 matches none of the display states tested below, so a tile without a panel passes no test
    // for a particular state.
    const int state = m_pPanel != nullptr ? m_pPanel->m_nDisplayState : -1;
    m_icons.SetIconState(kIconClose, first && m_pPanel->m_bMaximized ? 0 : -1);
    m_icons.SetIconState(kIconNonDiagnostic, m_pImage != nullptr && m_pImage->IsNonDiagnostic() && !quiet ? 0 : -1);
    m_icons.SetIconState(kIconLossy, status.lossy && !quiet ? 0 : -1);
    UpdateLinkOffsetIcon(status);
    UpdateSeriesOffsetIcon(status);
    UpdateFrameOfReferenceOffsetIcon(status);
    // The report icon reads the image's report references and the tile's
    // own indicator.
    const int attached = m_pImage != nullptr ? m_pImage->GetReportReferences() : 0;
    // The references are counted for the image, but just the panel's first view shows the icon, so
    // several tiles of one panel do not repeat it.
    if (state != 5 && state != 7 && state != 9 && !quiet && attached > 0 && first) {
        // The click handler tests this same flag to choose between detaching and opening the
        // report, so icon, tooltip and action have to keep reading one source.
        const bool equal = m_bEqualsStoredFigure;
        m_icons.SetIconState(kIconReport, equal ? 0 : 1);
        m_icons.SetIconText(kIconReport, equal ? "Image attached to report, as displayed" : "Image attached to report");
    } else {
        m_icons.SetIconState(kIconReport, -1);
    }
    // The presentation-state icon reads the tile's own indicators.
    if (state == 3 && first && !GetPresentationFigures().empty()) {
        static constexpr const char* kTexts[] = {"Presentation state(s) available",
                                                 "Presentation state overlay(s) applied",
                                                 "Presentation state(s) fully applied"};
        // Clamping keeps both the index into kTexts and the variant below within 0 to 2, whatever
        // the indicator holds.
        const int modified = std::clamp(m_nModifiedState, 0, 2);
        // Variants run opposite to the modified state: 0 gives variant 2 (image id 5), and 2 gives
        // variant 0 (image id 3). The texts are in the order of the modified state, so they are
        // indexed directly.
        m_icons.SetIconState(kIconPresentationState, 2 - modified);
        m_icons.SetIconText(kIconPresentationState, kTexts[modified]);
    } else {
        m_icons.SetIconState(kIconPresentationState, -1);
    }
    if (status.smartLink && first) {
        m_icons.SetIconState(kIconLink, status.mirrorLink ? 1 : 0);
        m_icons.SetIconText(kIconLink, "Image Link " + std::to_string(status.linkNumber));
        const int mode = m_pPanel->m_nScrollingMode;
        // Scrolling modes 1 and 2 share highlight 1, mode 3 gets highlight 2, and other modes get
        // 0. The panel can be read here because first is true.
        m_icons.SetHighlight(kIconLink, mode == 1 || mode == 2 ? 1 : mode == 3 ? 2 : 0);
    } else {
        m_icons.SetIconState(kIconLink, -1);
    }
}

// The caller must have checked IsFirstView, since the panel is used without a test. The marker
// takes the cell at the view's left edge that BindIcons leaves free by starting the strip one cell
// further right.
void CTileImg::DrawStudyMarker(HDC dc, const STileStatus& status) {
    const IToolbarMetrics* metrics = m_pPanel->m_pMetrics;
    const float size = static_cast<float>(IconCell(metrics));
    const float c = metrics != nullptr ? std::round(metrics->GetUIScale()) : 1.0f;
    gfx::CGraphics graphics(dc);
    if (!graphics.Ok()) return;
    graphics.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The black disc goes down first and the coloured one over it, so black remains visible just
    // at the edge. In the other order the colour would be hidden.
    graphics.FillEllipse(gfx::Color(0, 0, 0),
                         gfx::RectF{0.1f * size - 1 - c, 0.1f * size - 1 - c, 0.8f * size + 2 * c, 0.8f * size + 2 * c});
    // A study without a colour of its own takes the marker colour from the mouse box settings.
    const COLORREF fill = status.hasStudyColour ? status.studyColour : BoxSettings().defaultMarker;
    graphics.FillEllipse(gfx::Color::FromCOLORREF(fill), gfx::RectF{0.1f * size, 0.1f * size, 0.8f * size, 0.8f * size});
    // The font comes from the metrics, so without them the marker stays a plain disc.
    if (metrics == nullptr) return;
    gfx::StringFormat centred;
    centred.align = centred.lineAlign = gfx::StringAlignment::Center;
    centred.noWrap = true;
    const std::string label = StudyMarkerLabel(status);
    const gfx::RectF cell{0, 0, size, size};
    // The outline is at least one pixel wide even if the rounded scale is 0.
    const float u = std::max(1.0f, c);
    const gfx::PointF offsets[4] = {{0, -u}, {0, u}, {u, 0}, {-u, 0}};
    // The label is drawn in black four times, shifted up, down, right and left, and then once
    // unshifted in the text colour. The black copies form an outline that keeps it readable on any
    // study colour, so the unshifted copy has to come last.
    for (const gfx::PointF& o : offsets)
        graphics.DrawString(label, metrics->GetFont(), gfx::RectF{o.X, o.Y, size, size}, centred, gfx::Color(0, 0, 0));
    graphics.DrawString(label, metrics->GetFont(), cell, centred, KitColor(*metrics, kToolbarTextColor));
}

// The drawing order matters: icon states are brought up to date first, then come marker, strip and
// mouse box. The box is placed from the strip's bounds, so the strip is settled before it.
void CTileImg::DrawOverlayIcons(HDC dc) {
    if (m_pPanel == nullptr || !m_pPanel->m_bOverlaysAllowed || !m_pPanel->m_bOverlaysVisible ||
        !m_pPanel->m_bOverlaysEnabled)
        return;
    UpdateStatusIcons();
    STileStatus status;
    // UpdateStatusIcons keeps its status to itself, so it is fetched again here for the marker and
    // the busy test.
    if (ITileHost* host = GetTileHost()) host->GetTileStatus(*this, status);
    if (IsFirstView()) DrawStudyMarker(dc, status);
    // While the link is busy the marker is the one thing drawn; strip and mouse box are both left
    // out.
    if (status.linkBusy) return;
    m_icons.Draw(dc);
    POINT image{-1, -1};
    // The pair (-1, -1) means there is no mouse position; a point with just one coordinate at -1
    // still counts. The mouse wins over the link mark, which is passed on unconverted because it
    // is already in image coordinates.
    if (m_ptMouse.x != -1 || m_ptMouse.y != -1)
        image = MapViewPointToImage(m_ptMouse, false);
    else if (IsLinkMarkVisible())
        image = m_ptLinkMark;
    else
        return;
    DrawMousePositionBox(image, dc);
}

// Returns the texts from left to right, or nothing when no box should appear. The level has to
// stay last, because MousePositionCellRects gives the wider cell to the last entry.
std::vector<std::string> CTileImg::MousePositionCells(POINT image) const {
    std::vector<std::string> cells;
    if (m_pPanel == nullptr || !m_pPanel->m_bOverlaysAllowed || !m_pPanel->m_bOverlaysVisible ||
        !m_pPanel->m_bOverlaysEnabled)
        return cells;
    const SMouseBoxSettings settings = BoxSettings();
    if (!settings.showLight && !settings.showPosition) return cells;
    // Guards the divisions below against a tile whose image size is not known yet.
    if (m_sizeImage.cx <= 0 || m_sizeImage.cy <= 0) return cells;
    const double rx = double(image.x) / m_sizeImage.cx, ry = double(image.y) / m_sizeImage.cy;
    // A point outside the image gives no box at all, not even a level cell.
    if (rx < 0 || rx > 1 || ry < 0 || ry > 1) return cells;
    if (settings.showPosition) {
        // Millimetres need both spacings. If one is missing, unit 1 falls through to the relative
        // form below. With a spacing of 0.5, column 120 reads "x: 60.0mm".
        if (settings.unit == 1 && m_dPixelSpacingX > 0 && m_dPixelSpacingY > 0) {
            cells.push_back("x: " + Format("%.1f", image.x * m_dPixelSpacingX) + "mm");
            cells.push_back("y: " + Format("%.1f", image.y * m_dPixelSpacingY) + "mm");
        } else if (settings.unit == 2) {
            cells.push_back("x: " + std::to_string(image.x) + "pix");
            cells.push_back("y: " + std::to_string(image.y) + "pix");
        } else {
            // The relative form is the fraction of the image's width or height: column 256 of 512
            // reads "x: 0.5000".
            cells.push_back("x: " + Format("%.4f", rx));
            cells.push_back("y: " + Format("%.4f", ry));
        }
    }
    if (settings.showLight) {
        double value = 0.0;
        if (m_pPixelImage != nullptr && m_pImage != nullptr) {
            // The pin lives until the end of this block, so it covers the pixel read. Without
            // pixels the cell still appears, with the value 0.
            CPixelPin pin(*m_pPixelImage);
            value = m_pImage->ToModalityValue(m_pPixelImage->GetPixelValue(image));
        }
        char text[64];
        // The clamp bounds the digits asked for, whatever the setting holds.
        std::snprintf(text, sizeof text, "%.*f", std::clamp(settings.precision, 0, 10), value);
        cells.push_back(std::string("level: ") + text);
    }
    return cells;
}

// The number must come from MousePositionCells under the same settings, because the level cell is
// recognised by its place and not by its text.
std::vector<RECT> CTileImg::MousePositionCellRects(size_t cells) const {
    const IToolbarMetrics* metrics = m_pPanel != nullptr ? m_pPanel->m_pMetrics : nullptr;
    const int cell = IconCell(metrics);
    // Without metrics a unit is 32 pixels, so a position cell is 96 and the level cell 128 wide.
    auto units = [&](float u) { return metrics != nullptr ? metrics->Scale(u) : static_cast<int>(u * 32 + 0.5f); };
    std::vector<RECT> rects;
    // The box begins half a cell right of the strip. RefreshMousePositionBox repeats this sum for
    // its invalidation, so both have to change together.
    int x = m_icons.GetBounds().right + cell / 2;
    const SMouseBoxSettings settings = BoxSettings();
    for (size_t i = 0; i < cells; ++i) {
        const bool level = settings.showLight && i + 1 == cells;
        const int w = units(level ? 4.0f : 3.0f);
        rects.push_back(RECT{x, 0, x + w, cell - 2});
        x += w;
    }
    return rects;
}

void CTileImg::DrawMousePositionBox(POINT image, HDC dc) {
    const std::vector<std::string> cells = MousePositionCells(image);
    // This return also covers a missing panel, for which no cells are made, so the panel can be
    // used below and the list of rectangles is not empty.
    if (cells.empty()) return;
    const std::vector<RECT> rects = MousePositionCellRects(cells.size());
    const IToolbarMetrics* metrics = m_pPanel->m_pMetrics;
    const SMouseBoxSettings settings = BoxSettings();
    gfx::CGraphics graphics(dc);
    if (!graphics.Ok()) return;
    const int half = IconCell(metrics) / 2;
    gfx::StringFormat format;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    for (size_t i = 0; i < cells.size(); ++i) {
        const RECT& r = rects[i];
        const gfx::RectF box{float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};
        graphics.FillRectangle(gfx::Color::FromCOLORREF(settings.background), box);
        // Without metrics there is no font, and just the backgrounds and the frame are drawn. The
        // text is indented by half a cell.
        if (metrics != nullptr)
            graphics.DrawString(cells[i], metrics->GetFont(),
                                gfx::RectF{box.X + half, box.Y, box.Width - half, box.Height}, format,
                                gfx::Color::FromCOLORREF(settings.text));
    }
    // The line thickness follows the UI scale but is at least one pixel.
    const int t = std::max(1, static_cast<int>(std::lround(metrics != nullptr ? metrics->GetUIScale() : 1.0)));
    const COLORREF a = settings.text, b = settings.background;
    // The frame colour lies halfway between text and background in each channel: 255 and 0 give
    // 127.
    const gfx::Color frame((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
                           (GetBValue(a) + GetBValue(b)) / 2);
    const float left = float(rects.front().left), right = float(rects.back().right);
    const float bottom = float(rects.front().bottom);
    // Left, right and bottom edges are drawn, over the cell backgrounds. The top needs no line
    // because the box starts at the view's upper edge.
    graphics.FillRectangle(frame, gfx::RectF{left, 0, float(t), bottom});
    graphics.FillRectangle(frame, gfx::RectF{right - t, 0, float(t), bottom});
    graphics.FillRectangle(frame, gfx::RectF{left, bottom - t, right - left, float(t)});
}

bool CTileImg::RefreshMousePositionBox() {
    if (m_pPanel == nullptr || m_pView == nullptr) return false;
    const SMouseBoxSettings settings = BoxSettings();
    // Nothing is redrawn when both parts are off and were off before. If one was just switched
    // off, the area is invalidated once more so that the old box disappears.
    if (settings.showPosition == m_bLastShowMousePosition && settings.showLight == m_bLastShowMouseLight &&
        !settings.showPosition && !settings.showLight)
        return false;
    m_bLastShowMousePosition = settings.showPosition;
    m_bLastShowMouseLight = settings.showLight;
    const IToolbarMetrics* metrics = m_pPanel->m_pMetrics;
    const int cell = IconCell(metrics);
    const int left = m_icons.GetBounds().right + cell / 2;
    // Ten units are the widest box: two position cells of 3 and a level cell of 4, or 96 + 96 +
    // 128 = 320 pixels without metrics.
    const int width = (metrics != nullptr ? metrics->Scale(10.0f) : 320) + 1;
    if (IOverlayIconView* view = m_pView->GetIconView())
        view->InvalidateViewRect(RECT{left, 0, left + width, cell}, true);
    else
        m_pView->Invalidate();
    return true;
}

// An index of -1 stands for the whole strip, and other indexes outside the container are ignored.
// A single icon is repainted at once, while the whole strip is just marked for a later paint.
void CTileImg::InvalidateIcon(int index) {
    if (m_pView == nullptr) return;
    IOverlayIconView* view = m_pView->GetIconView();
    if (view == nullptr) return;
    if (index == -1) {
        m_icons.Invalidate(true);
        return;
    }
    if (index < 0 || index >= COverlayIconContainer::kIconCount) return;
    view->InvalidateViewRect(m_icons.Icon(index).drawn, true);
    view->UpdateViewNow();
}

// Returns false for ids that are not the tile's own. For its own icons it returns true even when
// the event leads to no action, so presses and other buttons count as handled.
bool CTileImg::OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button, POINT point,
                                       IImageProcessingManager*) {
    // The range test needs kIconClose to be the lowest and kIconSeriesOffset the highest of the
    // tile's slot ids.
    if (iconId < kIconClose || iconId > kIconSeriesOffset) return false;
    // The link icon's menu opens at the right button's release.
    if (iconId == kIconLink && phase == 1 && button == 2 && m_pPanel != nullptr) {
        IOverlayIconView* view = m_pView != nullptr ? m_pView->GetIconView() : nullptr;
        HWND window = view != nullptr ? view->GetViewWindow() : nullptr;
        if (window != nullptr) {
            POINT screen = point;
            // ClientToScreen converts in place, hence the copy of the point.
            ClientToScreen(window, &screen);
            CLinkContextMenu::Open(*this, window, screen, m_pPanel->PopupMetrics(window));
        }
        return true;
    }
    // A click is the left button's release.
    if (phase != 1 || button != 1 || m_pPanel == nullptr) return true;
    CImagePanel& panel = *m_pPanel;
    ISmartLink* link = panel.GetSmartLink();
    // With a smart link the panel scrolls where it is, so that its members
    // line up again without the offset.
    auto realign = [&] {
        if (link != nullptr) panel.ScrollToImage(panel.m_nStackIndex, true, 0, false);
    };
    switch (iconId) {
        case kIconClose: ImagePanelHostOrDefault().ToggleFullScreenPanel(panel); return true;
        case kIconLink: panel.SetSmartLink(nullptr); return true;
        case kIconPresentationState: panel.ShowPSSelector(*this, m_icons.Icon(kIconPresentationState).drawn); return true;
        case kIconReport:
            // Shown as stored: the click takes it off the report; otherwise
            // the report comes forward.
            if (m_bEqualsStoredFigure)
                ToggleReportAttachment();
            else if (ITileHost* host = GetTileHost())
                host->ShowReportWindow(*this);
            return true;
        case kIconPlugin:
            // The plug-in that made the image opens it (its window may take
            // this panel's place, so not while the click is handled).
            if (ITileHost* host = GetTileHost()) host->OpenPluginImage(*this);
            return true;
        case kIconLossy:
            if (ITileHost* host = GetTileHost(); host != nullptr && host->ReloadLossyImage(*this) && m_pView != nullptr)
                m_pView->Invalidate();
            return true;
        case kIconLinkOffset:
            // The offset has to be reset before realigning, since the scroll would otherwise line
            // the members up with the old offset.
            if (link != nullptr) {
                link->ResetLinkOffset();
                realign();
            }
            return true;
        case kIconFrameOffset:
            if (m_pImage != nullptr) panel.ResetFrameOfReferenceOffset(*m_pImage);
            realign();
            ImagePanelHostOrDefault().InvalidateOffsetIcons();
            return true;
        case kIconSeriesOffset:
            // The offset is held by the group and not by this tile, so the icons are refreshed
            // through the panel host. If the image has no group of this type, nothing is reset,
            // but realigning and refreshing still run.
            if (auto* series = m_pImage != nullptr ? dynamic_cast<CDcvGroup*>(m_pImage->GetGroup()) : nullptr)
                series->registrationOffsets[CImagePanel::kSeriesOffset] = {};
            realign();
            ImagePanelHostOrDefault().InvalidateOffsetIcons();
            return true;
        default: return true;
    }
}
