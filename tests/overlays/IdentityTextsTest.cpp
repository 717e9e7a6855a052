// With the patient's identity hidden, every element that names the patient
// shows nothing: name, ID, birth date, other IDs and the accession number;
// other elements and an element present without a value behave as shown.
// A figure outside a tile shows its own window, zoom and completion.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/LightSetting.h"
#include "overlays/OverlayTags.h"
#include "tests/dicom/ImageTestDoubles.h"

namespace {

TEST(OverlayIdentityTexts, HiddenIdentityHidesEveryPatientIdentifyingElement) {
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    ds.putAndInsertString(DCM_PatientName, "QV^Sample");
    ds.putAndInsertString(DCM_PatientID, "QV-0001");
    ds.putAndInsertString(DCM_PatientBirthDate, "19700101");
    ds.putAndInsertString(DcmTagKey(0x0010, 0x1000), "OLD-7");  // Other Patient IDs (retired)
    ds.putAndInsertString(DCM_AccessionNumber, "ACC-42");
    ds.putAndInsertString(DCM_StudyDescription, "Chest");
    ds.insertEmptyElement(DCM_SeriesDescription);
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "identity");
    ImagePtr image = NewImage();
    image->SetFileHolder(holder);
    STagTextContext context;
    context.image = image.get();

    struct SCase {
        uint16_t group, element;
        const char* shown;  // with identity shown
        bool identifying;
    };
    const SCase cases[] = {
        {0x0010, 0x0010, "QV^Sample", true}, {0x0010, 0x0020, "QV-0001", true},
        {0x0010, 0x0030, "19700101", true},  {0x0010, 0x1000, "OLD-7", true},
        {0x0008, 0x0050, "ACC-42", true},    {0x0008, 0x1030, "Chest", false},
        {0x0008, 0x103E, "", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "," + std::to_string(c.element));
        CDicomTag tag(c.group, c.element);
        std::string shown, hidden;
        tag.GetText(true, context, shown, nullptr);
        tag.GetText(false, context, hidden, nullptr);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(hidden, c.identifying ? "" : c.shown);
    }
}

// A figure drawn outside a tile shows its own window, zoom and completion;
// without a tile or a figure the live values stay empty.
TEST(OverlayFigureTexts, AFigureShowsItsWindowZoomAndCompletion) {
    ImagePtr image = NewImage();
    CLightSetting light;
    light.width = 300, light.centre = 40;
    struct SCase {
        const CLightSetting* light;
        bool complete;
        const char *window, *level, *zoom, *completion;
    } cases[] = {
        {&light, true, "300", "40", "1 : 2", "100%"},
        {nullptr, false, "", "", "", "0%"},
    };
    for (const SCase& c : cases) {
        STagTextContext context;
        context.image = image.get();
        context.figureLight = c.light;
        context.figureComplete = c.complete;
        context.zoomX = context.zoomY = 0.5;
        std::string window, level, zoom, completion;
        CTagString(kTagWindow).GetText(true, context, window, nullptr);
        CTagString(kTagLevel).GetText(true, context, level, nullptr);
        CTagString(kTagZoom).GetText(true, context, zoom, nullptr);
        CTagString(kTagCompletion).GetText(true, context, completion, nullptr);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(zoom, c.zoom);
        EXPECT_EQ(completion, c.completion);
    }
}

}  // namespace
