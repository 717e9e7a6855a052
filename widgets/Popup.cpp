/*
 * Implements pop-ups that own their items and their own lifetime. Item clicks, presses elsewhere
 * and deactivation all lead to one close message, and WindowProc answers it with the virtual
 * Close. The plain pop-up deletes itself there, while the modal one only ends its loop and leaves
 * the object to its caller. m_closing and m_deleting tell WM_DESTROY whether the object started
 * the closing or the window was destroyed from outside.
 */
#include "widgets/Popup.h"

#include <algorithm>

#include "platform/MessageQueue.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

CTQMiniToolbarContainer::CTQMiniToolbarContainer(IToolbarMetrics* metrics, ITQMiniToolbarContainerOwner* owner)
    : ITQToolbarContainer(&m_ownTipping), m_owner(owner) {
    m_metrics = metrics;
    m_ownTipping.SetTipsEnabled(1);
}

// Blends in 256ths, rounded to the nearest: y = 50 of h = 200 gives b = 64, a quarter of the way,
// so a channel going from 100 to 60 yields 90. A height below 1 gives the top colour.
gfx::Color PopupGradientColor(const IToolbarMetrics& metrics, int y, int h) {
    const gfx::Color top = KitColor(metrics, kToolbarBackgroundLightColor);
    const gfx::Color dark = KitColor(metrics, kToolbarBackgroundDarkColor);
    const gfx::Color bottom(255, static_cast<BYTE>((top.R() + dark.R()) / 2), static_cast<BYTE>((top.G() + dark.G()) / 2),
                            static_cast<BYTE>((top.B() + dark.B()) / 2));
    const int b = h < 1 ? 0 : std::clamp((y * 256 + h / 2) / h, 0, 256);
    auto mix = [b](int t, int u) { return static_cast<BYTE>((t * (256 - b) + u * b) / 256); };
    return gfx::Color(255, mix(top.R(), bottom.R()), mix(top.G(), bottom.G()), mix(top.B(), bottom.B()));
}

CTQPopUpWindow::CTQPopUpWindow(int kind, IToolbarMetrics* metrics)
    : CTQMenuBody(kind, nullptr, metrics), m_mini(metrics, this) {
    // Items added to the menu body now ask the mini container, which passes their questions on to
    // this pop-up.
    m_container = &m_mini;
}

CTQPopUpWindow::~CTQPopUpWindow() {
    m_closing = true;
    // Must be set before DestroyWindow below, or the WM_DESTROY branch of WindowProc would delete
    // the object a second time.
    m_deleting = true;
    ReleaseAll();
    if (m_closeCommand) {
        // Moved out and cleared before the call, so the command cannot run twice if it leads back
        // here.
        auto command = std::move(m_closeCommand);
        m_closeCommand = nullptr;
        command();
    }
    Unregister();
    DestroyWindow();
    // The items go with the menu body, before the mini container they
    // point to.
    RemoveAllItems();
}

bool CTQPopUpWindow::TrackAtPoint(HWND parent, const RECT& screen) {
    if (!m_metrics) return false;
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    return Create(parent, nullptr, gfx::Color(0, light.R(), light.G(), light.B()), {screen.left, screen.bottom}, {},
                  kShowIcon | kShowText, -1.0f);
}

void CTQPopUpWindow::ShowNoActivate() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // Registers once; when no notifier was found, the next call looks again.
    if (!m_notifier) {
        m_notifier = FindFrameNotifier(hwnd);
        if (m_notifier) m_notifier->AddFrameNotify(this);
    }
}

void CTQPopUpWindow::Unregister() {
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
}

bool CTQPopUpWindow::HandleItemClick(ITQToolbarItem* item) {
    if (!item || dynamic_cast<CTQMenu*>(item)) return false;
    // A choice was made: the owner is not told of a close without one.
    m_closeCommand = nullptr;
    // Sent, not posted: for the plain pop-up Close has deleted this object by the time the call
    // returns, so no member may be touched after it.
    SendMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    return true;
}

bool CTQPopUpWindow::IsRedrawDeferred() const {
    HWND hwnd = GetSafeHwnd();
    return hwnd && WidgetServices().IsWindowInBatchUpdate(hwnd);
}

