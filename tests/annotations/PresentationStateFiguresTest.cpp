// The figures of a presentation state: kept in lists by series group, taken
// over from tiles by serial, found by image and CAD entry, gone with their
// state; and a figure turned into what the state's object carries and back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnR2Mark.h"
#include "annotations/AnnotatedPresentationState.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "platform/OffscreenBitmap.h"
#include "platform/Sync.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

struct StateWorld {
    FakeTileHost host;
    TestImage first = MakeImage(SImageShape(64, 32));
    TestImage second = MakeImage(SImageShape(64, 32));
    CAnnotatedPSData state{nullptr, "MY STATE"};
};

size_t FiguresOf(const CDcvImage& image) {
    size_t n = 0;
    image.ForEachFigure([&](IImageFigure*) { ++n; });
    return n;
}

TEST(PresentationStateFigures, AddedFiguresTakeTheLabelAnIdAndOneListPerGroup) {
    StateWorld w;
    auto* a = new CFigureData(w.first.get());
    auto* b = new CFigureData(w.second.get());
    b->figureId = 77;
    w.state.AddFigure(a);
    w.state.AddFigure(b);
    // Both test images belong to no group: one list.
    ASSERT_EQ(w.state.FigureLists().size(), 1u);
    EXPECT_EQ(w.state.FigureCount(), 2u);
    EXPECT_EQ(a->psName, w.state.label);
    EXPECT_EQ(a->psMark, 1);
    EXPECT_NE(a->figureId, 0u);
    EXPECT_EQ(b->figureId, 77u);
    EXPECT_EQ(a->GetPresentationState(), &w.state);
    EXPECT_EQ(w.state.FindFigureOfImage(w.second.get()), b);
    EXPECT_EQ(w.state.FindFigureOfImage(nullptr), nullptr);
    EXPECT_TRUE(w.state.hasFigures);
}

TEST(PresentationStateFigures, ApplyingATilesFigureKeepsTheStoredObjectOfTheSameSerial) {
    StateWorld w;
    auto* stored = new CFigureData(w.first.get());
    w.state.AddFigure(stored);
    const uint64_t id = stored->figureId;

    // Applied again as itself: nothing added.
    EXPECT_EQ(w.state.ApplyToFigure(stored), stored);
    EXPECT_EQ(w.state.FigureCount(), 1u);

    // A new figure of the same serial with another window: the stored one
    // takes its text and keeps its id; the new one is gone.
    auto* fresh = new CFigureData(w.first.get());
    fresh->serial = stored->serial;
    fresh->light = CLightSetting("Mine", 333, 44);
    fresh->importedLines.push_back("stale imported line\n");
    EXPECT_EQ(w.state.ApplyToFigure(fresh), stored);
    EXPECT_EQ(w.state.FigureCount(), 1u);
    EXPECT_EQ(FiguresOf(*w.first), 1u);
    EXPECT_DOUBLE_EQ(stored->light.width, 333);
    EXPECT_DOUBLE_EQ(stored->light.centre, 44);
    EXPECT_EQ(stored->figureId, id);
    EXPECT_TRUE(stored->importedLines.empty());

    // Another serial: added.
    auto* other = new CFigureData(w.second.get());
    EXPECT_EQ(w.state.ApplyToFigure(other), other);
    EXPECT_EQ(w.state.FigureCount(), 2u);
    EXPECT_TRUE(w.state.displayContent);
}

TEST(PresentationStateFigures, DeletedFiguresLeaveTheirListsAndClearingDeletesThemAll) {
    StateWorld w;
    auto* a = new CFigureData(w.first.get());
    auto* b = new CFigureData(w.second.get());
    w.state.AddFigure(a);
    w.state.AddFigure(b);
    delete a;
    EXPECT_EQ(w.state.FigureCount(), 1u);
    delete b;
    EXPECT_TRUE(w.state.FigureLists().empty());
    w.state.AddFigure(new CFigureData(w.first.get()));
    w.state.AddFigure(new CFigureData(w.second.get()));
    EXPECT_EQ(FiguresOf(*w.first), 1u);
    w.state.ClearFigures();
    EXPECT_TRUE(w.state.FigureLists().empty());
    EXPECT_EQ(FiguresOf(*w.first), 0u);
    EXPECT_EQ(FiguresOf(*w.second), 0u);
    // A state going takes its figures with it.
    {
        CAnnotatedPSData passing(nullptr, "GONE");
        passing.AddFigure(new CFigureData(w.first.get()));
    }
    EXPECT_EQ(FiguresOf(*w.first), 0u);
}

