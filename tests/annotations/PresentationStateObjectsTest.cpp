// Every kind of measurement and label of a tile goes into the presentation
// state as DICOM graphic and text objects that another system reads: the
// outlines on the first layer, each value or label as a text object on the
// second, anchored to its object. DCMTK's checker takes the state, our own
// reader of the standard modules reads the objects back equal, DCMTK's
// reader places each object at the points written, and the viewer draws
// each of them there.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dcmpstat.h>
#include <dcmtk/dcmpstat/dvpsgr.h>
#include <dcmtk/dcmpstat/dvpstat.h>
#include <dcmtk/dcmpstat/dvpstx.h>
#include <gtest/gtest.h>

#include "annotations/AnnAngle.h"
#include "annotations/AnnCobb.h"
#include "annotations/AnnFree.h"
#include "annotations/AnnObstetric.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnPointer.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnSpnLabel.h"
#include "annotations/AnnotatedPresentationState.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/QVPrivateBlock.h"
#include "imaging/ImagingHost.h"
#include "platform/OffscreenBitmap.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/TileAnnotationFactory.h"
#include "viewport/TileOverlays.h"

namespace {

namespace fs = std::filesystem;

// Size of the image in pixels. The panel below is made twice as large both ways, 400 x 320, which
// is the image at the tile's zoom of 2, so an object keeps inside the picture as long as its image
// coordinates stay below these two numbers.
constexpr int kObjW = 200, kObjH = 160;

// The tile's annotation layer as the program draws it.
class CObjectsLayers final : public ITileOverlayLayers {
public:
    // Registers this object for the whole process, and the destructor puts null there instead of
    // whatever was registered before. So one instance at a time, and it has to outlive every tile
    // that draws through it.
    CObjectsLayers() { SetTileOverlayLayers(this); }
    ~CObjectsLayers() { SetTileOverlayLayers(nullptr); }
    // Answers yes for the annotation layer alone, so that no other layer of the tile is reported
    // as switched on and adds pixels that a comparison could take for an object.
    bool IsLayerSwitchedOn(const CTileImg&, ETileLayer layer) const override {
        return layer == ETileLayer::kAnnotations;
    }
    // Leaves the bitmap as it is when the tile has no annotations, has annotations of another
    // class (the cast then gives null), or comes without a device context.
    void DrawLayer(CTileImg& tile, ETileLayer layer, const STileLayerContext& context) override {
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (layer != ETileLayer::kAnnotations || set == nullptr || context.dc == nullptr) return;
        gfx::CGraphics g(context.dc);
        set->SetUIScale(context.uiScale);
        set->SetDisplayedSize(context.displayed);
        // The scale and the displayed size are handed to the set first, then the values are
        // brought up to date, and drawing comes last, so that the picture shows values that belong
        // to the size being drawn.
        set->UpdateMeasurements();
        set->Draw(g, context.uiScale);
    }
};

// Makes the tile's annotations a CAnnotationSet, which both the layer above and the test reach by
// a dynamic_cast. It has to be registered before the tile asks for its annotations, and it clears
// the registration when it goes.
class CObjectsSetFactory final : public ITileAnnotationFactory {
public:
    CObjectsSetFactory() { SetTileAnnotationFactory(this); }
    ~CObjectsSetFactory() { SetTileAnnotationFactory(nullptr); }
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override {
        return std::make_unique<CAnnotationSet>(&tile);
    }
};

// Gives the pixel as one number for comparing two pictures. Rows are taken as stored bottom up
// without padding: in a bitmap 320 high, y = 0 is the row with index 319 in memory. There is no
// bounds check here, so the caller keeps x and y inside.
uint32_t ObjectsPixel(const SOffscreenBitmap& b, int x, int y) {
    const int bytes = b.grey ? 1 : 4;
    const uint8_t* p = b.bits + (static_cast<size_t>(b.height - 1 - y) * b.width + x) * bytes;
    // A grey byte is repeated in all three colour places, 0x40 giving 0x404040. For four-byte
    // pixels the fourth byte is left out, so a difference in that byte alone does not count as
    // drawn.
    if (b.grey) return uint32_t(p[0]) * 0x010101u;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Runs a shell command and returns what it printed, with the error stream joined in because
// messages may arrive on either. The exit status is dropped, so callers judge by the text. If the
// pipe cannot be opened the result is empty.
std::string ObjectsTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The shell's "command -v" ends with status 0 only when it finds the name, and std::system passes
// that zero on. Its output is thrown away.
bool ObjectsHave(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The image the figure shows, as the archive holds it (black, 8 bits).
DcmFileFormat ObjectsImage(const std::string& sopClass, const std::string& sopInstance) {
    // The class and instance UIDs come from the caller, who takes them from the written record.
    // The state refers to its image by these two, so DCMTK can attach the image only when they
    // agree.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, sopClass.c_str());
    d.putAndInsertString(DCM_SOPInstanceUID, sopInstance.c_str());
    d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.78");
    d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.78.2");
    d.putAndInsertString(DCM_PatientName, "Test^Objects");
    d.putAndInsertString(DCM_PatientID, "P2");
    d.putAndInsertString(DCM_Modality, "OT");
    d.putAndInsertString(DCM_ConversionType, "WSD");
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // Rows is the height and Columns the width, 160 and 200. As the two differ, exchanging them
    // would give an image of another shape than the tile's.
    d.putAndInsertUint16(DCM_Rows, kObjH);
    d.putAndInsertUint16(DCM_Columns, kObjW);
    d.putAndInsertUint16(DCM_BitsAllocated, 8);
    d.putAndInsertUint16(DCM_BitsStored, 8);
    d.putAndInsertUint16(DCM_HighBit, 7);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(size_t(kObjW) * kObjH, 0);
    // One byte for each pixel, 32000 in all, an even length as DICOM asks of a value. The toolkit
    // copies the array, so the local vector may end with this function.
    d.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file;
}

// What each kind of object gives: its graphic types in order and the text
// of its value or label (empty: its value as the object measures it).
struct SObjectsCase {
    const char* what;
    int kind;
    // One entry for each graphic object that a single annotation turns into. The Cobb angle and
    // the pointer have two, so the test steps through the written graphics with a counter of its
    // own and not with the case's index.
    std::vector<std::string> types;
};

// Whether the drawn picture differs from the plain one within a pixel of a
// point (image coordinates) of the tile.
bool DrawnNear(const SOffscreenBitmap& plain, const SOffscreenBitmap& drawn, const CTileImg& tile, SPsPoint p) {
    // Image to screen: scale, round down, then add the tile's origin. With a factor of 2 and the
    // origin at 0, the point (60, 10) becomes (120, 20). Using floor rounds a negative coordinate
    // down as well, where a plain cast would go towards zero.
    const int cx = tile.m_ptOrigin.x + int(std::floor(p.x * tile.m_dDisplayFactorX));
    const int cy = tile.m_ptOrigin.y + int(std::floor(p.y * tile.m_dDisplayFactorY));
    // Looks at 5 x 5 screen pixels, for the point above x 118 to 122 and y 18 to 22. At zoom 2
    // this is one image pixel to each side, which leaves room for line width and rounding.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int x = cx + dx, y = cy + dy;
            // Positions outside the picture are passed over, so a point whose whole neighbourhood
            // lies outside counts as not drawn. Only the second bitmap's size is tested, therefore
            // both have to be rendered from the same rectangle.
            if (x < 0 || y < 0 || x >= drawn.width || y >= drawn.height) continue;
            if (ObjectsPixel(plain, x, y) != ObjectsPixel(drawn, x, y)) return true;
        }
    return false;
}

// DCMTK's view of the state over its image, as its renderer takes it: for
// each graphic object the toolkit applies to the image, its type and points.
struct SToolkitObject {
    std::string type;
    std::vector<SPsPoint> points;
    // Filled from the toolkit's reader only. Objects parsed from the dcmp2pgm listing leave it
    // empty.
    std::string layer;
};
// Returns the graphics and appends texts and anchors in step, one of each for every text object,
// so equal indexes belong together. If the state cannot be read or the image cannot be attached,
// the result is empty and the caller's count check fails.
std::vector<SToolkitObject> ToolkitGraphics(DcmDataset& dataset, DcmDataset& image, std::vector<std::string>& texts,
                                            std::vector<SPsPoint>& anchors) {
    std::vector<SToolkitObject> out;
    DVPresentationState state;
    // Reading comes first, because the image is attached to a state that already holds its
    // references. OFFalse leaves the dataset with the caller, whose DcmFileFormat goes on owning
    // it and saves it later.
    if (state.read(dataset).bad() || state.attachImage(&image, OFFalse).bad()) return out;
    for (size_t layer = 0; layer < state.getNumberOfGraphicLayers(); ++layer) {
        const std::string name = state.getGraphicLayerName(layer) ? state.getGraphicLayerName(layer) : "";
        for (size_t i = 0; i < state.getNumberOfGraphicObjects(layer); ++i) {
            DVPSGraphicObject* g = state.getGraphicObject(layer, i);
            if (!g) continue;
            SToolkitObject o;
            o.layer = name;
            // Turns the toolkit's enumeration into DICOM's own Graphic Type terms, so that the
            // result can be compared directly with the type in our record. A value not listed here
            // leaves the type empty, which then matches none of the expected types.
            switch (g->getGraphicType()) {
                case DVPST_point: o.type = "POINT"; break;
                case DVPST_polyline: o.type = "POLYLINE"; break;
                case DVPST_interpolated: o.type = "INTERPOLATED"; break;
                case DVPST_circle: o.type = "CIRCLE"; break;
                case DVPST_ellipse: o.type = "ELLIPSE"; break;
            }
            for (size_t k = 0; k < g->getNumberOfPoints(); ++k) {
                Float32 x = 0, y = 0;
                // A point the toolkit cannot give is left out, so the list comes out shorter and
                // the comparison with the written points fails.
                if (g->getPoint(k, x, y).good()) o.points.push_back(SPsPoint{x, y});
            }
            out.push_back(std::move(o));
        }
        for (size_t i = 0; i < state.getNumberOfTextObjects(layer); ++i) {
            DVPSTextObject* t = state.getTextObject(layer, i);
            if (!t) continue;
            texts.push_back(t->getText() ? t->getText() : "");
            // A text without an anchor is given (-1, -1), a place outside the image. This keeps
            // the two lists equally long and still shows up as a mismatch.
            anchors.push_back(t->haveAnchorPoint() ? SPsPoint{static_cast<float>(t->getAnchorPoint_x()),
                                                              static_cast<float>(t->getAnchorPoint_y())}
                                                   : SPsPoint{-1, -1});
        }
    }
    return out;
}

// The points of a list "a\b, c\d, " (a backslash between x and y).
std::vector<SPsPoint> ListedPoints(const std::string& list) {
    std::vector<SPsPoint> points;
    std::istringstream in(list);
    for (std::string pair; std::getline(in, pair, ',');) {
        // For "1.5\2.5, 8\9, " the pieces are "1.5\2.5", " 8\9" and a last blank one. The blank
        // piece has no backslash and is skipped, while std::stof passes over the space in front of
        // the 8.
        const size_t slash = pair.find('\\');
        if (slash == std::string::npos) continue;
        points.push_back(SPsPoint{std::stof(pair.substr(0, slash)), std::stof(pair.substr(slash + 1))});
    }
    return points;
}

// dcmp2pgm's verbose listing: "graphic N: points=.. type=polyline ..."
// followed by "coordinates: " and the points.
std::vector<SToolkitObject> ListedGraphics(const std::string& listing) {
    std::vector<SToolkitObject> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // Both marks have to be on the line, so that another line of the verbose output which
        // happens to name a type does not start a new object.
        if (const size_t at = line.find(" type="); at != std::string::npos && line.find("graphic ") != std::string::npos) {
            SToolkitObject o;
            // Six characters make up " type=", and the word after it runs to the next blank. When
            // no blank follows, the count becomes very large and substr stops at the end of the
            // line.
            std::string type = line.substr(at + 6, line.find(' ', at + 6) - at - 6);
            // The listing has "polyline" where the record has "POLYLINE". The step through
            // unsigned char is needed because toupper is undefined for negative char values.
            for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            o.type = type;
            out.push_back(o);
        } else if (const size_t c = line.find("coordinates: "); c != std::string::npos && !out.empty()) {
            // Coordinates belong to the graphic announced last, and 13 is the length of
            // "coordinates: ". Such a line before any graphic is ignored.
            out.back().points = ListedPoints(line.substr(c + 13));
        }
    }
    return out;
}

std::vector<SPsPoint> ListedAnchors(const std::string& listing) {
    std::vector<SPsPoint> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (const size_t a = line.find("anchor point: "); a != std::string::npos) {
            // Takes what stands between "anchor point: ", 14 characters, and " units". A line that
            // does not give exactly one pair adds nothing, so the caller's check of the number of
            // anchors notices it.
            const std::vector<SPsPoint> p = ListedPoints(line.substr(a + 14, line.find(" units") - a - 14));
            if (p.size() == 1) out.push_back(p.front());
        }
    return out;
}

// A tile of the image with one object of every kind, drawn by the user's
// tools' own geometry: ruler, angle, Cobb angle, free-hand outline, pointer,
// area oval, round area (a circle), light oval, spine label and the
// obstetric lengths and circumferences.
TEST(PresentationStateObjects, EveryKindIsWrittenAsGraphicAndTextObjectsThatOthersReadWhereTheViewerDrawsThem) {
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    FakeTileHost host;
    render_test::CTestHost imaging;
    // The host is a local object registered by its address. It stays registered until the inner
    // block has closed, and with that the tile, the panel and the image have gone while it is
    // still there.
    SetImagingHost(&imaging);
    CObjectsLayers layers;
    CObjectsSetFactory factory;
    // The order is part of the test: entry i describes the object created as number i below, and
    // the writer is expected to keep the same order. A new kind needs its entry and its creation
    // at the same place.
    const SObjectsCase cases[] = {
        {"ruler", kAnnRuler, {"POLYLINE"}},
        {"angle", kAnnAngle, {"POLYLINE"}},
        {"Cobb angle", kAnnCobbAngle, {"POLYLINE", "POLYLINE"}},
        {"free-hand outline", kAnnFree, {"POLYLINE"}},
        {"pointer", kAnnPointer, {"POLYLINE", "POLYLINE"}},
        {"area oval", kAnnArea, {"ELLIPSE"}},
        {"round area", kAnnArea, {"CIRCLE"}},
        {"light oval", kAnnLight, {"ELLIPSE"}},
        {"spine label", kAnnSpineLabel, {"POINT"}},
        {"biparietal diameter", kObBpd, {"POLYLINE"}},
        {"head circumference", kObHc, {"ELLIPSE"}},
    };
    {
        TestImage image = MakeImage(SImageShape(kObjW, kObjH, 0.5, 0.5));
        // The pattern never goes above 63, so the image is dark all over, and the bright yellow of
        // the objects differs from it wherever they are drawn.
        AttachPattern(*image, kObjW, kObjH, [](int x, int y) { return uint8_t((x * 3 + y) % 64); });
        CImagePanel panel;
        panel.m_rcClient = RECT{0, 0, kObjW * 2, kObjH * 2};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        panel.m_nDisplayState = 3;
        auto owned = std::make_unique<CTileImg>();
        // The reference is taken before the pointer moves to the panel. Moving a unique_ptr does
        // not move the tile itself, so the reference stays good for as long as the panel keeps the
        // tile.
        CTileImg& tile = *owned;
        tile.AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
        int changed = 0;
        // A fixed zoom and an origin at 0 make the mapping from image to screen known: image pixel
        // (10, 10) starts at screen pixel (20, 20). The comparison of pictures depends on both.
        tile.SetZoom(CTileImg::kZoomExplicit, 2.0, 2.0, changed, false, true, 0);
        tile.SetOrigin(POINT{0, 0}, changed, false);
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        ASSERT_NE(set, nullptr);
        const SIZE size{kObjW, kObjH};
        const COLORREF colour = RGB(255, 255, 0);
        std::vector<CAnnotation*> made;
        // Checks with EXPECT because the lambda returns a value and a fatal assertion would need a
        // void function. Null is stored too, so that positions in the list still match the cases;
        // the loop after the creations stops the test on it.
        auto create = [&](int kind, POINT at) {
            CAnnotation* object = set->CreateAnnotation(kind, at, colour, size, 0, nullptr);
            EXPECT_NE(object, nullptr) << kind;
            made.push_back(object);
            return object;
        };
        // Each object in a place of its own.
        if (auto* ruler = static_cast<CAnnRuler*>(create(kAnnRuler, POINT{10, 10}))) {
            ruler->SetPoint1(POINT{10, 10});
            ruler->SetSecondPoint(POINT{60, 10});
        }
        if (auto* angle = static_cast<CAnnAngle*>(create(kAnnAngle, POINT{100, 30})))
            angle->SetArms(POINT{100, 30}, POINT{140, 30}, POINT{120, 5});
        if (auto* cobb = static_cast<CAnnCOBBAngle*>(create(kAnnCobbAngle, POINT{150, 60}))) {
            cobb->SetLine1(POINT{120, 55});
            cobb->SetLine2(POINT{125, 90});
        }
        if (auto* free = static_cast<CAnnFree*>(create(kAnnFree, POINT{20, 40})))
            free->SetPoints({POINT{20, 40}, POINT{50, 40}, POINT{50, 70}, POINT{20, 70}});
        if (auto* pointer = static_cast<CAnnPointer*>(create(kAnnPointer, POINT{80, 80}))) pointer->SetText("look");
        if (auto* oval = static_cast<CAnnOval*>(create(kAnnArea, POINT{40, 110}))) oval->SetRadii(POINT{20, 10});
        // The same kind as the oval before it. Only the equal radii, 12 and 12 against 20 and 10,
        // make the writer choose CIRCLE instead of ELLIPSE.
        if (auto* round = static_cast<CAnnOval*>(create(kAnnArea, POINT{90, 130}))) round->SetRadii(POINT{12, 12});
        if (auto* light = static_cast<CAnnOval*>(create(kAnnLight, POINT{140, 125}))) {
            light->SetRadii(POINT{15, 8});
            // Turned, the axis ends no longer lie on the row and column of the centre. If the
            // written points left the rotation out, they would miss the outline that the viewer
            // draws.
            light->SetRotation(30);
        }
        if (auto* label = static_cast<CAnnSpnLabel*>(create(kAnnSpineLabel, POINT{180, 20}))) {
            label->SetText("L3");
            label->SetPropagated();
        }
        // The obstetric length is handled as a ruler and the circumference as an oval. These casts
        // are unchecked, so each has to name the class that the set makes for its kind.
        if (auto* bpd = static_cast<CAnnRuler*>(create(kObBpd, POINT{150, 140}))) {
            bpd->SetPoint1(POINT{150, 140});
            bpd->SetSecondPoint(POINT{190, 150});
        }
        if (auto* hc = static_cast<CAnnOval*>(create(kObHc, POINT{175, 95}))) hc->SetRadii(POINT{18, 14});
        ASSERT_EQ(made.size(), std::size(cases));
        for (CAnnotation* object : made) {
            ASSERT_NE(object, nullptr);
            // Creation is ended and the value measured before any picture or figure is taken, as
            // the value is drawn and written as text.
            object->EndCreation();
            object->UpdateMeasurement();
        }

        // The viewer's picture of the tile with and without its objects.
        const SIZE view = tile.m_sizeView;
        // Both bitmaps are rendered alike and only the second then gets the overlay, so the image
        // cancels out and each differing pixel comes from the annotations.
        SOffscreenBitmap plain, drawn;
        ASSERT_TRUE(tile.Render(plain, RECT{0, 0, view.cx, view.cy}));
        ASSERT_TRUE(tile.Render(drawn, RECT{0, 0, view.cx, view.cy}));
        tile.DrawOverlayLayer(drawn, tile.m_ptOrigin, tile.m_sizeDisplayed, view, 129, 1, 1.0, 0);

        // The figure the state is made of, and the objects it carries.
        CFigureData figure(image.get());
        ASSERT_TRUE(figure.CopyFromTile(tile, 1));
        SPsFigureRecord written;
        ASSERT_TRUE(RecordFromFigure(figure, written));
        // Running positions in the written lists. Each annotation takes as many graphics as its
        // case has types, and one text: the Cobb angle, third in the list, takes graphics 2 and 3
        // but text 2.
        size_t g = 0, t = 0;
        for (size_t i = 0; i < made.size(); ++i) {
            const SObjectsCase& c = cases[i];
            for (const std::string& type : c.types) {
                ASSERT_LT(g, written.graphics.size()) << c.what;
                const SPsGraphicObject& object = written.graphics[g++];
                EXPECT_EQ(object.type, type) << c.what;
                EXPECT_EQ(object.layer, 0) << c.what;
                EXPECT_EQ(object.units, kPsPixel) << c.what;
                // Where the viewer draws the object: every point of a line
                // or a point, the perimeter point of a circle, the axis ends
                // of an ellipse.
                for (size_t k = type == "CIRCLE" ? 1 : 0; k < object.points.size(); ++k)
                    EXPECT_TRUE(DrawnNear(plain, drawn, tile, object.points[k]))
                        << c.what << " point " << k << " (" << object.points[k].x << ", " << object.points[k].y
                        << ") is not drawn by the viewer";
            }
            ASSERT_LT(t, written.texts.size()) << c.what << ": its value or label";
            const SPsTextObject& text = written.texts[t++];
            // The spine label shows the text it was given, while the other kinds are compared with
            // the text of their value.
            const std::string shown = made[i]->GetKind() == kAnnSpineLabel
                                          ? static_cast<CAnnSpnLabel*>(made[i])->GetText()
                                          : made[i]->ValueText();
            EXPECT_FALSE(shown.empty()) << c.what;
            // Line by line, without the blanks that end a line.
            std::string expected;
            auto endLine = [&] {
                while (!expected.empty() && expected.back() == ' ') expected.pop_back();
            };
            // Blanks are cut at a line break and at the end, never inside a line, and the break
            // becomes CR LF: "12 mm \n3 " turns into "12 mm\r\n3". The cut comes before the break
            // is added, since afterwards the blank would no longer be last.
            for (char ch : shown) {
                if (ch == '\n') endLine(), expected += "\r\n";
                else expected += ch;
            }
            endLine();
            EXPECT_EQ(text.text, expected) << c.what;
            EXPECT_EQ(text.layer, 1) << c.what;
            EXPECT_TRUE(text.hasAnchor && text.anchorVisible) << c.what;
            EXPECT_TRUE(text.hasBox) << c.what;
            EXPECT_TRUE(DrawnNear(plain, drawn, tile, text.anchor))
                << c.what << ": the anchor (" << text.anchor.x << ", " << text.anchor.y << ") is on the object";
        }
        // The counters must end at the sizes of the lists, 13 graphics and 11 texts. Otherwise the
        // writer has added objects that no case accounts for.
        EXPECT_EQ(g, written.graphics.size());
        EXPECT_EQ(t, written.texts.size());

        // The state's object.
        SPresentationRecord record;
        record.name = "EVERY KIND";
        record.figureLists.push_back({written});
        DcmFileFormat imageFile = ObjectsImage(written.sopClassUid, written.sopInstanceUid);
        SPsWriteOptions options;
        options.label = "#001 EVERY KIND";
        std::string why;
        // The callback lends the image's dataset, so the image file has to stay alive during the
        // call. On failure the result is null and the reason stands in the last argument.
        auto file = WritePresentationState(
            record, [&](const SPsFigureRecord&) -> DcmItem* { return imageFile.getDataset(); }, options, why);
        ASSERT_TRUE(file) << why;
        DcmDataset& d = *file->getDataset();

        // Read back by the standard modules alone (as from another system):
        // the same objects. The private text goes first so that our reader
        // takes the graphic annotations.
        DcmDataset standard(d);
        {
            // Works on a copy, because the state itself is still needed with its private text for
            // the toolkit and the tools further down.
            CQVPrivateBlock block(&standard);
            ASSERT_TRUE(block.ReservePrivateBlock());
            DcmElement* text = block.RemoveElement(0x94);
            ASSERT_NE(text, nullptr) << "the state carries its private text";
            // RemoveElement hands the element over to the caller, so it has to be deleted here.
            delete text;
        }
        {
            SPresentationRecord back;
            std::string error;
            ASSERT_TRUE(ReadPresentationState(standard, back, error)) << error;
            ASSERT_EQ(back.FigureCount(), 1u);
            const SPsFigureRecord& f = back.figureLists.front().front();
            EXPECT_TRUE(f.figureText.empty());
            // Whole objects are compared here, whereas the texts below are compared by chosen
            // fields. The loop stops at the shorter list, so a wrong count is reported without
            // reading past an end.
            EXPECT_EQ(f.graphics, written.graphics);
            EXPECT_EQ(f.texts.size(), written.texts.size());
            for (size_t i = 0; i < std::min(f.texts.size(), written.texts.size()); ++i) {
                EXPECT_EQ(f.texts[i].text, written.texts[i].text) << i;
                EXPECT_EQ(f.texts[i].anchor, written.texts[i].anchor) << i;
                EXPECT_EQ(f.texts[i].layer, written.texts[i].layer) << i;
                EXPECT_EQ(f.texts[i].boxTopLeft, written.texts[i].boxTopLeft) << i;
                EXPECT_EQ(f.texts[i].boxBottomRight, written.texts[i].boxBottomRight) << i;
            }
        }

        // DCMTK's presentation-state reader finds each object at its points
        // on the layers named, each text at its anchor.
        std::vector<std::string> texts;
        std::vector<SPsPoint> anchors;
        const std::vector<SToolkitObject> toolkit = ToolkitGraphics(d, *imageFile.getDataset(), texts, anchors);
        ASSERT_EQ(toolkit.size(), written.graphics.size());
        for (size_t i = 0; i < toolkit.size(); ++i) {
            EXPECT_EQ(toolkit[i].type, written.graphics[i].type) << i;
            // Exact equality is possible because Graphic Data holds 32-bit floats and nothing on
            // this way turns the numbers into decimal text.
            EXPECT_EQ(toolkit[i].points, written.graphics[i].points) << i;
            EXPECT_EQ(toolkit[i].layer, "LAYER0") << i;
        }
        ASSERT_EQ(texts.size(), written.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], written.texts[i].text) << i;
            EXPECT_EQ(anchors[i], written.texts[i].anchor) << i;
        }

