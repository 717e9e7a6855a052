#include "reports/panels/ReportPanel.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "platform/Gdi.h"
#include "platform/Window.h"
#include "reports/panels/ReportSpelling.h"
#include "server/ReportPumps.h"

namespace {

constexpr const char* kFailedText = "The report page could not be loaded.";
constexpr const char* kReloadText = "Reload";

uint32_t SystemSeconds() { return uint32_t(std::time(nullptr)); }

// "impression", or an interpretation's "text" or "note" field.
bool IsReportTextField(const std::string& name) {
    if (name == "impression") return true;
    const size_t joint = name.find('_');
    if (FieldNumber(name) < 0 || joint == std::string::npos) return false;
    const std::string suffix = name.substr(joint + 1);
    return suffix == "text" || suffix == "note";
}

std::string NumberedField(const char* suffix, int number) {
    return "int" + std::to_string(std::max(number, 0)) + "_" + suffix;
}

}  // namespace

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
    if (!m_setup.nowSeconds) m_setup.nowSeconds = SystemSeconds;
}

CReportPanel::~CReportPanel() {
    StopPoll();
    // The check window goes before the page it edits.
    m_spelling.reset();
    m_spellPage.reset();
    if (m_view) m_view->Hide();
    m_bridge.SetView(nullptr);
    m_view.reset();
    if (m_ownReport) m_ownReport->Release();
    m_ownReport = nullptr;
    DestroyWindow();
}

bool CReportPanel::Build(HWND container) {
    EnsureClass(kClassName);
    RECT area{};
    if (container) ::GetClientRect(container, &area);
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, area, container,
                  m_kind == EReportPanelKind::kTranscribe ? kTranscribePanelId : kReportPanelId))
        return false;
    web::CMyHtmlView::SSetup view;
    if (m_setup.server) {
        const SReportLinkServer server = m_setup.server();
        if (!server.host.empty())
            view.origin = server.scheme + "://" + server.host + ":" + std::to_string(server.port);
    }
    view.blankColour = m_setup.background;
    view.log = m_setup.log;
    auto made = std::make_unique<web::CMyHtmlView>(view);
    // Headless there is no engine: the panel stays, without a page.
    if (made->Exists()) {
        m_view = std::move(made);
        m_bridge.SetView(m_view.get());
        m_view->AddDocumentCompleteCallback(this);
        m_bridge.AttachContentMirror();
        if (m_setup.drops) {
            m_view->RegisterReportCopyDrop(m_setup.drops);
            m_view->RegisterReportLinkDrop(m_setup.drops);
            m_view->RegisterReportMoveDrop(m_setup.drops);
        }
        m_view->NavigateBlank();
    } else if (m_setup.log) {
        m_setup.log("report panel: no web view here; the report page is not shown");
    }
    // The checker is made once, at the end of the panel's creation.
    if (m_setup.spelling) {
        m_spellPage = std::make_unique<spell::CBridgeSpellPage>(m_bridge);
        m_spelling = std::make_unique<spell::CReportSpelling>(*m_setup.spelling);
        m_spelling->CreateSpellChecker();
    }
    return true;
}

bool CReportPanel::IsReportLocked() {
    CQVReport* report = Report();
    if (!report || !m_study) return false;
    const uint32_t rights = m_setup.rights ? m_setup.rights() : 0;
    return report->LockState() == "locked" && (rights & 0x300) != 0 && report->sendState.load() != kReportSending;
}

bool CReportPanel::ConfirmReplace(const std::string& caption) {
    CQVReport* report = Report();
    if (!report) return true;
    if (m_pageShown) CapturePageContent(m_page, *report);
    if ((report->SentChangedBits() & 0x19) != 0 &&
        !(m_setup.askYesNo && m_setup.askYesNo("Are you sure you want to overwrite the current report?", caption)))
        return false;
    report->ClearSentChangedBits(~0x19u);
    return true;
}

