// The file chooser: patterns, what a folder lists (hidden entries out,
// folders first, by name regardless of case, files of the chosen type),
// what a typed name means, and the modal window driven by injected mouse
// and keys: a folder entered by a double click and by its typed name, "Up",
// a file's name taken by a click, the type changed in its drop list (the
// name's extension following it), Save, Enter, Cancel and Escape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/FileChooser.h"
#include "widgets/Popup.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The harder rows are about how far a star reaches. "abab" fits "*ab" only if the star gives up
// its first match and takes "ab" itself, and "aba" fails because a pattern must cover the whole
// name. An empty pattern list matches nothing, while "*" matches even an empty name.
TEST(FilePatterns, StarsQuestionMarksAndListsMatchInEitherCase) {
    const struct {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"scan.jpg", "*.jpg;*.jpeg", true},  {"scan.JPEG", "*.jpg;*.jpeg", true}, {"scan.jpgx", "*.jpg", false},
        {"scan.tif", "*.jpg;*.jpeg", false}, {"a.b.png", "*.png", true},         {".png", "*.png", true},
        {"x1.gif", "x?.gif", true},          {"x12.gif", "x?.gif", false},       {"anything", "*", true},
        {"", "*", true},                     {"", "*.bmp", false},               {"a.bmp", "", false},
        {"aab", "*a*b", true},               {"abab", "*ab", true},              {"aba", "*ab", false},
        // A "*" in the name is no wildcard of the pattern's.
        {"*x", "*", true},                   {"**", "*", true},                  {"a*b.jpg", "*.jpg", true},
        {"*.jpgx", "*.jpg", false},          {"x*", "x*y", false},               {"*y", "?y", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesFilePatterns(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

class FileChooserFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder. The
        // folder is removed first in case an earlier process with the same id left one behind.
        root = fs::temp_directory_path() / ("qv_file_chooser_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* folder : {"b", "A", ".hidden", "b/inner"}) fs::create_directories(root / folder);
        // The names are chosen to test the listing: x.JPG matches only regardless of case, .h.jpg
        // has the right type but is hidden, and b holds a folder and a file whose names both begin
        // with "inner".
        for (const char* file : {"x.JPG", "y.png", "z.jpeg", "w.txt", ".h.jpg", "b/inner.jpg"})
            std::ofstream(root / file) << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    // Folders get a trailing slash, so one comparison checks the order, the names and which
    // entries are folders.
    static std::vector<std::string> Names(const CFileChooserModel& model) {
        std::vector<std::string> names;
        for (const auto& e : model.Entries()) names.push_back(e.folder ? e.name + "/" : e.name);
        return names;
    }
    std::string Root() const { return root.string() + "/"; }
    static std::vector<SFileType> Types() { return {{"JPEG", "*.jpg;*.jpeg"}, {"PNG", "*.png"}, {"All", "*"}}; }
    fs::path root;
};

// The types are set before the folder is opened, so the first listing is already filtered.
// ChooseType then lists the same folder again without another Open. Folders stay in the list
// whatever the type.
TEST_F(FileChooserFolder, AFolderListsItsFoldersThenTheFilesOfTheType) {
    CFileChooserModel model;
    model.SetTypes(Types(), 0);
    ASSERT_TRUE(model.Open(root.string()));
    EXPECT_EQ(model.Folder(), Root()) << "with a trailing slash";
    EXPECT_EQ(Names(model), (std::vector<std::string>{"A/", "b/", "x.JPG", "z.jpeg"}));
    model.ChooseType(1);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"A/", "b/", "y.png"}));
    model.ChooseType(2);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"A/", "b/", "w.txt", "x.JPG", "y.png", "z.jpeg"}));
    // The valid types are 0 to 2. An index outside them keeps the last choice, 2.
    model.ChooseType(7);
    EXPECT_EQ(model.Type(), 2) << "a type the list lacks changes nothing";
    EXPECT_FALSE(model.Open((root / "missing").string()));
    EXPECT_EQ(model.Folder(), Root()) << "a folder that cannot be read leaves the one shown";
    ASSERT_TRUE(model.Up());
    EXPECT_EQ(model.Folder(), root.parent_path().string() + "/");
    ASSERT_TRUE(model.Open("/"));
    EXPECT_FALSE(model.Up()) << "nothing is above the root";
}

