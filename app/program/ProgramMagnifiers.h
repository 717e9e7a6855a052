#pragma once
// The magic glasses the user opened with "MagicGlass": each a magnifier
// window of its own, sized in toolbar units and magnified as the profile
// says, closed by its close button or a double click, or all at once when
// the document closes.
#include <functional>
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "viewport/MagnifierWindow.h"

struct SAppOptions;

class CProgramMagnifiers {
public:
    explicit CProgramMagnifiers(const SAppOptions& options) : m_options(options) {}
    ~CProgramMagnifiers();
    CProgramMagnifiers(const CProgramMagnifiers&) = delete;
    CProgramMagnifiers& operator=(const CProgramMagnifiers&) = delete;

    // The unit of the toolbar metrics (pixels) and where the glass opens when
    // the pointer is over no image panel (the master frame's middle).
    std::function<float()> unit;
    // The work area the glass's largest size derives from.
    std::function<RECT()> workArea;
    std::function<bool(POINT&)> fallbackCentre;
    // Queues a step for after the current message (a glass is not deleted
    // inside its own handler).
    std::function<void(std::function<void()>)> post;

    // A new glass with its centre on the pointer over an image panel, else
    // on the fallback centre; null when it could not be made.
    CMagnifierWindow* Open();
    void CloseAll();
    const std::vector<std::unique_ptr<CMagnifierWindow>>& Windows() const { return m_windows; }

private:
    void Forget(CMagnifierWindow* window);
    const SAppOptions& m_options;
    std::vector<std::unique_ptr<CMagnifierWindow>> m_windows;
};
