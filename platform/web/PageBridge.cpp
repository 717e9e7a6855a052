/*
 * Turns each bridge method into one named script call on the page and maps the answer, by its
 * kind, to a plain number, text or flag. Calls pass through Call, which lets none through before
 * Ready agrees. The second half keeps report pages of one study alike: bridges register in a list
 * shared by the file, a single timer finds the page being typed in, and its mirror reads that page
 * once and writes the text to the others. Both the list and the timer start in AttachContentMirror
 * and end with the bridges.
 */
#include "platform/web/PageBridge.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/MessageQueue.h"

namespace web {

namespace {

// Bare pointers, not owned: AttachContentMirror adds a bridge and its destructor takes it out, so
// an entry must not outlive its bridge.
std::vector<CJavaPanel*> g_mirrorList;
// One timer serves all bridges; 0 means that it does not run.
UINT_PTR g_mirrorTimer = 0;

}  // namespace

// A bridge without a mirror was never registered and has nothing to undo. One with a mirror may
// still be absent from the list (page type 3), and the erase then removes nothing. The last
// registered bridge to go stops the timer.
CJavaPanel::~CJavaPanel() {
    if (!m_mirror) return;
    g_mirrorList.erase(std::remove(g_mirrorList.begin(), g_mirrorList.end(), this), g_mirrorList.end());
    if (g_mirrorList.empty() && g_mirrorTimer) {
        KillTimer(nullptr, g_mirrorTimer);
        g_mirrorTimer = 0;
    }
}

// Two stages: the page has loaded, then the holder has called SetContentApplied. With `loadedOnly`
// the first is enough.
bool CJavaPanel::Ready(bool loadedOnly) const {
    return m_view && m_view->Exists() && m_view->PageLoaded() && (loadedOnly || m_view->ContentApplied());
}

SPageValue CJavaPanel::Call(const char* function, const std::vector<SPageArgument>& arguments, bool loadedOnly,
                            EPageCallFailure* failure) {
    if (!Ready(loadedOnly)) {
        if (failure) *failure = EPageCallFailure::NoView;
        return {};
    }
    return m_view->CallFunction(function, arguments, failure);
}

// Only a whole-number answer counts: a text such as "3" gives the failure value too.
int CJavaPanel::Number(const char* function, const std::vector<SPageArgument>& arguments, int failure) {
    const SPageValue answer = Call(function, arguments);
    return answer.kind == SPageValue::EKind::Int ? answer.number : failure;
}

// Without `fieldValue` a boolean answer reads as empty text, the same as a call that failed.
std::string CJavaPanel::Text(const char* function, const std::vector<SPageArgument>& arguments, bool fieldValue) {
    const SPageValue answer = Call(function, arguments);
    if (answer.kind == SPageValue::EKind::Text) return answer.text;
    if (fieldValue && answer.kind == SPageValue::EKind::Bool) return answer.flag ? "true" : "false";
    return {};
}

// Asks with `loadedOnly`, so it can answer before the holder has filled the page, when the other
// calls still fail. -1 means that no boolean came back, which is not the same as the page saying
// false (0).
int CJavaPanel::IsPageLoaded() {
    const SPageValue answer = Call("isPageLoaded", {""}, true);
    return answer.kind == SPageValue::EKind::Bool ? (answer.flag ? 1 : 0) : -1;
}

std::string CJavaPanel::GetReportPageContent() { return Text("getAllContent", {}); }
void CJavaPanel::SetInputValues(const std::string& values) { Call("setInputValues", {values}); }
int CJavaPanel::GetTabCount() { return Number("getTabCount", {""}, -1); }
std::string CJavaPanel::GetTabLabel(int tab) { return Text("getTabLabel", {"", tab}); }
int CJavaPanel::GetTabNum(const std::string& field) { return Number("getTabNum", {"", field}, -1); }

void CJavaPanel::SelectTab(int tab) {
    // Only a call that was made repaints the page.
    if (Call("selectTab", {"", tab}).kind != SPageValue::EKind::Missing) m_view->Invalidate();
}

int CJavaPanel::GetInputFieldCount() { return Number("getInputFieldCount", {}, -1); }
std::string CJavaPanel::GetInputFieldName(int index) { return Text("getInputFieldName", {index}); }
std::string CJavaPanel::GetFirstEditableField() { return Text("getFirstEditableField", {}); }
std::string CJavaPanel::GetFocusedFieldName() { return Text("getFocusedFieldName", {}); }
void CJavaPanel::SetFocusedField(const std::string& field) { Call("setFocusedField", {field}); }
void CJavaPanel::ScrollToField(const std::string& field) { Call("scrollToField", {field}); }
std::string CJavaPanel::GetInputFieldContent(const std::string& field) {
    return Text("getInputFieldContent", {field}, true);
}
std::string CJavaPanel::GetStatusValue(const std::string& field) { return Text("getValue_statid", {field}, true); }
std::string CJavaPanel::GetHtmlValue(const std::string& field) { return Text("getHTMLValue_rte", {field}, true); }

void CJavaPanel::SetFieldValue(const std::string& field, const std::string& value, EField kind) {
    Call(kind == EField::Status ? "setValue_statid" : "setInputFieldContent", {field, value});
}

int CJavaPanel::GetSelectionStart(const std::string& field) { return Number("getSelectionStart", {field}, -100); }
int CJavaPanel::GetSelectionEnd(const std::string& field) { return Number("getSelectionEnd", {field}, -100); }
void CJavaPanel::SetSelection(const std::string& field, int start, int end) {
    Call("setSelection", {field, start, end});
}
void CJavaPanel::ReplaceSelection(const std::string& field, const std::string& text) {
    Call("replaceSelection", {field, text});
}

bool CJavaPanel::DragonUpdateSelection(const std::string& field, int start, int count, const std::string& text,
                                       int selectionStart, int selectionLength) {
    EPageCallFailure failure = EPageCallFailure::None;
    Call("dragonUpdateSelection", {field, start, count, text, selectionStart, selectionLength}, false, &failure);
    // A script that threw counts as having taken the call: it may have changed the text before the
    // error, and the caller's three separate calls could then make the change twice.
    return failure == EPageCallFailure::None || failure == EPageCallFailure::Threw;
}

void CJavaPanel::RteCommand(const std::string& field, const std::string& command) {
    Call("rteCommand", {field, command});
}

bool CJavaPanel::CallScript(const std::string& name, std::string& out) {
    const SPageValue answer = Call(name.c_str(), {});
    if (answer.kind == SPageValue::EKind::Missing) return false;
    if (answer.kind == SPageValue::EKind::Text) out = answer.text;
    return true;
}

bool CJavaPanel::CallScriptWithText(const std::string& name, const std::string& text) {
    return Call(name.c_str(), {text}).kind != SPageValue::EKind::Missing;
}

// Stricter than CallScript: a boolean or empty answer is false here, and `out` then keeps its old
// text.
bool CJavaPanel::CallScriptForValue(const std::string& name, const std::string& text, std::string& out) {
    const SPageValue answer = Call(name.c_str(), {text});
    if (answer.kind == SPageValue::EKind::Text) {
        out = answer.text;
        return true;
    }
    if (answer.kind == SPageValue::EKind::Int) {
        out = std::to_string(answer.number);
        return true;
    }
    return false;
}

void CJavaPanel::NavigateWithSession(const std::string& base, const std::string& relative) {
    if (!m_holder || !m_view) return;
    m_holder->MarkReportPageLoading();
    // An address without a query part gets one.
    const char joint = relative.find('?') == std::string::npos ? '?' : '&';
    // "page?id=5" becomes "page?id=5&ViewSessionID=...", and "page" becomes
    // "page?ViewSessionID=...".
    m_view->NavigateTo(base, relative + joint + "ViewSessionID=" + m_holder->ViewSessionId(), "");
    const auto deadline = uint32_t(std::time(nullptr) + 60);
    if (HWND panel = m_holder->PanelWindow()) PostMessage(panel, kMsgReportPageLoadPoll, 0, LPARAM(deadline));
}

// Reads the page type and the view as they are now, so SetPageType and SetView must come first: a
// later change neither registers the bridge nor adds the script method, as a second call returns
// at once.
void CJavaPanel::AttachContentMirror() {
    if (m_mirror) return;
    m_mirror = std::make_unique<CContentMirror>(*this);
    // An attachment page (type 3) gets a mirror but stays off the list, so the timer never syncs
    // it.
    if (IsReportPage()) g_mirrorList.push_back(this);
    // With no window given, the system picks the timer's id, which KillTimer needs later. The
    // ticks arrive through this thread's message loop.
    if (!g_mirrorTimer && !g_mirrorList.empty()) g_mirrorTimer = SetTimer(nullptr, 0, 500, &CJavaPanel::MirrorTimerProc);
    if (m_view) {
        CContentMirror* mirror = m_mirror.get();
        // Lets the page's script ask for a copy at once, through window.external.copyme, without
        // waiting for the next tick.
        m_view->Script().AddMethod("copyme", [mirror](const std::vector<SPageValue>&, std::optional<std::string>*) {
            mirror->Sync();
        });
    }
}

bool CJavaPanel::IsSameReport(const CJavaPanel& other) const {
    return m_holder && other.m_holder && m_holder->IsReportPanel() && other.m_holder->IsReportPanel() &&
           m_holder->ShownStudy() == other.m_holder->ShownStudy();
}

const std::vector<CJavaPanel*>& CJavaPanel::MirrorList() { return g_mirrorList; }
bool CJavaPanel::MirrorTimerRuns() { return g_mirrorTimer != 0; }

// At most one page is copied per tick. The viewer's own focus is tried first, the display server's
// keyboard only when that finds no web view.
void CJavaPanel::MirrorTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (g_mirrorList.size() < 2) return;
    // The first web view from the window with the keyboard focus up.
    CMyHtmlView* focused = nullptr;
    for (HWND window = GetFocus(); window && !focused; window = GetParent(window))
        focused = CMyHtmlView::FromWindow(window);
    // A page the reader clicked into holds the display server's keyboard
    // while the viewer's focus stays on the window around it: asked only of
    // pages that have another page of their study to copy to.
    for (size_t i = 0; !focused && i < g_mirrorList.size(); ++i) {
        CJavaPanel* bridge = g_mirrorList[i];
        if (!bridge->m_view || !bridge->m_mirror) continue;
        const bool paired = std::any_of(g_mirrorList.begin(), g_mirrorList.end(), [bridge](CJavaPanel* other) {
            return other != bridge && bridge->IsSameReport(*other);
        });
        if (paired && bridge->m_view->HasKeyboard()) focused = bridge->m_view;
    }
    if (!focused) return;
    for (CJavaPanel* bridge : g_mirrorList) {
        if (bridge->m_view != focused || !bridge->m_mirror) continue;
        if (bridge->m_holder && bridge->m_holder->Exiting()) return;
        bridge->m_mirror->Sync();
        return;
    }
}

