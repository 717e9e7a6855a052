/*
 * Runs the layout name check over a table of typed names, and the filter for characters the name
 * field does not take. Each table row fixes the result, the message number and how often the
 * overwrite question was asked, so the answering callback also serves as the counter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/LayoutNames.h"

namespace {

TEST(LayoutNames, TheCreatorsNameMatrix) {
    // "Chest" stands twice so that the question can come twice: a yes goes on to the second one, a
    // no ends the check after one question.
    const std::vector<std::string> layouts = {"Chest", "Films", "Chest"};
    struct SCase {
        ELayoutNameMode mode;
        const char* typed;
        const char* oldName;
        bool answerYes;
        int result, message, questions;
    };
    const SCase cases[] = {
        {ELayoutNameMode::Save, "   ", "", true, 0, 1592, 0},
        {ELayoutNameMode::Save, " Default ", "Films", true, 1, 0, 0},
        {ELayoutNameMode::Edit, "Default", "Films", true, 0, 42851, 0},
        {ELayoutNameMode::Save, "Films", "Films", true, 2, 0, 0},
        {ELayoutNameMode::Edit, "Films", "Films", true, 2, 0, 0},
        {ELayoutNameMode::Save, "default", "", true, 4, 0, 0},
        {ELayoutNameMode::Save, "New one", "", true, 4, 0, 0},
        // Another layout's name: asked for each one of the name.
        {ELayoutNameMode::Save, "Chest", "", true, 3, 42727, 2},
        {ELayoutNameMode::Save, "Chest", "", false, 0, 42727, 1},
        {ELayoutNameMode::Edit, "Chest", "Films", true, 0, 42726, 0},
    };
    for (const SCase& c : cases) {
        int asked = 0;
        const SLayoutNameCheck check = CheckLayoutName(c.mode, c.typed, c.oldName, "Default", layouts, [&] {
            ++asked;
            return c.answerYes;
        });
        EXPECT_EQ(check.result, c.result) << c.typed;
        EXPECT_EQ(check.messageId, c.message) << c.typed;
        EXPECT_EQ(asked, c.questions) << c.typed;
    }
    // With no layouts to clash with, an empty callback will do; the returned name has lost its
    // outer blanks.
    EXPECT_EQ(CheckLayoutName(ELayoutNameMode::Save, " Mine ", "", "Default", {}, {}).name, "Mine");
}

TEST(LayoutNames, TypedCharactersTheFieldDrops) {
    EXPECT_EQ(DropNameCharacters("a#b~c<d>e*f\tg h"), "abcdefg h");
    EXPECT_TRUE(IsDroppedNameCharacter(U'#'));
    EXPECT_FALSE(IsDroppedNameCharacter(U'-'));
}

}  // namespace
