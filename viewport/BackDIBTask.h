#pragma once
// The image-scheduler task that fills one prepared display buffer of one
// tile in the background. It holds a reference on the buffer; its destructor
// tells the tile and the buffer that it is gone.
#include "settings/Scheduler.h"

class CBackDIBData;
class CTileImg;

class CBackDIBTask final : public CSchedulableTask {
public:
    CBackDIBTask(CTileImg* tile, CBackDIBData* buffer, int priority, int studyKey);
    ~CBackDIBTask() override;
    void Run() override;
    // A waiting task follows the tile's background priority.
    bool RefreshPriority() override;

    CBackDIBData* GetBuffer() const { return m_pBuffer; }

private:
    void RenderBuffer();

    CTileImg* m_pTile;
    CBackDIBData* m_pBuffer;
};
