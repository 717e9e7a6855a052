/*
 * Shows a study's report page in a web view, with a tab strip above it and a strip of key images
 * below, and carries values between the page and the report record. SetStudy chooses the record
 * and OpenStudyPage starts the load; timer ticks and posted messages then ask the page until it is
 * loaded or given up, and OnPageLoaded builds the tabs and takes the page's values. m_pageShown
 * tells that page and record may exchange values. FollowReport switches to the study's own record
 * once that exists. The key-image drawers mirror the record's list and are rebuilt through a
 * posted message.
 */
#include "reports/panels/ReportPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "dicom/QVReport.h"
#include "platform/Gdi.h"
#include "platform/Window.h"
#include "reports/panels/EditReportView.h"
#include "reports/panels/ReportFrame.h"
#include "reports/panels/ReportSpelling.h"
#include "server/ReportPumps.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

constexpr const char* kFailedText = "The report page could not be loaded.";
constexpr const char* kReloadText = "Reload";

uint32_t SystemSeconds() { return uint32_t(std::time(nullptr)); }

// "impression", or an interpretation's "text" or "note" field.
bool IsReportTextField(const std::string& name) {
    if (name == "impression") return true;
    // The name is split at its first underscore: "int2_text" gives the suffix "text" and passes,
    // "int2_statid" gives "statid" and does not.
    const size_t joint = name.find('_');
    if (FieldNumber(name) < 0 || joint == std::string::npos) return false;
    const std::string suffix = name.substr(joint + 1);
    return suffix == "text" || suffix == "note";
}

// `text` as a script string literal: quotes, backslashes, control
// characters and the two line separators escaped, so that a page's field
// name is read as a value whatever it holds.
std::string ScriptStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The two separators are the UTF-8 bytes E2 80 A8 and E2 80 A9. They are tested as a
            // whole three-byte sequence, so an E2 that begins another character, or stands at the
            // end of the text, is copied as it is.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += char(c);
        }
    }
    out += '"';
    return out;
}

// Builds the page's name for a field of an interpretation: "text" with 3 gives "int3_text". A
// negative number counts as 0, so "text" with -1 gives "int0_text".
std::string NumberedField(const char* suffix, int number) {
    return "int" + std::to_string(std::max(number, 0)) + "_" + suffix;
}

}  // namespace

// Defined here, where ImagePanel.h is included, because destroying or moving a drawer can delete
// the image panel it owns.
SReportDrawer::SReportDrawer() = default;
SReportDrawer::~SReportDrawer() = default;
SReportDrawer::SReportDrawer(SReportDrawer&&) noexcept = default;
SReportDrawer& SReportDrawer::operator=(SReportDrawer&&) noexcept = default;

// The page's window and the key-image strip's: children of the panel whose
// painting and mouse the panel handles.
class CReportPanel::CArea final : public CWindowObject {
public:
    static constexpr const char* kClassName = "QvReportArea";
    CArea(CReportPanel& owner, bool keyImages) : m_owner(owner), m_keyImages(keyImages) {}
    ~CArea() override { DestroyWindow(); }
    bool Build(HWND parent) {
        EnsureClass(kClassName);
        // Made one pixel in size; the panel's Layout gives the window its real place.
        return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, RECT{0, 0, 1, 1},
                        parent);
    }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        if (m_keyImages) {
            m_owner.PaintKeyImageArea(hdc);
            return;
        }
        const RECT client = GetClientRect();
        HBRUSH brush = CreateSolidBrush(m_owner.m_setup.background);
        FillRect(hdc, &client, brush);
        DeleteObject(brush);
    }
    // Nothing is erased beforehand, because OnPaint covers the whole client area itself; erasing
    // first would flicker.
    bool OnEraseBkgnd(HDC) override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = 0;
        // The panel may act on a message and still return false, as it does for WM_SIZE; the base
        // class then handles it too.
        if (m_keyImages && m_owner.OnKeyImageAreaMessage(msg, wParam, lParam, result)) return result;
        if (!m_keyImages && msg == WM_SIZE) {
            const LRESULT done = CWindowObject::WindowProc(msg, wParam, lParam);
            // The web view is fitted only after the base class took the new size.
            m_owner.PlaceView();
            return done;
        }
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }

private:
    CReportPanel& m_owner;
    bool m_keyImages;
};

// Builds the page's path and query from the study's UID, or an empty string without one, which
// callers take as no page to open. The session id goes into the address only for a server whose
// version is below kSessionCookieVersion. The result depends on nothing but its arguments, so
// Refresh can compare it with the address opened last to see whether the page must be loaded anew.
std::string ReportPageAddress(const std::string& studyUid, const SReportLinkServer& server) {
    if (studyUid.empty()) return {};
    std::string address = "/cases/reportview.jsp?cGr=" + EncodeUrlValue(studyUid) + "&cIntegrated=true&cOp=Edit";
    if (server.version < kSessionCookieVersion && !server.sessionId.empty())
        address += "&sessionid=" + EncodeUrlValue(server.sessionId);
    address += "&speechEngine=" + EncodeUrlValue(server.speechEngineKind.empty() ? "none" : server.speechEngineKind);
    return address;
}

CReportPanel::CReportPanel(EReportPanelKind kind, HWND frame, SReportPanelSetup setup)
    : m_kind(kind), m_frame(frame), m_setup(std::move(setup)), m_bridge(this), m_page(m_bridge) {
    // OnPageLoadPoll calls the clock without testing it, so one has to be set here.
    if (!m_setup.nowSeconds) m_setup.nowSeconds = SystemSeconds;
}

CReportPanel::~CReportPanel() {
    // The order of the teardown matters. The poll stops first, so that no tick asks a view that is
    // going.
    StopPagePoll();
    // The key images' panels go before the windows they stand in.
    m_drawers.clear();
    // The check window goes before the page it edits.
    m_spelling.reset();
    m_spellPage.reset();
    if (m_view) m_view->Hide();
    // The bridge holds a plain pointer to the view and must lose it before the view is deleted.
    m_bridge.SetView(nullptr);
    m_view.reset();
    m_keyArea.reset();
    m_pageArea.reset();
    m_tabs.reset();
    // Only the panel's own report is counted here; a study's record was taken without a reference
    // and is not released.
    if (m_ownReport) m_ownReport->Release();
    m_ownReport = nullptr;
    DestroyWindow();
}

// BuildWindow makes a CEditReportHTML for a cell and a plain view otherwise, and sets this flag
// with the same condition. The delete has to go through the type that was made.
void CReportPanel::SViewDelete::operator()(web::CMyHtmlView* view) const {
    if (edit) delete static_cast<CEditReportHTML*>(view);
    else delete view;
}

