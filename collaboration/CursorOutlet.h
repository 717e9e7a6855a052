#pragma once
// The cursor outlet (id 5): the other readers' mouse pointers, drawn as
// small icons in each reader's session colour over this viewer's grid
// pages. Each peer's positions arrive about once a second as one batch and
// are replayed in ten steps a tenth of a second apart, so that a pointer
// glides instead of jumping. This viewer's own pointer is sampled on the
// step tick while it is over a grid page and sent once a second.
//
// The outlet owns a hidden window whose two timers only post connection
// commands (5: send, 4: step), so the work runs in the connection's order
// with received frames.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "platform/WindowObject.h"
#include "stream/CollabOutlet.h"

class CCollabSession;
class CGridCollection;
class CGridPage;
class CTileView;

// A ring of at most `capacity` texts; a full ring overwrites its oldest.
class CTextRing {
public:
    explicit CTextRing(int capacity = 30) { Reset(capacity); }
    void Reset(int capacity);
    void Push(std::string text);
    // The oldest text; empty when the ring is empty.
    std::string Pop();
    int Count() const { return m_count; }
    int Capacity() const { return int(m_texts.size()); }
    void Clear() { m_count = 0; }

private:
    std::vector<std::string> m_texts;
    int m_newest = -1;
    int m_count = 0;
};

// The pointer of one peer as this viewer shows it.
struct CPeerCursor {
    CTextRing received{30};
    // The replay step of the current batch (10 and above: done) and how many
    // of its records were taken from the ring.
    int step = 10;
    int consumed = 0;
    int visible = 0;
    // The index of the grid page (as CGridCollection::GetPage counts) and
    // the icon's rectangle in that page window's client coordinates.
    int page = 0;
    POINT position{};
    RECT area{};
    int redraw = 0;
    // After the session's link went down; not drawn.
    int suppressed = 0;
};

// What the outlet needs of the program around it.
class ICursorOutletHost {
public:
    virtual ~ICursorOutletHost() = default;
    virtual CGridCollection* Grid() = 0;
    // The small-icon size on the monitor of a window (the pointer's size).
    virtual SIZE SmallIconSize(HWND window) {
        (void)window;
        return SIZE{16, 16};
    }
};

class CCursorOutlet final : public CCollabOutlet {
public:
    static constexpr int kRingCapacity = 30;
    static constexpr UINT_PTR kSendTimer = 0, kStepTimer = 1;
    static constexpr UINT kSendPeriodMs = 1000, kStepPeriodMs = 100;

    CCursorOutlet(CCollabConnection& connection, CCollabSession& session);
    ~CCursorOutlet() override;
    uint8_t GetOutletId() const override { return 5; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    // False when the hidden window could not be made.
    bool CreateWindowForTimers();
    HWND TimerWindow() const;
    void SetHost(ICursorOutletHost* host) { m_host = host; }

    void StartTimers();
    void StopTimers();
    bool StepTimerRunning() const { return m_stepTimer != 0; }
    // Connection command 5 (once a second) and 4 (every 100 ms).
    void SendQueued();
    void StepPeerCursors();

    // Where this viewer's pointer is now, as a record ("i", "v"; empty
    // when it is not over an image or an empty cell of a shown page).
    std::string DescribePointer();
    // Pushes the pointer's record when it changed since the last one.
    void SamplePointer();
    CTextRing& Outgoing() { return m_outgoing; }

    // Draws the peers' pointers over one window of a grid page (a cell's
    // base panel or a tile view) into its device context; how many it drew.
    int DrawPeerCursors(HDC dc, HWND window);
    // The icon number of a colour index for a peer with or without control.
    static int PeerCursorIcon(int colour, bool hasControl);

    // A peer's pointer state; null for an unknown peer.
    CPeerCursor* FindCursor(int peerId);
    void ReceiveBatch(int peerId, std::string_view text);
    void Step(int peerId);
    // 0 hide, 1 show at `point` in the client coordinates of `pageWindow`,
    // -1 leave the pointer as it is.
    int ParseCursorRecord(std::string_view record, POINT& point, CGridPage*& page);

private:
    class CTimerWindow;
    // The page index of a shown page; -1 when it is not shown.
    int PageIndexOf(const CGridPage* page) const;
    // The shown page whose window holds `window`; null for none.
    CGridPage* PageHolding(HWND window, int& index) const;
    void ShowAt(CPeerCursor& cursor, POINT point, CGridPage* page);
    void InvalidateArea(const CPeerCursor& cursor);
    int ParseImageRecord(std::string_view text, POINT& point, CGridPage*& page);
    int ParseCellRecord(std::string_view text, POINT& point, CGridPage*& page);

    CCollabSession& m_session;
    ICursorOutletHost* m_host = nullptr;
    std::unique_ptr<CTimerWindow> m_window;
    CTextRing m_outgoing{kRingCapacity};
    int m_hidePending = 0;
    UINT_PTR m_sendTimer = 0, m_stepTimer = 0;
    std::map<int, CPeerCursor> m_cursors;
    std::string m_lastSampled;
};