bool CReportPanel::ReloadReport() {
    CQVReport* report = Report();
    if (!m_study || !report || report->sendState.load() == kReportSending) return false;
    if (!ConfirmReplace("Reload report")) return false;
    const std::string lock =
        report->LockState() == "locked" && m_study->GetReportLockHolder().empty() ? "None" : "Lock";
    if (m_setup.reloadReport) m_setup.reloadReport(m_study, lock);
    return true;
}

bool CReportPanel::HasSpellChecker() const { return m_spelling && m_spelling->HasChecker(); }

bool CReportPanel::CheckSpelling(IToolbarMetrics* metrics) {
    if (!HasSpellChecker() || !m_pageShown || !m_spellPage) return false;
    return m_spelling->CheckPage(*m_spellPage, m_frame ? m_frame : GetSafeHwnd(), metrics);
}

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
        m_ownReport->AddRef();
        m_report = m_ownReport;
    }
    m_pageShown = m_pageFailed = false;
}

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
    }
    return m_report;
}

bool CReportPanel::OpenStudyPage() {
    if (!m_study || !m_view || !m_setup.server) return false;
    const SReportLinkServer server = m_setup.server();
    if (server.host.empty()) return false;
    m_address = ReportPageAddress(m_study->studyInstanceUid, server);
    if (m_address.empty()) return false;
    ShowFailure(false);
    m_pageShown = m_pageFailed = false;
    m_bridge.NavigateWithSession(server.scheme + "://" + server.host + ":" + std::to_string(server.port), m_address);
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
    PlaceView();
}

void CReportPanel::PlaceView() {
    if (!m_view || !GetSafeHwnd()) return;
    if (!m_current || m_pageFailed || !IsWindowVisible(GetSafeHwnd())) {
        m_view->Hide();
        return;
    }
    m_view->ShowIn(GetSafeHwnd());
}

void CReportPanel::SetCurrent(bool current) {
    m_current = current;
    ShowWindow(GetSafeHwnd(), current ? SW_SHOW : SW_HIDE);
    if (current) FitToContainer();
    else PlaceView();
}

void CReportPanel::MarkReportPageLoading() {
    m_pageShown = false;
    if (m_report) m_report->shown = 0;
}

std::string CReportPanel::ViewSessionId() const { return m_setup.viewSessionId ? m_setup.viewSessionId() : std::string(); }

void CReportPanel::OnDocumentComplete(const std::string& url, bool success) {
    (void)success;
    // The poll decides; a completed page is asked at once rather than at the next tick.
    if (url != "about:blank" && m_pollTimer) {
        StopPoll();
        PostMessage(GetSafeHwnd(), kMsgPageLoadPoll, 0, 0);
    }
}

void CReportPanel::StopPoll() {
    if (m_pollTimer && GetSafeHwnd()) KillTimer(GetSafeHwnd(), m_pollTimer);
    m_pollTimer = 0;
}

void CReportPanel::OnPageLoadPoll(LPARAM deadline) {
    if (deadline > 0) {
        m_pollCount = 0;
        m_deadline = uint32_t(uint64_t(deadline) & 0xFFFFFFFFu);
    }
    if (!m_view || m_view->NavigationCancelled()) return;
    bool loaded = false;
    if (m_view->PageLoaded()) {
        const int answer = m_bridge.IsPageLoaded();
        loaded = answer > 0 || (answer < 0 && m_pollCount > kUnanswerablePolls);
    }
    bool failed = false;
    if (!loaded) {
        ++m_pollCount;
        failed = m_setup.nowSeconds() > m_deadline && m_pollCount > kFailPolls;
        // A page the engine could not load at all never answers.
        if (m_view->NavigationFailed()) failed = true;
    }
    if (m_setup.closingDocument && m_setup.closingDocument()) failed = true;
    StopPoll();
    if (loaded || failed) {
        PostMessage(GetSafeHwnd(), kMsgPageLoaded, failed ? 1 : 0, 0);
        return;
    }
    m_pollTimer = SetTimer(GetSafeHwnd(), kPollTimer, kPollMs, nullptr);
}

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
    FollowReport();
    if (!m_study || !m_report) return;
    m_report->shown = 1;
    TakePageValues(m_page, *m_report);
    m_pageShown = true;
    PlaceCarets();
    if (m_setup.pageShown) m_setup.pageShown(m_study);
    PlaceView();
}

