/*
 * Creates, tracks and destroys the magnifier windows, and answers the family logic in m_groups
 * about which glasses each panel holds. m_windows owns every window, masters and followers alike,
 * while m_groups and the panels refer to them by plain pointer. Calls run both ways: a window's
 * closing goes through CloseFamily to m_groups, which removes glasses by calling back Delete.
 * Destruction is queued through post where that is set, since the window may still be handling a
 * message. While CloseAll runs, m_closing turns most of these calls into no-ops.
 */
#include "app/program/ProgramMagnifiers.h"

#include <algorithm>
#include <cmath>

#include "app/frames/PanelFrames.h"
#include "app/settings/ProfileLoader.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/MagnifierWindow.h"

// Closes the windows while m_groups and m_closing are still usable, instead of leaving them to
// member destruction.
CProgramMagnifiers::~CProgramMagnifiers() { CloseAll(); }

std::unique_ptr<CMagnifierWindow> CProgramMagnifiers::MakeWindow(SIZE size, double zoom) {
    auto window = std::make_unique<CMagnifierWindow>();
    // Without a work area hook the size limit is derived from a 1920 by 1080 screen.
    const int largest = CPanelFrames::MagnifierSize(workArea ? workArea() : RECT{0, 0, 1920, 1080});
    if (!window->Create(size, zoom, largest)) return nullptr;
    // Closing any glass closes its family, once the closing message is done.
    window->onClosed = [this](CMagnifierWindow* closed) {
        // By the time a queued step runs the window may already be gone, for instance closed with
        // its family. The pointer is therefore only compared with the owned windows, and
        // dereferenced once it is found among them.
        auto close = [this, closed] {
            if (std::any_of(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == closed; }))
                CloseFamily(*closed->Master());
        };
        if (post) post(close);
        else close();
    };
    return window;
}

// The check for control stands only here; OpenGlass itself does not ask.
CMagnifierWindow* CProgramMagnifiers::Open(int enhancedRoiId) {
    if (!ImagePanelHostOrDefault().CheckCollaborationControl()) return nullptr;
    return OpenGlass(enhancedRoiId);
}

void CProgramMagnifiers::SetZoomOfAll(double zoom) {
    for (const auto& window : m_windows)
        if (window) window->SetFactor(zoom);
}

CMagnifierWindow* CProgramMagnifiers::OpenGlass(int enhancedRoiId) {
    const float u = unit ? unit() : 32.0f;
    // Units to whole pixels, rounded: 10 units at 32 pixels give 320.5, cut to 320. A size that is
    // zero, negative or not finite becomes 800 pixels, and the result stays within 1 to 100000.
    auto side = [u](double units) {
        const double pixels = std::isfinite(units) && units > 0 ? units * u + 0.5 : 800.0;
        return int(std::clamp(pixels, 1.0, 100000.0));
    };
    auto window =
        MakeWindow(SIZE{side(m_options.magnifierWidth), side(m_options.magnifierHeight)}, m_options.magicZoomFactor);
    if (!window) return nullptr;
    POINT at{};
    GetCursorPos(&at);
    // With no image view under the pointer the fallback centre is used; if that is missing or
    // fails, the glass opens at the pointer all the same.
    if (window->ViewAt(at) == nullptr) {
        POINT centre{};
        if (fallbackCentre && fallbackCentre(centre)) at = centre;
    }
    window->SetUnitSize(int(u + 0.5f));
    window->SetEnhancedRoiId(enhancedRoiId);
    // Moving the unique_ptr into the list does not move the window, so this pointer stays valid.
    // The glass is owned and has its group before it is shown and attached.
    CMagnifierWindow* shown = window.get();
    m_windows.push_back(std::move(window));
    m_groups.AddGroup(shown);
    shown->ShowAt(at);
    shown->AttachToPanel(POINT{0, 0}, true);
    return shown;
}

// The follower copies the master's current window size, zoom and unit size, not the options. It is
// owned here like any glass but gets no group of its own. During CloseAll none is made, so the
// list being emptied cannot grow.
IMagnifier* CProgramMagnifiers::CreateFollower(IMagnifier& master) {
    auto* lead = dynamic_cast<CMagnifierWindow*>(&master);
    if (lead == nullptr || m_closing) return nullptr;
    RECT r{};
    if (!GetWindowRect(lead->GetSafeHwnd(), &r)) return nullptr;
    auto window = MakeWindow(SIZE{r.right - r.left, r.bottom - r.top}, lead->GetZoom());
    if (!window) return nullptr;
    window->SetMaster(&master);
    window->SetUnitSize(lead->GetUnitSize());
    CMagnifierWindow* follower = window.get();
    m_windows.push_back(std::move(window));
    return follower;
}

void CProgramMagnifiers::Delete(IMagnifier* magnifier) {
    if (magnifier == nullptr) return;
    magnifier->Hide();
    // Detached at once, although the window itself may go later, so the panel no longer lists a
    // glass that is waiting to be destroyed.
    if (CImagePanel* panel = magnifier->AttachedPanel()) panel->DetachMagnifier(magnifier);
    auto* window = dynamic_cast<CMagnifierWindow*>(magnifier);
    // The window may be the one whose message is being handled.
    if (post && !m_closing) post([this, window] { Forget(window); });
    else Forget(window);
}

void CProgramMagnifiers::DestroyMagnifier(IMagnifier& magnifier) {
    if (!m_closing) m_groups.DestroyMagnifier(&magnifier);
}

