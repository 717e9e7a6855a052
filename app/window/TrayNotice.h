#pragma once
// The tray icon's balloon as this desktop shows it: the kit's notification
// panel with the balloon's title and text, at the bottom-right corner of
// the primary monitor's work area, above every window and never taking the
// focus. It goes when clicked closed, after kShowMs, when the next balloon
// replaces it or when an empty balloon clears it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Types.h"

class CTQNotificationPanel;
class IToolbarMetrics;

class CTrayNotice {
public:
    static constexpr int kShowMs = 10000;
    // The notice keeps this far from the work area's edges, in units.
    static constexpr float kMarginUnits = 0.25f;

    CTrayNotice();
    ~CTrayNotice();
    CTrayNotice(const CTrayNotice&) = delete;
    CTrayNotice& operator=(const CTrayNotice&) = delete;

    // owner: the window the notice belongs to (it shows also while the
    // owner is hidden). Empty title and text only clear. False when the
    // notice could not be made.
    bool Show(const IToolbarMetrics& metrics, HWND owner, const std::string& title, const std::string& text,
              uint32_t infoFlags);
    void Clear();
    // The notice's window while it shows (null otherwise).
    HWND Window() const;
    // The panel's kind for the balloon's icon flags: 3 for an error, 2 for
    // a warning, 5 (the plain picture) for any other.
    static int KindOf(uint32_t infoFlags);

private:
    std::unique_ptr<CTQNotificationPanel> m_panel;
    bool m_gone = false;  // the panel asked to go: hidden, deleted at the next change
};
