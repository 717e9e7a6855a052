// The launch text's list of attachments to hide.
#include <gtest/gtest.h>

#include "dicom/AttachmentVisibility.h"

namespace {

// Each row parses its text afresh and asks about one name. Together they pin that HIDDEN is read
// in either case, that a NO for the same name wins whichever comes first, that names compare by
// exact case, and that an unknown or missing value leaves the name shown.
TEST(AttachmentVisibilityTest, HiddenNamesUnlessAlsoNo) {
    struct {
        const char* text;
        const char* name;
        bool shown;
    } cases[] = {
        {"scan:HIDDEN|report:no", "scan", false},
        {"scan:HIDDEN|report:no", "report", true},
        {"scan:hidden", "scan", false},
        {"scan:HIDDEN|scan:NO", "scan", true},
        {"scan:NO|scan:HIDDEN", "scan", true},
        {"scan:HIDDEN", "Scan", true},
        {"scan:MAYBE", "scan", true},
        {"scan", "scan", true},
        {"", "scan", true},
        {"a:NO||b:HIDDEN::|c:HIDDEN", "b", false},
        {"a:NO||b:HIDDEN::|c:HIDDEN", "c", false},
        {"a::b:HIDDEN", "b", true},  // tokens pair in order: "a" takes "b" as its value
        {"0:HIDDEN", "0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAttachmentVisibility::Parse(c.text).IsShown(c.name), c.shown) << c.text << " / " << c.name;
    EXPECT_TRUE(CAttachmentVisibility::Parse("").IsEmpty());
}

}  // namespace
