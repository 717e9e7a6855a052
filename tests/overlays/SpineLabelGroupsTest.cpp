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

#include "annotations/AnnRuler.h"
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
        // The registry goes before the panel's world.
        world.panelHost.spineLabels = nullptr;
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
    // Further panels on show (copies of the panel).
    std::vector<CImagePanel*> more;
    CSpnLabels registry{CSpnLabels::SServices{[this] {
                                                  std::vector<CImagePanel*> all{world.panel.get()};
                                                  all.insert(all.end(), more.begin(), more.end());
                                                  return all;
                                              },
                                              {},
                                              {}}};
    std::vector<CTileImg*> tiles;
};

const SSpineLabelLook kL1{"L1", 19, 0, 60, 45, RGB(255, 255, 0)};

TEST_F(SpineLabelGroupsTest, ALabelShowsOnEverySliceWithinReachAndFollowsItsPoint) {
    ISpineLabel& source = Place(5, kL1, 25);
    // 20 mm away it shows, 25 mm away not.
    EXPECT_EQ(Labelled(), (std::set<int>{5, 10, 15, 20, 25, 30, 35, 40, 45}));
    // Each label made on another slice has its box beside its point.
    for (int slice : {1, 9})
        for (ISpineLabel* label : Set(slice).GetSpineLabels()) {
            const POINT anchor = dynamic_cast<CAnnSpnLabel*>(label)->GetTextAnchor();
            EXPECT_EQ(anchor.x, label->GetLabelPoint().x) << slice;
            EXPECT_EQ(anchor.y, label->GetLabelPoint().y) << slice;
        }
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

// Labels read back from a figure text have no position in patient space:
// they stay on their image alone until a label with a position is placed
// there, which takes them away (unless the tile keeps them because labels
// placed on it found no position). A panel going takes its labels out of
// the groups at once.
TEST_F(SpineLabelGroupsTest, LabelsReadFromATextGoWhenALabelWithAPositionIsPlacedThere) {
    // A text of one "C7" label, as a stored figure carries it.
    ISpineLabel* written = Set(0).AddSpineLabel(POINT{4, 4});
    ASSERT_NE(written, nullptr);
    written->SetLook(SSpineLabelLook{"C7", 6, 0, 30, 15, RGB(255, 255, 0)});
    const std::string text = Set(0).WriteText(false);
    Set(0).DeleteSpineLabel(*written);
    ASSERT_NE(text.find("spinelabel_x "), std::string::npos);

    struct SCase {
        const char* what;
        bool kept;  // the tile keeps labels without a position
        size_t readLeft;
    };
    const SCase cases[] = {{"a tile with geometry", false, 0}, {"a tile that keeps them", true, 1}};
    for (const SCase& c : cases) {
        CAnnotationSet& set = Set(4);
        set.LoadFigureAnnotations(text);
        ASSERT_EQ(set.GetSpineLabels().size(), 1u) << c.what;
        auto* read = dynamic_cast<CAnnSpnLabel*>(set.GetSpineLabels().front());
        EXPECT_TRUE(read->IsStandAlone()) << c.what;
        // Dragging the read label registers nothing.
        read->ApplyToGroups();
        EXPECT_EQ(registry.GroupCount(), 0u) << c.what;
        set.SetKeepsUnplacedSpineLabels(c.kept);
        EXPECT_EQ(set.DropUnplacedSpineLabels(), !c.kept) << c.what;
        size_t readLeft = 0;
        for (ISpineLabel* label : set.GetSpineLabels()) readLeft += label->IsStandAlone();
        EXPECT_EQ(readLeft, c.readLeft) << c.what;
        set.LoadFigureAnnotations({});
        set.SetKeepsUnplacedSpineLabels(false);
    }

    // Placing a label with a position: the read one goes, the group comes.
    CAnnotationSet& set = Set(4);
    set.LoadFigureAnnotations(text);
    auto* placed = dynamic_cast<CAnnSpnLabel*>(set.AddSpineLabel(POINT{8, 8}));
    ASSERT_NE(placed, nullptr);
    placed->SetLook(kL1);
    placed->ApplyToGroups();
    ASSERT_EQ(set.GetSpineLabels().size(), 1u);
    EXPECT_EQ(set.GetSpineLabels().front(), placed);
    ASSERT_EQ(registry.GroupCount(), 1u);
    EXPECT_EQ(Labelled(), (std::set<int>{0, 5, 10, 15, 20, 25, 30, 35, 40}));
    // The panel goes: its labels leave the group, which stays.
    const size_t members = registry.Groups().front()->labels.size();
    EXPECT_EQ(members, 9u);
    registry.DetachPanel(*world.panel);
    EXPECT_TRUE(registry.Groups().front()->labels.empty());
    EXPECT_EQ(registry.GroupCount(), 1u);
    EXPECT_EQ(Labelled().size(), 9u) << "nothing is deleted";
}

// A label without a place in the naming sequence (read from a text, or
// renumbered in a copied panel) is not taken for the vertebra numbered 0:
// on an axial slice a group replaces such a label only when it names the
// same vertebra by its text.
TEST_F(SpineLabelGroupsTest, ALabelWithoutANumberGivesWayOnlyToAGroupOfItsName) {
    const SSpineLabelLook c1{"C1", 0, 0, 30, 15, RGB(255, 255, 0)};
    struct SCase {
        const char* text;
        bool replaced;
    };
    for (const SCase& c : {SCase{"L3", false}, SCase{"C1", true}}) {
        // The label as a copied panel holds it: named, numbered none.
        ISpineLabel* copy = Set(3).AddSpineLabel(POINT{2, 2});
        ASSERT_NE(copy, nullptr);
        copy->SetLook(SSpineLabelLook{c.text, 21, 0, 60, 45, RGB(0, 255, 0)});
        copy->ResetLabelNumber();
        EXPECT_EQ(copy->GetLook().number, kNoSpineLabelNumber);
        // C1 (number 0) is placed on slice 2 and reaches slice 3 (5 mm, reach 7.5).
        Place(2, c1, 10);
        std::multiset<std::string> texts;
        for (ISpineLabel* label : Set(3).GetSpineLabels()) texts.insert(label->GetLook().text);
        if (c.replaced)
            EXPECT_EQ(texts, (std::multiset<std::string>{"C1"})) << c.text;
        else
            EXPECT_EQ(texts, (std::multiset<std::string>{"C1", c.text})) << c.text;
        registry.RemoveAll(true);
        for (ISpineLabel* label : Set(3).GetSpineLabels()) Set(3).DeleteSpineLabel(*label);
    }
}

// A copy of a panel shows what the panel shows: each tile takes its
// tile's own annotations (a ruler, a label read from a text), but not the
// labels of the document's groups, which the groups bring to the copy's
// slices themselves, one on each slice as on the panel.
TEST_F(SpineLabelGroupsTest, ACopyOfThePanelTakesItsAnnotationsAndTheGroupsBringTheirLabels) {
    world.panelHost.spineLabels = &registry;
    Place(5, kL1, 25);
    ASSERT_EQ(Labelled(), (std::set<int>{5, 10, 15, 20, 25, 30, 35, 40, 45}));
    auto* ruler = dynamic_cast<CAnnRuler*>(Set(3).CreateAnnotation(kAnnRuler, POINT{2, 2}, 0xff, SIZE{}, 0, nullptr));
    ASSERT_NE(ruler, nullptr);
    ruler->SetSecondPoint(POINT{12, 2});
    // A label read from a stored figure's text: it has no group.
    ISpineLabel* written = Set(11).AddSpineLabel(POINT{4, 4});
    ASSERT_NE(written, nullptr);
    written->SetLook(SSpineLabelLook{"C7", 6, 0, 30, 15, RGB(255, 255, 0)});
    const std::string text = Set(11).WriteText(false);
    Set(11).LoadFigureAnnotations(text);
    ASSERT_EQ(Set(11).GetSpineLabels().size(), 1u);

    std::unique_ptr<CImagePanel> copy = world.panel->CloneToNewPanel(nullptr, RECT{0, 0, 200, 200});
    ASSERT_NE(copy, nullptr);
    std::vector<CTileImg*> copied(copy->GetTiles().begin(), copy->GetTiles().end());
    ASSERT_EQ(copied.size(), tiles.size());
    const auto own = [](CTileImg* tile) { return dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()); };
    for (size_t i = 0; i < copied.size(); ++i) {
        ASSERT_NE(own(copied[i]), nullptr);
        ASSERT_NE(own(copied[i]), &Set(int(i)));
        // The groups' labels are not copied; the read label is.
        EXPECT_EQ(own(copied[i])->GetSpineLabels().size(), i == 11 ? 1u : 0u) << i;
    }
    // The slice's text but for the group's label: the ruler.
    const std::string source = Set(3).WriteText(false);
    const size_t ruled = source.find("ruler_x ");
    ASSERT_NE(ruled, std::string::npos) << source;
    EXPECT_EQ(own(copied[3])->WriteText(false), source.substr(ruled)) << "the ruler";

    // The copy on show: the group reaches its slices as it reaches the panel's.
    more.push_back(copy.get());
    registry.UpdateAll();
    for (size_t i = 0; i < copied.size(); ++i) {
        std::vector<std::string> mine, theirs;
        for (ISpineLabel* label : own(copied[i])->GetSpineLabels()) mine.push_back(label->GetLook().text);
        for (ISpineLabel* label : Set(int(i)).GetSpineLabels()) theirs.push_back(label->GetLook().text);
        EXPECT_EQ(mine, theirs) << i;
    }
    EXPECT_EQ(registry.Groups().front()->labels.size(), 18u);
    more.clear();
    copy->DeleteTiles();
}

}  // namespace

