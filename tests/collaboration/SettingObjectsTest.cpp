// The display settings of a shared reading: the setting objects' value
// texts and how they apply, the settings text read up to its first item
// that does not read, what a snapshot lets through, and whole sessions in
// which a joining member takes the holder's settings, follows a change and
// gets its own back at the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/SettingObjects.h"

namespace setting_objects_test {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003;

// A viewer's display state as the program keeps it.
class CDisplay final : public ISettingObjectsHost {
public:
    CDisplay() {
        for (ESwitch s : {kShowOverlays, kShowAnnotation, kShowImageInfo, kOrientationCube}) switches[s] = 1;
        switches[kShowScale] = 1;
        switches[kOrientationInfo] = 2;
        switches[kShowAllLocalizers] = 0;
        switches[kShowAllHashMarks] = 0;
    }
    int Switch(ESwitch which) override { return switches[which]; }
    void SetSwitch(ESwitch which, int value) override {
        switches[which] = value;
        ++sets;
    }
    int InteractionMode() override { return mode; }
    void LeaveInteractionMode() override { mode = 0; }
    void RefreshAllCells() override { ++refreshes; }
    int AnnotationFontSize() override { return fontSize; }
    void ChangeAnnotationFontSize(int size) override { fontSize = size; }
    uint32_t ColourValue(int tableIndex) override { return 0x010101u * uint32_t(tableIndex); }

