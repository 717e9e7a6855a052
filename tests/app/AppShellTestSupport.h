/*
 * Runs the shell's main frames over virtual monitors and a throwaway registry file, and records
 * what they ask of their surroundings. A test stores profile values, calls Init with a monitor
 * text, acts on the returned frames, then reads the vectors of the factory and the hooks. Both
 * recorders are plain members of the fixture, and the frames use them by reference or pointer.
 * They therefore have to outlive the frames, which teardown and the order of the members both see
 * to.
 */
#pragma once
// The application shell's tests: a frame factory that records what it was
// asked to make, and a fixture with a registry file, a settings tree and a
// set of virtual monitors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/FrameFactory.h"
#include "app/frames/MainFrames.h"
#include "app/settings/ProfileAccess.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

namespace qvshell {

// Plain windows, and a record of every request and placement.
class CRecordingFrameFactory : public CPlainFrameFactory {
public:
    struct SPlaced {
        HWND frame;
        RECT rect;
        UINT dpi;
        int unit;
    };
    HWND CreateFrame(const SFrameRequest& request) override {
        // A refused request is not recorded, so requests[i] and made[i] always belong together.
        if (failKind && *failKind == request.kind) return nullptr;
        requests.push_back(request);
        HWND h = CPlainFrameFactory::CreateFrame(request);
        made.push_back(h);
        return h;
    }
    void DestroyFrame(HWND frame) override {
        destroyed.push_back(frame);
        CPlainFrameFactory::DestroyFrame(frame);
    }
    void FramePlaced(HWND frame, const RECT& rect, UINT dpi, const CToolbarMetrics* metrics) override {
        // A unit of 0 stands for a placement that came without metrics.
        placed.push_back({frame, rect, dpi, metrics ? static_cast<int>(metrics->GetUnit()) : 0});
    }
    bool IsImagePanel(HWND panel) override {
        for (HWND p : imagePanels)
            if (p == panel) return true;
        return false;
    }
    bool SavePlacement(HWND frame) override {
        saved.push_back(frame);
        return true;
    }
    // Searches from the back, so a frame placed twice yields its newest entry. The pointer leads
    // into the vector and is good only until the next placement is recorded.
    const SPlaced* LastPlacement(HWND frame) const {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            if (it->frame == frame) return &*it;
        return nullptr;
    }

    std::vector<SFrameRequest> requests;
    std::vector<HWND> made, destroyed, imagePanels, saved;
    std::vector<SPlaced> placed;
    // Null lets every kind through. The kind pointed to belongs to the test and has to outlive the
    // calls.
    const EFrameKind* failKind = nullptr;
};

// Hooks that count what the frames asked of later subsystems.
struct CRecordingHooks : IMainFrameHooks {
    bool IsStandby() override { return standby; }
    bool IsClosingOrExiting() override { return closing; }
    int BusyCount() override { return busy; }
    void ShowMessage(int id, const std::string& text) override { messages.push_back(std::to_string(id) + " " + text); }
    void CollaborationMonitorGone(int index) override { gone.push_back(index); }
    void FocusKey(char letter) override { keys.push_back(letter); }
    void FramesChanged() override { ++framesChanged; }
    // Each frame whose dialogs were closed, with whether it still stood then.
    void CloseModalDialogsOfFrame(HWND frame) override { dialogsClosed.emplace_back(frame, IsWindow(frame) != FALSE); }
    std::vector<std::pair<HWND, bool>> dialogsClosed;
    bool standby = false, closing = false;
    int busy = 0, framesChanged = 0;
    std::vector<std::string> messages;
    std::vector<int> gone;
    std::string keys;
};

inline void DrainMessages() {
    MSG m;
    // Peeking returns at once on an empty queue, so this ends instead of waiting. Messages posted
    // while another is dispatched are handled too.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvshellXXXXXX";
        // mkdtemp writes the final name into its argument, which is why dir is an array and not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
    }
    void TearDown() override {
        // The frames go first, while the profile, tree, factory and hooks they were given still
        // stand. Draining afterwards handles what their end left in the queue.
        m_frames.reset();
        DrainMessages();
        SetVirtualMonitors({});
        std::filesystem::remove_all(m_dir);
    }
    // Monitors from the text, then the frames' lists.
    CMainFrames& Init(const std::string& monitors, SMonitorSetup setup = {}) {
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(SetVirtualMonitorsFromText(monitors)) << monitors;
        m_frames = std::make_unique<CMainFrames>(*m_profile, m_tree, m_factory, &m_hooks);
        m_frames->InitMonitors(setup);
        return *m_frames;
    }
    void Profile(const std::string& section, const std::string& entry, uint32_t value) {
        // Writes straight to the store under the user's key, past the profile object.
        m_store->WriteDword(m_profile->UserKey() + "\\" + section, entry, value);
    }
    bool ProfileValue(const std::string& section, const std::string& entry, uint32_t& value) {
        return m_store->ReadDword(m_profile->UserKey() + "\\" + section, entry, value);
    }
    static RECT WindowRect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    std::filesystem::path OutputPath(const std::string& name) const {
        // Lies outside m_dir, so files put here survive the teardown.
        std::filesystem::path out = std::filesystem::temp_directory_path() / "qvstation-screens";
        std::filesystem::create_directories(out);
        return out / name;
    }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CProfileAccess> m_profile;
    CRecordingFrameFactory m_factory;
    CRecordingHooks m_hooks;
    // Declared last and so destroyed first, even when a test ends early.
    std::unique_ptr<CMainFrames> m_frames;
};

inline std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

}  // namespace qvshell
