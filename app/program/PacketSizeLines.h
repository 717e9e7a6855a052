#pragma once
// Message 40970: the transfers' request packet size changed (announced at
// most once a second). The corner-text line showing the packet size is laid
// out again on every tile of the shown pages' image panels, which repaint
// only that line where a corner shows it; nothing else of the tiles changes.
#include <functional>
#include <vector>

#include "settings/AppMessageRecord.h"

class CImagePanel;

class CPacketSizeLines final : public IAppMessageHandler {
public:
    explicit CPacketSizeLines(std::function<std::vector<CImagePanel*>()> shownPanels)
        : m_shownPanels(std::move(shownPanels)) {}
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The tiles told, over every message so far.
    int TilesTold() const { return m_told; }

private:
    std::function<std::vector<CImagePanel*>()> m_shownPanels;
    int m_told = 0;
};
