/*
 * Settles six small agreements between the viewers of a session by question and answer. OnReceive
 * picks the object by the record's first byte; that object answers the asker, or notes the answer
 * in its own field of the sender's CCollabPeer and tries to finish its round. A round marks the
 * asked peers 0 (pending) before value 0 goes out, then ends in a check method that returns early
 * while answers it needs are outstanding. Departures rerun that check or, for monitors, start the
 * round anew, so a peer that leaves without answering cannot hold a round up.
 */
#include "collaboration/ProtocolOutlet.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/MonitorOutlet.h"
#include "resources/StringTable.h"

namespace {

constexpr int kStrHandOver = 41698;

// Little-endian, so bytes 2C 01 00 00 give 300. Each byte is widened to unsigned before the shift,
// which keeps a top byte of 80 or more out of the sign bit of an int. The caller has to make sure
// that four bytes are there.
int32_t ReadInt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void AppendInt(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

}  // namespace

// ------------------------------------------------------------------ outlet

CProtocolOutlet::CProtocolOutlet(CCollabConnection& connection, CCollabSession& session)
    : CCollabOutlet(connection), m_session(session) {
    // The raw pointer is taken before the move, since the unique_ptr is null afterwards. It stays
    // valid while m_objects grows: the vector moves its unique_ptrs, not the objects they own.
    auto make = [this](auto object) {
        auto* raw = object.get();
        Register(std::move(object));
        return raw;
    };
    control = make(std::make_unique<CProtocolControl>(*this));
    monitor = make(std::make_unique<CProtocolMonitor>(*this));
    colour = make(std::make_unique<CProtocolColor>(*this));
    init = make(std::make_unique<CProtocolInit>(*this));
    activated = make(std::make_unique<CProtocolActivated>(*this));
    joinActive = make(std::make_unique<CProtocolJoinActive>(*this));
}

void CProtocolOutlet::Register(std::unique_ptr<CProtocolObject> object) { m_objects.push_back(std::move(object)); }

void CProtocolOutlet::OnReceive(const uint8_t* body, uint32_t length, int sender) {
    if (!body || length < 2) return;
    // The header is 7 bytes: id, two flags and a 4-byte counter. Two bytes are enough to tell
    // which object is meant and whether an answer is due; a record for a registered object that is
    // shorter than 7 is dropped without a reply. A flag byte other than 'y' counts as 'n'.
    const uint8_t id = body[0];
    const bool isRequest = body[1] == 'y';
    for (const auto& object : m_objects) {
        if (object->GetObjectId() != id) continue;
        if (length < 7) return;
        object->OnRecord(isRequest, body[2] == 'y', ReadInt(body + 3), body + 7, length - 7, sender);
        return;
    }
    // An object this viewer does not have: the asker learns so.
    if (!isRequest) return;
    // Only requests get this far. Replying to answers as well could have two viewers without the
    // object send "unknown" back and forth. The asker's counter is echoed so that it can match the
    // reply to its round, or 0 if the record was too short to hold one.
    std::vector<uint8_t> reply{id, 'n', 'n'};
    AppendInt(reply, length >= 7 ? ReadInt(body + 3) : 0);
    const int target = sender;
    Send(reply.data(), int(reply.size()), &target, 0);
}

// ------------------------------------------------------------------ object base

CProtocolObject::CProtocolObject(CProtocolOutlet& outlet, uint8_t id) : m_outlet(outlet), m_id(id) {}

CCollabSession& CProtocolObject::Session() { return m_outlet.Session(); }

void CProtocolObject::SendRecord(const uint8_t* value, uint32_t n, int recordCounter, bool isRequest,
                                 const int* target, int loopBack) {
    // The third byte is fixed at 'y' here; the 'n' form, which has no value after the counter, is
    // built by SendUnknown. An empty value gives a bare 7-byte record, which the receiving objects
    // ignore.
    std::vector<uint8_t> record{m_id, uint8_t(isRequest ? 'y' : 'n'), 'y'};
    AppendInt(record, recordCounter);
    if (value && n) record.insert(record.end(), value, value + n);
    m_outlet.Send(record.data(), int(record.size()), target, loopBack);
}

void CProtocolObject::SendUnknown(int recordCounter, int target) {
    std::vector<uint8_t> record{m_id, 'n', 'n'};
    AppendInt(record, recordCounter);
    m_outlet.Send(record.data(), int(record.size()), &target, 0);
}

// ------------------------------------------------------------------ control

void CProtocolControl::RequestControl() {
    if (hasControl) return;
    CCollabPeerList& peers = Session().Peers();
    // With nobody active to ask, no answer would ever arrive to complete the request, so control
    // is taken at once.
    if (peers.CountActivePeers() == 0) {
        TakeControl();
        return;
    }
    // The new counter makes grants and refusals of an earlier request stale. Advancing, setting
    // requesting and clearing the answers all come before the send, so that any answer finds the
    // round ready.
    Advance();
    requesting = 1;
    for (const auto& peer : peers.Peers())
        if (peer->active) peer->controlAnswer = 0;
    SendValue(0, counter, true, nullptr);
}

void CProtocolControl::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                                int sender) {
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    // Before this viewer has joined it can neither grant nor refuse, but it still takes in
    // announcements (value 4), so it knows who holds control by the time it is in.
    if (app.state != CAppOutlet::kJoined && !(known && n >= 1 && value[0] == 4)) {
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    if (!known) {
        // A peer without control hand-over cannot grant it.
        if (requesting && recordCounter == counter) requesting = 0;
        return;
    }
    if (n == 0) return;
    const uint8_t v = value[0];
    // Grants and refusals count only for the current request. Requests (0) and announcements (4)
    // carry the sender's own counter, which has no relation to this one, so they must not be
    // compared.
    if ((v == 1 || v == 2) && recordCounter != counter) return;
    switch (v) {
    case 0: {
        if (!isRequest) return;
        bool refuse = false;
        if (hasControl && (app.playbackCount > 0 || session.Host().CalibrationToolOpen())) {
            // With viewers 3 and 5 asking at once, 5 sees 3 < 5 and refuses, while 3 sees that 5
            // is not lower and goes on to grant. Exactly one request survives because both sides
            // apply the same comparison.
            refuse = true;
        } else if (requesting && sender < app.myPeerId) {
            // Of two requests at once, the higher peer id wins.
            refuse = true;
        } else if (hasControl) {
            // Control moves only when the reader who holds it agrees.
            CCollabPeer* peer = session.Peers().FindPeer(sender);
            const std::string who = peer && !peer->name.empty() ? peer->name : "User " + std::to_string(sender);
            char text[1024];
            std::snprintf(text, sizeof text, std::string(LoadStringText(kStrHandOver)).c_str(), who.c_str());
            refuse = !session.Host().AskYesNo(text, kAskHolderMs);
        }
        if (!refuse) {
            // Control is given up before the grant is sent, so the new holder's announcement is
            // not turned away by the hasControl test under value 4. Clearing requesting also
            // withdraws this viewer's own request when it loses to a higher id.
            hasControl = 0;
            requesting = 0;
        }
        const int target = sender;
        SendValue(refuse ? 2 : 1, recordCounter, false, &target);
        return;
    }
    case 1:
        if (CCollabPeer* peer = session.Peers().FindPeer(sender)) peer->controlAnswer = 1;
        CheckAllGranted();
        return;
    case 2:
        if (CCollabPeer* peer = session.Peers().FindPeer(sender)) peer->controlAnswer = 2;
        requesting = 0;
        return;
    case 4:
        // Control was handed over by this viewer before anyone announces
        // it; a holder keeps it against an announcement it never granted.
        if (hasControl) return;
        session.Peers().SetControlHolder(sender);
        session.Host().SessionChanged();
        return;
    default:
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
}

// controlAnswer is 0 while pending, 1 for a grant, 2 for a refusal and -1 for a peer that joined
// after the question went out. Newcomers do not block the request, except one marked as the
// holder, whose explicit grant is still needed.
void CProtocolControl::CheckAllGranted() {
    if (!requesting) return;
    for (const auto& peer : Session().Peers().Peers()) {
        if (!peer->active) continue;
        if (peer->controlAnswer != 1 && peer->controlAnswer != -1) return;
        // The holder's own grant is what moves control.
        if (peer->hasControl && peer->controlAnswer != 1) return;
    }
    TakeControl();
}

void CProtocolControl::TakeControl() {
    // While the connection is holding, the request is dropped rather than postponed; the reader
    // has to ask again.
    if (Session().Connection().Holding()) {
        requesting = 0;
        return;
    }
    hasControl = 1;
    requesting = 0;
    SendValue(4, counter, false, nullptr);
    Session().App().ShowControlHolder();
}

void CProtocolControl::OnPeerJoined(CCollabPeer& peer) {
    peer.controlAnswer = -1;
    // A newcomer missed the original announcement, so the holder repeats it to that peer alone.
    if (hasControl) {
        const int target = peer.id;
        SendValue(4, counter, false, &target);
    }
}

void CProtocolControl::AfterPeerRemoved() {
    // The peer that left may have been the last one pending, and no further record would then
    // arrive to trigger the check.
    if (requesting) CheckAllGranted();
}

// ------------------------------------------------------------------ monitors

void CProtocolMonitor::StartMonitorExchange() {
    if (Session().App().state != CAppOutlet::kJoined) return;
    Advance();
    negotiating = 1;
    CCollabPeerList& peers = Session().Peers();
    if (peers.CountActivePeers() == 0) {
        Conclude();
        return;
    }
    for (const auto& peer : peers.Peers())
        if (peer->active) peer->monitorState = 0;
    SendValue(0, counter, true, nullptr);
}

void CProtocolMonitor::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                                int sender) {
    CCollabSession& session = Session();
    if (session.App().state != CAppOutlet::kJoined) {
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    CCollabPeer* peer = session.Peers().FindPeer(sender);
    if (!known) {
        // A peer that does not know this exchange is left out of the minimum instead of being
        // waited for.
        if (negotiating && recordCounter == counter && peer) {
            peer->monitorState = -1;
            Conclude();
        }
        return;
    }
    if (n == 0) return;
    switch (value[0]) {
    case 0: {
        if (!isRequest) return;
        std::vector<uint8_t> answer{1};
        AppendInt(answer, session.Host().MonitorCount());
        const int target = sender;
        SendRecord(answer.data(), uint32_t(answer.size()), recordCounter, false, &target);
        return;
    }
    case 1:
        if (recordCounter != counter || !negotiating || !peer) return;
        // The peer counts as settled even if its answer is too short. A usable one has 5 bytes,
        // the value byte and a 4-byte count, and only then is the state raised to 1.
        peer->monitorState = -1;
        if (n >= 5) {
            peer->monitorCount = ReadInt(value + 1);
            peer->monitorState = 1;
        }
        Conclude();
        return;
    case 2:
        if (n >= 5) {
            sharedMonitorCount = ReadInt(value + 1);
            Session().Monitor().SetSharedMonitorCount(sharedMonitorCount);
        }
        return;
    default:
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
}

// Takes the smallest count among this viewer and the peers that answered, once no active peer is
// at state 0. With 3 monitors here and answers of 2 and 4, the session shares 2. An answer below 1
// is discarded, so a peer reporting 0 does not pull the result down.
void CProtocolMonitor::Conclude() {
    if (!negotiating) return;
    CCollabSession& session = Session();
    int minimum = session.Host().MonitorCount();
    for (const auto& peer : session.Peers().Peers()) {
        if (!peer->active) continue;
        if (peer->monitorState == 1 && peer->monitorCount < 1) peer->monitorState = -1;
        if (peer->monitorState == 0) return;
        if (peer->monitorState == 1) minimum = std::min(minimum, peer->monitorCount);
    }
    negotiating = 0;
    // The peers' counts are already 1 or more here; this guards against the host's own count being
    // lower.
    const int result = std::max(minimum, 1);
    sharedMonitorCount = result;
    session.Monitor().SetSharedMonitorCount(result);
    std::vector<uint8_t> announce{2};
    AppendInt(announce, result);
    SendRecord(announce.data(), uint32_t(announce.size()), counter, false, nullptr);
}

void CProtocolMonitor::OnPeerJoined(CCollabPeer& peer) {
    peer.monitorState = -1;
    peer.monitorCount = 0;
}

// The leaver is still in the list, hence the test against &peer. Each remaining viewer drops its
// round and only the one with the lowest id starts again: if 2 leaves 5 and 7, viewer 5 restarts
// and 7 returns when it finds 5. Without that choice every viewer would open a competing round.
void CProtocolMonitor::OnPeerRemoved(CCollabPeer& peer) {
    if (!peer.active) return;
    negotiating = 0;
    const int me = Session().App().myPeerId;
    for (const auto& other : Session().Peers().Peers())
        if (other.get() != &peer && other->active && other->id < me) return;
    // The lowest id left agrees the count again, once the peer is gone.
    m_restart = true;
}

void CProtocolMonitor::AfterPeerRemoved() {
    if (!m_restart) return;
    // Cleared before the call so that one departure leads to one new exchange.
    m_restart = false;
    StartMonitorExchange();
}

// ------------------------------------------------------------------ colours

int CProtocolColor::FindColourByName(const std::string& name) {
    for (int i = 0; i < kCursorColourCount; ++i)
        if (name == kCursorColourNames[size_t(i)]) return i;
    return -1;
}

// Counts this viewer's colour and those of the active peers. The strict comparison settles ties on
// the lowest index: counts 1, 0, 0 give colour 1. Out-of-range colours, including -1 for none yet,
// are skipped so they cannot index outside the array.
int CProtocolColor::LeastUsedColour() {
    int count[kCursorColourCount] = {};
    if (myColour >= 0 && myColour < kCursorColourCount) ++count[myColour];
    for (const auto& peer : Session().Peers().Peers())
        if (peer->active && peer->colour >= 0 && peer->colour < kCursorColourCount) ++count[peer->colour];
    int best = 0;
    for (int i = 1; i < kCursorColourCount; ++i)
        if (count[i] < count[best]) best = i;
    return best;
}

void CProtocolColor::StartColourExchange() {
    CCollabSession& session = Session();
    if (session.App().state != CAppOutlet::kJoined) return;
    active = 1;
    myColour = -1;
    bool ask = false;
    for (const auto& peer : session.Peers().Peers()) {
        // Only members who were there first are waited for, since they may already hold colours
        // this viewer should avoid. If there are none, it picks immediately.
        if (peer->active && peer->presentBeforeMe) {
            peer->colourState = 0;
            ask = true;
        }
    }
    if (!ask)
        PickColour();
    else
        SendValue(0, counter, true, nullptr);
}

void CProtocolColor::SendMyColour(const int* target) {
    // A question that arrives before this viewer has a colour gets no direct reply. PickColour
    // later sends the choice to all, and that serves the asker as its answer.
    if (myColour < 0) return;
    std::vector<uint8_t> value{1};
    const char* name = kCursorColourNames[size_t(myColour)];
    // The colour travels as its name with the terminating zero, not as a table index, so the
    // receiver looks it up in its own table.
    value.insert(value.end(), name, name + std::strlen(name) + 1);
    SendRecord(value.data(), uint32_t(value.size()), counter, false, target);
}

void CProtocolColor::PickColour() {
    // Runs after each answer and each departure, but chooses once: a colour already set ends it. A
    // peer still at state 0 has a colour not known here yet, and choosing now could duplicate it.
    if (!active || myColour >= 0) return;
    for (const auto& peer : Session().Peers().Peers())
        if (peer->active && peer->colourState != 1 && peer->colourState != -1) return;
    myColour = LeastUsedColour();
    SendMyColour(nullptr);
}

void CProtocolColor::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                              int sender) {
    CCollabSession& session = Session();
    if (!active) {
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    if (!known) {
        if (CCollabPeer* peer = session.Peers().FindPeer(sender)) peer->colourState = -1;
        PickColour();
        return;
    }
    if (n == 0) return;
    if (value[0] == 0 && isRequest) {
        const int target = sender;
        SendMyColour(&target);
        return;
    }
    if (value[0] == 1) {
        CCollabPeer* peer = session.Peers().FindActivePeer(sender);
        if (!peer) return;
        const char* text = reinterpret_cast<const char*>(value + 1);
        // The search for the terminator is bounded by the n - 1 bytes after the value byte, so a
        // name sent without its zero is still read within the record.
        const size_t textLength = n > 1 ? strnlen(text, n - 1) : 0;
        if (textLength == 0) {
            peer->colourState = -1;
        } else {
            const int entry = FindColourByName(std::string(text, textLength));
            // A name missing from this table still gets the peer a cursor colour, the one least
            // used here. The peer counts as answered either way, so the pick can go ahead.
            peer->colour = entry >= 0 ? entry : LeastUsedColour();
            if (peer->cursorVisible) peer->cursorRedraw = true;
            peer->colourState = 1;
        }
        PickColour();
        return;
    }
    if (isRequest) SendUnknown(recordCounter, sender);
}

void CProtocolColor::OnPeerJoined(CCollabPeer& peer) {
    if (active) peer.colourState = -1;
}

// ------------------------------------------------------------------ initial-state source

void CProtocolInit::StartInitQuery(int retryCount) {
    Advance();
    asking = 1;
    peerLeft = 0;
    // retries is the number of questions that may go out. With 2, the first question leaves it at
    // 2, a repeat at 1, and a further repeat at 0 sends nothing: Decide then runs with peerLeft
    // cleared and drops the session unless a source turned up.
    retries = retryCount;
    CCollabPeerList& peers = Session().Peers();
    if (retries != 0 && peers.Count() > 0) {
        for (const auto& peer : peers.Peers())
            if (peer->active) peer->initState = 0;
        SendValue(0, counter, true, nullptr, 1);
    } else {
        Decide();
    }
}

void CProtocolInit::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                             int sender) {
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    if (!known) {
        if (CCollabPeer* peer = session.Peers().FindPeer(sender)) peer->initState = -1;
        Decide();
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    if (n == 0) return;
    const uint8_t v = value[0];
    if (v == 0 && isRequest) {
        // StartInitQuery sends with loopBack 1, so the question also returns here. Every peer
        // active by then is marked pending, including those that became active after the question
        // was sent.
        if (sender == app.myPeerId) {
            if (asking && recordCounter == counter)
                for (const auto& peer : session.Peers().Peers())
                    if (peer->active) peer->initState = 0;
            return;
        }
        const int target = sender;
        // Values 1 and 2 offer this viewer as a source and are followed by an order number, sent
        // as 0. Values 3 and 4 say that it cannot supply the state now; of these, only 3 can lead
        // the asker to try again.
        if (app.initState == 3 || app.initState == 4) {
            std::vector<uint8_t> answer{uint8_t(app.initState == 3 ? 1 : 2)};
            AppendInt(answer, 0);
            SendRecord(answer.data(), uint32_t(answer.size()), recordCounter, false, &target);
        } else {
            SendValue(app.initState == 1 ? 3 : 4, recordCounter, false, &target);
        }
        return;
    }
    if ((v == 1 || v == 2) && !isRequest) {
        if (recordCounter != counter || !asking) return;
        CCollabPeer* peer = session.Peers().FindActivePeer(sender);
        if (!peer) return;
        if (n >= 5) {
            peer->initState = v;
            peer->initOrder = ReadInt(value + 1);
        } else {
            peer->initState = -1;
        }
        Decide();
        return;
    }
    if ((v == 3 || v == 4) && !isRequest) {
        if (recordCounter != counter || !asking) return;
        if (CCollabPeer* peer = session.Peers().FindActivePeer(sender)) peer->initState = v;
        Decide();
        return;
    }
    if (isRequest) SendUnknown(recordCounter, sender);
}

// The outcomes are tested in order. A candidate wins at once, even with other answers outstanding;
// otherwise any pending peer means waiting. A repeat needs three things together: an asked peer
// left, someone answered 3, and retries remain. Failing that, the session is dropped.
void CProtocolInit::Decide() {
    if (!asking) return;
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    CCollabPeerList& peers = session.Peers();
    if (peers.CountActivePeers() == 0) {
        asking = 0;
        app.DropSession(1);
        return;
    }
    CCollabPeer* candidate = nullptr;
    bool pending = false, answered3 = false;
    for (const auto& peer : peers.Peers()) {
        if (!peer->active) continue;
        // The highest order wins and, between equals, the peer that comes first in the list.
        if ((peer->initState == 1 || peer->initState == 2) && (!candidate || peer->initOrder > candidate->initOrder))
            candidate = peer.get();
        if (peer->initState == 0) pending = true;
        if (peer->initState == 3) answered3 = true;
    }
    if (candidate) {
        asking = 0;
        const int opener = app.openerPeerId;
        // The answers prove that a source exists, but the session's opener is preferred as long as
        // it is an active peer. The candidate is the fallback.
        app.AskInitState(opener != -1 && peers.FindActivePeer(opener) ? opener : candidate->id);
    } else if (pending) {
        return;
    } else if (peerLeft && answered3 && retries != 0) {
        StartInitQuery(retries - 1);
    } else {
        asking = 0;
        app.DropSession(1);
    }
}

void CProtocolInit::OnPeerJoined(CCollabPeer& peer) {
    // The value -2 means "not asked in this round". OnPeerRemoved relies on it: the departure of
    // such a peer is no ground for another query.
    peer.initState = -2;
    peer.initOrder = 0;
}

void CProtocolInit::OnPeerRemoved(CCollabPeer& peer) {
    if (asking && peer.initState != -2) peerLeft = 1;
}

// ------------------------------------------------------------------ activation

void CProtocolActivated::Announce() {
    Advance();
    announcing = 1;
    CCollabPeerList& peers = Session().Peers();
    if (peers.Count() > 0) {
        // Peers already settled at 1 or 2 keep their state, so a repeated announcement waits only
        // for those not heard from (-1) or that did not know the exchange (-2).
        for (const auto& peer : peers.Peers())
            if (peer->activatedState == -1 || peer->activatedState == -2) peer->activatedState = 0;
        SendValue(0, counter, true, nullptr);
    } else {
        CheckAll();
    }
}

void CProtocolActivated::CheckAll() {
    if (!announcing) return;
    for (const auto& peer : Session().Peers().Peers())
        if (peer->activatedState == 0) return;
    announcing = 0;
    finalSent = 1;
    // Value 1 tells the others that this viewer is active. The loopback matters as much: the join
    // completes only when this very record returns to OnRecord, so finalSent has to be set before
    // sending.
    SendValue(1, counter, false, nullptr, 1);
}

void CProtocolActivated::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                                  int sender) {
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    CCollabPeer* peer = session.Peers().FindPeer(sender);
    if (!known) {
        if (peer) peer->activatedState = -2;
        CheckAll();
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    if (n == 0) return;
    switch (value[0]) {
    case 0: {
        if (!isRequest) return;
        const int target = sender;
        // An answer of 1 does double duty at the asker: it settles this peer's state and marks it
        // active. An answer of 2 only settles it.
        SendValue(app.state == CAppOutlet::kJoined ? 1 : 2, recordCounter, false, &target);
        return;
    }
    case 1:
        if (sender == app.myPeerId) {
            // This viewer's own announcement came back: it is in. One it
            // never sent (a partner writing this viewer's id) lets nobody in.
            if (recordCounter == counter && finalSent && !app.AwaitingApproval()) {
                finalSent = 0;
                app.OnSessionEstablished();
            }
            return;
        }
        if (!peer) return;
        // The counter is not checked for this part, because another viewer's announcement carries
        // that viewer's own counter. A peer found active before this viewer has joined is noted as
        // present earlier, which decides whom the colour exchange asks.
        if (!peer->active) {
            peer->active = 1;
            peer->presentBeforeMe = app.state != CAppOutlet::kJoined ? 1 : 0;
        }
        if (announcing && recordCounter == counter) {
            peer->activatedState = 1;
            CheckAll();
        }
        return;
    case 2:
        if (announcing && recordCounter == counter && peer) {
            peer->activatedState = 2;
            CheckAll();
        }
        return;
    default:
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
}

void CProtocolActivated::OnPeerJoined(CCollabPeer& peer) {
    peer.activatedState = -1;
    peer.presentBeforeMe = 0;
}

// ------------------------------------------------------------------ join-active

void CProtocolJoinActive::StartJoinActive() {
    asking = 1;
    // Peers known to be active need no question and inactive ones are pending. CheckJoin therefore
    // runs first, and the question is sent only if it left asking set.
    for (const auto& peer : Session().Peers().Peers()) peer->joinActiveState = peer->active ? 1 : 0;
    CheckJoin();
    if (asking) SendValue(0, counter, true, nullptr);
}

// One active member is enough to go on, whatever the others answer. The wait ends in failure only
// when no peer is active and none is pending, which is at once if the list is empty.
void CProtocolJoinActive::CheckJoin() {
    if (!asking) return;
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    bool pending = false;
    for (const auto& peer : session.Peers().Peers()) {
        if (peer->active) {
            asking = 0;
            const int opener = app.openerPeerId;
            app.AskJoinApproval(opener != -1 && session.Peers().FindPeer(opener) ? opener : peer->id);
            return;
        }
        if (peer->joinActiveState == 0) pending = true;
    }
    if (pending) return;
    asking = 0;
    char text[1024];
    std::snprintf(text, sizeof text, std::string(LoadStringText(41072)).c_str(), app.requestedSessionName.c_str());
    app.EndJoinWait(false, text);
}

void CProtocolJoinActive::OnRecord(bool isRequest, bool known, int recordCounter, const uint8_t* value, uint32_t n,
                                   int sender) {
    CCollabSession& session = Session();
    CAppOutlet& app = session.App();
    CCollabPeer* peer = session.Peers().FindPeer(sender);
    if (!known) {
        if (asking && peer) {
            peer->joinActiveState = 2;
            CheckJoin();
        }
        if (isRequest) SendUnknown(recordCounter, sender);
        return;
    }
    if (n == 0) return;
    const uint8_t v = value[0];
    if (v == 0 && isRequest) {
        const int target = sender;
        if (app.state == CAppOutlet::kJoined) {
            // The opener's whole id follows the marked byte: one byte holds
            // only ids up to 127.
            std::vector<uint8_t> opener{uint8_t(0x80 | (app.openerPeerId & 0x7F))};
            // For opener 300 the first byte is 0x80 | 44 = 172, and the four bytes after it carry
            // 300 in full. A reader of the first byte alone would get 44.
            AppendInt(opener, app.openerPeerId);
            SendRecord(opener.data(), uint32_t(opener.size()), recordCounter, false, &target);
            // Sent after the opener record on purpose. The first of the two to arrive makes
            // CheckJoin choose whom to ask, and by then openerPeerId has to be set; the asker
            // ignores the second because asking is already 0.
            SendValue(1, recordCounter, false, &target);
        } else {
            SendValue(2, recordCounter, false, &target);
        }
        return;
    }
    if (asking && peer && !isRequest && (v == 1 || v == 2 || (v & 0x80))) {
        const int before = app.state != CAppOutlet::kJoined ? 1 : 0;
        if (v & 0x80) {
            app.openerPeerId = n >= 5 ? ReadInt(value + 1) : (v & 0x7F);
            peer->joinActiveState = 1;
            if (!peer->active) {
                peer->active = 1;
                peer->presentBeforeMe = before;
            }
        } else {
            peer->joinActiveState = v;
            if (v == 1 && !peer->active) {
                peer->active = 1;
                peer->presentBeforeMe = before;
            }
        }
        CheckJoin();
        return;
    }
    if (isRequest) SendUnknown(recordCounter, sender);
}

// The value -1 is not pending, so a peer that turns up after the question does not prolong the
// wait.
void CProtocolJoinActive::OnPeerJoined(CCollabPeer& peer) { peer.joinActiveState = -1; }
