#include "reports/panels/KeyImageHost.h"

#include "annotations/FigureData.h"
#include "dicom/DcvImage.h"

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

void CKeyImageHost::EndRebuild(const std::vector<CDcvImage*>& touched) {
    for (CDcvImage* image : touched) image->RedrawViews();
    if (--m_rebuilding == 0 && refreshThumbnails) refreshThumbnails();
}

void CKeyImageHost::KeyImagesRead() {
    if (applySettingsChange) applySettingsChange(0x201);
}
