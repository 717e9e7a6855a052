/*
 * Declares a base class that frames and sends records, six subclasses that each run one exchange,
 * and the outlet that owns them and routes incoming records by object id. A subclass keeps this
 * viewer's side of its exchange in plain integer flags, while each peer's side is kept in
 * CCollabPeer. Peer changes reach the objects through virtual hooks: OnPeerRemoved expects the
 * leaver to be still in the list, AfterPeerRemoved expects it gone. Objects reach the session
 * through the outlet, so they must not outlive it.
 */
#pragma once
// The protocol outlet (id 6): the session's small agreements as binary
// records [object id]["y" request / "n" answer]["y" known / "n" unknown]
// [int32 counter][value...]. Six objects: who holds control, how many
// monitors the session shares, each viewer's cursor colour, which peer sends
// a newcomer the initial state, a newcomer's activation, and the member a
// viewer joining by name asks for approval.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/CollabOutlet.h"

class CCollabSession;
struct CCollabPeer;
class CProtocolOutlet;

// The peer hooks and Reset do nothing by default, so a subclass overrides only those its exchange
// depends on. Copying is disabled because an object is tied to its outlet by reference and known
// there by address.
class CProtocolObject {
public:
    CProtocolObject(CProtocolOutlet& outlet, uint8_t id);
    virtual ~CProtocolObject() = default;
    CProtocolObject(const CProtocolObject&) = delete;
    CProtocolObject& operator=(const CProtocolObject&) = delete;

    virtual void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t valueLength,
                          int sender) = 0;
    uint8_t GetObjectId() const { return m_id; }
    virtual void OnPeerJoined(CCollabPeer&) {}
    virtual void OnPeerRemoved(CCollabPeer&) {}
    virtual void AfterPeerRemoved() {}
    virtual void Reset() {}

    // Names the current round. Control, monitor, initial-state and activation rounds advance it at
    // the start and check the echoed number before taking a value answer. Colour and join-active
    // never advance it and do not compare it.
    int counter = 0;

protected:
    // [id][request][known "y"][counter][value]; no target: to all.
    void SendRecord(const uint8_t* value, uint32_t n, int recordCounter, bool isRequest, const int* target,
                    int loopBack = 0);
    void SendValue(uint8_t value, int recordCounter, bool isRequest, const int* target, int loopBack = 0) {
        SendRecord(&value, 1, recordCounter, isRequest, target, loopBack);
    }
    void SendUnknown(int recordCounter, int target);
    void Advance() { counter = counter == -1 ? 0 : counter + 1; }
    CCollabSession& Session();
    CProtocolOutlet& m_outlet;

private:
    uint8_t m_id;
};

class CProtocolControl final : public CProtocolObject {
public:
    // How long the holder's reader may think about handing control over.
    static constexpr int kAskHolderMs = 30000;
    explicit CProtocolControl(CProtocolOutlet& outlet) : CProtocolObject(outlet, 0) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    void AfterPeerRemoved() override;
    // Only the flags are cleared. A late grant still does nothing, since CheckAllGranted returns
    // when requesting is 0.
    void Reset() override { hasControl = requesting = 0; }
    void RequestControl();
    void TakeControl();
    void CheckAllGranted();
    int hasControl = 0;
    int requesting = 0;
};

class CProtocolMonitor final : public CProtocolObject {
public:
    explicit CProtocolMonitor(CProtocolOutlet& outlet) : CProtocolObject(outlet, 1) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    void OnPeerRemoved(CCollabPeer& peer) override;
    void AfterPeerRemoved() override;
    // Advancing the counter makes answers to the interrupted round stale, even if a new one begins
    // before they arrive. The agreed sharedMonitorCount is kept.
    void Reset() override {
        Advance();
        negotiating = 0;
        m_restart = false;
    }
    void StartMonitorExchange();
    void Conclude();
    int negotiating = 0;
    // The number the session agreed on; 0 before any.
    int sharedMonitorCount = 0;

private:
    // Carries the decision from OnPeerRemoved to AfterPeerRemoved, because a round started while
    // the leaver is still listed would wait for its answer.
    bool m_restart = false;
};

class CProtocolColor final : public CProtocolObject {
public:
    explicit CProtocolColor(CProtocolOutlet& outlet) : CProtocolObject(outlet, 2) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    // The leaver may have been the last peer whose colour was awaited.
    void AfterPeerRemoved() override { PickColour(); }
    void Reset() override {
        active = 0;
        myColour = -1;
    }
    void StartColourExchange();
    void SendMyColour(const int* target);
    void PickColour();
    static int FindColourByName(const std::string& name);
    int LeastUsedColour();
    // Set from the start of the exchange until Reset, not just while answers are awaited. While it
    // is 0, colour questions are answered as unknown.
    int active = 0;
    // An index into kCursorColourNames, or -1 until a colour is picked.
    int myColour = -1;
};

class CProtocolInit final : public CProtocolObject {
public:
    explicit CProtocolInit(CProtocolOutlet& outlet) : CProtocolObject(outlet, 3) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    void OnPeerRemoved(CCollabPeer& peer) override;
    void AfterPeerRemoved() override {
        if (asking) Decide();
    }
    void Reset() override { asking = peerLeft = retries = 0; }
    void StartInitQuery(int retryCount);
    void Decide();
    int asking = 0;
    // Set when a peer that had been asked leaves during the query, and cleared by each new query.
    // Without it, a round that found no source is not repeated.
    int peerLeft = 0;
    int retries = 0;
};

class CProtocolActivated final : public CProtocolObject {
public:
    explicit CProtocolActivated(CProtocolOutlet& outlet) : CProtocolObject(outlet, 4) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    void AfterPeerRemoved() override { CheckAll(); }
    // Clearing finalSent means that an announcement still on its way back cannot establish a
    // session after the reset.
    void Reset() override { announcing = finalSent = 0; }
    void Announce();
    void CheckAll();
    int announcing = 0;
    // This viewer sent its own final announcement (and awaits it back).
    int finalSent = 0;
};

class CProtocolJoinActive final : public CProtocolObject {
public:
    explicit CProtocolJoinActive(CProtocolOutlet& outlet) : CProtocolObject(outlet, 5) {}
    void OnRecord(bool isRequest, bool known, int counter, const uint8_t* value, uint32_t n, int sender) override;
    void OnPeerJoined(CCollabPeer& peer) override;
    void AfterPeerRemoved() override { CheckJoin(); }
    void Reset() override { asking = 0; }
    void StartJoinActive();
    void CheckJoin();
    int asking = 0;
};

class CProtocolOutlet final : public CCollabOutlet {
public:
    CProtocolOutlet(CCollabConnection& connection, CCollabSession& session);
    uint8_t GetOutletId() const override { return 6; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;

    CCollabSession& Session() { return m_session; }
    const std::vector<std::unique_ptr<CProtocolObject>>& Objects() const { return m_objects; }
    void Register(std::unique_ptr<CProtocolObject> object);

    // Typed shortcuts to objects owned by m_objects, set once in the constructor and not to be
    // deleted through.
    CProtocolControl* control = nullptr;
    CProtocolMonitor* monitor = nullptr;
    CProtocolColor* colour = nullptr;
    CProtocolInit* init = nullptr;
    CProtocolActivated* activated = nullptr;
    CProtocolJoinActive* joinActive = nullptr;

private:
    CCollabSession& m_session;
    // Searched from the front for a matching id, so of two objects registered under the same id
    // only the first would receive records.
    std::vector<std::unique_ptr<CProtocolObject>> m_objects;
};