bool CReportPanel::Build(HWND container) {
    RECT area{};
    if (container) ::GetClientRect(container, &area);
    // Made without WS_VISIBLE: the panel stays hidden until SetCurrent shows it.
    return BuildWindow(container, area, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
}

bool CReportPanel::BuildInCell(HWND parent, const RECT& rect, int pageType) {
    m_inCell = true;
    // Set before the page joins the pages kept in step: only report pages do.
    m_bridge.SetPageType(pageType);
    if (!BuildWindow(parent, rect, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER)) return false;
    // Shown from the start: the cell's panel places it.
    m_current = true;
    Layout();
    return true;
}

// Starts a cell's page without the load poll of the report frame. The page counts as not shown
// until TakeCellPageValues, so nothing of it is read into the report before that.
bool CReportPanel::OpenCellPage(const std::string& url, const std::string& note) {
    if (!m_view || url.empty()) return false;
    m_address = url;
    m_pageShown = m_pageFailed = false;
    m_view->NavigateTo("", url, note);
    PlaceView();
    return true;
}

void CReportPanel::TakeCellPageValues() {
    if (!m_view) return;
    m_view->SetContentApplied();
    FollowReport();
    // Other kinds of cell page have no report values to give; for them only the content is marked
    // as applied.
    if (!m_study || !m_report || !m_bridge.IsGridReportPage()) return;
    TakePageValues(m_page, *m_report);
    m_pageShown = true;
}

// Makes the panel's window, its two areas, the tab strip and the web view, in this order because
// the later ones are children of the earlier. A window that cannot be made gives false, but a
// missing web engine does not: the panel then lives on with m_view null, and the methods that use
// the view test for that.
bool CReportPanel::BuildWindow(HWND parent, const RECT& rect, DWORD style) {
    EnsureClass(kClassName);
    if (!CreateEx(0, kClassName, "", style, rect, parent,
                  m_kind == EReportPanelKind::kTranscribe ? kTranscribePanelId : kReportPanelId))
        return false;
    m_pageArea = std::make_unique<CArea>(*this, false);
    m_keyArea = std::make_unique<CArea>(*this, true);
    if (!m_pageArea->Build(GetSafeHwnd()) || !m_keyArea->Build(GetSafeHwnd())) return false;
    m_tabs = std::make_unique<CTabControl>();
    if (!m_tabs->Create(RECT{0, 0, 1, kTabHeight}, GetSafeHwnd())) return false;
    // Until a page says otherwise its one tab is the main report.
    m_tabs->AddTab(-1, 0, "Main Report", this, false, false);
    web::CMyHtmlView::SSetup view;
    if (m_setup.server) {
        const SReportLinkServer server = m_setup.server();
        if (!server.host.empty())
            view.origin = server.scheme + "://" + server.host + ":" + std::to_string(server.port);
    }
    view.blankColour = m_setup.background;
    view.log = m_setup.log;
    // The page's own menu would offer the engine's navigation: the frame's
    // context toolbar stands in its place.
    if (!m_inCell) view.contextMenu = [this](POINT) { ShowPageContextMenu(); };
    std::unique_ptr<web::CMyHtmlView, SViewDelete> made(
        m_inCell ? new CEditReportHTML(m_bridge, view) : new web::CMyHtmlView(view), SViewDelete{m_inCell});
    // Headless there is no engine: the panel stays, without a page.
    if (made->Exists()) {
        m_view = std::move(made);
        // The bridge gets the view before its content mirror is attached.
        m_bridge.SetView(m_view.get());
        m_view->AddDocumentCompleteCallback(this);
        m_bridge.AttachContentMirror();
        // A cell's page takes report links for its cell, through the cell's panel.
        if (m_setup.drops && !m_inCell) {
            m_view->RegisterReportCopyDrop(m_setup.drops);
            m_view->RegisterReportLinkDrop(m_setup.drops);
            m_view->RegisterReportMoveDrop(m_setup.drops);
        }
        // A cell's view is not sent anywhere here; OpenCellPage gives it its first address.
        if (!m_inCell) m_view->NavigateBlank();
    } else if (m_setup.log) {
        m_setup.log("report panel: no web view here; the report page is not shown");
    }
    // The checker is made once, at the end of the panel's creation; a
    // cell's page has no frame to show it over.
    if (m_setup.spelling && !m_inCell) {
        m_spellPage = std::make_unique<spell::CBridgeSpellPage>(m_bridge);
        m_spelling = std::make_unique<spell::CReportSpelling>(*m_setup.spelling);
        m_spelling->CreateSpellChecker();
    }
    return true;
}

// Needs the record in the state "locked", at least one of the two rights bits in 0x300, and no
// send under way. Rights of 0x100 pass, rights of 0x0FF give 0 after the mask and do not. Without
// a rights callback the rights are 0, so the answer is false.
bool CReportPanel::IsReportLocked() {
    CQVReport* report = Report();
    if (!report || !m_study) return false;
    const uint32_t rights = m_setup.rights ? m_setup.rights() : 0;
    return report->LockState() == "locked" && (rights & 0x300) != 0 && report->sendState.load() != kReportSending;
}

// Asks before a reload or restore overwrites unsent work; false means the report must stay as it
// is. Without a report there is nothing to lose and the answer is true.
bool CReportPanel::ConfirmReplace(const std::string& caption) {
    CQVReport* report = Report();
    if (!report) return true;
    // Text typed since the last read is taken first, or it would not count as a change below.
    if (m_pageShown) CapturePageContent(m_page, *report);
    // With unsent changes and no way to ask, the answer is no.
    if ((report->SentChangedBits() & 0x19) != 0 &&
        !(m_setup.askYesNo && m_setup.askYesNo("Are you sure you want to overwrite the current report?", caption)))
        return false;
    report->ClearSentChangedBits(~0x19u);
    return true;
}

// Asks for the report again and returns true once the reader agreed; that does not tell that the
// new report has arrived. A report being sent is not reloaded.
bool CReportPanel::ReloadReport() {
    CQVReport* report = Report();
    if (!m_study || !report || report->sendState.load() == kReportSending) return false;
    if (!ConfirmReplace("Reload report")) return false;
    // "None" is asked for only when the record says locked while the study names no holder; every
    // other case asks for "Lock".
    const std::string lock =
        report->LockState() == "locked" && m_study->GetReportLockHolder().empty() ? "None" : "Lock";
    if (m_setup.reloadReport) m_setup.reloadReport(m_study, lock);
    return true;
}

bool CReportPanel::RestoreSavedReport() {
    CQVReport* report = Report();
    if (!m_study || !report || report->sendState.load() == kReportSending) return false;
    if (!ConfirmReplace("Restore saved report")) return false;
    if (!m_setup.restoreReport || !m_setup.restoreReport(m_study)) return false;
    // The restore may have given the study another record, so the panel follows it first. Values
    // then go from the record into the page, the reverse of a page load, and the key images are
    // rebuilt from the same record.
    FollowReport();
    if (m_pageShown) FillPageFromReport(m_page, m_report);
    BuildKeyImageDrawers();
    PlaceKeyImages(true);
    return true;
}

bool CReportPanel::HasSpellChecker() const { return m_spelling && m_spelling->HasChecker(); }

bool CReportPanel::CheckSpelling(IToolbarMetrics* metrics) {
    if (!HasSpellChecker() || !m_pageShown || !m_spellPage) return false;
    return m_spelling->CheckPage(*m_spellPage, m_frame ? m_frame : GetSafeHwnd(), metrics);
}

// Turns the panel to another study, or with force sets up the same one again. Afterwards m_report
// is not null: where the study has no record, the panel makes an empty one of its own. The page is
// not opened here; OpenStudyPage does that.
void CReportPanel::SetStudy(CDcvStudy* study, bool force) {
    const bool changed = force || study != m_study;
    // The old report keeps what was typed into its page.
    if (m_report && m_pageShown) ReadPageIntoReport(0x1FF);
    if (!changed) return;
    if (m_ownReport) {
        m_ownReport->Release();
        m_ownReport = nullptr;
    }
    m_study = study;
    m_report = study ? dynamic_cast<CQVReport*>(study->GetReport()) : nullptr;
    if (!m_report) {
        m_ownReport = new CQVReport(nullptr);
        // This reference is given back by the next SetStudy, by FollowReport or by the destructor,
        // whichever comes first.
        m_ownReport->AddRef();
        m_report = m_ownReport;
    }
    // The page in the view still belongs to the old study, so it must no longer be read.
    m_pageShown = m_pageFailed = false;
    BuildKeyImageDrawers();
}

// Replaces the panel's record by the study's when the study has got one or has changed it, and
// returns the record in use. Methods that read or write the record call this first, since the
// pointer from SetStudy may be behind. While the study has no record the present one stays.
CQVReport* CReportPanel::FollowReport() {
    CQVReport* studys = m_study ? dynamic_cast<CQVReport*>(m_study->GetReport()) : nullptr;
    if (studys && studys != m_report) {
        if (m_ownReport) m_ownReport->Release();
        m_ownReport = nullptr;
        m_report = studys;
        // A page shown before the record was made gives it its values now.
        if (m_pageShown) {
            m_report->shown = 1;
            TakePageValues(m_page, *m_report);
        }
        // Posted and not done here, because callers may be working with the drawers; SyncKeyImages
        // itself calls this method.
        PostKeyImagesChanged();
    }
    return m_report;
}

// Starts loading the study's page and returns false when the study, the view, the server's host or
// the study's UID is missing. True means only that the navigation was started; OnPageLoaded later
// tells how it ended.
bool CReportPanel::OpenStudyPage() {
    if (!m_study || !m_view || !m_setup.server) return false;
    const SReportLinkServer server = m_setup.server();
    if (server.host.empty()) return false;
    m_address = ReportPageAddress(m_study->studyInstanceUid, server);
    if (m_address.empty()) return false;
    ShowFailure(false);
    m_pageShown = m_pageFailed = false;
    m_bridge.NavigateWithSession(server.scheme + "://" + server.host + ":" + std::to_string(server.port), m_address);
    // Needed after the flags were reset: the placement inside ShowFailure still saw the old
    // m_pageFailed, which keeps the view hidden.
    PlaceView();
    return true;
}

void CReportPanel::FitToContainer() {
    const HWND container = GetParent(GetSafeHwnd());
    if (!container) return;
    RECT area{};
    ::GetClientRect(container, &area);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

// The one place that decides whether the web view shows: the panel must be current, its page not
// failed and its window visible along with its parents. Code that changes one of these calls this
// afterwards.
void CReportPanel::PlaceView() {
    if (!m_view || !GetSafeHwnd()) return;
    if (!m_current || m_pageFailed || !IsWindowVisible(GetSafeHwnd())) {
        m_view->Hide();
        return;
    }
    m_view->ShowIn(PageWindow());
}

void CReportPanel::SetCurrent(bool current) {
    m_current = current;
    ShowWindow(GetSafeHwnd(), current ? SW_SHOW : SW_HIDE);
    // Both ways end in PlaceView: FitToContainer reaches it through Layout, and a panel being
    // hidden calls it directly.
    if (current) FitToContainer();
    else PlaceView();
}

void CReportPanel::MarkReportPageLoading() {
    // From here on ReadPageIntoReport returns 0, so a page being replaced cannot write into the
    // record.
    m_pageShown = false;
    if (m_report) m_report->shown = 0;
}

std::string CReportPanel::ViewSessionId() const { return m_setup.viewSessionId ? m_setup.viewSessionId() : std::string(); }

void CReportPanel::OnDocumentComplete(const std::string& url, bool success) {
    (void)success;
    // The poll decides; a completed page is asked at once rather than at the next tick.
    if (url != "about:blank" && m_pollTimer) {
        StopPagePoll();
        // The zero keeps the deadline and the count of the poll that is running.
        PostMessage(GetSafeHwnd(), kMsgPageLoadPoll, 0, 0);
    }
}

// One step of the wait for the page. A positive argument starts a new wait: the count goes to 0
// and the low 32 bits become the deadline, in the seconds of nowSeconds. Zero goes on with the
// present wait. Each step either posts the outcome or starts the timer for the next step.
void CReportPanel::OnPageLoadPoll(LPARAM deadline) {
    if (deadline > 0) {
        m_pollCount = 0;
        m_deadline = uint32_t(uint64_t(deadline) & 0xFFFFFFFFu);
    }
    // A cancelled navigation ends the wait with no outcome posted and no timer started.
    if (!m_view || m_view->NavigationCancelled()) return;
    bool loaded = false;
    if (m_view->PageLoaded()) {
        const int answer = m_bridge.IsPageLoaded();
        // A positive answer means loaded and 0 means not yet. A negative one is accepted as loaded
        // once more than kUnanswerablePolls steps have passed without success, so a page that
        // cannot answer the question is still shown in the end.
        loaded = answer > 0 || (answer < 0 && m_pollCount > kUnanswerablePolls);
    }
    bool failed = false;
    if (!loaded) {
        ++m_pollCount;
        // Both limits must be passed. A thread that was held up beyond the deadline still gives
        // the page its full number of polls before giving up.
        failed = m_setup.nowSeconds() > m_deadline && m_pollCount > kFailPolls;
        // A page the engine could not load at all never answers.
        if (m_view->NavigationFailed()) failed = true;
    }
    // A closing document ends the wait even if the page has just loaded, because failed wins over
    // loaded in the message below.
    if (m_setup.closingDocument && m_setup.closingDocument()) failed = true;
    StopPagePoll();
    if (loaded || failed) {
        PostMessage(GetSafeHwnd(), kMsgPageLoaded, failed ? 1 : 0, 0);
        return;
    }
    // The timer serves for one tick: WM_TIMER stops it and the next step starts it again, so a
    // slow answer does not let ticks pile up.
    StartPagePollTimer(kPollMs);
}

// Ends a load. On success the record is settled first, then the tabs are built and the values
// taken, and only then are the carets placed and the view shown. A failure leaves the record
// untouched and puts the message and the reload button in the view's place.
void CReportPanel::OnPageLoaded(bool failed) {
    if (!m_view) return;
    m_view->SetContentApplied();
    // A page that did not load gives nothing: what the report holds stays,
    // and the reader sees why with a way to try again.
    if (failed) {
        m_pageFailed = true;
        ShowFailure(true);
        if (m_setup.log) m_setup.log("report panel: the report page did not load: " + m_address);
        return;
    }
    m_pageFailed = false;
    ShowFailure(false);
    // Called while m_pageShown is still false, so that a switch of records does not take the
    // page's values here and again below.
    FollowReport();
    if (!m_study || !m_report) return;
    m_report->shown = 1;
    const int firstTab = BuildTabs();
    TakePageValues(m_page, *m_report);
    // Set only after the values were taken. ApplyFrameZoom below tests it and would do nothing
    // before this.
    m_pageShown = true;
    // Placing the carets shows each text field's tab in turn; the page
    // then goes back to the first editable field's.
    const int lastTab = PlaceCarets(firstTab);
    if (m_pageHasTabs && lastTab != firstTab) m_bridge.SelectTab(firstTab);
    if (m_setup.pageShown) m_setup.pageShown(m_study);
    ApplyFrameZoom();
    PlaceView();
}

void CReportPanel::ApplyFrameZoom() {
    if (!m_view || !m_pageShown) return;
    // The page's zoom follows the frame's user-interface scale.
    const double scale = m_setup.uiScale ? m_setup.uiScale(m_frame) : 1.0;
    // The added 0.5 rounds to a whole percent: a scale of 1.5 gives 150 and then a zoom of 1.5.
    // The limits keep the result between 25 and 800 percent, and an unchanged percentage is not
    // sent to the view again.
    const int zoom = int(std::clamp(scale, 0.25, 8.0) * 100 + 0.5);
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    m_view->SetZoom(float(m_zoom) / 100.0f);
    PlaceView();
}

// Placing the carets can leave another tab in front, so the tab the reader had is remembered and
// selected again. A strip without a valid selection counts as tab 0.
void CReportPanel::PlaceCaretsNow() {
    const int shown = m_tabs ? std::max(m_tabs->GetTabId(m_tabs->GetSelectedTab()), 0) : 0;
    if (PlaceCarets(shown) != shown && m_pageHasTabs) m_bridge.SelectTab(shown);
}

// Puts the caret at the end of each report text field and the focus on the first interpretation's
// text. `tab` is the tab shown at the start; the result is the one shown at the end, which callers
// compare to go back.
int CReportPanel::PlaceCarets(int tab) {
    const bool active = m_setup.frameActive && m_setup.frameActive(m_frame);
    std::string focus;
    // The count comes from the page, so it is capped; overlong names are skipped for the same
    // reason.
    const int count = std::min(m_bridge.GetInputFieldCount(), kMaxPageFields);
    for (int i = 0; i < count; ++i) {
        const std::string name = m_bridge.GetInputFieldName(i);
        if (name.empty() || name.size() > kMaxPageFieldName) continue;
        const int number = ::FieldNumber(name);
        // The first numbered field decides, even if it is no text field: "int1_statid" coming
        // first puts the focus on "int1_text".
        if (number >= 0 && focus.empty()) focus = NumberedField("text", number);
        if (!IsReportTextField(name) && name != "report_note") continue;
        // The page shows the field's tab while its caret is placed; a field
        // of no tab leaves the tab shown.
        if (m_pageHasTabs) {
            const int own = m_bridge.GetTabNum(name);
            if (own >= 0 && own != tab) {
                m_bridge.SelectTab(own);
                tab = own;
            }
        }
        // In a frame that is not active the loop only walks the tabs and leaves carets and focus
        // alone.
        if (!active) continue;
        const int length = int(m_bridge.GetInputFieldContent(name).size());
        // Start and end are equal, which sets a caret and selects nothing.
        m_bridge.SetSelection(name, length, length);
    }
    if (!focus.empty() && active) m_bridge.SetFocusedField(focus);
    return tab;
}

// Gives the button's place in client coordinates, or an empty rectangle while no failure is shown.
// Painting and the mouse test both use it, so the area that reacts is the one drawn.
RECT CReportPanel::ReloadButton() const {
    if (!m_pageFailed) return RECT{};
    const RECT client = GetClientRect();
    const int left = (client.right - kReloadWidth) / 2, top = client.bottom / 2 + 8;
    return RECT{left, top, left + kReloadWidth, top + kReloadHeight};
}

// The argument is not used: m_pageFailed decides what PlaceView and OnPaint do, so a caller that
// reports a failure sets that flag first.
void CReportPanel::ShowFailure(bool on) {
    (void)on;
    PlaceView();
    InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

// Reads the parts of the page that `mask` names into the record. Gives 0 and changes nothing while
// no page is shown, so callers need not test for that. Without a documentLoaded callback the
// document counts as loaded.
int CReportPanel::ReadPageIntoReport(uint32_t mask) {
    FollowReport();
    if (!m_report || !m_pageShown) return 0;
    return ::ReadPageIntoReport(m_page, *m_report, mask, !m_setup.documentLoaded || m_setup.documentLoaded());
}

void CReportPanel::SetReportState(int32_t state, CDcvStudy* study) {
    // A null study means the one shown; a state meant for another study is ignored.
    if (study && study != m_study) return;
    SetStatus(state);
}

void CReportPanel::SetStatus(int value) {
    FollowReport();
    if (!m_report) return;
    const int32_t id = m_report->CurrentInterpretation();
    // A current interpretation other than 0 takes the status for itself, through the state's name.
    // With 0 the value is looked up in the table and its index becomes the main report's level.
    if (id != 0) {
        const char* state = StateFromStatus(value);
        SetEntryStatus(id, StateIndexFromName(state));
        return;
    }
    const int* end = kReportStatusValues + 6;
    const int* at = std::find(kReportStatusValues, end, value);
    // A value that is none of the six changes nothing.
    if (at != end) SetMainStatus(int(at - kReportStatusValues));
}

void CReportPanel::SetMainStatus(int level) {
    FollowReport();
    if (!m_report) {
        ShowMainStatus(level);
        return;
    }
    // The record is set first and then asked what it holds, so the page shows the record's result
    // and not the request.
    m_report->SetStatusLevel(level);
    int shown = -1;
    if (CReportInterpretation* main = m_report->FindInterpretation(0, false)) {
        const int index = StateIndexFromName(main->state);
        // The states 1 to 3 are the levels 3 to 5. State 0 covers the levels 0 to 2, which the
        // status text tells apart. Without a main interpretation `shown` stays -1, which
        // ShowMainStatus ignores.
        shown = index != 0 ? index + 2 : std::min(2, StatusLevelFromText(m_report->StatusText()));
    }
    m_report->MarkStatusChanged(0);
    ShowMainStatus(shown);
}

// Writes the main report's level into the page and reads the page's status back into the record.
// Levels outside 0 to 5 and the level shown last do nothing, so a repeated call writes nothing.
void CReportPanel::ShowMainStatus(int level) {
    if (level < 0 || level > 5 || level == m_lastMainStatus) return;
    // True when the level enters or leaves 5; the main interpretation is then marked, which lets
    // SetEntryStatus skip its question.
    const bool crossing = level == 5 || m_lastMainStatus == 5;
    // An answer that is empty or "false" leaves the field unwritten. Otherwise levels 0 and 1 are
    // written with the table's entry 2, as the lowest entry used here.
    const std::string shown = m_bridge.GetStatusValue("int0_statid");
    if (!shown.empty() && shown != "false")
        m_bridge.SetFieldValue("int0_statid", std::to_string(kReportStatusValues[std::max(level, 2)]),
                               web::CJavaPanel::EField::Status);
    CReportInterpretation* main = m_report ? m_report->FindInterpretation(0, false) : nullptr;
    // Has to come before m_lastMainStatus is overwritten, as it keeps the level held before 5.
    if (level == 5 && main) main->remembered = m_lastMainStatus;
    m_lastMainStatus = level;
    if (crossing && main) main->justApproved = true;
    ReadPageIntoReport(kReadStatus);
}

std::string CReportPanel::StatusFieldOf(int32_t id) {
    FollowReport();
    if (!m_report) return {};
    // The page numbers its interpretations its own way: the field of `id`
    // is the one whose SOP instance UID field names it.
    const int count = std::min(m_bridge.GetInputFieldCount(), kMaxPageFields);
    for (int i = 0; i < count; ++i) {
        const std::string name = m_bridge.GetInputFieldName(i);
        if (name.size() > kMaxPageFieldName) continue;
        const int number = ::FieldNumber(name);
        // The whole name must match, so for number 3 only "int3_statid" goes on to the question
        // which interpretation it belongs to.
        if (number < 0 || name != NumberedField("statid", number)) continue;
        if (InterpretationOfField(m_page, *m_report, number) == id) return name;
    }
    return {};
}

// Sets the state of one interpretation in the page and in the record. An index outside 0 to 3, or
// an interpretation without a status field in the page, changes nothing in either.
void CReportPanel::SetEntryStatus(int32_t id, int stateIndex) {
    FollowReport();
    if (!m_report || stateIndex < 0 || stateIndex > 3) return;
    const std::string field = StatusFieldOf(id);
    if (field.empty()) return;
    const int current = std::atoi(m_bridge.GetStatusValue(field).c_str());
    CReportInterpretation* item = m_report->FindInterpretation(id, false);
    const bool marked = item && item->justApproved;
    // False only when the field stands at 100 and the new state is not 3.
    const bool keep = current != 100 || stateIndex == 3;
    // Such a change needs the mark on the interpretation or a yes from confirmLowerApproved;
    // without that callback it is refused.
    if (!marked && !keep && !(confirmLowerApproved && confirmLowerApproved())) return;
    // For an id above 0 the table is entered two places further on: index 1 takes entry 3, while
    // the record gets the state 1.
    const int value = kReportStatusValues[id > 0 ? stateIndex + 2 : stateIndex];
    m_bridge.SetFieldValue(field, std::to_string(value), web::CJavaPanel::EField::Status);
    m_report->SetInterpretationState(id == 0 ? stateIndex + 2 : stateIndex, id);
    m_report->MarkStatusChanged(id);
    // The mark lets a later change away from 100 pass without the question.
    if (keep && item) item->justApproved = true;
}

std::string CReportPanel::FocusedFieldName() { return m_bridge.GetFocusedFieldName(); }

void CReportPanel::Refresh(int word, bool reload, bool third) {
    (void)word, (void)third;
    FollowReport();
    // A page not yet asked for (the study had no key when the panel was
    // made, or the archive was not known) is asked for now.
    if (m_study && m_setup.server) {
        const std::string address = ReportPageAddress(m_study->studyInstanceUid, m_setup.server());
        // A changed address means a whole new load, which takes its values when it ends, so the
        // refill below is skipped.
        if (!address.empty() && address != m_address) {
            OpenStudyPage();
            return;
        }
    }
    // Writes the record's values over the page's.
    if (reload && m_pageShown) FillPageFromReport(m_page, m_report);
}

// Moves the focus, the view and the caret to the field of a report section and makes its
// interpretation the current one. An unknown section word, or a section the page has no field for,
// does nothing.
void CReportPanel::FocusField(const std::string& section) {
    FollowReport();
    // The section words of "CurrentReportFocusTo".
    std::string name;
    if (section == "Impression") name = "impression";
    else if (section == "Observation") {
        // The page's field 0 is used only if it really belongs to interpretation 0.
        if (m_report && InterpretationOfField(m_page, *m_report, 0) == 0) name = "int0_text";
    } else if (section == "Notes" || section == "Addendum") {
        const std::string first = web::FindInterpretationTextField(m_bridge);
        // The number comes from the first interpretation text field: if that is "int2_text",
        // "Notes" goes to "int2_note" and "Addendum" to "int2_text".
        if (!first.empty()) name = NumberedField(section == "Notes" ? "note" : "text", ::FieldNumber(first));
    }
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    if (m_report) {
        const int number = ::FieldNumber(name);
        // "impression" has no number and belongs to the main report, interpretation 0.
        m_report->SelectInterpretation(number < 0 ? 0 : InterpretationOfField(m_page, *m_report, number));
    }
    const int length = int(m_bridge.GetInputFieldContent(name).size());
    m_bridge.SetSelection(name, length, length);
}

void CReportPanel::RunTextCommand(const std::string& field, const std::string& command) {
    if (!field.empty()) m_bridge.RteCommand(field, command);
}

// Works on the focused field, or on the first interpretation text field when none has the focus.
// The field is focused and scrolled to before the caret is set at 0.
void CReportPanel::JumpToFieldStart() {
    std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty()) name = web::FindInterpretationTextField(m_bridge);
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    m_bridge.SetSelection(name, 0, 0);
}

// Finds its field as JumpToFieldStart does, but sets the caret behind the content.
void CReportPanel::JumpToFieldEnd() {
    std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty()) name = web::FindInterpretationTextField(m_bridge);
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    const int length = int(m_bridge.GetInputFieldContent(name).size());
    m_bridge.SetSelection(name, length, length);
}

// The script is called for its effect on the page; its answer is dropped.
void CReportPanel::PostProcessPaste() {
    std::string ignored;
    m_bridge.CallScriptForValue("postProcessPaste", "", ignored);
}

// False means only that the web view does not have the keyboard. With the keyboard the result is
// true even when no field could take the paste.
bool CReportPanel::PasteIntoFocusedField() {
    if (!m_view || !m_view->HasKeyboard()) return false;
    const std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty() || name.size() > kMaxPageFieldName) return true;
    std::string kind;
    // The name comes from the page and goes into a script, so it is passed as an escaped literal.
    // A failed call leaves the kind empty.
    if (!m_bridge.CallScriptForValue("eval", "TYPES[" + ScriptStringLiteral(name) + "]", kind)) kind.clear();
    // Fields of the kind "rte" paste by an editing command; all others, and those of unknown kind,
    // go through the page's doPaste.
    if (kind == "rte") m_bridge.RteCommand(name, "Paste");
    else m_bridge.CallScriptWithText("doPaste", name);
    return true;
}