TEST(PresentationStateFigures, FiguresAreFoundByTheCadEntriesTheyList) {
    StateWorld w;
    auto* a = new CFigureData(w.first.get());
    auto* b = new CFigureData(w.second.get());
    a->cadEntries = {3, 5};
    b->cadEntries = {5};
    w.state.AddFigure(a);
    w.state.AddFigure(b);
    struct Case {
        int entry;
        std::vector<IPSFigure*> found;
    } cases[] = {{3, {a}}, {5, {a, b}}, {4, {}}};
    for (const Case& c : cases) {
        std::vector<IPSFigure*> out{a};
        w.state.FindFiguresByCADEntry(c.entry, out);
        EXPECT_EQ(out, c.found) << c.entry;
    }
}

// An object made elsewhere: window, inversion, turn, magnification,
// displayed area and a polyline become the figure's; the record made of
// that figure carries them again.
TEST(PresentationStateFigures, AReadRecordBecomesAFigureAndTheFigureTheRecordAgain) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(64, 32));
    SPsFigureRecord read;
    read.sopInstanceUid = "1.2.3.4";
    read.imageColumns = 64, read.imageRows = 32;
    read.hasWindow = true, read.windowCentre = 40, read.windowWidth = 400;
    read.invert = true;
    read.orientation = 1;
    read.zoomMode = 1, read.magnification = 2.0;
    read.hasRoi = true, read.roiLeft = 4, read.roiTop = 2, read.roiRight = 60, read.roiBottom = 30;
    SPsGraphicObject line;
    line.points = {{10, 10}, {50, 20}, {30, 28}};
    read.graphics.push_back(line);
    SPsGraphicObject badType;
    badType.type = "SPIRAL";
    badType.points = {{1, 1}, {2, 2}};
    read.graphics.push_back(badType);
    SPsTextObject text;
    text.text = "nodule";
    text.hasAnchor = true, text.anchor = {20, 12};
    read.texts.push_back(text);

    CFigureData figure(image.get());
    FigureFromRecord(read, figure);
    EXPECT_DOUBLE_EQ(figure.light.width, 400);
    EXPECT_DOUBLE_EQ(figure.light.centre, 40);
    EXPECT_EQ(figure.invert, 1);
    EXPECT_EQ(figure.orientation, 1);
    EXPECT_EQ(figure.zoomMode & 1, 1);
    EXPECT_DOUBLE_EQ(figure.zoomX, 2.0);
    EXPECT_TRUE(figure.roiSet);
    EXPECT_EQ(figure.roi.left, 4);
    EXPECT_EQ(figure.roi.bottom, 30);
    // The polyline and the text, not the unknown type.
    ASSERT_EQ(figure.importedLines.size(), 2u);
    CAnnotationSet set;
    set.SetImageSize(SIZE{64, 32});
    set.MarkHeaderRead();
    set.ParseText(figure.GetAnnotationLines(), true, false, false, false);
    ASSERT_EQ(set.Imported().size(), 2u);
    auto* overlay = dynamic_cast<CAnnGraphicOverlay*>(set.Imported().front());
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->m_points.size(), 3u);
    EXPECT_FLOAT_EQ(overlay->m_points[1].first, 50);
    EXPECT_FLOAT_EQ(overlay->m_points[1].second, 20);

    SPsFigureRecord written;
    ASSERT_TRUE(RecordFromFigure(figure, written));
    EXPECT_EQ(written.sopInstanceUid, "1.2.3.4");
    EXPECT_DOUBLE_EQ(written.windowWidth, 400);
    EXPECT_DOUBLE_EQ(written.windowCentre, 40);
    EXPECT_TRUE(written.invert);
    EXPECT_EQ(written.orientation, 1);
    EXPECT_TRUE(written.hasRoi);
    EXPECT_EQ(written.roiRight, 60);
    EXPECT_DOUBLE_EQ(written.magnification, 2.0);
    EXPECT_FALSE(written.figureText.empty());
}

