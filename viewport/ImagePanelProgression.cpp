// The panel's view progression: it runs on the tile of the first view, and
// the other members of the smart link step with it, each bringing the
// leader's view centre to its own.
#include "viewport/ImagePanel.h"
#include "viewport/SmartLink.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

void CImagePanel::StepViewProgression(bool forward) {
    CTileHostBatch batch;
    // What the members follow: the leader's view centre as a part of its
    // image, and its progression state, both from before its step.
    SProgressionPoint centre;
    const SProgressionPoint* point = nullptr;
    int state = 0;
    if (const CTileImg* tile = GetFirstViewTile(); tile != nullptr && tile->m_sizeImage.cx > 0 && tile->m_sizeImage.cy > 0) {
        const POINT image = tile->MapViewPointToImage(POINT{tile->m_sizeView.cx / 2, tile->m_sizeView.cy / 2}, true);
        centre.x = static_cast<float>(image.x) / static_cast<float>(tile->m_sizeImage.cx);
        centre.y = static_cast<float>(image.y) / static_cast<float>(tile->m_sizeImage.cy);
        point = &centre;
        state = tile->GetViewProgressionState();
    }
    ApplyStepViewProgression(forward, false, nullptr, 0);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool mirrored) {
            member.ApplyStepViewProgression(forward, mirrored, point, state);
        });
}

void CImagePanel::ApplyStepViewProgression(bool forward, bool rightToLeft, const SProgressionPoint* point, int state) {
    CTileHostBatch batch;
    if (CTileImg* tile = GetFirstViewTile()) tile->StepViewProgression(forward, rightToLeft, point, state);
}

void CImagePanel::RestartViewProgression() {
    CTileHostBatch batch;
    ApplyRestartViewProgression();
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [](CImagePanel& member, bool) { member.ApplyRestartViewProgression(); });
}

void CImagePanel::ApplyRestartViewProgression() {
    CTileHostBatch batch;
    if (CTileImg* tile = GetFirstViewTile()) tile->StartViewProgression(true, false);
}

void CImagePanel::ResetViewProgression() {
    CTileHostBatch batch;
    ApplyResetViewProgression();
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [](CImagePanel& member, bool) { member.ApplyResetViewProgression(); });
}

void CImagePanel::ApplyResetViewProgression() {
    CTileHostBatch batch;
    if (CTileImg* tile = GetFirstViewTile()) tile->EndViewProgression();
}
