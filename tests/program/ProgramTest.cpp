// The viewer program end to end, in-process on the headless display with
// two virtual monitors, against one fixture archive for the suite: a launch
// file signs in and downloads the sample study into the cache and the
// document; the next start opens it from the cache without asking the
// archive for it; local files open without an archive; bad input gives one
// clear message and the viewer stays up.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/oflog/oflog.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "documents/DocumentHanging.h"
#include "app/shell/AppShell.h"
#include "app/frames/MainFrame.h"
#include "app/frames/StudyViewTabs.h"
#include "app/frames/PanelFrames.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvStudy.h"
#include "server/IpcSession.h"
#include "widgets/ToolbarManager.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "tools/FixtureServer.h"

namespace {

using namespace program_test;

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {0, 0};
    auto be = [&](int at) { return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3]; };
    return {be(16), be(20)};
}

class ProgramTest : public ArchiveProgramTest {
public:
    CFixtureServer& Fixture() { return Archive(); }
    std::string WriteFile(const std::string& name, const std::string& text) {
        const fs::path path = home.Root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Transfer requests of study data (not the sign-in or the connect probe).
    uint64_t DataRequests() {
        return Fixture().Count(EFixtureKind::Study) + Fixture().Count(EFixtureKind::Object) +
               Fixture().Count(EFixtureKind::Frame) + Fixture().Count(EFixtureKind::Wavelet);
    }
};

TEST_F(ProgramTest, LaunchFileLoadsTheStudyAndTheNextStartOpensItFromTheCache) {
    // The same objects opened from their folder, without an archive.
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded) << local.AllMessages();
    EXPECT_TRUE(local.messages.empty()) << local.AllMessages();
    EXPECT_EQ(local.studies, 1);
    ASSERT_GE(local.model.series.size(), 4u);

    const uint64_t studies = Fixture().Count(EFixtureKind::Study);
    const std::string launch = LaunchFile("study.qvs");
    const SViewerRun first = RunViewer({launch}, EUntil::Loaded);
    ASSERT_TRUE(first.loaded) << first.AllMessages();
    EXPECT_FALSE(first.timedOut);
    EXPECT_TRUE(first.messages.empty()) << first.AllMessages();
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.studies, 1);
    EXPECT_EQ(first.model, local.model);
    EXPECT_GT(Fixture().Count(EFixtureKind::Study), studies);
    EXPECT_FALSE(fs::exists(launch)) << "a launch file is read once";

    // The next start: the study comes from the cache.
    const uint64_t requests = DataRequests();
    const SViewerRun second = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(second.loaded) << second.AllMessages();
    EXPECT_EQ(second.model, local.model);
    EXPECT_EQ(DataRequests(), requests);
}

// The headless run writes one picture per monitor, each the monitor's size.
TEST_F(ProgramTest, SnapshotRunWritesOnePicturePerMonitorAndEnds) {
    SProgramOptions options;
    options.snapshotFolder = (home.Root() / "shots").string();
    const SViewerRun run = RunViewer({LaunchFile("shot.qvs")}, EUntil::ProgramEnds, options);
    EXPECT_EQ(run.code, 0) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.snapshots.size(), 2u);
    EXPECT_EQ(PngSize(run.snapshots[0]), std::make_pair(1280u, 800u));
    EXPECT_EQ(PngSize(run.snapshots[1]), std::make_pair(1024u, 768u));

    // Nothing to show: the run ends with its own code and the reason.
    const SViewerRun nothing = RunViewer({(home.Root() / "none.qvs").string()}, EUntil::ProgramEnds, options);
    EXPECT_EQ(nothing.code, kExitNothingShown);
    EXPECT_EQ(nothing.messages.size(), 1u) << nothing.AllMessages();
}

}  // namespace