// Our own object carries the figure text whole: read back, the figure has
// the state and the own annotations it was written with, imported nothing
// twice, and its record gives the ruler as a line.
TEST(PresentationStateFigures, OurOwnFigureTextComesBackWhole) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(64, 32, 0.5, 0.5));
    CFigureData original(image.get());
    original.light = CLightSetting("Soft", 350, 50);
    original.orientation = 6;
    original.annotationLines.push_back("ruler_x 1 00ffff 10 20 0 1 0 0 0 0 0 | 60 20 12.5+mm 1 0 0 0\n");
    SPsFigureRecord record;
    ASSERT_TRUE(RecordFromFigure(original, record));
    ASSERT_EQ(record.graphics.size(), 1u);
    EXPECT_EQ(record.graphics[0].points[0], (SPsPoint{10, 20}));
    EXPECT_EQ(record.graphics[0].points[1], (SPsPoint{60, 20}));

    CFigureData back(image.get());
    FigureFromRecord(record, back);
    EXPECT_DOUBLE_EQ(back.light.width, 350);
    EXPECT_EQ(back.orientation, 6);
    EXPECT_TRUE(back.importedLines.empty());
    EXPECT_EQ(back.GetNormalizedAnnotationText(), original.GetNormalizedAnnotationText());
    std::string a, b;
    original.WriteFigureText(a, false);
    back.WriteFigureText(b, false);
    EXPECT_EQ(a, b);
}

// A CAD report's figure gets one mark per finding and the summary box: the
// vendor picks the summary's code and whether findings have glyphs; the
// counts are the figure's own, the tallies its list's.
TEST(PresentationStateFigures, CadFiguresGetFindingMarksAndOneSummaryBox) {
    struct STally {
        int calcifications = -1, densities = -1;
    };
    struct SCase {
        const char* what;
        int vendor;
        STally tally;
        std::vector<std::string> lines;  // the r2mark_ex bodies, in order
    } cases[] = {
        {"R2: glyphs at the centres, summary 0", 1, {},
         {"1 0 0 0 -1 0 -1 87+%25", "2 0 0 0 -1 0 -1 <empty>", "0 1 1 1 -1 1 -1 Case+score%3a+90+%25"}},
        {"iCAD: no glyphs, summary 16 with the list's tally", 2, {3, 2},
         {"-1 0 0 0 -1 0 -1 87+%25", "-1 0 0 0 -1 0 -1 <empty>", "16 1 1 1 2 1 3 Case+score%3a+90+%25"}},
        {"cmAssist: glyph codes past 48, summary 48", 4, {},
         {"49 0 0 0 -1 0 -1 87+%25", "50 0 0 0 -1 0 -1 <empty>", "48 1 1 1 -1 1 -1 Case+score%3a+90+%25"}},
    };
    for (const SCase& c : cases) {
        FakeTileHost host;
        TestImage image = MakeImage(SImageShape(400, 300));
        SPsFigureRecord read;
        read.cadEntries = {1};
        read.cadVersion = "3.2";
        read.cadText = "Case score: 90 %";
        read.cadFindings = {{1, {120.7f, 80.2f}, "87 %"}, {2, {300, 200}, ""}};
        CFigureData figure(image.get());
        AddCadMarksToFigure(read, c.vendor, c.tally.calcifications, c.tally.densities, figure);
        std::vector<std::string> bodies, versions;
        std::string lines = figure.GetAnnotationLines();
        for (size_t at = lines.find("r2mark_ex "); at != std::string::npos; at = lines.find("r2mark_ex ", at + 1)) {
            // The body follows the prefix's geometry: take the eight fields
            // from the mark type on.
            const size_t end = lines.find('\n', at);
            std::string line = lines.substr(at, end - at);
            std::vector<std::string> words;
            for (size_t from = 0; from < line.size();) {
                const size_t blank = line.find(' ', from);
                words.push_back(line.substr(from, blank == std::string::npos ? std::string::npos : blank - from));
                if (blank == std::string::npos) break;
                from = blank + 1;
            }
            // ... version and extra text end the line: the body is the eight before them.
            while (!words.empty() && words.back().empty()) words.pop_back();
            ASSERT_GE(words.size(), 10u) << line;
            std::string body;
            for (size_t i = words.size() - 10; i < words.size() - 2; ++i) body += (body.empty() ? "" : " ") + words[i];
            bodies.push_back(body);
            versions.push_back(words[words.size() - 2]);
        }
        EXPECT_EQ(bodies, c.lines) << c.what << "\n" << lines;
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back(), "3.2") << c.what << ": the summary carries the version";
        // Drawn: the summary's box stands near the top.
        SOffscreenBitmap with, without;
        SFigureRenderOptions options;
        ASSERT_TRUE(figure.RenderToBitmap(SIZE{400, 300}, 16.0, options, without)) << c.what;
        options.showAnnotations = true;
        ASSERT_TRUE(figure.RenderToBitmap(SIZE{400, 300}, 16.0, options, with)) << c.what;
        ASSERT_EQ(with.grey, without.grey);
        const int bytes = with.grey ? 1 : 4;
        int black = 0;
        // The rows are stored bottom up.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < with.width; ++x) {
                const size_t at = (static_cast<size_t>(with.height - 1 - y) * with.width + x) * bytes;
                black += std::memcmp(with.bits + at, without.bits + at, static_cast<size_t>(bytes)) != 0;
            }
        EXPECT_GT(black, 500) << c.what << ": the summary box is drawn";
        // A glyph at the first finding's centre, where the vendor has glyphs.
        int glyph = 0;
        for (int y = 70; y < 90; ++y)
            for (int x = 110; x < 130; ++x) {
                const size_t at = (static_cast<size_t>(with.height - 1 - y) * with.width + x) * bytes;
                glyph += std::memcmp(with.bits + at, without.bits + at, static_cast<size_t>(bytes)) != 0;
            }
        if (c.vendor == 2) EXPECT_EQ(glyph, 0) << c.what;
        else EXPECT_GT(glyph, 20) << c.what;
    }
}

}  // namespace

