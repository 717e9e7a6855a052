#pragma once
// The viewer program in-process for end-to-end tests: its own per-user
// folders, the headless display with two virtual monitors, and one run of
// the message loop that ends on the program's own notifications (a document
// loaded, a message for the user, the snapshot written). A watch ends a run
// whose loading stands still for the time limit, so a fault fails the test
// instead of hanging it, while a run that is only slow (a busy machine) goes
// on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/QVApp.h"
#include "app/settings/ViewerSettings.h"
#include "widgets/FloatingWindow.h"
#include "widgets/MessageBox.h"
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "reports/panels/ReportStateWindow.h"
#include "app/program/Program.h"
#include "app/program/ServerHosts.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/MessageQueue.h"
#include "platform/WindowObject.h"
#include "tests/common/Sanitizers.h"
#include "tests/common/UserFolders.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/QueueWait.h"
#include "tests/server/StudyModelSupport.h"
#include "tools/FixtureWebSocket.h"
#include "tools/FixtureServer.h"
#include "tools/SampleStudy.h"

namespace program_test {

namespace fs = std::filesystem;

// What one run of the viewer showed.
struct SViewerRun {
    std::vector<std::pair<std::string, std::string>> messages;  // caption, text
    // The texts of the message boxes the test saw on screen and answered.
    std::vector<std::string> boxes;
    // The kit dialogs that ran (not boxes), each as "id title".
    std::vector<std::string> dialogs;
    bool loaded = false;
    size_t images = 0;
    int studies = 0;
    // The document's series with their images' pixels, when it was loaded.
    SStudyModel model;
    int code = -1;
    bool timedOut = false;
    std::vector<std::string> snapshots;
    // The pauses the run's transfers took between attempts (and a
    // background read's throttle), in milliseconds, in order.
    std::vector<uint32_t> pauses;

    std::string AllMessages() const {
        std::string all;
        for (const auto& [caption, text] : messages) all += "[" + caption + "] " + text + "\n";
        return all;
    }
};

enum class EUntil { Loaded, Message, ProgramEnds };

// What a test does inside the run, on the user-interface thread.
struct SViewerHooks {
    std::function<void(CProgram&)> atStart;  // once the loop runs
    // Once the loop has ended, before the program shuts down.
    std::function<void(CProgram&)> atEnd;
    // When a document is loaded; returns true when the run may end.
    std::function<bool(CProgram&, CDicomDoc&)> onLoaded;
    // When the first series of a loading document are shown.
    std::function<void(CProgram&, CDicomDoc&)> onFirstShown;
    // Once a message box's loop runs, instead of pressing its first button:
    // the test answers the box itself.
    std::function<void(CProgram&, CTQMessageBox&)> onBox;
    // Once a kit dialog's loop runs (the sign-in and the like, not a box):
    // the test answers it as a user would (AnswerDialog). Without it the
    // dialog gets the answer of a viewer nobody watches: Cancel.
    std::function<void(CProgram&, CTQFloatingWindow&)> onDialog;
    // The unsent states' window of a closing document; without it the test
    // answers "Ignore", as the runs before the window came did.
    std::function<void(CProgram&, CReportStateUpdateWnd&)> onClosingStates;
    // The program's path as the first argument (the disc edition reads the
    // DICOMDIR beside it).
    std::string programPath = "qvstation";
};

// A test that drains the queue itself must not swallow the program's
// WM_QUIT (its own loop would then never end): put it back and stop.
// A checking tool's output (stdout and stderr) and its exit status.
inline std::string ToolOutput(const std::string& command, int& status) {
    std::string out;
    status = -1;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        status = ::pclose(pipe);
    }
    return out;
}

inline bool PutBackQuit(const MSG& m) {
    if (m.message != WM_QUIT) return false;
    PostQuitMessage(static_cast<int>(m.wParam));
    return true;
}

inline HWND& CloseTarget() {
    static HWND target = nullptr;
    return target;
}
inline bool& TimedOut() {
    static bool timedOut = false;
    return timedOut;
}

// How long a viewer's loading may stand still before the test closes it:
// only a hung viewer meets it. ThreadSanitizer runs the program several
// times slower.
inline unsigned ViewerTimeLimitMs() {
#if QV_TEST_TSAN
    return 600000;
#else
    return 120000;
#endif
}

