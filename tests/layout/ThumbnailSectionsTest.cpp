// The key-image and presentation-state sections of a study item over a
// study model made here: which states get thumbnails and how they stack,
// the wheel through a state's figures, the state icons by upload state,
// folding a section, and the section menu's entries and what they ask for;
// a band keeps its icon between paints.
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Gdi.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/layout/ThumbnailWorld.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// A state as a finished read leaves it.
class CReadState final : public CPSData {
public:
    CReadState(CDcvStudy* study, int32_t stateKind, const std::string& name) : CPSData(study, nullptr) {
        m_complete = true;
        kind = stateKind;
        label = name;
    }
};

// The states of the world's first study; they go before the world's images.
struct SStates {
    explicit SStates(SThumbWorld& w) : world(w) {}
    ~SStates() {
        for (const std::string& name : names) world.study->RemovePresentationStatesByName(name);
    }
    // A state with figures of the given images of the world's series.
    CPSData* Add(int32_t kind, const std::vector<std::pair<int, int>>& seriesAndImage) {
        names.push_back("#00" + std::to_string(names.size() + 1) + " STATE");
        auto* state = new CReadState(world.study.get(), kind, names.back());
        for (auto [series, image] : seriesAndImage) new FakeStateFigure(world.groups[series]->GetImage(image), state);
        world.study->AddPresentationState(state);
        return state;
    }
    SThumbWorld& world;
    std::vector<std::string> names;
};

struct SSectionSource final : IThumbnailSource {
    explicit SSectionSource(SThumbWorld& w) : inner(w) {}
    std::vector<SThumbnailPatientEntry> Patients() override { return inner.Patients(); }
    bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) override { return inner.RenderPicture(image, into); }
    std::string GroupHeader(CDcvGroup& group, CDcvImage* image) override { return inner.GroupHeader(group, image); }
    bool PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) override { return inner.PlaceGroup(group, cell, flags); }
    bool ShowImageInCell(CDcvImage&, CGridCell*) override { return false; }
    CGridCell* CellAtScreenPoint(POINT) override { return nullptr; }
    bool ImageDisplayed(CDcvImage& image) override { return displayed.count(&image) != 0; }
    std::set<const CDcvImage*> displayed;
    bool RenderFigure(IPSFigure& figure, gfx::CBitmap& into) override {
        rendered.push_back(&figure);
        return inner.RenderPicture(*figure.GetImage(), into);
    }
    void ShowStudyObjects(CDcvStudy& study, int stackMode, const std::string& page) override {
        shown.emplace_back(&study, stackMode, page);
    }
    void SendState(CDcvStudy&, CPSData& state) override { sent.push_back(&state); }
    bool AskYesNo(int textId, int captionId, const std::string& key) override {
        asked.emplace_back(textId, captionId, key);
        return answer;
    }
    bool DeleteState(CDcvStudy&, CPSData& state) override {
        deleted.push_back(&state);
        return true;
    }
    bool KeyImagesEditable(CDcvStudy&) override { return editable; }
    bool RemoveKeyImage(CDcvStudy&, IPSFigure* figure) override {
        removed.push_back(figure);
        return true;
    }
    void ReloadThumbnails() override { ++reloads; }
    int ImageUploadState(CDcvImage&) override { return uploadState; }
    // The loaded plug-ins by id, with their icons (null: one gives none).
    std::map<std::string, std::shared_ptr<const gfx::CBitmap>> plugins;
    bool CreatorIcon(const std::string& pluginId, std::shared_ptr<const gfx::CBitmap>& icon) override {
        const auto found = plugins.find(pluginId);
        icon = found != plugins.end() ? found->second : nullptr;
        return found != plugins.end();
    }
    bool SendMadeImages(CDcvGroup* group, CDcvImage* image) override {
        sends.emplace_back(group, image);
        return true;
    }
    bool DeleteMadeImages(CDcvGroup* group, CDcvImage* image) override {
        deletes.emplace_back(group, image);
        return true;
    }
    void KeyImageMenuOpened(CDcvStudy& study, CPSData& state, IPSFigure* figure) override {
        underMenu = std::make_tuple(&study, &state, figure);
    }
    bool IsAppCommandEnabled(int command) override {
        return std::find(enabled.begin(), enabled.end(), command) != enabled.end();
    }
    void RunAppCommand(int command) override { ran.push_back(command); }
    std::tuple<CDcvStudy*, CPSData*, IPSFigure*> underMenu{};
    std::vector<int> enabled, ran;
    STestSource inner;
    int uploadState = 0;
    std::vector<std::pair<CDcvGroup*, CDcvImage*>> sends, deletes;
    bool answer = false, editable = false;
    std::vector<std::tuple<int, int, std::string>> asked;
    std::vector<CPSData*> deleted;
    std::vector<IPSFigure*> removed;
    int reloads = 0;
    std::vector<IPSFigure*> rendered;
    std::vector<std::tuple<CDcvStudy*, int, std::string>> shown;
    std::vector<CPSData*> sent;
};

CPanelPSGroups* SectionOf(CTHPanelStudy& root, int mode) {
    for (CPanelPSGroups* s : root.SectionItems())
        if (s->Mode() == mode && s->GetStudy() == root.StudyItems().front()->Entry().study) return s;
    return nullptr;
}

std::vector<CPanelPS*> ThumbnailsOf(CPanelPSGroups* section) {
    std::vector<CPanelPS*> out;
    if (section)
        for (const auto& c : section->Children()) out.push_back(static_cast<CPanelPS*>(c.get()));
    return out;
}

