#include "app/program/ProgramMagnifiers.h"

#include <algorithm>
#include <cmath>

#include "app/frames/PanelFrames.h"
#include "app/settings/ProfileLoader.h"
#include "platform/Display.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/MagnifierWindow.h"

CProgramMagnifiers::~CProgramMagnifiers() { CloseAll(); }

CMagnifierWindow* CProgramMagnifiers::Open() {
    if (!ImagePanelHostOrDefault().CheckCollaborationControl()) return nullptr;
    const float u = unit ? unit() : 32.0f;
    auto side = [u](double units) {
        const double pixels = std::isfinite(units) && units > 0 ? units * u + 0.5 : 800.0;
        return int(std::clamp(pixels, 1.0, 100000.0));
    };
    auto window = std::make_unique<CMagnifierWindow>();
    const int largest = CPanelFrames::MagnifierSize(workArea ? workArea() : RECT{0, 0, 1920, 1080});
    if (!window->Create(SIZE{side(m_options.magnifierWidth), side(m_options.magnifierHeight)}, m_options.magicZoomFactor,
                        largest))
        return nullptr;
    window->onClosed = [this](CMagnifierWindow* closed) {
        if (post) post([this, closed] { Forget(closed); });
        else Forget(closed);
    };
    POINT at{};
    GetCursorPos(&at);
    if (window->ViewAt(at) == nullptr) {
        POINT centre{};
        if (fallbackCentre && fallbackCentre(centre)) at = centre;
    }
    CMagnifierWindow* shown = window.get();
    m_windows.push_back(std::move(window));
    shown->ShowAt(at);
    return shown;
}

void CProgramMagnifiers::Forget(CMagnifierWindow* window) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == window; });
    if (it != m_windows.end()) m_windows.erase(it);
}

void CProgramMagnifiers::CloseAll() { m_windows.clear(); }