// A run that keeps making progress still ends after this long.
inline unsigned ViewerRunCeilingMs() { return 5 * ViewerTimeLimitMs(); }

// What the current document has loaded so far, folded into one value: each
// image listed, its pixels, its decoded rows, its download progress and its
// quality. Unchanged while nothing arrives.
inline uint64_t LoadFingerprint(CProgram& program) {
    uint64_t print = 1469598103934665603ull;
    auto mix = [&print](uint64_t value) { print = (print ^ value) * 1099511628211ull; };
    program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
        IImagePixels* pixels = image->GetPixelObject();
        mix(reinterpret_cast<uintptr_t>(image));
        mix(reinterpret_cast<uintptr_t>(pixels));
        mix(pixels ? uint64_t(pixels->GetDecodedRows()) : 0);
        mix(uint64_t(image->GetDownloadProgress()));
        mix(uint64_t(image->GetLoaded()));
    });
    return print;
}

// Writes every thread's stack to stderr before a test gives up on a viewer
// that no longer answers, so that a hang seen once on a loaded machine says
// where each thread stood (gdb when installed; nothing otherwise).
inline void DumpThreadStacks() {
    const std::string command = "command -v gdb >/dev/null 2>&1 && gdb -p " + std::to_string(::getpid()) +
                                " -batch -nx -ex 'thread apply all bt 80' </dev/null >&2 2>/dev/null";
    std::fflush(stderr);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no thread stacks: gdb is not installed)\n");
    std::fflush(stderr);
}

// The watch over one run: looked at on the run's own timer, on the
// user-interface thread.
struct SViewerWatch {
    CProgram* program = nullptr;
    uint64_t print = 0;
    DWORD started = 0;
    DWORD changed = 0;
    DWORD closeAsked = 0;  // when the watch asked the program to close
    bool quitPosted = false;
};
inline SViewerWatch& Watch() {
    static SViewerWatch watch;
    return watch;
}
inline constexpr UINT kWatchPeriodMs = 2000;
// The watch's own time: the machine's, never the program's tick count,
// which a test may drive ahead by minutes (a driven clock is no hang).
inline DWORD WatchNowMs() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}
inline void WatchTick(HWND, UINT, UINT_PTR, DWORD) {
    SViewerWatch& watch = Watch();
    if (!watch.program) return;
    const DWORD now = WatchNowMs();
    if (TimedOut()) {
        // The close did not end the run (an exit that had already run, its
        // WM_QUIT taken by a drain): the loop ends here, once the stacks
        // said where each thread stood.
        if (watch.closeAsked != 0 && now - watch.closeAsked >= 10 * kWatchPeriodMs && !watch.quitPosted) {
            watch.quitPosted = true;
            DumpThreadStacks();
            PostQuitMessage(0);
        }
        return;
    }
    if (const uint64_t print = LoadFingerprint(*watch.program); print != watch.print) {
        watch.print = print;
        watch.changed = now;
    }
    if (now - watch.changed < ViewerTimeLimitMs() && now - watch.started < ViewerRunCeilingMs()) return;
    TimedOut() = true;
    watch.closeAsked = now;
    PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
}

// The transfers' clock of a test run: a pause passes at once and is
// recorded, and the tick count runs ahead of the system's by the time so
// passed, so that a transfer measuring time sees each pause as taken. A
// retry's pause is time nothing happens in; a test that needs it to be
// real time gives the run no clock of this kind.
class CTestTransferClock final : public ITransferClock {
public:
    uint32_t TickCount() override { return GetTickCount() + m_passed.load(); }
    void Pause(uint32_t milliseconds) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pauses.push_back(milliseconds);
        m_passed += milliseconds;
    }
    std::vector<uint32_t> Pauses() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pauses;
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_pauses;
    std::atomic<uint32_t> m_passed{0};
};

// Per-user folders of one test: the viewers it starts share config, cache
// and state, never with other tests.
class CViewerHome {
public:
    CViewerHome() {
        char dir[] = "/tmp/qvprogramXXXXXX";
        if (mkdtemp(dir)) m_root = dir;
        m_folders.emplace(m_root);
    }
    ~CViewerHome() {
        m_folders.reset();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
    std::optional<CUserFolders> m_folders;
};

// The folder of the cache's index below the test's cache home (empty
// before the viewer made it).
inline fs::path CacheRoot(const CViewerHome& home) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home.Root() / "XDG_CACHE_HOME", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == "CACHE7.MAP") return it->path().parent_path();
    return {};
}