namespace {

// The marks a CAD figure carries, read back from its imported lines.
std::vector<CAnnR2Mark*> MarksOf(CAnnotationSet& set, const CFigureData& figure) {
    std::string lines;
    for (const std::string& line : figure.importedLines) lines += line;
    set.SetImageSize(SIZE{400, 300});
    set.MarkHeaderRead();
    set.ParseText(lines, true, false, false, false);
    std::vector<CAnnR2Mark*> marks;
    for (CAnnotation* a : set.Imported())
        if (auto* mark = dynamic_cast<CAnnR2Mark*>(a)) marks.push_back(mark);
    return marks;
}

TEST(PresentationStateFigures, ACadFigureCarriesItsFindingMarksAndASummaryByMaker) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(400, 300));
    SPsFigureRecord record;
    record.cadFindings = {{2, {120.7f, 80.2f}, "80 %"}, {1, {30, 40}, ""}, {2, {1e9f, 5}, "far"}};
    record.cadVersion = "2.1";
    record.cadText = "Case score: 60 %";
    struct Case {
        int vendor;
        std::vector<int> findingTypes;  // of the three findings, in order
        int summaryType;
    } cases[] = {{1, {2, 1, 2}, 0}, {4, {50, 49, 50}, 48}, {2, {-1, -1, -1}, 16}, {3, {-1, -1, -1}, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        CFigureData figure(image.get());
        AddCadMarksToFigure(record, c.vendor, 1, 2, figure);
        CAnnotationSet set;
        const std::vector<CAnnR2Mark*> marks = MarksOf(set, figure);
        ASSERT_EQ(marks.size(), 4u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(marks[i]->m_markType, c.findingTypes[i]) << i;
            EXPECT_EQ(marks[i]->m_findingText, record.cadFindings[i].text) << i;
            EXPECT_EQ(CadMarkClass(*marks[i]), kCadGraphicClass);
        }
        if (c.vendor == 1) {
            EXPECT_EQ(marks[0]->GetOrigin().x, 120);
            EXPECT_EQ(marks[0]->GetOrigin().y, 80);
            EXPECT_EQ(marks[2]->GetOrigin().x, 0) << "a centre past any image is not taken";
        }
        const CAnnR2Mark& summary = *marks[3];
        EXPECT_EQ(summary.m_markType, c.summaryType);
        EXPECT_EQ(CadMarkClass(summary), kCadHeaderClass);
        EXPECT_EQ(summary.m_calcCount, 1);
        EXPECT_EQ(summary.m_densityCount, 2);
        EXPECT_EQ(summary.m_calcTally, 1);
        EXPECT_EQ(summary.m_densityTally, 2);
        EXPECT_EQ(summary.m_versionText, "2.1");
        EXPECT_EQ(summary.m_findingText, "Case score: 60 %");
        EXPECT_TRUE(summary.m_summaryFlagA && summary.m_summaryFlagB);
    }
    // No maker: no marks.
    CFigureData none(image.get());
    AddCadMarksToFigure(record, 0, -1, -1, none);
    EXPECT_TRUE(none.importedLines.empty());

    // Tallies: a list of one figure has none, a longer list its first figure's.
    SPsFigureList list{record};
    int calc = 0, density = 0;
    CadListTallies(list, calc, density);
    EXPECT_EQ(calc, -1);
    EXPECT_EQ(density, -1);
    list.push_back(SPsFigureRecord{});
    CadListTallies(list, calc, density);
    EXPECT_EQ(calc, 1);
    EXPECT_EQ(density, 2);
}

