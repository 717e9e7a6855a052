// The plug-in API's image questions and pixel loans on image records made
// from DCMTK data sets: rates, precision and study-list numbers as tables;
// geometry read back as the data set gives it; a loan maps the pixel
// storage once and its release gives the mapping back, a loan that found
// no pixels needs no release, and loans left out end with the view
// session; the panel family and the window/level records answer neutrally
// without panels and leave short records untouched.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dicom/QVPrivateBlock.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/PixelImage.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/dicom/ImageTestDoubles.h"
#include "tests/dicom/WriterTestSupport.h"

namespace {

// Storage that counts its mappings, as the cache counts uses of a view.
class CCountingSource final : public IPixelSource {
public:
    explicit CCountingSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void AddRef() override { ++m_refs; }
    void Release() override {
        if (--m_refs == 0) delete this;
    }
    uint8_t* Map() override {
        ++maps;
        return m_bytes.data();
    }
    void Unmap() override { --maps; }
    int64_t GetDataSize() const override { return static_cast<int64_t>(m_bytes.size()); }
    std::atomic<int> maps{0};

private:
    ~CCountingSource() = default;
    std::atomic<int> m_refs{1};
    std::vector<uint8_t> m_bytes;
};

ImagePtr MrImage() {
    RegisterQVPrivateDictionary();
    DcmDataset ds;
    ds.putAndInsertString(DCM_SOPClassUID, UID_MRImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.9");
    ds.putAndInsertString(DCM_Modality, "MR");
    ds.putAndInsertUint16(DCM_Rows, 4);
    ds.putAndInsertUint16(DCM_Columns, 4);
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 12);
    ds.putAndInsertUint16(DCM_HighBit, 11);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertString(DCM_ImagePositionPatient, "-120.5\\-80\\33.25");
    ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\0\\-1");
    ds.putAndInsertString(DCM_PixelSpacing, "0.5\\0.75");
    PutPrivateRange(ds, 0, 4095);
    return ParseImage(ds);
}

class PluginApiImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        images["mr_1"] = mr.get();
        images["bare_1"] = bare.get();
        list.findImage = [this](const std::string& id) -> CDcvImage* {
            auto it = images.find(id);
            return it == images.end() ? nullptr : it->second;
        };
        CPluginList::SetCurrent(&list);
        // 4 x 4 16-bit values 0, 100, 200, ... over counted storage.
        std::vector<uint8_t> bytes(32);
        for (int i = 0; i < 16; ++i) {
            const uint16_t value = static_cast<uint16_t>(i * 100);
            std::memcpy(&bytes[size_t(i) * 2], &value, 2);
        }
        source = new CCountingSource(std::move(bytes));
        source->AddRef();  // the test's own count
        auto* image = new CDicomImageM16;
        image->SetSize(4, 4);
        image->SetPixelSource(source);
        pixels = new CDicomImagePixels(image);
        mr->AttachDicomImage(pixels);
    }
    void TearDown() override {
        ForgetPluginPixelLoans();
        mr->AttachDicomImage(nullptr);
        pixels->Release();
        source->Release();
        CPluginList::SetCurrent(nullptr);
    }

    ImagePtr mr = MrImage();
    ImagePtr bare = MrImage();
    std::map<std::string, CDcvImage*> images;
    CPluginList list;
    CCountingSource* source = nullptr;
    CDicomImagePixels* pixels = nullptr;
};

TEST(PluginApiImageRules, RatesPrecisionAndStudyListNumbers) {
    const struct {
        double percent, rate;
    } rates[] = {{100, 1.0}, {250, 1.0}, {0, 0.0}, {-5, 0.0}, {50, 0.5}, {99.5, 0.995}};
    for (const auto& c : rates) EXPECT_DOUBLE_EQ(PluginPercentToRate(c.percent), c.rate) << c.percent;

    const struct {
        double largest;
        int places;
    } precision[] = {{4095, 0}, {100, 0}, {99.9, 2}, {10, 2}, {1, 3}, {0.1, 4}, {0.05, 5}, {0.001, 6}, {0.0009, 7}, {-3, 7}};
    for (const auto& c : precision) EXPECT_EQ(PluginLightPrecision(c.largest), c.places) << c.largest;

    const struct {
        int n, kind, entry;
    } numbers[] = {{0, 0, 0},          {65535, 0, 65535}, {65536 * 99 + 2, 1, 2}, {65536 * 112 + 7, 3, 7},
                   {65536 * 5, 2, 0}, {-1, 2, 0xFFFF},   {65536, 2, 0}};
    for (const auto& c : numbers) {
        int entry = -1;
        EXPECT_EQ(PluginStudyListKind(c.n, entry), c.kind) << c.n;
        EXPECT_EQ(entry, c.entry) << c.n;
    }
}