namespace {

// Bad input: each case gives one clear message, nothing is loaded, and the
// viewer keeps running until it is told to close.
TEST_F(ProgramTest, BadInputGivesOneClearMessage) {
    struct SCase {
        const char* name;
        std::function<std::string(ProgramTest&)> arrange;  // the file to open
        const char* message;                                 // part of the one message
    };
    // The fixture's launch text with every `from` replaced.
    auto launchWith = [](ProgramTest& t, const std::string& from, const std::string& to) {
        std::string text = t.Fixture().LaunchText();
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
        return t.WriteFile("changed.qvs", text);
    };
    const SCase cases[] = {
        {"missing launch file", [](ProgramTest& t) { return (t.home.Root() / "gone.qvs").string(); },
         "cannot be found"},
        {"malformed launch file", [](ProgramTest& t) { return t.WriteFile("bad.qvs", "\x01\x02 not a launch text\n#:\n"); },
         "Invalid study file"},
        {"unknown study",
         [&](ProgramTest& t) { return launchWith(t, "kesto.jsp?f=" + t.Fixture().StudyUid(), "kesto.jsp?f=1.2.3.4"); },
         "The archive answered 404 Not Found for the study:"},
        {"sign-in refused",
         [&](ProgramTest& t) { return launchWith(t, "#SessionID: " + t.Fixture().WebSession(), "#SessionID: forged"); },
         "asks for a sign-in"},
        {"study address of a file",
         [&](ProgramTest& t) {
             return launchWith(t, "#StudyURL: " + t.Fixture().BaseUrl(), "#StudyURL: file:///tmp/qv-no-archive");
         },
         "The study file names a file: address for the study"},
        {"archive down",
         [&](ProgramTest& t) {
             return launchWith(t, t.Fixture().BaseUrl(), "http://127.0.0.1:1");
         },
         "Could not connect to server"},
        // Last: the archive keeps failing study requests from here on.
        {"archive failing",
         [](ProgramTest& t) {
             t.Fixture().FailNext(500, UINT32_MAX, "/cases/kesto.jsp");
             return t.LaunchFile("failing.qvs");
         },
         "The archive answered 500 Internal Server Error for the study:"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        const SViewerRun run = RunViewer({test.arrange(*this)}, EUntil::Message);
        EXPECT_FALSE(run.timedOut);
        EXPECT_TRUE(run.model.series.empty());
        EXPECT_EQ(run.code, 0) << "the viewer ends only when told to";
        ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
        EXPECT_NE(run.messages[0].second.find(test.message), std::string::npos) << run.AllMessages();
    }
}

}  // namespace

namespace {

// A download cut half-way: what arrived is shown and kept, the user is told
// once, and the next open fetches the rest.
TEST_F(ProgramTest, CutDownloadKeepsWhatArrivedAndTheNextOpenFetchesTheRest) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded);
    const auto reply = Fixture().StudyReply(1);
    ASSERT_TRUE(reply && reply->size() > 1000);
    Fixture().CutReplies(uint32_t(reply->size() / 2));
    const SViewerRun cut = RunViewer({LaunchFile("cut.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(cut.loaded) << cut.AllMessages();
    size_t arrived = 0, all = 0;
    for (const auto& series : cut.model.series) arrived += series.size();
    for (const auto& series : local.model.series) all += series.size();
    EXPECT_GT(arrived, 0u);
    EXPECT_LT(arrived, all);
    ASSERT_EQ(cut.messages.size(), 1u) << cut.AllMessages();
    EXPECT_NE(cut.messages[0].second.find("broke off"), std::string::npos) << cut.AllMessages();

    Fixture().CutReplies(0);
    const uint64_t studies = Fixture().Count(EFixtureKind::Study);
    const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded);
    EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
    EXPECT_GT(Fixture().Count(EFixtureKind::Study), studies) << "the rest comes from the archive";
    EXPECT_EQ(again.model, local.model);
}

// Local files: one that cannot be read among good ones is named, the rest open.
TEST_F(ProgramTest, UnreadableFileAmongLocalFilesIsNamedAndTheRestOpen) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    fs::copy(fs::path(QV_BUILT_SAMPLES) / "DICOM" / "CT", folder / "CT", fs::copy_options::recursive);
    WriteFile("cd/CT/broken.dcm", std::string(128, '\0') + "DICM" + std::string(40, '\xff'));
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded);
    ASSERT_TRUE(run.loaded);
    ASSERT_EQ(run.model.series.size(), 1u);
    EXPECT_EQ(run.model.series[0].size(), size_t(std::distance(fs::directory_iterator(folder / "CT"), fs::directory_iterator())) - 1);
    ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
    EXPECT_NE(run.messages[0].second.find("broken.dcm: "), std::string::npos) << run.AllMessages();

    // A file the importer never sees (an empty one) is named by the program.
    WriteFile("cd/CT/empty.dcm", "");
    fs::remove(folder / "CT" / "broken.dcm");
    const SViewerRun again = RunViewer({folder.string()}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded);
    EXPECT_EQ(again.model, run.model);
    ASSERT_EQ(again.messages.size(), 1u) << again.AllMessages();
    EXPECT_NE(again.messages[0].second.find("This file could not be opened:\nempty.dcm: empty"),
              std::string::npos) << again.AllMessages();
}