TEST(PresentationStateFigures, TheSetKeepsCadMarksBesideAnyShownFigure) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(400, 300));
    SPsFigureRecord record;
    record.cadFindings = {{2, {120, 80}, "80 %"}};
    CFigureData figure(image.get());
    AddCadMarksToFigure(record, 1, -1, -1, figure);
    std::string lines;
    for (const std::string& line : figure.importedLines) lines += line;
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 300});
    set.MarkHeaderRead();
    set.ShowCADAnnotations(lines, "#002 CAD", 0x280);
    auto cadGroup = [&]() -> const CAnnotationGroup* {
        for (const auto& g : set.Groups())
            if (g->GetKind() == 3) return g.get();
        return nullptr;
    };
    ASSERT_NE(cadGroup(), nullptr);
    EXPECT_EQ(cadGroup()->m_members.size(), 2u);
    EXPECT_TRUE(cadGroup()->m_visible);
    EXPECT_EQ(cadGroup()->m_cadMask, 0x280);
    // A state shown, a report figure loaded: the marks stay.
    set.ShowFigureAnnotations("", "#001", true);
    ASSERT_NE(cadGroup(), nullptr);
    set.LoadFigureAnnotations("");
    ASSERT_NE(cadGroup(), nullptr);
    EXPECT_EQ(cadGroup()->m_members.size(), 2u);
    // No class shown: hidden; empty lines: gone.
    set.ShowCADAnnotations(lines, "#002 CAD", 0);
    ASSERT_NE(cadGroup(), nullptr);
    EXPECT_FALSE(cadGroup()->m_visible);
    set.ShowCADAnnotations("", "", 0x380);
    EXPECT_EQ(cadGroup(), nullptr);
}

// The shown states' objects: locked until an application frees them (the
// lock holds for later shows), taking the mouse's tracker only when free
// and shown; the lines a stored figure takes from the set.
TEST(PresentationStateFigures, AShownStatesObjectsAreLockedUntilFreedAndGoIntoStoredLines) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(400, 300));
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 300});
    set.MarkHeaderRead();
    const std::string first = "ruler_x 1 00ffff 10 20 0 1 0 0 0 0 0 | 60 20 12.5+mm 1 0 0 0\n";
    const std::string second = "ruler_x 2 00ffff 10 90 0 1 0 0 0 0 0 | 90 90 12.5+mm 1 0 0 0\n";
    auto members = [&](int kind) {
        std::vector<CAnnotation*> out;
        for (const auto& g : set.Groups())
            if (g->GetKind() == kind) out.insert(out.end(), g->m_members.begin(), g->m_members.end());
        return out;
    };
    auto allReadOnly = [&](bool expected) {
        for (CAnnotation* a : members(2))
            if (a->IsReadOnly() != expected) return false;
        return !members(2).empty();
    };
    struct Step {
        const char* what;
        bool lock;
        bool readOnly;
    } steps[] = {{"shown as read", true, true}, {"freed", false, false}, {"locked again", true, true}};
    set.ShowFigureAnnotations(first, "#001 A", true);
    for (const Step& step : steps) {
        set.SetFigureAnnotationsLocked(step.lock);
        EXPECT_EQ(set.AreFigureAnnotationsLocked(), step.lock) << step.what;
        EXPECT_TRUE(allReadOnly(step.readOnly)) << step.what;
    }
    // Freed, a new show and a further state's group keep the freedom.
    set.SetFigureAnnotationsLocked(false);
    set.ShowFigureAnnotations(first, "#001 A", true);
    set.AddFigureGroup(second, "#002 B", true);
    ASSERT_EQ(members(2).size(), 2u);
    EXPECT_TRUE(allReadOnly(false));
    int groups = 0;
    for (const auto& g : set.Groups()) groups += g->GetKind() == 2 && g->m_visible;
    EXPECT_EQ(groups, 2) << "one shown group per state";
    // A freed object answers the mouse; a locked one does not.
    int score = 0;
    bool cursor = false;
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    set.SetDisplayedSize(SIZE{400, 300});
    CAnnotation* object = members(2).front();
    EXPECT_EQ(object->HitTest(0, POINT{30, 20}, 0, score, cursor), object);
    set.SetFigureAnnotationsLocked(true);
    EXPECT_EQ(object->HitTest(0, POINT{30, 20}, 0, score, cursor), nullptr);

    // The lines: every shown state's objects, the CAD marks only as drawn.
    SPsFigureRecord record;
    record.cadFindings = {{2, {120, 80}, "80 %"}};
    CFigureData cad(image.get());
    AddCadMarksToFigure(record, 1, -1, -1, cad);
    std::string cadLines;
    for (const std::string& line : cad.importedLines) cadLines += line;
    set.ShowCADAnnotations(cadLines, "#003 CAD", 0x100);
    ASSERT_EQ(members(3).size(), 2u);
    EXPECT_EQ(set.GetGroupLines(2).size(), 2u);
    ASSERT_EQ(set.GetGroupLines(3).size(), 1u) << "the summary's class is not drawn";
    EXPECT_EQ(CadMarkClass(*members(3)[0]) == 0x100 ? members(3)[0]->WriteLine(false) : members(3)[1]->WriteLine(false),
              set.GetGroupLines(3)[0]);
    set.ShowCADAnnotations(cadLines, "#003 CAD", 0);
    EXPECT_TRUE(set.GetGroupLines(3).empty()) << "a hidden report gives none";
    EXPECT_TRUE(set.GetListLines(true).empty());
}

}  // namespace