void CProgramMagnifiers::CloseFamily(IMagnifier& master) {
    if (!m_closing) m_groups.CloseOwnedItems(&master);
}

// The active pointer is cleared here if it still names this glass, so that ActiveWindow does not
// return a destroyed window.
void CProgramMagnifiers::Destroyed(IMagnifier& magnifier) {
    if (m_closing) return;
    m_groups.OnMagnifierDestroyed(&magnifier);
    if (m_groups.active == &magnifier) m_groups.active = nullptr;
}

// The glass itself becomes active, but it is its master that must head a group, so a master not
// yet known gets one.
void CProgramMagnifiers::SetActive(IMagnifier& magnifier) {
    m_groups.active = &magnifier;
    const auto& masters = m_groups.Masters();
    if (std::find(masters.begin(), masters.end(), magnifier.Master()) == masters.end())
        m_groups.AddGroup(magnifier.Master());
}

// Both values are checked before either is stored: one bad number keeps the whole previous size.
void CProgramMagnifiers::SaveSize(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
    m_options.magnifierWidth = width;
    m_options.magnifierHeight = height;
}

// For an id other than 1 the caller's zoom is left untouched. Otherwise it is held to 1 to 20: 25
// gives 20, 0.5 gives 1, and a value that is not finite gives 1.
bool CProgramMagnifiers::EnhancedZoom(int id, double& zoom) const {
    if (id != 1) return false;
    zoom = std::isfinite(m_options.enhancedRoiZoomFactor) ? std::clamp(m_options.enhancedRoiZoomFactor, 1.0, 20.0) : 1.0;
    return true;
}

bool CProgramMagnifiers::EnhancedShown() const {
    auto* active = dynamic_cast<CMagnifierWindow*>(m_groups.active);
    return active != nullptr && active->GetState() != 0 && active->GetEnhancedRoiId() == 1;
}

void CProgramMagnifiers::SwitchEnhanced(int argument) {
    const bool now = EnhancedShown();
    // Already in the state asked for. Any argument other than 0 and 1 passes and toggles.
    if ((argument == 1 && now) || (argument == 0 && !now)) return;
    auto* active = dynamic_cast<CMagnifierWindow*>(m_groups.active);
    if (active == nullptr) {
        // No glass yet: the enhanced one opens where "MagicGlass" would.
        if (argument != 0) Open(1);
        return;
    }
    // Asked on while the plain glass shows hides it, as asked off does.
    if (active->GetState() != 0) {
        active->Hide();
        return;
    }
    // Reached only with a hidden glass and a request other than off, so the existing window is
    // reused in enhanced mode.
    active->SetEnhancedRoiId(1);
    POINT at{};
    GetCursorPos(&at);
    // Off any image view, the glass reappears around the middle of its own last window rectangle.
    if (active->ViewAt(at) == nullptr) {
        RECT r{};
        GetWindowRect(active->GetSafeHwnd(), &r);
        at = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    active->ShowAt(at);
    active->AttachToPanel(POINT{0, 0}, true);
}

// The groups know panels by position, so the panel is turned into its index in the current list.
// Null when it is not in that list. The collaboration outlet is passed only while a collaboration
// exists.
IMagnifier* CProgramMagnifiers::SetFactorForPanel(double factor, CImagePanel* panel) {
    if (!panel || !panels) return nullptr;
    const std::vector<CImagePanel*> shown = panels();
    const auto at = std::find(shown.begin(), shown.end(), panel);
    if (at == shown.end()) return nullptr;
    IImagePanelHost& host = ImagePanelHostOrDefault();
    return m_groups.SetFactorForPanel(factor, int(at - shown.begin()),
                                      host.HasCollaboration() ? host.GetCollaborationOutlet() : nullptr);
}

// Takes a snapshot that Magnifiers then indexes, so the positions stay consistent during one pass
// over the panels. It has to be called before Magnifiers, which otherwise sees an older list or an
// empty one.
int CProgramMagnifiers::PanelCount() {
    m_panelsSeen = panels ? panels() : std::vector<CImagePanel*>{};
    return static_cast<int>(m_panelsSeen.size());
}

std::vector<IMagnifier*> CProgramMagnifiers::Magnifiers(int panel) {
    if (panel < 0 || panel >= static_cast<int>(m_panelsSeen.size())) return {};
    return m_panelsSeen[static_cast<size_t>(panel)]->GetMagnifiers();
}

// A window no longer in the list is ignored, so a glass queued twice is destroyed once.
void CProgramMagnifiers::Forget(CMagnifierWindow* window) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == window; });
    if (it == m_windows.end()) return;
    // Out of the list before it goes: its destructor asks the families.
    std::unique_ptr<CMagnifierWindow> gone = std::move(*it);
    m_windows.erase(it);
}

void CProgramMagnifiers::CloseAll() {
    m_closing = true;
    // Emptied through a local list, so code reached from a window's destructor finds m_windows
    // already empty instead of half cleared.
    std::vector<std::unique_ptr<CMagnifierWindow>> windows = std::move(m_windows);
    m_windows.clear();
    windows.clear();
    // With the windows gone, the active pointer and the remaining masters are dropped too. The
    // loop relies on OnMagnifierDestroyed taking the front master off the list each time.
    m_groups.active = nullptr;
    while (!m_groups.Masters().empty()) m_groups.OnMagnifierDestroyed(m_groups.Masters().front());
    // Reset last, so new glasses can be opened after a document was closed.
    m_closing = false;
}
