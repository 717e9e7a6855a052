#pragma once
// The application's side of the widget kit's services: the kit's modal
// windows (message boxes, floating dialogs) run inside the application's
// modal bracket, and the shapes the kit and the grid ask for come from the
// application's cursor table.

#include <functional>

#include "commands/CommandWidgetServices.h"

class CModalManager;

class CAppWidgetServices final : public CCommandWidgetServices {
public:
    explicit CAppWidgetServices(CModalManager& modal) : m_modal(modal) {}
    void BeginModalWindow(HWND window, HWND owner, int dialogId) override;
    void EndModalWindow(HWND window) override;
    // Through CModalManager: the window becomes one of the application's
    // modal dialogs for the time of the run.
    int RunModalWindow(IKitModalWindow& window) override;
    int RunFloatingPopup(IKitModalWindow& window) override;
    // With nobody at the screen to answer (a snapshot run, a viewer started
    // unattended) a kit window's run ends at once with Cancel instead of
    // waiting for ever; the boxes take their default answers before they
    // come here.
    void SetUnattended(bool unattended) { m_unattended = unattended; }
    bool IsUnattended() const { return m_unattended; }
    // Told on the user-interface thread as each kit window's loop starts
    // (whoever watches the screen, such as the program's tests, hears of it
    // and may answer the window as a user would).
    std::function<void(IKitModalWindow&)> onRun;
    // Told likewise as a kit window shows without a loop of its own.
    std::function<void(IKitModalWindow&)> onModeless;
    void ModelessWindowShown(IKitModalWindow& window) override {
        if (onModeless) onModeless(window);
    }
    // show(entry) makes the table's entry the pointer's shape; until the
    // table is loaded (with the frames) the pointer keeps its shape.
    void SetCursorTable(std::function<void(int)> show) { m_showCursor = std::move(show); }
    void SetCursorEntry(int index) override {
        if (m_showCursor) m_showCursor(index);
    }
    // The program's redraw batch: whether a window waits for its end (none
    // set: no window ever does).
    void SetBatchQuery(std::function<bool(HWND)> query) { m_inBatch = std::move(query); }
    bool IsWindowInBatchUpdate(HWND window) override { return m_inBatch && m_inBatch(window); }

private:
    CModalManager& m_modal;
    std::function<void(int)> m_showCursor;
    std::function<bool(HWND)> m_inBatch;
    bool m_unattended = false;
};
