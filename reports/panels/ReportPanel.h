#pragma once
// The report panel: one study's report page of the archive, shown in the
// report frame (or the transcription frame) and kept in step with the
// study's report record. The panel's window fills the frame's container;
// the page is a web view shown over the panel's page area.
//
// Page-load cycle: navigating the page posts the poll (41030) with a
// deadline; the poll asks the page every 500 ms whether it is loaded and
// ends with 41031, whose parameter says whether the load failed. A loaded
// page gets its values taken into the report and the report is marked
// shown. A failed one takes nothing: the panel shows why, with a Reload
// button, and the report is not marked shown.
//
// Below the page lies the key-image strip: one small image panel per key
// image of the report, on a band per interpretation, separated from the
// page by a splitter the reader drags and a show/hide button.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/ReportPanels.h"
#include "platform/WindowObject.h"
#include "platform/web/HtmlView.h"
#include "platform/web/PageBridge.h"
#include "reports/panels/KeyImageStrip.h"
#include "reports/panels/PageFields.h"
#include "reports/panels/TabPanel.h"
#include "reports/web/ReportLink.h"
#include "viewport/ImagePanelHost.h"
#include "widgets/TabControl.h"

class CDcvStudy;
class CImagePanel;
class CQVReport;
class IPSFigure;
class IToolbarMetrics;
namespace spell {
class CSpellingRun;
class CReportSpelling;
class CBridgeSpellPage;
}  // namespace spell

// What the panels need of the running viewer.
struct SReportPanelSetup {
    std::function<SReportLinkServer()> server;
    std::function<std::string()> viewSessionId;
    // A document is loaded (its states 4 and 5): the page is read back then only.
    std::function<bool()> documentLoaded;
    // The current document is being closed: a loading page is given up.
    std::function<bool()> closingDocument;
    // The report frame holds the keyboard: the caret may be placed.
    std::function<bool(HWND frame)> frameActive;
    // The user-interface scale of the frame (1.0 at 100 %): the page's zoom.
    std::function<double(HWND frame)> uiScale;
    // Whole seconds of the clock the load deadline counts in.
    std::function<uint32_t()> nowSeconds;
    // The page of the study was shown (the application's first report step).
    std::function<void(CDcvStudy*)> pageShown;
    // Report-link drops onto the page (null: none).
    web::IReportDropRegistry* drops = nullptr;
    // The run's spelling, shared by every panel (null: no checker).
    spell::CSpellingRun* spelling = nullptr;
    // The signed-in user's rights word.
    std::function<uint32_t()> rights;
    // A Yes/No question (true: Yes).
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    // The study's report read again from the archive with the lock name.
    std::function<void(CDcvStudy*, const std::string& lockName)> reloadReport;
    // The study's report replaced by its saved local copy; false when none
    // was read.
    std::function<bool(CDcvStudy*)> restoreReport;

    std::function<void(const std::string&)> log;
    COLORREF background = RGB(48, 48, 48);
    // The key-image strip's bands, frames and the active image's frame.
    COLORREF keyImageBand = RGB(70, 78, 92);
    COLORREF keyImageFrame = RGB(160, 160, 160);
    COLORREF keyImageActive = RGB(255, 200, 0);
};

// One key image shown in the strip: its interpretation, the figure (the
// report's, compared only: the report may delete it before the strip
// follows) and the image panel made for it, owned.
struct SReportDrawer {
    SReportDrawer();
    ~SReportDrawer();
    SReportDrawer(SReportDrawer&&) noexcept;
    SReportDrawer& operator=(SReportDrawer&&) noexcept;
    int32_t interpretation = 0;
    const IPSFigure* figure = nullptr;
    uint64_t serial = 0;
    std::unique_ptr<CImagePanel> panel;
};

// The page address of a study's editable report page.
std::string ReportPageAddress(const std::string& studyUid, const SReportLinkServer& server);

