// The save-image window's rules that need no window: the range walk, the
// size limits of the aspect lock and the stored presets read, sorted and
// written back.
#include <gtest/gtest.h>

#include "print/RangeDialog.h"
#include "print/SaveImageWnd.h"
#include "platform/ImageFiles.h"

namespace {

// The range counts images from 1, the result from 0: 2 to 9 by 3 takes images 2, 5 and 8, so
// positions 1, 4 and 7. An end past the list is cut, as 2 to 9 of three images gives 1 and 2. A
// start of 0, a step of 0, a start after the end or an empty list takes nothing.
TEST(SaveImageWindowRules, ARangeTakesFromByStepUpToToWithinTheList) {
    const struct {
        size_t count;
        SImageRange range;
        std::vector<size_t> taken;  // 0-based
    } cases[] = {
        {10, {2, 9, 3}, {1, 4, 7}},  {10, {4, 4, 1}, {3}},          {10, {5, 3, 1}, {}},
        {10, {1, 10, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},          {3, {2, 9, 1}, {1, 2}},
        {10, {9, 20, 5}, {8}},       {10, {1, 5, 0}, {}},           {0, {1, 1, 1}, {}},
        {10, {0, 3, 1}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeRangePositions(c.count, c.range), c.taken)
            << c.count << ": " << c.range.from << " to " << c.range.to << " by " << c.range.step;
}

// Locked, the limits keep the image's aspect: 800x400 goes from 2x1, where the shorter side is 1,
// to 10000x5000, where the longer side meets the limit. An image with a side over 10000 raises the
// limit to that side, so 20000x100 may reach its own size, or 20000 both ways when unlocked.
TEST(SaveImageWindowRules, TheLockBoundsTheSizeByItsAspect) {
    struct SCase {
        int w, h;
        bool locked;
        SIZE lo, hi;
    } cases[] = {
        {800, 400, false, {1, 1}, {10000, 10000}},
        {800, 400, true, {2, 1}, {10000, 5000}},
        {400, 800, true, {1, 2}, {5000, 10000}},
        {512, 512, true, {1, 1}, {10000, 10000}},
        {20000, 100, true, {200, 1}, {20000, 100}},
        {20000, 100, false, {1, 1}, {20000, 20000}},
    };
    for (const SCase& c : cases) {
        const SIZE lo = MinSizeForAspect(c.w, c.h, c.locked), hi = MaxSizeForAspect(c.w, c.h, c.locked);
        EXPECT_EQ(lo.cx, c.lo.cx) << c.w << "x" << c.h << " " << c.locked;
        EXPECT_EQ(lo.cy, c.lo.cy) << c.w << "x" << c.h << " " << c.locked;
        EXPECT_EQ(hi.cx, c.hi.cx) << c.w << "x" << c.h << " " << c.locked;
        EXPECT_EQ(hi.cy, c.hi.cy) << c.w << "x" << c.h << " " << c.locked;
    }
}

// Joins the presets into one string, so that a single comparison checks their number, order and
// text.
std::string Texts(const std::vector<SResolutionPreset>& presets) {
    std::string all;
    for (const auto& p : presets) all += (all.empty() ? "" : " | ") + p.Text();
    return all;
}

TEST(SaveImageWindowRules, PresetsAreReadSortedAndWrittenBack) {
    // The "DICOM size" entry comes first and is index 0, the choice when nothing is marked. In the
    // second case 100, 50 is the last one marked and sorts ahead of 300, 200, so the choice is 1:
    // the index counts in the sorted list, not in the XML.
    struct SCase {
        const char* what;
        std::string xml;
        std::string listed;
        int chosen;
    } cases[] = {
        {"sorted by width, then height",
         "<Resolutions><Resolution><Width>1024</Width><Height>1024</Height></Resolution>"
         "<Resolution><Width>256</Width><Height>256</Height></Resolution>"
         "<Resolution><Width>512</Width><Height>256</Height></Resolution></Resolutions>",
         "DICOM size | 256, 256 | 512, 256 | 1024, 1024", 0},
        {"the last marked default is chosen",
         "<Resolutions><Resolution><Default/><Width>300</Width><Height>200</Height></Resolution>"
         "<Resolution><Default/><Width>100</Width><Height>50</Height></Resolution></Resolutions>",
         "DICOM size | 100, 50 | 300, 200", 1},
        {"sizes out of range are dropped",
         "<Resolutions><Resolution><Width>0</Width><Height>5</Height></Resolution>"
         "<Resolution><Width>20000</Width><Height>5</Height></Resolution>"
         "<Resolution><Width>7</Width></Resolution></Resolutions>",
         "DICOM size", 0},
        {"unreadable text leaves DICOM size", "<Resolutions><Resolution><Width>", "DICOM size", 0},
        {"empty text leaves DICOM size", "", "DICOM size", 0},
        {"a foreign root is skipped", "<Other><Resolution><Width>5</Width><Height>5</Height></Resolution></Other>",
         "DICOM size", 0},
    };
    for (const SCase& c : cases) {
        // No case expects -5, so a reader that left the choice unset would fail.
        int chosen = -5;
        const std::vector<SResolutionPreset> presets = ReadResolutionPresets(c.xml, chosen);
        EXPECT_EQ(Texts(presets), c.listed) << c.what;
        EXPECT_EQ(chosen, c.chosen) << c.what;
        // Written and read again: the same list and choice.
        int again = -5;
        EXPECT_EQ(Texts(ReadResolutionPresets(WriteResolutionPresets(presets, chosen), again)), c.listed) << c.what;
        EXPECT_EQ(again, c.chosen) << c.what;
    }
}

}  // namespace
