/*
 * Passes what the report's key images ask for on to calls the program installed, skipping one that
 * is not set, and counts nested rebuilds so that thumbnails are refreshed only after the
 * outermost. In the other direction, a figure changed in a strip panel is written out as text and
 * handed to the report that owns the strip.
 */
#include "reports/panels/KeyImageHost.h"

#include "annotations/FigureData.h"
#include "dicom/DcvImage.h"
#include "dicom/QVReport.h"
#include "reports/panels/ReportPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

IPSFigure* CKeyImageHost::MakeFigure(CDcvImage& image, const std::string& body) {
    auto* figure = new CFigureData(&image);
    // Mode 1: the figure's id comes with the text.
    figure->SetFigureText(std::string_view(body), 1);
    return figure;
}

void CKeyImageHost::ShowMessage(const std::string& text, const std::string& caption, EKeyImageMessage kind) {
    if (showMessage) showMessage(text, caption, kind);
}

void CKeyImageHost::BeginRebuild() { ++m_rebuilding; }

// Pairs with one BeginRebuild. Images are redrawn at every level, but with two rebuilds nested the
// count goes 2, 1, 0 and the strips refresh only at 0.
void CKeyImageHost::EndRebuild(const std::vector<CDcvImage*>& touched) {
    for (CDcvImage* image : touched) image->RedrawViews();
    if (--m_rebuilding == 0 && refreshThumbnails) refreshThumbnails();
}

void CKeyImageHost::KeyImagesRead() {
    if (applySettingsChange) applySettingsChange(0x201);
}

bool CKeyImageHost::TakeFigureSize(IPSFigure& figure, int& width, int& height) {
    auto* data = dynamic_cast<CFigureData*>(&figure);
    if (data == nullptr) return false;
    // Read before the area is taken. Without the flag the area is still taken, but width and
    // height stay untouched.
    const bool carried = data->lineRead.clip;
    const SIZE area = data->TakeReportArea();
    if (!carried) return false;
    width = area.cx, height = area.cy;
    return true;
}

bool RenewKeyImageShownIn(CImagePanel& shown) {
    if (shown.m_nDisplayState != CReportPanel::kKeyImageHostKind || shown.GetSafeHwnd() == nullptr) return false;
    // The strip is a child of its report panel.
    CReportPanel* owner = nullptr;
    // Stops at the nearest report panel; running out of parents leaves owner null.
    for (HWND window = GetParent(shown.GetSafeHwnd()); window != nullptr && owner == nullptr; window = GetParent(window))
        owner = dynamic_cast<CReportPanel*>(CWindowObject::FromHandle(window));
    CQVReport* report = owner ? owner->Report() : nullptr;
    if (report == nullptr) return false;
    for (const SReportDrawer& drawer : owner->KeyImageDrawers()) {
        if (drawer.panel.get() != &shown) continue;
        const CTileView* view = shown.GetFirstView();
        CTileImg* tile = view ? view->GetTile() : nullptr;
        if (tile == nullptr || tile->GetImage() == nullptr) return false;
        std::string text;
        tile->WriteFigureText(text, false);
        return report->RenewKeyImage(drawer.figure, text);
    }
    return false;
}
