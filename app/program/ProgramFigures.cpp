#include "app/program/ProgramFigures.h"

#include <algorithm>
#include <mutex>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "settings/PropertyManager.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

IImageFigure* CProgramFigures::CreateFigureData(CDcvImage* image) { return new CFigureData(image); }

void CProgramFigures::CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) {
    if (source == nullptr || linked == nullptr) return;
    auto* group = dynamic_cast<CDcvGroup*>(source->GetGroup());
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return;
    for (CPSData* state : study->FindPresentationStatesOfImage(source)) {
        std::lock_guard<std::recursive_mutex> hold(state->Lock());
        for (size_t i = 0; i < state->items.size(); ++i) {
            const std::vector<CDcvImage*>& shown = state->items[i].figures;
            const bool hasSource = std::find(shown.begin(), shown.end(), source) != shown.end();
            const bool hasLinked = std::find(shown.begin(), shown.end(), linked) != shown.end();
            if (hasSource && !hasLinked) state->AddFigure(i, linked);
        }
    }
}

CDcvImage* CProgramFigures::CaptureImage(CDcvImage* image, std::string& seriesUid, int64_t seriesNumber,
                                         const std::string& description, int64_t& seriesId) {
    if (image == nullptr) return nullptr;
    const std::string label = description.starts_with("PS ") ? description.substr(3) : std::string();
    auto* figure = dynamic_cast<CFigureData*>(image->FindFigure([&](IImageFigure* f) {
        auto* data = dynamic_cast<CFigureData*>(f);
        return data != nullptr && !label.empty() && data->psName == label;
    }));
    if (figure == nullptr) figure = dynamic_cast<CFigureData*>(image->GetOwnFigure());
    std::unique_ptr<CFigureData> fresh;
    if (figure == nullptr) {
        fresh = std::make_unique<CFigureData>(image);
        figure = fresh.get();
    }
    CDcvImage* made = figure->CreateSecondaryCapture(seriesUid, seriesNumber, std::string(), description);
    if (made != nullptr)
        if (auto* group = dynamic_cast<CDcvGroup*>(made->GetGroup())) seriesId = group->GetNumber();
    return made;
}

SFigureRenderOptions CProgramFigures::SaveImageOptions() const {
    auto flag = [this](const char* path, bool fallback) {
        int32_t v = 0;
        return m_settings != nullptr && m_settings->GetInt(path, v, false) ? v != 0 : fallback;
    };
    SFigureRenderOptions o;
    o.invert = flag("Settings/SaveImage/UI/Invert", false);
    o.showOrientations = flag("Settings/SaveImage/UI/ShowOrientations", true);
    o.showOverlays = flag("Settings/SaveImage/UI/ShowOverlays", true);
    o.showOrientationCube = flag("Settings/SaveImage/UI/ShowOrientationCube", true);
    o.showScaleRuler = flag("Settings/SaveImage/UI/ShowScaleRuler", true);
    o.showOverlayInfo = flag("Settings/SaveImage/UI/ShowOverlayInfo", true);
    o.showPrivateInfo = flag("Settings/SaveImage/UI/ShowPrivateInfo", true);
    o.showAnnotations = flag("Settings/SaveImage/UI/ShowAnnotations", true);
    return o;
}

SIZE CProgramFigures::CopySize(const CTileImg& tile, const CFigureData& figure) {
    if ((figure.zoomMode & 1) && tile.m_sizeView.cx > 0 && tile.m_sizeView.cy > 0) return tile.m_sizeView;
    return tile.m_sizeDisplayed;
}

bool CProgramFigures::CopyTileToClipboard(CTileImg& tile) {
    bool copied = false;
    if (CDcvImage* image = tile.GetImage()) {
        CFigureData figure(image);
        if (figure.CopyFromTile(tile, 1))
            copied = figure.CopyToClipboard(CopySize(tile, figure), tile.GetUIScale() * 32.0, SaveImageOptions());
    }
    if (!copied)
        if (ITileHost* host = GetTileHost())
            host->ShowMessage(CTileImg::kCopyFailedString, "Could not copy image to the clipboard.");
    return copied;
}