TEST_F(PluginApiImagesTest, GeometryTypeAndUnitAsTheImageHasThem) {
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(QVImageGetQVPosition("mr_1", &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, -120.5);
    EXPECT_DOUBLE_EQ(y, -80.0);
    EXPECT_DOUBLE_EQ(z, 33.25);
    double forwarded[3] = {};
    EXPECT_TRUE(QVImageGetPosition("mr_1", &forwarded[0], &forwarded[1], &forwarded[2]));
    EXPECT_DOUBLE_EQ(forwarded[2], 33.25);
    double cosines[6] = {};
    ASSERT_TRUE(QVImageGetQVOrientation("mr_1", cosines));
    const double expected[6] = {1, 0, 0, 0, 0, -1};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(cosines[i], expected[i]) << i;
    double sx = 0, sy = 0;
    ASSERT_TRUE(QVImageGetQVPixelSpacing("mr_1", &sx, &sy));
    EXPECT_DOUBLE_EQ(sx, mr->GetPixelSpacingX());
    EXPECT_DOUBLE_EQ(sy, mr->GetPixelSpacingY());
    EXPECT_TRUE(QVImageGetPixelSpacing("mr_1", &sx, &sy));
    EXPECT_EQ(QVImageGetType("mr_1"), 1) << "16-bit grey";
    EXPECT_EQ(QVImageGetType("bare_1"), 0) << "no pixel object yet";

    // Unknown images and null outs write nothing.
    x = 7;
    EXPECT_FALSE(QVImageGetQVPosition("nothing_1", &x, &y, &z));
    EXPECT_FALSE(QVImageGetQVPosition("mr_1", nullptr, &y, &z));
    EXPECT_FALSE(QVImageGetQVOrientation("mr_1", nullptr));
    EXPECT_FALSE(QVImageGetQVPixelSpacing(nullptr, &sx, &sy));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(QVGetCompletionRate("nothing_1"), 0.0);
    EXPECT_EQ(QVIsLossless(nullptr), 0);
    QVPrioritizeImage("nothing_1");
    QVPrioritizeImage(nullptr);

    // The unit follows the setting.
    for (const bool cm : {false, true}) {
        list.measureInCentimetres = [cm] { return cm; };
        char* unit = QVGetMeasurementUnit();
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(unit, cm ? "cm" : "mm");
        QVFree(unit);
    }
}

// The compression rate is 1 over the ratio the transfer reported, 0 while
// none is known or it is not above 0; a state set through the API reaches
// the image, its tiles' flags follow, and state 2 shows the study panels
// again; unknown images change nothing.
TEST_F(PluginApiImagesTest, TheCompressionRateAndTheImageStateFollowTheRecord) {
    struct SRate {
        double ratio;
        double rate;
    } rates[] = {{-1.0, 0.0}, {0.0, 0.0}, {4.0, 0.25}, {1.0, 1.0}, {0.5, 2.0}};
    EXPECT_EQ(QVGetCompressionRate("mr_1"), 0.0) << "no transfer yet";
    for (const SRate& r : rates) {
        mr->UpdateDisplayName(0, r.ratio, "Raw", 0);
        EXPECT_DOUBLE_EQ(QVGetCompressionRate("mr_1"), r.rate) << r.ratio;
    }
    EXPECT_EQ(QVGetCompressionRate("nothing_1"), 0.0);
    EXPECT_EQ(QVGetCompressionRate(nullptr), 0.0);

    int refreshes = 0;
    list.refreshStudyPanels = [&] { ++refreshes; };
    FakeView view;
    mr->AddView(&view);
    QVRefreshImageState("mr_1", 1);
    EXPECT_EQ(mr->GetImageState(), 1);
    EXPECT_EQ(view.stateFlags, 0x30);
    EXPECT_EQ(view.invalidated, 1);
    EXPECT_EQ(refreshes, 0);
    QVRefreshImageState("mr_1", 2);
    EXPECT_EQ(view.stateFlags, 0);
    EXPECT_EQ(refreshes, 1) << "state 2 shows the study panels again";
    QVRefreshImageState("nothing_1", 2);
    QVRefreshImageState(nullptr, 3);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(mr->GetImageState(), 2);
    mr->RemoveView(&view);
    list.refreshStudyPanels = nullptr;
}

// Image-done functions: a complete image's runs at once; a downloading
// image's waits for its pump's end (its completion, or the pump letting go
// of it without one) and then runs once in the list's idle time; a removed
// record and one of an ended session never run.
std::vector<std::string> g_done;
void Done(const char* imageId) { g_done.emplace_back(imageId ? imageId : "(null)"); }

TEST_F(PluginApiImagesTest, ImageDoneFunctionsRunOnceWhenTheDownloadEnds) {
    g_done.clear();
    EXPECT_EQ(QVAddImageDoneCallback("mr_1", Done), nullptr) << "no download under way";
    EXPECT_EQ(g_done, std::vector<std::string>{"mr_1"});
    EXPECT_EQ(QVAddImageDoneCallback("nothing_1", Done), nullptr);
    EXPECT_EQ(QVAddImageDoneCallback("mr_1", nullptr), nullptr);
    g_done.clear();

    FakePump pump;
    mr->SetPump(&pump, false);
    void* completed = QVAddImageDoneCallback("mr_1", Done);
    void* dropped = QVAddImageDoneCallback("mr_1", Done);
    void* removed = QVAddImageDoneCallback("mr_1", Done);
    ASSERT_TRUE(completed && dropped && removed);
    ASSERT_EQ(pump.callbacks.size(), 3u);
    EXPECT_EQ(PluginImageDoneCallbackCount(), 3u);
    EXPECT_TRUE(QVRemoveImageDoneCallback("mr_1", removed));
    EXPECT_EQ(pump.callbacks.size(), 2u) << "handed back to the pump";
    EXPECT_FALSE(QVRemoveImageDoneCallback("nothing_1", completed));
    list.IdleAll();
    EXPECT_TRUE(g_done.empty()) << "nothing ended yet";
    // The pump completes the first; it keeps the second and lets it go.
    IImagePumpCallback* first = pump.callbacks[0];
    IImagePumpCallback* second = pump.callbacks[1];
    second->AddRef();  // the pump's count
    first->OnPumpCompleted();
    second->Release();
    list.IdleAll();
    EXPECT_EQ(g_done, (std::vector<std::string>{"mr_1", "mr_1"}));
    list.IdleAll();
    EXPECT_EQ(g_done.size(), 2u) << "each once";
    EXPECT_EQ(PluginImageDoneCallbackCount(), 0u);
    EXPECT_TRUE(QVRemoveImageDoneCallback("mr_1", completed)) << "a record that ran is passed over";

    // The session's end forgets a waiting record.
    g_done.clear();
    pump.callbacks.clear();
    ASSERT_NE(QVAddImageDoneCallback("mr_1", Done), nullptr);
    list.CloseViewSession("session");
    EXPECT_EQ(PluginImageDoneCallbackCount(), 0u);
    list.IdleAll();
    EXPECT_TRUE(g_done.empty());
    mr->ClearPump(false);
}

// The exports belong to the user-interface thread (where the list was
// installed): from another thread they answer neutrally, write nothing and
// lend nothing; on the installing thread they answer again.
TEST_F(PluginApiImagesTest, CallsFromAnotherThreadAnswerNeutrally) {
    double x = 7, y = 7, z = 7;
    int position = -1, type = -1;
    void* lent = reinterpret_cast<void*>(1);
    std::thread other([&] {
        position = QVImageGetQVPosition("mr_1", &x, &y, &z);
        type = QVImageGetType("mr_1");
        lent = QVLockImageData("mr_1");
        position += QVImageGetQVPosition("mr_1", &x, &y, &z);  // a second call, named once in the log
    });
    other.join();
    EXPECT_EQ(position, 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(lent, nullptr);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(source->maps.load(), 0);
    EXPECT_EQ(PluginPixelLoanCount(), 0u);
    EXPECT_EQ(QVImageGetQVPosition("mr_1", &x, &y, &z), 1);
    EXPECT_EQ(QVImageGetType("mr_1"), 1);
}

TEST_F(PluginApiImagesTest, ALoanMapsTheStorageOnceAndItsReleaseGivesItBack) {
    ASSERT_EQ(source->maps.load(), 0);
    auto* first = static_cast<const uint16_t*>(QVLockImageData("mr_1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(source->maps.load(), 1) << "one use of the mapping";
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[5], 500);
    EXPECT_EQ(first[15], 1500);
    auto* second = static_cast<const uint16_t*>(QVLockImageData("mr_1"));
    EXPECT_EQ(second, first) << "a second loan shares the mapping";
    EXPECT_EQ(PluginPixelLoanCount(), 2u);
    QVReleaseImageData("mr_1");
    EXPECT_EQ(source->maps.load(), 1) << "still lent once";
    QVReleaseImageData("mr_1");
    EXPECT_EQ(source->maps.load(), 0) << "the mapping given back";
    EXPECT_EQ(PluginPixelLoanCount(), 0u);
    // Releases without a loan, and loans that find nothing, change nothing.
    QVReleaseImageData("mr_1");
    QVReleaseImageData(nullptr);
    EXPECT_EQ(QVLockImageData("bare_1"), nullptr);
    EXPECT_EQ(QVLockImageData("nothing_1"), nullptr);
    EXPECT_EQ(QVLockImageData(nullptr), nullptr);
    EXPECT_EQ(source->maps.load(), 0);
    EXPECT_EQ(PluginPixelLoanCount(), 0u);
    // A loan left out ends with the view session.
    ASSERT_NE(QVLockImageData("mr_1"), nullptr);
    EXPECT_EQ(source->maps.load(), 1);
    list.CloseViewSession("session");
    EXPECT_EQ(source->maps.load(), 0);
    EXPECT_EQ(PluginPixelLoanCount(), 0u);
}

TEST_F(PluginApiImagesTest, PanelsAndRecordsAnswerNeutrallyWithoutPanels) {
    int bogus = 0;
    EXPECT_EQ(QVGetActiveImagePanel(), nullptr);
    EXPECT_EQ(QVGetViewCount(&bogus), 0);
    EXPECT_EQ(QVGetView(&bogus, 0), nullptr);
    EXPECT_EQ(QVGetImagePanelOfView(&bogus), nullptr);
    EXPECT_EQ(QVGetPlaceOfImagePanel(&bogus), nullptr);
    EXPECT_EQ(QVGetActiveView(&bogus), 0);
    EXPECT_EQ(QVGetImageID(&bogus), nullptr);
    EXPECT_EQ(QVGetOrientation(nullptr), 0);
    QVSetActiveView(&bogus, 2, 1);
    QVImagePanelSetWindowLevel(&bogus, 400, 40);
    QVImagePanelSetWindowLevelDouble(nullptr, 400, 40);
    QVRefreshToolbars();

    // A record one byte short stays as it was; a whole one is cleared
    // (the preset name kept) when its view is unknown.
    SPluginWindowLevel shortRecord;
    shortRecord.size = 1055;
    shortRecord.width = 77;
    std::strcpy(shortRecord.presetName, "mine");
    QVGetWindowLevel(&bogus, &shortRecord);
    QVGetDefaultWindowLevel("mr_1", &shortRecord);
    EXPECT_EQ(shortRecord.width, 77);
    SPluginWindowLevel record;
    record.width = 77;
    record.seriesLargest = 9;
    std::strcpy(record.presetName, "mine");
    QVGetWindowLevel(&bogus, &record);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.seriesLargest, 0);
    EXPECT_STREQ(record.presetName, "mine");
    SPluginWindowLevelDouble shortDouble;
    shortDouble.size = 1087;
    shortDouble.seriesStep = 5;
    QVGetWindowLevelDouble(&bogus, &shortDouble);
    EXPECT_EQ(shortDouble.seriesStep, 5);
    SPluginWindowLevelDouble whole;
    whole.seriesStep = 5;
    QVGetWindowLevelDouble(&bogus, &whole);
    EXPECT_EQ(whole.seriesStep, 1.0) << "the step factor is 1 before anything else";
    QVGetWindowLevel(&bogus, nullptr);
    SPluginZoom zoom;
    zoom.zoomX = 3;
    QVGetZoomFactor(&bogus, &zoom);
    EXPECT_EQ(zoom.zoomX, 3);
}

TEST_F(PluginApiImagesTest, TheDefaultWindowIsTheImagesInitialPresetWithItsSeriesRange) {
    CLightSetting* initial = mr->FindLightSetting("Initial");
    ASSERT_NE(initial, nullptr) << "every image has its Initial preset";
    SPluginWindowLevelDouble record;
    record.inverted = 3;
    QVGetDefaultWindowLevelDouble("mr_1", &record);
    EXPECT_DOUBLE_EQ(record.width, initial->width);
    EXPECT_DOUBLE_EQ(record.level, initial->centre);
    EXPECT_EQ(record.inverted, 0);
    EXPECT_STREQ(record.presetName, initial->name.c_str());
    SPluginWindowLevel ints;
    QVGetDefaultWindowLevel("mr_1", &ints);
    EXPECT_EQ(ints.width, static_cast<int32_t>(initial->width));
    EXPECT_EQ(ints.level, static_cast<int32_t>(initial->centre));
}

}  // namespace
