#pragma once
// Runs test steps from inside a modal loop: each step is posted once the one
// before has run, so it comes after the input that step injected.
#include <deque>
#include <functional>
#include <utility>

#include "platform/WindowObject.h"

class CModalSteps : public CWindowObject {
public:
    static constexpr UINT kStep = WM_USER + 17;
    CModalSteps() {
        EnsureClass("QvModalSteps");
        CreateEx(0, "QvModalSteps", "", WS_POPUP, {0, 0, 1, 1}, nullptr);
    }
    ~CModalSteps() override { DestroyWindow(); }
    void Then(std::function<void()> step) {
        m_steps.push_back(std::move(step));
        if (m_steps.size() == 1) PostMessage(GetSafeHwnd(), kStep, 0, 0);
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kStep && !m_steps.empty()) {
            std::function<void()> step = std::move(m_steps.front());
            m_steps.pop_front();
            step();
            if (!m_steps.empty()) PostMessage(GetSafeHwnd(), kStep, 0, 0);
            return 0;
        }
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }

private:
    std::deque<std::function<void()>> m_steps;
};