// m_printing stays set from PrintPage until kMsgPrintEnded arrives, which keeps a second dialog
// from opening.
bool CReportPanel::CanPrint() const {
    return m_pageShown && m_view && m_view->Exists() && !m_printing && web::WebViewsAvailable();
}

bool CReportPanel::PrintPage() {
    if (!CanPrint()) return false;
    HWND window = GetSafeHwnd();
    // Captures the window handle and not the panel. If the panel is gone when printing ends, the
    // post fails and no deleted object is touched.
    m_printing = web::PrintWebView(m_view->View(), [window](web::EPrintEnd end, const std::string&) {
        PostMessage(window, kMsgPrintEnded, WPARAM(end), 0);
    });
    return m_printing;
}

bool CReportPanel::CanSelectAll() {
    if (!m_pageShown) return false;
    const std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty() || name.size() > kMaxPageFieldName) return false;
    // In a page without tabs the field counts as lying on tab 0, which is also the id of the
    // strip's single tab.
    const int fieldTab = m_pageHasTabs ? m_bridge.GetTabNum(name) : 0;
    const int shownTab = m_tabs ? std::max(m_tabs->GetTabId(m_tabs->GetSelectedTab()), 0) : 0;
    return SelectAllApplies(fieldTab, shownTab, m_bridge.GetInputFieldContent(name), m_bridge.GetSelectionStart(name),
                            m_bridge.GetSelectionEnd(name));
}

