// The archive offers the upgrade program (a newer build of the viewer's
// release): "Update plug-ins" downloads it with its signature and keeps it in
// the plug-ins folder; Help > About then notes the newer version and shows
// "Update". Clicked with a study open, the reader is asked first; agreed, the
// values the upgrade program reads are left in the user's key ("NoRestart"
// "n", "QVSFileToOpen" "NONE"), the checked program starts in the plug-ins
// folder with the one argument "NULL", and the viewer ends by itself.
// The stand-in upgrade program reports its arguments and folder through a
// FIFO the test reads.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/AboutBox.h"
#include "app/program/Program.h"
#include "app/program/ProgramPluginTools.h"
#include "app/settings/ProfileAccess.h"
#include "app/shell/AppFolders.h"
#include "app/shell/QVApp.h"
#include "platform/FileSignature.h"
#include "platform/Registry.h"
#include "tests/common/FifoText.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/common/TestCertificates.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace upgrade_launch {

using namespace program_test;

HWND ButtonWindow(CTQAboutBox& box, const std::string& label) {
    for (const auto& item : box.Controls())
        if (item->kind == EUIControlKind::Button && item->text == label)
            if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) return window->GetSafeHwnd();
    return nullptr;
}

class UpgradeLaunchProgramTest : public ArchiveProgramTest {};

TEST_F(UpgradeLaunchProgramTest, AboutsUpdateStartsTheCheckedUpgradeProgramAndTheViewerEnds) {
    const STestKeyPair authority = MakeAuthority("Test maker CA");
    const std::vector<unsigned char> serial(16, 0x42);
    const STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    const fs::path install = home.Root() / "install";
    WriteTestTrust(install, authority, serial);
    const signature::STrust trust = signature::InstalledTrust(install);
    const fs::path fifo = home.Root() / "upgrade-report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setenv("QV_TEST_UPGRADE_REPORT", fifo.c_str(), 1);
    const std::string script =
        "#!/bin/sh\n"
        "{ printf 'arguments:'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n';"
        " printf 'folder: %s\\n' \"$(pwd)\"; } > \"$QV_TEST_UPGRADE_REPORT\"\n";
    Archive().SetDownload("qvpatch.run", script);
    Archive().SetDownload("qvpatch.run.p7s", SignDetached(script, signer));
    Archive().SetPluginList(
        "# PluginPath: /download/\n"
        "# PluginFile: qvpatch\n"
        "# PluginName: Viewer upgrade\n"
        "# PluginShortName: Upgrade\n"
        "# PluginVersion: 0.1.0.5\n"
        "# PluginVendor: Maker\n"
        "# Installer: qvpatch.run\n");

    bool kept = false, seen = false, buttonShown = false;
    std::string note, userKey;
    std::vector<std::string> questions;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        box.OnButton(kMbIdYes);
    };
    // Out of the loading's own call: the exit closes the document.
    std::function<void(CProgram&)> upgrade = [&](CProgram& program) {
        userKey = CProfileAccess(CRegistryStore::Default(), program.App().Settings()).UserKey();
        CProgramPluginTools* tools = program.PluginTools();
        if (!tools) return;
        tools->SetTrust(trust);
        program.App().SetUpgradeTrust(trust);
        const HWND master = program.Frames().MasterFrameWindow();
        SendMessage(master, 0x0111 /* WM_COMMAND */, 33120, 0);
        kept = PumpUntil(program, [&] { return tools->DownloadsEnded() >= 1; }, std::chrono::seconds(120)) &&
               fs::is_regular_file(PluginsFolder() / "qvpatch.run");
        if (!kept) {
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        // Help > About, then its "Update" button, as the reader clicks them.
        CHeadlessHand hand(program);
        CTQMenu* help = toolbars_walk::MenuOfGroup(master, 11007);
        CTQButton* about = nullptr;
        if (help) {
            toolbars_walk::Click(hand, toolbars_walk::Centre(help->GetSafeHwnd()), VK_LBUTTON);
            if (help->IsOpen() && help->GetMenuBody())
                about = toolbars_walk::ButtonOfItem(help->GetMenuBody()->GetSafeHwnd(), 1336);
        }
        if (!about) {
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        CModalSteps steps;
        int looks = 0;
        std::function<void()> look = [&] {
            const std::vector<CTQAboutBox*> boxes = toolbars_walk::Shown<CTQAboutBox>();
            if (boxes.empty()) {
                if (++looks < 100) steps.Then(look);
                return;
            }
            seen = true;
            CTQAboutBox& box = *boxes.front();
            note = box.Note();
            const HWND update = ButtonWindow(box, "Update");
            buttonShown = update != nullptr;
            toolbars_walk::RedrawAll();
            SaveScreenPng("about-box-update.png");
            const HWND target = update ? update : ButtonWindow(box, "Ok");
            if (!target) return;
            InjectMouseMove(toolbars_walk::Centre(target));
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        };
        hand.Move(toolbars_walk::Centre(about->GetSafeHwnd()));
        hand.Button(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        steps.Then(look);
        // Until the box's work is done; the program's own loop takes the quit.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (PutBackQuit(m)) break;
            if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        ResetInput();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&upgrade, p = &program] { upgrade(*p); });
        // The viewer ends by itself (the upgrade program restarts it).
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("upgrade.qvs")}, EUntil::ProgramEnds, {}, hooks);
    const std::string report = ReadFifoText(fifo);
    unsetenv("QV_TEST_UPGRADE_REPORT");
    ASSERT_FALSE(run.timedOut) << "the viewer ended by itself\n" << run.AllMessages();
    ASSERT_TRUE(kept) << "the upgrade program was downloaded and kept";
    ASSERT_TRUE(seen) << "the about box opened";
    EXPECT_EQ(note, "New Viewer version available: 0.1.0.5");
    EXPECT_TRUE(buttonShown);
    EXPECT_EQ(questions, std::vector<std::string>{"The Viewer will restart. Do you want to upgrade now?"});
    EXPECT_EQ(report, "arguments: [NULL]\nfolder: " + PluginsFolder().string() + "\n");
    std::string noRestart, fileToOpen;
    EXPECT_TRUE(CRegistryStore::Default().ReadString(userKey, "NoRestart", noRestart));
    EXPECT_TRUE(CRegistryStore::Default().ReadString(userKey, "QVSFileToOpen", fileToOpen));
    EXPECT_EQ(noRestart, "n");
    EXPECT_EQ(fileToOpen, "NONE");
}

}  // namespace upgrade_launch
