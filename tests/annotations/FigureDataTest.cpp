// Stored figures: their keyword text read and written back, the views they
// fit into areas, their layout in a destination and their rendering, which
// must show what the tile they were copied from shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "imaging/ImagingHost.h"
#include "platform/Clipboard.h"
#include "platform/OffscreenBitmap.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/TileAnnotationFactory.h"
#include "viewport/TileOverlays.h"

namespace {

// A figure of a 64 x 32 image with pixels, of a series of a study.
struct FigureWorld {
    // The image points to the group and the group to the study, and through this chain a figure
    // finds the presentation states. The links are bare pointers, which the destructor has to
    // undo.
    FigureWorld() : image(MakeImage(SImageShape(64, 32, 0.5, 0.25))) {
        SetImagingHost(&imaging);
        group.study = study.get();
        image->SetGroup(&group);
    }
    // Order matters: the study goes first, then the pointers to it and to the group are cleared,
    // and the imaging host is unregistered last, all before the members themselves are destroyed.
    ~FigureWorld() {
        // The states' figures go while their image is still there.
        study.reset();
        // The group holds a bare pointer, which would still name the released study.
        group.study = nullptr;
        image->SetGroup(nullptr);
        SetImagingHost(nullptr);
    }
    // A state of the study: its label, kind and CAD values.
    CPSData* AddState(const std::string& label, int32_t kind, bool cad = false, int32_t vendor = 0) {
        // The study keeps the state, so the returned pointer is good only while the study lives.
        CPSData* state = study->AddPresentationStateData(nullptr, kind);
        state->label = label;
        state->isCAD = cad;
        state->cadVendor = vendor;
        return state;
    }
    FakeTileHost host;
    render_test::CTestHost imaging;
    TestImage image;
    CDcvGroup group;
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
};

// Text comparisons go through this one call, so both sides are written with the same flag.
std::string Written(CFigureData& figure) {
    std::string text;
    figure.WriteFigureText(text, true);
    return text;
}

// After the bar come the second point and the value text, in which a plus sign stands for the
// space that would otherwise split the field.
const char kRulerLine[] = "ruler_x 1 00ffff 10 20 0 1 0 0 0 0 0 | 60 20 12.5+mm 1 0 0 0\n";
// It has just three values after the bar, fewer than a full mark line. The figure gives it back
// unchanged all the same, as it keeps annotation lines as text.
const char kMarkLine[] = "r2mark_ex 0 0000ff 5 5 0 0 0 0 0 0 0 | 1 2 3\n";

// The strongest check is that the text written from the figure read back equals the first text;
// the field comparisons then tell which value was lost. A field that is neither written nor
// compared here would go unnoticed, so a new one needs a case of its own.
TEST(FigureData, WrittenAndReadBackTheFigureKeepsItsStateAndWritesTheSameText) {
    FigureWorld w;
    struct Case {
        const char* what;
        void (*set)(CFigureData&);
    } cases[] = {
        {"defaults", [](CFigureData&) {}},
        {"magnified, panned, windowed, inverted",
         [](CFigureData& f) {
             f.zoomMode = 1;
             f.zoomX = 2.5, f.zoomY = 2.5;
             f.position = POINT{-12, 7};
             f.clipPos = POINT{-12, 7}, f.clipSize = SIZE{200, 100};
             f.light.width = 123.456, f.light.centre = -42.25, f.light.name = "Lung";
             f.invert = 1;
         }},
        {"a quarter turn with two zooms: sized writes the height first",
         [](CFigureData& f) {
             // The displayed width is 64 * 1.5 = 96 and the height 32 * 2.0 = 64; turned, the line
             // starts "sized 64 96". The two zooms differ so that mixing up the axes shows.
             f.orientation = 1;
             f.zoomX = 1.5, f.zoomY = 2.0;
         }},
        {"region, names, CAD and overlay values, letters",
         [](CFigureData& f) {
             f.roiSet = true, f.roi = RECT{4, 5, 40, 30};
             // The CAD line is the named state's.
             CPSData* state = f.GetStudy()->AddPresentationStateData(nullptr, CPSData::kImported);
             state->label = "#001 Key images", state->isCAD = true, state->cadVendor = 3;
             // Must equal the state's label, since the figure finds the state, and with it the CAD
             // values, by this name.
             f.psName = "#001 Key images";
             f.figureNumber = 7;
             f.mammoCadMarkers = 1, f.showPsOverlays = 0, f.showAllPsOverlays = true;
             f.lastCadSr = true, f.lastCadVendor = 3;
             f.rowLetters = "LP", f.columnLetters = "H F";
             f.orientationFlag = 1;
             f.overlayMirror = 1;
             f.midRatioX = 0.25, f.midRatioY = 0.75;
         }},
        {"own and imported annotation lines",
         [](CFigureData& f) {
             f.annotationLines = {kRulerLine};
             f.importedLines = {kMarkLine};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFigureData figure(w.image.get());
        c.set(figure);
        // Eight different bytes, so a wrong byte order in the written id cannot pass.
        figure.figureId = 0x0102030405060708ull;
        figure.tileKind = 5;
        const std::string text = Written(figure);
        CFigureData back(w.image.get());
        // Mode 1 is needed for the figure id to be taken from the text; another mode would leave
        // the reader's own id.
        ASSERT_TRUE(back.SetFigureText(text, 1));
        EXPECT_EQ(Written(back), text);
        // The reading figure was given a later serial when it was made, so equality shows that the
        // text's serial replaces it.
        EXPECT_EQ(back.serial, figure.serial);
        EXPECT_EQ(back.figureId, figure.figureId);
        EXPECT_EQ(back.tileKind, 5u);
        EXPECT_EQ(back.zoomMode, figure.zoomMode);
        EXPECT_EQ(back.orientation, figure.orientation);
        // The zooms pass through decimal text, so they are compared with a tolerance; the window
        // values below get a wider one.
        EXPECT_NEAR(back.zoomX, figure.zoomX, 1e-6);
        EXPECT_NEAR(back.zoomY, figure.zoomY, 1e-6);
        EXPECT_EQ(back.clipPos, figure.clipPos);
        EXPECT_EQ(back.clipSize, figure.clipSize);
        EXPECT_NEAR(back.light.width, figure.light.width, 1e-3);
        EXPECT_NEAR(back.light.centre, figure.light.centre, 1e-3);
        EXPECT_EQ(back.light.name, figure.light.name);
        EXPECT_EQ(back.invert, figure.invert);
        EXPECT_EQ(back.psName, figure.psName);
        EXPECT_EQ(back.figureNumber, figure.figureNumber);
        EXPECT_EQ(back.roiSet, figure.roiSet);
        // Without a region the text carries the whole image's rectangle instead, so the two
        // rectangles need not agree.
        if (figure.roiSet) {
            EXPECT_EQ(back.roi, figure.roi);
        }
        EXPECT_EQ(back.rowLetters, figure.rowLetters);
        EXPECT_EQ(back.columnLetters, figure.columnLetters);
        EXPECT_EQ(back.mammoCadMarkers, figure.mammoCadMarkers);
        EXPECT_EQ(back.lastCadSr, figure.lastCadSr);
        EXPECT_EQ(back.lastCadVendor, figure.lastCadVendor);
        EXPECT_EQ(back.showAllPsOverlays, figure.showAllPsOverlays);
        EXPECT_EQ(back.overlayMirror, figure.overlayMirror);
        EXPECT_EQ(back.importedLines, figure.importedLines);
        EXPECT_EQ(back.annotationLines, figure.annotationLines);
        EXPECT_TRUE(back.lineRead.rescale) << "the image's own rescale checks";
        EXPECT_TRUE(back.lineRead.pixel) << "the image's own spacing checks";
        // Duplicate goes the same way.
        const std::unique_ptr<CFigureData> copy = figure.Duplicate();
        EXPECT_EQ(Written(*copy), text);
    }
}

// The figure's presentation state is the study's state of the figure's
// psName: its kind, CAD values and imported lines are that state's.
TEST(FigureData, TheStudysStateNamedByTheFigureGivesItsKindCadValuesAndImportedLines) {
    FigureWorld w;
    // Three states for the lookup: an imported one with a figure of this image, a CAD report
    // without figures, and one made here.
    CPSData* archive = w.AddState("#001 Archive", CPSData::kImported);
    auto* stateFigure = new CFigureData(w.image.get());
    stateFigure->importedLines = {kMarkLine};
    // The figure is handed to the state and goes with it when the study is released; the test
    // keeps a bare pointer for use further down.
    archive->AddFigure(stateFigure);
    CPSData* cad = w.AddState("#002 MAMMO CAD SR", CPSData::kImported, true, 1);
    w.AddState("#003 Made here", CPSData::kMadeHere);

    CFigureData figure(w.image.get());
    const struct {
        const char* psName;
        int kind;
        std::vector<std::string> imported;
        const char* cadLine;
    } cases[] = {
        {"#001 Archive", CPSData::kImported, {kMarkLine}, "lastmammocadsr 0 0\n"},
        {"#009 Archive", CPSData::kImported, {kMarkLine}, "lastmammocadsr 0 0\n"},  // by the name without its number
        {"#002 MAMMO CAD SR", CPSData::kImported, {}, "lastmammocadsr 1 1\n"},  // no figure of this image
        {"#003 Made here", CPSData::kMadeHere, {}, "lastmammocadsr 0 0\n"},
        {"nobody", 0, {}, "lastmammocadsr 0 0\n"},
        {"", 0, {}, "lastmammocadsr 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.psName);
        figure.psName = c.psName;
        // A leftover line in the list proves that the reload replaces it, and empties it where no
        // state or no figure of the image is found.
        figure.importedLines = {"stale\n"};
        EXPECT_EQ(figure.GetPSState(), c.kind);
        figure.ReloadImportedLines();
        EXPECT_EQ(figure.importedLines, c.imported);
        // The CAD line is written from the named state, not from the figure's own fields, so
        // changing psName alone changes it.
        EXPECT_NE(Written(figure).find(c.cadLine), std::string::npos) << Written(figure);
    }
    // The state's own figure does not take its lines from itself.
    stateFigure->psName = "#001 Archive";
    // It held the mark line since the set-up, so the empty list is the work of this reload.
    stateFigure->ReloadImportedLines();
    EXPECT_TRUE(stateFigure->importedLines.empty());

    EXPECT_EQ(figure.FindCadPresentationState("#002 MAMMO CAD SR"), cad);
    EXPECT_EQ(figure.FindCadPresentationState("#001 Archive"), nullptr) << "not a CAD report";
    EXPECT_EQ(figure.FindCadPresentationState("nobody"), nullptr);

    // The CAD values go to the named state, and its figure text says so.
    figure.psName = "#001 Archive";
    // The values are stored in the state, so each figure that names this state writes them from
    // now on.
    figure.SetPSCadInfo(true, 4);
    EXPECT_TRUE(archive->isCAD);
    EXPECT_EQ(archive->cadVendor, 4);
    EXPECT_NE(Written(figure).find("lastmammocadsr 1 4\n"), std::string::npos);
    figure.psName = "nobody";
    figure.SetPSCadInfo(false, 0);  // no such state: nothing changes
    // Still true from the call before, so the call with an unknown name did not reach this state.
    EXPECT_TRUE(archive->isCAD);

    // A copy takes the other figure's state name unless this figure's
    // state is one made here.
    CFigureData other(w.image.get());
    other.psName = "#002 MAMMO CAD SR";
    for (const auto& [own, kept] : {std::pair{"#003 Made here", "#003 Made here"},
                                    std::pair{"#001 Archive", "#002 MAMMO CAD SR"},
                                    std::pair{"", "#002 MAMMO CAD SR"}}) {
        CFigureData copy(w.image.get());
        copy.psName = own;
        // Of the three, only the figure whose state was made here keeps its name; the imported
        // state's name and the empty one are replaced.
        copy.CopyFromFigure(other);
        EXPECT_EQ(copy.psName, kept) << own;
    }
}

// The size a report shows the figure at is kept while a figure text gave a
// clip, and cleared with the clip when none did (the report then gives its
// own size again).
TEST(FigureData, TheDisplaySizeGoesWithTheClipWhenNoTextGaveOne) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    int width = 0, height = 0;
    EXPECT_FALSE(figure.GetDisplaySize(width, height)) << "none until a report gives one";
    figure.SetDisplaySize(300, 200);
    ASSERT_TRUE(figure.GetDisplaySize(width, height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    // With a clip size set, the written text carries a clip, and the figure that reads it notes
    // that one was given.
    figure.clipSize = SIZE{200, 100};
    CFigureData back(w.image.get());
    ASSERT_TRUE(back.SetFigureText(Written(figure), 1));
    back.SetDisplaySize(384, 384);
    // The first call uses up the clip that was read; the next one falls back to 256 x 256 and
    // clears both the clip and the display size. The two calls must stay in this order.
    EXPECT_EQ(back.TakeReportArea(), (SIZE{200, 100}));
    EXPECT_TRUE(back.GetDisplaySize(width, height)) << "a clip was read";
    EXPECT_EQ(back.TakeReportArea(), (SIZE{256, 256}));
    EXPECT_FALSE(back.GetDisplaySize(width, height)) << "cleared with the clip";
    // One side of zero is enough for the size to count as none.
    back.SetDisplaySize(0, 50);
    EXPECT_FALSE(back.GetDisplaySize(width, height)) << "an empty size is none";
}

// A report picture takes the clip a figure text gave, once; without one
// the clip goes and the picture is the report's square.
TEST(FigureData, TheReportAreaIsTheClipReadOnceElseTheReportSquare) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    figure.clipPos = POINT{-12, 7}, figure.clipSize = SIZE{200, 100};
    CFigureData back(w.image.get());
    ASSERT_TRUE(back.SetFigureText(Written(figure), 1));
    // This mark, set by reading a text, decides what TakeReportArea returns; the clip fields alone
    // do not.
    ASSERT_TRUE(back.lineRead.clip);
    EXPECT_EQ(back.TakeReportArea(), (SIZE{200, 100}));
    EXPECT_EQ(back.clipPos, (POINT{-12, 7})) << "the clip stays";
    EXPECT_EQ(back.TakeReportArea(), (SIZE{256, 256})) << "read once";
    EXPECT_EQ(back.clipPos, (POINT{0, 0}));
    EXPECT_EQ(back.clipSize, (SIZE{0, 0}));
    CFigureData fresh(w.image.get());
    // A clip size assigned directly is not one that a text gave, so it is cleared and the square
    // is returned.
    fresh.clipSize = SIZE{64, 32};
    EXPECT_EQ(fresh.TakeReportArea(), (SIZE{256, 256})) << "no text read";
    EXPECT_EQ(fresh.clipSize, (SIZE{0, 0}));
}

TEST(FigureData, HeaderLinesAsTheTextGivesThem) {
    FigureWorld w;
    // In these cases the answer is true when both a sized and a light line were read, so the cases
    // are put together from these two and one line more.
    const std::string sized = "sized 64 32 1 0\n";
    const std::string light = "light 400 40 0 0\n";
    struct Case {
        const char* what;
        std::string text;
        int mode;
        bool result;
        void (*check)(const CFigureData&);
    } cases[] = {
        {"a rotated sized line gives both zooms back", "sized 64 96 1 1\nlight 1 2 0 0\n", 1, true,
         [](const CFigureData& f) {
             // Orientation 1 exchanges the sides: 96 belongs to the image's width of 64 and gives
             // 1.5, and 64 belongs to its height of 32 and gives 2.0.
             EXPECT_EQ(f.orientation, 1);
             EXPECT_DOUBLE_EQ(f.zoomX, 96.0 / 64);
             EXPECT_DOUBLE_EQ(f.zoomY, 64.0 / 32);
         }},
        {"dlight after light: its precise values are kept", sized + light + "dlight 4.125e+02 3.5e+01 1 0\n", 1, true,
         [](const CFigureData& f) {
             // The earlier light line said 400 and 40; 412.5 and 35 show that the later dlight
             // line wins.
             EXPECT_DOUBLE_EQ(f.light.width, 412.5);
             EXPECT_DOUBLE_EQ(f.light.centre, 35.0);
             EXPECT_EQ(f.invert, 1);
         }},
        {"an annotation line before sized is dropped", std::string(kRulerLine) + sized + light + kRulerLine, 1, true,
         [](const CFigureData& f) { EXPECT_EQ(f.annotationLines.size(), 1u); }},
        {"comments and blank lines are skipped", "# a note\n\n   \n" + sized + "\n# light 1 2 0 0\n" + light, 1, true,
         [](const CFigureData& f) { EXPECT_DOUBLE_EQ(f.light.width, 400.0); }},
        {"without light no annotation is kept and the answer is false", sized + kRulerLine, 1, false,
         [](const CFigureData& f) {
             // The ruler line came after sized and still is not kept, because no light line
             // followed. The sized line counts as read although the whole answer is false.
             EXPECT_TRUE(f.annotationLines.empty());
             EXPECT_TRUE(f.lineRead.sized);
         }},
        {"a light line short of a value is not read", sized + "light 400 40 0\n", 1, false,
         [](const CFigureData& f) { EXPECT_FALSE(f.lineRead.light); }},
        {"an orientation outside 0-7 leaves sized unread", "sized 64 32 1 9\n" + light, 1, false,
         [](const CFigureData& f) { EXPECT_EQ(f.orientation, 0); }},
        {"mode other than 1 keeps the figure id", sized + light + "internal_id002 0100000000000000 \n", 0, true,
         [](const CFigureData& f) { EXPECT_EQ(f.figureId, 99u); }},
        {"mode 1 takes the figure id, bytes least significant first",
         sized + light + "internal_id002 0100000000000000 \n", 1, true,
         [](const CFigureData& f) { EXPECT_EQ(f.figureId, 1u); }},
        {"a saved position beyond the saved zoomed image is no saved view",
         "offset 0 0 1 500 3\n" + sized + "clip 1.0 0 0 64 32 1.0 2.0 2.0\n" + light, 1, true,
         [](const CFigureData& f) {
             // The saved zoom 2.0 makes the image 128 wide, far less than the offset 500, so the
             // position is dropped and the saved zoom stays 1.0 as well.
             EXPECT_FALSE(f.savedViewValid);
             EXPECT_EQ(f.savedPos, (POINT{0, 0}));
             EXPECT_DOUBLE_EQ(f.savedZoomX, 1.0);
         }},
        {"a saved position one past the edge is taken as the edge",
         "offset 0 0 1 129 -65\n" + sized + "clip 1.0 0 0 64 32 1.0 2.0 2.0\n" + light, 1, true,
         [](const CFigureData& f) {
             // The limits are 64 * 2 = 128 and 32 * 2 = 64; 129 and -65 are one too far and are
             // pulled back to them, keeping the sign.
             EXPECT_TRUE(f.savedViewValid);
             EXPECT_EQ(f.savedPos, (POINT{128, -64}));
             EXPECT_DOUBLE_EQ(f.savedZoomY, 2.0);
         }},
        {"a param line sets stretch, zoom and clip", sized + "param 2 1.5 1 2 30 40\n" + light, 1, true,
         [](const CFigureData& f) {
             // The sized line alone would give zoom 1; the param line comes later and sets 1.5.
             EXPECT_EQ(f.stretchMode, 2);
             EXPECT_DOUBLE_EQ(f.zoomY, 1.5);
             EXPECT_EQ(f.clipSize, (SIZE{30, 40}));
         }},
        {"numbers that are not finite are not read", sized + "light nan 40 0 0\n", 1, false,
         [](const CFigureData& f) { EXPECT_FALSE(f.lineRead.light); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFigureData figure(w.image.get());
        // A starting id found in none of the texts, so a kept id (99) can be told from one that
        // was read (1).
        figure.figureId = 99;
        EXPECT_EQ(figure.SetFigureText(c.text, c.mode), c.result);
        c.check(figure);
    }
}

TEST(FigureData, AFigureWithoutRegionWritesTheWholeImageAndTheIdLineNamesTheImage) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    const std::string text = Written(figure);
    // The letter n says that no region is set; the rectangle is still written, as the full 64 x 32
    // image.
    EXPECT_NE(text.find("roi n 0 0 64 32\n"), std::string::npos) << text;
    std::string id;
    EXPECT_TRUE(CFigureData::GetImageId(text, id));
    EXPECT_EQ(id, "obj");
    // The variable still holds "obj" from the call before, so the empty result below shows that a
    // failed search clears it.
    EXPECT_FALSE(CFigureData::GetImageId("sized 1 2 3 4\nID x\n", id));
    EXPECT_EQ(id, "");
    EXPECT_FALSE(CFigureData::GetImageId("nothing here\nat all", id));
}

TEST(FigureData, FiguresTakeRisingSerialsAndLeaveTheirImagesList) {
    FigureWorld w;
    int listed = 0;
    uint64_t first = 0;
    {
        // The inner block ends the life of both figures, so the second count sees what their
        // destructors leave in the image's list.
        CFigureData a(w.image.get());
        CFigureData b(w.image.get());
        first = a.serial;
        // Holds only while no other figure is made between the two, as the serials come from one
        // rising count.
        EXPECT_EQ(b.serial, a.serial + 1);
        w.image->ForEachFigure([&](IImageFigure*) { ++listed; });
        EXPECT_EQ(listed, 2);
    }
    listed = 0;
    w.image->ForEachFigure([&](IImageFigure*) { ++listed; });
    EXPECT_EQ(listed, 0);
    EXPECT_GT(first, 0u);
}

TEST(FigureData, ViewsFitIntoAreas) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    figure.zoomMode = 1;
    figure.zoomX = figure.zoomY = 2.0;
    figure.clipPos = POINT{5, 6};
    figure.clipSize = SIZE{100, 50};
    POINT pos{};
    SIZE size{};
    double zx = 0, zy = 0;
    // The results come back through the last four arguments; the figure's own clip and zoom are
    // not changed, which the second call relies on.
    figure.FitViewToArea(SIZE{100, 50}, 1.0, 1.0, pos, size, zx, zy);
    EXPECT_EQ(pos, figure.clipPos) << "an area equal to the clip changes nothing";
    EXPECT_EQ(size, figure.clipSize);
    EXPECT_DOUBLE_EQ(zx, 2.0);
    // The area is twice the clip in both directions, so zoom, position and size all double: 2 to
    // 4, (5, 6) to (10, 12).
    figure.FitViewToArea(SIZE{200, 100}, 1.0, 1.0, pos, size, zx, zy);
    EXPECT_DOUBLE_EQ(zx, 4.0) << "a magnified clip scales with the area";
    EXPECT_EQ(pos, (POINT{10, 12}));
    EXPECT_EQ(size, (SIZE{200, 100}));

    struct Limit {
        SIZE area;
        double zoom;
    } limits[] = {{SIZE{100000, 100000}, 8.0}, {SIZE{1, 1}, 0.125}};
    for (const Limit& l : limits) {
        CFigureData f(w.image.get());
        f.zoomMode = 1;
        // With unequal zooms a different axis meets each limit first: growing, the horizontal one
        // starts at 1.0 and reaches 8; shrinking, the vertical one starts at 0.5 and reaches
        // 0.125.
        f.zoomX = 1.0, f.zoomY = 0.5;
        f.FitToReportArea(SIZE{64, 32}, POINT{32, 16}, l.area);
        EXPECT_LE(f.zoomX, 8.0 + 1e-9);
        EXPECT_GE(f.zoomY, 0.125 - 1e-9);
        EXPECT_NEAR(l.zoom == 8.0 ? f.zoomX : f.zoomY, l.zoom, 1e-9) << "stops on both zoom factors";
        EXPECT_TRUE(f.savedViewValid);
        // The clip takes the full area even where the zoom stopped at its limit.
        EXPECT_EQ(f.clipSize, l.area);
    }
}

TEST(FigureData, LayoutInTheDestination) {
    FigureWorld w;
    struct Case {
        const char* what;
        int zoomMode, orientation;
        double zx, zy;
        POINT clipPos;
        SIZE clip, dest;
        POINT wantPos;
        SIZE wantSize;
    } cases[] = {
        {"wider destination: centred across", 0, 0, 1, 1, {}, {64, 32}, {200, 50}, {50, 0}, {100, 50}},
        {"taller destination: centred down", 0, 0, 1, 1, {}, {64, 32}, {100, 100}, {0, 25}, {100, 50}},
        {"turned a quarter: the image stands", 0, 1, 1, 1, {}, {32, 64}, {100, 100}, {25, 0}, {50, 100}},
        {"magnified, whole clip at zoom 1: as fitted", 1, 0, 1, 1, {0, 0}, {64, 32}, {128, 64}, {0, 0}, {128, 64}},
        // The height follows the vertical zoom (not the horizontal one).
        {"magnified with two zooms, panned left and up", 1, 0, 2, 3, {-10, -5}, {100, 80}, {100, 80}, {-10, -5}, {128, 96}},
        {"magnified and turned: the axes exchange", 1, 1, 2, 3, {0, 0}, {96, 128}, {96, 128}, {0, 0}, {96, 128}},
    };
    // Fitted cases keep the 64:32 proportion: in 200 x 50 the image becomes 100 x 50 with (200 -
    // 100) / 2 = 50 free on the left. Magnified cases multiply by the zooms: 64 * 2 = 128 wide and
    // 32 * 3 = 96 high, exchanged when turned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFigureData figure(w.image.get());
        figure.zoomMode = c.zoomMode;
        figure.orientation = c.orientation;
        figure.zoomX = c.zx, figure.zoomY = c.zy;
        figure.clipPos = c.clipPos;
        // Where the clip equals the destination, nothing is scaled further; the 64 x 32 clip in a
        // 128 x 64 destination doubles everything.
        figure.clipSize = c.clip;
        POINT pos{0, 0};
        SIZE size{};
        figure.LayoutInRect(c.dest, pos, size);
        EXPECT_EQ(pos, c.wantPos);
        EXPECT_EQ(size, c.wantSize);
    }
}

TEST(FigureData, TheDisplayedAreaCornerMakesARegionUnlessItIsTheWholeImage) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    // Left and top are set beforehand because the call supplies only the opposite corner and
    // builds the region from both.
    figure.roi.left = 70, figure.roi.top = 40;
    // Across, 70 and -5 become -5 to 70 and are held to 0 to 64; down, 40 and 2 become 2 to 40 and
    // are held to 2 to 32.
    figure.SetDisplayedAreaBottomRight(-5, 2);
    EXPECT_EQ(figure.roi, (RECT{0, 2, 64, 32})) << "swapped, then held inside the image";
    EXPECT_TRUE(figure.roiSet);
    CFigureData whole(w.image.get());
    whole.roi.left = 0, whole.roi.top = 0;
    // The corners span exactly 64 x 32, which counts as no region, so both flags stay off.
    whole.SetDisplayedAreaBottomRight(64, 32);
    EXPECT_FALSE(whole.roiSet);
    EXPECT_FALSE(whole.roiValid);
    // The region in displayed coordinates, turned with the figure: a quarter
    // turn clockwise puts the image's top rows at the right.
    figure.orientation = 1;
    // The turned image's 32 rows share a width of 64, two pixels each. The region lacks the top
    // two rows, now at the right, so 4 pixels go there: 60 wide from x 10, with the full 128 in
    // height.
    EXPECT_EQ(figure.GetRoiDestRect(POINT{10, 20}, SIZE{64, 128}), (RECT{10, 20, 10 + 60, 20 + 128}));
}

// The tile's annotation layer drawn as the program draws it.
class AnnotationLayers final : public ITileOverlayLayers {
public:
    // Registers itself for the whole program and unregisters at its end, so it must outlive the
    // drawing that needs it.
    AnnotationLayers() { SetTileOverlayLayers(this); }
    ~AnnotationLayers() { SetTileOverlayLayers(nullptr); }
    bool IsLayerSwitchedOn(const CTileImg&, ETileLayer layer) const override {
        return layer == ETileLayer::kAnnotations;
    }
    void DrawLayer(CTileImg& tile, ETileLayer layer, const STileLayerContext& context) override {
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        // Another layer, a tile without a set or a context without a device leaves the picture as
        // it is.
        if (layer != ETileLayer::kAnnotations || set == nullptr || context.dc == nullptr) return;
        gfx::CGraphics g(context.dc);
        g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        // Scale and displayed size come before the measurements and the drawing, so that the set
        // works with the values of this picture and not of an earlier one.
        set->SetUIScale(context.uiScale);
        set->SetDisplayedSize(context.displayed);
        set->UpdateMeasurements();
        set->Draw(g, context.uiScale);
    }
};

// Tiles get their sets as in the program.
class SetFactory final : public ITileAnnotationFactory {
public:
    // Has to be registered before an image is attached to a tile, or the tile finds no factory to
    // make its set.
    SetFactory() { SetTileAnnotationFactory(this); }
    ~SetFactory() { SetTileAnnotationFactory(nullptr); }
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override {
        return std::make_unique<CAnnotationSet>(&tile);
    }
};

// Reads one pixel as 0xRRGGBB, whichever of the two formats the bitmap has, with y counted from
// the top although rows are stored from the bottom. A grey byte is repeated in all three places:
// 0x40 becomes 0x404040.
uint32_t PixelOf(const SOffscreenBitmap& b, int x, int y) {
    const int bytes = b.grey ? 1 : 4;
    const uint8_t* p = b.bits + (static_cast<size_t>(b.height - 1 - y) * b.width + x) * bytes;
    if (b.grey) return uint32_t(p[0]) * 0x010101u;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The largest difference of a single channel, not the sum: 0x102030 against 0x112833 differs by 1,
// 8 and 3 and gives 8.
int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// Draws the same view twice, once by the tile with its overlay layer and once by a figure copied
// from that tile, and compares them pixel by pixel. Zoom, turn, offset, window and ruler are all
// set away from their defaults, so losing one in the copy changes the picture.
TEST(FigureData, AFigureOfAZoomedTurnedWindowedTileWithARulerRendersTheTilesPixels) {
    FakeTileHost host;
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    AnnotationLayers layers;
    SetFactory factory;
    {
        // The block ends the life of image, panel and tile while the layers, the factory and the
        // imaging host are still registered.
        TestImage image = MakeImage(SImageShape(64, 32, 0.5, 0.5));
        AttachPattern(*image, 64, 32, [](int x, int y) { return uint8_t((x * 7 + y * 13) % 256); });
        CImagePanel panel;
        panel.m_rcClient = RECT{0, 0, 160, 150};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        panel.m_nDisplayState = 3;
        auto owned = std::make_unique<CTileImg>();
        // The reference stays good after the pointer is moved, since the panel then owns the same
        // tile.
        CTileImg& tile = *owned;
        tile.AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
        int changed = 0;
        tile.SetZoom(CTileImg::kZoomExplicit, 2.5, 2.5, changed, false, true, 0);
        tile.SetOrientation(1, changed, true);
        tile.SetOrigin(POINT{-7, 4}, changed, false);
        tile.SetWindowLevel(180, 110, changed, false);
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        ASSERT_NE(set, nullptr);
        auto* ruler = static_cast<CAnnRuler*>(
            set->CreateAnnotation(kAnnRuler, POINT{10, 5}, RGB(255, 255, 0), SIZE{64, 32}, 1, nullptr));
        ASSERT_NE(ruler, nullptr);
        ruler->SetPoint1(POINT{10, 5});
        ruler->SetSecondPoint(POINT{50, 25});
        // Moving the end points does not replace this step: the measurement has to be current
        // before the tile is drawn and copied.
        ruler->UpdateMeasurement();

        // Taken after zoom, turn and origin are set; both pictures use this size, so their pixels
        // match one to one.
        const SIZE view = tile.m_sizeView;
        SOffscreenBitmap shown;
        ASSERT_TRUE(tile.Render(shown, RECT{0, 0, view.cx, view.cy}));
        // Render gives the image alone; this adds the ruler on top, as the figure does when
        // showAnnotations is set.
        tile.DrawOverlayLayer(shown, tile.m_ptOrigin, tile.m_sizeDisplayed, view, 129, 1, 1.0, 0);

        CFigureData figure(image.get());
        ASSERT_TRUE(figure.CopyFromTile(tile, 1));
        EXPECT_EQ(figure.annotationLines.size(), 1u);
        SFigureRenderOptions options;
        options.showAnnotations = true;
        SOffscreenBitmap drawn;
        ASSERT_TRUE(figure.RenderToBitmap(view, 32.0, options, drawn));
        int off = 0, rulerPixels = 0;
        for (int y = 0; y < view.cy; ++y)
            for (int x = 0; x < view.cx; ++x) {
                const uint32_t a = PixelOf(shown, x, y), b = PixelOf(drawn, x, y);
                // One step of rounding is allowed. Each pixel beyond that is counted, but only the
                // first five are reported, to keep the output short when the whole picture is off.
                if (Difference(a, b) > 1 && ++off <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") tile " << std::hex << a << " figure " << b;
                // Yellowish (red and green high, little blue): the ruler.
                if (((b >> 16) & 0xFF) > 180 && ((b >> 8) & 0xFF) > 180 && (b & 0xFF) < 90) ++rulerPixels;
            }
        EXPECT_EQ(off, 0);
        // Optional output for looking at the picture: without the variable nothing is written, and
        // the checks do not depend on it.
        if (const char* folder = std::getenv("QV_TEST_PICTURES")) {
            CPixelSurface picture(view.cx, view.cy);
            for (int y = 0; y < view.cy; ++y)
                for (int x = 0; x < view.cx; ++x) picture.SetPixelValue(x, y, 0xFF000000u | PixelOf(drawn, x, y));
            picture.SavePng(std::string(folder) + "/figure-of-turned-tile.png");
        }
        // Guards against a comparison that passes because the ruler is absent from both pictures.
        EXPECT_GT(rulerPixels, 20) << "the ruler is drawn in the copy";

        // A tile of another image gives nothing.
        TestImage other = MakeImage(SImageShape(64, 32));
        // A figure belongs to one image, so copying from a tile that shows another must fail even
        // though the sizes are the same.
        CFigureData foreign(other.get());
        EXPECT_FALSE(foreign.CopyFromTile(tile, 1));
    }
    SetImagingHost(nullptr);
}

TEST(FigureData, RenderDrawsOnlyWithPixelsAndTheClipboardHoldsTheCopy) {
    FigureWorld w;
    CFigureData figure(w.image.get());
    SOffscreenBitmap out;
    EXPECT_TRUE(figure.RenderToBitmap(SIZE{128, 64}, 32, SFigureRenderOptions{}, out));
    // A side of zero is refused.
    EXPECT_FALSE(figure.RenderToBitmap(SIZE{0, 64}, 32, SFigureRenderOptions{}, out));
    TestImage empty(new CDcvImage());
    // The image exists but has no pixel data, so the failure does not come from a missing image or
    // a bad size.
    CFigureData none(empty.get());
    EXPECT_FALSE(none.RenderToBitmap(SIZE{10, 10}, 32, SFigureRenderOptions{}, out));

    // Drawn into a graphics target at its rectangle, pixel for pixel.
    gfx::CBitmap target(140, 80);
    gfx::CGraphics g(target);
    g.Clear(gfx::Color(255, 0, 0));
    // The rectangle is 138 - 10 = 128 by 72 - 8 = 64, the image enlarged twice. The red ground
    // tells untouched pixels from drawn ones.
    ASSERT_TRUE(figure.Render(RECT{10, 8, 138, 72}, 32, g, SFigureRenderOptions{}));
    EXPECT_EQ(target.GetPixel(5, 5).R(), 255) << "outside the rectangle: untouched";
    EXPECT_LE(target.GetPixel(20, 20).R(), 1) << "inside: the black image";

    ASSERT_TRUE(figure.RenderToClipboard(SIZE{128, 64}, 32, SFigureRenderOptions{}));
    // The clipboard must be open while its data is read, and it is closed again before the result
    // is checked.
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<uint8_t> dib;
    EXPECT_TRUE(GetClipboardData(CF_DIB, &dib));
    CloseClipboard();
    // 128 * 64 pixels of four bytes are 32768; the data must be larger because a DIB starts with
    // its header.
    EXPECT_GT(dib.size(), size_t(128 * 64 * 4));
}

}  // namespace
