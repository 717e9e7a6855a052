// The program's figure services: images get stored figures, and the
// save-image options come from the settings.
#include <gtest/gtest.h>

#include "annotations/FigureData.h"
#include "app/program/ProgramFigures.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

TEST(ProgramFigures, ImagesGetStoredFiguresThatJoinTheirImagesList) {
    CProgramFigures figures;
    TestImage image = MakeImage(SImageShape(32, 32));
    std::unique_ptr<IImageFigure> made(figures.CreateFigureData(image.get()));
    auto* figure = dynamic_cast<CFigureData*>(made.get());
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetImage(), image.get());
    EXPECT_EQ(image->FindFigure([&](IImageFigure* f) { return f == made.get(); }), made.get());
    made.reset();
    EXPECT_EQ(image->FindFigure([](IImageFigure*) { return true; }), nullptr);
}

TEST(ProgramFigures, WithoutSettingsTheSaveImageOptionsAreTheCataloguesDefaults) {
    CProgramFigures figures;
    const SFigureRenderOptions o = figures.SaveImageOptions();
    EXPECT_TRUE(o.showAnnotations && o.showOrientations && o.showOverlays && o.showOrientationCube &&
                o.showScaleRuler && o.showOverlayInfo && o.showPrivateInfo);
    EXPECT_FALSE(o.invert);
}

}  // namespace
