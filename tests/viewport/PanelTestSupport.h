/*
 * Builds a small viewing application in memory: PanelWorld creates a real CImagePanel over a stack
 * of flat grey images and installs an imaging host and a panel host for it. RecordingPanelHost
 * answers the panel's questions from public fields that a test may set, and stores or counts its
 * requests in others. Injected input takes effect when Drain dispatches the queue, as DragMouse
 * does after each step. Results are read from the recorded fields or from the screen, where
 * ShownIndex turns a captured pixel back into an index. Both hosts are unregistered on teardown,
 * so two worlds must not overlap in time.
 */
#pragma once
// A panel window on the headless screen with a stack of images whose grey
// values encode their index, an application double that records what panels
// ask of it, and the input and message helpers of the panel tests.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TileTestSupport.h"
#include "imaging/ImagingHost.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/imaging/RenderTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ToolbarMetrics.h"

namespace paneltest {

inline void Drain() {
    MSG m;
    // PM_REMOVE takes each message off the queue, without which the loop would meet the same one
    // forever. Messages that a handler posts are dispatched in the same call.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Registers itself as the panel host for its own lifetime. The destructor sets the host to null
// and does not restore an earlier one, so a second instance would leave the first unregistered
// once it goes. The panels, images and series it holds are plain pointers that it never frees.
class RecordingPanelHost final : public IImagePanelHost {
public:
    RecordingPanelHost() { SetImagePanelHost(this); }
    ~RecordingPanelHost() { SetImagePanelHost(nullptr); }
    CImagePanel* GetActivePanel() const override { return active; }
    void SetActivePanel(CImagePanel* panel) override {
        active = panel;
        // Counts each request, including one for the panel that is already active.
        ++activations;
    }
    bool IsCyclicStack() const override { return cyclic; }
    void OnActionLine(CImagePanel&, const std::string& line, bool, int, bool) override { lines.push_back(line); }
    void WatchKeyRelease(CScrollingModeCallback* callback, unsigned flags) override {
        watched = callback;
        watchFlags = flags;
    }
    bool IsScoutOverlayOn() const override { return scoutOverlay; }
    CDcvImage* FindImageById(const std::string& id) override;
    COLORREF GetPanelBackground() const override { return background; }
    bool HasCollaboration() const override { return collaboration; }
    ISmartLink* CreateSmartLink(CImagePanel& first) override { return makeLink ? makeLink(first) : nullptr; }
    std::function<ISmartLink*(CImagePanel&)> makeLink;
    // Shares the list with OnActionLine, so a test can check the order of cine marks and action
    // lines together.
    void SendCine(CImagePanel&, bool start) override { lines.push_back(start ? "cinestart" : "cinestop"); }
    std::string DescribePanel(const CImagePanel& panel) const override {
        // Searches the name map backwards, by pointer. An unregistered panel gives an empty
        // string, and one entered under two names gives the alphabetically first.
        for (const auto& [name, p] : panels)
            if (p == &panel) return name;
        return {};
    }
    CImagePanel* FindPanelByDescription(const std::string& name) const override {
        auto it = panels.find(name);
        return it == panels.end() ? nullptr : it->second;
    }
    ICollaborationOutlet* GetCollaborationOutlet() override { return outlet; }
    void ForEachDocumentSeries(const std::function<void(CDcvGroup&)>& visit) override {
        for (CDcvGroup* group : series) visit(*group);
    }
    void InvalidateOffsetIcons() override { ++offsetIconRedraws; }
    void RefreshLinkedTiles() override { ++linkedTileRefreshes; }
    void ToggleFullScreenPanel(CImagePanel& panel) override { fullScreenToggles.push_back(&panel); }
    void ToggleFullScreenView(CImagePanel& panel, CTileView* view) override {
        // Panel and view toggles both land in this list; fullScreenViews grows only here, so the
        // two lists need not have matching positions.
        fullScreenToggles.push_back(&panel);
        fullScreenViews.push_back(view);
    }
    int GetMouseToolMode() const override { return toolMode; }
    int GetAnnotationMode() const override { return interactionMode; }
    void SetMouseToolMode(int mode) override {
        // Has to be worked out before toolMode is overwritten. Going from 4 to 0 drops the pick,
        // while setting 4 again keeps it but still resets interactionMode and counts in
        // toolResets. Assigning toolMode directly skips all of this.
        const bool leavesPick = toolMode == 4 && mode != 4;
        toolMode = mode;
        interactionMode = 0;
        ++toolResets;
        if (leavesPick) ClearRegistrationPick();
    }
    ISpineLabelRegistry* GetSpineLabels() override { return spineLabels; }
    ISpineLabelRegistry* spineLabels = nullptr;
    bool IsKeepCursor() const override { return keepCursor; }
    bool IsGridEditMode() const override { return gridEdit; }
    bool gridEdit = false;
    bool AreGridLinesLocked() const override { return gridLinesLocked; }
    bool gridLinesLocked = false;
    void NavigateToPoint(CImagePanel& from, const std::string& frame, const std::array<double, 3>& point) override {
        // Recorded before any panel moves, and also when `navigated` is empty.
        navigations.push_back({&from, frame, point});
        for (CImagePanel* panel : navigated)
            if (panel != &from) panel->ShowPoint(frame, point);
    }
    struct SNavigation {
        CImagePanel* from;
        std::string frame;
        std::array<double, 3> point;
    };
    std::vector<SNavigation> navigations;
    // The panels a navigation moves (the source among them is left alone).
    std::vector<CImagePanel*> navigated;
    // The registration pick, as the application keeps it: in mode 4 only.
    const SRegistrationPick* GetRegistrationPick() const override {
        return pick.panel != nullptr && toolMode == 4 ? &pick : nullptr;
    }
    void SetRegistrationPick(const SRegistrationPick& p) override { pick = p; }
    // As the application: the first point's tile loses its mark.
    void ClearRegistrationPick() override {
        // Works on the field and not through GetRegistrationPick, which already answers null once
        // SetMouseToolMode has left mode 4. The pick is emptied before the tile is called, so code
        // reached from there finds no pick.
        CTileImg* tile = std::exchange(pick, SRegistrationPick{}).tile;
        if (tile != nullptr) tile->ClearRegistrationMark();
    }
    bool HasSpatialRegistration(const std::string& a, const std::string& b) override {
        // A pair matches in either order: after an entry from "a" to "b", asking for "b" and "a"
        // is true as well.
        for (const SRegistration& r : registrations)
            if ((r.from == a && r.to == b) || (r.from == b && r.to == a)) return true;
        return false;
    }
    bool AddRegistrationTranslation(CImagePanel& first, CImagePanel& second, const std::string& from,
                                    const std::string& to, const std::array<double, 3>& shift) override {
        // Every request is accepted and appended, repeats included; the shift is kept as given, in
        // the direction of from and to.
        registrations.push_back({&first, &second, from, to, shift});
        return true;
    }
    struct SRegistration {
        CImagePanel *first, *second;
        std::string from, to;
        std::array<double, 3> shift;
    };
    SRegistrationPick pick;
    std::vector<SRegistration> registrations;
    void ClearPendingRightClick() override { ++pendingRightClickClears; }
    void ShowViewContextMenu(HWND view, POINT screen) override { menus.emplace_back(view, screen); }
    CImagePanel* PanelAtScreenPoint(POINT p) const override {
        for (const auto& [name, panel] : panels) {
            RECT r{};
            GetWindowRect(panel->GetSafeHwnd(), &r);
            // Right and bottom edges are exclusive, so panels side by side never both claim a
            // point. Where panels overlap, the first by name wins, whatever their stacking on the
            // screen.
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return panel;
        }
        return nullptr;
    }

    CImagePanel* active = nullptr;
    int activations = 0;
    bool cyclic = false;
    bool scoutOverlay = true;
    bool collaboration = false;
    COLORREF background = RGB(0, 0, 96);
    std::vector<std::string> lines;
    CScrollingModeCallback* watched = nullptr;
    unsigned watchFlags = 0;
    std::map<std::string, CDcvImage*> images;
    std::map<std::string, CImagePanel*> panels;
    ICollaborationOutlet* outlet = nullptr;
    std::vector<CDcvGroup*> series;
    int offsetIconRedraws = 0;
    int linkedTileRefreshes = 0;
    std::vector<CImagePanel*> fullScreenToggles;
    std::vector<CTileView*> fullScreenViews;
    int toolMode = 0, interactionMode = 0, toolResets = 0;
    bool keepCursor = true;
    int pendingRightClickClears = 0;
    std::vector<std::pair<HWND, POINT>> menus;
};

inline CDcvImage* RecordingPanelHost::FindImageById(const std::string& id) {
    // Uses find because indexing the map would add a null entry for an unknown id.
    auto it = images.find(id);
    return it == images.end() ? nullptr : it->second;
}

// Press at `from`, move in `steps` even steps to `to`, release; each
// message handled before the next. The driven clock is moved on by
// `msPerStep` after each step.
inline void DragMouse(UINT button, POINT from, POINT to, int steps = 4, unsigned msPerStep = 0) {
    InjectMouseMove(from);
    InjectMouseButton(button, true);
    Drain();
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before dividing, so the last step lands exactly on `to`: from x 0 to 10 in 4
        // steps gives 2, 5, 7, 10. With steps at 0 the loop is skipped and the call is a plain
        // click at `from`.
        InjectMouseMove(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Drain();
        if (msPerStep) AdvanceDrivenClock(msPerStep);
    }
    InjectMouseButton(button, false);
    Drain();
}

// Grey value of stack image i (distinct under the default window).
inline uint8_t StackValue(int i) { return static_cast<uint8_t>(30 + 37 * (i % 6)); }

// Records what the tracker manager of a view hands out.
class RecordingArea final : public ITrackerObject, public ITrackerObjectAction {
public:
    unsigned GetPriority() const override { return 1; }
    int ClassifyRect(const RECT&) const override { return kTrackerCrossing; }
    ITrackerObjectAction* HitTest(int, POINT, int64_t, int&, bool&) override { return this; }
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return 1; }
    bool OnMessage(int code, POINT, int64_t extra) override {
        codes.push_back(code);
        extras.push_back(extra);
        // Keeps the mouse from a left press on.
        return !(keepOnPress && code == kTrackLeftDown);
    }
    bool keepOnPress = false;
    std::vector<int> codes;
    std::vector<int64_t> extras;
};

struct PanelWorld {
    explicit PanelWorld(int images = 12, RECT screen = RECT{40, 40, 540, 440}, float unit = 32.0f)
        : metrics(nullptr, unit, 4.0f, 0.75f, 0.48f) {
        // The imaging host is in place before the first image or the panel is made.
        SetImagingHost(&imaging);
        ResetInput();
        panelHost.background = RGB(0, 0, 96);
        for (int i = 0; i < images; ++i) {
            stack.push_back(MakeImage(SImageShape(16, 16)));
            // Captures i by value, which gives each image one flat grey, so any pixel of it
            // identifies it.
            AttachPattern(*stack.back(), 16, 16, [i](int, int) { return StackValue(i); });
            stack.back()->SetPositionNumbers(i + 1, i);
        }
        panel = std::make_unique<CImagePanel>();
        panel->m_pMetrics = &metrics;
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, screen);
        for (auto& image : stack) {
            auto tile = std::make_unique<CTileImg>();
            // The tile gets a plain pointer to the image, which stays in `stack`; the tile itself
            // is moved into the panel.
            tile->AttachImage(image.get(), panel.get());
            panel->AddTile(std::move(tile));
        }
        panel->m_bIsStack = 1;
        panelHost.panels["A"] = panel.get();
    }
    ~PanelWorld() {
        // Destroyed by hand while the imaging host is still installed; left to the member
        // destructors, the panel would go after the host was set to null. Drain then handles what
        // the teardown left in the queue.
        panel.reset();
        Drain();
        SetImagingHost(nullptr);
    }
    // The grey value the screen shows at a point.
    static int ScreenGrey(POINT screen) {
        auto surface = CaptureScreen();
        // Reads one byte of the pixel, which is enough for greys because their channels are equal.
        // A failed capture gives -1, which matches no stack value.
        return surface ? static_cast<int>(surface->Pixel(screen.x, screen.y) & 0xFF) : -1;
    }
    POINT ViewCentre(size_t view) const {
        RECT r{};
        GetWindowRect(panel->GetViews()[view]->GetSafeHwnd(), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The index of the stack image a view shows on the screen (-1: none).
    int ShownIndex(size_t view) const {
        const int grey = ScreenGrey(ViewCentre(view));
        // Compares with the six distinct values only, so images 6 to 11 of the default stack are
        // reported as 0 to 5. A grey of 69 is 2 away from 67 and gives 1; 80 is near none and
        // gives -1.
        for (int i = 0; i < 6; ++i)
            if (std::abs(grey - StackValue(i)) <= 3) return i;
        return -1;
    }

    // Members are destroyed from the last to the first, so the panel must stay below the metrics
    // and images it points to.
    FakeTileHost tileHost;
    RecordingPanelHost panelHost;
    render_test::CTestHost imaging;
    CToolbarMetrics metrics;
    std::vector<TestImage> stack;
    std::unique_ptr<CImagePanel> panel;
};

}  // namespace paneltest
