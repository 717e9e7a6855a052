// A cell's panel in the running viewer written as its state line and made
// again: the user picks a window preset, zooms and flips the hung CT panel;
// the cell is refilled from the panel's own line, and the study view's layout
// is kept and restored as on a switch of study views. Both times the new
// panel shows the same pixels. A detailed line that lists one slice and asks
// for the rest of its series ("fullgroup") makes a panel of the whole series
// in its order. A detailed line brings back each tile's window, zoom and
// measurement: the panel made from it shows the same pixels.

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "app/program/AppDocuments.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class PanelStateProgramTest : public ArchiveProgramTest {};

// Samples (every 4 pixels) that differ by more than one grey level.
int Differing(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int differ = 0;
    const int width = a.screen.right - a.screen.left, height = a.screen.bottom - a.screen.top;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) differ += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 1;
    return differ;
}

}  // namespace

TEST_F(PanelStateProgramTest, APanelMadeFromItsStateLineShowsTheSamePixels) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CGridCell* cell = nullptr;
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr || HungCtPanel(program, &cell) != panel) return true;
        const auto start = PaintedView(*panel->GetFirstView());
        // A window preset the CT image knows, zoomed in and flipped.
        std::string preset;
        for (const char* name : {"Lung", "Bone", "Abdomen", "Brain", "Mediastinum", "Soft Tissue"})
            if (preset.empty() && panel->UseSelectedLightSetting(name, 0, 0, true, true, true)) preset = name;
        EXPECT_FALSE(preset.empty()) << "a CT window preset";
        panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
        EXPECT_EQ(program.App().Commands()->FindByName("ImageFlip_X")->Run(nullptr), 0);
        DrainQueue();
        const auto changed = PaintedView(*panel->GetFirstView());
        EXPECT_GT(Differing(*changed, *start), 100) << "the user's changes show";

        // The cell made again from the panel's own line.
        std::string line;
        panel->WriteStateLine(line, 0);
        EXPECT_NE(line.find(" light "), std::string::npos) << line;
        EXPECT_TRUE(cell->CreateContent("image", line, false));
        cell->Activate(true);
        cell->Layout();
        DrainQueue();
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        EXPECT_NE(content, nullptr);
        if (content == nullptr) return true;
        CImagePanel& remade = content->Panel();
        EXPECT_NE(&remade, panel);
        EXPECT_EQ(remade.GetFirstViewTile()->m_nOrientation, 4);
        EXPECT_EQ(remade.GetFirstViewTile()->GetLight().name, preset);
        EXPECT_DOUBLE_EQ(remade.GetFirstViewTile()->m_dZoomX, 2.0);
        const auto again = PaintedView(*remade.GetFirstView());
        EXPECT_EQ(Differing(*again, *changed), 0) << line;
        if (const char* dir = std::getenv("QV_SAVE_SCREENS")) again->shown->SavePng(std::string(dir) + "/panel_state_remade.png");

        // The study view's layout kept and restored, as on a switch.
        const CTileImg& t = *remade.GetFirstViewTile();
        struct STileCopy {
            double m_dZoomX;
            POINT m_ptOrigin;
            CLightSetting light;
            CDcvImage* image;
            SIZE m_sizeView;
            const CLightSetting& GetLight() const { return light; }
            CDcvImage* GetImage() const { return image; }
        } was{t.m_dZoomX, t.m_ptOrigin, t.GetLight(), t.GetImage(), t.m_sizeView};
        const SKeptLayout kept = program.Documents().KeepLayout(document.Id());
        EXPECT_FALSE(kept.layoutText.empty());
        EXPECT_TRUE(program.Documents().RestoreLayout(document.Id(), kept));
        DrainQueue();
        CImagePanel* restored = HungCtPanel(program, &cell);
        EXPECT_NE(restored, nullptr);
        if (restored == nullptr) return true;
        EXPECT_NE(restored, &remade);
        EXPECT_EQ(restored->GetFirstViewTile()->m_nOrientation, 4);
        const auto back = PaintedView(*restored->GetFirstView());
        const CTileImg& now = *restored->GetFirstViewTile();
        EXPECT_EQ(Differing(*back, *changed), 0)
            << "zoom " << now.m_dZoomX << " / " << was.m_dZoomX << " origin " << now.m_ptOrigin.x << "," << now.m_ptOrigin.y
            << " / " << was.m_ptOrigin.x << "," << was.m_ptOrigin.y << " light " << now.GetLight().name << " "
            << now.GetLight().width << " / " << was.GetLight().width << " image " << (now.GetImage() == was.GetImage())
            << " view " << now.m_sizeView.cx << " / " << was.m_sizeView.cx << "\n" << kept.layoutText.substr(0, 600);
        if (const char* dir = std::getenv("QV_SAVE_SCREENS")) back->shown->SavePng(std::string(dir) + "/panel_state_restored.png");
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The user's layout line of a CT panel kept with one slice listed and
// "fullgroup": the cell made from it holds every slice of the series in the
// series' order, each showing what the hung panel shows of it.
TEST_F(PanelStateProgramTest, ADetailedLineWithOneSliceAndFullGroupShowsTheWholeSeries) {
    size_t tiles = 0, expected = 0, listedAt = 0;
    bool ordered = false;
    int differingListed = -1, differingAdded = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell* cell = nullptr;
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr || HungCtPanel(program, &cell) != panel || panel->GetTiles().empty()) return true;
        auto* group = dynamic_cast<CDcvGroup*>(panel->GetTiles().front()->GetImage()->GetGroup());
        if (group == nullptr) return true;
        const std::vector<CDcvImage*> series = group->GetImages();
        expected = series.size();
        std::string line;
        panel->WriteStateLine(line, 1);
        // The line's tiles: keep the one of the slice in the series' middle.
        std::vector<std::string> brackets;
        const size_t first = line.find(" [[");
        size_t at = first;
        while (at != std::string::npos && line.compare(at, 3, " [[") == 0) {
            const size_t close = line.find("]]", at);
            if (close == std::string::npos) break;
            brackets.push_back(line.substr(at, close + 2 - at));
            at = close + 2;
        }
        EXPECT_EQ(brackets.size(), panel->GetTiles().size()) << line.substr(0, 400);
        if (brackets.size() != panel->GetTiles().size() || at == std::string::npos) return true;
        std::string rest = line.substr(at);
        if (rest.starts_with(" fullgroup")) rest = rest.substr(10);
        CDcvImage* middle = series[series.size() / 2];
        size_t pick = 0, i = 0;
        for (const CTileImg* t : panel->GetTiles()) {
            if (t->GetImage() == middle) pick = i;
            ++i;
        }
        const std::string partial = line.substr(0, first) + brackets[pick] + " fullgroup" + rest;
        // What the hung panel shows of the listed slice and of the first one.
        auto pictureOf = [&](CImagePanel& p, CDcvImage* image) {
            int64_t index = -1, i = 0;
            for (CTileImg* t : p.GetTiles()) {
                if (t->GetImage() == image && index < 0) index = i;
                ++i;
            }
            p.ShowImageAt(index, true, false, true);
            DrainQueue();
            return PaintedView(*p.GetFirstView());
        };
        const auto hungListed = pictureOf(*panel, middle);
        const auto hungFirst = pictureOf(*panel, series.front());

        EXPECT_TRUE(cell->CreateContent("image", partial, false));
        cell->Activate(true);
        cell->Layout();
        DrainQueue();
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (content == nullptr) return true;
        CImagePanel& remade = content->Panel();
        tiles = remade.GetTiles().size();
        ordered = tiles == series.size();
        size_t k = 0;
        for (const CTileImg* t : remade.GetTiles()) {
            if (!ordered) break;
            ordered = t->GetImage() == series[k];
            if (series[k] == middle) listedAt = k;
            ++k;
        }
        differingListed = Differing(*pictureOf(remade, middle), *hungListed);
        const auto remadeFirst = pictureOf(remade, series.front());
        differingAdded = Differing(*remadeFirst, *hungFirst);
        if (const char* dir = std::getenv("QV_SAVE_SCREENS"))
            remadeFirst->shown->SavePng(std::string(dir) + "/panel_state_fullgroup_first.png");
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(expected, 2u);
    EXPECT_EQ(tiles, expected) << "every slice of the series";
    EXPECT_TRUE(ordered) << "in the series' order";
    EXPECT_EQ(listedAt, expected / 2);
    EXPECT_EQ(differingListed, 0) << "the listed slice shows as the hung panel shows it";
    EXPECT_EQ(differingAdded, 0) << "an added slice shows as the hung panel shows it";
}

