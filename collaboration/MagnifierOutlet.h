#pragma once
// The magnifier outlet (id 14): the holder's active magic glass on every
// member: shown or hidden, its size, its zoom and where it stands (over an
// image point of a tile, so that each member's glass covers the same part
// of the image whatever its zoom and pan).

#include <cstdint>
#include <string>
#include <string_view>

#include "collaboration/CardPanelOutlet.h"
#include "stream/CollabOutlet.h"

class CMagnifierWindow;

// The program's glasses as the outlet sees them (implemented in app/program).
class IMagnifierOutletHost {
public:
    virtual ~IMagnifierOutletHost() = default;
    // The active glass; null when there is none.
    virtual CMagnifierWindow* ActiveMagnifier() = 0;
    // The glasses linked to the active one take its zoom.
    virtual void SetLinkedMagnifierZoom(double zoom) { (void)zoom; }
    // A glass for the holder's, opened here when this viewer has none.
    virtual CMagnifierWindow* OpenMagnifier() { return nullptr; }
    // The monitors a glass that stands over no image is placed on (none:
    // the glass's place does not travel).
    virtual SCardMonitors Monitors() { return {}; }
};

class CMagnifierOutlet final : public CCollabOutlet {
public:
    static constexpr double kMinZoom = 1.0, kMaxZoom = 20.0;

    explicit CMagnifierOutlet(CCollabConnection& connection) : CCollabOutlet(connection) {}
    uint8_t GetOutletId() const override { return 14; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    void SetHost(IMagnifierOutletHost* host) { m_host = host; }

    void SendShow();
    void SendPosition();
    void SendSize();
    void SendZoom();
    void SendNoDraw();
    void SendFullState();
    // Link-up keeps the zoom, link-down gives it back.
    void OnSessionStart();
    void OnSessionEnd();
    void OnTakeControl();

    int ActiveMoves() const { return m_activeMoves; }
    double SavedZoom() const { return m_savedZoom; }
    // The position text of a glass: "t" over a tile showing an image, else
    // "w" with its place among the monitors; empty without either.
    std::string PositionText();

private:
    void OnShow(std::string_view text);
    void OnPosition(std::string_view text);
    void OnSize(std::string_view text);
    void OnZoom(std::string_view text);
    void ShowIfActive(CMagnifierWindow& window);

    IMagnifierOutletHost* m_host = nullptr;
    std::string m_tileDescription;
    double m_savedZoom = 1.0;
    int m_activeMoves = 1;
};
