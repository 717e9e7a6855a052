#pragma once
// Test doubles of the layout tests: an application host that records what
// the grid asks of it, grid views in top-level windows (one per virtual
// monitor), a panel factory whose panels' state text is their colour, and a
// plain document of studies for the collection.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "settings/TextHelpers.h"

namespace qvtest {

inline void PumpAll() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

class CTestGridHost final : public IGridHost {
public:
    bool IsGridLocked() const override { return locked; }
    bool IsPanelSearchBlocked() const override { return searchBlocked; }
    SPanelTextColors GetPanelTextColors() const override { return panelText; }
    bool CheckCollaborationControl() override {
        ++collaborationChecks;
        return allowInput;
    }
    void RaiseCollaborationHold() override { ++collaborationHold; }
    void LowerCollaborationHold() override {
        if (collaborationHold > 0) --collaborationHold;
    }
    void ApplyCurrentLayout() override { ++applyCurrentLayout; }
    void SetGridMode(int columns, int rows) override { gridModes.push_back({columns, rows}); }
    void ForgetCurrentLayout() override { ++forgetLayout; }
    int GetRepaintHold() const override { return repaintHold; }
    void BeginBatchUpdate() override { ++repaintHold; ++batchBegins; }
    void EndBatchUpdate() override {
        --repaintHold;
        ++batchEnds;
    }
    bool IsMainFrame(HWND frame) const override { return mainFrames && !notFrames.count(frame); }
    int GetFrameMonitor(HWND frame) const override {
        auto it = frameMonitors.find(frame);
        return it != frameMonitors.end() ? it->second : 0;
    }
    int GetCollaborationState() const override { return collaborationState; }
    // A peer's cursor: an 8 x 8 square of its colour at a page point.
    void DrawCollaborationCursors(const CGridPage& page, HWND panel, HDC dc) override {
        ++cursorPaints;
        for (const auto& [at, color] : peerCursors) {
            POINT p = at;
            MapWindowPoints(page.GetSafeHwnd(), panel, &p, 1);
            const RECT r{p.x, p.y, p.x + 8, p.y + 8};
            HBRUSH brush = CreateSolidBrush(color);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
    }
    IDropTargetCollector* GetDropTargetCollector() const override { return dropCollector; }
    Corvane::ICommand* FindCommand(int32_t id) const override {
        auto it = commands.find(id);
        return it != commands.end() ? it->second : nullptr;
    }
    const IDropDataFormat* GetDropDataFormat() const override { return dropFormat; }
    const IToolbarMetrics* GetFrameMetrics(HWND frame) const override {
        auto it = frameMetrics.find(frame);
        return it != frameMetrics.end() ? it->second : nullptr;
    }
    void SetActiveImagePanel(ICellPanel* panel) override { activePanel = panel; }
    void ApplyShowAllModes(int localizer, int hashmark) override { showAll.push_back({localizer, hashmark}); }
    void RunScript(const std::string& script) override { scripts.push_back(script); }
    int GetToolbarUnit(HWND) const override { return toolbarUnit; }
    void FatalError(const std::string& text) override { fatal.push_back(text); }
    COLORREF GetColor(int index) const override {
        auto it = colors.find(index);
        return it != colors.end() ? it->second : ColorTable()[static_cast<size_t>(index)].value;
    }

    bool locked = false;
    bool searchBlocked = false;
    SPanelTextColors panelText;
    bool allowInput = true;
    int collaborationChecks = 0;
    bool mainFrames = true;
    std::set<HWND> notFrames;                          // top-level windows that are no main frame
    std::map<HWND, int> frameMonitors;                 // monitor of a frame
    std::map<HWND, const IToolbarMetrics*> frameMetrics;  // null key: the master frame's
    IDropTargetCollector* dropCollector = nullptr;
    int collaborationState = 0;
    int cursorPaints = 0;
    std::vector<std::pair<POINT, COLORREF>> peerCursors;  // page point, colour
    std::map<int32_t, Corvane::ICommand*> commands;
    const IDropDataFormat* dropFormat = nullptr;
    int toolbarUnit = 32;  // pixels of one toolbar unit (32 at 96 dpi)
    int collaborationHold = 0;
    int applyCurrentLayout = 0;
    int forgetLayout = 0;
    int repaintHold = 0;
    int batchBegins = 0;
    int batchEnds = 0;
    std::vector<std::pair<int, int>> gridModes;
    std::vector<std::pair<int, int>> showAll;
    std::vector<std::string> scripts;
    std::vector<std::string> fatal;
    ICellPanel* activePanel = nullptr;
    std::map<int, COLORREF> colors;
};

// A grid view: a top-level window over one monitor that places its page
// over its whole client area.
class CTestGridView final : public CWindowObject, public IGridView {
public:
    explicit CTestGridView(const RECT& monitor) {
        EnsureClass("QvTestGridView");
        CreateEx(0, "QvTestGridView", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, monitor, nullptr);
    }
    ~CTestGridView() override { DestroyWindow(); }
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    CGridPage* GetShownPage() const override { return page; }
    void SetShownPage(CGridPage* p) override {
        page = p;
        if (p && p->GetSafeHwnd()) {
            const RECT r = GetClientRect();
            SetWindowPos(p->GetSafeHwnd(), nullptr, 0, 0, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    bool IsVisible() const override { return true; }
    // The pages the collection put on the view, in order.
    void ShowPage(CGridPage* p) override {
        shownPages.push_back(p);
        IGridView::ShowPage(p);
    }
    CGridPage* page = nullptr;
    std::vector<CGridPage*> shownPages;

protected:
    bool OnEraseBkgnd(HDC) override { return true; }
};

// An image panel stand-in: state text "<colour> <study id>", sources kept.
class CTestImagePanel final : public CDefaultCellPanel {
public:
    explicit CTestImagePanel(COLORREF color) : CDefaultCellPanel(color) {}
    std::string GetKindName() const override { return "image"; }
    bool IsImagePanel() const override { return true; }
    bool WriteState(std::string& out, int mode) override {
        CDefaultCellPanel::WriteState(out, mode);
        WriteTextField(out, studyId);
        return true;
    }
    bool WriteStateLine(std::string& out) override { return WriteState(out, 0); }
    std::string GetStudyId() const override { return studyId; }
    int GetStudyColorIndex() const override { return colorIndex; }
    CDcvStudy* GetCurrentStudy() const override { return study; }
    void OnPanelDragEnded() override { ++dragsEnded; }
    std::string studyId;
    int dragsEnded = 0;
    int colorIndex = -1;
    CDcvStudy* study = nullptr;
};

// Kinds "base" (through CreateBasePanel) and "image" (CTestImagePanel).
class CTestPanelFactory final : public ICellPanelFactory {
public:
    std::unique_ptr<ICellPanel> MakePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                          const SourceList* sources) override {
        ++made;
        if (kind == "base") return CreateBasePanel(page, kind, state, sources);
        if (kind != "image") return nullptr;
        std::string_view cursor = state;
        int32_t color = 0;
        if (!ParseDecimalInt(cursor, color)) return nullptr;
        auto panel = std::make_unique<CTestImagePanel>(static_cast<COLORREF>(color));
        ReadTextField(cursor, panel->studyId);
        if (!panel->Create(page.GetSafeHwnd(), page.GetClientRect(), false)) return nullptr;
        if (sources) *panel->GetSources() = *sources;
        lastSources = sources ? *sources : SourceList{};
        return panel;
    }
    int made = 0;
    SourceList lastSources;
};

inline std::string ImageState(COLORREF color, const std::string& study) {
    std::string s;
    WriteIntField(s, static_cast<int32_t>(color));
    WriteTextField(s, study);
    return s;
}

// One page in a top-level window of w x h pixels; spacing and minimum panel
// size as given.
class CPageFixture {
public:
    CPageFixture(int w = 1000, int h = 800, int spacing = 2, int minPanel = 180) : view(RECT{0, 0, w, h}) {
        SGridViewRecord record;
        record.view = &view;
        record.client = RECT{0, 0, w, h};
        record.spacing = spacing;
        record.minPanelSize = minPanel;
        record.factory = &factory;
        page = std::make_unique<CGridPage>();
        EXPECT_TRUE(page->Create(record, nullptr, nullptr, 0, true));
    }
    CTestPanelFactory factory;
    CTestGridView view;
    std::unique_ptr<CGridPage> page;
};

inline std::vector<double> Positions(const std::vector<CGridLine*>& lines) {
    std::vector<double> out;
    for (CGridLine* l : lines) out.push_back(l->GetPosition());
    std::sort(out.begin(), out.end());
    return out;
}

// A host installed for the lifetime of a test.
class CHostScope {
public:
    CHostScope() { SetGridHost(&host); }
    ~CHostScope() { SetGridHost(nullptr); }
    CTestGridHost host;
};

// The index of a colour of the settings' colour table, by its key.
inline int ColorIndex(const char* key) {
    const auto& table = ColorTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::string(table[i].key) == key) return static_cast<int>(i);
    return -1;
}

// The split line colour the tests set, and the half of it the outer rows of
// a line drawn on a cell's edge show.
inline constexpr COLORREF kSplit = RGB(200, 100, 40);
inline constexpr COLORREF kHalfSplit = RGB(100, 50, 20);

}  // namespace qvtest
