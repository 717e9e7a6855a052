// Panel state lines come inside layout texts from hanging protocols, page
// copies, server profiles and collaboration peers. Any text must either be
// refused (and then make no panel) or make an image panel on a small two-series
// document whose own lines, normal and detailed, read back and recreate a
// panel that writes the same settings again; the bracket, study-word and
// stack-mode readers take any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzLayout.h"
#include "layout/ImageCellPanel.h"
#include "layout/ImageDocument.h"
#include "tests/layout/SyntheticDocument.h"
#include "viewport/PanelStateLine.h"
#include "viewport/TileImg.h"

namespace {

std::vector<CDcvImage*> ImagesOf(const PanelFigureList& figures) {
    std::vector<CDcvImage*> out;
    for (const SPanelFigure& f : figures) out.push_back(f.image);
    return out;
}

std::vector<CDcvImage*> TilesOf(const CImagePanel& panel) {
    std::vector<CDcvImage*> out;
    for (const CTileImg* tile : panel.GetTiles()) out.push_back(tile->GetImage());
    return out;
}

// The settings two reads agree on (the relative position is rounded through
// whole pixels on the way and is not compared). The detailed form lists its
// images and carries neither stack mode nor series references, so its head
// names the first tile's series once it is read back.
bool SameSettings(const SPanelStateRead& a, const SPanelStateRead& b, bool detailed) {
    return a.columns == b.columns && a.rows == b.rows && a.restored == b.restored && a.stackIndex == b.stackIndex &&
           (detailed || (a.kind == b.kind && a.number == b.number && a.seriesIndex == b.seriesIndex &&
                         a.description == b.description && a.stackMode == b.stackMode &&
                         a.stackWithPS == b.stackWithPS)) &&
           ImagesOf(a.figures) == ImagesOf(b.figures) && a.zoom.valid == b.zoom.valid &&
           a.zoom.orientation == b.zoom.orientation && a.zoom.zoomMode == b.zoom.zoomMode &&
           a.zoom.zoomX == b.zoom.zoomX && a.zoom.zoomY == b.zoom.zoomY && a.light == b.light &&
           a.invert == b.invert && a.greyscale == b.greyscale && a.overlayMirror == b.overlayMirror &&
           a.carried == b.carried && a.smartLinkId == b.smartLinkId && a.mark == b.mark && a.unify == b.unify &&
           a.pipImageId == b.pipImageId && a.pipCorner == b.pipCorner && a.processingXml == b.processingXml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    static auto* document = new qvtest::CSyntheticDocument(3, 2, 1);
    static auto* images = new CImageDocument(*document);
    CGridPage* page = ReusedFuzzGrid().collection.GetPage(0);
    if (!page) std::abort();

    // The restore operations on their own take any text.
    {
        std::string_view cursor = input;
        std::string text;
        if (ReadBracketedText(cursor, text) && cursor.size() > input.size()) std::abort();
        int kind = 0, number = 0;
        if (ParseStudyWord(input, kind, number) && (kind < 0 || kind > 3 || number < 0)) std::abort();
        const int mode = FindStackMode(input);
        if (mode >= 0 && input != StackModeName(mode)) std::abort();
        SPanelStateRead head;
        if (ReadPanelStateHead(input, head) &&
            (head.columns < 1 || head.rows < 1 || head.columns * head.rows > CImagePanel::kMaxViews))
            std::abort();
    }

    SPanelStateRead first;
    const bool readable = ReadPanelStateLine(input, *document, IdentitySeriesSelector(), nullptr, first);
    if (readable && (first.figures.empty() || first.figures.size() > kMaxStateTiles)) std::abort();
    if (first.zoom.valid && (first.zoom.positionX < 0 || first.zoom.positionX > 1 || first.zoom.positionY < 0 ||
                             first.zoom.positionY > 1 || first.zoom.orientation < 0 || first.zoom.orientation > 7))
        std::abort();
    std::unique_ptr<ICellPanel> made = images->CreatePanel(*page, "image", input, nullptr);
    if (!made) {
        if (readable) std::abort();
        return 0;
    }
    if (!readable) std::abort();
    auto& cell = static_cast<CImageCellPanel&>(*made);
    CImagePanel& panel = cell.Panel();
    if (TilesOf(panel) != ImagesOf(first.figures)) std::abort();
    if (panel.m_nStackIndex < 0 || panel.m_nStackIndex >= panel.GetTileCount()) std::abort();
    if (panel.GetViews().size() != static_cast<size_t>(first.columns) * static_cast<size_t>(first.rows)) std::abort();

    for (int detail : {0, 1}) {
        std::string line;
        panel.WriteStateLine(line, detail);
        SPanelStateRead again;
        if (!ReadPanelStateLine(line, *document, IdentitySeriesSelector(), nullptr, again)) std::abort();
        if (detail == 1 && ImagesOf(again.figures) != TilesOf(panel)) std::abort();
        std::unique_ptr<ICellPanel> remade = images->CreatePanel(*page, "image", line, nullptr);
        if (!remade) std::abort();
        std::string line2;
        static_cast<CImageCellPanel&>(*remade).Panel().WriteStateLine(line2, detail);
        SPanelStateRead third;
        if (!ReadPanelStateLine(line2, *document, IdentitySeriesSelector(), nullptr, third)) std::abort();
        if (!SameSettings(again, third, detail == 1)) {
            if (std::getenv("QV_FUZZ_SHOW")) std::fprintf(stderr, "%s\n%s\n", line.c_str(), line2.c_str());
            std::abort();
        }
    }
    return 0;
}
