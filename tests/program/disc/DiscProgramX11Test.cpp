// qvdisc on the X11 backend, under an Xvfb server of the test program's own:
// the study manager's windows as a reader sees them on a real display.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/program/disc/ProgramDisc.h"
#include "platform/Display.h"
#include "tests/program/disc/DiscProgramSupport.h"
#include "tests/platform/x11/XvfbServer.h"

namespace disc_program {

TEST(DiscProgramX11Test, TheStudyManagerWindowsLookAsTheirPictures) {
    auto& server = qvtest::CXvfbServer::Get();
    if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    setenv("QV_VIRTUAL_MONITORS", "1920x1080+0+0*;1920x1080+1920+0", 1);
    ASSERT_STREQ(DisplayBackendName(), "x11");
    CViewerHome home;
    CProgramDiscEdition disc;
    // The X11 display shows the very pictures of a headless run.
    CheckManagerPictures(disc, home.Root(), "", {});
}

}  // namespace disc_program
