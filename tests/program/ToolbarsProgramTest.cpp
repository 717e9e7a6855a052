// The viewer's toolbars and menus on the headless display, with the
// program's own input: the walk of ToolbarsWalk.h, with reference pictures.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace {

using namespace program_test;

class ToolbarsProgramTest : public ArchiveProgramTest {};

// Injected input reaches the windows with the next dispatch.
class CHeadlessHand final : public IUserHand {
public:
    explicit CHeadlessHand(CProgram& program) : m_program(program) {}
    void Move(POINT screen) override {
        InjectMouseMove(screen);
        PumpAsProgram(m_program);
    }
    void Button(UINT button, bool down) override {
        InjectMouseButton(button, down);
        PumpAsProgram(m_program);
    }
    bool Until(const std::function<bool()>& done) override {
        PumpAsProgram(m_program);
        return done();
    }

private:
    CProgram& m_program;
};

}  // namespace

TEST_F(ToolbarsProgramTest, TheFramesShowTheirToolbarsAndTheLayoutAndContextMenusWork) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        checked = true;
        ResetInput();
        CHeadlessHand hand(program);
        WalkTheToolbars(program, hand, true);
        if (CMacroLogger* logger = program.App().Commands()->GetMacroLogger()) logger->m_sink = nullptr;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("toolbars.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}