bool CReportPanel::SelectAllInFocusedField() {
    const std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty() || name.size() > kMaxPageFieldName) return false;
    m_bridge.RteCommand(name, "SelectAll");
    return true;
}

int CReportPanel::EntryCount() { return m_report ? int(m_report->InterpretationList().size()) : 0; }

void CReportPanel::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    (void)ps;
    const RECT client = GetClientRect();
    HBRUSH brush = CreateSolidBrush(m_setup.background);
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
    // PlaceView hides the web view after a failure, so this is what the reader sees. In a client
    // area 600 high the message takes the rows 268 to 300 and the button starts at 308.
    if (m_pageFailed) {
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(255, 255, 255));
        RECT text = client;
        text.bottom = client.bottom / 2;
        text.top = text.bottom - 32;
        DrawText(hdc, kFailedText, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        RECT button = ReloadButton();
        HBRUSH face = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(hdc, &button, face);
        DeleteObject(face);
        SetTextColor(hdc, RGB(0, 0, 0));
        DrawText(hdc, kReloadText, -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

LRESULT CReportPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kMsgPageLoadPoll: OnPageLoadPoll(lParam); return 0;
        case kMsgPageLoaded: OnPageLoaded(wParam != 0); return 0;
        case WM_TIMER:
            if (wParam == kPollTimer) {
                StopPagePoll();
                OnPageLoadPoll(0);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN: {
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT button = ReloadButton();
            // The right and bottom edges do not belong to the button. OpenStudyPage clears the
            // failure and loads again.
            if (m_pageFailed && at.x >= button.left && at.x < button.right && at.y >= button.top && at.y < button.bottom) {
                OpenStudyPage();
                return 0;
            }
            break;
        }
        case WM_SIZE: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            // The children are laid out after the base class took the size, since Layout reads the
            // new client area.
            Layout();
            if (m_pageFailed) ShowFailure(true);
            return result;
        }
        case kMsgKeyImagesChanged:
            // Cleared before the work, so that a change reported during it posts a new message and
            // is not lost.
            m_changePosted = false;
            SyncKeyImages();
            return 0;
        case kMsgPrintEnded:
            m_printing = false;
            ++m_printsEnded;
            m_lastPrintEnd = static_cast<web::EPrintEnd>(wParam);
            if (m_setup.log && m_lastPrintEnd == web::EPrintEnd::Failed)
                m_setup.log("report panel: the page could not be printed");
            return 0;
        case WM_SHOWWINDOW: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            PlaceView();
            return result;
        }
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// --- the tab strip ---

int CReportPanel::BuildTabs() {
    if (!m_tabs) return 0;
    // Adding and removing tabs can select one; with this flag OnTabSelect ignores that.
    m_buildingTabs = true;
    m_tabs->BeginUpdate();
    m_tabs->RemoveAllTabs();
    const int count = std::min(m_bridge.GetTabCount(), 64);
    m_pageHasTabs = count >= 1;
    int first = 0;
    if (!m_pageHasTabs) {
        m_tabs->AddTab(-1, 0, "Main Report", this, false, false);
    } else {
        const std::string editable = m_bridge.GetFirstEditableField();
        if (!editable.empty()) first = std::max(m_bridge.GetTabNum(editable), 0);
        // The page's answer may lie outside its own count: with three tabs a 3 becomes 0.
        if (first >= count) first = 0;
        for (int i = 0; i < count; ++i) {
            std::string label = m_bridge.GetTabLabel(i);
            // Labels are the page's text and are cut to 256 bytes.
            if (label.size() > 256) label.resize(256);
            m_tabs->AddTab(-1, i, label, this, false, false);
        }
    }
    m_tabs->EndUpdate();
    m_buildingTabs = false;
    SelectTab(first);
    m_tabs->Redraw();
    return first;
}

void CReportPanel::SelectTab(int tab) {
    if (!m_tabs) return;
    m_buildingTabs = true;
    if (TabPosition at = m_tabs->GetTabAt(tab)) m_tabs->SelectTab(at);
    m_buildingTabs = false;
    if (m_report) {
        // The tabs run against the interpretation numbers: with three interpretations tab 0 is
        // number 2 and tab 2 is number 0. Tab 3 would give -1 and selects none.
        const int32_t id = int32_t(m_report->InterpretationList().size()) - 1 - tab;
        if (id >= 0) m_report->SelectInterpretation(id);
    }
    if (m_pageHasTabs) m_bridge.SelectTab(tab);
}

// Handles the reader's choice of a tab: the matching interpretation becomes current and the page
// switches. The record is followed first, because the number is counted from the length of its
// list.
bool CReportPanel::OnTabSelect(int id, TabPosition tab) {
    (void)tab;
    // The strip's own selections while it is built or set from here.
    if (m_buildingTabs) return true;
    FollowReport();
    if (m_report) {
        const int32_t number = int32_t(m_report->InterpretationList().size()) - 1 - id;
        if (number >= 0) m_report->SelectInterpretation(number);
    }
    if (m_pageHasTabs) m_bridge.SelectTab(id);
    return true;
}

// --- the key-image strip ---

bool CReportPanel::ShowPageContextMenu() {
    // A frame window that is no CReportFrame has no such menu, and the answer is false.
    auto* frame = dynamic_cast<CReportFrame*>(CWindowObject::FromHandle(m_frame));
    return frame && frame->ShowViewContextMenu(PageWindow());
}

// Before the page's area is made, the panel's own window stands for it.
HWND CReportPanel::PageWindow() const { return m_pageArea ? m_pageArea->GetSafeHwnd() : GetSafeHwnd(); }
HWND CReportPanel::KeyImageWindow() const { return m_keyArea ? m_keyArea->GetSafeHwnd() : nullptr; }

void CReportPanel::DeleteKeyImageDrawers() {
    const bool had = !m_drawers.empty();
    m_drawers.clear();
    // The placement is indexed like the drawers, so the two are cleared together.
    m_placement = SKeyImagePlacement{};
    if (had) Layout();
}

// Makes one image panel for each key image of the record, in the record's order. SyncKeyImages
// compares the drawers with the same walk, so a change to what is skipped or to the order here
// must be made there too.
void CReportPanel::BuildKeyImageDrawers() {
    m_drawers.clear();
    CQVReport* report = m_report;
    const HWND area = KeyImageWindow();
    if (report && m_study && area) {
        for (const auto& item : report->InterpretationList()) {
            for (const SKeyImage& key : item->keyImages.items) {
                IPSFigure* figure = key.figure;
                CDcvImage* image = figure ? figure->GetImage() : nullptr;
                // A figure without an image gets no drawer, and SyncKeyImages does not count it
                // either.
                if (!image) continue;
                // The panel shows the figure as it was stored: its text is
                // the state its one tile starts in.
                std::string text;
                figure->WriteFigureText(text, false);
                CImagePanel::SCreation values;
                values.displayState = kKeyImageHostKind;
                values.unify = 0;
                // Made 128 by 128 pixels at negative coordinates, out of sight, until
                // PlaceKeyImages gives it its square.
                auto panel = CImagePanel::NewForFigures(area, RECT{-2048, -2048, -1920, -1920},
                                                        {SPanelFigure{image, nullptr, text, !text.empty()}}, values);
                if (!panel) continue;
                SReportDrawer drawer;
                drawer.interpretation = item->number;
                drawer.figure = figure;
                // The serial is kept beside the pointer so that SyncKeyImages sees a rebuilt
                // figure even if its address is the same.
                drawer.serial = figure->GetSerial();
                drawer.panel = std::move(panel);
                m_drawers.push_back(std::move(drawer));
            }
        }
    }
    // The first key images come with the strip hidden (its button shows
    // them); the reader's own position stays otherwise.
    if (m_drawers.empty()) m_split.position = -1;
    Layout();
}

// Rebuilds the drawers only if the record's figures differ from them in number, order or serial,
// and tells whether it did. Several notices about one change therefore cost one rebuild, and
// unchanged panels keep their state.
bool CReportPanel::SyncKeyImages() {
    CQVReport* report = FollowReport();
    std::vector<std::pair<const IPSFigure*, uint64_t>> wanted;
    if (report && m_study)
        for (const auto& item : report->InterpretationList())
            for (const SKeyImage& key : item->keyImages.items)
                if (key.figure && key.figure->GetImage()) wanted.emplace_back(key.figure, key.figure->GetSerial());
    bool same = wanted.size() == m_drawers.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
        same = wanted[i].first == m_drawers[i].figure && wanted[i].second == m_drawers[i].serial;
    if (same) return false;
    BuildKeyImageDrawers();
    return true;
}

void CReportPanel::ForgetKeyImage(const IPSFigure& figure) {
    for (SReportDrawer& drawer : m_drawers) {
        if (drawer.figure != &figure) continue;
        // The drawer stays in the list, hidden and without its figure, so the indexes still hold.
        // A null pointer matches no figure of the record, so the posted sync rebuilds the strip.
        drawer.figure = nullptr;
        if (drawer.panel && drawer.panel->GetSafeHwnd()) ShowWindow(drawer.panel->GetSafeHwnd(), SW_HIDE);
        PostKeyImagesChanged();
    }
}

void CReportPanel::PostKeyImagesChanged() {
    // Many changes in a row share one message; WindowProc clears the flag when it arrives.
    if (m_changePosted || !GetSafeHwnd()) return;
    m_changePosted = true;
    PostMessage(GetSafeHwnd(), kMsgKeyImagesChanged, 0, 0);
}

CImagePanel* CReportPanel::KeyImagePanelAt(POINT screen) const {
    for (const SReportDrawer& drawer : m_drawers) {
        if (!drawer.panel || !drawer.panel->GetSafeHwnd()) continue;
        RECT r{};
        GetWindowRect(drawer.panel->GetSafeHwnd(), &r);
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
            return drawer.panel.get();
    }
    return nullptr;
}

// Divides the panel from top to bottom into tab strip, page and key-image strip, and places the
// web view and the image panels in them. Until both areas exist it does nothing, so a WM_SIZE
// during creation has no effect.
void CReportPanel::Layout() {
    if (!GetSafeHwnd() || !m_pageArea || !m_keyArea) return;
    const RECT client = GetClientRect();
    const int width = client.right - client.left;
    // Fitting the strip takes its content's height at this width.
    const int content = ::PlaceKeyImages(width, 0, StripMetrics(), KeyImageSlots()).contentHeight;
    m_split = ResolveReportSplit(client.top, client.bottom, kTabHeight, kSplitGap, m_split.position, !m_drawers.empty(),
                                 content);
    // Without key images the page takes the whole height.
    const int split = m_drawers.empty() ? int(client.bottom) : m_split.split;
    // The tab strip over the page, the page below it down to the splitter.
    if (m_tabs) SetWindowPos(m_tabs->GetSafeHwnd(), nullptr, 0, client.top, width, m_split.minY - int(client.top),
                             SWP_NOZORDER | SWP_NOACTIVATE);
    // Heights are kept at 1 or more, even when the splitter stands at an end of its range.
    SetWindowPos(m_pageArea->GetSafeHwnd(), nullptr, 0, m_split.minY, width, std::max(split - m_split.minY, 1),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(m_keyArea->GetSafeHwnd(), nullptr, 0, split, width, std::max(int(client.bottom) - split, 1),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(m_keyArea->GetSafeHwnd(), m_drawers.empty() ? SW_HIDE : SW_SHOW);
    PlaceView();
    // Comes last, because it reads the client size the strip's window was given just above.
    PlaceKeyImages(false);
}

void CReportPanel::PlaceKeyImages(bool scrollToTop) {
    const HWND area = KeyImageWindow();
    if (!area) return;
    if (scrollToTop) m_scroll = POINT{0, 0};
    RECT client{};
    ::GetClientRect(area, &client);
    const SKeyImagePlacement placed = ::PlaceKeyImages(client.right, client.bottom, StripMetrics(), KeyImageSlots());
    m_placement = placed;
    // The scroll is held within the content: an extent of 500 in a client 300 wide allows 0 to
    // 201, and content smaller than the client allows only 0.
    m_scroll.x = std::clamp(int(m_scroll.x), 0, std::max(0, int(placed.extent.cx - client.right + 1)));
    m_scroll.y = std::clamp(int(m_scroll.y), 0, std::max(0, int(placed.extent.cy - client.bottom + 1)));
    for (size_t i = 0; i < m_drawers.size(); ++i) {
        CImagePanel* panel = m_drawers[i].panel.get();
        if (!panel || !panel->GetSafeHwnd()) continue;
        // The index is shared with m_drawers, which holds because KeyImageSlots gives a slot for
        // every drawer, even one without an image.
        const RECT& r = placed.panels[i];
        // A drawer whose figure went stays hidden until the strip follows.
        if (r.right <= r.left || m_drawers[i].figure == nullptr) {
            ShowWindow(panel->GetSafeHwnd(), SW_HIDE);
            continue;
        }
        // The placement is in the content's coordinates; taking off the scroll gives the window's.
        SetWindowPos(panel->GetSafeHwnd(), nullptr, r.left - m_scroll.x, r.top - m_scroll.y, r.right - r.left,
                     r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(panel->GetSafeHwnd(), SW_SHOW);
    }
    InvalidateRect(area, nullptr, TRUE);
}

SKeyImageMetrics CReportPanel::StripMetrics() const {
    SKeyImageMetrics metrics = KeyImageMetrics(m_report ? m_report->keyImageWidth : 256, 0);
    // The key images are shown at the size their report gave them on this
    // monitor (every one of a report alike): the strip's squares are theirs.
    // Read from the report's own figures: a drawer's may have gone already.
    if (m_report == nullptr) return metrics;
    for (const auto& item : m_report->InterpretationList())
        for (const SKeyImage& key : item->keyImages.items) {
            int width = 0, height = 0;
            if (key.figure == nullptr || !key.figure->GetDisplaySize(width, height)) continue;
            // The longer side makes the square: 300 x 200 gives 300, while 10 x 8 is raised to 16.
            // The first figure that has a size decides for the whole strip.
            metrics.figure = std::clamp(std::max(width, height), 16, 4096);
            return metrics;
        }
    return metrics;
}

std::vector<SKeyImageSlot> CReportPanel::KeyImageSlots() const {
    std::vector<SKeyImageSlot> slots;
    slots.reserve(m_drawers.size());
    for (const SReportDrawer& drawer : m_drawers) {
        const CTileView* view = drawer.panel ? drawer.panel->GetFirstView() : nullptr;
        const CTileImg* tile = view ? view->GetTile() : nullptr;
        // The second value tells whether the drawer has a tile with an image and a window; a
        // drawer without them keeps its slot but is not usable.
        slots.push_back(SKeyImageSlot{drawer.interpretation, tile && tile->GetImage() && drawer.panel->GetSafeHwnd()});
    }
    return slots;
}

RECT CReportPanel::KeyImageButton() const {
    const int M = StripMetrics().margin;
    return RECT{0, 0, M, M};
}

void CReportPanel::ToggleKeyImages() {
    // 1000 is the lower end of the splitter's range, so any other position goes there first. From
    // there -2 is handed to ResolveReportSplit, a value outside the 0 to 1000 used while dragging.
    m_split.position = m_split.position == 1000 ? -2 : 1000;
    Layout();
}

void CReportPanel::ScrollKeyImages(int dy) {
    // May run past either end; PlaceKeyImages brings it back into range.
    m_scroll.y += dy;
    PlaceKeyImages(false);
}

void CReportPanel::PaintKeyImageArea(HDC hdc) {
    SKeyImagePaint paint;
    ::GetClientRect(KeyImageWindow(), &paint.client);
    paint.scroll = m_scroll;
    paint.margin = StripMetrics().margin;
    paint.hidden = KeyImagesHidden();
    paint.background = m_setup.background;
    paint.band = m_setup.keyImageBand;
    paint.frame = m_setup.keyImageFrame;
    paint.active = m_setup.keyImageActive;
    // A slot is marked active only if the application's active image panel is one of these
    // drawers' panels.
    const CImagePanel* current = ImagePanelHostOrDefault().GetActivePanel();
    for (size_t i = 0; i < m_drawers.size(); ++i)
        if (current && m_drawers[i].panel.get() == current) paint.activeSlot = int(i);
    // Only the drawers' panels are framed.
    paint.slots = m_drawers.size();
    // Uses the placement and scroll that the panels were last placed with, so the painted frames
    // fit around them.
    PaintKeyImageStrip(hdc, m_placement, paint);
}

// Handles the strip's toggle button, its wheel scrolling and the dragging of the splitter. True
// means the message is done and `result` is its answer; false passes it on to the base class.
bool CReportPanel::OnKeyImageAreaMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    (void)wParam;
    const HWND area = KeyImageWindow();
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    auto screenY = [&] {
        POINT p = at;
        ClientToScreen(area, &p);
        return int(p.y);
    };
    switch (msg) {
        case WM_SIZE: PlaceKeyImages(false); return false;
        case WM_MOUSEWHEEL: {
            // A wheel delta of 120 gives -40 and moves the content 40 pixels back towards its top;
            // -120 gives 40.
            ScrollKeyImages(-GET_WHEEL_DELTA_WPARAM(wParam) / 120 * 40);
            result = 0;
            return true;
        }
        case WM_LBUTTONDOWN: {
            // Tested before the drag, and before the test for drawers, so a press on the button
            // does not begin a drag.
            const RECT button = KeyImageButton();
            if (at.x >= button.left && at.x < button.right && at.y >= button.top && at.y < button.bottom) {
                ToggleKeyImages();
                result = 0;
                return true;
            }
            if (m_drawers.empty()) return false;
            // With the capture the strip still gets the moves and the release when the cursor
            // leaves it.
            SetCapture(area);
            m_dragging = true;
            m_dragStartCursorY = screenY();
            const int range = m_split.maxY - m_split.minY;
            // The stored position can be negative, such as the -1 of an empty strip, and counts as
            // 0 here.
            const int position = std::clamp(m_split.position, 0, 1000);
            // Turns thousandths into pixels, rounded: with a range from 40 to 640 a position of
            // 500 gives 40 + 300500 / 1000 = 340.
            m_dragStartSplitY = m_dragY = m_split.minY + (range * position + 500) / 1000;
            result = 0;
            return true;
        }
        case WM_MOUSEMOVE: {
            if (!m_dragging) return false;
            // Measured on the screen, because Layout moves the strip's window during the drag and
            // its client coordinates would shift with it.
            const int y = std::clamp(m_dragStartSplitY + (screenY() - m_dragStartCursorY), m_split.minY, m_split.maxY);
            if (y != m_dragY) {
                m_dragY = y;
                m_split.position = SplitPermille(y, m_split.minY, m_split.maxY);
                Layout();
            }
            result = 0;
            return true;
        }
        case WM_LBUTTONUP:
            if (!m_dragging) return false;
            ReleaseCapture();
            m_dragging = false;
            Layout();
            result = 0;
            return true;
        default: return false;
    }
}

HWND CReportPanelFactory::CreateContainer(HWND frame) {
    if (!frame) return nullptr;
    static const char* const kContainerClass = "QvReportContainer";
    WNDCLASS existing;
    // The class is registered by the first container and found again by the later ones.
    if (!GetClassInfo(kContainerClass, &existing)) {
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = kContainerClass;
        RegisterClass(&wc);
    }
    RECT area{};
    ::GetClientRect(frame, &area);
    return CreateWindowEx(0, kContainerClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, area.right,
                          area.bottom, frame, kCardContainerId, nullptr);
}

// Makes a panel ready for its container: windows first, then the record, then the page, then the
// size. If its windows cannot be made the result is null and the half-built panel is destroyed.
std::unique_ptr<IReportPanel> CReportPanelFactory::CreatePanel(EReportPanelKind kind, HWND frame, HWND container,
                                                               CDcvStudy* study) {
    auto panel = std::make_unique<CReportPanel>(kind, frame, m_setup);
    if (!panel->Build(container)) return nullptr;
    // Forced, so that a null study also gets its empty report; without force it would equal the
    // initial m_study and be skipped.
    panel->SetStudy(study, true);
    // The answer is not tested: if the page cannot be opened yet, Refresh tries again once there
    // is an address.
    panel->OpenStudyPage();
    panel->FitToContainer();
    return panel;
}
