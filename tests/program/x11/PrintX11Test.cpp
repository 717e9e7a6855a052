// The print window on the X server: Session > Print > "Add series to print
// panel" clicked with the server's pointer opens it over the frame, and the
// server's screen shows it with its preview as the reference picture does
// (tests/data/screens/print-window-x11.png, looked at by a person); its
// DICOM tab, clicked with the server's pointer, shows the archive's film
// printer (print-window-dicom-x11.png).
// "CopyImageToClipboard" opens the save-image window without its path; at
// 640 × 480 its Save, clicked with the server's pointer, puts that picture
// on the server's clipboard, where another client reads it as PNG.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/program/ProgramPrintConfig.h"
#include "print/PrintManager.h"
#include "print/PrintWindow.h"
#include "print/SaveImageWnd.h"
#include "platform/ClipboardImage.h"
#include "platform/OffscreenBitmap.h"
#include "commands/CommandsContainer.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "tests/print/PrivateCups.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/x11/X11ProgramSupport.h"
#include "widgets/Menu.h"
#include "widgets/TabControl.h"

namespace {

using namespace program_test;
using namespace x11_program;

TEST_F(ProgramX11, ThePrintWindowAndItsPreviewAreDrawnOnTheServer) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    // A printer of the test's own: the window names it, whatever the
    // machine has.
    testcups::CPrivateCups cups({{"qvx11", true}});
    ASSERT_TRUE(cups.Started());
    bool shown = false, compared = false, dicomShown = false;
    size_t listed = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        shown = true;
        listed = program.PrintManager() != nullptr ? program.PrintManager()->PrintList().size() : 0;
        const auto matches = [this, print](const char* name) {
            toolbars_walk::RedrawAll();
            XSync(dpy, False);
            RECT r{};
            GetWindowRect(print->GetSafeHwnd(), &r);
            return MatchesScreenReference(r, name, 24);
        };
        RunDialogSteps(program, print->GetSafeHwnd(),
                       {[this, &program, print, matches] {
                            // The Windows tab beside the archive's DICOM tab.
                            EXPECT_TRUE(matches("print-window-x11"));
                            // The DICOM tab, clicked with the server's pointer.
                            CTabControl* strip = print->TabStrip();
                            ASSERT_NE(strip, nullptr);
                            TabPosition tab = strip->GetTabAt(CPrintWnd::kDicomMode);
                            ASSERT_NE(tab, nullptr) << "the strip offers the DICOM tab";
                            RECT r{};
                            GetWindowRect(strip->GetSafeHwnd(), &r);
                            CXTestHand hand(dpy, program);
                            toolbars_walk::Click(
                                hand, POINT{r.left + strip->GetTabX(tab) + strip->GetTabData(tab)->width / 2,
                                            (r.top + r.bottom) / 2},
                                VK_LBUTTON);
                        },
                        [print, matches, &compared, &dicomShown] {
                            dicomShown = print->PrintingMode() == CPrintWnd::kDicomMode;
                            // The film printer and its Image sub-tab.
                            EXPECT_TRUE(matches("print-window-dicom-x11"));
                            compared = true;
                            // Closing is not what is looked at here.
                            print->EndDialog(kIdCancel);
                        }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        // The reader opens the window once the archive's print configuration
        // is there: its film printer's tab is in the strip.
        EXPECT_TRUE(hand.Until([&] {
            const CProgramPrintConfig* config = program.PrintConfig();
            return config != nullptr && config->Current();
        })) << "the archive's DICOM print configuration";
        const HWND master = program.Frames().MasterFrameWindow();
        CTQMenu* session = toolbars_walk::MenuOfGroup(master, 11001);
        EXPECT_NE(session, nullptr) << "the Session menu";
        if (session == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(session->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return session->IsOpen() && session->GetMenuBody(); })) << "Session opens";
        if (!session->GetMenuBody()) return true;
        CTQMenu* printMenu = toolbars_walk::MenuOfGroup(session->GetMenuBody()->GetSafeHwnd(), 10032);
        EXPECT_NE(printMenu, nullptr) << "Session > Print";
        if (printMenu == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(printMenu->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return printMenu->IsOpen() && printMenu->GetMenuBody(); }));
        if (!printMenu->GetMenuBody()) return true;
        CTQButton* entry = toolbars_walk::ButtonOfItem(printMenu->GetMenuBody()->GetSafeHwnd(), 42732);
        EXPECT_NE(entry, nullptr) << "Session > Print > Add series to print panel";
        if (entry == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(entry->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return compared; })) << "the print window opens";
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(shown);
    EXPECT_GT(listed, 0u);
    EXPECT_TRUE(compared);
    EXPECT_TRUE(dicomShown);
}