// Starts the program on `args` (after the program name) and runs its loop
// until the event.
inline SViewerRun RunViewer(const std::vector<std::string>& args, EUntil until, SProgramOptions options = {},
                            SViewerHooks hooks = {}) {
    SViewerRun run;
    std::mutex lock;
    CTestTransferClock clock;
    if (!options.transferClock) options.transferClock = &clock;
    CProgram program(options);
    auto close = [&program] {
        if (CQVWnd* window = program.App().MessageWindow()) PostMessage(window->Handle(), WM_CLOSE, 0, 0);
    };
    program.SetMessageListener([&](const std::string& caption, const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(lock);
            run.messages.emplace_back(caption, text);
        }
        // A run that ends on the message ends once its box was answered;
        // a snapshot run shows no box.
        if (until == EUntil::Message && !options.snapshotFolder.empty()) close();
    });
    // The test reads each box as the user would and presses its first
    // button once the box's loop runs.
    program.App().OwnMessageBoxKit().onRun = [&](CTQMessageBox&) {
        program.Post([&] {
            if (CTQMessageBox* box = program.App().OwnMessageBoxKit().Current(); box && !box->ButtonIds().empty()) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    run.boxes.push_back(box->GetText());
                }
                if (hooks.onBox) {
                    hooks.onBox(program, *box);
                    return;
                }
                box->OnButton(box->ButtonIds().front());
            }
            if (until == EUntil::Message) close();
        });
    };
    // Each kit dialog is seen as it runs and answered by the test's hook, or
    // cancelled as nobody would answer it.
    // Kit windows shown beside the frame that have not closed yet: a run that
    // ends on the load waits for them, as it waited for a modal window that
    // ran inside the load's hook.
    std::vector<HWND> modeless;
    CQueueWait modelessGone;
    const auto onKitWindow = [&](IKitModalWindow& window) {
        auto* dialog = dynamic_cast<CTQFloatingWindow*>(&window);
        if (!dialog || dynamic_cast<CTQMessageBox*>(&window)) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            run.dialogs.push_back(std::to_string(window.ModalWindowId()) + " " + dialog->GetTitle());
        }
        const HWND hwnd = window.ModalWindow();
        program.Post([&, dialog, hwnd] {
            if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
            if (auto* closing = dynamic_cast<CReportStateUpdateWnd*>(dialog)) {
                if (hooks.onClosingStates) hooks.onClosingStates(program, *closing);
                else closing->EndModalLoop(CReportStateUpdateWnd::kIgnore);
                return;
            }
            if (hooks.onDialog) hooks.onDialog(program, *dialog);
            else dialog->EndModalLoop(2);  // IDCANCEL
        });
    };
    program.App().KitWindows().onRun = onKitWindow;
    program.App().KitWindows().onModeless = [&](IKitModalWindow& window) {
        modeless.push_back(window.ModalWindow());
        onKitWindow(window);
    };
    const auto closeOnceShownAlone = [&] {
        modelessGone.Until(
            [&modeless] {
                return std::none_of(modeless.begin(), modeless.end(),
                                    [](HWND hwnd) { return IsWindow(hwnd) && IsWindowVisible(hwnd); });
            },
            close);
    };
    program.SetLoadedListener([&](CDicomDoc& document) {
        run.loaded = true;
        run.studies = document.StudyCount();
        program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++run.images; });
        CDicomPump counter;
        run.model = StudyModelOf(document, counter);
        run.model.objectRecords = 0;
        const bool done = !hooks.onLoaded || hooks.onLoaded(program, document);
        if (until == EUntil::Loaded && done) closeOnceShownAlone();
    });
    if (hooks.onFirstShown)
        program.SetFirstShownListener([&](CDicomDoc& document) { hooks.onFirstShown(program, document); });
    std::vector<std::string> all{hooks.programPath};
    all.insert(all.end(), args.begin(), args.end());
    if (program.Start(all)) {
        CloseTarget() = program.App().MessageWindow()->Handle();
        TimedOut() = false;
        if (hooks.atStart) program.Post([&] { hooks.atStart(program); });
        Watch() = SViewerWatch{&program, 0, WatchNowMs(), WatchNowMs(), 0, false};
        const UINT_PTR timer = SetTimer(nullptr, 0, kWatchPeriodMs, WatchTick);
        run.code = program.Run();
        if (hooks.atEnd) hooks.atEnd(program);
        KillTimer(nullptr, timer);
        Watch() = SViewerWatch{};
        run.timedOut = TimedOut();
    } else {
        run.code = program.ExitCode();
    }
    run.snapshots = program.SnapshotFiles();
    program.Shutdown();
    run.pauses = clock.Pauses();
    return run;
}

