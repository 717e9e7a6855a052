/*
 * Drives the display switches against a real settings object and checks which slot each call
 * writes: the current modality's own one or the general one, modality 0. The fixture stores each
 * key's sentinel for modality 5, which means "follow the general value", and then makes that
 * modality current. A setter stores a value only when it differs from the one in effect, so the
 * order of calls inside a test matters. The hooks append words to one string, from which the tests
 * read which redraws ran and in what order.
 */
#include "app/settings/ModalityDisplaySwitches.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int kModality = 5;

class SwitchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // General values as a profile may hold them; the modality follows them.
        m_viewer.Value(kVkEnableBiRads, 0) = 0;
        m_viewer.Value(kVkAutoFindLocalizers, 0) = 1;
        m_viewer.Value(kVkAllLocalizerLines, 0) = 2;
        m_viewer.Value(kVkAllHashMarks, 0) = 0;
        for (EViewerKey k : {kVkEnableBiRads, kVkAutoFindLocalizers, kVkAllLocalizerLines, kVkAllHashMarks})
            m_viewer.Value(k, kModality) = kViewerKeys[k].sentinel;
        m_viewer.MakeCurrent(kModality);
        SModalitySwitchHooks hooks;
        hooks.refreshReportPanel = [this] { m_steps += "report "; };
        hooks.beginBatch = [this] { m_steps += "begin "; };
        hooks.refreshGridCells = [this] { m_steps += "cells "; };
        hooks.endBatch = [this] { m_steps += "end "; };
        m_switches = std::make_unique<CModalityDisplaySwitches>(m_viewer, SModalitySwitchVariables{}, hooks);
    }
    int Own(EViewerKey key) { return m_viewer.Value(key, kModality); }
    CViewerSettings m_viewer;
    std::unique_ptr<CModalityDisplaySwitches> m_switches;
    std::string m_steps;
};

TEST_F(SwitchesTest, AValueEqualToTheGeneralOneLeavesAFollowingModalityFollowing) {
    const int follows = kViewerKeys[kVkEnableBiRads].sentinel;
    // The general value is 0, so 0 changes nothing in effect and the sentinel stays, yet the
    // report panel is still refreshed.
    m_switches->SetEnableBiRads(0);
    EXPECT_EQ(Own(kVkEnableBiRads), follows);
    EXPECT_EQ(m_steps, "report ");
    m_switches->SetEnableBiRads(7);  // any non-zero value is on
    EXPECT_EQ(Own(kVkEnableBiRads), 1);
    m_switches->SetEnableBiRads(0);  // differs from what applies now: stored
    EXPECT_EQ(Own(kVkEnableBiRads), 0);
    EXPECT_EQ(m_viewer.Value(kVkEnableBiRads, 0), 0);

    m_switches->SetLocalizersAutoFind(3);
    EXPECT_EQ(Own(kVkAutoFindLocalizers), kViewerKeys[kVkAutoFindLocalizers].sentinel);  // on, as the general value
    m_switches->SetLocalizersAutoFind(0);
    EXPECT_EQ(Own(kVkAutoFindLocalizers), 0);
    // With the general modality current the general value is written, and
    // every modality that follows it follows.
    m_viewer.MakeCurrent(0);
    // Modality 7 gets the sentinel, so its effective value is looked up in slot 0 and must change
    // with the write below.
    m_viewer.Value(kVkAutoFindLocalizers, 7) = kViewerKeys[kVkAutoFindLocalizers].sentinel;
    m_switches->SetLocalizersAutoFind(0);
    EXPECT_EQ(m_viewer.Value(kVkAutoFindLocalizers, 0), 0);
    EXPECT_EQ(m_viewer.Effective(kVkAutoFindLocalizers, 7), 0);
}

TEST_F(SwitchesTest, ShowModesAreHeldTo0To2AndRedrawInOneBatch) {
    struct SCase {
        // A mode outside 0 to 2 becomes 0, not the nearest limit: 5 gives 0, not 2. The 5 has to
        // come first: storing 0 ends the following, so the 2 after it differs from the mode in
        // effect and is stored, although the general value is 2 as well.
        int mode, stored, current;
    } const cases[] = {{5, 0, 0}, {2, 2, 2}, {1, 1, 1}, {-3, 0, 0}};
    for (const auto& c : cases) {
        m_steps.clear();
        m_switches->SetShowAllLocalizer(c.mode);
        EXPECT_EQ(Own(kVkAllLocalizerLines), c.stored) << c.mode;
        EXPECT_EQ(m_switches->AllLocalizerMode(), c.current) << c.mode;
        EXPECT_EQ(m_steps, "begin cells end ") << c.mode;
    }
    m_switches->SetShowAllHashmark(2);
    EXPECT_EQ(Own(kVkAllHashMarks), 2);
    EXPECT_EQ(m_switches->AllHashmarkMode(), 2);
}

}  // namespace
