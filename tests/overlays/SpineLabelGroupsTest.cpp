// The spine label groups of a document over a panel of axial slices 5 mm
// apart: a placed label shows on every slice within its reach (half the
// box across the plane: 22.5 mm for the lumbar box), a group moved away
// leaves the slices it no longer reaches and comes to the new ones, a look
// change keeps the point, and a whole group goes with its labels.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "annotations/AnnSpnLabel.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "dicom/DcvGroup.h"
#include "overlays/SpineLabelManager.h"
#include "overlays/SpineLabels.h"
#include "tests/viewport/PanelTestSupport.h"
#include "viewport/TileAnnotationFactory.h"

namespace {

using paneltest::PanelWorld;

struct SSetFactory final : ITileAnnotationFactory {
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override {
        return std::make_unique<CAnnotationSet>(&tile);
    }
};

struct SHost final : IAnnotationHost {
    SAnnotationSettings GetSettings() const override { return {}; }
    ISpineLabelRegistry* GetSpineLabels() override { return registry; }
    ISpineLabelRegistry* registry = nullptr;
};

// Axial 16 x 16 slices of 1 mm pixels in frame "F1", z = 0, 5, 10 ...
struct SAxialSeries {
    explicit SAxialSeries(int count) {
        for (int i = 0; i < count; ++i) {
            DicomObjectInfo info;
            info.columns = info.rows = 16;
            info.bitsStored = 8;
            info.sopInstanceUid = "1.2.3." + std::to_string(i);
            info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
            info.frameOfReferenceUid = "F1";
            info.frame.validFields |= FrameInfo::kPixelSpacing | FrameInfo::kImagePosition | FrameInfo::kImageOrientation;
            info.frame.pixelSpacingX = info.frame.pixelSpacingY = 1.0;
            info.frame.position = {0.0, 0.0, 5.0 * i};
            info.frame.orientation = {1, 0, 0, 0, 1, 0};
            TestImage image(new CDcvImage());
            image->InitFromObject(nullptr, "obj", info);
            image->SetNumbers("1", std::to_string(i + 1), 0, 1);
            image->InitGeometry(info, 0, 0, false);
            AttachPattern(*image, 16, 16, [](int, int) { return uint8_t{100}; });
            image->SetGroup(&group);
            image->AddRef();
            group.AppendImage(image.get());
            images.push_back(std::move(image));
        }
    }
    CDcvGroup group;
    std::vector<TestImage> images;
};

class SpineLabelGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTileAnnotationFactory(&factory);
        host.registry = &registry;
        SetAnnotationHost(&host);
        for (auto& image : series.images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), world.panel.get());
            world.panel->AddTile(std::move(tile));
        }
        tiles.assign(world.panel->GetTiles().begin(), world.panel->GetTiles().end());
    }
    void TearDown() override {
        world.panel->DeleteTiles();
        SetAnnotationHost(nullptr);
        SetTileAnnotationFactory(nullptr);
    }
    CAnnotationSet& Set(int slice) { return *dynamic_cast<CAnnotationSet*>(tiles[size_t(slice)]->GetAnnotations()); }
    // The slices (z) that show a label, and the texts shown.
    std::set<int> Labelled(std::set<std::string>* texts = nullptr) {
        std::set<int> z;
        for (size_t i = 0; i < tiles.size(); ++i)
            for (ISpineLabel* label : Set(int(i)).GetSpineLabels()) {
                z.insert(int(5 * i));
                if (texts) texts->insert(label->GetLook().text);
            }
        return z;
    }
    ISpineLabel& Place(int slice, const SSpineLabelLook& look, double z) {
        ISpineLabel* label = Set(slice).AddSpineLabel(POINT{8, 8});
        label->SetLook(look);
        registry.UpdateLabel({8, 8, z}, *label);
        return *label;
    }

    SSetFactory factory;
    SHost host;
    PanelWorld world{0};
    SAxialSeries series{13};  // z 0 ... 60
    CSpnLabels registry{CSpnLabels::SServices{[this] { return std::vector<CImagePanel*>{world.panel.get()}; }, {}, {}}};
    std::vector<CTileImg*> tiles;
};