void CReportPanel::PlaceCarets() {
    const bool active = m_setup.frameActive && m_setup.frameActive(m_frame);
    std::string focus;
    const int count = std::min(m_bridge.GetInputFieldCount(), kMaxPageFields);
    for (int i = 0; i < count; ++i) {
        const std::string name = m_bridge.GetInputFieldName(i);
        if (name.empty() || name.size() > kMaxPageFieldName) continue;
        const int number = ::FieldNumber(name);
        if (number >= 0 && focus.empty()) focus = NumberedField("text", number);
        if (!IsReportTextField(name) && name != "report_note") continue;
        if (!active) continue;
        const int length = int(m_bridge.GetInputFieldContent(name).size());
        m_bridge.SetSelection(name, length, length);
    }
    if (!focus.empty() && active) m_bridge.SetFocusedField(focus);
}

RECT CReportPanel::ReloadButton() const {
    if (!m_pageFailed) return RECT{};
    const RECT client = GetClientRect();
    const int left = (client.right - kReloadWidth) / 2, top = client.bottom / 2 + 8;
    return RECT{left, top, left + kReloadWidth, top + kReloadHeight};
}

void CReportPanel::ShowFailure(bool on) {
    (void)on;
    PlaceView();
    InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

int CReportPanel::ReadPageIntoReport(uint32_t mask) {
    FollowReport();
    if (!m_report || !m_pageShown) return 0;
    return ::ReadPageIntoReport(m_page, *m_report, mask, !m_setup.documentLoaded || m_setup.documentLoaded());
}

void CReportPanel::SetReportState(int32_t state, CDcvStudy* study) {
    if (study && study != m_study) return;
    SetStatus(state);
}

void CReportPanel::SetStatus(int value) {
    FollowReport();
    if (!m_report) return;
    const int32_t id = m_report->CurrentInterpretation();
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
    m_report->SetStatusLevel(level);
    int shown = -1;
    if (CReportInterpretation* main = m_report->FindInterpretation(0, false)) {
        const int index = StateIndexFromName(main->state);
        shown = index != 0 ? index + 2 : std::min(2, StatusLevelFromText(m_report->StatusText()));
    }
    m_report->MarkStatusChanged(0);
    ShowMainStatus(shown);
}

void CReportPanel::ShowMainStatus(int level) {
    if (level < 0 || level > 5 || level == m_lastMainStatus) return;
    const bool crossing = level == 5 || m_lastMainStatus == 5;
    const std::string shown = m_bridge.GetStatusValue("int0_statid");
    if (!shown.empty() && shown != "false")
        m_bridge.SetFieldValue("int0_statid", std::to_string(kReportStatusValues[std::max(level, 2)]),
                               web::CJavaPanel::EField::Status);
    CReportInterpretation* main = m_report ? m_report->FindInterpretation(0, false) : nullptr;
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
        if (number < 0 || name != NumberedField("statid", number)) continue;
        if (InterpretationOfField(m_page, *m_report, number) == id) return name;
    }
    return {};
}

