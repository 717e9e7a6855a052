// The report frame's Report Tools menu on the X server: "Send and print"
// stays greyed until the page holds something not sent, which the menu
// finds out when it opens; chosen, it sends the report with what was typed
// and opens the desktop's print dialog over the page, whose printer is the
// printing system's default (a queue of the test's own cupsd writing to a
// file): the document holds the page's text and what the reader typed.
// Closed with Escape, the dialog prints nothing.
// "Select all" is on while the focused field has text not all selected,
// and selects it.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program/Program.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "commands/ReportCommands.h"
#include "dicom/QVReport.h"
#include "widgets/Menu.h"
#include "tests/print/PrivateCups.h"
#include "tests/program/x11/ReportFrameX11Support.h"

namespace report_print_x11 {

using namespace x11_program;
using namespace report_frame_x11_support;

class ReportPrintX11 : public X11ProgramTest {};

bool CommandEnabled(CProgram& program, int32_t id) {
    Corvane::ICommand* command = program.App().Commands()->FindById(id);
    return command && command->GetDisableCount() == 0;
}

// Opens Report Tools on the frame, reads the states the opening gave the
// entries, and closes it again with Escape.
struct SToolsStates {
    bool print = false, sendAndPrint = false, selectAll = false;
};
SToolsStates OpenToolsAndRead(Display* dpy, SReportFrameRun& run) {
    SToolsStates states;
    CTQButton* entry = toolbars_walk::OpenMenuEntry(run.hand, run.frame, 11106, kCommandReportPrint);
    EXPECT_NE(entry, nullptr) << "Report Tools > Print";
    states.print = CommandEnabled(run.program, kCommandReportPrint);
    states.sendAndPrint = CommandEnabled(run.program, kCommandReportSendAndPrint);
    states.selectAll = CommandEnabled(run.program, kCommandReportSelectAll);
    CTQMenu* menu = toolbars_walk::MenuOfGroup(run.frame, 11106);
    PressKey(dpy, XK_Escape);
    EXPECT_TRUE(run.hand.Until([&] { return !menu || !menu->IsOpen(); })) << "Escape closes the menu";
    return states;
}

// The top-level window of another client titled `title`, or 0.
Window TopLevelNamed(Display* dpy, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Waits on the server's notifications of mapped windows for the window.
Window AwaitTopLevel(Display* dpy, const char* title, std::chrono::milliseconds within) {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    const auto end = std::chrono::steady_clock::now() + within;
    Window found = 0;
    while (!(found = TopLevelNamed(dpy, title))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{ConnectionNumber(dpy), POLLIN, 0};
        if (!XPending(dpy)) poll(&wait, 1, static_cast<int>(left.count()));
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
        }
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), NoEventMask);
    return found;
}

std::string PdfText(const std::string& path) {
    std::string text;
    if (FILE* out = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, got);
        pclose(out);
    }
    return text;
}