// Runs `then` on the viewer's loop once `ready` holds, looking again after
// each turn of the loop (the program's own handling in between).
inline void OnceReady(CProgram& program, std::function<bool()> ready, std::function<void()> then) {
    auto check = std::make_shared<std::function<void()>>();
    *check = [&program, ready = std::move(ready), then = std::move(then),
              weak = std::weak_ptr<std::function<void()>>(check)] {
        if (!ready()) {
            if (auto self = weak.lock()) program.Post([self] { (*self)(); });
            return;
        }
        then();
    };
    program.Post([check] { (*check)(); });
}

// A test suite of viewers on two headless monitors.
class HeadlessProgramTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { UseHeadlessMonitors(); }
    static void TearDownTestSuite() { SetVirtualMonitors({}); }

protected:
    static void UseHeadlessMonitors() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_DISPLAY", "headless", 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0"));
    }
};

// A test suite against one fixture archive serving the sample study, on two
// headless monitors; each test has its own viewer folders.
// Lets the archive's held replies go when the test's scope ends, a failed
// assertion's early return included.
struct SReleaseHeldAtEnd {
    CFixtureServer& archive;
    ~SReleaseHeldAtEnd() { archive.ReleaseHeld(); }
};

class ArchiveProgramTest : public HeadlessProgramTest {
public:
    static void SetUpTestSuite() { StartArchive(nullptr); }
    static void TearDownTestSuite() {
        delete Shared();
        Shared() = nullptr;
        delete SuiteFolder();
        SuiteFolder() = nullptr;
        SetVirtualMonitors({});
    }
    void TearDown() override {
        // What one test switched on ends with it.
        Archive().CutReplies(0);
        Archive().FailNext(0, 0);
        Archive().DamageStudies(EStudyDamage::None);
        Archive().Trickle(0, 0);
        Archive().SetHeadersOnly(false);
        Archive().WebSocket().DropNextConnections(0);
        Archive().ForgetUserProfile();
        Archive().ClearDownloads();
        Archive().SetCacheStateReplyHeaders("");
        Archive().SetPluginList("");
    }
    CFixtureServer& Archive() { return *Shared(); }
    // The launch file the web study list writes for the sample study.
    std::string LaunchFile(const std::string& name) {
        const fs::path path = home.Root() / name;
        std::string error;
        EXPECT_TRUE(Archive().WriteLaunchText(path.string(), error)) << error;
        return path.string();
    }

    // Opens the launch file `name` writes and runs `check` when loading
    // ends; the test fails unless the viewer loaded and `check` set its
    // flag (it returns early at a failed assertion).
    void CheckWhenLoaded(const std::string& name, const std::function<void(CProgram&, int& checked)>& check) {
        int checked = 0;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            check(program, checked);
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile(name)}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(checked, 1);
    }

    CViewerHome home;

protected:
    // Starts the suite's archive on the sample study. A suite that serves
    // more studies writes them in `more`, into a folder the suite keeps, and
    // names them in the options, before the archive starts.
    using SuiteStudies = std::function<void(SFixtureOptions& options, const fs::path& folder)>;
    static void StartArchive(const SuiteStudies& more) {
        UseHeadlessMonitors();
        if (::testing::Test::HasFatalFailure()) return;
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        if (more) {
            SuiteFolder() = new CViewerHome();
            more(options, SuiteFolder()->Root());
            if (::testing::Test::HasFatalFailure()) return;
        }
        Shared() = new CFixtureServer(options);
        std::string error;
        ASSERT_TRUE(Shared()->Start(error)) << error;
    }
    // The suite's archive on the sample study and, as its prior, a sample
    // CT of `slices` slices (the study `variant` of WriteSampleCT, `matrix`
    // pixels a side).
    static void StartArchiveWithPriorCT(int slices, int variant, int matrix) {
        StartArchive([=](SFixtureOptions& options, const fs::path& folder) {
            const fs::path prior = folder / "prior";
            const SSampleStudy written = WriteSampleCT(prior.string(), slices, variant, matrix);
            ASSERT_EQ(written.error, "");
            options.priorFolders.push_back(prior.string());
        });
    }
    static CFixtureServer& SuiteArchive() { return *Shared(); }