        // The checks so far need no program besides this one. From here on files and tools are
        // used, and without the checker the test is reported as skipped, even though the part
        // above has passed.
        if (!ObjectsHave("dcmpschk")) GTEST_SKIP() << "dcmpschk is not installed";
        const fs::path folder = fs::temp_directory_path() / ("qv_ps_objects_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const fs::path path = folder / "ps.dcm";
        const fs::path imagePath = folder / "image.dcm";
        ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        ASSERT_TRUE(imageFile.saveFile(imagePath.c_str(), EXS_LittleEndianExplicit).good());
        const std::string check = ObjectsTool("dcmpschk " + path.string());
        // The search minds upper and lower case, hence the two spellings. The exit status is not
        // kept, so the text is the only sign of a complaint.
        EXPECT_EQ(check.find("Error"), std::string::npos) << check;
        EXPECT_EQ(check.find("error"), std::string::npos) << check;
        if (ObjectsHave("dcmp2pgm")) {
            // DCMTK's renderer takes the state over the image.
            const fs::path pgm = folder / "out.pgm";
            // The option -v is needed for the listing parsed below, and -p names the state to
            // apply to the image.
            const std::string rendered =
                ObjectsTool("dcmp2pgm -v -p " + path.string() + " " + imagePath.string() + " " + pgm.string());
            EXPECT_TRUE(fs::exists(pgm)) << rendered;
            // DCMTK's programs begin their error messages with "E: ".
            EXPECT_EQ(rendered.find("E: "), std::string::npos) << rendered;
            // Its listing of what it applies: every graphic object with its
            // type and coordinates, and every text at its anchor.
            const std::vector<SToolkitObject> listed = ListedGraphics(rendered);
            ASSERT_EQ(listed.size(), written.graphics.size()) << rendered;
            for (size_t i = 0; i < listed.size(); ++i) {
                EXPECT_EQ(listed[i].type, written.graphics[i].type) << i;
                // Fatal, unlike the checks around it, because the loop after it uses one index for
                // both lists.
                ASSERT_EQ(listed[i].points.size(), written.graphics[i].points.size()) << i;
                for (size_t k = 0; k < listed[i].points.size(); ++k) {
                    // The listing has passed through decimal text, so the coordinates are compared
                    // within a hundredth of a pixel and not exactly.
                    EXPECT_NEAR(listed[i].points[k].x, written.graphics[i].points[k].x, 0.01) << i << " " << k;
                    EXPECT_NEAR(listed[i].points[k].y, written.graphics[i].points[k].y, 0.01) << i << " " << k;
                }
            }
            const std::vector<SPsPoint> listedAnchors = ListedAnchors(rendered);
            ASSERT_EQ(listedAnchors.size(), written.texts.size()) << rendered;
            for (size_t i = 0; i < listedAnchors.size(); ++i) {
                EXPECT_NEAR(listedAnchors[i].x, written.texts[i].anchor.x, 0.01) << i;
                EXPECT_NEAR(listedAnchors[i].y, written.texts[i].anchor.y, 0.01) << i;
            }
        }
        // Copying and removing report into this variable instead of throwing, and it is not
        // examined, so a missing out.pgm or a folder that stays behind does not fail the test.
        std::error_code ec;
        // Kept for a look when asked for.
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            for (const char* name : {"ps.dcm", "image.dcm", "out.pgm"})
                fs::copy_file(folder / name, fs::path(pictures) / (std::string("every-kind-") + name),
                              fs::copy_options::overwrite_existing, ec);
        fs::remove_all(folder, ec);
    }
    SetImagingHost(nullptr);
}

}  // namespace
