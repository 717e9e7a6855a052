// The default hanging of an open document: the sample study imported into a
// document, its series found through the document's image source and hung
// over two monitors, hung again as series and images arrive, and cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>

#include "SampleDocument.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/VirtualHP.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/layout/CollectionFixture.h"
#include "viewport/TileView.h"
#include "tests/viewport/TileTestSupport.h"

using namespace qvtest;
using qvsample::Sample;

namespace {

class DocumentHangingTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { qvsample::ReleaseSample(); }
    void SetUp() override {
        SetQVPrivateBlockTrace({});
        ASSERT_EQ(Sample().error, "");
        SetImagingHost(&imaging);
    }
    void TearDown() override { SetImagingHost(nullptr); }

    static CImageCellPanel* ContentOf(CGridCell* cell) {
        return cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    }
    // What a panel's state line names: the study's UID, the series and the stack place.
    struct SShown {
        std::string studyId;
        int64_t series = -1, stackIndex = -1;
    };
    static SShown StateOf(CImageCellPanel& panel) {
        std::string line;
        panel.WriteStateLine(line);
        SPanelStateRead state;
        EXPECT_TRUE(ReadPanelStateHead(line, state)) << line;
        CDocumentImageSource source(Sample().document);
        CDcvStudy* study = source.FindStudy(state.kind, state.number);
        return SShown{study ? CDocumentImageSource::StudyIdOf(*study) : std::string(), state.seriesIndex,
                      state.stackIndex};
    }

    render_test::CTestHost imaging;
    FakeTileHost tileHost;
};

}  // namespace

TEST_F(DocumentHangingTest, SourceFindsEverySeriesInTheModelsStackOrder) {
    CDocumentImageSource source(Sample().document);
    const std::vector<SDocumentSeries> list = source.ListSeries();
    ASSERT_FALSE(list.empty());
    std::set<std::string> modalities;
    for (const SDocumentSeries& s : list) {
        SCOPED_TRACE(s.series);
        // A line's study word and series index find the series again.
        int kind = -1, number = -1;
        ASSERT_TRUE(source.GetStudyReference(*s.study, kind, number));
        EXPECT_EQ(source.FindStudy(kind, number), s.study);
        const std::vector<CDcvGroup*> groups = source.GetSeriesOf(*s.study);
        ASSERT_LT(static_cast<size_t>(s.series), groups.size());
        EXPECT_EQ(groups[static_cast<size_t>(s.series)], s.group);
        // The group's own order: what the study model sorted.
        const std::vector<CDcvImage*> images = source.GetImagesOf(*s.group);
        EXPECT_EQ(images, s.group->GetImages());
        EXPECT_EQ(images, s.images);
        SSourceEntry named;
        ASSERT_TRUE(source.NameSeriesOf(*images[0], named));
        EXPECT_EQ(std::make_tuple(named.kind, named.number, named.index, named.series),
                  std::make_tuple(kind, number, s.series, static_cast<CDcvGroup*>(s.group)));
        std::string study, seriesUid, id;
        ASSERT_TRUE(source.GetImageUids(*images.back(), study, seriesUid, id));
        EXPECT_EQ(source.FindImageByUids(study, seriesUid, id), images.back());
        std::string modality;
        ASSERT_TRUE(images[0]->GetTagString(0x00080060, modality));
        modalities.insert(modality);
    }
    for (const char* m : {"CT", "MR", "CR", "MG", "US", "XA"}) EXPECT_TRUE(modalities.count(m)) << m;

    // The angiography run is one object: a record a frame, frames in order.
    const SDocumentSeries* run = nullptr;
    for (const SDocumentSeries& s : list)
        if (s.group == Sample().GroupOf("XA")) run = &s;
    ASSERT_NE(run, nullptr);
    const SDocumentSeries& xa = *run;
    ASSERT_EQ(xa.images.size(), 24u);
    for (size_t i = 0; i < xa.images.size(); ++i) {
        EXPECT_EQ(xa.images[i]->GetFrameNumber(), static_cast<int>(i) + 1);
        EXPECT_EQ(xa.images[i]->GetSopInstanceUid(), xa.images[0]->GetSopInstanceUid());
    }
    // The CT stack runs from the head down, as the sample writes it.
    const CDcvGroup* ct = Sample().GroupOf("CT");
    ASSERT_NE(ct, nullptr);
    ASSERT_EQ(ct->GetImageCount(), 40);
    EXPECT_EQ(ct->GetImage(0)->GetObjectName(), "CT0001");
    EXPECT_EQ(ct->GetImage(39)->GetObjectName(), "CT0040");

    // Studies, series and images the document does not hold.
    EXPECT_EQ(source.FindStudy(3, 99), nullptr);
    EXPECT_EQ(source.FindImageAt(0, 1000, 0), nullptr);
    EXPECT_EQ(source.FindImageAt(-1, 0, 0), nullptr);
    EXPECT_EQ(source.FindImageByUids("1.2.3", "4.5", "none"), nullptr);
    CDocumentImageSource none;
    EXPECT_FALSE(none.HasDocument());
    EXPECT_EQ(none.FindStudy(1, 0), nullptr);
    EXPECT_TRUE(none.ListSeries().empty());
}