// Several files of a folder that cannot be opened, those the importer
// refuses and those it never sees, are named in one message, not one each.
TEST_F(ProgramTest, UnreadableFilesOfAFolderAreNamedInOneMessage) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    fs::copy(fs::path(QV_BUILT_SAMPLES) / "DICOM" / "CT", folder / "CT", fs::copy_options::recursive);
    const size_t good = size_t(std::distance(fs::directory_iterator(folder / "CT"), fs::directory_iterator()));
    const std::vector<std::string> broken = {"broken1.dcm", "broken2.dcm", "broken3.dcm"};
    for (const std::string& name : broken)
        WriteFile("cd/CT/" + name, std::string(128, '\0') + "DICM" + std::string(40, '\xff'));
    WriteFile("cd/CT/text.dcm", std::string(300, 'x'));
    WriteFile("cd/CT/empty.dcm", "");
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded);
    ASSERT_TRUE(run.loaded);
    ASSERT_EQ(run.model.series.size(), 1u);
    EXPECT_EQ(run.model.series[0].size(), good);
    ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
    const std::string& text = run.messages[0].second;
    EXPECT_EQ(text.rfind("5 files could not be opened:", 0), 0u) << text;
    for (const char* name : {"broken1.dcm: ", "broken2.dcm: ", "broken3.dcm: ", "text.dcm: ", "empty.dcm: empty"})
        EXPECT_NE(text.find(std::string("\n") + name), std::string::npos) << name << "\n" << text;
}

}  // namespace

namespace {

// The study and session commands over the program: "Login" with the web
// session, "OpenStudy" by UID fetches the study's launch text from the
// archive and opens it; "CloseStudy" by UID closes it again.
TEST_F(ProgramTest, StudyCommandsSignInOpenAndCloseTheStudy) {
    const SViewerRun local = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded);
    ASSERT_TRUE(local.loaded);
    int closeResult = -2, studiesAfterClose = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CommandsContainer& commands = *program.App().Commands();
        auto* login = new LoginURLData();
        login->scheme = "http";
        login->serverName = "127.0.0.1";
        login->serverPort = int16_t(Fixture().Port());
        login->userName = "reader";
        login->sessionId = Fixture().WebSession();
        EXPECT_EQ(commands.FindByName("Login")->Run(login), 1);
        auto* open = new StudyURLData();
        open->scheme = "http";
        open->serverName = "127.0.0.1";
        open->serverPort = int16_t(Fixture().Port());
        open->studyUids = Fixture().StudyUid();
        EXPECT_EQ(commands.FindByName("OpenStudy")->Run(open), 1);
        // Another archive entirely: refused.
        auto* other = new StudyURLData();
        other->scheme = "https";
        other->serverName = "elsewhere";
        other->serverPort = 8443;
        EXPECT_EQ(commands.FindByName("OpenStudy")->Run(other), 0);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        auto* close = new StudyListData();
        close->studyUids = ";" + Fixture().StudyUid() + ";;";
        closeResult = program.App().Commands()->FindByName("CloseStudy")->Run(close);
        studiesAfterClose = document.StudyCount();
        return true;
    };
    const uint64_t launchTexts = Fixture().Count(EFixtureKind::Iface);
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_EQ(run.model, local.model);
    EXPECT_EQ(Fixture().Count(EFixtureKind::Iface), launchTexts + 1);
    EXPECT_EQ(closeResult, 1);
    EXPECT_EQ(studiesAfterClose, 0);
}


