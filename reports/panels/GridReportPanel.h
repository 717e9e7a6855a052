#pragma once
// An archive page in a grid cell: a report link dropped on a cell's panel
// (or on a page already shown in a cell) puts the page it names into that
// cell. Below a strip with the drag start area the panel holds a report
// panel without frame (its tab strip, its page in a CEditReportHTML view,
// its key images), attached to the link's study when that study is open,
// and follows the cell's size; it is not written into layouts (a cell that
// is saved keeps its default content).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "layout/CellPanel.h"
#include "platform/DragTab.h"
#include "platform/web/HtmlView.h"
#include "platform/web/PageBridge.h"
#include "reports/panels/ReportPanel.h"
#include "reports/web/ReportLink.h"
#include "viewport/QVPanel.h"

class CDcvStudy;
class CGridCell;
class CGridPage;

// What a placement needs of the running viewer.
struct SGridReportContext {
    SReportLinkServer server;
    std::string viewSessionId;
    COLORREF blankColour = RGB(0, 0, 0);
    // The open study of a study instance UID (null: not open).
    std::function<CDcvStudy*(const std::string& uid)> findStudy;
    // An image panel of the image an image attachment names, made hidden on
    // the page and not placed; null when that image is not open or has no
    // pixels yet (the attachment page is shown then).
    std::function<std::unique_ptr<ICellPanel>(CGridPage& page, const SReportLinkData& link)> openImagePanel;
    // What the report panel inside the page needs (null: the report
    // frame's panels are not made here; no page is placed then).
    const SReportPanelSetup* reportSetup = nullptr;
};

class CGridReportPanel;

// The panel's drag start area: a small square at its top-left corner with
// the drag icon. A press there drags the page's link (the link that put the
// page into the cell) on, to another cell or another program: Ctrl copies
// it, a plain drag moves it, so that the page leaves its cell once the link
// landed elsewhere.
class CDragStartArea final : public CWindowObject, public CDragTab {
public:
    static constexpr const char* kClassName = "QvDragStartArea";
    // The small-icon size.
    static constexpr int kSize = 16;

    explicit CDragStartArea(CGridReportPanel& parent) : m_parent(parent) {}
    bool Create(HWND parentWindow);
    // At the parent's client top-left corner.
    void OnMoved();
    // What a drag from here answered (none before the first).
    int LastEffect() const { return m_lastEffect; }
    int Drags() const { return m_drags; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnSetCursor(HWND, UINT, UINT) override;
    void OnMouseMove(WPARAM keys, POINT at) override;
    void OnLButtonDown(WPARAM keys, POINT at) override;

private:
    CGridReportPanel& m_parent;
    int m_lastEffect = 0, m_drags = 0;
};

class CGridReportPanel final : public CQVPanel,
                               public ICellPanel,
                               public web::IOnDocumentCompleteCallback,
                               private IDragSourceCell {
public:
    static constexpr const char* kClassName = "QvGridReportPanel";
    static constexpr UINT_PTR kControlId = 59460;

    CGridReportPanel();
    ~CGridReportPanel() override;

    // A child of the cell's page at the cell's panel place.
    bool Build(HWND parent, const RECT& rect);
    // Makes the view and sends it to the link's page; false when no web
    // view can be made here.
    bool Open(const SReportLinkData& link, const SGridReportContext& context);

    HWND GetHwnd() const override { return GetSafeHwnd(); }
    std::string GetKindName() const override { return "report"; }
    bool WriteState(std::string& out, int mode) override {
        (void)mode;
        out.clear();
        return false;
    }
    void SetGridCell(CGridCell* cell, CGridPage* page) override;
    CGridCell* GetGridCell() const override { return m_cell; }
    void OnShown() override { PlaceView(); }
    void OnResized() override { PlaceView(); }
    void OnDocumentComplete(const std::string& url, bool success) override;

    const std::string& PageUrl() const { return m_pageUrl; }
    const std::string& DragText() const { return m_dragText; }
    const std::string& StudyUid() const { return m_studyUid; }
    int LinkKind() const { return m_kind; }
    int ActiveTab() const { return m_activeTab; }
    web::CMyHtmlView* View() const { return m_report ? m_report->View() : nullptr; }
    CDragStartArea* DragArea() const { return m_area.get(); }
    // The report panel below the drag area's strip (null once its study
    // closed), and the window its page is shown in.
    CReportPanel* ReportPanel() const { return m_report.get(); }
    HWND PageWindow() const;
    // Marked while its own link is dragged from it, so that it refuses it.
    bool IsBusy() const { return m_busy; }
    // The strip along the top that holds the drag area.
    static constexpr int kStripHeight = CDragStartArea::kSize + 2;
    // The page completed (true) or failed (false) at least once.
    bool PageCompleted() const { return m_completed; }
    bool PageFailed() const { return m_failed; }

    // The study closes: the pages that show it let go of it (their report
    // panels go, the cells keep the pages' strips).
    static void ForgetStudy(const CDcvStudy* study);

    // The link's page (or the open image an image attachment names) takes
    // the cell of `panelWindow`; 1 when something was placed. The panel it
    // replaces keeps running its drop until the message loop comes back; it
    // is hidden then and freed afterwards.
    static int PutReportIntoCell(HWND panelWindow, std::string_view text, const SGridReportContext& context);
    // Frees at once the panels replaced by drops and still waiting for the
    // message loop: the program's end, before the windows' thread state goes.
    static void ReleaseReplacedPanels();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;

private:
    void PlaceView();
    // The cell as the drag area's drag sees it.
    HWND CellPanel() override;
    void SetPanelBusy(HWND panel, bool busy) override;
    bool IsPanelBusy(HWND panel) override;
    void TakeOutPanel() override;

    std::unique_ptr<CReportPanel> m_report;
    std::unique_ptr<CDragStartArea> m_area;
    COLORREF m_stripColour = RGB(0, 0, 0);
    bool m_busy = false;
    CGridCell* m_cell = nullptr;
    CGridPage* m_page = nullptr;
    std::string m_pageUrl = "about:blank", m_dragText, m_studyUid;
    int m_kind = kLinkNone, m_activeTab = 0;
    bool m_completed = false, m_failed = false;
};