// A vertical strip of the world's sections in a host window of the given
// height, as the panel shows it.
struct SSectionStrip {
    SSectionStrip(SSectionSource& source, int32_t height) : root(&source, &metrics, Vertical()) {
        CWindowObject::EnsureClass("QvSectionHost");
        host.CreateEx(0, "QvSectionHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 160, height}, nullptr);
        created = root.Create(host.GetSafeHwnd(), RECT{0, 0, 160, height});
    }
    ~SSectionStrip() { host.DestroyWindow(); }
    static SThumbnailSettings Vertical() {
        SThumbnailSettings side;
        side.horizontalStrip = false;
        return side;
    }
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CWindowObject host;
    CTHPanelStudy root;
    bool created = false;
};

// Paints the tree under a root into a bitmap, as the window does.
void PaintItem(IPanelVisibleItem& root, gfx::CBitmap& into) {
    gfx::CGraphics g(into);
    SThumbPaint paint;
    paint.g = &g;
    paint.dirty = {RECT{0, 0, into.Width(), into.Height()}};
    for (const auto& c : root.Children()) c->Paint(paint);
}

TEST(ThumbnailSections, StatesAndKeyImagesGetTheirOwnThumbnails) {
    CHostScope scope;
    CreateIconManager();
    {
        SThumbWorld world({4, 3});
        SStates states(world);
        // Five figures over two series stack as a state of level 2; a state
        // without figures shows nothing; four key images show four times.
        CPSData* five = states.Add(CPSData::kPlain, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}});
        states.Add(CPSData::kImported, {});
        CPSData* keys = states.Add(CPSData::kReportKeyImages, {{0, 0}, {0, 3}, {1, 0}, {1, 2}});
        SSectionSource source(world);
        CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
        SThumbnailSettings side;
        side.horizontalStrip = false;
        CTHPanelStudy root(&source, &metrics, side);
        root.Update();
        EXPECT_EQ(root.GroupItems().size(), 3u) << "the series section is unchanged";
        const std::vector<CPanelPS*> shown = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kStates));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->State(), five);
        EXPECT_TRUE(shown[0]->IsWholeState());
        EXPECT_EQ(shown[0]->StackLevel(), 2);
        EXPECT_EQ(shown[0]->GetImage(), world.groups[0]->GetImage(0)) << "the state's first figure";
        std::vector<CPanelPS*> ki = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kKeyImages));
        ASSERT_EQ(ki.size(), 4u);
        const std::vector<IPSFigure*> figures = CPanelPS::FiguresOf(*keys);
        for (size_t i = 0; i < ki.size(); ++i) {
            EXPECT_NE(dynamic_cast<CPanelKI*>(ki[i]), nullptr);
            EXPECT_FALSE(ki[i]->IsWholeState());
            EXPECT_EQ(ki[i]->Figure(), figures[i]) << i;
            EXPECT_EQ(ki[i]->StackLevel(), 0);
        }
        // One key image leaves the report: exactly that thumbnail goes, the
        // others are the same items.
        delete figures[1];
        EXPECT_TRUE(root.Update());
        const std::vector<CPanelPS*> after = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kKeyImages));
        EXPECT_EQ(after, (std::vector<CPanelPS*>{ki[0], ki[2], ki[3]}));
        // The state's thumbnail draws its figure through the figure.
        gfx::CBitmap picture(root.ContentSize().cx, root.ContentSize().cy);
        PaintItem(root, picture);
        EXPECT_NE(std::find(source.rendered.begin(), source.rendered.end(), CPanelPS::FiguresOf(*five).front()),
                  source.rendered.end());
        // A state the study drops is never reached again: its thumbnail goes.
        world.study->RemovePresentationStatesByName(five->label);
        EXPECT_EQ(shown[0]->State(), nullptr);
        root.Update();
        EXPECT_TRUE(ThumbnailsOf(SectionOf(root, CPanelPSGroups::kStates)).empty());
        EXPECT_TRUE(SectionOf(root, CPanelPSGroups::kStates)->GetSize().cx == 0) << "an empty section takes no room";
    }
    FreeIconManager();
}

// A section's band keeps its icon between paints: the last release of an
// icon drops it from the manager, so a band that let go of it after each
// paint had it drawn anew every time.
TEST(ThumbnailSections, ASectionsBandKeepsItsIconBetweenPaints) {
    CHostScope scope;
    CreateIconManager();
    {
        SThumbWorld world({2});
        SStates states(world);
        states.Add(CPSData::kPlain, {{0, 0}});
        states.Add(CPSData::kReportKeyImages, {{0, 1}});
        SSectionSource source(world);
        CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
        SThumbnailSettings side;
        side.horizontalStrip = false;
        CTHPanelStudy root(&source, &metrics, side);
        root.Update();
        for (int mode : {CPanelPSGroups::kKeyImages, CPanelPSGroups::kStates})
            ASSERT_FALSE(SectionOf(root, mode)->HeaderRect().IsEmpty()) << "section " << mode << " shows its band";
        gfx::CBitmap picture(root.ContentSize().cx, root.ContentSize().cy);
        CIconManager& icons = *GetIconManager();
        const size_t before = icons.CachedCount();
        PaintItem(root, picture);
        const size_t kept = icons.CachedCount();
        EXPECT_GT(kept, before) << "the paint fetched icons";
        PaintItem(root, picture);
        EXPECT_EQ(icons.CachedCount(), kept) << "a second paint fetches nothing new";
        // Each band's icon is still held by its band after the paints.
        for (uint32_t id : {961u, 956u}) {
            float width = 0;
            STQIcon* icon = icons.GetIcon(id, &width, 1.0f, metrics, true);
            ASSERT_NE(icon, nullptr) << id;
            EXPECT_EQ(icon->RefCount(), 2) << "icon " << id << " is held by its band";
            icon->Release();
        }
    }
    FreeIconManager();
}

namespace {

// How many pixels of a picture have the colour (its alpha aside).
int PixelsOf(const gfx::CBitmap& picture, uint32_t argb) {
    int n = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) n += (picture.GetPixel(x, y).argb & 0xFFFFFFu) == (argb & 0xFFFFFFu);
    return n;
}

}  // namespace