// The frames answer for their monitors once the study is shown: one main
// frame per monitor with its toolbars, the master among them, each
// monitor's metrics, the start-up switches in force; the document shortcuts
// name the current document's studies.
TEST_F(ProgramTest, FramesAndDocumentShortcutsAnswerForTheShownStudy) {
    SViewerHooks hooks;
    bool checked = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        checked = true;
        IFrameManager& frames = program.Frames();
        const std::vector<HWND> mains = frames.MainFrameWindows();
        EXPECT_EQ(mains.size(), 2u);
        EXPECT_NE(std::find(mains.begin(), mains.end(), frames.MasterFrameWindow()), mains.end());
        for (HWND frame : mains) {
            int toolbars = 0;
            EnumChildWindows(frame, [&](HWND child) {
                toolbars += dynamic_cast<CToolbarManager*>(CWindowObject::FromHandle(child)) != nullptr;
                return TRUE;
            });
            EXPECT_EQ(toolbars, 1) << "each main frame has its toolbars";
        }
        const IToolbarMetrics* left = frames.MetricsAtPoint(POINT{100, 100});
        const IToolbarMetrics* right = frames.MetricsAtPoint(POINT{1300, 100});
        EXPECT_NE(left, nullptr);
        EXPECT_NE(right, nullptr);
        EXPECT_NE(left, right);
        EXPECT_NE(frames.MetricsFor(mains.empty() ? nullptr : mains[0]), nullptr);
        EXPECT_NE(program.Frames().Shell()->Switches(), nullptr);
        // The study view tab is titled after the patient, not the study key.
        if (auto* master = dynamic_cast<CQVMainFrm*>(CWindowObject::FromHandle(frames.MasterFrameWindow()));
            master && master->StudyTabs()) {
            TabPosition tab = master->StudyTabs()->TabOf(0);
            EXPECT_NE(tab, nullptr);
            if (tab) {
                EXPECT_EQ(tab->text, document.GetDisplayTitle(""));
                EXPECT_NE(tab->text.find("QV"), std::string::npos) << tab->text;
            }
        } else {
            ADD_FAILURE() << "the master frame has no study view tabs";
        }

        CDocumentShortcuts* shortcuts = program.App().DocumentShortcuts();
        EXPECT_NE(shortcuts, nullptr);
        if (!shortcuts) return true;
        const std::vector<CDcvStudy*> studies = document.Studies();
        EXPECT_FALSE(studies.empty());
        if (studies.empty()) return true;
        EXPECT_EQ(shortcuts->GetCurrentDocStudy(0), studies[0]);
        EXPECT_EQ(shortcuts->GetCurrentDocStudy(int(studies.size())), nullptr);
        EXPECT_EQ(shortcuts->GetCurrentDocStudyName(0), studies[0]->GetDescriptionLine());
        // A refreshed launch text that is not to open is kept for later.
        program.App().OnRefreshedLaunchText(false, "#Host: kept");
        EXPECT_EQ(shortcuts->RefreshedLaunchText(), "#Host: kept");
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("frames.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// What the partner programs would have been sent.
class CPartnerMessagesSeen final : public IIPCParser {
public:
    struct SSent {
        std::string transaction, name;
        std::vector<SIPCAttributeData> attributes;
        std::string Value(const std::string& key) const {
            for (const auto& a : attributes)
                if (a.name == key) return a.value;
            return "<none>";
        }
    };
    bool HasPartner() override { return true; }
    void Send(int, const std::string& transaction, const std::string& name,
              const std::vector<SIPCAttributeData>& attributes) override {
        std::lock_guard lock(m_mutex);
        m_sent.push_back({transaction, name, attributes});
    }
    void Broadcast(int, const std::string&, const SIPCTagDataSubItem&) override {}
    std::vector<SSent> Sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    const SSent* Last(const std::string& name) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
            if (it->name == name) {
                m_copy = *it;
                return &m_copy;
            }
        return nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<SSent> m_sent;
    SSent m_copy;
};

// A partner signs in with the archive's web session, opens the sample study
// by its UID and hears "login", "opening" and the "open" success with the
// study's UID; an "open" with a wrong login session id is refused.
TEST_F(ProgramTest, PartnerSignsInAndOpensAStudy) {
    CPartnerMessagesSeen partner;
    SProgramOptions options;
    options.ipcSender = &partner;
    std::string loginId;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ASSERT_NE(program.IpcSession(), nullptr);
        program.IpcSession()->HandleIpcSessionCommand(
            7, "T-login", "login",
            {{"serverhttp", "http"}, {"servername", "127.0.0.1"}, {"serverport", std::to_string(Fixture().Port())},
             {"username", "reader"}, {"sessionid", Fixture().WebSession()}});
        const auto* login = partner.Last("login");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->transaction, "T-login");
        EXPECT_EQ(login->Value("logged"), "1");
        loginId = login->Value("loginsessionid");
        program.IpcSession()->HandleIpcSessionCommand(7, "T-bad", "open",
                                                      {{"loginsessionid", "12"}, {"studyuids", Fixture().StudyUid()}});
        const auto* refused = partner.Last("open");
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->transaction, "T-bad");
        EXPECT_EQ(refused->Value("success"), "0");
        program.IpcSession()->HandleIpcSessionCommand(
            7, "T-open", "open", {{"loginsessionid", loginId}, {"studyuids", Fixture().StudyUid()}});
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    const auto* opening = partner.Last("opening");
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->transaction, "T-open");
    const auto* open = partner.Last("open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->transaction, "T-open");
    EXPECT_EQ(open->Value("success"), "1");
    EXPECT_EQ(open->Value("openedstudyuids"), Fixture().StudyUid());
    EXPECT_EQ(open->Value("viewsessionid"), opening->Value("viewsessionid"));
}

}  // namespace