const SSpineLabelLook kL1{"L1", 19, 0, 60, 45, RGB(255, 255, 0)};

TEST_F(SpineLabelGroupsTest, ALabelShowsOnEverySliceWithinReachAndFollowsItsPoint) {
    ISpineLabel& source = Place(5, kL1, 25);
    // 20 mm away it shows, 25 mm away not.
    EXPECT_EQ(Labelled(), (std::set<int>{5, 10, 15, 20, 25, 30, 35, 40, 45}));
    ASSERT_EQ(registry.GroupCount(), 1u);
    // The group moves to z 55: the source stays, the far slices lose their
    // label, the near ones get one.
    registry.UpdateLabel({8, 8, 55}, source);
    EXPECT_EQ(Labelled(), (std::set<int>{25, 35, 40, 45, 50, 55, 60}));
    // A colour change (no point) recolours every label and keeps the point.
    SSpineLabelLook red = kL1;
    red.colour = RGB(255, 0, 0);
    source.SetLook(red);
    registry.UpdateLabel({0, 0, 0}, source);
    EXPECT_EQ(Labelled(), (std::set<int>{25, 35, 40, 45, 50, 55, 60}));
    for (ISpineLabel* label : Set(10).GetSpineLabels()) EXPECT_EQ(label->GetLook().colour, RGB(255, 0, 0));
    EXPECT_EQ(registry.Groups().front()->point[2], 55);
    // Deleting one label takes the whole group.
    registry.DeleteLabelGroup(*Set(10).GetSpineLabels().front());
    EXPECT_TRUE(Labelled().empty());
    EXPECT_EQ(registry.GroupCount(), 0u);
}

TEST_F(SpineLabelGroupsTest, OnAxialSlicesTheNearerGroupOfANumberKeepsTheSlice) {
    Place(2, kL1, 10);  // z 0 ... 30 show L1 of the first group
    SSpineLabelLook other = kL1;
    other.text = "L1'";
    Place(6, other, 30);  // same number, 20 mm further up
    std::set<std::string> texts;
    // z 20: 10 from the first point, 10 from the second: the second replaces
    // it (not farther); z 15 stays with the first (5 against 15).
    const auto textOn = [this](int slice) {
        const std::vector<ISpineLabel*> labels = Set(slice).GetSpineLabels();
        return labels.size() == 1 ? labels.front()->GetLook().text : std::string("?");
    };
    EXPECT_EQ(textOn(3), "L1");
    EXPECT_EQ(textOn(4), "L1'");
    EXPECT_EQ(textOn(8), "L1'");
    // Removing every group with its labels leaves nothing.
    registry.RemoveAll(true);
    EXPECT_TRUE(Labelled(&texts).empty());
}

TEST_F(SpineLabelGroupsTest, AnOutOfPlaneLabelIsNotRegistered) {
    // Labelling on sagittal and coronal images only.
    CSpineManager manager{CSpineManager::SServices{}};
    manager.SetAxial(false);
    CSpnLabels sagittalOnly{CSpnLabels::SServices{[this] { return std::vector<CImagePanel*>{world.panel.get()}; },
                                                  {}, [&manager] { return static_cast<ISpineManager*>(&manager); }}};
    host.registry = &sagittalOnly;
    auto* label = dynamic_cast<CAnnSpnLabel*>(Set(4).AddSpineLabel(POINT{8, 8}));
    ASSERT_NE(label, nullptr);
    label->SetLook(kL1);
    sagittalOnly.UpdateLabel({8, 8, 20}, *label);
    EXPECT_TRUE(label->IsOutOfPlane());
    EXPECT_EQ(sagittalOnly.GroupCount(), 0u);
    EXPECT_EQ(Labelled(), (std::set<int>{20}));
    world.panel->DeleteTiles();
    host.registry = &registry;
}

}  // namespace