// Reads the page only once a partner is found, and then once for all partners. With A, B and C on
// one study, a change typed in A is read from A and written to B and C. B's own last content is
// not touched by this, so B's first sync after it gets the focus may send the same text round once
// more.
void CContentMirror::Sync() {
    if (g_mirrorList.size() < 2) return;
    bool first = true;
    std::string content;
    // A copy: a page's own script may end a panel meanwhile.
    const std::vector<CJavaPanel*> bridges = g_mirrorList;
    for (CJavaPanel* other : bridges) {
        if (other == &m_bridge || !m_bridge.IsSameReport(*other)) continue;
        if (std::find(g_mirrorList.begin(), g_mirrorList.end(), other) == g_mirrorList.end()) continue;
        if (first) {
            first = false;
            content = m_bridge.GetReportPageContent();
            // A page whose content cannot be read has nothing to give: an
            // empty text would wipe the others.
            if (content.empty() || content == m_lastContent) return;
            m_lastContent = content;
        }
        other->SetInputValues(content);
    }
}

// "int2_text" and "int_note" pass. "int2_a_text" does not, since all that follows the first "_"
// must match. What stands between "int" and "_" is not checked.
bool IsReportTextField(const std::string& field) {
    if (field == "impression") return true;
    if (field.size() <= 3 || field.compare(0, 3, "int") != 0) return false;
    const size_t joint = field.find('_', 3);
    if (joint == std::string::npos) return false;
    const std::string rest = field.substr(joint + 1);
    return rest == "text" || rest == "note";
}

// A page that cannot be called gives a count of -1, so the loop does not run and the answer is
// empty.
std::string FindInterpretationTextField(CJavaPanel& bridge) {
    if (!bridge.Holder()) return {};
    const int count = bridge.GetInputFieldCount();
    for (int i = 0; i < count; ++i) {
        const std::string name = bridge.GetInputFieldName(i);
        char expected[32];
        // Builds the name that the field's own number calls for: if "int3_note" belongs to number
        // 3, "int3_text" is expected and the field is passed over. The longest int still fits the
        // 32 characters.
        std::snprintf(expected, sizeof expected, "int%d_text", bridge.Holder()->FieldNumber(name));
        if (name == expected) return name;
    }
    return {};
}

}  // namespace web