namespace {

// The study from the archive on both monitors: the CT tile shows its first
// slice with the image's own window exactly as the imaging layer renders it
// (within one grey level); a wheel step shows the next slice, a right drag
// changes window and level and the pixels follow.
TEST_F(ProgramTest, TilesShowTheirSliceAndFollowTheWheelAndADrag) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CGridCell* cell = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
            std::string modality;
            if (series.images.size() == 40 && series.images[0]->GetTagString(0x00080060, modality) && modality == "CT")
                cell = program.Hanging()->FindCell(series.studyId, series.series);
        }
        EXPECT_NE(cell, nullptr) << "the CT series is hung";
        if (!cell) return true;
        CImagePanel& panel = static_cast<CImageCellPanel*>(cell->GetContent())->Panel();
        CTileView& view = *panel.GetFirstView();
        CTileImg* tile = view.GetTile();
        if (const CLightSetting* initial = tile->GetImage()->FindLightSetting("Initial")) {
            EXPECT_EQ(tile->GetLight().width, initial->width);
            EXPECT_EQ(tile->GetLight().centre, initial->centre);
        }
        {
            SCOPED_TRACE("first slice");
            EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *PaintedView(view)), 1000);
        }
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        CDcvImage* first = view.GetTile()->GetImage();
        InjectMouseMove(centre);
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(panel.m_nStackIndex, 1);
        EXPECT_NE(view.GetTile()->GetImage(), first);
        {
            SCOPED_TRACE("after a wheel step");
            tile_pixels::ExpectMatchesReference(view, *PaintedView(view));
        }
        // Keys page the stack under the pointer.
        InjectKey(VK_END, true);
        InjectKey(VK_END, false);
        DrainQueue();
        EXPECT_EQ(panel.m_nStackIndex, 39);
        InjectKey(VK_HOME, true);
        InjectKey(VK_HOME, false);
        DrainQueue();
        EXPECT_EQ(panel.m_nStackIndex, 0);
        const auto before = PaintedView(view);
        const double width = view.GetTile()->GetLight().width, level = view.GetTile()->GetLight().centre;
        InjectDrag(VK_RBUTTON, centre, POINT{centre.x + 160, centre.y - 120}, 4);
        EXPECT_GT(view.GetTile()->GetLight().width, width);
        EXPECT_LT(view.GetTile()->GetLight().centre, level);
        const auto after = PaintedView(view);
        {
            SCOPED_TRACE("new window");
            tile_pixels::ExpectMatchesReference(view, *after);
        }
        int changed = 0;
        for (int y = 0; y < after->screen.bottom - after->screen.top; y += 4)
            for (int x = 0; x < after->screen.right - after->screen.left; x += 4)
                changed += after->Shown(x, y) != before->Shown(x, y);
        EXPECT_GT(changed, 100);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The tile's image in the tile's window, rendered at one fixed size, so that
// runs whose frames were laid out differently compare alike (empty when it
// cannot be rendered).
std::vector<uint32_t> FixedRendering(CTileImg& tile) {
    CLightCharacteristic::SValues values;
    if (!tile.GetPixelImage() ||
        !tile.MakeLightValues(values, tile.GetLight().width, tile.GetLight().centre, tile.GetLight().GetCurve()))
        return {};
    std::unique_ptr<CLightCharacteristic, tile_pixels::SLightRelease> light(new CLightCharacteristic(values));
    if (!light->ApplyColorize()) return {};
    constexpr int kSide = 256;
    const RECT rect{0, 0, kSide, kSide};
    SOffscreenBitmap bitmap;
    if (!tile.GetPixelImage()->RenderFigure(POINT{0, 0}, SIZE{kSide, kSide}, SIZE{kSide, kSide}, &rect, nullptr, bitmap,
                                             2, light.get(), POINT{}, SIZE{}))
        return {};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) * 4;
            pixels.push_back(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        }
    return pixels;
}