// A state's preview beside a list entry: its picture alone at 6 units, in
// a popup at the point that leaves the list active, drawn again when its
// pixels come, and gone with its owner's delete.
TEST(ThumbnailSections, AStatesPreviewShowsItsPictureBesideTheListWithoutTakingTheFocus) {
    CHostScope scope;
    CreateIconManager();
    {
        SThumbWorld world({3, 2});
        SStates states(world);
        CPSData* state = states.Add(CPSData::kPlain, {{1, 0}, {1, 1}});
        SSectionSource source(world);
        source.inner.picturesReady = false;  // the pixels are still coming
        CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};

        CWindowObject::EnsureClass("QvPreviewList");
        CWindowObject list;
        ASSERT_TRUE(list.CreateEx(0, "QvPreviewList", "list", WS_POPUP | WS_VISIBLE, RECT{0, 0, 240, 400}, nullptr));
        SetActiveWindow(list.GetSafeHwnd());
        ASSERT_EQ(GetActiveWindow(), list.GetSafeHwnd());

        auto preview = std::make_unique<CTHInfoPanel>(&metrics, &source);
        SThumbnailMetrics strip;
        InitThumbnailMetrics(strip, &metrics, SThumbnailSettings{});
        EXPECT_EQ(preview->OwnMetrics().imageSize, metrics.Scale(6.0f));
        EXPECT_EQ(preview->OwnMetrics().cellSize, strip.cellSize) << "the cell stays as the metrics gave it";
        EXPECT_FALSE(preview->ShowAt(list.GetSafeHwnd(), POINT{250, 40}, nullptr)) << "nothing to show";

        auto item = std::make_unique<CPanelPS>(preview.get(), world.study.get(), state, nullptr);
        item->SetHoverable(false);
        item->SetShowStatusIcons(false);
        CPanelPS* shown = item.get();
        ASSERT_TRUE(preview->ShowAt(list.GetSafeHwnd(), POINT{250, 40}, std::move(item)));
        HWND window = preview->GetSafeHwnd();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(shown->IsWholeState());
        EXPECT_EQ(shown->GetImage(), world.groups[1]->GetImage(0)) << "the state's first figure";
        EXPECT_TRUE(shown->DrawnIcons().empty()) << "no status icons";
        EXPECT_FALSE(preview->ShowAt(list.GetSafeHwnd(), POINT{0, 0}, std::make_unique<CPanelPS>(preview.get(), world.study.get(), state, nullptr)))
            << "one item a preview";

        // At the point, as large as its one thumbnail, and the list keeps the focus.
        RECT r{};
        GetWindowRect(window, &r);
        const gfx::CBitmap* picture = preview->Picture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(r.left, 250);
        EXPECT_EQ(r.top, 40);
        EXPECT_EQ(r.Width(), picture->Width());
        EXPECT_EQ(r.Height(), picture->Height());
        EXPECT_EQ(r.Width(), shown->GetSize().cx);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetActiveWindow(), list.GetSafeHwnd());

        // Its pixels come: the preview draws the picture again, and the window shows it.
        const int before = source.inner.renders[shown->GetImage()];
        EXPECT_GE(before, 1);
        source.inner.picturesReady = true;
        shown->InvalidateSelf();
        EXPECT_GT(source.inner.renders[shown->GetImage()], before) << "drawn again";
        const uint32_t colour = kColours[1];
        const int coloured = PixelsOf(*preview->Picture(), colour);
        EXPECT_GT(coloured, metrics.Scale(6.0f) * metrics.Scale(6.0f) / 3) << "the series' picture fills the thumbnail";
        EXPECT_EQ(PixelsOf(*preview->Picture(), kColours[0]), 0) << "no other series' picture";
        PumpAll();
        std::shared_ptr<CPixelSurface> surface = GetWindowSurface(window);
        ASSERT_TRUE(surface);
        int onScreen = 0;
        for (int y = 0; y < picture->Height(); ++y)
            for (int x = 0; x < picture->Width(); ++x)
                onScreen += ((surface->Pixel(x, y) ^ picture->GetPixel(x, y).argb) & 0xFFFFFFu) == 0;
        EXPECT_EQ(onScreen, picture->Width() * picture->Height()) << "the window shows the picture";

        preview.reset();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(GetActiveWindow(), list.GetSafeHwnd());
        list.DestroyWindow();
    }
    FreeIconManager();
}

TEST(ThumbnailSections, TheWheelStepsThroughAWholeStatesFiguresOnly) {
    CHostScope scope;
    SThumbWorld world({3});
    SStates states(world);
    states.Add(CPSData::kPlain, {{0, 0}, {0, 1}, {0, 2}});
    states.Add(CPSData::kReportKeyImages, {{0, 1}, {0, 2}});
    SSectionSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CTHPanelStudy root(&source, &metrics, SThumbnailSettings{});
    root.Update();
    CPanelPS* whole = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kStates)).at(0);
    CPanelPS* single = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kKeyImages)).at(0);
    const std::vector<CDcvImage*> images = world.groups[0]->GetImages();
    // Deltas, and the image shown after each, as for series: whole notches,
    // never past either end.
    const std::pair<int, int> steps[] = {{60, 0}, {60, 1}, {120, 2}, {120, 2}, {-240, 0}, {-120, 0}};
    for (auto [delta, at] : steps) {
        int d = delta;
        EXPECT_TRUE(whole->OnMouse(kThumbWheel, reinterpret_cast<intptr_t>(&d)));
        EXPECT_EQ(whole->GetImage(), images[static_cast<size_t>(at)]) << delta;
        EXPECT_EQ(whole->Figure()->GetImage(), whole->GetImage());
    }
    int d = 240;
    EXPECT_TRUE(single->OnMouse(kThumbWheel, reinterpret_cast<intptr_t>(&d))) << "a key image takes the wheel";
    EXPECT_EQ(single->GetImage(), images[1]) << "and stays";
}

