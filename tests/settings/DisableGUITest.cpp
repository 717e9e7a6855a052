/*
 * Drives the hold counting of CDisableGUI and records each callback as a string, so that the order
 * and number of notifications can be compared exactly. Items made by a group carry at most one
 * hold each, and the listener hears when the first hold begins and when the last one ends. On/off
 * states are registered separately from holds. The tests also destroy group, items, list and
 * listener in different orders.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/DisableGUI.h"

namespace {

struct CDisableRecorder : IDisableCommandCallback {
    // Holds the calls in arrival order; a test compares the whole list, so an extra or repeated
    // notification fails it too.
    std::vector<std::string> calls;
    void OnEnable() override { calls.push_back("enable"); }
    void OnDisable() override { calls.push_back("disable"); }
    void OnStateChange(bool on) override { calls.push_back(on ? "on" : "off"); }
    void OnGroupDestroyed(CDisableGUI*, bool held) override { calls.push_back(held ? "gone held" : "gone"); }
};

TEST(DisableGUI, TwoHoldsTellTheListenerOnceEachWay) {
    CDisableGUI group;
    CDisableRecorder listener;
    listener.AttachTo(&group);
    auto a = group.CreateItem();
    auto b = group.CreateItem();
    a->Disable();
    a->Disable();  // counts once
    b->Disable();
    EXPECT_EQ(group.GetHoldCount(), 2);
    a->Enable();
    // The hold of b is still there, so releasing a says nothing yet.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"disable"}));
    b->Enable();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"disable", "enable"}));
    b->Disable();
    b.reset();  // deleting a holding item releases its hold
    EXPECT_EQ(group.GetHoldCount(), 0);
    EXPECT_EQ(listener.calls.back(), "enable");
}

TEST(DisableGUI, GroupListDisablesTwiceAndEnablesOnce) {
    CDisableGUI first, second;
    {
        CDisableGUIItemList list;
        list.Add(&first);
        list.Add(&second);
        list.DisableAll();
        list.DisableAll();
        EXPECT_TRUE(first.IsHeld());
        EXPECT_TRUE(second.IsHeld());
        // Two DisableAll calls still leave one hold per group, so a single EnableAll is enough.
        list.EnableAll();
        EXPECT_FALSE(first.IsHeld());
        EXPECT_FALSE(second.IsHeld());
        list.DisableAll();
    }
    // Deleting the list releases all holds.
    EXPECT_FALSE(first.IsHeld());
    EXPECT_FALSE(second.IsHeld());
}

TEST(DisableGUI, ListenerAttachedWhileHeldIsDisabledAtOnceAndDetachesOnDestruction) {
    CDisableGUI group;
    auto item = group.CreateItem();
    item->Disable();
    {
        CDisableRecorder listener;
        listener.AttachTo(&group);
        EXPECT_EQ(listener.calls, (std::vector<std::string>{"disable"}));
        EXPECT_EQ(group.ListenerCount(), 1u);
    }
    EXPECT_EQ(group.ListenerCount(), 0u);
    item->Enable();  // tells nobody, touches no freed listener
}

TEST(DisableGUI, ItemsOutliveTheirCounterAndListenersHearOfItsEnd) {
    CDisableRecorder listener;
    std::unique_ptr<CDisableGUIItem> item;
    {
        CDisableGUI group;
        listener.AttachTo(&group);
        item = group.CreateItem();
        item->Disable();
    }
    EXPECT_EQ(item->GetOwner(), nullptr);
    item->Enable();
    // With the group gone the item has no counter to change, so these calls leave the recorded
    // list ending at "gone held".
    item->Disable();
    item->SetState(false);
    item.reset();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"disable", "gone held"}));
    EXPECT_EQ(listener.GroupCount(), 0u);
}

TEST(DisableGUI, StateMechanismRegistersOnceAndReportsChanges) {
    CDisableGUI group;
    CDisableRecorder listener;
    listener.AttachTo(&group);
    EXPECT_TRUE(group.GetStateResult());
    auto a = group.CreateItem();
    a->SetState(true);  // registers on: result stays on
    a->SetState(false);
    a->SetState(true);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"off", "on"}));
    auto b = group.CreateItem();
    b->SetState(false);
    a->SetState(false);
    EXPECT_FALSE(group.GetStateResult());
    // Both items are registered as off here. Dropping the two of them brings exactly one more
    // "on".
    a.reset();
    b.reset();  // nothing registered any more: on
    EXPECT_TRUE(group.GetStateResult());
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"off", "on", "off", "on"}));
}

}  // namespace
