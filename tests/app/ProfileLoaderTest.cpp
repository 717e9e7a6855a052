/*
 * Feeds profile texts through CProfileLoader and checks what reaches the property tree and the
 * plain options struct. A source (built-in text, local file, server text or none) first fills a
 * layer of the tree; the apply step then copies values into the options, converting and clamping
 * them. The built-in profile becomes the defaults and clears the user layer, while a local or
 * server profile replaces the user layer, so many checks ask which layer a value sits in. The
 * loader writes into the tree and options it was built on, so both have to outlive it. The apply
 * step also changes the tree itself, where it seals plain passwords.
 */
#include "app/settings/ProfileLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>

#include "Resources.h"
#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "settings/DisplayFormats.h"
#include "app/settings/SettingsCatalogue.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"

namespace {

// Each test starts with a tree that holds the registered defaults and with an empty folder of its
// own for profile and key files.
class ProfileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSettingsDefaults(m_tree, 32, nullptr);
        char dir[] = "/tmp/qvprofileXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // A user profile holding one value under Settings.
    static std::string UserProfile(const std::string& name, const std::string& typed) {
        // The value brings its own type element: "LocalizerAngle" with "<I>60</I>" puts an integer
        // 60 at Settings/LocalizerAngle. Nothing is escaped, so both arguments must be valid XML.
        return "<user><Settings><" + name + ">" + typed + "</" + name + "></Settings></user>";
    }
    // Puts the text into the tree directly and then runs the apply step alone, so that only its
    // conversions are seen. The tree is shared by all calls, and each LoadProfile has to drop the
    // user values of the one before: the case without an ImageSize comes right after one giving
    // 4.0, yet expects the starting 3.0.
    SAppOptions Load(const std::string& profile) {
        SAppOptions options;
        CProfileLoader loader(m_tree, options);
        m_tree.LoadProfile(profile);
        loader.LoadUserProfile(kProfileApplyOnly);
        return options;
    }

    CPropertyManager m_tree;
    std::filesystem::path m_dir;
};

