// The overwrite question of the save-image window: its text, its width rule
// and the box it makes (caption, picture, the five buttons and their
// answers, a close without a button answering Cancel).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "print/OverwriteWarningWnd.h"
#include "widgets/ToolbarMetrics.h"

namespace {

TEST(OverwriteWarningWnd, TheTextNamesTheFileAfterTheLastSlash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/home/r/shots/scan_2.tif", "scan_2.tif"}, {"scan.jpg", "scan.jpg"}, {"/a#/b/", ""}};
    // A path ending in a slash leaves an empty name, so the text then starts with the blank before
    // "already".
    for (const auto& c : cases)
        EXPECT_EQ(COverwriteWarningWnd::TextFor(c.path),
                  std::string(c.name) + " already exists.\nDo you want to replace it?")
            << c.path;
}

TEST(OverwriteWarningWnd, TheWidthIsTheTextsAndFourWithinItsBounds) {
    const float least = COverwriteWarningWnd::kLeastWidth;
    // The upper bound is held at or above the least width, so the two bounds cannot cross even if
    // the message box's own maximum is the smaller one.
    const float widest = std::max(least, CTQMessageBox::kMaximumWidth);
    const struct {
        float text, width;
    } cases[] = {{0, least}, {10, least}, {least - 4, least}, {widest - 4, widest}, {40, widest}};
    // The rows sit on both edges: a text of least - 4 gives exactly the least width and one of
    // widest - 4 exactly the widest, while 0 and 10 are raised and 40 is cut.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(COverwriteWarningWnd::WidthFor(c.text), c.width) << c.text;
}

TEST(OverwriteWarningWnd, TheBoxHasItsCaptionPictureAndFiveAnswers) {
    // Declared before the box, which is given its address, so that it is destroyed after it.
    CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
    COverwriteWarningWnd box(&metrics);
    ASSERT_TRUE(box.Setup(nullptr, COverwriteWarningWnd::TextFor("/tmp/x.png"), "Warning"));
    EXPECT_EQ(box.GetTitle(), "Warning");
    EXPECT_EQ(box.PictureId(), COverwriteWarningWnd::kPicture);
    // The labels are gathered in control order and the ids are compared in the same order, so a
    // button whose label and answer no longer match shows up.
    std::vector<std::string> buttons;
    for (const auto& control : box.Controls())
        if (control->kind == EUIControlKind::Button) buttons.push_back(control->text);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Overwrite", "Overwrite all", "Skip", "Skip all", "Cancel"}));
    EXPECT_EQ(box.ButtonIds(), (std::vector<int>{COverwriteWarningWnd::kOverwrite, COverwriteWarningWnd::kOverwriteAll,
                                                 COverwriteWarningWnd::kSkip, COverwriteWarningWnd::kSkipAll,
                                                 COverwriteWarningWnd::kCancel}));
    box.CalcHeight();
    EXPECT_GE(box.GetTextWidth(), COverwriteWarningWnd::kLeastWidth);
    EXPECT_FALSE(box.HasToggle()) << "no switch to stop asking";
}

}  // namespace
