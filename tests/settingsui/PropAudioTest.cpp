// The Dictation page's rules: device type names, the types listed for the
// devices found, when the pause tick can be used, and the control mode a
// stored value and the engine in use give.

#include <gtest/gtest.h>

#include "settingsui/PropAudio.h"

namespace {

using A = CPropAudio;

// Names match whatever their case, and push buttons are the fallback both ways: the unknown name
// "foot pedal" gives 1, and the indexes 3 and -1 give "Push buttons".
TEST(PropAudioRules, TypeNamesAndIndexes) {
    EXPECT_EQ(A::TypeOfName("none"), 0);
    EXPECT_EQ(A::TypeOfName("PUSH BUTTONS"), 1);
    EXPECT_EQ(A::TypeOfName("4-Position Switch"), 2);
    EXPECT_EQ(A::TypeOfName("foot pedal"), 1) << "an unknown name";
    EXPECT_EQ(A::NameOfType(2), "4-position switch");
    EXPECT_EQ(A::NameOfType(3), "Push buttons") << "3 and more";
    EXPECT_EQ(A::NameOfType(-1), "Push buttons");
}

// The argument is a set of bits: 1 adds the push buttons, 2 the 4-position switch, so 3 lists both
// after "None".
TEST(PropAudioRules, TheListHoldsNoneAndTheTypesOfTheDevicesFound) {
    EXPECT_EQ(A::ListedTypes(0), (std::vector<std::string>{"None"}));
    EXPECT_EQ(A::ListedTypes(1), (std::vector<std::string>{"None", "Push buttons"}));
    EXPECT_EQ(A::ListedTypes(2), (std::vector<std::string>{"None", "4-position switch"}));
    EXPECT_EQ(A::ListedTypes(3), (std::vector<std::string>{"None", "Push buttons", "4-position switch"}));
}

TEST(PropAudioRules, ThePauseTickNeedsTheClickModeTwoAndNoFourPositionSwitch) {
    struct Case {
        bool click;
        const char* type;
        int mode;
        bool usable;
    } cases[] = {{true, "Push buttons", 2, true},  {false, "Push buttons", 2, false},
                 {true, "Push buttons", 1, false}, {true, "4-position switch", 2, false},
                 {true, "Push buttons", 0, false}};
    // Each refused row differs from the usable first row in one field alone, so a failure points
    // at the condition that broke.
    for (const Case& c : cases)
        EXPECT_EQ(A::PauseTickUsable(c.click, c.type, c.mode), c.usable) << c.click << " " << c.type << " " << c.mode;
}

// A stored value outside 0 to 2 gives 0 under both engines tried, so 7 under engine 4 does not
// become 1.
TEST(PropAudioRules, AStoredModeAboveTwoIsZeroAndEngineFourTurnsTwoIntoOne) {
    struct Case {
        int stored, engine, mode;
    } cases[] = {{3, 1, 0}, {-1, 1, 0}, {2, 1, 2}, {2, 4, 1}, {1, 4, 1}, {0, 4, 0}, {7, 4, 0}};
    for (const Case& c : cases) EXPECT_EQ(A::WorkingMode(c.stored, c.engine), c.mode) << c.stored << " " << c.engine;
}

}  // namespace