// The grid sized for a number of series on pages of 800 x 600 (25 x 18
// layout units of 32 pixels) or 1280 x 320 (40 x 10): each monitor's page
// takes its part of what is left, in the grid that shows it largest, with
// cells at least 10 units wide and 8 high; a page of the same size as the
// one before takes its grid; pages of the last grid are added while series
// remain, up to the virtual page's eight.
TEST_F(DocumentHangingTest, TheGridIsSizedForTheSeriesAndPagesAreAddedWhileSeriesRemain) {
    const struct {
        int monitors, width, height, count;
        double aspect;
        std::vector<std::pair<int, int>> pages;  // columns x rows of each page
    } cases[] = {
        {1, 800, 600, 4, 1.0, {{2, 2}}},
        {1, 1280, 320, 4, 1.0, {{4, 1}}},
        {1, 800, 600, 1, 1.0, {{1, 1}}},
        {1, 800, 600, 0, 1.0, {{1, 1}}},
        // Wide series stack, tall ones stand side by side.
        {1, 800, 600, 2, 2.0, {{1, 2}}},
        {1, 800, 600, 2, 0.5, {{2, 1}}},
        // At most 3 x 2 cells of 10 x 8 units: the rest on added pages.
        {1, 800, 600, 18, 1.0, {{3, 2}, {3, 2}, {3, 2}}},
        {1, 800, 600, 7, 1.0, {{3, 2}, {3, 2}}},
        {1, 800, 600, 60, 1.0, std::vector<std::pair<int, int>>(8, {3, 2})},
        // Two monitors: the first takes its half rounded up, the second page
        // of the same size takes the first's grid.
        {2, 800, 600, 5, 1.0, {{2, 2}, {2, 2}}},
        {2, 800, 600, 2, 1.0, {{1, 1}, {1, 1}}},
        {2, 800, 600, 0, 1.0, {{1, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.monitors << " monitors " << c.width << " x " << c.height << ", "
                                        << c.count << " series of aspect " << c.aspect);
        CCollectionFixture f(c.monitors, c.width, c.height);
        CDocumentHanging hanging(f.collection);
        ASSERT_TRUE(hanging.PrepareGrid(c.count, c.aspect));
        CVirtualHP* protocol = f.collection.GetActiveVirtualHPObject();
        ASSERT_NE(protocol, nullptr);
        std::vector<std::pair<int, int>> grids;
        protocol->ForEachPage([&](CGridPage& page) {
            int columns = 0, rows = 0;
            for (const auto& cell : page.Cells()) {
                const RECT r = cell->GetRect();
                columns += r.top == page.Cells().front()->GetRect().top;
                rows += r.left == page.Cells().front()->GetRect().left;
                EXPECT_EQ(cell->GetContent(), nullptr) << "a prepared cell is empty";
            }
            grids.emplace_back(columns, rows);
        });
        EXPECT_EQ(grids, c.pages);
        EXPECT_EQ(protocol->GetFirstShownPage(), 0);
    }
}

// Pages past one a monitor go before the grid is sized, with what they
// showed: a virtual page of three pages on one monitor, sized for one series,
// keeps one page of one empty cell.
TEST_F(DocumentHangingTest, PagesPastOneAMonitorGoWhenTheGridIsSized) {
    CCollectionFixture f(1, 800, 600);
    CDocumentHanging hanging(f.collection);
    CVirtualHP* protocol = f.collection.GetActiveVirtualHPObject();
    ASSERT_NE(protocol, nullptr);
    ASSERT_TRUE(protocol->AddNewPage(2, 2));
    ASSERT_TRUE(protocol->AddNewPage(1, 1));
    ASSERT_EQ(protocol->GetPageCount(), 3);
    protocol->SetFirstShownPage(2);
    ASSERT_TRUE(hanging.PrepareGrid(1, 1.0));
    ASSERT_EQ(protocol->GetPageCount(), 1);
    EXPECT_EQ(protocol->GetPage(0)->Cells().size(), 1u);
    EXPECT_EQ(protocol->GetFirstShownPage(), 0);
    EXPECT_EQ(hanging.FirstFreeCell(), protocol->GetPage(0)->Cells()[0].get());
    // A collection without a virtual page gets one.
    f.collection.RemoveAllVirtualHPs();
    ASSERT_EQ(f.collection.GetActiveVirtualHPObject(), nullptr);
    EXPECT_TRUE(hanging.PrepareGrid(3, 1.0));
    ASSERT_NE(f.collection.GetActiveVirtualHPObject(), nullptr);
    EXPECT_EQ(f.collection.GetActiveVirtualHPObject()->GetPage(0)->Cells().size(), 4u);
}

TEST_F(DocumentHangingTest, SeriesAreSharedOverTheMonitorsInReadingOrder) {
    CCollectionFixture f(2, 800, 600);
    CDocumentHanging hanging(f.collection);
    const std::vector<SDocumentSeries> list = CDocumentImageSource(Sample().document).ListSeries();
    const int n = static_cast<int>(list.size());
    ASSERT_GE(n, 6);
    EXPECT_EQ(hanging.Hang(*Sample().document), n);
    EXPECT_EQ(hanging.GetDocument(), Sample().document);
    PumpAll();

    // The series fill the cells in page and cell order: the first monitor's
    // page takes at least its half, the second page (of the same size) has
    // the first's grid.
    CVirtualHP* protocol = f.collection.GetActiveVirtualHPObject();
    ASSERT_NE(protocol, nullptr);
    ASSERT_EQ(protocol->GetPageCount(), 2);
    EXPECT_GE(protocol->GetPage(0)->Cells().size(), static_cast<size_t>((n + 1) / 2));
    EXPECT_EQ(protocol->GetPage(1)->Cells().size(), protocol->GetPage(0)->Cells().size());
    int next = 0;
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        CGridPage* page = f.collection.GetPage(m);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page, protocol->GetPage(m));
        EXPECT_EQ(f.Shown(m), page);
        for (size_t c = 0; c < page->Cells().size(); ++c, ++next) {
            CGridCell* cell = page->Cells()[c].get();
            if (next >= n) {
                EXPECT_EQ(cell->GetContent(), nullptr) << "cell " << c << " is spare";
                continue;
            }
            CImageCellPanel* panel = ContentOf(cell);
            ASSERT_NE(panel, nullptr) << c;
            const SDocumentSeries& s = list[static_cast<size_t>(next)];
            EXPECT_EQ(hanging.FindCell(s.studyId, s.series), cell);
            const SShown state = StateOf(*panel);
            EXPECT_EQ(state.studyId, s.studyId);
            EXPECT_EQ(state.series, s.series);
            EXPECT_EQ(state.stackIndex, 0);
            EXPECT_EQ(panel->Panel().GetTileCount(), static_cast<int>(s.images.size()));
            EXPECT_EQ(panel->Panel().GetCurrentImage(), s.images[0]);
            EXPECT_EQ(panel->GetCurrentStudy(), s.study);
            EXPECT_TRUE(IsWindowVisible(panel->GetHwnd()));
        }
    }
    EXPECT_GE(next, n) << "every series has a cell";
    // The first cell of the first monitor is the active one.
    CGridCell* first = f.collection.GetPage(0)->Cells()[0].get();
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(f.scope.host.activePanel, first->GetContent());

    // Nothing changed: the same panels stay.
    std::vector<ICellPanel*> before;
    f.collection.ForEachShownCell([&](CGridCell& cell) { before.push_back(cell.GetContent()); });
    EXPECT_EQ(hanging.Hang(*Sample().document), n);
    std::vector<ICellPanel*> after;
    f.collection.ForEachShownCell([&](CGridCell& cell) { after.push_back(cell.GetContent()); });
    EXPECT_EQ(after, before);

    hanging.Clear();
    EXPECT_EQ(hanging.GetDocument(), nullptr);
    for (int m = 0; m < 2; ++m) {
        ASSERT_NE(f.collection.GetPage(m), nullptr);
        ASSERT_EQ(f.collection.GetPage(m)->Cells().size(), 1u);
        EXPECT_EQ(f.collection.GetPage(m)->Cells()[0]->GetContent(), nullptr);
    }
    EXPECT_EQ(f.scope.host.activePanel, nullptr);
}