class CReportPanel : public CTabPanel,
                     public IReportPanel,
                     public web::IJavaPanelHolder,
                     public web::IOnDocumentCompleteCallback,
                     public IPanelHostWindow,
                     public ITabCallback {
public:
    static constexpr const char* kClassName = "QvReportPanel";
    static constexpr UINT kMsgPageLoadPoll = web::kMsgReportPageLoadPoll;  // 41030
    static constexpr UINT kMsgPageLoaded = 41031;
    // The report's key images may have changed: the strip follows (posted,
    // once for a burst of changes).
    static constexpr UINT kMsgKeyImagesChanged = 41032;
    // A print of the page ended (wParam: its web::EPrintEnd), posted from
    // the web engine's thread.
    static constexpr UINT kMsgPrintEnded = 41033;
    // The splitter's tab height and gap.
    static constexpr int kTabHeight = 28, kSplitGap = 4;
    // Key-image panels stand in host kind 5, the report's.
    static constexpr int kKeyImageHostKind = 5;
    static constexpr UINT kPollMs = 500;
    static constexpr int kReloadWidth = 96, kReloadHeight = 28;
    // A page that answers it is not loaded after this many polls past the deadline has failed.
    static constexpr unsigned kFailPolls = 120, kUnanswerablePolls = 100;

    CReportPanel(EReportPanelKind kind, HWND frame, SReportPanelSetup setup);
    ~CReportPanel() override;

    // A child of the frame's container, filling it.
    bool Build(HWND container);
    // The report panel of a report page in a grid cell, without frame: a
    // visible bordered child of `parent` on `rect` whose view is a
    // CEditReportHTML. `pageType` says what the page is: 1 a study's
    // editable report page, 2 its print form (both kept in step with the
    // study's other report pages), 3 anything else (never given another
    // page's content).
    bool BuildInCell(HWND parent, const RECT& rect, int pageType);
    // The cell's page: its address as the link gave it, the link as note.
    bool OpenCellPage(const std::string& url, const std::string& note);
    // The cell's page completed: a study's report page gives its values to
    // the study's report (an attachment or a report part has none to give).
    void TakeCellPageValues();
    bool InCell() const { return m_inCell; }
    // Attaches the study and its report (null: an empty report of its own).
    void SetStudy(CDcvStudy* study, bool force);
    // Navigates to the study's report page; false without study or server.
    bool OpenStudyPage();
    // Follows the container's size.
    void FitToContainer();

    EReportPanelKind Kind() const { return m_kind; }
    HWND Frame() const { return m_frame; }
    // The study's report record; the panel's own empty one while the study
    // has none yet (a study joins the document before its report is made).
    CQVReport* Report() { return FollowReport(); }
    web::CMyHtmlView* View() const { return m_view.get(); }
    web::CJavaPanel& Bridge() { return m_bridge; }
    IReportPageCalls& Page() { return m_page; }
    const std::string& PageAddress() const { return m_address; }
    // The page loaded and its values were taken (true), or its load failed.
    bool PageShown() const { return m_pageShown; }
    bool PageFailed() const { return m_pageFailed; }
    // The Reload button of a failed load (empty while none failed).
    RECT ReloadButton() const;

    // Status: `value` (0, 20, 50, 60, 80, 100 for the main report; any
    // value for an addendum, by its thresholds) for the report's current
    // interpretation.
    void SetStatus(int value);
    void SetMainStatus(int level);
    void ShowMainStatus(int level);
    // The state of interpretation `id` in the page's status field of that
    // interpretation (found through its "int<N>_sopiuid" field) and in the
    // report; nothing when the page has no fields of that interpretation.
    void SetEntryStatus(int32_t id, int stateIndex);
    // The page's status field of interpretation `id` ("" when none).
    std::string StatusFieldOf(int32_t id);
    // The caret to the end of each text field, the first interpretation's
    // text focused (only while the frame holds the keyboard).
    void PlaceCaretsNow();
    // Asked before an approved status is lowered (true: go on).
    std::function<bool()> confirmLowerApproved;
    // Page to report for the groups of `mask` (PageFields); the number of
    // fields looked at, 0 when it did not run.
    int ReadPageIntoReport(uint32_t mask);

    // A report is attached, this viewer holds its lock, the user may send
    // reports (rights 0x100 or 0x200) and no upload is under way.
    bool IsReportLocked();
    // The panel's checker was made (at the panel's creation).
    bool HasSpellChecker() const;
    // Checks the page's report texts in the "Spell checker" window over the
    // frame; false when nothing is shown (no checker, a check running, or
    // nothing to fix).
    bool CheckSpelling(IToolbarMetrics* metrics);
    // The report read again from the archive ("Lock", or "None" while this
    // viewer holds the lock), asked first when the page has unsent changes;
    // false when the reader said No (nothing changed then).
    bool ReloadReport();
    // The report replaced by its locally saved copy, asked first as a
    // reload is ("Restore saved report"): only when something not sent
    // would be lost. The page, the key images and the strip's scroll follow
    // the restored report. False when refused or nothing was restored.
    bool RestoreSavedReport();
    // The page's content is captured; with unsent changes of the page, the
    // status or a dictation (bits 0x19) the reader is asked whether to
    // replace the report. Only when the report is replaced do its other
    // changed-since-sent bits go.
    bool ConfirmReplace(const std::string& caption);
    spell::CReportSpelling* Spelling() const { return m_spelling.get(); }

    // --- printing and Select all ---
    // The page can go to the print dialog: it is shown, the dialog can run
    // here (a display and the web engine) and no print of it is under way.
    bool CanPrint() const;
    // Opens the print dialog over the page (its destinations and "Print to
    // File"); false when it cannot run. The dialog's end comes back as
    // kMsgPrintEnded.
    bool PrintPage();
    bool Printing() const { return m_printing; }
    unsigned PrintsEnded() const { return m_printsEnded; }
    web::EPrintEnd LastPrintEnd() const { return m_lastPrintEnd; }
    // Select all applies: the page's focused field lies on the tab shown and
    // holds text that is not all selected (asks the page).
    bool CanSelectAll();
    // Selects all of the focused field's text; false without a focused field.
    bool SelectAllInFocusedField();

    // --- the tab strip over the page ---
    // The strip made again from the page's tabs ("Main Report" alone for a
    // page without tabs); the tab to show: that of the page's first
    // editable field, else 0.
    int BuildTabs();
    // The tab selected in the strip and, when the page has tabs, in the
    // page; the report's current interpretation follows it.
    void SelectTab(int tab);
    bool PageHasTabs() const { return m_pageHasTabs; }
    CTabControl* TabStrip() const { return m_tabs.get(); }
    // The page's zoom, in percent, last set (0 before).
    int PageZoom() const { return m_zoom; }
    // A shown page takes the zoom of the frame's user-interface scale now.
    void ApplyFrameZoom();

    // --- the key-image strip ---
    // The drawers made again from the report's key images, in the report's
    // interpretation order and each one's key-image order.
    void BuildKeyImageDrawers();
    void DeleteKeyImageDrawers();
    // Asks for the strip to follow the report (kMsgKeyImagesChanged).
    void PostKeyImagesChanged();
    // The drawers are rebuilt when they no longer match the report's key
    // images; true when they were.
    bool SyncKeyImages();
    // The figure is deleted: its drawer lets go of it and hides at once, and
    // goes with the strip's next following of the report (its panel may be
    // the window whose message detached the figure).
    void ForgetKeyImage(const IPSFigure& figure);
    const std::vector<SReportDrawer>& KeyImageDrawers() const { return m_drawers; }
    // The image panel of the drawer whose window holds the screen point.
    CImagePanel* KeyImagePanelAt(POINT screen) const;
    // Places the drawers' panels on their bands and sets the strip's extent.
    void PlaceKeyImages(bool scrollToTop);
    const SKeyImagePlacement& KeyImagePlacement() const { return m_placement; }
    // Page and strip placed by the splitter's position.
    void Layout() override;
    // -1 no key images, 1000 hidden, -2 fit the content, else permille.
    int SplitPosition() const { return m_split.position; }
    const SReportSplit& Split() const { return m_split; }
    // The show/hide button toggles: hidden to fitting the content, else hidden.
    void ToggleKeyImages();
    // The button, in the strip's client coordinates.
    RECT KeyImageButton() const;
    bool KeyImagesHidden() const { return m_split.position == 1000; }
    // The window the page is shown in, and the strip's window.
    HWND PageWindow() const override;
    HWND KeyImageWindow() const;
    // The page asked for its context menu (a right click on it): the
    // frame's context toolbar at the cursor; false when none opened.
    bool ShowPageContextMenu();
    POINT KeyImageScroll() const { return m_scroll; }

    // ITabCallback: a tab the reader clicks shows its part of the page.
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

    // IPanelHostWindow
    int GetPanelDisplayKind() const override { return kKeyImageHostKind; }

    // IReportPanel
    HWND Window() const override { return GetSafeHwnd(); }
    CDcvStudy* Study() const override { return m_study; }
    void SetCurrent(bool current) override;
    std::string ConvertReportText(const std::string& text) override { return text; }
    std::string FocusedFieldName() override;
    void Refresh(int word, bool reload, bool third) override;
    void FillFromReport(uint32_t mask) override { ReadPageIntoReport(mask); }
    void SetReportState(int32_t state, CDcvStudy* study) override;
    void FocusField(const std::string& name) override;
    void RunTextCommand(const std::string& field, const std::string& command) override;
    void JumpToFieldStart() override;
    void JumpToFieldEnd() override;
    void PostProcessPaste() override;
    bool CallPageScript(const std::string& name, std::string& out) override { return m_bridge.CallScript(name, out); }
    bool CallPageScriptWithText(const std::string& name, const std::string& text) override {
        return m_bridge.CallScriptWithText(name, text);
    }
    // Shift+Insert while the page holds the keyboard: the page pastes into
    // its focused field, through its rich-text command for a field of type
    // "rte", else through its "doPaste". The field's type is asked of the
    // page with the name as a quoted value, never as script text. False
    // (the key left alone) while the page does not hold the keyboard.
    bool PasteIntoFocusedField();
    bool HasReport() override { return m_report != nullptr && m_study != nullptr; }
    int EntryCount() override;
    bool WebPageReady() override { return m_pageShown; }

    // IJavaPanelHolder: a frame's panel is a report panel; a cell's only
    // for a report page of an open study.
    bool IsReportPanel() const override { return m_bridge.IsReportPage() && (!m_inCell || m_study != nullptr); }
    const void* ShownStudy() const override { return m_study; }
    void MarkReportPageLoading() override;
    std::string ViewSessionId() const override;
    HWND PanelWindow() const override { return GetSafeHwnd(); }
    int FieldNumber(const std::string& field) const override { return ::FieldNumber(field); }

    // IOnDocumentCompleteCallback
    void OnDocumentComplete(const std::string& url, bool success) override;

    // The poll and its end (the window's messages; tests may call them).
    void OnPageLoadPoll(LPARAM deadline);
    void OnPageLoaded(bool failed);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }

private:
    class CArea;
    friend class CArea;
    CQVReport* FollowReport();
    void PaintKeyImageArea(HDC hdc);
    bool OnKeyImageAreaMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void ScrollKeyImages(int dy);
    SKeyImageMetrics StripMetrics() const;
    std::vector<SKeyImageSlot> KeyImageSlots() const;
    // From `tab`, the page's tab shown now; answers the tab shown after.
    int PlaceCarets(int tab);
    void ShowFailure(bool on);
    void PlaceView();
    bool BuildWindow(HWND parent, const RECT& rect, DWORD style);

    EReportPanelKind m_kind;
    HWND m_frame;
    std::unique_ptr<CArea> m_pageArea, m_keyArea;
    std::unique_ptr<CTabControl> m_tabs;
    bool m_pageHasTabs = false, m_buildingTabs = false;
    int m_zoom = 0;
    std::vector<SReportDrawer> m_drawers;
    SKeyImagePlacement m_placement;
    SReportSplit m_split;
    POINT m_scroll{0, 0};
    bool m_dragging = false, m_changePosted = false;
    int m_dragStartCursorY = 0, m_dragStartSplitY = 0, m_dragY = 0;
    SReportPanelSetup m_setup;
    web::CJavaPanel m_bridge;
    CBridgePageCalls m_page;
    // Frees the view as the kind it was made (a cell's is a CEditReportHTML).
    struct SViewDelete {
        bool edit;
        void operator()(web::CMyHtmlView* view) const;
    };
    std::unique_ptr<web::CMyHtmlView, SViewDelete> m_view;
    std::unique_ptr<spell::CBridgeSpellPage> m_spellPage;
    std::unique_ptr<spell::CReportSpelling> m_spelling;
    CDcvStudy* m_study = nullptr;
    CQVReport* m_report = nullptr;
    CQVReport* m_ownReport = nullptr;  // held without a study
    std::string m_address;
    int m_lastMainStatus = -1;
    bool m_pageShown = false, m_pageFailed = false, m_current = false, m_inCell = false;
    bool m_printing = false;
    unsigned m_printsEnded = 0;
    web::EPrintEnd m_lastPrintEnd = web::EPrintEnd::Cancelled;
};

// The panels of the report and transcription frames, made for the frames'
// holders; each panel opens its study's page.
class CReportPanelFactory final : public IReportPanelFactory {
public:
    explicit CReportPanelFactory(SReportPanelSetup setup) : m_setup(std::move(setup)) {}
    std::function<void(CDcvStudy*, const std::string& lockName)> loadReport;

    HWND CreateContainer(HWND frame) override;
    std::unique_ptr<IReportPanel> CreatePanel(EReportPanelKind kind, HWND frame, HWND container,
                                              CDcvStudy* study) override;
    void LoadReport(CDcvStudy* study, const std::string& lockName) override {
        if (loadReport) loadReport(study, lockName);
    }
    SReportPanelSetup& Setup() { return m_setup; }

private:
    SReportPanelSetup m_setup;
};