void CTQPopUpWindow::DrawBackground(const SBackgroundPaint& p) {
    if (!m_metrics) return;
    RECT client = GetClientRect();
    const float h = static_cast<float>(std::max(1, static_cast<int>(client.bottom)));
    // With a height of 256, rows 0 and 256 give exactly the two end colours.
    const gfx::Color top = PopupGradientColor(*m_metrics, 0, 256);
    const gfx::Color bottom = PopupGradientColor(*m_metrics, 256, 256);
    // Anchored to the client area: a band of an item continues the gradient.
    const float oy = static_cast<float>(p.offsetY - p.y);
    // With a client height of 100 and a band starting 40 pixels down, the gradient runs from -40
    // to 60 in the band's coordinates.
    p.graphics->FillRectangleGradient({float(p.x), float(p.y), float(p.width), float(p.height)}, {0, -oy}, top,
                                      {0, h - oy}, bottom);
}

// Ignores the suggested fill and returns the gradient's colour at that row, so what is drawn with
// it blends into the background.
gfx::Color CTQPopUpWindow::GetBackgroundColor(gfx::Color, POINT at) {
    RECT client = GetClientRect();
    return m_metrics ? PopupGradientColor(*m_metrics, at.y, client.bottom) : m_background;
}

bool CTQPopUpWindow::Contains(HWND hwnd) const {
    // GetParent gives the owner of a top-level pop-up, so windows owned by this one count as
    // inside too. A null window counts as outside.
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == GetSafeHwnd()) return true;
    return false;
}

void CTQPopUpWindow::OnFrameClick(CWindowObject* window, const POINT*) {
    if (Contains(window ? window->GetSafeHwnd() : nullptr)) return;
    // Posted because Close deletes the object, which must not happen while the notifier is still
    // calling it.
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQPopUpWindow::OnFrameActivate(UINT state, HWND other, bool) {
    // The other window is the one gaining the activation; when it is null, the pop-up closes as
    // well.
    if (state != WA_INACTIVE || Contains(other)) return;
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQPopUpWindow::Close() {
    m_closing = true;
    Unregister();
    // Needs an object made with new, and must stay the last step; the destructor's own Unregister
    // then finds no notifier.
    delete this;
}

LRESULT CTQPopUpWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kCloseKitPopupMessage:
        Close();
        return 0;
    case WM_PARENTNOTIFY:
        // The frame's other pop-ups close; this one stays.
        TellOtherPopupsOfClick(m_notifier, this, GetSafeHwnd(), wParam, lParam);
        return 0;
    case WM_DESTROY:
        if (!m_closing && !m_deleting) {
            // Destroyed from outside (its parent went): the object goes too,
            // once the window's messages are done.
            m_closing = true;
            Unregister();
            // The result is kept in a local because the object is gone before the return.
            const LRESULT r = CTQMenuBody::WindowProc(msg, wParam, lParam);
            delete this;
            return r;
        }
        break;
    default:
        break;
    }
    return CTQMenuBody::WindowProc(msg, wParam, lParam);
}

int CTQModalPopUpWindow::DoModal() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return -1;
    ShowWindow(hwnd, SW_SHOW);
    // The pop-up listens to its own notifier, so losing the activation reaches OnFrameActivate and
    // closes it.
    AddFrameNotify(this);
    if (!SetForegroundWindow(hwnd)) return -1;
    m_running = true;
    // Stays 0 when the window is destroyed from outside; only Close sets 1.
    m_result = 0;
    RunModalLoop([this] { return m_running; });
    return m_result;
}

void CTQModalPopUpWindow::Close() {
    m_closing = true;
    RemoveFrameNotify(this);
    // Ends the loop in DoModal, which still reads m_result from this object, so nothing is deleted
    // here.
    m_running = false;
    m_result = 1;
}

LRESULT CTQModalPopUpWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY && !m_closing && !m_deleting) {
        // Destroyed from outside (its owner went) while its loop runs: the
        // loop ends as for a close without a choice; the object stays with
        // whoever runs it, who deletes it after DoModal.
        m_closing = true;
        m_running = false;
        RemoveFrameNotify(this);
        Unregister();
        return CTQMenuBody::WindowProc(msg, wParam, lParam);
    }
    if (msg == WM_ACTIVATE) {
        size_t at = GetHeadPosition();
        // Calls go through a copy, so a listener may remove itself from the list during its call.
        std::vector<IFrameNotify*> listeners;
        while (IFrameNotify* l = GetNext(at)) listeners.push_back(l);
        for (IFrameNotify* l : listeners)
            l->OnFrameActivate(LOWORD(static_cast<uintptr_t>(wParam)), reinterpret_cast<HWND>(lParam),
                               HIWORD(static_cast<uintptr_t>(wParam)) != 0);
    }
    return CTQPopUpWindow::WindowProc(msg, wParam, lParam);
}