TEST(ThumbnailSections, TheStateIconsFollowItsUploadState) {
    CHostScope scope;
    CreateIconManager();
    {
        SThumbWorld world({2});
        SStates states(world);
        CPSData* state = states.Add(CPSData::kPlain, {{0, 0}});
        SSectionSource source(world);
        CToolbarMetrics metrics{nullptr, 64, 3, 0.75f, 0.48f};
        CTHPanelStudy root(&source, &metrics, SThumbnailSettings{});
        root.Update();
        CPanelPS* item = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kStates)).at(0);
        struct SCase {
            int upload;
            bool queued, capture;
            std::vector<uint32_t> icons;
            bool clickable;
        };
        const SCase cases[] = {
            {0, false, false, {1490, 1619}, true},   {16, false, false, {1490, 922}, false},
            {17, true, false, {1490, 925}, true},    {0, true, false, {1490, 1640}, true},
            {18, true, true, {1490, 1643}, false},   {18, false, false, {1490}, false},
        };
        for (const SCase& c : cases) {
            state->uploadState = c.upload;
            state->sendFlag = c.queued;
            state->renderedImagesFlag = c.capture;
            gfx::CBitmap picture(std::max<int32_t>(1, root.ContentSize().cx), std::max<int32_t>(1, root.ContentSize().cy));
            PaintItem(root, picture);
            EXPECT_EQ(item->DrawnIcons(), c.icons) << c.upload << c.queued << c.capture;
            EXPECT_EQ(!item->ModifiedIconRect().IsEmpty(), c.clickable) << c.upload;
        }
    }
    FreeIconManager();
}

TEST(ThumbnailSections, TheSectionFoldsAndItsMenuStacksTheStudysStatesOrKeyImages) {
    CCollectionFixture f(1);
    SThumbWorld world({2});
    SStates states(world);
    CPSData* state = states.Add(CPSData::kPlain, {{0, 0}, {0, 1}});
    states.Add(CPSData::kReportKeyImages, {{0, 1}});
    SSectionSource source(world);
    SSectionStrip strip(source, 800);
    ASSERT_TRUE(strip.created);
    CTHPanelStudy& root = strip.root;
    root.Update();
    CPanelPSGroups* section = SectionOf(root, CPanelPSGroups::kStates);
    ASSERT_NE(section, nullptr);
    // Folded by a confirmed click, the header band of one unit stays.
    const int32_t open = section->GetSize().cy;
    EXPECT_TRUE(section->OnMouse(kThumbClickConfirmed, 0));
    EXPECT_EQ(section->GetSize().cy, strip.metrics.Scale(1.0f));
    EXPECT_LT(section->GetSize().cy, open);
    EXPECT_TRUE(section->OnMouse(kThumbClickConfirmed, 0));
    EXPECT_EQ(section->GetSize().cy, open);

    // The menus of both sections: labels in order (0 a separator), and the
    // stack mode and page each entry asks for.
    struct SRow {
        int label, mode;
        std::string page;
    };
    const std::vector<SRow> stateRows = {{1659, 19, ""}, {1661, 21, ""}, {1660, 20, ""}, {0, 0, ""},
                                         {1662, 13, "Presentation states"}, {1664, 14, "Presentation states"},
                                         {1663, 15, "Presentation states"}, {0, 0, ""}, {32990, -1, ""}};
    const std::vector<SRow> keyRows = {{1665, 22, ""}, {1667, 24, ""}, {1666, 23, ""}, {0, 0, ""},
                                       {1668, 16, "Key images"}, {1670, 17, "Key images"}, {1669, 18, "Key images"},
                                       {0, 0, ""}, {32990, -1, ""}};
    const std::pair<int, const std::vector<SRow>*> menus[] = {{CPanelPSGroups::kStates, &stateRows},
                                                               {CPanelPSGroups::kKeyImages, &keyRows}};
    for (auto [mode, rows] : menus) {
        CPanelPSGroups* s = SectionOf(root, mode);
        ASSERT_NE(s, nullptr);
        for (size_t pick = 0; pick < rows->size(); ++pick) {
            if ((*rows)[pick].label == 0) continue;
            source.shown.clear();
            s->ShowMenu(POINT{40, 300});
            ASSERT_EQ(CThumbnailMenu::LiveMenus().size(), 1u);
            CThumbnailMenu* menu = CThumbnailMenu::LiveMenus().front();
            ASSERT_NE(menu->Popup(), nullptr);
            EXPECT_TRUE(IsWindowVisible(menu->Popup()->GetSafeHwnd()));
            ASSERT_EQ(menu->Entries().size(), rows->size());
            for (size_t i = 0; i < rows->size(); ++i) EXPECT_EQ(menu->Entries()[i].stringId, (*rows)[i].label) << i;
            menu->OnCommand(pick);
            menu->OnCommand(pick);  // done: a second pick runs nothing
            PumpAll();
            CThumbnailMenu::DeleteRetired();
            EXPECT_TRUE(CThumbnailMenu::LiveMenus().empty());
            if ((*rows)[pick].mode < 0) {
                EXPECT_TRUE(source.shown.empty()) << (*rows)[pick].label;
            } else {
                ASSERT_EQ(source.shown.size(), 1u) << (*rows)[pick].label;
                EXPECT_EQ(std::get<0>(source.shown[0]), world.study.get());
                EXPECT_EQ(std::get<1>(source.shown[0]), (*rows)[pick].mode);
                EXPECT_EQ(std::get<2>(source.shown[0]), (*rows)[pick].page);
            }
        }
    }
    // A double click opens the states on a page of their own.
    source.shown.clear();
    EXPECT_TRUE(section->OnMouse(kThumbDoubleClick, 0));
    ASSERT_EQ(source.shown.size(), 1u);
    EXPECT_EQ(std::get<1>(source.shown[0]), 13);
    EXPECT_EQ(std::get<2>(source.shown[0]), "Presentation states");

    // The state's own menu: its at-closing flags and sending it.
    CPanelPS* item = ThumbnailsOf(section).at(0);
    item->ShowModifiedMenu(POINT{40, 300});
    ASSERT_EQ(CThumbnailMenu::LiveMenus().size(), 1u);
    CThumbnailMenu* menu = CThumbnailMenu::LiveMenus().front();
    EXPECT_EQ(menu->Entries()[0].checked, 0);
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1641)));
    PumpAll();
    CThumbnailMenu::DeleteRetired();
    EXPECT_TRUE(state->sendFlag);
    item->ShowModifiedMenu(POINT{40, 300});
    menu = CThumbnailMenu::LiveMenus().front();
    EXPECT_EQ(menu->Entries()[0].checked, 1) << "the check follows the flag";
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1642)));
    EXPECT_TRUE(state->renderedImagesFlag);
    PumpAll();
    CThumbnailMenu::DeleteRetired();
    item->ShowModifiedMenu(POINT{40, 300});
    menu = CThumbnailMenu::LiveMenus().front();
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1620)));
    EXPECT_EQ(source.sent, std::vector<CPSData*>{state});
    PumpAll();
    CThumbnailMenu::DeleteRetired();
    // A menu whose state went sends nothing.
    item->ShowModifiedMenu(POINT{40, 300});
    menu = CThumbnailMenu::LiveMenus().front();
    world.study->RemovePresentationStatesByName(state->label);
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1620)));
    EXPECT_EQ(source.sent.size(), 1u);
    PumpAll();
    CThumbnailMenu::DeleteRetired();
    root.DestroyWindow();
}

