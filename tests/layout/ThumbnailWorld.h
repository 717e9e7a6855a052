#pragma once
// A study model for the thumbnail tree, made by the test: two studies of
// one patient "QV^Sample" (the first with series of the given image counts,
// the prior with one series of one image), and a thumbnail source over it
// that paints each series' picture in a colour of its own and records where
// series were placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "layout/CellPanelDrag.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/MessageQueue.h"
#include "platform/WindowObject.h"
#include "tests/viewport/TileTestSupport.h"

namespace qvtest {

// Two studies of one patient: the first with series of the given image
// counts, the prior with one series of one image.
struct SThumbWorld {
    explicit SThumbWorld(std::vector<int> counts) {
        int n = 0;
        for (int count : counts) AddSeries(*study, "1.2.9." + std::to_string(++n), count);
        AddSeries(*prior, "1.2.8.1", 1);
    }
    void AddSeries(CDcvStudy& s, const std::string& uid, int count) {
        DicomObjectInfo info;
        info.seriesInstanceUid = uid;
        CDcvGroup* group = s.FindOrCreateGroup(info);
        for (int i = 0; i < count; ++i) {
            SImageShape shape(8, 8);
            shape.name = uid + "-" + std::to_string(i);
            TestImage image = MakeImage(shape);
            group->AppendImage(image.get());
            image->SetGroup(group);
            images.push_back(std::move(image));
        }
        groups.push_back(group);
    }
    // Studies go after their images (declared first, destroyed last).
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    std::shared_ptr<CDcvStudy> prior = CDcvStudy::Create(nullptr);
    std::vector<TestImage> images;
    std::vector<CDcvGroup*> groups;
};

inline constexpr uint32_t kColours[] = {0xFFE02020u, 0xFF20C040u, 0xFF3050F0u, 0xFFD0D020u, 0xFF20D0D0u};

struct STestSource final : IThumbnailSource {
    explicit STestSource(SThumbWorld& w) : world(w) {
        patient.key = &patient;
        SThumbnailStudyEntry a, b;
        a.key = w.study.get();
        a.study = w.study.get();
        a.title = "QV^Sample";
        b.key = w.prior.get();
        b.study = w.prior.get();
        b.title = "QV^Sample";
        patient.studies = {a, b};
    }
    std::vector<SThumbnailPatientEntry> Patients() override { return {patient}; }
    bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) override {
        auto it = std::find(world.groups.begin(), world.groups.end(), image.GetGroup());
        const size_t index = static_cast<size_t>(it - world.groups.begin()) % std::size(kColours);
        gfx::CGraphics g(into);
        gfx::Color c;
        c.argb = kColours[index];
        g.Clear(c);
        ++renders[&image];
        return picturesReady;
    }
    std::string GroupHeader(CDcvGroup& group, CDcvImage*) override {
        return "Series " + std::to_string(group.GetImageCount());
    }
    bool PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) override {
        placed.emplace_back(&group, cell, flags);
        return true;
    }
    bool ShowImageInCell(CDcvImage&, CGridCell*) override { return false; }
    CGridCell* CellAtScreenPoint(POINT screen) override { return CCellPanelDrag::CellUnderPoint(screen); }
    std::string GroupTooltip(CDcvGroup& group, CDcvImage&) override {
        return tooltips ? "Tip " + std::to_string(group.GetImageCount()) : std::string{};
    }
    void ClearPendingRightClick() override { ++rightPressesTaken; }
    void ShowContextMenu(HWND window, POINT) override { contextMenus.push_back(window); }
    bool PeerHoldsControl() override { return peerHoldsControl; }
    SInputData<CTileImg*>* SelectedTileValue() override { return selectedTile; }
    bool ImageDisplayed(CDcvImage& image) override { return displayed.count(&image) != 0; }

    SThumbWorld& world;
    SInputData<CTileImg*>* selectedTile = nullptr;
    bool tooltips = false;
    bool peerHoldsControl = false;
    int rightPressesTaken = 0;
    std::vector<HWND> contextMenus;
    SThumbnailPatientEntry patient;
    std::vector<std::tuple<CDcvGroup*, CGridCell*, int>> placed;
    // Pictures rendered per image; while the pictures are not ready (their
    // pixels still coming) every draw of a thumbnail renders it again, so
    // the count tells how often the strip drew it.
    std::map<const CDcvImage*, int> renders;
    bool picturesReady = true;
    // The images shown in a cell (their thumbnails carry the icon).
    std::set<const CDcvImage*> displayed;
};


// A top-level window over the left of monitor 0 holding the docked panel.
struct SPanelHost {
    SPanelHost(STestSource& source, const IToolbarMetrics& metrics, bool strip, RECT place) {
        CWindowObject::EnsureClass("QvThumbHost");
        host.CreateEx(0, "QvThumbHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, place, nullptr);
        SThumbnailSettings settings;
        settings.horizontalStrip = strip;
        panel = std::make_unique<CTHPanelStudy>(&source, &metrics, settings);
        EXPECT_TRUE(panel->Create(host.GetSafeHwnd(), RECT{0, 0, place.Width(), place.Height()}));
        MSG m;
        for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
    }
    ~SPanelHost() {
        panel.reset();
        host.DestroyWindow();
    }
    POINT ScreenCentre(const IPanelVisibleItem* item) const {
        const RECT r = panel->ClientRectOf(item);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(panel->GetSafeHwnd(), &p);
        return p;
    }
    CWindowObject host;
    std::unique_ptr<CTHPanelStudy> panel;
};

}  // namespace qvtest
