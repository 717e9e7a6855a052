#pragma once
// The application's side of the card panels in the running viewer: the one
// registry of windows that take dropped text, the viewer-link command a
// dropped study link runs, the server the reader is signed in to (a link
// must name it), and where keys and wheel turns over a side panel go: the
// wheel steps the interaction mode when the reader chose so, else pages the
// active image panel, which also takes the keys. User-interface thread only.
// Text other programs drag over the viewer's windows reaches the registry
// too.
#include <functional>

#include "commands/DropTargetCollector.h"
#include "layout/CardPanel.h"

class CImagePanel;
class CServerConnection;
class ITQCom;

class CProgramCardPanels final : public ICardPanelHost {
public:
    // Drags from other programs over the viewer's windows go to the registry.
    explicit CProgramCardPanels(CServerConnection& connection) : m_connection(connection) {
        SetDropReceiver(&m_collector);
    }
    ~CProgramCardPanels() {
        if (GetDropReceiver() == &m_collector) SetDropReceiver(nullptr);
    }
    CProgramCardPanels(const CProgramCardPanels&) = delete;
    CProgramCardPanels& operator=(const CProgramCardPanels&) = delete;

    // The application's command registry (null before it is made).
    std::function<ITQCom*()> commands;
    std::function<CImagePanel*()> activePanel;
    // The wheel steps the interaction mode (true when it did).
    std::function<bool(int delta)> wheelChangesMode;
    std::function<bool()> collaborationControl;

    CDropTargetCollector& Collector() { return m_collector; }

    IDropTargetCollector* GetDropTargetCollector() override { return &m_collector; }
    Corvane::ICommand* GetStudyLinkCommand() override;
    bool GetSignedInServer(SSignedInServer& server) override;
    bool HandleWheel(int delta, POINT screen) override;
    bool ForwardKey(UINT msg, WPARAM key, LPARAM flags) override;

private:
    CServerConnection& m_connection;
    CDropTargetCollector m_collector;
};
