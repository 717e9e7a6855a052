#include "platform/web/HtmlView.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/NativeWindow.h"
#include "platform/MessageQueue.h"

namespace web {

namespace {

constexpr char kClassName[] = "QVHtmlView";
constexpr int kPageCallMs = 2000;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string StudyGroupPart(const std::string& url) {
    const size_t start = url.find("cGr=");
    if (start == std::string::npos) return {};
    const size_t end = url.find('&', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---- the script object

CMyHtmlView::JSObject::JSObject(Handler builtIn) {
    m_ids["testme"] = 1;
    m_handlers.push_back(std::move(builtIn));
    m_ids["sc_command"] = 1;
}

int CMyHtmlView::JSObject::AddMethod(const std::string& name, Handler handler) {
    const int n = int(m_handlers.size());
    m_handlers.push_back(std::move(handler));
    m_ids.emplace(name, n + 1);
    return n;
}

int CMyHtmlView::JSObject::GetIDsOfNames(const std::string& name) const {
    auto it = m_ids.find(name);
    return it == m_ids.end() ? -1 : it->second;
}

CMyHtmlView::JSObject::EInvoke CMyHtmlView::JSObject::Invoke(int id, bool asMethod,
                                                             const std::vector<SPageValue>& arguments,
                                                             std::optional<std::string>* result) const {
    if (!asMethod) return EInvoke::NotAMethod;
    if (id < 1 || id > int(m_handlers.size())) return EInvoke::MemberNotFound;
    if (m_handlers[size_t(id - 1)]) m_handlers[size_t(id - 1)](arguments, result);
    return EInvoke::Ok;
}

// ---- the view

// What the web thread hands the view: kept here, not in posted records, so
// that nothing is lost or leaked when the view goes first.
struct CMyHtmlView::SQueue {
    std::mutex lock;
    HWND window = nullptr;  // null once the view is gone
    std::deque<SWebEvent> events;
    std::deque<std::pair<SExternalCall, std::shared_ptr<CExternalReply>>> calls;

    void Wake() {
        // One wake message per batch is enough; the window takes all.
        if (window) PostMessage(window, kMsgWebViewEvents, 0, 0);
    }
};

CMyHtmlView::CMyHtmlView(SSetup setup)
    : m_setup(std::move(setup)),
      m_queue(std::make_shared<SQueue>()),
      m_script([command = m_setup.scriptCommand](const std::vector<SPageValue>& arguments,
                                                   std::optional<std::string>*) {
          // Exactly a text (the target) and a whole number (the command).
          if (arguments.size() != 2 || arguments[0].kind != SPageValue::EKind::Text ||
              arguments[1].kind != SPageValue::EKind::Int || !command)
              return;
          command(arguments[0].text, arguments[1].number);
      }) {
    WNDCLASS wc;
    if (!GetClassInfo(kClassName, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = &CMyHtmlView::WindowProc;
        wc.lpszClassName = kClassName;
        RegisterClass(&wc);
    }
    m_hwnd = CreateWindowEx(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
    if (!m_hwnd) return;
    SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_queue->window = m_hwnd;
    SWebViewSetup engine;
    engine.origin = m_setup.origin;
    engine.holderContextMenu = bool(m_setup.contextMenu);
    std::weak_ptr<SQueue> queue = m_queue;
    engine.onEvent = [queue](const SWebEvent& event) {
        if (auto q = queue.lock()) {
            std::lock_guard<std::mutex> lock(q->lock);
            q->events.push_back(event);
            q->Wake();
        }
    };
    engine.onExternalCall = [queue](SExternalCall call, std::shared_ptr<CExternalReply> reply) {
        if (auto q = queue.lock()) {
            std::lock_guard<std::mutex> lock(q->lock);
            q->calls.emplace_back(std::move(call), std::move(reply));
            q->Wake();
        }
    };
    m_view = CreateHiddenWebView(std::move(engine));
}

CMyHtmlView::~CMyHtmlView() {
    for (SReportDrop& drop : m_drops) TakeReportDrop(drop);
    {
        std::lock_guard<std::mutex> lock(m_queue->lock);
        m_queue->window = nullptr;
    }
    DestroyWebView(m_view);
    if (m_hwnd) {
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    // Unanswered calls answer nothing as their replies go.
}

CMyHtmlView* CMyHtmlView::FromWindow(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    char name[32] = {};
    if (GetClassName(hwnd, name, sizeof name) == 0 || std::string(name) != kClassName) return nullptr;
    return reinterpret_cast<CMyHtmlView*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

LRESULT CMyHtmlView::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<CMyHtmlView*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg == kMsgDocumentComplete) {
        // One completion a message: a listener may close the view.
        if (view && !view->m_completions.empty()) {
            const SDocumentComplete record = std::move(view->m_completions.front());
            view->m_completions.pop_front();
            view->TellListeners(record.url, record.success);
        }
        return 0;
    }
    if (msg == kMsgWebViewEvents) {
        if (view) view->TakeQueuedEvents();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void CMyHtmlView::TakeQueuedEvents() {
    for (;;) {
        std::optional<SWebEvent> event;
        std::optional<std::pair<SExternalCall, std::shared_ptr<CExternalReply>>> call;
        {
            std::lock_guard<std::mutex> lock(m_queue->lock);
            if (!m_queue->events.empty()) {
                event = std::move(m_queue->events.front());
                m_queue->events.pop_front();
            } else if (!m_queue->calls.empty()) {
                call = std::move(m_queue->calls.front());
                m_queue->calls.pop_front();
            } else {
                return;
            }
        }
        if (event) OnEngineEvent(*event);
        if (call) OnExternalCall(call->first, call->second);
    }
}

void CMyHtmlView::NavigateTo(const std::string& base, const std::string& relative, const std::string& note) {
    m_awaitingFirstNavigation = true;
    m_pageLoaded = m_navigationCancelled = m_contentApplied = m_navigationFailed = false;
    m_baseUrl = base;
    m_relativeUrl = relative;
    m_fullUrl = base + relative;
    m_note = note;
    // The session travels in the engine's cookie store for the archive's
    // origin alone, not in a header of each navigation.
    if (m_view) NavigateWebView(m_view, m_fullUrl);
}

void CMyHtmlView::SetZoom(float scale) {
    // The percentage the page is shown at, as a whole number.
    const int percent = int(scale * 100.0f + 0.5f);
    if (m_view && percent > 0) SetWebViewZoom(m_view, percent / 100.0);
}

void CMyHtmlView::SetSize(int width, int height) {
    if (m_view) SetWebViewSize(m_view, width, height);
}

namespace {

struct SReportDropKind {
    int keyState, effect;
};
// Copy: left button and Ctrl; link and move: the left button alone.
constexpr SReportDropKind kReportDrops[3] = {{int(MK_LBUTTON | MK_CONTROL), 1}, {int(MK_LBUTTON), 4},
                                             {int(MK_LBUTTON), 2}};

}  // namespace

void CMyHtmlView::TakeReportDrop(SReportDrop& drop) {
    if (drop.registry && drop.handle) drop.registry->UnregisterReportDrop(drop.window, drop.handle);
    drop.window = nullptr;
    drop.handle = nullptr;
}

void CMyHtmlView::RegisterReportDrop(EReportDrop kind, IReportDropRegistry* registry) {
    SReportDrop& drop = m_drops[static_cast<int>(kind)];
    TakeReportDrop(drop);
    drop.registry = registry;
    PlaceReportDrops();
}

void CMyHtmlView::PlaceReportDrops() {
    for (int i = 0; i < 3; ++i) {
        SReportDrop& drop = m_drops[i];
        if (!drop.registry || !m_panel || (drop.handle && drop.window == m_panel)) continue;
        TakeReportDrop(drop);
        drop.window = m_panel;
        drop.handle = drop.registry->RegisterReportDrop(m_panel, static_cast<EReportDrop>(i), kReportDrops[i].keyState,
                                                       kReportDrops[i].effect);
    }
}

bool CMyHtmlView::ShowIn(HWND panel) {
    // The drops follow the window the view shows in, also where it cannot
    // be shown (headless).
    if (panel && IsWindow(panel) && panel != m_panel) {
        m_panel = panel;
        PlaceReportDrops();
    }
    RECT area{};
    const unsigned long native = NativeWindowOf(panel, &area);
    if (!m_view || !native || area.right <= area.left || area.bottom <= area.top) return false;
    return ShowWebViewIn(m_view, native, area.left, area.top, area.right - area.left, area.bottom - area.top);
}

void CMyHtmlView::Hide() {
    if (m_view) HideWebView(m_view);
}

bool CMyHtmlView::HasKeyboard() const { return m_view && m_panel && WebViewHasKeyboard(m_view); }

SPageValue CMyHtmlView::CallFunction(const std::string& function, const std::vector<SPageArgument>& arguments,
                                     EPageCallFailure* failure) {
    EPageCallFailure why = EPageCallFailure::NoView;
    SPageValue answer = m_view ? CallPageFunctionValue(m_view, function, arguments, kPageCallMs, &why) : SPageValue();
    if (failure) *failure = why;
    if (why == EPageCallFailure::TimedOut && !m_timeoutLogged[function]) {
        m_timeoutLogged[function] = true;
        if (m_setup.log) m_setup.log("web view: the page did not answer " + function + " within 2 s");
    }
    return answer;
}

void CMyHtmlView::PostCompletion(const std::string& url, bool success) {
    m_completions.push_back({url, success});
    PostMessage(m_hwnd, kMsgDocumentComplete, 0, 0);
}

void CMyHtmlView::OnEngineEvent(const SWebEvent& event) {
    switch (event.kind) {
    case EWebEvent::Committed:
        if (m_awaitingFirstNavigation && event.url != "about:blank") {
            m_awaitingFirstNavigation = false;
            m_firstUrl = event.url;
        }
        break;
    case EWebEvent::Loaded:
        if (!m_fullUrl.empty()) {
            if (event.url == "about:blank") {
                char colour[8];
                std::snprintf(colour, sizeof colour, "#%02X%02X%02X", unsigned(m_setup.blankColour & 0xFF),
                              unsigned((m_setup.blankColour >> 8) & 0xFF),
                              unsigned((m_setup.blankColour >> 16) & 0xFF));
                ColourBlankPage(m_view, colour);
                PostCompletion(event.url, true);
                break;
            }
            if (EndsWith(event.url, m_relativeUrl) || StudyGroupPart(m_relativeUrl) == StudyGroupPart(event.url))
                m_pageLoaded = true;
            else
                m_navigationCancelled = true;
        }
        if (m_firstUrl == event.url && !m_navigationFailed)
            PostCompletion(event.url, true);
        break;
    case EWebEvent::Failed:
        // The engine reports a page it could not reach before it shows
        // anything: that page is the first of this navigation.
        if (m_awaitingFirstNavigation && event.url != "about:blank") {
            m_awaitingFirstNavigation = false;
            m_firstUrl = event.url;
        }
        if (event.url == m_firstUrl) {
            m_navigationFailed = true;
            PostCompletion(event.url, false);
        }
        break;
    case EWebEvent::Refused: break;
    case EWebEvent::ContextMenu:
        if (m_setup.contextMenu) m_setup.contextMenu(POINT{event.x, event.y});
        break;
    }
}

void CMyHtmlView::OnExternalCall(const SExternalCall& call, const std::shared_ptr<CExternalReply>& reply) {
    const int id = m_script.GetIDsOfNames(call.name);
    if (id < 0) {
        reply->Fail("unknown name");
        return;
    }
    std::optional<std::string> result;
    if (m_script.Invoke(id, true, call.arguments, &result) != JSObject::EInvoke::Ok) {
        reply->Fail("member not found");
        return;
    }
    reply->Answer(std::move(result));
}

void CMyHtmlView::TellListeners(const std::string& url, bool success) {
    // A copy: a listener may add another, which hears only later completions.
    const std::vector<IOnDocumentCompleteCallback*> listeners = m_listeners;
    for (IOnDocumentCompleteCallback* listener : listeners) listener->OnDocumentComplete(url, success);
}

}  // namespace web
