#pragma once
// A kit dialog window that behaves as a pop-up: it shows without taking the
// activation from its frame, closes by itself when the user presses
// anywhere else in the frame or when the frame is deactivated, and, run
// modally, keeps the frame undimmed and working (it runs its own loop, not
// the application's modal bracket). Subclasses register it with the frame
// notifier of its parent chain (RegisterWithFrame) once the window exists.
#include "widgets/FloatingWindow.h"
#include "widgets/FrameNotifier.h"

class CTQFloatingPopupWindow : public CTQFloatingWindow, public IFrameNotify {
public:
    explicit CTQFloatingPopupWindow(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {}
    ~CTQFloatingPopupWindow() override;

    // Finds the frame notifier above the window and listens to it; false
    // when none is found (the window then closes only by its own controls).
    bool RegisterWithFrame();
    IFrameNotifier* GetFrameNotifier() const { return m_frameNotifier; }
    bool IsModal() const { return m_modal; }

    // Marks the window modal, shows it without activation, updates it and
    // runs until it closes; answers the modal result (0 when it closed by a
    // press elsewhere or a deactivation of the frame).
    int DoModal() override;
    int RunOwnLoop() override;

    // IFrameNotify: a press anywhere in the frame outside the window closes
    // it; so does a deactivation that moves to a window outside it.
    void OnFrameClick(CWindowObject* window, const POINT* screen) override;
    void OnFrameActivate(UINT state, HWND other, bool minimized) override;

protected:
    // Leaves the frame notifier; ends the modal run with the modal result,
    // or, when not modal, deletes the window object.
    virtual void ClosePopup();
    // Just after the window is shown in a modal run (the focus goes where
    // the subclass wants it).
    virtual void OnShownModal() {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Unregister();
    bool Contains(HWND hwnd) const;

    IFrameNotifier* m_frameNotifier = nullptr;
    bool m_modal = false;
};