// The state's menu by its number of figures, its deletions (asked first,
// nothing without a yes), and the key image's icon and menu, which show only
// while the report may change.
TEST(ThumbnailSections, AStatesMenuDeletesItWhenAskedAndAKeyImageLeavesTheReportOnlyWhileItMayChange) {
    CCollectionFixture f(1);
    CreateIconManager();
    struct SIcons {
        ~SIcons() { FreeIconManager(); }
    } icons;
    SThumbWorld world({3});
    SStates states(world);
    CPSData* one = states.Add(CPSData::kPlain, {{0, 0}});
    CPSData* two = states.Add(CPSData::kPlain, {{0, 1}, {0, 2}});
    CPSData* keys = states.Add(CPSData::kReportKeyImages, {{0, 0}, {0, 2}});
    SSectionSource source(world);
    SSectionStrip strip(source, 900);
    ASSERT_TRUE(strip.created);
    CTHPanelStudy& root = strip.root;
    root.Update();
    const std::vector<CPanelPS*> shown = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kStates));
    ASSERT_EQ(shown.size(), 2u);
    auto labels = [](const CThumbnailMenu& menu) {
        std::vector<int> out;
        for (const SThumbMenuEntry& e : menu.Entries()) out.push_back(e.stringId);
        return out;
    };
    auto openMenu = [](CPanelGroup& item) -> CThumbnailMenu* {
        item.ShowModifiedMenu(POINT{40, 300});
        const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
        return live.size() == 1 ? live.front() : nullptr;
    };
    auto done = [] {
        PumpAll();
        CThumbnailMenu::DeleteRetired();
    };
    struct SMenuCase {
        CPSData* state;
        std::vector<int> labels;
    };
    const SMenuCase menus[] = {
        {one, {1641, 1642, 0, 1620, 1622, 0, 32990}},
        {two, {1641, 1642, 0, 1620, 1621, 1622, 1623, 0, 32990}},
    };
    for (const SMenuCase& c : menus) {
        CPanelPS* item = shown[0]->State() == c.state ? shown[0] : shown[1];
        CThumbnailMenu* menu = openMenu(*item);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(labels(*menu), c.labels) << c.state->label;
        menu->OnCommand(static_cast<size_t>(menu->IndexOf(32990)));
        done();
    }
    // "Send series" sends the state as "Send image" does.
    CPanelPS* twoItem = shown[0]->State() == two ? shown[0] : shown[1];
    CThumbnailMenu* menu = openMenu(*twoItem);
    ASSERT_NE(menu, nullptr);
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1621)));
    EXPECT_EQ(source.sent, std::vector<CPSData*>{two});
    EXPECT_TRUE(two->sendFlag);
    done();
    struct SDeleteCase {
        int label;
        bool answer;
        int question;
        bool deleted;
    };
    const SDeleteCase deletions[] = {
        {1622, false, 1624, false}, {1623, false, 1625, false}, {1623, true, 1625, true}, {1622, true, 1624, true}};
    for (const SDeleteCase& c : deletions) {
        source.asked.clear();
        source.deleted.clear();
        source.answer = c.answer;
        menu = openMenu(*twoItem);
        ASSERT_NE(menu, nullptr);
        menu->OnCommand(static_cast<size_t>(menu->IndexOf(c.label)));
        ASSERT_EQ(source.asked.size(), 1u) << c.label;
        EXPECT_EQ(source.asked[0], std::make_tuple(c.question, 41199, std::string("Frame/Warnings/DelImageFromThumbnail")));
        EXPECT_EQ(source.deleted, c.deleted ? std::vector<CPSData*>{two} : std::vector<CPSData*>{}) << c.label << c.answer;
        done();
    }
    EXPECT_EQ(source.reloads, 2) << "each deletion reloads the strip";
    // A state that went while the menu was open is neither asked about nor deleted.
    source.asked.clear();
    source.deleted.clear();
    menu = openMenu(*twoItem);
    ASSERT_NE(menu, nullptr);
    world.study->RemovePresentationStatesByName(two->label);
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1622)));
    EXPECT_TRUE(source.asked.empty());
    EXPECT_TRUE(source.deleted.empty());
    done();

    // Key images: the modified icon and its rectangle only while the report may change.
    root.Update();
    const std::vector<CPanelPS*> ki = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kKeyImages));
    ASSERT_EQ(ki.size(), 2u);
    for (bool editable : {false, true}) {
        source.editable = editable;
        gfx::CBitmap picture(std::max<int32_t>(1, root.ContentSize().cx), std::max<int32_t>(1, root.ContentSize().cy));
        PaintItem(root, picture);
        const std::vector<uint32_t>& icons = ki[1]->DrawnIcons();
        ASSERT_FALSE(icons.empty());
        EXPECT_EQ(icons.front(), 1494u);
        EXPECT_EQ(icons, editable ? (std::vector<uint32_t>{1494, 1619}) : (std::vector<uint32_t>{1494}))
            << "the key image's own icon follows the report; the report's plain one stays out";
        EXPECT_EQ(!ki[1]->ModifiedIconRect().IsEmpty(), editable);
    }
    menu = openMenu(*ki[1]);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(labels(*menu), (std::vector<int>{1622, 0, 32990}));
    source.asked.clear();
    source.answer = true;
    menu->OnCommand(static_cast<size_t>(menu->IndexOf(1622)));
    ASSERT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(source.asked[0], std::make_tuple(1624, 41199, std::string("Frame/Warnings/DelKIFromThumbnail")));
    EXPECT_EQ(source.removed, std::vector<IPSFigure*>{CPanelPS::FiguresOf(*keys)[1]});
    done();
    root.DestroyWindow();
}