private:
    static CFixtureServer*& Shared() {
        static CFixtureServer* archive = nullptr;
        return archive;
    }
    static CViewerHome*& SuiteFolder() {
        static CViewerHome* folder = nullptr;
        return folder;
    }
};

// Dispatches what the queue holds (timers due included), without the
// application's own key and shortcut step. The program's WM_QUIT (an exit
// that ran meanwhile) goes back, for its own loop to end on.
inline void DrainQueue() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Paints every visible window now, after what the queue holds, and lets
// what the painting posted run.
inline void PaintAll() {
    DrainQueue();
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    DrainQueue();
}

// Paints every visible window now and returns the view's screen beside its
// reference.
inline std::unique_ptr<tile_pixels::SViewPixels> PaintedView(CTileView& view) {
    PaintAll();
    return tile_pixels::CaptureView(view);
}

// True when every image of the documents has its pixels and is loaded to
// its last refinement. Asked after each message of a loading viewer: the
// pixels (a mapping each) are locked only once every image says it is loaded.
inline bool AllImagesFinal(CProgram& program) {
    bool loaded = true;
    program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
        if (!image->GetPixelObject() || image->GetLoaded() != 1) loaded = false;
    });
    if (!loaded) return false;
    bool all = true;
    program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
        IImagePixels* pixels = image->GetPixelObject();
        IImagePixels::SBuffer buffer;
        if (pixels && pixels->LockPixels(buffer)) pixels->UnlockPixels();
        else all = false;
    });
    return all;
}

// Opens a launch file with the CT frames set to stop at `levels` quality
// levels. Set before the study opens: the in-use values are taken with no
// document current.
inline void OpenWithCtQualityLevels(CProgram& program, const std::string& launch, int levels) {
    CViewerSettings& viewer = program.App().Viewer();
    viewer.Value(kVkImgQuality, program.App().GetModalityId("CT")) = levels;
    viewer.CopyCompressionToEffective();
    EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
}

// The screen centre of a dialog's control: a button by its text, a text
// input by its hint; false when the dialog has none.
inline bool DialogControlAt(CTQFloatingWindow& dialog, EUIControlKind kind, const std::string& text, POINT& at) {
    for (const auto& item : dialog.Controls()) {
        const std::string& name = kind == EUIControlKind::TextInput ? item->secondText : item->text;
        auto* widget = dynamic_cast<CWindowObject*>(item->widget);
        if (item->kind != kind || name != text || !widget || !widget->GetSafeHwnd()) continue;
        RECT r{};
        GetWindowRect(widget->GetSafeHwnd(), &r);
        at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        return true;
    }
    return false;
}

// Steps of a user in a running dialog, one a turn of the loop, each once the
// input before it was handled and no message box is up.
inline void RunDialogSteps(CProgram& program, HWND dialog, std::vector<std::function<void()>> list) {
    auto steps = std::make_shared<std::vector<std::function<void()>>>(std::move(list));
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [&program, steps, dialog, weak = std::weak_ptr<std::function<void(size_t)>>(next)](size_t i) {
        auto self = weak.lock();
        if (!self || i >= steps->size() || !IsWindow(dialog) || ::testing::Test::HasFatalFailure()) return;
        MSG pending;
        const bool busy = PeekMessage(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) ||
                          PeekMessage(&pending, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) ||
                          program.App().OwnMessageBoxKit().Current() != nullptr;
        if (!busy) (*steps)[i]();
        program.Post([self, i, busy] { (*self)(busy ? i : i + 1); });
    };
    // The chain holds itself until its last step.
    program.Post([next] { (*next)(0); });
}