// A name that leads to an existing folder enters it; another is the answer when saving, even if
// nothing is there yet, but must exist when opening. "b/inner/.." is resolved first and so shows
// b. "missing/" is refused even when saving, since its slash asks for a folder that is not there.
TEST_F(FileChooserFolder, ATypedNameEntersAFolderOrIsTheAnswer) {
    const struct {
        const char* typed;
        bool save;
        CFileChooserModel::EAccept result;
        std::string path;    // the answer, or the folder shown after
    } cases[] = {
        {"", true, CFileChooserModel::kRefused, ""},
        {"b", true, CFileChooserModel::kEnteredFolder, Root() + "b/"},
        {"b/inner/..", true, CFileChooserModel::kEnteredFolder, Root() + "b/"},
        {"new.jpg", true, CFileChooserModel::kAccepted, Root() + "new.jpg"},
        {"b/../scan.png", true, CFileChooserModel::kAccepted, Root() + "scan.png"},
        {"/tmp/elsewhere.gif", true, CFileChooserModel::kAccepted, "/tmp/elsewhere.gif"},
        {"missing/x.jpg", true, CFileChooserModel::kAccepted, Root() + "missing/x.jpg"},
        {"missing/", true, CFileChooserModel::kRefused, ""},
        {"nothere.jpg", false, CFileChooserModel::kRefused, ""},
        {"z.jpeg", false, CFileChooserModel::kAccepted, Root() + "z.jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new model for each case, because entering a folder changes what the next typed name
        // would be relative to.
        CFileChooserModel model;
        model.SetTypes(Types(), 0);
        model.SetSaving(c.save);
        ASSERT_TRUE(model.Open(root.string()));
        std::string path = "untouched";
        EXPECT_EQ(model.Accept(c.typed, &path), c.result);
        // The path is written only when the name is accepted; the preset text shows that the other
        // two results leave it alone.
        EXPECT_EQ(path, c.result == CFileChooserModel::kAccepted ? c.path : std::string("untouched"));
        if (c.result == CFileChooserModel::kEnteredFolder) {
            EXPECT_EQ(model.Folder(), c.path);
        }
        // A refusal always comes with a text to show the user, and the other results leave that
        // text empty.
        EXPECT_EQ(model.Refusal().empty(), c.result != CFileChooserModel::kRefused) << model.Refusal();
    }
}

class FileChooserWindow : public FileChooserFolder {
protected:
    void SetUp() override {
        FileChooserFolder::SetUp();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
    }
    void TearDown() override {
        PumpMessages();
        ResetInput();
        FileChooserFolder::TearDown();
    }
    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // The point is in the window's client area and is turned into a screen point for the injected
    // mouse. For a double click both presses are queued at the same spot before anything is
    // pumped, so no other input comes between them.
    static void Click(HWND window, POINT client, bool twice = false) {
        ClientToScreen(window, &client);
        InjectMouseMove(client);
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
        PumpMessages();
    }
    static void Key(UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
        PumpMessages();
    }
    // Each byte becomes one character, so this works for ASCII text only.
    static void Type(const std::string& text) {
        platform_detail::InjectText(std::u32string(text.begin(), text.end()));
        PumpMessages();
    }
    // Finds the window by its class name. The result is null when no such window is open or when
    // it belongs to an object of another type.
    static CFileChooser* Shown() {
        return dynamic_cast<CFileChooser*>(CWindowObject::FromHandle(FindWindow(CFileChooser::kClassName, nullptr)));
    }
    // The row of an entry by its name (-1: not listed).
    static int RowOf(CFileChooser& chooser, const std::string& name) {
        const auto& entries = chooser.Model().Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // Runs the kit's chooser over a frame while `act` plays the user.
    bool Run(const SFileChooserRequest& request, std::function<void(CFileChooser&)> act, SFileChooserAnswer* answer) {
        CTestFrame owner({200, 200, 1000, 800});
        // ChooseFile does not return until the window closes, so the user's part has to run from
        // inside its message loop. This helper window runs the function when it receives kAct.
        CUserInsideTheLoop user([&] {
            CFileChooser* chooser = Shown();
            ASSERT_NE(chooser, nullptr);
            act(*chooser);
        });
        // Posted and not sent: a sent message would run the user's part at once, before the
        // chooser exists. In the queue it waits until the chooser's own loop picks it up.
        PostMessage(user.GetSafeHwnd(), CUserInsideTheLoop::kAct, 0, 0);
        const bool ok = GetFileChooser().ChooseFile(owner.GetSafeHwnd(), request, answer);
        EXPECT_EQ(FindWindow(CFileChooser::kClassName, nullptr), nullptr) << "the window is gone";
        return ok;
    }
    // The name scan.jpg is not on disk. The tests accept it or other new names with this request,
    // so it asks for a name to save under without setting anything for that.
    SFileChooserRequest Request() const {
        SFileChooserRequest request;
        request.folder = root.string();
        request.name = "scan.jpg";
        request.types = Types();
        return request;
    }
    ColorSet m_colors;
};

TEST_F(FileChooserWindow, TheUserWalksFoldersTakesANameAndSaves) {
    SFileChooserAnswer answer;
    // The user's part only records what it sees; the comparisons come after the window has closed,
    // so a mismatch there cannot cut the user's part short and leave the window open.
    std::vector<std::string> seenFirst, seenInner;
    std::string nameAfterClick, folderAfterUp;
    const bool ok = Run(
        Request(),
        [&](CFileChooser& chooser) {
            const HWND window = chooser.GetSafeHwnd();
            seenFirst = Names(chooser.Model());
            // Paints the window and its children now, so the picture shows the finished window.
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(SaveWindowPng(window, "file_chooser.png"));
            // A click on a file takes its name; a double click enters "b".
            Click(window, Centre(chooser.RowRect(RowOf(chooser, "z.jpeg"))));
            nameAfterClick = chooser.Name();
            Click(window, Centre(chooser.RowRect(RowOf(chooser, "b"))), true);
            seenInner = Names(chooser.Model());
            Click(window, Centre(chooser.UpRect()));
            folderAfterUp = chooser.Model().Folder();
            // "A" typed and Enter go into A; a name typed and Save accept it.
            Click(chooser.NameInput()->GetSafeHwnd(), {5, 5});
            // Ctrl+A selects the whole field, so the "A" typed next replaces "z.jpeg" from the
            // earlier click. Key pumps while Ctrl is still down, and so the press is taken as the
            // shortcut and not as a letter.
            InjectKey(VK_CONTROL, true);
            Key('A');
            InjectKey(VK_CONTROL, false);
            Type("A");
            Key(VK_RETURN);
            // Enter on "A" went into the folder and left the window open. No select-all is needed
            // before this name: the answer ends in A/picked.jpeg, with nothing left over from the
            // "A" typed before.
            Type("picked.jpeg");
            Click(window, Centre(chooser.AcceptRect()));
        },
        &answer);
    ASSERT_TRUE(ok);
    EXPECT_EQ(seenFirst, (std::vector<std::string>{"A/", "b/", "x.JPG", "z.jpeg"}));
    EXPECT_EQ(nameAfterClick, "z.jpeg");
    EXPECT_EQ(seenInner, (std::vector<std::string>{"inner/", "inner.jpg"}));
    EXPECT_EQ(folderAfterUp, Root());
    EXPECT_EQ(answer.path, Root() + "A/picked.jpeg");
    EXPECT_EQ(answer.type, 0);
}

TEST_F(FileChooserWindow, TheTypeListChangesTheFilesAndTheNamesExtension) {
    SFileChooserAnswer answer;
    std::vector<std::string> menu, listed;
    std::string name;
    const bool ok = Run(
        Request(),
        [&](CFileChooser& chooser) {
            // The list runs its own loop: the pick is posted behind the click.
            CUserInsideTheLoop pick([&] {
                CTQChoiceMenu* open = chooser.OpenMenu();
                ASSERT_NE(open, nullptr) << "the type list is open";
                menu = open->Texts();
                // EntryRect counts from 1 here while Texts and the types count from 0: entry 2 is
                // the PNG line, which is type 1 in the answer. Its rectangle is used as a screen
                // position, unlike the chooser's own rectangles, which go through ClientToScreen.
                const RECT png = open->EntryRect(2);
                InjectMouseMove(Centre(png));
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            });
            POINT at = Centre(chooser.TypeRect());
            ClientToScreen(chooser.GetSafeHwnd(), &at);
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            // Queued after the press and release that open the list, so the list's loop finds it
            // and picks an entry. Posted any earlier, it would run before there was a list.
            PostMessage(pick.GetSafeHwnd(), CUserInsideTheLoop::kAct, 0, 0);
            PumpMessages();
            // The pump above returns only after the list has closed, so the new type is already in
            // effect for the files and the name read here.
            listed = Names(chooser.Model());
            name = chooser.Name();
            // Enter accepts the name as it now stands, scan.png, without a click into the name
            // field first.
            Key(VK_RETURN);
        },
        &answer);
    ASSERT_TRUE(ok);
    EXPECT_EQ(menu, (std::vector<std::string>{"JPEG (*.jpg;*.jpeg)", "PNG (*.png)", "All (*)"}));
    EXPECT_EQ(answer.type, 1) << "the type picked";
    EXPECT_EQ(name, "scan.png") << "the name follows the type";
    EXPECT_EQ(listed, (std::vector<std::string>{"A/", "b/", "y.png"}));
    EXPECT_EQ(answer.path, Root() + "scan.png");
}

TEST_F(FileChooserWindow, CancelAndEscapeAnswerNothing) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // Preset values show that giving up leaves the caller's answer as it was, so a caller must
        // go by the returned bool and not by the path.
        SFileChooserAnswer answer{"untouched", 9};
        const bool ok = Run(
            Request(),
            [&](CFileChooser& chooser) {
                if (escape) Key(VK_ESCAPE);
                else Click(chooser.GetSafeHwnd(), Centre(chooser.CancelRect()));
            },
            &answer);
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer.path, "untouched");
    }
}

}  // namespace