// A series thumbnail marks a series shown in a cell of a page on the screen,
// and one whose images were not all looked at: partly, or not from the image
// the thumbnail shows.
TEST(ThumbnailSections, TheSeriesIconsMarkWhatShowsAndWhatWasNotLookedAt) {
    CCollectionFixture f(1);
    CreateIconManager();
    struct SCase {
        std::vector<int> viewed;  // images looked at
        int shown;                // the image the thumbnail shows
        bool displayed;           // a view of it stands on the screen
        std::vector<uint32_t> icons;
    };
    const SCase cases[] = {
        {{}, 0, false, {kUnviewedIcon}},
        {{0}, 0, false, {kPartlyViewedIcon}},
        {{0}, 1, false, {kUnviewedIcon}},
        {{0, 1, 2}, 2, false, {}},
        {{0, 1, 2}, 0, true, {kDisplayedIcon}},
        {{1}, 1, true, {kDisplayedIcon, kPartlyViewedIcon}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.viewed) + " shown " + std::to_string(c.shown));
        SThumbWorld world({3});
        SSectionSource source(world);
        SSectionStrip strip(source, 900);
        ASSERT_TRUE(strip.created);
        CTHPanelStudy& root = strip.root;
        root.Update();
        CPanelGroup* three = nullptr;
        for (CPanelGroup* item : root.GroupItems())
            if (item->GetGroup() == world.groups[0]) three = item;
        ASSERT_NE(three, nullptr);
        for (int i : c.viewed) world.groups[0]->GetImage(i)->SetViewed();
        CDcvImage* shown = world.groups[0]->GetImage(c.shown);
        three->SetImage(shown, false, true);
        if (c.displayed) source.displayed.insert(shown);
        gfx::CBitmap picture(std::max<int32_t>(1, root.ContentSize().cx), std::max<int32_t>(1, root.ContentSize().cy));
        PaintItem(root, picture);
        EXPECT_EQ(three->DrawnIcons(), c.icons);
        EXPECT_TRUE(three->ModifiedIconRect().IsEmpty()) << "none of them opens a menu";
        root.DestroyWindow();
    }
}

// A series thumbnail shows the modified icon while its image, made here,
// is not in the archive; its menu sends the image or the series' images,
// and deletes them only after a Yes.
TEST(ThumbnailSections, ASeriesOfImagesMadeHereOffersToSendAndDeleteThemUntilTheArchiveHoldsThem) {
    CCollectionFixture f(1);
    CreateIconManager();
    {
        SThumbWorld world({1, 3});
        SSectionSource source(world);
        SSectionStrip strip(source, 900);
        ASSERT_TRUE(strip.created);
        CTHPanelStudy& root = strip.root;
        root.Update();
        CPanelGroup *single = nullptr, *three = nullptr;
        for (CPanelGroup* item : root.GroupItems()) {
            if (item->GetGroup() == world.groups[0]) single = item;
            if (item->GetGroup() == world.groups[1]) three = item;
        }
        ASSERT_TRUE(single && three);
        for (CDcvGroup* g : world.groups) SetImageCreator(g->GetImage(0), std::string());
        struct SCase {
            bool made;
            int upload;
            bool icon;
        };
        const SCase cases[] = {{false, 0, false}, {true, 0, true}, {true, 16, true}, {true, 17, true}, {true, 18, false}};
        for (const SCase& c : cases) {
            if (!c.made) ForgetImageCreator(world.groups[1]->GetImage(0));
            else SetImageCreator(world.groups[1]->GetImage(0), std::string());
            source.uploadState = c.upload;
            gfx::CBitmap picture(std::max<int32_t>(1, root.ContentSize().cx), std::max<int32_t>(1, root.ContentSize().cy));
            PaintItem(root, picture);
            // None of the three images was looked at yet: the unviewed icon follows.
            const std::vector<uint32_t> icons =
                c.icon ? std::vector<uint32_t>{1619, kUnviewedIcon} : std::vector<uint32_t>{kUnviewedIcon};
            EXPECT_EQ(three->DrawnIcons(), icons) << c.made << " " << c.upload;
            EXPECT_EQ(!three->ModifiedIconRect().IsEmpty(), c.icon);
        }
        auto labels = [](const CThumbnailMenu& menu) {
            std::vector<int> out;
            for (const SThumbMenuEntry& e : menu.Entries()) out.push_back(e.stringId);
            return out;
        };
        struct SMenuCase {
            CPanelGroup* item;
            std::vector<int> labels;
            int pick;
            bool yes;  // the deletions' answer
            std::vector<std::pair<CDcvGroup*, CDcvImage*>> sent, deleted;
            int asked;  // the deletion question's text, 0 none
        };
        using Calls = std::vector<std::pair<CDcvGroup*, CDcvImage*>>;
        const std::vector<int> one{1620, 1622, 0, 32990}, several{1620, 1621, 1622, 1623, 0, 32990};
        const std::pair<CDcvGroup*, CDcvImage*> singleImage{world.groups[0], world.groups[0]->GetImage(0)};
        const std::pair<CDcvGroup*, CDcvImage*> threeImage{world.groups[1], world.groups[1]->GetImage(0)};
        const std::pair<CDcvGroup*, CDcvImage*> threeSeries{world.groups[1], nullptr};
        const SMenuCase menus[] = {
            {single, one, 1620, false, {singleImage}, {}, 0},
            {three, several, 1620, false, {threeImage}, {}, 0},
            {three, several, 1621, false, {threeSeries}, {}, 0},
            {single, one, 1622, false, {}, {}, 1624},
            {single, one, 1622, true, {}, {singleImage}, 1624},
            {three, several, 1623, true, {}, {threeSeries}, 1625},
        };
        for (const SMenuCase& c : menus) {
            source.sends.clear();
            source.deletes.clear();
            source.asked.clear();
            source.answer = c.yes;
            c.item->ShowModifiedMenu(POINT{40, 300});
            ASSERT_EQ(CThumbnailMenu::LiveMenus().size(), 1u);
            CThumbnailMenu* menu = CThumbnailMenu::LiveMenus().front();
            EXPECT_EQ(labels(*menu), c.labels);
            menu->OnCommand(static_cast<size_t>(menu->IndexOf(c.pick)));
            EXPECT_EQ(source.sends, Calls(c.sent)) << c.pick;
            EXPECT_EQ(source.deletes, Calls(c.deleted)) << c.pick << (c.yes ? " yes" : " no");
            EXPECT_EQ(source.asked.empty() ? 0 : std::get<0>(source.asked.front()), c.asked) << c.pick;
            if (c.asked) {
                EXPECT_EQ(std::get<2>(source.asked.front()), "Frame/Warnings/DelImageFromThumbnail");
            }
            PumpAll();
            CThumbnailMenu::DeleteRetired();
        }
        for (CDcvGroup* g : world.groups) ForgetImageCreator(g->GetImage(0));
        root.DestroyWindow();
    }
    FreeIconManager();
}

}  // namespace