// The hung series' tiles, by image: each must show its image as the imaging
// layer renders it; what is returned is the image at one fixed size. Each
// panel shows the first image of its stack first: which tile a loading
// panel keeps on show depends on how far the series had come when it was
// hung (the images gained later join around the tile on show).
std::map<std::string, std::vector<uint32_t>> ShownTiles(CProgram& program, int* signedImages = nullptr) {
    std::map<std::string, std::vector<uint32_t>> tiles;
    // The corner texts reach into the middle of a small cell: the image alone is compared.
    const CTQSystemItem* texts = program.App().CommandManager()->GetVariable(964);
    if (texts != nullptr && texts->GetValue() != 0) program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content != nullptr) content->Panel().ScrollToImage(0, false, 0, true);
        CTileView* view = content ? content->Panel().GetFirstView() : nullptr;
        CDcvImage* image = view && view->GetTile() ? view->GetTile()->GetImage() : nullptr;
        if (!image) continue;
        uint16_t representation = 0;
        if (signedImages && image->GetTagUint16(0x00280103, representation) && representation == 1) ++*signedImages;
        SCOPED_TRACE(image->GetSopInstanceUid());
        tile_pixels::ExpectMatchesReference(*view, *PaintedView(*view));
        tiles[image->GetSopInstanceUid() + "/" + std::to_string(series.series)] = FixedRendering(*view->GetTile());
    }
    return tiles;
}

// The archive sends the study's objects without their pixel data: the
// frames come through image pumps, every image gets pixels, each tile shows
// its image, and the images render as when the archive sends the objects
// whole (within one grey level), the signed CT too: its header carries the
// pixel range the archive's package process found, and its frames come as
// offsets from the smallest value.
TEST_F(ProgramTest, HeadersOnlyStudyGetsItsPixelsFromImagePumps) {
    std::map<std::string, std::vector<uint32_t>> wholeTiles, pumpedTiles;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        wholeTiles = ShownTiles(program);
        return true;
    };
    const SViewerRun whole = RunViewer({LaunchFile("whole.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(whole.loaded) << whole.AllMessages();
    ASSERT_FALSE(wholeTiles.empty());
    // A viewer with an empty cache of its own.
    const std::string launch = LaunchFile("headers.qvs");
    CViewerHome fresh;
    Fixture().SetHeadersOnly(true);
    const uint64_t frames = Fixture().Count(EFixtureKind::Frame) + Fixture().Count(EFixtureKind::Wavelet);
    bool allPixels = false;
    int signedImages = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The frames arrive as the program's own messages; the last of each is its completion.
        MSG m;
        while (!TimedOut() && !(allPixels = AllImagesFinal(program)) && GetMessage(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        // A viewer closed by the time limit has no tiles left to look at.
        if (allPixels) pumpedTiles = ShownTiles(program, &signedImages);
        return true;
    };
    // The frames by HTTP (the stream's own test is ProgramHostsTest's).
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(allPixels);
    EXPECT_EQ(run.images, whole.images);
    EXPECT_GT(Fixture().Count(EFixtureKind::Frame) + Fixture().Count(EFixtureKind::Wavelet), frames);
    ASSERT_EQ(pumpedTiles.size(), wholeTiles.size());
    EXPECT_GE(signedImages, 1) << "the CT series is among the tiles compared";
    for (const auto& [name, wholeTile] : wholeTiles) {
        SCOPED_TRACE(name);
        const std::vector<uint32_t>& pumpedTile = pumpedTiles[name];
        ASSERT_EQ(pumpedTile.size(), wholeTile.size());
        ASSERT_FALSE(wholeTile.empty());
        int worst = 0;
        std::set<uint32_t> values;
        for (size_t i = 0; i < wholeTile.size(); ++i) {
            worst = std::max(worst, tile_pixels::MaxChannelDifference(pumpedTile[i], wholeTile[i]));
            values.insert(wholeTile[i]);
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(values.size(), 10u) << "the image itself is compared, not an empty tile";
    }
}

// The viewer's per-modality quality levels reach the image pumps of a
// headers-only study: CT frames, set to four levels, stop at their first
// level and stay lossy, while the other modalities load whole.
TEST_F(ProgramTest, HeadersOnlyStudyLoadsEachModalityAtItsQualityLevel) {
    const std::string launch = LaunchFile("levels.qvs");
    CViewerHome fresh;
    Fixture().SetHeadersOnly(true);
    int ct = 0, ctLossy = 0, others = 0, othersWhole = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { OpenWithCtQualityLevels(program, launch, 4); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const int ctId = program.App().GetModalityId("CT");
        auto settled = [&] {
            bool all = true;
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
                if (!image->GetPixelObject() || image->GetPump(false) != nullptr) all = false;
                if (image->GetModality() != ctId && image->GetLoaded() != 1) all = false;
            });
            return all;
        };
        MSG m;
        while (!TimedOut() && !settled() && GetMessage(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (TimedOut()) return true;  // closed: nothing is left to count
        // An image a presentation state's group shows again counts once.
        std::set<CDcvImage*> seen;
        program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
            if (!seen.insert(image).second) return;
            if (image->GetModality() == ctId) {
                ++ct;
                if (image->GetLoaded() != 1) ++ctLossy;
            } else {
                ++others;
                if (image->GetLoaded() == 1) ++othersWhole;
            }
        });
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(ct, 40);
    EXPECT_EQ(ctLossy, ct);
    EXPECT_GT(others, 0);
    EXPECT_EQ(othersWhole, others);
}

// A slow archive: the first series show while the rest of the study still
// comes in, and the cells are brought up to date until it is all there.
// Every image has its pixels, the last refinement decoded.
TEST_F(ProgramTest, FirstSeriesShowWhileTheStudyStillLoads) {
    // With the usual tick, and with none in the run: a new series is hung as
    // it arrives, not when a tick comes.
    for (const unsigned tick : {25u, 3600u * 1000u}) {
        SCOPED_TRACE(tick);
        Fixture().Trickle(65536, 4000);
        int stateWhenShown = -1;
        size_t imagesWhenShown = 0;
        SViewerHooks hooks;
        hooks.onFirstShown = [&](CProgram& program, CDicomDoc& document) {
            stateWhenShown = document.State();
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++imagesWhenShown; });
        };
        SProgramOptions options;
        options.hangTickMs = tick;
        CViewerHome fresh;  // an empty cache each time
        const SViewerRun run = RunViewer({LaunchFile("slow.qvs")}, EUntil::Loaded, options, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(stateWhenShown, CDicomDoc::kLoading);
        EXPECT_GT(imagesWhenShown, 0u);
        EXPECT_LT(imagesWhenShown, run.images);
    }
}

}  // namespace

namespace {

// One DICOM file on the command line opens alone; handed to a running viewer
// (the execute string a second start sends) it opens there the same way.
TEST_F(ProgramTest, SingleDicomFileOpensFromTheCommandLineAndFromASecondStart) {
    const std::string file = (fs::path(QV_BUILT_SAMPLES) / "DICOM" / "CT" / "CT0001").string();
    const SViewerRun direct = RunViewer({file}, EUntil::Loaded);
    ASSERT_TRUE(direct.loaded) << direct.AllMessages();
    ASSERT_EQ(direct.model.series.size(), 1u);
    EXPECT_EQ(direct.model.series[0].size(), 1u);

    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + file + "\")]")); };
    const SViewerRun handed = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(handed.loaded) << handed.AllMessages();
    EXPECT_EQ(handed.model, direct.model);
}

}  // namespace