void CReportPanel::SetEntryStatus(int32_t id, int stateIndex) {
    FollowReport();
    if (!m_report || stateIndex < 0 || stateIndex > 3) return;
    const std::string field = StatusFieldOf(id);
    if (field.empty()) return;
    const int current = std::atoi(m_bridge.GetStatusValue(field).c_str());
    CReportInterpretation* item = m_report->FindInterpretation(id, false);
    const bool marked = item && item->justApproved;
    const bool keep = current != 100 || stateIndex == 3;
    if (!marked && !keep && !(confirmLowerApproved && confirmLowerApproved())) return;
    const int value = kReportStatusValues[id > 0 ? stateIndex + 2 : stateIndex];
    m_bridge.SetFieldValue(field, std::to_string(value), web::CJavaPanel::EField::Status);
    m_report->SetInterpretationState(id == 0 ? stateIndex + 2 : stateIndex, id);
    m_report->MarkStatusChanged(id);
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
        if (!address.empty() && address != m_address) {
            OpenStudyPage();
            return;
        }
    }
    if (reload && m_pageShown) FillPageFromReport(m_page, m_report);
}

void CReportPanel::FocusField(const std::string& section) {
    FollowReport();
    // The section words of "CurrentReportFocusTo".
    std::string name;
    if (section == "Impression") name = "impression";
    else if (section == "Observation") {
        if (m_report && InterpretationOfField(m_page, *m_report, 0) == 0) name = "int0_text";
    } else if (section == "Notes" || section == "Addendum") {
        const std::string first = web::FindInterpretationTextField(m_bridge);
        if (!first.empty()) name = NumberedField(section == "Notes" ? "note" : "text", ::FieldNumber(first));
    }
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    if (m_report) {
        const int number = ::FieldNumber(name);
        m_report->SelectInterpretation(number < 0 ? 0 : InterpretationOfField(m_page, *m_report, number));
    }
    const int length = int(m_bridge.GetInputFieldContent(name).size());
    m_bridge.SetSelection(name, length, length);
}

void CReportPanel::RunTextCommand(const std::string& field, const std::string& command) {
    if (!field.empty()) m_bridge.RteCommand(field, command);
}

void CReportPanel::JumpToFieldStart() {
    std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty()) name = web::FindInterpretationTextField(m_bridge);
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    m_bridge.SetSelection(name, 0, 0);
}

void CReportPanel::JumpToFieldEnd() {
    std::string name = m_bridge.GetFocusedFieldName();
    if (name.empty()) name = web::FindInterpretationTextField(m_bridge);
    if (name.empty()) return;
    m_bridge.SetFocusedField(name);
    m_bridge.ScrollToField(name);
    const int length = int(m_bridge.GetInputFieldContent(name).size());
    m_bridge.SetSelection(name, length, length);
}

void CReportPanel::PostProcessPaste() {
    std::string ignored;
    m_bridge.CallScriptForValue("postProcessPaste", "", ignored);
}

int CReportPanel::EntryCount() { return m_report ? int(m_report->InterpretationList().size()) : 0; }

void CReportPanel::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    (void)ps;
    const RECT client = GetClientRect();
    HBRUSH brush = CreateSolidBrush(m_setup.background);
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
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
                StopPoll();
                OnPageLoadPoll(0);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN: {
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT button = ReloadButton();
            if (m_pageFailed && at.x >= button.left && at.x < button.right && at.y >= button.top && at.y < button.bottom) {
                OpenStudyPage();
                return 0;
            }
            break;
        }
        case WM_SIZE: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            PlaceView();
            if (m_pageFailed) ShowFailure(true);
            return result;
        }
        case WM_SHOWWINDOW: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            PlaceView();
            return result;
        }
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

HWND CReportPanelFactory::CreateContainer(HWND frame) {
    if (!frame) return nullptr;
    static const char* const kContainerClass = "QvReportContainer";
    WNDCLASS existing;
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

std::unique_ptr<IReportPanel> CReportPanelFactory::CreatePanel(EReportPanelKind kind, HWND frame, HWND container,
                                                               CDcvStudy* study) {
    auto panel = std::make_unique<CReportPanel>(kind, frame, m_setup);
    if (!panel->Build(container)) return nullptr;
    panel->SetStudy(study, true);
    panel->OpenStudyPage();
    panel->FitToContainer();
    return panel;
}