// A right click on a key image opens its menu: "Open" always, "Remove" while
// the report may change, and for an image made here (menu 153) the enabled
// commands of images made here; each entry runs its command once.
TEST(ThumbnailSections, AKeyImagesRightClickMenuOpensItRemovesItAndOffersTheCommandsOfImagesMadeHere) {
    CCollectionFixture f(1);
    CreateIconManager();
    struct SIcons {
        ~SIcons() { FreeIconManager(); }
    } icons;
    SThumbWorld world({3});
    SStates states(world);
    CPSData* keys = states.Add(CPSData::kReportKeyImages, {{0, 0}, {0, 2}});
    SSectionSource source(world);
    SSectionStrip strip(source, 900);
    ASSERT_TRUE(strip.created);
    CTHPanelStudy& root = strip.root;
    root.Update();
    const std::vector<CPanelPS*> ki = ThumbnailsOf(SectionOf(root, CPanelPSGroups::kKeyImages));
    ASSERT_EQ(ki.size(), 2u);
    auto* second = dynamic_cast<CPanelKI*>(ki[1]);
    ASSERT_NE(second, nullptr);
    IPSFigure* figure = CPanelPS::FiguresOf(*keys)[1];
    CDcvImage* image = figure->GetImage();
    auto rightClick = [&]() -> CThumbnailMenu* {
        EXPECT_TRUE(second->OnMouse(kThumbRightUp, 0)) << "the key image takes its right click";
        const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
        return live.size() == 1 ? live.front() : nullptr;
    };
    auto labels = [](const CThumbnailMenu& menu) {
        std::vector<int> out;
        for (const SThumbMenuEntry& e : menu.Entries()) out.push_back(e.stringId);
        return out;
    };
    auto done = [] {
        PumpAll();
        CThumbnailMenu::DeleteRetired();
    };
    struct SCase {
        bool madeHere, editable;
        std::vector<int> enabled;
        int resource;
        std::vector<int> labels;
    };
    const SCase cases[] = {
        {false, false, {33115, 33117}, 151, {33131, 0, 1590}},
        {false, true, {}, 151, {33131, 1588, 0, 1590}},
        {true, true, {33115, 33117}, 153, {33131, 1588, 0, 33115, 33117, 0, 1590}},
        {true, false, {33115, 33116, 33117, 33118}, 153, {33131, 0, 33115, 33116, 33117, 33118, 0, 1590}},
        {true, false, {}, 153, {33131, 0, 1590}},
    };
    for (const SCase& c : cases) {
        if (c.madeHere) SetImageCreator(image, std::string());
        else ForgetImageCreator(image);
        source.editable = c.editable;
        source.enabled = c.enabled;
        source.underMenu = {};
        EXPECT_EQ(second->MenuResource(), c.resource);
        CThumbnailMenu* menu = rightClick();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(labels(*menu), c.labels) << c.resource << " editable " << c.editable;
        EXPECT_EQ(source.underMenu, std::make_tuple(world.study.get(), keys, figure)) << "the key image under the menu";
        menu->OnCommand(static_cast<size_t>(menu->IndexOf(1590)));
        done();
    }
    EXPECT_TRUE(source.ran.empty()) << "Cancel runs nothing";
    // Each command entry runs its command once.
    source.enabled = {33115, 33116, 33117, 33118};
    for (const int command : {33131, 33115, 33116, 33117, 33118}) {
        source.ran.clear();
        CThumbnailMenu* menu = rightClick();
        ASSERT_NE(menu, nullptr);
        ASSERT_GE(menu->IndexOf(command), 0) << command;
        menu->OnCommand(static_cast<size_t>(menu->IndexOf(command)));
        EXPECT_EQ(source.ran, std::vector<int>{command});
        done();
    }
    // "Remove": asked with the strip's key-image question; only a yes takes it off.
    source.editable = true;
    for (const bool yes : {false, true}) {
        source.asked.clear();
        source.removed.clear();
        source.answer = yes;
        CThumbnailMenu* menu = rightClick();
        ASSERT_NE(menu, nullptr);
        menu->OnCommand(static_cast<size_t>(menu->IndexOf(1588)));
        ASSERT_EQ(source.asked.size(), 1u);
        EXPECT_EQ(source.asked[0], std::make_tuple(1624, 41199, std::string("Frame/Warnings/DelKIFromThumbnail")));
        EXPECT_EQ(source.removed, yes ? std::vector<IPSFigure*>{figure} : std::vector<IPSFigure*>{});
        done();
    }
    ForgetImageCreator(image);
    root.DestroyWindow();
}