namespace {

// A study with one series of one stored image: the figures of a state made
// here look their image and their state up in it.
struct SStoredImageWorld {
    SStoredImageWorld() {
        DicomObjectInfo info;
        info.seriesInstanceUid = "1.2.9.1";
        group = study->FindOrCreateGroup(info);
        group->AppendImage(image.get());
        image->SetGroup(group);
        file = MakeImageFile({"state", 32, 64, 1, 8, 1});
        file->getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(file.get(), nullptr);
        holder->SetKind(CDicomFileHolder::kStored);
        image->SetFileHolder(holder);
    }
    FakeTileHost host;
    std::unique_ptr<DcmFileFormat> file;
    // The study goes after its image (declared first, destroyed last).
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    TestImage image = MakeImage(SImageShape(64, 32));
    CDcvGroup* group = nullptr;
};

}  // namespace

// A state made here builds its object from its figures without holding its
// own lock while the study's lock is awaited: the figures name their state
// and their image, both looked up in the study, and on the interface thread
// that wait serves messages. A message served then on behalf of a worker
// that holds an image's lock and needs this state must find it free.
TEST(PresentationStateFigures, AStateBuildsItsObjectWithoutItsLockHeldWhileTheStudyIsAwaited) {
    SStoredImageWorld world;
    for (const bool bytes : {false, true}) {
        SCOPED_TRACE(bytes ? "asked for the bytes the upload sends" : "asked for its object");
        auto* state = new CAnnotatedPSData(world.study.get(), bytes ? "BYTES" : "OBJECT");
        state->AddFigure(new CFigureData(world.image.get()));
        world.study->AddPresentationState(state);
        std::atomic<bool> studyHeld{false}, release{false};
        std::atomic<int> passes{0}, stateFreeInPass{-1};
        SetLockPump(std::this_thread::get_id(), [&] {
            if (passes++ != 0) return;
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
        const bool built = bytes ? !state->ReadFileBytes().empty() : state->GetDicomFile(true) != nullptr;
        holder.join();
        ClearLockPump();
        EXPECT_TRUE(built) << state->LastError();
        EXPECT_GE(passes.load(), 1) << "the look-ups served messages while they waited";
        EXPECT_EQ(stateFreeInPass.load(), 1) << "the state's lock was held while messages were served";
        // The object shows the figure's image.
        CDicomFileHolder* made = state->GetDicomFile(false);
        ASSERT_NE(made, nullptr);
        OFString uid;
        EXPECT_TRUE(made->Dataset()->findAndGetOFString(DCM_ReferencedSOPInstanceUID, uid, 0, OFTrue).good());
        EXPECT_EQ(std::string(uid.c_str()), "1.2.3.4");
        world.study->RemovePresentationStatesByName(state->label);
    }
}
