/*
 * Checks four small settings pieces that share no state: an error code written as text, a name and
 * value list with a text form, the placing of a child window, and an image type that owns its
 * icon. The last two run on doubles that record what is done to them. The window test is a chain:
 * each step starts from the rectangle the one before it left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "settings/LinkedImageType.h"
#include "settings/MessageException.h"
#include "settings/PropertyNameValue.h"
#include "settings/WindowFitting.h"

namespace {

// The size counts the terminating NUL: 3 leaves room for "12", 1 for an empty text, and the
// largest code needs 11, ten digits and the NUL. A cut text still returns true.
TEST(MessageException, TextIsTheCodeCutToTheBuffer) {
    struct SCase {
        uint32_t code;
        size_t size;
        const char* text;
    };
    const SCase cases[] = {{12345, 3, "12"}, {12345, 6, "12345"}, {12345, 100, "12345"}, {1001, 1, ""},
                           {4294967295u, 11, "4294967295"}};
    for (const SCase& c : cases) {
        CMessageException error(c.code);
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        uint32_t help = 0;
        EXPECT_TRUE(error.GetErrorMessage(buffer, c.size, &help));
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(help, c.code);
    }
    CMessageException error(1111);
    char untouched = 'x';
    EXPECT_TRUE(error.GetErrorMessage(&untouched, 0));
    EXPECT_EQ(untouched, 'x');
    EXPECT_STREQ(error.what(), "1111");
}

TEST(PropertyNameValue, TextFormRoundTripsAndCutPairsAreDropped) {
    CPropertyNameValueList list;
    list.AddAttribute("Mode", "2");
    list.AddAttribute("User", "ab");
    // Each text is written as its length, a blank and its bytes. The leading 19 counts all that
    // follows: 6 for "4 Mode", 3 for "1 2", 6 for "4 User" and 4 for "2 ab".
    EXPECT_EQ(list.FormatAttributeList(), "19 4 Mode1 24 User2 ab");

    CPropertyNameValueList back;
    std::string text = list.FormatAttributeList() + "tail";
    std::string_view cursor(text);
    ASSERT_TRUE(back.ParseAttributeList(cursor));
    EXPECT_EQ(cursor, "tail");
    EXPECT_EQ(back.GetAttribute("User"), "ab");
    EXPECT_EQ(back.Entries().size(), 2u);

    // The outer field is complete, the last value is cut off inside it.
    std::string cut = "19 4 Mode1 24 User5 ab";
    // User claims a value of 5 bytes with 2 left. The parse also replaces the two entries read
    // before.
    cursor = cut;
    ASSERT_TRUE(back.ParseAttributeList(cursor));
    ASSERT_EQ(back.Entries().size(), 1u);
    EXPECT_EQ(back.Entries().front().name, "Mode");

    // No text, a length beyond the end, no number, a negative length. The stale entry shows that a
    // failed parse empties the list too.
    for (const char* bad : {"", "30 4 Mode", "x", "-3 abc"}) {
        std::string copy(bad);
        std::string_view badCursor(copy);
        back.AddAttribute("stale", "1");
        EXPECT_FALSE(back.ParseAttributeList(badCursor)) << bad;
        EXPECT_TRUE(back.Entries().empty());
    }
}

TEST(PropertyNameValue, NamesMatchWithoutRegardToCase) {
    CPropertyNameValueList list;
    list.AddAttribute("Mode", "1");
    list.AddAttribute("\xC3\x84rzte", "x");  // "Ärzte"
    EXPECT_EQ(list.GetAttribute("MODE"), "1");
    EXPECT_EQ(list.GetAttribute("\xC3\xA4RZTE"), "x");  // "äRZTE"
    EXPECT_EQ(list.GetAttribute("missing"), "");
    EXPECT_EQ(list.FindAttribute("missing"), nullptr);
    list.SetAttribute("mode", "3");
    ASSERT_EQ(list.Entries().size(), 2u);
    EXPECT_EQ(list.Entries().front().name, "mode");
    EXPECT_EQ(list.Entries().front().value, "3");
    list.SetAttribute("New", "n");
    EXPECT_EQ(list.Entries().back().name, "New");
    list.AddAttribute("new", "second");  // appended without searching
    EXPECT_EQ(list.Entries().size(), 4u);
    EXPECT_EQ(list.GetAttribute("NEW"), "n");
}

// Dialog in memory, 400 wide, so its centre is 200. Text measures 7 per byte. at() throws for a
// child without a rectangle, so a test stores one first.
class CDialog : public IDialogLayout {
public:
    RECT GetClientRect() const override { return RECT{0, 0, 400, 300}; }
    RECT GetChildRect(int32_t child) const override { return children.at(child); }
    void SetChildText(int32_t child, const std::string& text) override { texts[child] = text; }
    SIZE MeasureMessageText(const std::string& text) const override {
        return SIZE{static_cast<int32_t>(text.size()) * 7, 15};
    }
    void SetChildRect(int32_t child, const RECT& rect) override {
        children[child] = rect;
        ++repaints;
    }
    std::map<int32_t, RECT> children;
    std::map<int32_t, std::string> texts;
    int repaints = 0;
};

TEST(WindowFitting, FitAndPlaceAroundTheCentre) {
    CDialog dialog;
    dialog.children[1] = RECT{10, 20, 30, 40};
    EXPECT_EQ(SetTextAndFitWindow(dialog, 1, "Allow"), 35);
    EXPECT_EQ(dialog.texts[1], "Allow");
    EXPECT_EQ(dialog.children[1], (RECT{10, 20, 45, 35}));

    struct SCase {
        void (*place)(IDialogLayout&, int32_t, int32_t);
        int32_t gap;
        RECT expected;
    };
    // At width 35, a gap of 5 puts the right edge at 195 or the left edge at 205. A negative gap
    // counts as 0, so the window touches the centre.
    const SCase cases[] = {
        {PlaceWindowLeftOfCenter, 5, RECT{160, 20, 195, 35}},
        {PlaceWindowLeftOfCenter, -9, RECT{165, 20, 200, 35}},
        {PlaceWindowRightOfCenter, 5, RECT{205, 20, 240, 35}},
        {PlaceWindowRightOfCenter, -1, RECT{200, 20, 235, 35}},
    };
    for (const SCase& c : cases) {
        c.place(dialog, 1, c.gap);
        EXPECT_EQ(dialog.children[1], c.expected) << c.gap;
    }
    CenterWindowHorizontally(dialog, 1);
    // Half of 35 cuts to 17, and 200 - 17 is 183; halving the free 365 would give 182.
    EXPECT_EQ(dialog.children[1], (RECT{183, 20, 218, 35}));
}

class CIcon : public ILinkedImageIcon {
public:
    explicit CIcon(int* deleted) : m_deleted(deleted) {}
    ~CIcon() override { ++*m_deleted; }

private:
    int* m_deleted;
};

TEST(LinkedImageType, OwnsItsIcon) {
    int deleted = 0;
    {
        // The counter is declared outside this block because the icon's destructor still writes to
        // it when the block ends.
        CLinkedImageType type(3, std::make_unique<CIcon>(&deleted), "Fusion", "qvfuse");
        CLinkedImageType none(4, nullptr, "Plain", "viewer");
        EXPECT_EQ(type.m_displayName, "Fusion");
        EXPECT_EQ(none.m_icon, nullptr);
    }
    EXPECT_EQ(deleted, 1);
}

}  // namespace