namespace {

// A viewer waiting in standby (started without a study) is brought up by a
// launch request from a second start: the study opens and its frames show.
TEST_F(ProgramTest, ALaunchRequestBringsAWaitingViewerUp) {
    const std::string launch = LaunchFile("request.qvs");
    bool answered = false, opened = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        if (!program.App().IsStandby()) program.App().ToggleStandby();
        ASSERT_TRUE(program.App().IsStandby());
        // The user set the report frame and the patient folder to open by themselves.
        ASSERT_NE(program.Frames().Shell(), nullptr);
        CPanelFrames& panels = program.Frames().Shell()->Panels();
        panels.reportAutoOpen = panels.folderAutoOpen = 1;
        program.Documents().Manager().OnExecuteDDECommand("[open(\"" + launch + "\")]",
                                                          [&](bool success, const std::string&) {
                                                              answered = true;
                                                              opened = success;
                                                          });
    };
    bool shown = false, standby = true, reportShown = false, folderShown = false;
    std::vector<std::string> recent;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        standby = program.App().IsStandby();
        HWND master = program.Frames().MasterFrameWindow();
        shown = master && IsWindowVisible(master);
        CPanelFrames& panels = program.Frames().Shell()->Panels();
        reportShown = IsWindowVisible(panels.Report().hwnd);
        folderShown = IsWindowVisible(panels.PatientFolder().hwnd);
        recent = program.App().RecentFiles().Entries();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(standby);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(reportShown);
    EXPECT_TRUE(folderShown);
    EXPECT_EQ(recent, std::vector<std::string>{launch}) << "the opened launch file is the recent file";
}

}  // namespace