TEST_F(DocumentHangingTest, OneMonitorAndManySeries) {
    CCollectionFixture f(1, 800, 600);
    CDocumentHanging hanging(f.collection);
    const int n = static_cast<int>(CDocumentImageSource(Sample().document).ListSeries().size());
    EXPECT_EQ(hanging.Hang(*Sample().document), n);
    // One page a monitor, more when its cells do not hold every series.
    CVirtualHP* protocol = f.collection.GetActiveVirtualHPObject();
    ASSERT_NE(protocol, nullptr);
    size_t cells = 0;
    protocol->ForEachPage([&](CGridPage& page) { cells += page.Cells().size(); });
    EXPECT_GE(cells, static_cast<size_t>(n));
    EXPECT_LT(cells - protocol->GetPage(protocol->GetPageCount() - 1)->Cells().size(), static_cast<size_t>(n))
        << "no page is added that no series needs";
    hanging.Clear();
}

// Declared last: it adds to the shared document.
TEST_F(DocumentHangingTest, ArrivingSeriesAndImagesAreHungAgain) {
    CCollectionFixture f(2, 800, 600);
    CDocumentHanging hanging(f.collection);
    CDicomDoc& doc = *Sample().document;
    const std::vector<SDocumentSeries> list = hanging.Source().ListSeries();
    const int n = static_cast<int>(CDocumentImageSource(&doc).ListSeries().size());
    ASSERT_EQ(hanging.Hang(doc), n);
    const std::string study = CDocumentImageSource::StudyIdOf(*doc.Studies()[0]);

    // A new image of a new series in the sample's study: a new grid.
    auto object = MakeImageObject(study, "2.25.777.1", "2.25.777.1.1", "");
    ASSERT_EQ(Sample().Import(*object, "NEW0001"), 0);
    ASSERT_EQ(CDocumentImageSource(&doc).ListSeries().size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(hanging.Hang(doc), n + 1);
    int shown = 0;
    f.collection.ForEachShownCell([&](CGridCell& cell) { shown += cell.GetContent() != nullptr; });
    EXPECT_EQ(shown, n + 1);

    // A second image of that series: only its cell's panel takes it, in
    // place (the same panel, two tiles); the others keep their panels and
    // their state.
    std::vector<SDocumentSeries> now = CDocumentImageSource(&doc).ListSeries();
    const SDocumentSeries* added = nullptr;
    for (const SDocumentSeries& s : now)
        if (s.images.size() == 1 && s.images[0]->GetObjectName() == "NEW0001") added = &s;
    ASSERT_NE(added, nullptr);
    const std::string addedStudy = added->studyId;
    const int addedSeries = added->series;
    CGridCell* addedCell = hanging.FindCell(addedStudy, addedSeries);
    ASSERT_NE(addedCell, nullptr);
    CGridCell* ctCell = nullptr;
    for (const SDocumentSeries& s : now)
        if (s.images.size() == 40) ctCell = hanging.FindCell(s.studyId, s.series);
    ASSERT_NE(ctCell, nullptr);
    ASSERT_NE(ctCell, addedCell);
    ContentOf(ctCell)->Panel().ScrollToImage(7, false, 0, false);
    ICellPanel* ctPanel = ctCell->GetContent();
    ICellPanel* oldAdded = addedCell->GetContent();
    // The keyboard is in the cell that is refilled.
    SetFocus(ContentOf(addedCell)->Panel().GetFirstView()->GetSafeHwnd());

    auto second = MakeImageObject(study, "2.25.777.1", "2.25.777.1.2", "");
    second->getDataset()->putAndInsertString(DCM_InstanceNumber, "2");
    ASSERT_EQ(Sample().Import(*second, "NEW0002"), 0);
    EXPECT_EQ(hanging.Hang(doc), n + 1);
    EXPECT_EQ(hanging.FindCell(addedStudy, addedSeries), addedCell);
    EXPECT_EQ(addedCell->GetContent(), oldAdded);
    ASSERT_NE(ContentOf(addedCell), nullptr);
    EXPECT_EQ(ContentOf(addedCell)->Panel().GetTileCount(), 2);
    // It stays there, on the panel's view.
    EXPECT_EQ(GetFocus(), ContentOf(addedCell)->Panel().GetFirstView()->GetSafeHwnd());
    EXPECT_EQ(ctCell->GetContent(), ctPanel);
    EXPECT_EQ(StateOf(*ContentOf(ctCell)).stackIndex, 7);

    // A panel that does not grow (one window over all its tiles would move)
    // is made again from its own line, at the image it showed.
    ContentOf(addedCell)->Panel().ScrollToImage(1, false, 0, false);
    ContentOf(addedCell)->Panel().SetUnifyWindowLevel(true);
    const ICellPanel* unified = addedCell->GetContent();
    auto fourth = MakeImageObject(study, "2.25.777.1", "2.25.777.1.4", "");
    fourth->getDataset()->putAndInsertString(DCM_InstanceNumber, "4");
    ASSERT_EQ(Sample().Import(*fourth, "NEW0004"), 0);
    EXPECT_EQ(hanging.Hang(doc), n + 1);
    EXPECT_NE(addedCell->GetContent(), unified);
    ASSERT_NE(ContentOf(addedCell), nullptr);
    EXPECT_EQ(ContentOf(addedCell)->Panel().GetTileCount(), 3);
    EXPECT_EQ(StateOf(*ContentOf(addedCell)).stackIndex, 1);

    // A cell the user filled otherwise is not refilled.
    ASSERT_TRUE(addedCell->CreateContent("base", "255 ", false));
    EXPECT_EQ(hanging.FindCell(addedStudy, addedSeries), nullptr);
    auto third = MakeImageObject(study, "2.25.777.1", "2.25.777.1.3", "");
    third->getDataset()->putAndInsertString(DCM_InstanceNumber, "3");
    ASSERT_EQ(Sample().Import(*third, "NEW0003"), 0);
    EXPECT_EQ(hanging.Hang(doc), n);
    EXPECT_EQ(addedCell->GetContent()->GetKindName(), "base");
    EXPECT_EQ(ctCell->GetContent(), ctPanel);
    (void)list;
    hanging.Clear();
}

TEST_F(DocumentHangingTest, HangsWhileTheImportFillsTheModelOnAnotherThread) {
    CCollectionFixture f(2, 800, 600);
    CDocumentHanging hanging(f.collection);
    CDicomDoc* doc = Sample().manager->CreateDocument();
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> paths;
    for (const SSampleFile& file : Sample().study.files)
        if (file.modality == "CT" || file.modality == "MR") paths.push_back((Sample().folder / file.path).string());
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread import([&] {
        auto* pump = new CDicomPump();
        pump->document = doc;
        ++doc->workCounters[0];
        for (const std::string& path : paths)
            if (ImportFile(*pump, path, std::filesystem::path(path).filename().string()) != 0) ++failed;
        --doc->workCounters[0];
        pump->Release();
        done = true;
    });
    // The user-interface thread hangs what has arrived, again and again.
    int rounds = 0;
    while (!done) {
        hanging.Hang(*doc);
        PumpAll();
        ++rounds;
    }
    import.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(hanging.Hang(*doc), 2);
    size_t tiles = 0;
    f.collection.ForEachShownCell([&](CGridCell& cell) {
        if (auto* panel = ContentOf(&cell)) tiles += static_cast<size_t>(panel->Panel().GetTileCount());
    });
    EXPECT_EQ(tiles, paths.size());
    hanging.Clear();
}

// Eighteen series on one monitor of 800 x 600: its page holds 3 x 2 of them,
// two added pages of that grid the rest, each series in reading order.
TEST_F(DocumentHangingTest, SeriesPastWhatThePageHoldsGoOntoAddedPages) {
    CCollectionFixture f(1, 800, 600);
    CDocumentHanging hanging(f.collection);
    CDicomDoc* doc = Sample().manager->CreateDocument();
    ASSERT_NE(doc, nullptr);
    CDocumentImageSource source(doc);
    for (int i = 0; i < 18; ++i) {
        auto object = MakeImageObject("2.25.888", "2.25.888." + std::to_string(i + 1),
                                      "2.25.888." + std::to_string(i + 1) + ".1", "");
        object->getDataset()->putAndInsertString(DCM_SeriesNumber, std::to_string(i + 1).c_str());
        auto* pump = new CDicomPump();
        pump->document = doc;
        EXPECT_EQ(ImportObject(*pump, *object, "S" + std::to_string(i)), 0);
        pump->Release();
    }
    ASSERT_EQ(source.ListSeries().size(), 18u);
    EXPECT_EQ(hanging.Hang(*doc), 18);
    CVirtualHP* protocol = f.collection.GetActiveVirtualHPObject();
    ASSERT_NE(protocol, nullptr);
    ASSERT_EQ(protocol->GetPageCount(), 3);
    const std::vector<SDocumentSeries> list = source.ListSeries();
    for (size_t i = 0; i < list.size(); ++i) {
        CGridPage* page = protocol->GetPage(static_cast<int>(i / 6));
        ASSERT_EQ(page->Cells().size(), 6u);
        EXPECT_EQ(hanging.FindCell(list[i].studyId, list[i].series), page->Cells()[i % 6].get()) << i;
    }
    // The monitor shows the first page.
    EXPECT_EQ(f.Shown(0), protocol->GetPage(0));
    // The same series again: the grid stays as it is.
    ICellPanel* first = protocol->GetPage(0)->Cells()[0]->GetContent();
    EXPECT_EQ(hanging.Hang(*doc), 18);
    EXPECT_EQ(f.collection.GetPage(0)->Cells()[0]->GetContent(), first);
    hanging.Clear();
}

TEST_F(DocumentHangingTest, ADocumentShownAgainHasTheCellsItWasLeftWith) {
    CCollectionFixture f(2, 800, 600);
    CDocumentHanging hanging(f.collection);
    CDicomDoc& doc = *Sample().document;
    const int n = hanging.Hang(doc);
    ASSERT_GE(n, 6);
    const SDocumentSeries* ct = nullptr;
    const std::vector<SDocumentSeries> list = hanging.Source().ListSeries();
    for (const SDocumentSeries& s : list)
        if (s.group == Sample().GroupOf("CT")) ct = &s;
    ASSERT_NE(ct, nullptr);
    // The user pages the CT stack and works in a cell of the second monitor.
    ASSERT_NE(ContentOf(hanging.FindCell(ct->studyId, ct->series)), nullptr);
    ContentOf(hanging.FindCell(ct->studyId, ct->series))->Panel().ScrollToImage(7, false, 0, false);
    CGridCell* worked = f.collection.GetPage(1)->Cells()[1].get();
    ASSERT_NE(worked->GetContent(), nullptr);
    worked->Activate(true);
    const int workedId = worked->GetId();
    const size_t cells[2] = {f.collection.GetPage(0)->Cells().size(), f.collection.GetPage(1)->Cells().size()};

    const SKeptLayout kept = hanging.Keep();
    ASSERT_FALSE(kept.layoutText.empty());
    hanging.Clear();  // another document takes the screen
    ASSERT_EQ(f.collection.GetPage(0)->Cells().size(), 1u);

    ASSERT_TRUE(hanging.Restore(doc, kept));
    PumpAll();
    EXPECT_EQ(hanging.GetDocument(), &doc);
    int shown = 0;
    f.collection.ForEachShownCell([&](CGridCell& cell) { shown += cell.GetContent() != nullptr; });
    EXPECT_EQ(shown, n);
    for (int m = 0; m < 2; ++m) EXPECT_EQ(f.collection.GetPage(m)->Cells().size(), cells[m]) << m;
    CGridCell* ctCell = hanging.FindCell(ct->studyId, ct->series);
    ASSERT_NE(ContentOf(ctCell), nullptr);
    EXPECT_EQ(StateOf(*ContentOf(ctCell)).stackIndex, 7);
    CGridCell* active = f.collection.GetPage(1)->FindCellById(workedId);
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->IsActive());
    // Hanging the unchanged document again leaves the restored cells as they are.
    ICellPanel* ctPanel = ctCell->GetContent();
    EXPECT_EQ(hanging.Hang(doc), n);
    EXPECT_EQ(ctCell->GetContent(), ctPanel);

    // Nothing kept, or kept for another document: hung anew from the first images.
    CDicomDoc other(*Sample().manager);
    for (const SKeptLayout& wrong : {SKeptLayout{}, SKeptLayout{kept.layoutText, nullptr}}) {
        EXPECT_FALSE(hanging.Restore(doc, wrong));
        ASSERT_NE(ContentOf(hanging.FindCell(ct->studyId, ct->series)), nullptr);
        EXPECT_EQ(StateOf(*ContentOf(hanging.FindCell(ct->studyId, ct->series))).stackIndex, 0);
    }
    ContentOf(hanging.FindCell(ct->studyId, ct->series))->Panel().ScrollToImage(3, false, 0, false);
    const SKeptLayout second = hanging.Keep();
    EXPECT_FALSE(hanging.Restore(other, second)) << "another document's layout";
    EXPECT_EQ(hanging.GetDocument(), &other);
    hanging.Clear();
}