    std::map<ESwitch, int> switches;
    int mode = 0, refreshes = 0, fontSize = 9, sets = 0;
};

std::string Item(int id, const std::string& value) {
    return std::to_string(id) + " " + std::to_string(value.size()) + " " + value;
}

class SettingObjects : public ::testing::Test {
protected:
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CDisplay display;
    CSettingObjectList& list = ann.S().Settings();
    void SetUp() override { list.SetHost(&display); }
    // What the list sends while `send` runs (as a recording takes it).
    std::vector<std::string> Sent(const std::function<void()>& send) {
        CCollabConnection& connection = ann.S().Connection();
        connection.SetCapture(true);
        send();
        connection.SetCapture(false);
        std::vector<std::string> texts = RecordedTexts(connection.CaptureBuffer(), 1);
        connection.CaptureBuffer().Empty();
        return texts;
    }
};

TEST_F(SettingObjects, ValueTextsFollowTheDisplayState) {
    struct SCase {
        const char* what;
        std::function<void(CDisplay&)> set;
        int id;
        std::string value;
    };
    const SCase cases[] = {
        {"annotations on", [](CDisplay&) {}, 6, "y"},
        {"annotations on in calibration", [](CDisplay& d) { d.mode = 14; }, 6, "c"},
        {"annotations off, no mode", [](CDisplay& d) { d.switches[CDisplay::kShowAnnotation] = 0; }, 6, "n"},
        {"annotations off in a tool mode",
         [](CDisplay& d) {
             d.switches[CDisplay::kShowAnnotation] = 0;
             d.mode = 3;
         },
         6, "y"},
        {"orientation per modality", [](CDisplay& d) { d.switches[CDisplay::kOrientationInfo] = 1; }, 8, "s"},
        {"orientation off", [](CDisplay& d) { d.switches[CDisplay::kOrientationInfo] = 0; }, 8, "n"},
        {"orientation on", [](CDisplay&) {}, 8, "y"},
        {"scale at the top", [](CDisplay& d) { d.switches[CDisplay::kShowScale] = 3; }, 21, "3"},
        {"all hash marks hidden", [](CDisplay& d) { d.switches[CDisplay::kShowAllHashMarks] = 2; }, 23, "2 "},
        {"font size", [](CDisplay& d) { d.fontSize = 14; }, 17, "14 "},
        {"overlays off", [](CDisplay& d) { d.switches[CDisplay::kShowOverlays] = 0; }, 20, "n"},
    };
    for (const SCase& c : cases) {
        CDisplay state;
        c.set(state);
        list.SetHost(&state);
        CSettingItem* item = list.Find(c.id);
        ASSERT_NE(item, nullptr) << c.what;
        EXPECT_EQ(item->ItemText(), Item(c.id, c.value)) << c.what;
    }
    // The colours as they were when the list met the viewer.
    list.SetHost(&display);
    const std::string colours = list.Find(13)->GetValueText();
    EXPECT_EQ(colours.substr(0, 29), "8 PanelBgr6 65793 9 SplitLine") << colours;
    EXPECT_EQ(list.Colours().Items().size(), 24u);
}

TEST_F(SettingObjects, SettingsTextsApplyUpToTheirFirstItemThatDoesNotRead) {
    struct SCase {
        const char* what;
        std::string text;
        CDisplay::ESwitch which;
        int expected;
    };
    const SCase cases[] = {
        {"an unknown id is skipped", Item(99, "x") + Item(6, "n"), CDisplay::kShowAnnotation, 0},
        {"bytes that are no item end it", Item(6, "n") + "zz" + Item(7, "n"), CDisplay::kShowImageInfo, 1},
        {"a length past the text", "6 9 n", CDisplay::kShowAnnotation, 1},
        {"orientation y sets per modality", Item(8, "y"), CDisplay::kOrientationInfo, 1},
        {"orientation s sets per modality", Item(8, "s"), CDisplay::kOrientationInfo, 1},
        {"orientation n sets off", Item(8, "n"), CDisplay::kOrientationInfo, 0},
        {"a letter puts the scale off", Item(21, "x"), CDisplay::kShowScale, 0},
        {"a blank puts the scale as the list says", Item(21, " "), CDisplay::kShowScale, 9},
        {"the cube takes only y and n", Item(16, "x"), CDisplay::kOrientationCube, 1},
        {"the cube off", Item(16, "n"), CDisplay::kOrientationCube, 0},
        {"all localizers shown", Item(22, "1 "), CDisplay::kShowAllLocalizers, 1},
        {"a mode without its blank", Item(22, "1"), CDisplay::kShowAllLocalizers, 0},
        {"negative ids read too", Item(-3, "y") + Item(20, "n"), CDisplay::kShowOverlays, 0},
    };
    for (const SCase& c : cases) {
        CDisplay state;
        list.SetHost(&state);
        list.ApplySettingsText(c.text);
        EXPECT_EQ(state.switches[c.which], c.expected) << c.what;
    }
    // The font size needs its blank; an annotation "c" marks the
    // calibration shown and refreshes the cells once.
    CDisplay state;
    list.SetHost(&state);
    list.ApplySettingsText(Item(17, "12"));
    EXPECT_EQ(state.fontSize, 9);
    list.ApplySettingsText(Item(17, "12 ") + Item(6, "c"));
    EXPECT_EQ(state.fontSize, 12);
    EXPECT_EQ(state.switches[CDisplay::kShowAnnotation], 1);
    EXPECT_EQ(list.Annotation().calibrationShown, 1);
    EXPECT_EQ(state.refreshes, 1);
    // Annotations hidden by a peer in a tool mode leave the mode first.
    state.mode = 4;
    list.ApplySettingsText(Item(6, "n"));
    EXPECT_EQ(state.mode, 0);
    EXPECT_EQ(state.switches[CDisplay::kShowAnnotation], 0);
}

TEST_F(SettingObjects, AColourValueNeedsItsBlankAndEveryApplyStartsFromTheSentValues) {
    auto received = [&](const char* key) {
        for (const auto& item : list.Colours().Items())
            if (std::string(item.key) == key) return item.received;
        return 0xFFFFFFFFu;
    };
    const uint32_t sent = received("MarkLine");
    EXPECT_EQ(sent, 0x050505u);
    list.ApplySettingsText(Item(13, "8 MarkLine4 255 4 Nope2 1 "));
    EXPECT_EQ(received("MarkLine"), 255u);
    list.ApplySettingsText(Item(13, "8 MarkLine3 255"));
    EXPECT_EQ(received("MarkLine"), sent) << "digits without their blank";
    list.ApplySettingsText(Item(13, "8 MarkLine11 99999999999 "));
    EXPECT_EQ(received("MarkLine"), sent) << "past 32 bits";
}

TEST_F(SettingObjects, ASnapshotLetsOnlyWhatChangedThrough) {
    // Without a snapshot every object goes; its text is the full one.
    const std::vector<std::string> all = Sent([&] { list.SendChangedSettings(); });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], list.GetFullStateText());
    // Nothing changed: nothing is sent, and the snapshot is over.
    list.TakeSnapshot();
    EXPECT_TRUE(Sent([&] { list.SendChangedSettings(); }).empty());
    EXPECT_EQ(Sent([&] { list.SendChangedSettings(); }), all) << "no snapshot since";
    // One change: that object alone.
    list.TakeSnapshot();
    display.switches[CDisplay::kShowImageInfo] = 0;
    display.fontSize = 11;
    EXPECT_EQ(Sent([&] { list.SendChangedSettings(); }), std::vector<std::string>{Item(7, "n") + Item(17, "11 ")});
    // A single setting, but not while a peer's text is being applied.
    EXPECT_EQ(Sent([&] { list.SendSetting(6); }), std::vector<std::string>{Item(6, "y")});
}

