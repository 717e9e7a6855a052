#include "app/ModalityDisplaySwitches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SwitchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (ModalitySwitchTable* t : {&m_biRads, &m_autoFind, &m_localizer, &m_hashmark}) t->fill(-1);
        m_biRads[0] = 0;
        m_autoFind[0] = 1;
        m_localizer[0] = 2;
        m_hashmark[0] = 0;
        SModalitySwitchHooks hooks;
        hooks.refreshReportPanel = [this] { m_steps += "report "; };
        hooks.beginBatch = [this] { m_steps += "begin "; };
        hooks.refreshGridCells = [this] { m_steps += "cells "; };
        hooks.endBatch = [this] { m_steps += "end "; };
        m_switches = std::make_unique<CModalityDisplaySwitches>(
            SModalitySwitchTables{&m_biRads, &m_autoFind, &m_localizer, &m_hashmark}, SModalitySwitchVariables{}, hooks);
        m_switches->SetCurrentModality(5);
    }
    ModalitySwitchTable m_biRads{}, m_autoFind{}, m_localizer{}, m_hashmark{};
    std::unique_ptr<CModalityDisplaySwitches> m_switches;
    std::string m_steps;
};

TEST_F(SwitchesTest, AValueEqualToTheDefaultLeavesAnUnsetEntryUnset) {
    m_switches->SetEnableBiRads(0);
    EXPECT_EQ(m_biRads[5], -1);
    EXPECT_EQ(m_steps, "report ");
    m_switches->SetEnableBiRads(7);  // any non-zero value is on
    EXPECT_EQ(m_biRads[5], 1);
    m_switches->SetEnableBiRads(0);  // differs from what applies now: stored
    EXPECT_EQ(m_biRads[5], 0);
    EXPECT_EQ(m_biRads[0], 0);
    EXPECT_EQ(EffectiveSwitch(m_biRads, 5), 0);

    m_switches->SetLocalizersAutoFind(3);
    EXPECT_EQ(m_autoFind[5], -1);  // on, as the Default
    m_switches->SetLocalizersAutoFind(0);
    EXPECT_EQ(m_autoFind[5], 0);
    // The Default modality writes the Default entry.
    m_switches->SetCurrentModality(0);
    m_switches->SetLocalizersAutoFind(0);
    EXPECT_EQ(m_autoFind[0], 0);
    EXPECT_EQ(EffectiveSwitch(m_autoFind, 7), 0);  // and every modality without its own value follows
}

TEST_F(SwitchesTest, ShowModesAreHeldTo0To2AndRedrawInOneBatch) {
    struct SCase {
        int mode, stored, current;
    } const cases[] = {{5, 0, 0}, {2, 2, 2}, {1, 1, 1}, {-3, 0, 0}};
    for (const auto& c : cases) {
        m_steps.clear();
        m_switches->SetShowAllLocalizer(c.mode);
        EXPECT_EQ(m_localizer[5], c.stored) << c.mode;
        EXPECT_EQ(m_switches->AllLocalizerMode(), c.current) << c.mode;
        EXPECT_EQ(m_steps, "begin cells end ") << c.mode;
    }
    m_switches->SetShowAllHashmark(2);
    EXPECT_EQ(m_hashmark[5], 2);
    EXPECT_EQ(m_switches->AllHashmarkMode(), 2);
    m_switches->SetCurrentModality(99);  // unknown: the Default
    EXPECT_EQ(m_switches->CurrentModality(), 0);
}

}  // namespace