TEST_F(ReportPrintX11, SendAndPrintSendsWhatWasTypedAndPrintsThePageToTheDefaultQueue) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    testcups::CPrivateCups cups({{"qvreport", true, true}});
    ASSERT_TRUE(cups.Started());
    bool printed = false;
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& run) {
        // Nothing typed yet: there is nothing to send with the print.
        SToolsStates before = OpenToolsAndRead(dpy, run);
        EXPECT_TRUE(before.print) << "a shown page can be printed";
        EXPECT_FALSE(before.sendAndPrint) << "nothing unsent";

        TypeIntoField(dpy, run.program, run.panel, "impression", {XK_z, XK_e, XK_b, XK_r, XK_a});
        ASSERT_TRUE(X11LoopUntil(run.program, [&] { return run.panel.Bridge().GetInputFieldContent("impression") == "zebra"; }));
        // The page is read when the menu opens: the typing counts then.
        SToolsStates typed = OpenToolsAndRead(dpy, run);
        EXPECT_TRUE(typed.sendAndPrint) << "the page holds what was not sent";

        const uint64_t uploads = fixture->ReportUploads();
        ASSERT_TRUE(toolbars_walk::PickMenuEntry(run.hand, run.frame, 11106, kCommandReportSendAndPrint));
        EXPECT_TRUE(X11LoopUntil(run.program, [&] { return fixture->ReportUploads() > uploads; })) << "sent first";
        EXPECT_NE(fixture->LastReportUpload().find("impr=zebra&"), std::string::npos)
            << fixture->LastReportUpload().substr(0, 2000);
        EXPECT_TRUE(run.panel.Printing());
        EXPECT_FALSE(CommandEnabled(run.program, kCommandReportPrint)) << "greyed while its dialog is open";

        const Window dialog = AwaitTopLevel(dpy, "Print", std::chrono::seconds(20));
        ASSERT_NE(dialog, 0u) << "the print dialog shows";
        // Without a window manager on the server nothing gives a new window
        // the keyboard: the test does, as one would on mapping it. Return
        // prints to the chosen printer once the dialog has found it.
        std::string document;
        for (int attempt = 0; attempt < 10 && document.empty(); ++attempt) {
            XSetInputFocus(dpy, dialog, RevertToParent, CurrentTime);
            PressKey(dpy, XK_Return);
            document = cups.WaitForDocument("qvreport", std::chrono::seconds(2));
        }
        ASSERT_FALSE(document.empty()) << "the default queue got the document";
        EXPECT_EQ(document.rfind("%PDF", 0), 0u);
        EXPECT_TRUE(X11LoopUntil(run.program, [&] { return run.panel.PrintsEnded() == 1; })) << "the print ended";
        EXPECT_EQ(run.panel.LastPrintEnd(), web::EPrintEnd::Printed);
        EXPECT_FALSE(run.panel.Printing());
        const std::string text = PdfText(cups.OutputPath("qvreport"));
        // (The page's labels; "finding" comes out with its ligature.)
        EXPECT_NE(text.find("Interpretation 1"), std::string::npos) << text;
        EXPECT_NE(text.find("Main Report"), std::string::npos) << text;
        EXPECT_NE(text.find("zebra"), std::string::npos) << "what was typed: " << text;

        // Print again, and the reader closes the dialog with Escape: nothing
        // is printed, and Print is on again.
        std::filesystem::remove(cups.OutputPath("qvreport"));
        EXPECT_TRUE(OpenToolsAndRead(dpy, run).print) << "on again after the print";
        ASSERT_TRUE(toolbars_walk::PickMenuEntry(run.hand, run.frame, 11106, kCommandReportPrint));
        const Window again = AwaitTopLevel(dpy, "Print", std::chrono::seconds(20));
        ASSERT_NE(again, 0u) << "the print dialog shows again";
        XSetInputFocus(dpy, again, RevertToParent, CurrentTime);
        PressKey(dpy, XK_Escape);
        EXPECT_TRUE(X11LoopUntil(run.program, [&] { return run.panel.PrintsEnded() == 2; })) << "the dialog closed";
        EXPECT_EQ(run.panel.LastPrintEnd(), web::EPrintEnd::Cancelled);
        EXPECT_TRUE(cups.WaitForDocument("qvreport", std::chrono::milliseconds(500)).empty()) << "nothing printed";
        printed = true;
    });
    EXPECT_TRUE(printed);
}

TEST_F(ReportPrintX11, SelectAllIsOnForAFieldWithTextNotAllSelectedAndSelectsIt) {
    bool checked = false;
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& run) {
        TypeIntoField(dpy, run.program, run.panel, "impression", {XK_n, XK_i, XK_l});
        ASSERT_TRUE(X11LoopUntil(run.program, [&] { return run.panel.Bridge().GetInputFieldContent("impression") == "nil"; }));
        EXPECT_TRUE(OpenToolsAndRead(dpy, run).selectAll) << "the caret after the text";
        ASSERT_TRUE(toolbars_walk::PickMenuEntry(run.hand, run.frame, 11106, kCommandReportSelectAll));
        EXPECT_TRUE(X11LoopUntil(run.program, [&] {
            return run.panel.Bridge().GetSelectionStart("impression") == 0 &&
                   run.panel.Bridge().GetSelectionEnd("impression") == 3;
        })) << "all of the field is selected";
        EXPECT_FALSE(OpenToolsAndRead(dpy, run).selectAll) << "all selected already";
        checked = true;
    });
    EXPECT_TRUE(checked);
}

}  // namespace report_print_x11
