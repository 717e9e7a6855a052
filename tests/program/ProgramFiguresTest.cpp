// The program's figure services: images get stored figures, and the
// save-image options come from the settings.
#include <gtest/gtest.h>

#include "annotations/FigureData.h"
#include "app/program/ProgramFigures.h"
#include "dicom/PSData.h"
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

// "Save series" with the state overlays shown: each image's copy takes the
// annotations of its other figures that no state holds, once, after its own.
TEST(ProgramFigures, ASeriesCopyTakesTheAnnotationsOfTheImagesFiguresThatNoStateHolds) {
    TestImage image = MakeImage(SImageShape(32, 32));
    TestImage another = MakeImage(SImageShape(32, 32));
    CPSData state(nullptr, nullptr), otherState(nullptr, nullptr);
    CFigureData inState(image.get()), own(image.get()), inOtherState(image.get()), spare(image.get()),
        elsewhere(another.get());
    inState.SetStateLink(&state, "A");
    inOtherState.SetStateLink(&otherState, "B");
    inState.annotationLines = {"state line"};
    own.annotationLines = {"own line"};
    inOtherState.annotationLines = {"other state line"};
    spare.annotationLines = {"spare line"};
    elsewhere.annotationLines = {"another image's line"};
    struct SCase {
        const char* name;
        CFigureData* chosen;
        std::vector<std::string> lines;  // of the copy afterwards
    } cases[] = {
        {"a state's figure", &inState, {"state line", "own line", "spare line"}},
        {"the own figure", &own, {"own line", "spare line"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFigureData copy(image.get());
        copy.annotationLines = c.chosen->annotationLines;
        AppendOtherFiguresAnnotations(*c.chosen, copy);
        EXPECT_EQ(copy.annotationLines, c.lines);
    }
}

}  // namespace