// Another client's request for the server's clipboard in one target: the
// bytes, or none when it is refused or comes in pieces.
std::vector<uint8_t> ClipboardAs(Display* dpy, const char* target, std::string& type) {
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(dpy, "QV_TEST_CLIPBOARD", False);
    XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, target, False), property, window,
                      CurrentTime);
    XEvent notice{};
    std::vector<uint8_t> bytes;
    const bool answered = qvtest::WaitXEvent(dpy, [&](const XEvent& e) {
        if (e.type != SelectionNotify || e.xselection.requestor != window) return false;
        notice = e;
        return true;
    });
    if (answered && notice.xselection.property != None) {
        Atom got = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, window, property, 0, 1 << 24, True, AnyPropertyType, &got, &format, &count, &after,
                           &data);
        if (got != None) {
            char* name = XGetAtomName(dpy, got);
            type = name;
            XFree(name);
        }
        if (data != nullptr && format == 8) bytes.assign(data, data + count);
        if (data != nullptr) XFree(data);
    }
    XDestroyWindow(dpy, window);
    return bytes;
}

TEST_F(ProgramX11, CopyImageToClipboardPutsAPictureOfTheChosenSizeOnTheServersClipboard) {
    int mode = -1;
    bool pathShown = true;
    SOffscreenBitmap expected;
    bool rendered = false;
    std::string type;
    std::unique_ptr<CPixelSurface> read;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        mode = dialog->Mode();
        pathShown = dialog->ControlWindow(CSaveImageWnd::kPath) != nullptr;
        dialog->ShowCheck(CSaveImageWnd::kLock, 0);
        dialog->ShowNumber(CSaveImageWnd::kWidth, 640);
        dialog->ShowNumber(CSaveImageWnd::kHeight, 480);
        const SIZE size = dialog->OutputSize();
        EXPECT_EQ(size.cx, 640);
        EXPECT_EQ(size.cy, 480);
        // What the copy must be: the figure shown, drawn at that size with
        // the window's switches.
        CFigureData* figure = dialog->CurrentFigure();
        ASSERT_NE(figure, nullptr);
        rendered = figure->RenderToBitmap(size, dialog->MetricsSizeFor(size), dialog->Options(), expected);
        CXTestHand hand(dpy, program);
        POINT save{};
        ASSERT_TRUE(DialogControlAt(*dialog, EUIControlKind::Button, "Save", save));
        toolbars_walk::Click(hand, save, VK_LBUTTON);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (ct == nullptr) return true;
        CXTestHand hand(dpy, program);
        toolbars_walk::Click(hand, toolbars_walk::Centre(ct->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
        Corvane::ICommand* copy = program.App().Commands()->FindByName("CopyImageToClipboard");
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr) return true;
        EXPECT_EQ(copy->Run(nullptr), 0);
        const std::vector<uint8_t> png = ClipboardAs(dpy, "image/png", type);
        read = SurfaceFromPng(png.data(), png.size());
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(mode, CSaveImageWnd::kCopyToClipboard);
    EXPECT_FALSE(pathShown);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(type, "image/png");
    ASSERT_NE(read, nullptr) << "another client reads a PNG";
    ASSERT_EQ(read->Width(), 640);
    ASSERT_EQ(read->Height(), 480);
    if (const char* pictures = std::getenv("QV_TEST_PICTURES")) read->SavePng(std::string(pictures) + "/x11-copy-640.png");
    int off = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = expected.bits + (static_cast<size_t>(expected.height - 1 - y) * expected.width + x) * 4;
            const uint32_t got = read->Pixel(x, y);
            const int d = std::max({std::abs(int((got >> 16) & 0xFF) - p[2]), std::abs(int((got >> 8) & 0xFF) - p[1]),
                                    std::abs(int(got & 0xFF) - p[0])});
            off += d > 2;
        }
    EXPECT_EQ(off, 0) << "the clipboard holds the window's rendering";
}

}  // namespace
