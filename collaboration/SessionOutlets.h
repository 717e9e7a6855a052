#pragma once
// The outlets that mirror a session's viewer state. Each is registered with
// the connection from the start, so its frames are taken by their own id;
// what they mirror (studies, settings, monitors, pointers, panels) comes
// with their own pages. Until then an outlet takes its frames and changes
// nothing, except the feature outlet's frame of the initial state's end.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "stream/CollabOutlet.h"

class CCollabSession;
class CGridCollection;
class CImagePanel;

// What the feature outlet needs of the program (implemented in app/program).
class IFeatureOutletHost {
public:
    virtual ~IFeatureOutletHost() = default;
    // The grid whose cells panel descriptions name; null without.
    virtual CGridCollection* Grid() = 0;
    virtual CImagePanel* ActiveImagePanel() = 0;
    virtual void SetActiveImagePanel(CImagePanel* panel) = 0;
};

// An outlet whose frames change nothing yet.
class CMirrorOutlet final : public CCollabOutlet {
public:
    CMirrorOutlet(CCollabConnection& connection, uint8_t id) : CCollabOutlet(connection), m_id(id) {}
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t*, uint32_t, int) override { ++received; }
    int received = 0;

private:
    uint8_t m_id;
};

// The feature outlet (id 7): the frame of the initial state's start and
// end ("appinitend" completes a newcomer's initial state) and the active
// image panel ("activeimage").
class CFeatureOutlet final : public CCollabOutlet {
public:
    CFeatureOutlet(CCollabConnection& connection, CCollabSession& session)
        : CCollabOutlet(connection), m_session(session) {}
    uint8_t GetOutletId() const override { return 7; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;
    // The initial state this viewer sends a newcomer, inside its batch.
    void SendFullState();
    void SendAppInitEnd();
    // The active image panel's description to the members.
    void SendActiveImage();
    void SetHost(IFeatureOutletHost* host) { m_host = host; }
    // A played-back recording reached its initial state's end (the
    // bookmark it came from is used up).
    std::function<void()> onPlaybackEnd;

private:
    void OnActiveImage(std::string_view cursor);
    IFeatureOutletHost* m_host = nullptr;
    void SendWord(const char* word);
    CCollabSession& m_session;
};
