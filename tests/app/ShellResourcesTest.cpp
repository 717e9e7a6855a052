// Folders, version text, lock file, display palettes, cursors, tool bitmaps
// and system colours of the application shell.

#include <sys/stat.h>

#include <cstdlib>

#include "AppShellTestSupport.h"
#include "app/shell/AppFolders.h"
#include "app/frames/DisplayPalette.h"
#include "app/shell/EmbeddedImages.h"
#include "app/frames/PanelFrames.h"
#include "platform/Cursor.h"
#include "platform/SysColors.h"
#include "settings/ColorSettings.h"

namespace {

using qvshell::ShellTest;

// Sets an environment variable for one scope and puts the former state back. Two objects for one
// variable nest properly, since the later one is destroyed first.
class CEnv {
public:
    CEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may overwrite the text getenv points to.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~CEnv() {
        // A variable that was not set is removed again rather than left empty, as programs can
        // tell the two apart.
        if (m_had) setenv(m_name, m_old.c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(AppFolders, ProgramFolderFileNameAndVersionText) {
    // The folder ends in a slash in each case. A path without any slash gives "/" as its folder
    // and the whole text as its name.
    struct SCase {
        const char* path;
        const char* folder;
        const char* name;
    } const cases[] = {{"/opt/qvstation/bin/qvstation", "/opt/qvstation/bin/", "qvstation"},
                       {"qvstation", "/", "qvstation"},
                       {"/qvstation", "/", "qvstation"}};
    for (const auto& c : cases) {
        CAppFolders folders(c.path);
        EXPECT_EQ(folders.GetProgramFolder(), c.folder) << c.path;
        EXPECT_EQ(folders.GetProgramFileName(), c.name) << c.path;
    }
    // This process's own program file by default.
    CAppFolders own;
    // Tied to the name of the test executable: renaming that target means changing this line.
    EXPECT_EQ(own.GetProgramFileName(), "qv_app_tests");
    EXPECT_EQ(own.GetProgramFolder().back(), '/');
    EXPECT_EQ(GetBitnessTextInvariant(), " 64-bit");
    EXPECT_EQ(GetBitnessText(), " 64-bit");
    EXPECT_EQ(VersionText("7.2.0"), "Version 7.2.0 64-bit");
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvtempfolderXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        // The folder expected under TMPDIR carries the user's id, so that users sharing one
        // temporary folder do not meet in it.
        m_mine = m_root / ("qvstation-" + std::to_string(getuid()));
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::filesystem::path m_root, m_mine;
};

TEST_F(TempFolderTest, TheFirstCallTakesTheLockForTheViewersLife) {
    // The variable must be set before the first GetTempFolder, the call that settles the folder
    // and takes the lock.
    CEnv tmp("TMPDIR", m_root.string());
    CAppFolders folders("/usr/bin/qvstation");
    const std::string first = folders.GetTempFolder();
    EXPECT_EQ(first, m_mine.string() + "/");
    EXPECT_TRUE(folders.LockHeld());
    EXPECT_EQ(folders.LockResult(), CLockFile::kTaken);
    struct stat st {};
    ASSERT_EQ(stat(m_mine.c_str(), &st), 0);
    // Access for the owner alone, whatever the umask of the test run.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Cached: the second call neither recomputes nor locks again.
    CEnv elsewhere("TMPDIR", "/nonexistent");
    // The same address twice: the call returns a reference to a kept string, not a new one.
    EXPECT_EQ(&folders.GetTempFolder(), &folders.GetTempFolder());
    EXPECT_EQ(folders.GetTempFolder(), first);
    // Held: nobody may take the file for himself while the viewer runs.
    CLockFile other;
    // The second lock object lives in the same process and must still be refused, so a lock that
    // only keeps other processes out would not pass.
    EXPECT_EQ(other.TryTake(m_mine / "viewer.lock"), CLockFile::kHeldElsewhere);
    folders.ReleaseLock();
    EXPECT_EQ(other.TryTake(m_mine / "viewer.lock"), CLockFile::kTaken);
    EXPECT_TRUE(std::filesystem::exists(m_mine / "viewer.lock"));  // never deleted
}

TEST_F(TempFolderTest, AFolderOthersCouldReachIsRefusedAndTheCacheFolderStandsIn) {
    CEnv tmp("TMPDIR", m_root.string());
    CEnv cache("XDG_CACHE_HOME", (m_root / "cache").string());
    std::filesystem::create_directory(m_mine);
    // Opens the folder to everybody, which is the state that has to be refused although the folder
    // carries the right name.
    std::filesystem::permissions(m_mine, std::filesystem::perms::all);
    CAppFolders folders("/usr/bin/qvstation");
    EXPECT_EQ(folders.GetTempFolder(), (m_root / "cache" / "qvstation" / "temp").string() + "/");
    EXPECT_NE(folders.Refusal().find("other users have access to it"), std::string::npos) << folders.Refusal();
    EXPECT_TRUE(folders.LockHeld());
    // Nothing was written into the refused folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_mine));
}

TEST_F(TempFolderTest, ALockFileReplacedByALinkIsNotFollowed) {
    CEnv tmp("TMPDIR", m_root.string());
    std::filesystem::create_directory(m_mine);
    std::filesystem::permissions(m_mine, std::filesystem::perms::owner_all);
    // The link points to a file that does not exist. Opening it for creation while following the
    // link would create the target, which the last check looks for.
    std::filesystem::create_symlink(m_root / "target", m_mine / "viewer.lock");
    CAppFolders folders("/usr/bin/qvstation");
    EXPECT_EQ(folders.GetTempFolder(), m_mine.string() + "/");  // the folder is still given
    EXPECT_FALSE(folders.LockHeld());
    EXPECT_FALSE(std::filesystem::exists(m_root / "target"));
}

TEST(DisplayPalette, GreyAndColourEntries) {
    LOGPALETTE palette;
    CreateDisplayPalette(palette, true);
    EXPECT_EQ(palette.palVersion, 0x300);
    EXPECT_EQ(palette.palNumEntries, 256);
    // The grey palette is the identity, so both ends and one value between them are enough: entry
    // 77 is 77, 77, 77.
    for (int i : {0, 77, 255}) {
        const auto& e = palette.palPalEntry[static_cast<size_t>(i)];
        EXPECT_EQ(std::vector<int>({e.peRed, e.peGreen, e.peBlue, e.peFlags}), std::vector<int>({i, i, i, 0}));
    }
    CreateDisplayPalette(palette, false);
    // The listed greys follow two ramps in steps of 4: 2 + 4 * index from the start (16 gives 66)
    // and 130 + 4 * (index - 224) at the end (240 gives 194). The entries between them are
    // colours, and several blocks of 16 end at full strength, as 47 does in blue.
    struct SEntry {
        int index, r, g, b;
    } const entries[] = {
        {0, 2, 2, 2},       {15, 62, 62, 62},    {16, 66, 66, 66},     {32, 0, 0, 15},      {47, 0, 0, 255},
        {51, 0, 14, 63},    {79, 0, 255, 255},  {95, 0, 255, 190},   {96, 0, 15, 0},       {112, 130, 15, 0},   {143, 255, 255, 0},
        {159, 255, 62, 0},  {175, 255, 0, 0},    {191, 255, 0, 127},   {207, 255, 0, 255},  {223, 127, 0, 255},
        {224, 130, 130, 130}, {240, 194, 194, 194}, {255, 254, 254, 254},
    };
    for (const auto& e : entries) {
        const auto& p = palette.palPalEntry[static_cast<size_t>(e.index)];
        EXPECT_EQ(std::vector<int>({p.peRed, p.peGreen, p.peBlue}), std::vector<int>({e.r, e.g, e.b})) << e.index;
    }
}

TEST(EmbeddedImages, CursorTableTakesStandardShapesAndArtworkWithItsHotSpot) {
    const auto& sources = CursorSources();
    // The table is indexed by cursor slot and holds either a standard shape or the number of a
    // picture.
    EXPECT_EQ(sources[0], IDC_APPSTARTING);
    EXPECT_EQ(sources[22], 1678u);
    EXPECT_EQ(sources[55], 350u);
    EXPECT_EQ(sources[67], 362u);
    EXPECT_EQ(sources[69], 380u);
    int lookups = 0;
    auto lookup = [&](int id, SCursorArt& art) {
        ++lookups;
        // Pictures 300 and 380 belong to slots 3 and 69. The other lookups fail, which leaves
        // their slots null.
        if (id != 300 && id != 380) return false;  // only two pictures drawn
        art.image = std::make_shared<CPixelSurface>(32, 32);
        art.image->Fill(0xFF000000u | static_cast<uint32_t>(id));
        art.hotX = 15;
        art.hotY = id == 300 ? 3 : 30;
        return true;
    };
    CEmbeddedImages images;
    images.LoadCursors(lookup);
    // Slots with a standard shape are filled without asking for artwork, so this is less than the
    // number of slots.
    EXPECT_EQ(lookups, 67);
    EXPECT_EQ(images.Cursor(1), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(images.Cursor(2), LoadCursor(nullptr, IDC_HAND));
    ASSERT_TRUE(images.Cursor(3));
    EXPECT_EQ(images.Cursor(4), nullptr);  // no artwork: null, which users of the slot accept
    auto picture = platform_detail::CursorImage(images.Cursor(69));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->hotY, 30);
    EXPECT_EQ(images.Cursor(70), nullptr);
    // Set through the display, which remembers it.
    SetCursor(images.Cursor(3));
    EXPECT_EQ(GetCursor(), images.Cursor(3));
    images.LoadCursors(lookup);  // once only
    EXPECT_EQ(lookups, 67);
    // The handle is kept before freeing, because the slot no longer gives it afterwards. It must
    // have lost its picture, and the display, which was showing it, must fall back to the arrow.
    HCURSOR own = images.Cursor(3);
    images.FreeCursors();
    EXPECT_FALSE(platform_detail::CursorImage(own));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

// The system colours are shared by the whole process, so they are put back after each test;
// otherwise later tests would see the changed ones.
class SystemColourTest : public ShellTest {
protected:
    void TearDown() override {
        ResetSysColors();
        SetSystemWorkspaceColor(RGB(171, 171, 171));
        ShellTest::TearDown();
    }
    static COLORREF At(const gfx::CBitmap* b, int x, int y) {
        const gfx::Color c = b->GetPixel(x, y);
        return RGB(c.R(), c.G(), c.B());
    }
};

TEST_F(SystemColourTest, ToolBitmapsAreRecolouredAfterASystemColourChange) {
    ResetSysColors();
    CEmbeddedImages images;
    images.LoadImages();
    EXPECT_EQ(images.ToolBitmap(0), nullptr);
    const CT3Bitmap2* magnifier = images.ToolBitmap(1);
    ASSERT_TRUE(magnifier);
    EXPECT_EQ(magnifier->ResourceId(), 468u);
    ASSERT_TRUE(magnifier->Normal().OnButtonFace());
    EXPECT_EQ(magnifier->Normal().OnButtonFace()->Width(), 18);
    EXPECT_EQ(magnifier->Double().OnButtonFace()->Width(), 36);
    // The light grey ground is the button face in one, white in the other;
    // the glyph keeps its ink.
    EXPECT_EQ(At(magnifier->Normal().OnButtonFace(), 0, 0), RGB(240, 240, 240));
    EXPECT_EQ(At(magnifier->Normal().OnWhite(), 0, 0), RGB(255, 255, 255));
    // The glyph's pixel at 7, 2 in the normal size is checked at 14, 4 in the double one, both
    // coordinates times two.
    EXPECT_EQ(At(magnifier->Normal().OnButtonFace(), 7, 2), RGB(32, 32, 32));
    EXPECT_EQ(At(magnifier->Double().OnButtonFace(), 35, 0), RGB(240, 240, 240));
    EXPECT_EQ(At(magnifier->Double().OnButtonFace(), 14, 4), RGB(32, 32, 32));
    ASSERT_TRUE(images.ToolBitmap(2));
    EXPECT_EQ(At(images.ToolBitmap(2)->Normal().OnButtonFace(), 0, 0), RGB(240, 240, 240));

    // The system changes its colours: the frames hear of it and rebuild.
    CPanelFrames::RegisterPanelDefaults(m_tree);
    CMainFrames& frames = Init("1920x1080+0+0*");
    CPanelFrames panels(frames, m_tree);
    frames.SetPanelFrames(&panels);
    ASSERT_TRUE(frames.CreateMainFrames());
    ColorSet colours;
    LoadDefaultColors(colours);
    const int indexes[] = {COLOR_BTNFACE, COLOR_APPWORKSPACE};
    const COLORREF values[] = {RGB(10, 20, 30), RGB(50, 60, 70)};
    ASSERT_TRUE(SetSysColors(2, indexes, values));
    images.ApplySystemColours(&colours, true, &frames, &panels);
    // Fetched again, since the rebuild may have replaced the bitmap the old pointer refers to.
    magnifier = images.ToolBitmap(1);
    EXPECT_EQ(At(magnifier->Normal().OnButtonFace(), 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(At(magnifier->Double().OnButtonFace(), 35, 35), RGB(10, 20, 30));
    EXPECT_EQ(At(magnifier->Normal().OnWhite(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(At(magnifier->Normal().OnButtonFace(), 7, 2), RGB(32, 32, 32));
    EXPECT_EQ(images.WorkspaceColour(), RGB(50, 60, 70));
    // With the second argument true, the workspace colour also becomes the user's background,
    // entry 0, 0.
    EXPECT_EQ(static_cast<COLORREF>(colours.At(0, 0)), RGB(50, 60, 70));
    // The report panel hears of the change once, the transcription panel not at all.
    EXPECT_EQ(m_factory.ColourChanges(panels.Report().hwnd), 1);
    EXPECT_EQ(m_factory.ColourChanges(panels.Transcribe().hwnd), 0);

    // Not following the system: the user's background stays.
    colours.At(0, 0) = static_cast<int32_t>(RGB(1, 2, 3));
    const COLORREF again[] = {RGB(11, 21, 31), RGB(90, 90, 90)};
    SetSysColors(2, indexes, again);
    images.ApplySystemColours(&colours, false, &frames, &panels);
    EXPECT_EQ(static_cast<COLORREF>(colours.At(0, 0)), RGB(1, 2, 3));
    // The flag governs only the background: the tool bitmaps take the new button face even when
    // the user's colours do not follow the system.
    EXPECT_EQ(At(images.ToolBitmap(1)->Normal().OnButtonFace(), 0, 0), RGB(11, 21, 31));
    images.FreeImages();
    EXPECT_EQ(images.ToolBitmap(1), nullptr);
}

}  // namespace
