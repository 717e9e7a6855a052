// The places and user-interface family: what it answers without panels,
// live cells or a loaded plug-in, the message box through the list's hook
// (and nothing from another thread), and the orientation letters drawn into
// a plug-in's bitmap only while orientation information is shown.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// The tests drive the exported QV functions against a plug-in list whose hooks are small lambdas,
// then check both the returned value and what the hooks recorded. SHooked makes its own list the
// current one while it lives, so a test creates one before its first call. Several hooks capture
// this and write into the members below, so the object must not be copied or moved. The drawing
// test adds LetterPixels, which draws into a memory bitmap and counts the changed pixels.
struct SHooked {
    SHooked() {
        list.activeImagePanel = [] { return static_cast<CImagePanel*>(nullptr); };
        list.imagePanels = [] { return std::vector<CImagePanel*>{}; };
        list.isLiveCell = [](CGridCell*) { return false; };
        list.placeGroup = [this](CDcvGroup&, CGridCell&) {
            ++placed;
            return static_cast<CImagePanel*>(nullptr);
        };
        // The first dialog run would answer 1, which cannot be mistaken for the -1 of a refusal.
        list.runDialog = [this](CPluginDll&, void*) { return ++dialogs; };
        list.messageBox = [this](const std::string& t, const std::string& c, unsigned s) {
            text = t, caption = c, style = s;
            ++boxes;
            // A value other than 0, so that an answer passed on from here differs from the 0 given
            // when no box is shown.
            return 7;
        };
        list.orientationShown = [this] { return shown; };
        CPluginList::SetCurrent(&list);
    }
    // The body runs before the members are destroyed, so the list stops being current while it
    // still exists.
    ~SHooked() { CPluginList::SetCurrent(nullptr); }
    CPluginList list;
    int placed = 0, dialogs = 0, boxes = 0;
    std::string text, caption;
    unsigned style = 0;
    bool shown = false;
};

TEST(PluginApiPlaces, MadeUpCellsGroupsWindowsAndPluginsReachNothing) {
    SHooked h;
    // A real address that was never registered as anything: it gets past a null check, so only a
    // lookup can turn it down.
    int bogus = 0;
    EXPECT_EQ(QVGetActiveImage(), nullptr) << "no active image panel";
    EXPECT_EQ(QVGetImagePanelOfPlace(&bogus), nullptr);
    EXPECT_EQ(QVGetImagePanelOfPlace(nullptr), nullptr);
    QVPutGroupToPlace(&bogus, &bogus);
    QVPutGroupToPlace(nullptr, &bogus);
    EXPECT_EQ(h.placed, 0) << "no cell is live, no group known";
    EXPECT_EQ(QVHidePanel(reinterpret_cast<HWND>(&bogus)), 0);
    EXPECT_EQ(QVHidePanel(nullptr), 0);
    EXPECT_EQ(QVDoModal(&bogus, "qvtest"), -1) << "no plug-in of that ID is loaded";
    EXPECT_EQ(QVDoModal(nullptr, "qvtest"), -1);
    EXPECT_EQ(QVDoModal(&bogus, nullptr), -1);
    EXPECT_EQ(h.dialogs, 0);
    // No drag and no hand-out: the 3D cursor goes nowhere.
    QVSetMagicX("nothing_1", 1, 2, 3);
    QVClearMagicX();
    EXPECT_FALSE(PluginPointsHandedOut());
}

TEST(PluginApiPlaces, TheMessageBoxAnswersThroughTheListAndNotFromAnotherThread) {
    SHooked h;
    EXPECT_EQ(QVMessageBox("Continue?", nullptr, 0x24), 7);
    EXPECT_EQ(h.text, "Continue?");
    EXPECT_EQ(h.caption, "") << "no caption: the application title's";
    EXPECT_EQ(h.style, 0x24u);
    int answer = -1;
    // The join comes before the checks, so answer and the counters are read only after the other
    // thread has finished.
    std::thread([&] { answer = QVMessageBox("Elsewhere", "x", 0); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(h.boxes, 1) << "a call from another thread shows nothing";
    h.list.messageBox = nullptr;
    EXPECT_EQ(QVMessageBox("None", "x", 0), 0);
}

// A 64 x 64 bitmap of zeros, the letters of an axial image drawn into it:
// how many pixels changed.
int LetterPixels(const double* row, const double* column, int width = 64, int height = 64) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The bitmap stays 64 x 64 whatever width and height say; these shape only the rectangle
    // handed to the drawing call.
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = 64;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        DeleteDC(dc);
        // No pixel count is negative, so a failed bitmap fails each expectation instead of passing
        // as nothing drawn.
        return -1;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    QVDrawOrientation(row, column, dc, width / 2, height / 2, width, height);
    int changed = 0;
    const auto* pixels = static_cast<const uint32_t*>(bits);
    // The mask drops the top byte, which holds no colour in a 32-bit bitmap.
    for (int i = 0; i < 64 * 64; ++i) changed += (pixels[i] & 0xFFFFFF) != 0;
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return changed;
}

TEST(PluginApiPlaces, OrientationLettersDrawOnlyWhileTheyAreShown) {
    SHooked h;
    const double row[3] = {1, 0, 0}, column[3] = {0, 1, 0};
    EXPECT_EQ(LetterPixels(row, column), 0) << "orientation information off";
    // The hook reads this member at each call, so setting it is enough.
    h.shown = true;
    EXPECT_GT(LetterPixels(row, column), 20) << "L, R, P and A around the rectangle";
    EXPECT_EQ(LetterPixels(nullptr, column), 0);
    EXPECT_EQ(LetterPixels(row, column, 0, 64), 0) << "an empty rectangle";
    const double notANumber[3] = {NAN, 0, 0};
    EXPECT_EQ(LetterPixels(notANumber, column), 0);
    int answer = -1;
    std::thread([&] { answer = LetterPixels(row, column); }).join();
    EXPECT_EQ(answer, 0) << "another thread draws nothing";
}

}  // namespace