// An image a loaded plug-in made shows the plug-in's icon before the
// modified one: its own picture, or the standard creator icon when it gives
// none; an image the viewer made, or one whose plug-in is not loaded, shows
// no creator icon.
TEST(ThumbnailSections, AnImageAPluginMadeShowsThePluginsIconFirst) {
    CCollectionFixture f(1);
    CreateIconManager();
    {
        SThumbWorld world({3});
        SSectionSource source(world);
        // A 4 x 2 icon: the top row red, the bottom row blue.
        auto icon = std::make_shared<gfx::CBitmap>(4, 2);
        for (int x = 0; x < 4; ++x) {
            icon->SetPixel(x, 0, gfx::Color(255, 0, 0));
            icon->SetPixel(x, 1, gfx::Color(0, 0, 255));
        }
        source.plugins = {{"painter", icon}, {"plain", nullptr}};
        SSectionStrip strip(source, 900);
        ASSERT_TRUE(strip.created);
        CTHPanelStudy& root = strip.root;
        root.Update();
        CPanelGroup* three = root.GroupItems().empty() ? nullptr : root.GroupItems().front();
        ASSERT_NE(three, nullptr);
        CDcvImage* image = world.groups[0]->GetImage(0);
        three->SetImage(image, false, true);
        struct SCase {
            const char* creator;  // null: not made here
            int upload;
            std::vector<uint32_t> icons;
            bool ownPicture;
        };
        const SCase cases[] = {
            {nullptr, 0, {kUnviewedIcon}, false},
            {"", 0, {1619, kUnviewedIcon}, false},
            {"painter", 0, {kCreatorIcon, 1619, kUnviewedIcon}, true},
            {"painter", 18, {kCreatorIcon, kUnviewedIcon}, true},
            {"plain", 0, {kCreatorIcon, 1619, kUnviewedIcon}, false},
            {"gone", 0, {1619, kUnviewedIcon}, false},
        };
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(c.creator ? c.creator : "(archive)") + " " + std::to_string(c.upload));
            if (c.creator) SetImageCreator(image, c.creator);
            else ForgetImageCreator(image);
            source.uploadState = c.upload;
            gfx::CBitmap picture(std::max<int32_t>(1, root.ContentSize().cx), std::max<int32_t>(1, root.ContentSize().cy));
            PaintItem(root, picture);
            EXPECT_EQ(three->DrawnIcons(), c.icons);
            // The icon's own colours, its red half over its blue half.
            int redTop = picture.Height(), blueTop = picture.Height(), reds = 0, blues = 0;
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < picture.Width(); ++x) {
                    const gfx::Color p = picture.GetPixel(x, y);
                    if (p.R() > 200 && p.G() < 40 && p.B() < 40) ++reds, redTop = std::min(redTop, y);
                    if (p.B() > 200 && p.R() < 40 && p.G() < 40) ++blues, blueTop = std::min(blueTop, y);
                }
            EXPECT_EQ(reds > 0 && blues > 0, c.ownPicture) << reds << " red, " << blues << " blue";
            if (c.ownPicture) {
                EXPECT_LT(redTop, blueTop);
            }
        }
        ForgetImageCreator(image);
        root.DestroyWindow();
    }
    FreeIconManager();
}

namespace {

// A state read before its images came: its figures are made at first need,
// after a look-up of their image in the study, which on the interface thread
// waits for the study's lock and serves messages meanwhile (as the annotated
// state's does).
class CLookUpState final : public CPSData {
public:
    CLookUpState(CDcvStudy* owner, std::string name) : CPSData(owner, nullptr), m_name(std::move(name)) {
        m_complete = true;
        label = "#001 LOOK-UP";
    }
    void MakeFigures() override {
        CDcvImage* image = study->FindImageByFileName(m_name);
        std::lock_guard hold(m_lock);
        if (m_made || !image) return;
        // The state owns its figures.
        new FakeStateFigure(image, this);
        m_made = true;
    }

private:
    std::string m_name;
    bool m_made = false;
};

}  // namespace

// The strip asks a state for its figures without holding the state's lock:
// a message served while the state's figures wait for the study (an image's
// pixels arriving, under that image's lock) must not find the state locked
// by the waiting thread, or a worker holding that image's lock and waiting
// for the state closes a cycle.
TEST(ThumbnailSections, AStateIsAskedForItsFiguresWithoutItsLockHeld) {
    SThumbWorld world({1});
    CDcvImage* image = world.groups[0]->GetImage(0);
    auto* state = new CLookUpState(world.study.get(), image->GetObjectName());
    world.study->AddPresentationState(state);

    std::atomic<bool> studyHeld{false}, release{false};
    std::atomic<int> passes{0};
    std::atomic<int> stateFreeInPass{-1};
    SetLockPump(std::this_thread::get_id(), [&] {
        if (passes++ != 0) return;
        // What a message served here does on behalf of another thread.
        std::thread other([&] {
            const bool free = state->Lock().try_lock();
            if (free) state->Lock().unlock();
            stateFreeInPass = free ? 1 : 0;
        });
        other.join();
        release = true;
    });
    std::thread holder([&] {
        std::lock_guard hold(world.study->Lock());
        studyHeld = true;
        while (!release) std::this_thread::yield();
    });
    while (!studyHeld) std::this_thread::yield();
    const std::vector<IPSFigure*> figures = CPanelPS::FiguresOf(*state);
    holder.join();
    ClearLockPump();

    EXPECT_GE(passes.load(), 1) << "the look-up served messages while it waited";
    EXPECT_EQ(stateFreeInPass.load(), 1) << "the state's lock was held while messages were served";
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0]->GetImage(), image);
    world.study->RemovePresentationStatesByName(state->label);
}
