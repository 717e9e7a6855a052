/*
 * Checks the application shell's free helper functions against a small window tree, a temporary
 * folder and fixed numbers. The tests share no fixture: each builds what it needs, and those that
 * create windows or files remove them at the end. Only the folder test depends on its order, since
 * the folder must be made writable again before files are put into it.
 */
#include "app/shell/AppHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Window.h"

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST(AppHelpers, FindDescendantWindowDepthFirst) {
    for (const char* name : {"HelperA", "HelperB"}) {
        WNDCLASS wc;
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = name;
        RegisterClass(&wc);
    }
    // The tree is top (A) with the children child (A) and second (A), and grandchild (B) below
    // child.
    HWND top = CreateWindowEx(0, "HelperA", "top", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    HWND child = CreateWindowEx(0, "HelperA", "child", WS_CHILD, 0, 0, 5, 5, top, 1, nullptr);
    HWND grandchild = CreateWindowEx(0, "HelperB", "grandchild", WS_CHILD, 0, 0, 2, 2, child, 2, nullptr);
    HWND secondChild = CreateWindowEx(0, "HelperA", "second", WS_CHILD, 0, 0, 5, 5, top, 3, nullptr);
    ASSERT_TRUE(top && child && grandchild && secondChild);
    // No child is of the class: the grandchild is found.
    EXPECT_EQ(FindDescendantWindow(top, "HelperB"), grandchild);
    // child is itself a HelperA but has none below it, so the window the search starts from does
    // not count.
    EXPECT_EQ(FindDescendantWindow(child, "HelperA"), nullptr);
    EXPECT_EQ(FindDescendantWindow(top, "Missing"), nullptr);
    // Destroying the top window takes its descendants with it.
    DestroyWindow(top);
}

TEST(AppHelpers, IconBucketsAndMemory) {
    // Park-Miller of 1 is 16807; of 127773 the Schrage form wraps.
    EXPECT_EQ(IconCacheBucket(1, 509), 16807u % 509u);
    EXPECT_EQ(IconCacheBucket(201, 509), (16807u * 201u) % 509u);
    // 16807 * 65535 is 1101446745, below both the modulus and the bucket count, so the generator's
    // value comes back unreduced.
    EXPECT_EQ(IconCacheBucket(65535, 1u << 31), static_cast<uint32_t>((16807ull * 65535ull) % 2147483647ull));
    // No buckets gives 0 instead of a division by zero.
    EXPECT_EQ(IconCacheBucket(5, 0), 0u);
    // 8 GB is 8192 MB; the expected figure is 128 MB less.
    EXPECT_EQ(UsablePhysicalMemoryMB(uint64_t{8} << 30), 8064);
}

TEST(AppHelpers, AccessAndMachineIdentity) {
    char dir[] = "/tmp/qvhelpersXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path base = dir;
    EXPECT_FALSE(GrantUserFullAccess(base / "missing"));
    // Takes away the owner's write permission, so the call below has something to restore.
    chmod(dir, 0500);
    EXPECT_TRUE(GrantUserFullAccess(base));
    struct stat st {};
    stat(dir, &st);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    EXPECT_EQ(RunsAsAdministrator(), geteuid() == 0);

    // A marker value: a failed read must leave the caller's string alone.
    std::string id = "unchanged";
    EXPECT_FALSE(ReadMachineGuid(base / "none", id));
    std::ofstream(base / "empty").close();
    EXPECT_FALSE(ReadMachineGuid(base / "empty", id));
    EXPECT_EQ(id, "unchanged");
    // The newline at the end of the file must not become part of the identity.
    std::ofstream(base / "machine-id") << "0123456789abcdef0123456789abcdef\n";
    EXPECT_TRUE(ReadMachineGuid(base / "machine-id", id));
    EXPECT_EQ(id, "0123456789abcdef0123456789abcdef");
    std::filesystem::remove_all(base);
}

}  // namespace

TEST(AppHelpers, PointQuadrants) {
    const RECT window{0, 0, 200, 100};  // centre (100, 50), radius 50
    struct {
        // Points within the circle give -1, its edge included: (100, 0) is exactly 50 from the
        // centre. Outside it, 1 and 2 are the upper left and right, 3 and 4 the lower. The centre
        // row belongs to the lower half, so (151, 50) gives 4 and (151, 49) gives 2.
        POINT point;
        int quadrant;
    } cases[] = {{{0, 0}, 1}, {{199, 0}, 2}, {{0, 99}, 3}, {{199, 99}, 4}, {{100, 50}, -1}, {{140, 50}, -1},
                 {{151, 50}, 4}, {{151, 49}, 2}, {{100, 0}, -1}};
    for (const auto& c : cases) EXPECT_EQ(GetPointQuadrant(c.point, window), c.quadrant) << c.point.x << "," << c.point.y;
}