TEST_F(ProfileLoaderTest, ConversionsOfTheApplyStep) {
    // Values out of range are moved to the nearest limit, not refused. The magic glass zoom stays
    // within 1 to 20 (0.5 becomes 1.0, 50 becomes 20.0), the snap zoom is at least 0.01, the
    // enhanced ROI zoom at most 20, and the overlap stays within 0 to 25 (-3 becomes 0, 40 becomes
    // 25).
    struct SCase {
        std::string profile;
        // Other options are stored in another unit than the profile's. A cine speed of 12.34 is
        // kept as 123 whole tenths, and an angle of 60 degrees as its cosine, 0.5 up to rounding.
        // The thumbnail scale is the size plus one for 2, 3 and 4, but an unknown size such as 9
        // gives the starting 3.0.
        std::function<void(const SAppOptions&)> check;
    } cases[] = {
        {UserProfile("MagicGlass", "<MagicZoomFactor><D>0.5</D></MagicZoomFactor>"),
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.magicZoomFactor, 1.0); }},
        {UserProfile("MagicGlass", "<MagicZoomFactor><D>50</D></MagicZoomFactor>"),
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.magicZoomFactor, 20.0); }},
        {UserProfile("DefaultSnapZoomFactor", "<D>0.001</D>"),
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.defaultSnapZoomFactor, 0.01); }},
        {UserProfile("ProgressionOverlapped", "<I>-3</I>"),
         [](const SAppOptions& o) { EXPECT_EQ(o.progressionOverlapped, 0); }},
        {UserProfile("ProgressionOverlapped", "<I>40</I>"),
         [](const SAppOptions& o) { EXPECT_EQ(o.progressionOverlapped, 25); }},
        {UserProfile("ShowMammoCADMarkers", "<I>1023</I>"), [](const SAppOptions& o) {
             // 1023 is 0x3FF; only bits 7 to 9 are kept, which gives 0x380, and with all three set
             // every marker kind is on.
             EXPECT_EQ(o.showMammoCadMarkers, 0x380);
             EXPECT_TRUE(o.cadMarkerKinds[0] && o.cadMarkerKinds[1] && o.cadMarkerKinds[2]);
         }},
        {UserProfile("ShowMammoCADMarkers", "<I>256</I>"), [](const SAppOptions& o) {
             // 256 is bit 8 alone, the middle one of the three, yet it switches on the last kind:
             // the kinds do not follow the order of the bits.
             EXPECT_FALSE(o.cadMarkerKinds[0]);
             EXPECT_FALSE(o.cadMarkerKinds[1]);
             EXPECT_TRUE(o.cadMarkerKinds[2]);
         }},
        {UserProfile("CineDefaultSpeed", "<D>12.34</D>"), [](const SAppOptions& o) { EXPECT_EQ(o.cineSpeedTenths, 123); }},
        {UserProfile("LocalizerAngle", "<I>60</I>"),
         [](const SAppOptions& o) { EXPECT_NEAR(o.localizerCosine, 0.5, 1e-12); }},
        {UserProfile("EnhancedROIZoomFactor", "<D>25</D>"),
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.enhancedRoiZoomFactor, 20.0); }},
        {"<user><Frame><Thumbnail><ImageSize><I>2</I></ImageSize></Thumbnail></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.thumbnailScale, 3.0); }},
        {"<user><Frame><Thumbnail><ImageSize><I>4</I></ImageSize></Thumbnail></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.thumbnailScale, 5.0); }},
        {"<user><Frame><Thumbnail><ImageSize><I>3</I></ImageSize></Thumbnail></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.thumbnailScale, 4.0); }},
        // Not in the profile: the size the thumbnails start with.
        {"<user><Frame><ToolTips><I>0</I></ToolTips></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.thumbnailScale, 3.0); }},
        {"<user><Frame><Thumbnail><ImageSize><I>9</I></ImageSize></Thumbnail></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.thumbnailScale, 3.0); }},
        {"<user><Frame><OverlayIconSize><I>2</I></OverlayIconSize></Frame></user>",
         [](const SAppOptions& o) { EXPECT_DOUBLE_EQ(o.overlayIconScale, 1.25); }},
        {"<user><Server><guiformat><nameformat><ListNameFormat><S>\\(L\\)</S></ListNameFormat></nameformat>"
         "</guiformat></Server></user>",
         [](const SAppOptions& o) { EXPECT_EQ(o.listNameFormat, "[L]"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        c.check(Load(c.profile));
    }
}

TEST_F(ProfileLoaderTest, NameFormatEscapes) {
    // A backslash turns round brackets into square ones, plus into a hash sign, minus into an
    // equals sign, and t and n into tab and line feed. Before q or another backslash it just drops
    // out and the character stays.
    struct SCase {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\(L\\)", "[L]"}, {"\\+\\-", "#="}, {"a\\tb\\n", "a\tb\n"}, {"\\q", "q"}, {"\\\\", "\\"},
        {"end\\", "end\\"},  // a trailing backslash: nothing is read past the end
        {"\\", "\\"},        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UnescapeFormatText(c.in), c.out) << c.in;
}

TEST_F(ProfileLoaderTest, SourcesAndFallbacks) {
    SAppOptions options;
    CProfileLoader loader(m_tree, options);
    const std::string builtIn = "<user><Frame><ToolTips><I>0</I></ToolTips></Frame></user>";
    loader.SetBuiltInProfile(builtIn);
    // A user value set by hand, so that the clearing of the user layer below can be seen.
    m_tree.SetInt("Settings/AnnotationFontSize", 20, false);

    // Source 3 without a file behaves as source 2: the built-in values become
    // defaults and the user values are cleared.
    loader.SetLocalProfilePath(m_dir / "profile.xml");
    // A missing file is not reported as a failure: the result is 0, as for a load of the built-in
    // profile itself.
    EXPECT_EQ(loader.LoadUserProfile(kProfileLocalFile), 0);
    // Starts at 1 so that the expected 0 must really have been read.
    int32_t v = 1;
    EXPECT_TRUE(m_tree.GetInt("Frame/ToolTips", v, true));
    EXPECT_EQ(v, 0);
    // The empty path asks about the whole tree.
    EXPECT_FALSE(m_tree.HasUserValues(""));
    EXPECT_EQ(options.toolTips, 0);
    EXPECT_TRUE(options.profileLoaded);

    // An empty file (or one that starts with a zero byte) falls back as well.
    std::ofstream(m_dir / "profile.xml", std::ios::binary) << std::string("\0<user/>", 8);
    // The user value is needed again because the fall-back above cleared it. The file's text was
    // built with an explicit length of 8, one zero byte and seven characters; without the length
    // the string would end at the zero byte and the file would be empty.
    m_tree.SetInt("Settings/AnnotationFontSize", 20, false);
    loader.LoadUserProfile(kProfileLocalFile);
    EXPECT_FALSE(m_tree.HasUserValues(""));

    // A local profile replaces the user layer.
    std::ofstream(m_dir / "profile.xml", std::ios::binary | std::ios::trunc)
        << UserProfile("AnnotationFontSize", "<I>13</I>");
    // The stream that wrote the file was a temporary, closed at the end of its statement, so the
    // load sees the complete text.
    loader.LoadUserProfile(kProfileLocalFile);
    EXPECT_TRUE(m_tree.GetInt("Settings/AnnotationFontSize", v, false));
    EXPECT_EQ(v, 13);

    // A server profile with leading blank lines; an empty one clears the user layer.
    loader.SetServerProfileText("\n \r\n\t<config><user><Settings><NegLevel><I>0</I></NegLevel></Settings></user></config>");
    // Both the blank space in front and the config element around the user element are passed
    // over.
    loader.LoadUserProfile(kProfileServer);
    EXPECT_EQ(options.negLevel, 0);
    loader.SetServerProfileText("");
    loader.LoadUserProfile(kProfileServer);
    EXPECT_FALSE(m_tree.HasUserValues(""));

    // Source 0 loads nothing and keeps the help address.
    options.helpUrl = "kept";
    m_tree.SetString("Server/helpurl", "new", false);
    // The new address is in the tree by now, but applying without a source must not copy it into
    // the options.
    loader.LoadUserProfile(kProfileApplyOnly);
    EXPECT_EQ(options.helpUrl, "kept");
    // The server text is still the empty one, so this load clears the user layer and the new
    // address with it; the option then takes the empty default.
    loader.LoadUserProfile(kProfileServer);
    EXPECT_EQ(options.helpUrl, "");
}

// A local profile that is no regular file, or larger than the limit, is not
// read: the built-in profile is used and the reason is named. A FIFO is not
// waited on (the test writes to it only if the load blocked, so that it
// fails instead of hanging).
TEST_F(ProfileLoaderTest, ALocalProfileThatIsNoRegularFileOrTooLargeFallsBackAndSaysWhy) {
    const struct {
        const char* name;
        int place;  // 0 FIFO, 1 folder, 2 over the limit
        const char* problem;
    } cases[] = {
        {"FIFO", 0, "is not a regular file"},
        {"folder", 1, "is not a regular file"},
        {"over the limit", 2, "is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = m_dir / (std::string("profile") + std::to_string(c.place) + ".xml");
        if (c.place == 0) {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, so
            // the loader has to look at the file's type before it waits on it.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        if (c.place == 1) std::filesystem::create_directory(file);
        if (c.place == 2) {
            std::ofstream out(file, std::ios::binary);
            out << UserProfile("AnnotationFontSize", "<I>13</I>");
            // The padding alone is as long as the limit, so the profile in front of it takes the
            // file over. That profile is well-formed: if it were read, its font size would land in
            // the user layer and the check below would fail.
            out << std::string(CProfileLoader::kLargestLocalProfile, ' ');
        }
        SAppOptions options;
        CProfileLoader loader(m_tree, options);
        loader.SetBuiltInProfile("<user><Frame><ToolTips><I>0</I></ToolTips></Frame></user>");
        loader.SetLocalProfilePath(file);
        m_tree.SetInt("Settings/AnnotationFontSize", 20, false);
        // Runs on a thread of its own so that this one can give up after 20 seconds.
        auto done = std::async(std::launch::async, [&] { return loader.LoadUserProfile(kProfileLocalFile); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Opening the FIFO for writing releases the blocked reader. The wait must follow,
            // because the task uses this round's loader and options by reference and they die with
            // the round.
            std::ofstream(file) << "x";
            done.wait();
            ADD_FAILURE() << "the load waited on the FIFO";
            continue;
        }
        EXPECT_EQ(done.get(), 0);
        // The message names the full path followed by the reason, so a user can tell which file
        // was passed over.
        EXPECT_NE(loader.LocalProfileProblem().find(file.string() + " " + c.problem), std::string::npos)
            << loader.LocalProfileProblem();
        EXPECT_FALSE(m_tree.HasUserValues("")) << "the built-in profile replaces the user layer";
        EXPECT_EQ(options.toolTips, 0);
    }
}

TEST_F(ProfileLoaderTest, BuiltInProfileAndItsEcho) {
    SAppOptions options;
    CProfileLoader loader(m_tree, options);
    loader.SetBuiltInProfile(DefaultProfileResource());
    ColorSet colors;
    LoadDefaultColors(colors);
    // The colours have to be handed over before the load, since the apply step writes the
    // profile's colours into this set.
    loader.SetColors(&colors);
    ASSERT_EQ(loader.LoadUserProfile(kProfileBuiltIn), 0);
    // The built-in profile's values override the registered defaults.
    int32_t v = 0;
    EXPECT_TRUE(m_tree.GetInt("Settings/AnnotationFontSize", v, true));
    EXPECT_EQ(v, 13);
    EXPECT_TRUE(m_tree.GetInt("Settings/Modality/MG/ZoomFit", v, true));
    EXPECT_EQ(v, 4097);
    EXPECT_FALSE(m_tree.HasValue("Settings/Modality/CT/ZoomFit"));  // empty: the Default entry applies
    EXPECT_TRUE(m_tree.GetInt("Frame/Thumbnail/ScrollbarTip", v, true));
    EXPECT_EQ(v, 0);
    std::u16string name;
    EXPECT_TRUE(m_tree.GetStringW("Settings/PresentationState/PS_Name", name, true));
    EXPECT_EQ(name, u"QV LAST SEEN");
    EXPECT_EQ(options.psName, u"QV LAST SEEN");
    EXPECT_EQ(colors.At(0, 0), 0xABABAB);
    EXPECT_FALSE(m_tree.HasUserValues(""));
    // The echo of the one-shot word reads back into the same defaults.
    CPropertyManager echo;
    // The second tree needs the same registered defaults first; otherwise values that the text
    // leaves out would differ between the two.
    RegisterSettingsDefaults(echo, 32, nullptr);
    ASSERT_EQ(echo.LoadDefaults(CQVApp::DefaultProfileText()), 0);
    for (const char* path : {"Settings/AnnotationFontSize", "Settings/GridFillMode", "Frame/Warnings/ShowTechNotesTime",
                             "Settings/Modality/MG/ZoomFit", "Settings/Colors/FrameBgrCol"}) {
        std::string a, b;
        EXPECT_EQ(m_tree.GetXML(path, a, true), echo.GetXML(path, b, true)) << path;
        int32_t x = 0, y = 0;
        // Success has to agree as well as the value, so a path missing from just one tree is
        // noticed.
        EXPECT_EQ(m_tree.GetInt(path, x, true), echo.GetInt(path, y, true)) << path;
        EXPECT_EQ(x, y) << path;
    }
}

}  // namespace

namespace {

TEST_F(ProfileLoaderTest, PlainPasswordsAreWrittenBackSealed) {
    SAppOptions options;
    CProfileLoader loader(m_tree, options);
    // No key file exists here yet; the same path has to open the sealed password further down, so
    // it must be set before the load.
    loader.SetKeyFile(m_dir / "secret.key");
    m_tree.LoadProfile(
        "<user><Settings><SpeechRecog><Dragon><Password><SW>p\xc3\xa4ss</SW></Password></Dragon></SpeechRecog>"
        "</Settings></user>");
    // Applying alone is enough to seal: the plain text just loaded is replaced in the tree's user
    // layer.
    loader.LoadUserProfile(kProfileApplyOnly);
    std::u16string stored;
    ASSERT_TRUE(m_tree.GetStringW(kPasswordSettings[0], stored, false));
    // Narrowing each UTF-16 unit to a char may garble other text, but the prefix compared here is
    // plain ASCII.
    EXPECT_EQ(std::string(stored.begin(), stored.end()).rfind("qvsealed1:", 0), 0u);
    // The saved profile is UTF-8, so the search uses the password's UTF-8 bytes.
    EXPECT_EQ(m_tree.SaveProfile().find("p\xc3\xa4ss"), std::string::npos);
    std::u16string opened;
    ASSERT_TRUE(OpenPassword(stored, m_dir / "secret.key", opened));
    // The two UTF-8 bytes C3 A4 of the profile come back as the single UTF-16 unit 00E4, so
    // sealing and opening keep characters beyond ASCII.
    EXPECT_EQ(opened, u"p\u00e4ss");
    // Sealed once: a second apply leaves it as it is.
    loader.LoadUserProfile(kProfileApplyOnly);
    std::u16string again;
    m_tree.GetStringW(kPasswordSettings[0], again, false);
    EXPECT_EQ(again, stored);
    // The empty default stays empty and unsealed.
    EXPECT_FALSE(m_tree.HasUserValues(kPasswordSettings[1]));
}

}  // namespace