// A label's box anchor is one the view can show: on a view at a third of the
// image's size, an anchor between two screen pixels goes to the image point
// of the screen pixel it shows on, and stays there when anchored again.
TEST_F(SpineLabelGroupsTest, TheTextAnchorIsPutWhereTheViewCanShowIt) {
    CAnnotationSet& set = Set(0);
    set.SetZoom(1.0 / 3, 1.0 / 3);
    const struct {
        POINT origin;
    } cases[] = {{{7, 7}}, {{8, 4}}, {{9, 12}}, {{0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.x * 100 + c.origin.y);
        auto* label = dynamic_cast<CAnnSpnLabel*>(set.AddSpineLabel(c.origin));
        ASSERT_NE(label, nullptr);
        label->ReanchorText();
        const POINT anchor = label->GetTextAnchor();
        const POINT shown = set.ImageToScreen(c.origin);
        EXPECT_EQ(set.ImageToScreen(anchor).x, shown.x);
        EXPECT_EQ(set.ImageToScreen(anchor).y, shown.y);
        EXPECT_EQ(anchor.x % 3, 0) << "a whole screen pixel at a third";
        EXPECT_EQ(anchor.y % 3, 0);
        label->ReanchorText();
        EXPECT_EQ(label->GetTextAnchor().x, anchor.x);
        EXPECT_EQ(label->GetTextAnchor().y, anchor.y);
    }
}
