#pragma once
// The study outlet's view of the program: the current document's launch
// text, the archive and session this viewer reads with, opening and closing
// the document.

#include <functional>
#include <string>

#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyOutlet.h"

class CDicomDoc;
class CMultiDicomDocManager;
class CServerConnection;
class CQVApp;
class CGridCollection;

class CProgramStudyOutletHost final : public IStudyOutletHost {
public:
    CProgramStudyOutletHost(CMultiDicomDocManager& documents, CServerConnection& connection, CQVApp& app,
                            CGridCollection& grid)
        : m_documents(documents), m_connection(connection), m_app(app), m_grid(grid) {}
    bool CurrentLaunchText(std::string& text) override;
    std::string SessionId() override;
    std::string UserName() override;
    SStudyArchive Archive() override;
    std::string TempFolder() override;
    bool OpenLaunchFile(const std::string& path) override;
    bool CloseDocument() override;
    bool DocumentShown() override;
    void MarkOpenedFromPeer(bool fromPeer) override;
    bool OpenedFromPeer() override;
    // A peer closed the study, and the session closes the document: its
    // reports are kept or left, the close is not refused.
    void MarkClosedByPeer() override;
    bool ClosingForPeer();
    void Log(const std::string& line) override;
    CDicomDoc* CurrentDocument() override;
    CGridCollection* Grid() override { return &m_grid; }
    bool ApplyLayout(const std::string& text) override { return applyLayout && applyLayout(text); }
    void StudyOrderApplied() override {
        if (CDicomDoc* document = CurrentDocument(); document && hang) hang(*document);
    }
    // The document hung again as the series commands do it (cells and
    // thumbnails).
    std::function<void(CDicomDoc&)> hang;
    // The program's own road for a layout text (the document hanging).
    std::function<bool(const std::string&)> applyLayout;

private:
    CMultiDicomDocManager& m_documents;
    CServerConnection& m_connection;
    CQVApp& m_app;
    CGridCollection& m_grid;
    int m_closedByPeer = -1;
    // The document a peer's open brought (-1 none).
    int m_fromPeer = -1;
};

class CProgramPanelHost;

// The feature outlet's view of the program: the grid and the active image
// panel.
class CProgramFeatureOutletHost final : public IFeatureOutletHost {
public:
    CProgramFeatureOutletHost(CProgramPanelHost& panels, CGridCollection& grid) : m_panels(panels), m_grid(grid) {}
    CGridCollection* Grid() override { return &m_grid; }
    CImagePanel* ActiveImagePanel() override;
    void SetActiveImagePanel(CImagePanel* panel) override;

private:
    CProgramPanelHost& m_panels;
    CGridCollection& m_grid;
};