// Ann creates the session with image information off; Bea joins by name
// with Ann's approval and takes Ann's settings in the initial state; Ann
// hides annotations and Bea follows; when Bea leaves, her own settings come
// back, and a session ended in the calibration mode hides annotations.
TEST(SettingObjectsSession, AJoiningMemberTakesTheHoldersSettingsFollowsThemAndGetsItsOwnBack) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kBea);
    CDisplay annDisplay, beaDisplay;
    ann.S().Settings().SetHost(&annDisplay);
    bea.S().Settings().SetHost(&beaDisplay);
    annDisplay.switches[CDisplay::kShowImageInfo] = 0;
    annDisplay.fontSize = 13;
    net.Create(ann, "Reading");
    net.Pump();
    net.Join(bea, "Reading");
    net.Pump();
    ASSERT_EQ(ann.joinRequests.size(), 1u);
    ann.A().AnswerJoinApproval(true, ann.joinRequests.begin()->first);
    net.Pump();
    ASSERT_EQ(bea.A().state, CAppOutlet::kJoined);
    EXPECT_EQ(beaDisplay.switches[CDisplay::kShowImageInfo], 0) << "the initial state";
    EXPECT_EQ(beaDisplay.fontSize, 13);
    EXPECT_TRUE(bea.S().Settings().RestorePending());
    // Ann hides annotations (the program's switch hook sends it).
    annDisplay.switches[CDisplay::kShowAnnotation] = 0;
    ann.S().Settings().SendSetting(6);
    net.Pump();
    EXPECT_EQ(beaDisplay.switches[CDisplay::kShowAnnotation], 0);
    // A member without control sends nothing of its own.
    beaDisplay.switches[CDisplay::kShowOverlays] = 0;
    bea.S().Settings().SendSetting(20);
    net.Pump();
    EXPECT_EQ(annDisplay.switches[CDisplay::kShowOverlays], 1);
    beaDisplay.switches[CDisplay::kShowOverlays] = 1;
    // Bea leaves: her annotations, image information and font come back.
    bea.S().DropSession();
    net.Pump();
    EXPECT_EQ(bea.A().state, CAppOutlet::kNone);
    EXPECT_EQ(beaDisplay.switches[CDisplay::kShowAnnotation], 1);
    EXPECT_EQ(beaDisplay.switches[CDisplay::kShowImageInfo], 1);
    EXPECT_EQ(beaDisplay.fontSize, 9);
    EXPECT_FALSE(bea.S().Settings().RestorePending());
    // Ann ends hers in the calibration mode: annotations are hidden after
    // the restore (which showed them again).
    annDisplay.mode = 14;
    ann.S().DropSession();
    net.Pump();
    EXPECT_EQ(annDisplay.switches[CDisplay::kShowAnnotation], 0);
}

}  // namespace setting_objects_test