// A local image whose pixel values spell a directory record the toolkit
// cannot read is no such record: it opens with every sample as the file
// holds it.
namespace local_file_bytes {

using namespace program_test;

constexpr uint16_t kSide = 64;
const char* const kStudy = "1.2.826.0.1.3680043.9.7433.66.1";

// A 16-bit grey image of the study, its samples given.
std::unique_ptr<DcmFileFormat> GreyImage(const std::vector<uint16_t>& samples, const char* sopUid) {
    std::unique_ptr<DcmFileFormat> file = MakeImageFile({"bytes", kSide, kSide, 1, 16, 1});
    DcmDataset& ds = *file->getDataset();
    EXPECT_TRUE(ds.putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size())).good());
    ds.putAndInsertString(DCM_StudyInstanceUID, kStudy);
    ds.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.9.7433.66.2");
    ds.putAndInsertString(DCM_SOPInstanceUID, sopUid);
    ds.putAndInsertString(DCM_PatientID, "P66");
    return file;
}

class LocalFileBytesProgramTest : public ArchiveProgramTest {};

TEST_F(LocalFileBytesProgramTest, PixelValuesSpellingARecordOpenWithEverySample) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    // A ramp whose values from sample 1000 on are the bytes of a Directory
    // Record Type (0004,1430) of 34 characters without a backslash, as
    // explicit little endian writes it: 04 00 30 14 "CS" 34 0 "AAAA...".
    std::vector<uint16_t> samples(size_t{kSide} * kSide);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(300 + 7 * i % 3000);
    const uint16_t record[] = {0x0004, 0x1430, 'C' | 'S' << 8, 34};
    std::copy(std::begin(record), std::end(record), samples.begin() + 1000);
    std::fill_n(samples.begin() + 1004, 17, static_cast<uint16_t>('A' | 'A' << 8));
    ASSERT_TRUE(GreyImage(samples, "1.2.826.0.1.3680043.9.7433.66.3.1")
                    ->saveFile((folder / "spelled.dcm").c_str(), EXS_LittleEndianExplicit)
                    .good());
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    // The image's pixels as the viewer keeps them: its samples from the
    // lowest up, every one of them.
    const uint16_t lowest = *std::min_element(samples.begin(), samples.end());
    std::vector<uint16_t> kept(samples.size());
    std::transform(samples.begin(), samples.end(), kept.begin(), [&](uint16_t v) { return uint16_t(v - lowest); });
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kept.data()), static_cast<uInt>(kept.size() * 2));
    ASSERT_EQ(run.model.series.size(), 1u);
    EXPECT_EQ(run.model.series[0], (std::vector<std::string>{"1.2.826.0.1.3680043.9.7433.66.3.1 64x64 " +
                                                             std::to_string(crc)}));
}

// A folder whose second file carries a Directory Record Type DCMTK throws
// on (34 characters without a backslash) in a sequence of its header: the
// viewer refuses that file and opens the other, as with any unreadable file.
TEST_F(LocalFileBytesProgramTest, AFileWithAMalformedRecordTypeIsRefusedAndTheFolderOpens) {
    const fs::path folder = home.Root() / "cd";
    fs::create_directories(folder);
    std::vector<uint16_t> samples(size_t{kSide} * kSide);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(300 + 7 * i % 3000);
    ASSERT_TRUE(GreyImage(samples, "1.2.826.0.1.3680043.9.7433.66.4.1")
                    ->saveFile((folder / "a-fine.dcm").c_str(), EXS_LittleEndianExplicit)
                    .good());
    std::unique_ptr<DcmFileFormat> bad = GreyImage(samples, "1.2.826.0.1.3680043.9.7433.66.4.2");
    auto* records = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
    auto* record = new DcmItem();
    const std::string overlong(34, 'A');
    ASSERT_TRUE(record->putAndInsertOFStringArray(DCM_DirectoryRecordType, OFString(overlong.c_str())).good());
    records->append(record);
    ASSERT_TRUE(bad->getDataset()->insert(records).good());
    ASSERT_TRUE(bad->saveFile((folder / "b-malformed.dcm").c_str(), EXS_LittleEndianExplicit).good());
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(run.model.series.size(), 1u);
    ASSERT_EQ(run.model.series[0].size(), 1u) << "the malformed file is not among the images";
    EXPECT_EQ(run.model.series[0][0].rfind("1.2.826.0.1.3680043.9.7433.66.4.1 ", 0), 0u) << run.model.series[0][0];
}

}  // namespace local_file_bytes
