#pragma once
// The image-scheduler task that fills one prepared display buffer of one
// tile in the background. It holds a reference on the buffer and one on the
// pixel image it reads, so that closing the study (which lets go of the
// image's pixels before the tile goes) never frees pixels under the render;
// its destructor tells the tile and the buffer that it is gone.
#include "settings/Scheduler.h"

class CBackDIBData;
class CDicomImage;
class CTileImg;

class CBackDIBTask final : public CSchedulableTask {
public:
    // `pixels` (counted here) is what the buffer is made from.
    CBackDIBTask(CTileImg* tile, CBackDIBData* buffer, CDicomImage* pixels, int priority, int studyKey);
    ~CBackDIBTask() override;
    void Run() override;
    // A waiting task follows the tile's background priority.
    bool RefreshPriority() override;

    CBackDIBData* GetBuffer() const { return m_pBuffer; }

private:
    void RenderBuffer();

    CTileImg* m_pTile;
    CBackDIBData* m_pBuffer;
    CDicomImage* m_pPixels;
};