// A left click in the middle of a window, through the real input path.
inline void ClickWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Whether any file below the folder holds the text (a secret kept nowhere).
inline bool AnyFileHolds(const fs::path& folder, const std::string& text) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // In one read: a character at a time, the cache's 26 MB of a loaded
        // study took three seconds in the sanitizer build.
        std::ifstream in(it->path(), std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        if (size <= 0) continue;
        std::string bytes(size_t(size), '\0');
        in.seekg(0);
        in.read(bytes.data(), size);
        bytes.resize(size_t(in.gcount()));
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

// Answers a running kit dialog as a user does, through the real input path:
// each text input (by its hint) is clicked, its text selected with Ctrl+A
// and replaced by typed text (ASCII), each check box whose id is in `ticks`
// is clicked, then the button is clicked.
// As the button of AnswerDialog: the Enter key instead of a click.
inline constexpr const char* kPressEnter = "<Enter>";

inline void AnswerDialog(CProgram& program, CTQFloatingWindow& dialog,
                         std::vector<std::pair<std::string, std::string>> typed, const std::string& button,
                         std::vector<int> ticks = {}) {
    auto click = [](POINT at) {
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    };
    std::vector<std::function<void()>> steps;
    for (const auto& [hint, text] : typed) {
        steps.push_back([&dialog, click, hint = hint] {
            POINT at{};
            ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::TextInput, hint, at)) << hint;
            click(at);
        });
        steps.push_back([text = text] {
            InjectKey(VK_CONTROL, true);
            InjectKey('A', true);
            InjectKey('A', false);
            InjectKey(VK_CONTROL, false);
            platform_detail::InjectText(std::u32string(text.begin(), text.end()));
        });
    }
    for (int tick : ticks)
        steps.push_back([&dialog, click, tick] {
            for (const auto& item : dialog.Controls()) {
                auto* widget = dynamic_cast<CWindowObject*>(item->widget);
                if (item->id != tick || !widget || !widget->GetSafeHwnd()) continue;
                RECT r{};
                GetWindowRect(widget->GetSafeHwnd(), &r);
                click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                return;
            }
            ADD_FAILURE() << "no check box " << tick;
        });
    steps.push_back([&dialog, click, button] {
        if (button == kPressEnter) {
            // The key where the last typing left the focus.
            InjectKey(VK_RETURN, true);
            InjectKey(VK_RETURN, false);
            return;
        }
        POINT at{};
        ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::Button, button, at)) << button;
        click(at);
    });
    RunDialogSteps(program, dialog.GetSafeHwnd(), std::move(steps));
}

// A window's client point on the screen (a view's top-left corner is its
// window's: views have no border).
inline POINT ScreenPointOf(HWND window, POINT at) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{r.left + at.x, r.top + at.y};
}

// Presses `button` at `from` (screen), moves in `steps` even steps to `to`
// and releases, each message handled before the next, as a user drags.
inline void InjectDrag(UINT button, POINT from, POINT to, int steps) {
    InjectMouseMove(from);
    InjectMouseButton(button, true);
    DrainQueue();
    for (int i = 1; i <= steps; ++i) {
        InjectMouseMove(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        DrainQueue();
    }
    InjectMouseButton(button, false);
    DrainQueue();
}

// The tile rendered with its overlays at a user-interface scale (null when
// it does not render).
inline std::unique_ptr<CPixelSurface> TilePicture(CTileImg& tile, double uiScale) {
    const RECT rect{0, 0, tile.m_sizeView.cx, tile.m_sizeView.cy};
    SOffscreenBitmap bitmap;
    if (tile.Render(nullptr, tile.m_ptOrigin, tile.m_sizeDisplayed, tile.m_sizeView, rect, 3, 2, uiScale, nullptr,
                    false, nullptr, &bitmap) == 0)
        return nullptr;
    auto picture = std::make_unique<CPixelSurface>(bitmap.width, bitmap.height);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) * 4;
            picture->SetPixelValue(x, y, 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        }
    return picture;
}

// The same, written as a PNG to look at.
inline bool SaveTilePicture(CTileImg& tile, double uiScale, const std::string& path) {
    const std::unique_ptr<CPixelSurface> picture = TilePicture(tile, uiScale);
    return picture && picture->SavePng(path);
}

}  // namespace program_test
