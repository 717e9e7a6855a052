// Calibration from rulers: the least-squares fit and its report, and the
// image calibration dialog's road from a tile (filled values, the choice
// written to the image, its series' other images kept or overridden, the
// views following the new spacing, "Clear" dropping the rulers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/viewport/TileTestSupport.h"
#include "viewport/TileCalibration.h"

namespace {

SCalibrationRuler Ruler(int x0, int y0, int x1, int y1, double length, int number) {
    return SCalibrationRuler{POINT{x0, y0}, POINT{x1, y1}, length, number};
}

// The expected values of the fit come from numpy 1.24:
// numpy.linalg.lstsq on the rows (dx²/L, dy²/L) → L gives x², y², and on the
// rows ((dx² + dy²)/L) → L gives the single value squared.
struct SFitCase {
    const char* name;
    std::vector<SCalibrationRuler> rulers;
    int used;
    double x, y, single;
    const char* report;
};

TEST(RulerCalibration, FitsAndReportsAsTheTableSays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SFitCase> cases = {
        {"none", {}, 0, 0, 0, 0, "\nThis view doesn't have calibration rulers"},
        {"one ruler", {Ruler(0, 0, 100, 0, 50, 1)}, 1, 0.5, 0.5, 0.5,
         "\nThis view has one calibration ruler\nExact value for 1:1 aspect ratio"},
        {"parallel", {Ruler(0, 0, 100, 0, 50, 1), Ruler(0, 10, 200, 10, 100, 2)}, 2, 0.5, 0.5, 0.5,
         "\nThis view has no independent calibration rulers\nExact value for 1:1 aspect ratio"},
        {"independent", {Ruler(0, 0, 100, 0, 30, 1), Ruler(0, 0, 0, 100, 60, 2)}, 2, 0.3, 0.6, 0.37947331922,
         "\nThis view has more calibration rulers"
         "\nMax error with 1:1 aspect ratio: 37 pixel (36.75 % on ruler #2)"
         "\nExact values for 1:n aspect ratio"},
        // Ruler #1 measures 43.4 mm with the 1:1 fit where 36 were stated.
        {"longer than stated",
         {Ruler(0, 0, 120, 0, 36, 1), Ruler(0, 0, 0, 80, 40, 2), Ruler(0, 0, 60, 80, 45, 3)},
         3, 0.301020256493, 0.506767477024, 0.362040702234,
         "\nThis view has more calibration rulers"
         "\nMax error with 1:1 aspect ratio: 25 pixel (20.68 % on ruler #1)"
         "\nMax error with 1:n aspect ratio: 1 pixel (1.37 % on ruler #3)"},
        // The free fit wants y² = −0.0075: the single value serves both axes.
        {"inconsistent", {Ruler(0, 0, 100, 0, 10, 1), Ruler(0, 0, 100, 100, 5, 2)}, 2, 0.0420084025208,
         0.0420084025208, 0.0420084025208,
         "\nThis view has inconsistent calibration rulers"
         "\nMax error with 1:1 aspect ratio: 58 pixel (57.99 % on ruler #1)"},
        // A stated length of 0 (or one that is not a number) says nothing.
        {"zero and NaN lengths left out",
         {Ruler(0, 0, 100, 0, 0, 1), Ruler(0, 0, 100, 0, 50, 2), Ruler(0, 0, 0, 30, nan, 3)}, 1, 0.5, 0.5, 0.5,
         "\nThis view has one calibration ruler\nExact value for 1:1 aspect ratio"},
        {"only a zero length", {Ruler(0, 0, 100, 0, 0, 1)}, 0, 0, 0, 0, "\nThis view doesn't have calibration rulers"},
    };
    for (const SFitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SRulerFit fit = FitCalibrationRulers(c.rulers);
        EXPECT_EQ(fit.rulers, c.used);
        EXPECT_NEAR(fit.x, c.x, 1e-9);
        EXPECT_NEAR(fit.y, c.y, 1e-9);
        EXPECT_NEAR(fit.single, c.single, 1e-9);
        EXPECT_EQ(fit.report, c.report);
    }
}

// A set that holds the given calibration rulers.
class RulerSet final : public ITileAnnotations {
public:
    void SetPlacement(int, double, double, POINT) override {}
    void SetDisplayedSize(SIZE) override {}
    std::vector<SCalibrationRuler> GetCalibrationRulers() const override { return rulers; }
    int CountAnnotations(bool calibrationOnly) const override { return calibrationOnly ? int(rulers.size()) : 0; }
    void DeleteAnnotations(bool calibrationOnly) override {
        if (calibrationOnly) rulers.clear();
    }
    std::vector<SCalibrationRuler> rulers;
};

// A host whose dialog records what it was given and answers as scripted.
class DialogHost final : public DefaultTileHost {
public:
    DialogHost() { SetTileHost(this); }
    ~DialogHost() { SetTileHost(nullptr); }
    bool GetMonitor(int, STileMonitor& out) const override {
        out = monitor;
        return true;
    }
    int RunImageCalibrationDialog(CTileImg&, SImageCalibrationValues& values) override {
        shown = values;
        if (answer) answer(values);
        return result;
    }
    STileMonitor monitor;
    SImageCalibrationValues shown;
    std::function<void(SImageCalibrationValues&)> answer;
    int result = 2;
};

TEST(RulerCalibration, TheDialogShowsTheImageAndTheRulersAndFinishCalibratesTheImage) {
    DialogHost host;
    TileWorld world(SImageShape(200, 100, 0.2, 0.2));
    RulerSet set;
    set.rulers = {Ruler(0, 0, 100, 0, 30, 1), Ruler(0, 0, 0, 100, 60, 2)};
    world.tile->SetAnnotations(&set);
    host.result = 1;
    host.answer = [](SImageCalibrationValues& v) { v.source = 2; };
    SCalibrationScope scope;
    scope.panel = &world.panel;
    EXPECT_EQ(world.tile->ShowCalibrationDialog(&scope), 1);
    EXPECT_DOUBLE_EQ(host.shown.dicomX, 0.2);
    EXPECT_DOUBLE_EQ(host.shown.dicomY, 0.2);
    EXPECT_NEAR(host.shown.keptX, 0.3, 1e-12);
    EXPECT_NEAR(host.shown.keptY, 0.6, 1e-12);
    EXPECT_EQ(host.shown.info, "This image has DICOM calibration data\nThis view has 2 calibration rulers.");
    EXPECT_EQ(host.shown.detail.substr(0, 53), "DICOM calibration data:\nX = 0.2 Y = 0.2 mm/pixel\nThis");
    // The fitted 1:n values are the image's spacing now.
    EXPECT_NEAR(world.image->GetPixelSpacingX(), 0.3, 1e-12);
    EXPECT_NEAR(world.image->GetPixelSpacingY(), 0.6, 1e-12);

    // Opened again, the image tells its manual calibration.
    set.rulers.clear();
    host.result = 2;
    host.answer = nullptr;
    world.tile->ShowCalibrationDialog(&scope);
    EXPECT_EQ(host.shown.info, "This image has manual calibration data\nThis view has no calibration ruler.");
    EXPECT_EQ(host.shown.detail, "Manual calibration data:\nX = 0.3 Y = 0.6 mm/pixel\nThis view doesn't have calibration rulers");
    EXPECT_EQ(scope.overrideExisting, 1);
    EXPECT_NEAR(host.shown.keptX, 0.3, 1e-12);
}

TEST(RulerCalibration, ATrueSizeTileFollowsTheNewSpacingAndClearDropsTheRulers) {
    DialogHost host;
    host.monitor = Monitor(true, 0.25, 0.25);
    TileWorld world(SImageShape(200, 100, 0.25, 0.25));
    RulerSet set;
    set.rulers = {Ruler(0, 0, 100, 0, 50, 1)};
    world.tile->SetAnnotations(&set);
    int changed = 1;
    world.tile->SetZoom(CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated, 1.0, 1.0, changed, false, true, 0);
    world.tile->UpdateLayout(false);
    EXPECT_EQ(world.tile->m_sizeDisplayed.cx, 200);  // 0.25 mm pixels on 0.25 mm screen pixels
    host.result = 1;
    host.answer = [](SImageCalibrationValues& v) { v.source = 2; };
    world.tile->ShowCalibrationDialog(nullptr);
    world.tile->UpdateLayout(false);
    EXPECT_EQ(world.tile->m_sizeDisplayed.cx, 400);  // 0.5 mm pixels: twice as wide at true size

    host.result = 3644;
    EXPECT_EQ(world.tile->ShowCalibrationDialog(nullptr), 3644);
    EXPECT_TRUE(set.rulers.empty());
    EXPECT_NEAR(world.image->GetPixelSpacingX(), 0.5, 1e-12);  // "Clear" keeps the calibration
}

}  // namespace
