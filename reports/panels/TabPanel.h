#pragma once
// The base of the panels that show an archive page under a frame's study
// strip (the report and transcription panels): the page-load poll's timer,
// its count and its deadline. A panel that goes, or whose page stops
// loading, stops the poll first, so that no tick reaches a panel whose page
// or report has gone.
#include <cstdint>

#include "platform/WindowObject.h"

class CTabPanel : public CWindowObject {
public:
    // The poll's timer id on the panel's window.
    static constexpr UINT_PTR kPollTimer = 1;

    CTabPanel() = default;
    ~CTabPanel() override;
    CTabPanel(const CTabPanel&) = delete;
    CTabPanel& operator=(const CTabPanel&) = delete;

    // Kills the poll's timer when one runs; the poll's count and deadline stay.
    virtual void StopPagePoll();
    bool PagePollRunning() const { return m_pollTimer != 0; }
    unsigned PollCount() const { return m_pollCount; }

protected:
    // Starts the next tick of the poll on the panel's window (`ms` from now).
    void StartPagePollTimer(unsigned ms);

    UINT_PTR m_pollTimer = 0;
    unsigned m_pollCount = 0;
    // Whole seconds of the clock, modulo 2^32.
    uint32_t m_deadline = 0;
};