// A named layout's item map goes with its document while another one is
// shown, and comes back with it.
TEST_F(DocumentHangingTest, ALayoutsItemMapMovesWithItsDocument) {
    CCollectionFixture f(1, 800, 600);
    CDocumentHanging hanging(f.collection);
    CDicomDoc& doc = *Sample().document;
    auto cell = [](int id, int left, int right, int series) {
        const std::string state = "1 1 0 0 c0 " + std::to_string(series) + " <<<ct>>> smartlinkid 1";
        return std::to_string(id) + " " + std::to_string(left) + " " + std::to_string(right) + " 0 1 i5 image" +
               std::to_string(state.size()) + " " + state;
    };
    const std::string page = "(0 (0 )(1 2 5000 )(2 " + cell(0, 0, 2, 0) + cell(1, 2, 1, 2) + ")0 )";
    const std::string layout = "(5 (layoutname (two)) (Detailed 0) () ((Row 0 Col 0 0 1 0 " + page + ")))";
    ASSERT_EQ(hanging.ApplyLayout(doc, layout), 2);
    const auto descriptions = f.collection.GetItemMap().Descriptions();
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_TRUE(f.collection.GetItemMap().applied);
    // What each cell with content says it shows.
    auto shown = [&] {
        std::vector<std::string> out;
        f.collection.ForEachCell([&](CGridCell& cell) {
            if (cell.GetContent()) out.push_back(cell.GetStateText());
        });
        return out;
    };
    const auto before = shown();
    ASSERT_EQ(before.size(), 2u);

    const SKeptLayout kept = hanging.Keep();
    // Put aside: the grid has a new empty map; another document takes the screen.
    EXPECT_TRUE(f.collection.GetItemMap().Descriptions().empty());
    EXPECT_FALSE(f.collection.GetItemMap().applied);
    hanging.Clear();

    ASSERT_TRUE(hanging.Restore(doc, kept));
    PumpAll();
    EXPECT_EQ(f.collection.GetItemMap().Descriptions(), descriptions);
    EXPECT_TRUE(f.collection.GetItemMap().applied);
    // Every cell has its content again (this grid's own panels stand in for the images).
    EXPECT_EQ(shown().size(), before.size());
    hanging.Clear();
}