// The reader changes the hung CT panel's window and zoom, drags a ruler over
// the slice, and the cell is made again from the panel's detailed line: the
// new panel shows the same pixels, ruler included, and its tile holds a ruler
// of the same value.
TEST_F(PanelStateProgramTest, ADetailedLineBringsBackTheWindowZoomAndMeasurementOfItsTiles) {
    int differing = -1, fromStart = -1;
    std::string rulerText, remadeRuler, line;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell* cell = nullptr;
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr || HungCtPanel(program, &cell) != panel) return true;
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        auto* set = tile != nullptr ? dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()) : nullptr;
        EXPECT_NE(set, nullptr);
        if (set == nullptr) return true;
        const auto start = PaintedView(*view);
        // A window of the reader's own, zoom 2, then a ruler drawn with the tool.
        CLightSetting light = tile->GetLight();
        light.SetCurve(nullptr);
        light.name.clear();
        light.width = 300;
        light.centre = 60;
        int changed = 1;
        tile->SetLight(light, 0, 0, changed, true);
        panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
        DrainQueue();
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        annotation_program::InjectDrag(*view, set->ImageToScreen(POINT{100, 200}), set->ImageToScreen(POINT{300, 260}));
        EXPECT_EQ(program.App().Commands()->FindByName("ModeDefault")->Run(nullptr), 0);
        for (CAnnotation* own : set->Own())
            if (auto* r = dynamic_cast<CAnnRuler*>(own)) rulerText = r->GetValueText();
        DrainQueue();
        const auto changedView = PaintedView(*view);
        fromStart = Differing(*changedView, *start);

        panel->WriteStateLine(line, 1);
        EXPECT_TRUE(cell->CreateContent("image", line, false));
        cell->Activate(true);
        cell->Layout();
        DrainQueue();
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (content == nullptr || &content->Panel() == panel) return true;
        CImagePanel& remade = content->Panel();
        CTileImg* now = remade.GetFirstViewTile();
        if (auto* own = now != nullptr ? dynamic_cast<CAnnotationSet*>(now->GetAnnotations()) : nullptr)
            for (CAnnotation* annotation : own->Own())
                if (auto* r = dynamic_cast<CAnnRuler*>(annotation)) remadeRuler = r->GetValueText();
        const auto again = PaintedView(*remade.GetFirstView());
        differing = Differing(*again, *changedView);
        if (const char* dir = std::getenv("QV_SAVE_SCREENS")) {
            changedView->shown->SavePng(std::string(dir) + "/panel_state_detailed_before.png");
            again->shown->SavePng(std::string(dir) + "/panel_state_detailed_remade.png");
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(fromStart, 100) << "the reader's changes show";
    EXPECT_FALSE(rulerText.empty()) << "the drag drew a ruler";
    EXPECT_EQ(remadeRuler, rulerText) << "the remade tile holds the ruler";
    EXPECT_EQ(differing, 0) << line.substr(0, 600);
}
