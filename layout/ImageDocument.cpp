/*
 * Turns a panel state line into a live panel for a grid cell. CreatePanel chooses by kind and, for
 * an image cell, parses the line into an SPanelStateRead; CreateImagePanel then builds the cell
 * panel and replays that record onto it, stacking first, then references, links, lighting and
 * inset. A null result means that the kind, the page, the document or the line gave no panel.
 */
#include "layout/ImageDocument.h"

#include "dicom/DcvImage.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "viewport/TileImg.h"

std::unique_ptr<ICellPanel> CImageDocument::CreatePanel(CGridPage& page, std::string_view kind,
                                                        std::string_view state, const SourceList* sources) {
    if (kind == "base") return CreateBasePanel(page, kind, state, sources);
    if (kind != "image" || !page.GetSafeHwnd() || !m_lookup.HasDocument()) return nullptr;
    SPanelStateRead read;
    if (!ReadPanelStateLine(state, m_lookup, m_selector, sources, read)) return nullptr;
    return CreateImagePanel(page, read);
}

std::unique_ptr<CImageCellPanel> CImageDocument::CreateImagePanel(CGridPage& page, SPanelStateRead& read) {
    auto cell = std::make_unique<CImageCellPanel>();
    if (!cell->Create(page, read, &m_lookup)) return nullptr;
    CImagePanel& panel = cell->Panel();
    if (read.stackModeRead)
        panel.SetStackMode(read.stackMode, read.stackWithPS,
                           read.references.empty() ? std::string() : read.references.front().description);
    // The references a line names stand; a panel made by stacking gets those
    // its stack mode gives.
    if (!read.references.empty() || !read.stackModeRead) panel.SeriesReferences() = read.references;
    // A negative id means the line names no link, and the panel keeps its own id, mark and mirror
    // state. A mark other than 'm' or 'n' still sets the id but leaves mark and mirror state as
    // they were.
    if (read.smartLinkId >= 0) {
        panel.m_nSmartLinkId = static_cast<int>(read.smartLinkId);
        panel.m_chSmartLinkMark = read.mark == 'm' || read.mark == 'n' ? read.mark : panel.m_chSmartLinkMark;
        if (read.mark == 'm') panel.m_nMirrorLink = 1;
        if (read.mark == 'n') panel.m_nMirrorLink = 0;
    }
    panel.m_nCineDetail = read.cineLink;
    // A light name the images do not know leaves each image's own window.
    if (!read.light.empty()) {
        const CTileImg* first = panel.GetTiles().empty() ? nullptr : panel.GetTiles().front();
        if (first != nullptr && first->GetImage() != nullptr && panel.UseSelectedLightSetting(read.light, 0, 0, true, false, false))
            panel.UnifyWindowLevel();
    }
    if (read.invert) panel.UseLightInvert(1, true, false, false);
    if (read.greyscale) panel.UseGreyscale(1, true, false, false);
    if (read.overlayMirror) panel.ApplyFlipOverlay(false, false, false);
    panel.m_strProcessingXml = read.processingXml;
    panel.m_carried = read.carried;
    // The inset needs a corner of 0 or above and an identifier that the document resolves to an
    // image; otherwise the panel goes on without one.
    if (read.pipCorner >= 0 && !read.pipImageId.empty()) {
        if (CDcvImage* image = m_lookup.FindImageById(read.pipImageId)) {
            panel.SetPipImage(image, read.pipSize, read.pipCorner);
            panel.UpdateDisplayState();
        }
    }
    panel.m_strHangingNote = read.note;
    return cell;
}
