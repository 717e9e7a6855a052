// The session's monitors: the holder's open, close and state texts reach
// the members' main frames, within the monitors every member can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/MonitorOutlet.h"

namespace monitor_outlet_test {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003;

// Main frames on `records` monitors, each open at first.
class CFrames final : public IMonitorOutletHost {
public:
    explicit CFrames(int records) : frames(size_t(records), true) {}
    int MonitorRecords() override { return int(frames.size()); }
    bool HasMainFrame(int index) override { return frames.at(size_t(index)); }
    void OpenMainFrame(int index) override {
        frames.at(size_t(index)) = true;
        opened.push_back(index);
    }
    void ReshowMainFrame(int index) override { reshown.push_back(index); }
    void CloseMainFrame(int index, bool tell) override {
        // The master frame never closes.
        if (index == 0) return;
        frames.at(size_t(index)) = false;
        closed.push_back(index);
        told.push_back(tell);
    }
    int MonitorsInUse() override { return int(frames.size()); }
    std::vector<bool> frames;
    std::vector<int> opened, reshown, closed;
    std::vector<bool> told;
};

std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    return body;
}

void Receive(CMonitorOutlet& outlet, const std::string& text) {
    const std::vector<uint8_t> body = Text(text);
    outlet.OnReceive(body.data(), uint32_t(body.size()), 1);
}

TEST(MonitorOutlet, CloseTakesOnlyAMonitorOfTheListPastThePrimary) {
    struct SCase {
        std::string rest;
        std::vector<int> closed, opened;
    };
    const SCase cases[] = {
        {"1 ", {1}, {1}},
        {"2 ", {2}, {2}},
        {"0 ", {}, {0}},  // the primary monitor's frame stays (and opens as ever)
        {"3 ", {}, {}},   // no such monitor
        {"-1 ", {}, {}},  // nor this
        {"2147483647 ", {}, {}},
        {"1", {}, {}},  // no blank after the digits
        {"x ", {}, {}},
        {"", {}, {}},
    };
    for (const SCase& c : cases) {
        CSessionNet net;
        CNetViewer& viewer = net.AddViewer("Ann", kAnn);
        CFrames frames(3);
        viewer.S().Monitor().SetHost(&frames);
        Receive(viewer.S().Monitor(), CCollabOutlet::FieldText("close") + c.rest);
        EXPECT_EQ(frames.closed, c.closed) << c.rest;
        for (bool tell : frames.told) EXPECT_FALSE(tell) << "a close from a peer is not sent back";
        // "open" reads its index alike.
        Receive(viewer.S().Monitor(), CCollabOutlet::FieldText("open") + c.rest);
        EXPECT_EQ(frames.opened, c.opened) << c.rest;
    }
}

TEST(MonitorOutlet, StateTextsOpenCloseAndKeepWithinTheSharedCount) {
    struct SCase {
        int monitors;
        std::vector<bool> before;
        bool inSession;
        int shared;
        std::string state;
        std::vector<bool> after;
        std::vector<int> reshown;
    };
    const SCase cases[] = {
        // "yn" on three monitors: monitors 1 and 2 close.
        {3, {true, true, true}, false, 3, "yn", {true, false, false}, {0}},
        // Three "y" while the session shares two: the third stays as it is.
        {3, {true, true, true}, true, 2, "yyy", {true, true, true}, {0, 1}},
        // A monitor without its frame opens.
        {3, {true, false, true}, false, 3, "yyn", {true, true, false}, {0}},
        {2, {true, true}, false, 2, "", {true, false}, {}},
    };
    for (const SCase& c : cases) {
        CSessionNet net;
        CNetViewer& viewer = net.AddViewer("Ann", kAnn);
        CFrames frames(c.monitors);
        frames.frames = c.before;
        CMonitorOutlet& outlet = viewer.S().Monitor();
        outlet.SetHost(&frames);
        outlet.SetSharedMonitorCount(c.shared);
        frames.closed.clear();
        viewer.A().state = c.inSession ? CAppOutlet::kJoined : CAppOutlet::kNone;
        Receive(outlet, CCollabOutlet::FieldText("state") + CCollabOutlet::FieldText(c.state));
        EXPECT_EQ(frames.frames, c.after) << c.state;
        EXPECT_EQ(frames.reshown, c.reshown) << c.state;
        EXPECT_EQ(outlet.StateText().size(), size_t(c.monitors));
    }
}

TEST(MonitorOutlet, TheSharedCountIsAtMostTheMonitorsInUseAndClosesThoseBeyond) {
    struct SCase {
        int monitors;
        int asked;
        int shared;
        std::vector<int> closed;
    };
    const SCase cases[] = {
        {2, 5, 2, {}},
        {3, 2, 2, {2}},
        {3, 1, 1, {1, 2}},
        {1, 1, 1, {}},
    };
    for (const SCase& c : cases) {
        CSessionNet net;
        CNetViewer& viewer = net.AddViewer("Ann", kAnn);
        CFrames frames(c.monitors);
        viewer.S().Monitor().SetHost(&frames);
        viewer.S().Monitor().SetSharedMonitorCount(c.asked);
        EXPECT_EQ(viewer.S().Monitor().SharedMonitorCount(), c.shared) << c.asked;
        EXPECT_EQ(frames.closed, c.closed) << c.asked;
    }
}

TEST(MonitorOutlet, TheHoldersCloseAndStateReachTheMemberAndItsOwnCloseStaysHome) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn, 2);
    CNetViewer& bea = net.AddViewer("Bea", kBea, 3);
    CFrames annFrames(2), beaFrames(3);
    ann.S().Monitor().SetHost(&annFrames);
    bea.S().Monitor().SetHost(&beaFrames);
    net.Create(ann, "Reading");
    net.Pump();
    ann.A().InviteUser(bea.name, bea.AddressText());
    net.Pump();
    ASSERT_TRUE(bea.approvalShown);
    bea.A().ApprovalOk();
    net.Pump();
    ASSERT_EQ(bea.A().state, CAppOutlet::kJoined);
    // The session agreed on Ann's two: Bea's third monitor's frame closed.
    EXPECT_EQ(bea.S().Monitor().SharedMonitorCount(), 2);
    EXPECT_EQ(beaFrames.frames, (std::vector<bool>{true, true, false}));
    // Ann closes her second monitor's frame: so does Bea, and says nothing back.
    beaFrames.closed.clear();
    beaFrames.told.clear();
    ann.S().Monitor().SendClose(1);
    net.Pump();
    EXPECT_EQ(beaFrames.closed, std::vector<int>{1});
    EXPECT_EQ(beaFrames.told, std::vector<bool>{false});
    // Ann opens it again: Bea too. An index past the shared count is not sent.
    ann.S().Monitor().SendOpen(1);
    ann.S().Monitor().SendOpen(2);
    net.Pump();
    EXPECT_EQ(beaFrames.opened, std::vector<int>{1});
    // Bea holds no control: her close stays hers.
    annFrames.closed.clear();
    bea.S().Monitor().SendClose(1);
    net.Pump();
    EXPECT_TRUE(annFrames.closed.empty());
}

}  // namespace monitor_outlet_test
