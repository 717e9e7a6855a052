// Received objects imported through a pump into a study set: the sample study
// end to end, and objects with faults, each named by the fault it pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "DicomTestSupport.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/ImportMessages.h"
#include "dicom/PSData.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudyReport.h"
#include "dicom/StudySet.h"
#include "dicom/TagText.h"
#include "dicom/StudyModelServices.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty path when mkdtemp fails, so the callers assert on that before they write
// anything. mkdtemp replaces the six X in place, which is why the pattern is a std::string and not
// a literal. The returned pointer points into that string, so the path is built from it before the
// string goes away.
fs::path MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qv-import-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? fs::path(made) : fs::path();
}

// A small valid image object; callers change it to make their fault.
std::unique_ptr<DcmFileFormat> MakeImage(const char* sopClass, const char* modality, Uint16 rows = 8,
                                         Uint16 columns = 8) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* d = file->getDataset();
    d->putAndInsertString(DCM_SOPClassUID, sopClass);
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.99.1");
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1217.99");
    d->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.1217.99.2");
    d->putAndInsertString(DCM_SeriesNumber, "3");
    d->putAndInsertString(DCM_InstanceNumber, "1");
    // A null modality leaves the element out altogether, which is not the same as an empty
    // Modality.
    if (modality) d->putAndInsertString(DCM_Modality, modality);
    d->putAndInsertUint16(DCM_Rows, rows);
    d->putAndInsertUint16(DCM_Columns, columns);
    d->putAndInsertUint16(DCM_BitsAllocated, 16);
    // Twelve bits are stored in sixteen, with the high bit at 11, so pixel values have to stay
    // within 0 to 4095.
    d->putAndInsertUint16(DCM_BitsStored, 12);
    d->putAndInsertUint16(DCM_HighBit, 11);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    std::vector<Uint16> pixels(size_t(rows) * columns);
    // The ramp wraps at 4096 to stay inside the twelve stored bits. Pixel 63 of the 8 x 8 image
    // gets 819; in a 64 x 64 image pixel 315 gets 4095 and pixel 316, at 4108, wraps to 12.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Uint16(i * 13 % 4096);
    d->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    return file;
}

// Writes the object into memory as explicit VR little endian with explicit lengths, the form in
// which the tests hand it to an import. The write has to fit the 1 MiB buffer in one go; the
// largest image made here has 64 x 64 x 2 = 8192 bytes of pixels. A larger object would fail the
// status check.
std::vector<uint8_t> ToBytes(DcmFileFormat& file) {
    std::vector<uint8_t> bytes(1 << 20);
    DcmOutputBufferStream stream(bytes.data(), bytes.size());
    // DCMTK keeps its write progress inside the object, so each write stands between transferInit
    // and transferEnd.
    file.transferInit();
    const OFCondition status = file.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
    file.transferEnd();
    EXPECT_TRUE(status.good()) << status.text();
    void* data = nullptr;
    offile_off_t length = 0;
    // flushBuffer reports how many bytes were written. The vector is cut to that length, as
    // otherwise the import would see the unused rest of the buffer as part of the object.
    stream.flushBuffer(data, length);
    bytes.resize(size_t(length));
    return bytes;
}

// Base of the import tests: one pump that files into one study set, both new for each test. The
// pump is given a pointer to the fixture's document, so it is released before the document is
// cleared. Settings set by a test are process-wide and are taken back in TearDown, so they do not
// reach the next test.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only fatal DCMTK messages are logged, since the faulty objects would otherwise fill the
        // test output with expected warnings and errors.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
        pump = new CDicomPump();
        pump->document = &document;
    }
    void TearDown() override {
        pump->Release();
        document.Clear();
        SetDicomImportSettings(nullptr);
    }

    // Imports one object from memory and returns the result code, 0 for success. The import object
    // ends with the call, so tests that look at its info or holder build their own. The name
    // "object" set here is the text the refusal tests look for at the start of a message.
    int32_t Import(const std::vector<uint8_t>& bytes, char mode = 0, int32_t psKind = 1) {
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), mode);
        import.objectName = "object";
        return import.ImportDicomObject(psKind);
    }
    // Imports from a path: the data pointer is null and the length 0, and sourcePath takes their
    // place. With neither bytes nor path the result is kNoSource.
    int32_t ImportFile(const std::string& path) {
        CDicomObjectImport import(pump, nullptr, 0, 0);
        import.sourcePath = path;
        import.objectName = fs::path(path).filename().string();
        return import.ImportDicomObject(1);
    }

    // Counts image records of the real series. Virtual groups are left out because they show
    // images that also belong to a series, and those would be counted twice.
    int32_t ImageCount() {
        int32_t count = 0;
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups())
                if (!group->IsVirtual()) count += group->GetImageCount();
        return count;
    }

    CStudySet document;
    CDicomPump* pump = nullptr;
};

TEST_F(ImportTest, SampleStudyBecomesOneStudyWithItsSeriesAndThePresentationStateGroup) {
    const fs::path folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const SSampleStudy sample = WriteSampleStudy(folder.string());
    ASSERT_EQ(sample.error, "");

    std::vector<SSampleFile> files = sample.files;
    // Sorting by path gives the objects a fixed order of arrival, independent of the order in
    // which the sample writer lists them.
    std::sort(files.begin(), files.end(), [](const SSampleFile& a, const SSampleFile& b) { return a.path < b.path; });
    std::map<std::string, int> imagesOfSeries;
    std::string prReferenced;
    for (const SSampleFile& file : files) {
        EXPECT_EQ(ImportFile((folder / file.path).string()), 0) << file.path;
        // A multi-frame object gives one image record a frame.
        if (file.modality != "SR" && file.modality != "PR") imagesOfSeries[file.seriesInstanceUID] += file.modality == "XA" ? 24 : 1;
    }

    // All series of the sample carry one study, so a second entry would mean that an object was
    // filed apart from the rest.
    ASSERT_EQ(document.Studies().size(), 1u);
    CDcvStudy* study = document.Studies().front();
    int real = 0;
    CDcvGroup* psGroup = nullptr;
    for (CDcvGroup* group : study->Groups()) {
        if (group->IsVirtual()) {
            // The presentation state group is remembered for the checks below. A second virtual
            // group fails here, and the later one would replace the first.
            EXPECT_EQ(psGroup, nullptr) << "one virtual group";
            psGroup = group;
            continue;
        }
        ++real;
        // The lookup has to come before operator[], which would add an entry for an unknown series
        // and so change the number of series compared after the loop.
        ASSERT_TRUE(imagesOfSeries.count(group->seriesInstanceUid)) << group->seriesInstanceUid;
        EXPECT_EQ(group->GetImageCount(), imagesOfSeries[group->seriesInstanceUid]) << group->seriesInstanceUid;
    }
    // A series that got no group would leave this count below the number of series in the map.
    EXPECT_EQ(real, int(imagesOfSeries.size()));
    // The XA object of 24 frames is one object to the pump but 24 image records in the study, so
    // the two counts differ by 24 - 1 = 23.
    EXPECT_EQ(pump->imageCounter.load() + 23, ImageCount());  // the pump counts objects

    // The presentation state shows CT0020 in a group labelled with its number.
    const SSampleFile* ct20 = nullptr;
    for (const SSampleFile& file : files)
        if (file.path == "DICOM/CT/CT0020") ct20 = &file;
    ASSERT_NE(ct20, nullptr);
    ASSERT_NE(psGroup, nullptr);
    ASSERT_EQ(psGroup->GetImageCount(), 1);
    // The virtual group shows the image that the state references, found by its SOP Instance UID
    // and not by its place in the series.
    EXPECT_EQ(psGroup->GetImage(0)->GetSopInstanceUid(), ct20->sopInstanceUID);
    CPSData* state = study->FindPresentationState("LUNG_NODULE");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->label, psGroup->label);
    EXPECT_EQ(state->kind, 1);
    EXPECT_TRUE(state->IsComplete());
    // The study holds two states, yet just one of them is found for this image.
    EXPECT_EQ(study->FindPresentationStatesOfImage(psGroup->GetImage(0)).size(), 1u);
    // The CAD report became a presentation state of the study too.
    EXPECT_EQ(study->PresentationStates().size(), 2u);
    EXPECT_EQ(pump->LatestPresentationState(), study->PresentationStates().back());

    // Images keep their dataset: the tag reads work after the import is gone.
    CDcvImage* image = psGroup->GetImage(0);
    std::string modality;
    // The tag number is group 0008, element 0060, which is Modality.
    EXPECT_TRUE(image->GetTagString(0x00080060, modality));
    EXPECT_EQ(modality, "CT");

    std::error_code ec;
    // With an error code given, a failed clean-up does not throw and so does not fail the test.
    fs::remove_all(folder, ec);
}

// Objects with a fault: the result names it and nothing reaches the study.
TEST_F(ImportTest, FaultyObjectsGiveTheirCodeAndAddNothing) {
    // One faulty object with the code its import has to return. The fault text goes into the
    // trace, so a failing case can be told from the others in the loop.
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        int32_t result;
    };
    std::vector<Case> cases;
    cases.push_back({"no bytes at all", {}, CDicomObjectImport::kNoSource});
    // 300 bytes are enough to hold a 128-byte preamble and the DICM mark after it, so this is
    // refused for what it contains and not for being too short.
    cases.push_back({"bytes that are no DICOM", std::vector<uint8_t>(300, 0xAB), CDicomObjectImport::kHolderBad});
    {
        auto file = MakeImage(UID_CTImageStorage, "CT");
        std::vector<uint8_t> bytes = ToBytes(*file);
        bytes.resize(bytes.size() / 2);  // cut inside the pixel data
        cases.push_back({"object cut in the middle of its pixel data", bytes, CDicomObjectImport::kHolderBad});
    }
    {
        auto file = MakeImage(UID_CTImageStorage, "CT");
        file->getDataset()->findAndDeleteElement(DCM_SOPClassUID);
        cases.push_back({"no SOP Class UID", ToBytes(*file), CDicomObjectImport::kNoSopClass});
    }
    {
        auto file = MakeImage(UID_CTImageStorage, "CT", 64, 64);
        // Rows and Columns still claim 64 x 64 = 4096 pixels, or 8192 bytes, while the new pixel
        // data has 10 values, or 20 bytes. The object parses without a fault, so the refusal comes
        // later, when the frame is extracted.
        std::vector<Uint16> few(10, 1);
        file->getDataset()->putAndInsertUint16Array(DCM_PixelData, few.data(), few.size());
        cases.push_back({"pixel data shorter than one frame", ToBytes(*file), CDicomObjectImport::kExtractionFailed});
    }
    {
        auto file = MakeImage(UID_CTImageStorage, "CT");
        // The pixel data stays in place and just the row count is 0, so this pins the check of the
        // image size, not the one of the data length.
        file->getDataset()->putAndInsertUint16(DCM_Rows, 0);
        cases.push_back({"an image of no rows", ToBytes(*file), CDicomObjectImport::kExtractionFailed});
    }
    // The cases share one pump and one document, so the two checks after the loop cover what any
    // of them might have left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(Import(c.bytes), c.result);
    }
    EXPECT_TRUE(document.Studies().empty());
    EXPECT_EQ(pump->imageCounter.load(), 0);

    // Without a source, and without a pump the import only parses.
    CDicomObjectImport none(pump, nullptr, 0, 0);
    // A pump alone is not enough: null data and no sourcePath give the same code as an empty byte
    // vector.
    EXPECT_EQ(none.ImportDicomObject(1), CDicomObjectImport::kNoSource);
    auto file = MakeImage(UID_CTImageStorage, "CT");
    const std::vector<uint8_t> bytes = ToBytes(*file);
    // Without a pump the same valid object still parses and fills in info, but it has no way into
    // a study set, so the document stays empty although the result is 0.
    CDicomObjectImport alone(nullptr, bytes.data(), uint32_t(bytes.size()), 0);
    EXPECT_EQ(alone.ImportDicomObject(1), 0);
    EXPECT_EQ(alone.info.objectKind, 5);
    EXPECT_EQ(alone.info.frameCount, 1u);
    EXPECT_TRUE(document.Studies().empty());
}

// An import on a worker that meets a malformed object or another refusal
// ends with its code and tells the application why, once.
TEST_F(ImportTest, RefusalsReachTheApplicationWithTheirReason) {
    // Collects what the application would show to the user. PostImportMessage is called on the
    // importing thread, so the list is guarded by a mutex.
    struct Messages : IImportMessages {
        void PostImportMessage(const std::string& caption, const std::string& text) override {
            std::lock_guard<std::mutex> guard(lock);
            posted.emplace_back(caption, text);
        }
        std::mutex lock;
        std::vector<std::pair<std::string, std::string>> posted;
    } application;
    // Adds to the result code the caption the user sees and a part of the text. The text is
    // searched for that part, so the wording around it may change without breaking the test.
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        int32_t result;
        const char* caption;
        const char* said;
    };
    std::vector<Case> cases;
    // DCMTK throws on this object instead of returning a status. The exception has to be turned
    // into a result inside the import, since one that leaves the thread function would end the
    // whole process.
    cases.push_back({"record type that makes DCMTK throw", MalformedDirectoryRecordObject(),
                     CDicomObjectImport::kHolderBad, "Import failed", "malformed Directory Record Type (0004,1430)"});
    cases.push_back({"text", std::vector<uint8_t>(300, 'x'), CDicomObjectImport::kHolderBad, "Import failed",
                     "not a DICOM file"});
    {
        auto file = MakeImage(UID_CTImageStorage, "CT");
        file->getDataset()->findAndDeleteElement(DCM_SOPClassUID);
        cases.push_back({"no SOP Class UID", ToBytes(*file), CDicomObjectImport::kNoSopClass, "Import failed",
                         "SOP Class UID (0008,0016) missing"});
    }
    {
        auto file = MakeImage(UID_CTImageStorage, "CT", 64, 64);
        std::vector<Uint16> few(10, 1);
        file->getDataset()->putAndInsertUint16Array(DCM_PixelData, few.data(), few.size());
        cases.push_back({"short pixel data", ToBytes(*file), CDicomObjectImport::kExtractionFailed,
                         "Illegal pixel data", "shorter than one frame"});
    }
    SetImportMessages(&application);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The list is emptied for each case, so the size check below means one message per refusal
        // and not a running total.
        application.posted.clear();
        int32_t result = 0;
        // The import runs on a thread of its own. After join the result and the posted messages
        // can be read here without taking the lock.
        std::thread worker([&] { result = Import(c.bytes); });
        worker.join();
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(application.posted.size(), 1u);
        EXPECT_EQ(application.posted[0].first, c.caption);
        EXPECT_NE(application.posted[0].second.find(c.said), std::string::npos) << application.posted[0].second;
        // A pixel fault names the object (a file's name) before anything else.
        if (c.result == CDicomObjectImport::kExtractionFailed) {
            // rfind with position 0 tests whether the text starts with the prefix. This is the
            // objectName that Import sets, followed by an opening parenthesis.
            EXPECT_EQ(application.posted[0].second.rfind("object (", 0), 0u) << application.posted[0].second;
        }
    }
    {
        // Without a SOP Instance UID the name alone tells the user which file it was.
        auto file = MakeImage(UID_CTImageStorage, "CT", 64, 64);
        // The element stays in the dataset with an empty value. The pixel data is too short as
        // well, so the object is refused in any case.
        file->getDataset()->putAndInsertString(DCM_SOPInstanceUID, "");
        std::vector<Uint16> few(10, 1);
        file->getDataset()->putAndInsertUint16Array(DCM_PixelData, few.data(), few.size());
        application.posted.clear();
        int32_t result = 0;
        const std::vector<uint8_t> bytes = ToBytes(*file);
        std::thread worker([&] { result = Import(bytes); });
        worker.join();
        // Any refusal will do here, as the point of this case is the wording of the message and
        // not the code.
        EXPECT_NE(result, 0);
        ASSERT_FALSE(application.posted.empty());
        // The name is now followed by a colon, where the cases above have a parenthesis after it.
        EXPECT_EQ(application.posted.back().second.rfind("object: ", 0), 0u) << application.posted.back().second;
    }
    // The listener is registered by pointer and lives on this test's stack, so it has to be taken
    // off before the test ends.
    SetImportMessages(nullptr);
    EXPECT_TRUE(document.Studies().empty());
}

// A reply of a thousand damaged objects: the first few are said, each once,
// in the log and to the user; the rest are counted and said once as
// "... and N more" when the reply is in; then failures are said again.
TEST_F(ImportTest, ManyDamagedObjectsOfOneReplyAreSaidAFewTimesAndTheRestCountedOnce) {
    struct Messages : IImportMessages {
        void PostImportMessage(const std::string& caption, const std::string& text) override {
            std::lock_guard<std::mutex> guard(lock);
            posted.emplace_back(caption, text);
        }
        std::mutex lock;
        std::vector<std::pair<std::string, std::string>> posted;
    } application;
    std::mutex lock;
    std::vector<std::string> lines;
    // The sink gets every log line, so it keeps just those that start with the caption. Other
    // lines would spoil the comparison with the number of messages.
    SetDicomLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        if (line.rfind("Import failed", 0) == 0) lines.push_back(line);
    });
    SetImportMessages(&application);
    const std::vector<uint8_t> empty;
    const std::vector<uint8_t> text(300, 'x');
    // Even rounds import no bytes and odd rounds text, so 500 objects are refused as kNoSource and
    // 500 as kHolderBad. Both kinds draw on the same budget: together they give kSaid messages,
    // not kSaid for each kind.
    for (int i = 0; i < 1000; ++i) EXPECT_NE(Import(i % 2 ? text : empty), CDicomObjectImport::kOk);
    const size_t said = CImportMessageBudget::kSaid;
    // The budget holds for the user's messages and for the log alike, so both lists have the same
    // length.
    EXPECT_EQ(application.posted.size(), said);
    EXPECT_EQ(lines.size(), said);
    // Flush marks the end of the reply: it says the count of what was held back and opens a new
    // budget. If kSaid were 5, the line would end in "and 995 more".
    pump->importMessages.Flush();
    ASSERT_EQ(application.posted.size(), said + 1);
    EXPECT_EQ(application.posted.back().first, "Import failed");
    EXPECT_EQ(application.posted.back().second, "\u2026 and " + std::to_string(1000 - said) + " more");
    ASSERT_EQ(lines.size(), said + 1);
    // In the log the caption and the text are joined into one line, with a colon between them.
    EXPECT_EQ(lines.back(), "Import failed: \u2026 and " + std::to_string(1000 - said) + " more");
    // A flush with nothing unsaid says nothing; the next reply is said again.
    pump->importMessages.Flush();
    EXPECT_EQ(application.posted.size(), said + 1);
    // One more refusal after the flush is said at once. That makes kSaid messages from the first
    // reply, one summary and this one, hence said + 2.
    EXPECT_EQ(Import(text), CDicomObjectImport::kHolderBad);
    EXPECT_EQ(application.posted.size(), said + 2);
    SetImportMessages(nullptr);
    // The sink refers to the local mutex and list, so it must not outlive them.
    SetDicomLogSink({});
}

TEST_F(ImportTest, TextReportWithAnotherModalityIsImportedAsSR) {
    // Covers a wrong Modality and a missing one. The cast gives both entries the same type,
    // without which the element type of the list could not be deduced.
    for (const char* modality : {"OT", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(modality ? modality : "absent");
        DcmFileFormat file;
        DcmDataset* d = file.getDataset();
        d->putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
        d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.98.1");
        d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1217.98");
        if (modality) d->putAndInsertString(DCM_Modality, modality);
        const std::vector<uint8_t> bytes = ToBytes(file);
        // The import is built here and not through Import, because its info and holder are read
        // after the call.
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
        ASSERT_EQ(import.ImportDicomObject(1), 0);
        EXPECT_EQ(import.info.modality.value_or(""), "SR");
        OFString stored;
        // The correction has to be in the dataset as well as in info, so that a later reader of
        // the stored tag gets SR too.
        EXPECT_TRUE(import.holder->Dataset()->findAndGetOFString(DCM_Modality, stored).good());
        EXPECT_EQ(stored, "SR");
    }
}

TEST_F(ImportTest, ForProcessingMammogramIsHiddenWhileNotShown) {
    // This is the mammography class for images for processing. MakeImage sets no Presentation
    // Intent Type, so the SOP class is what marks the intent.
    auto file = MakeImage("1.2.840.10008.5.1.4.1.1.1.2.1", "MG");
    const std::vector<uint8_t> bytes = ToBytes(*file);
    {
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
        ASSERT_EQ(import.ImportDicomObject(1), 0);
        EXPECT_EQ(import.info.presentationIntent, DicomObjectInfo::kForProcessing);
    }
    // Hidden is not refused: the import returns 0 and the pump counts the object, but no image
    // record appears in the study.
    EXPECT_EQ(pump->HiddenImageCount(), 1);
    EXPECT_EQ(ImageCount(), 0);

    auto settings = std::make_shared<SDicomImportSettings>();
    settings->showForProcessing = true;
    // New settings apply from the next import on, even with the same pump. The object hidden
    // before is not brought back.
    SetDicomImportSettings(settings);
    EXPECT_EQ(Import(bytes), 0);
    // Still 1, now from the first import alone; the second one went into the study as an image.
    EXPECT_EQ(pump->HiddenImageCount(), 1);
    EXPECT_EQ(ImageCount(), 1);
}

TEST_F(ImportTest, AttachmentWithoutTypeIsCheckedAsZero) {
    auto settings = std::make_shared<SDicomImportSettings>();
    // The text is a list of type:visibility pairs separated by bars. The object carries no
    // attachment type, so it falls under the entry for 0 and is hidden, although 7 is shown.
    settings->attachmentVisibility = "7:YES|0:HIDDEN";
    SetDicomImportSettings(settings);
    auto file = MakeImage(UID_SecondaryCaptureImageStorage, "OT");
    const std::vector<uint8_t> bytes = ToBytes(*file);
    {
        // Mode 'a' imports the object as an attachment, which is what makes the visibility list
        // apply to it.
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 'a');
        ASSERT_EQ(import.ImportDicomObject(1), 0);
        EXPECT_EQ(import.info.attachmentName, "0");
    }
    // Not shown: kept as a non-image object.
    EXPECT_EQ(pump->attachmentCounter.load(), 1);
    EXPECT_EQ(pump->ObjectRecordCount(), 1);
    EXPECT_EQ(ImageCount(), 0);
    ASSERT_EQ(document.Studies().size(), 1u);
    // The hidden attachment still creates its study and is listed among the objects there, so it
    // can be reached although it shows no image.
    EXPECT_EQ(document.Studies().front()->Objects().size(), 1u);

    // A new settings object is made instead of changing the one already handed over, which the
    // importer may still share.
    settings = std::make_shared<SDicomImportSettings>();
    settings->attachmentVisibility = "0:YES";
    SetDicomImportSettings(settings);
    EXPECT_EQ(Import(bytes, 'a'), 0);
    EXPECT_EQ(ImageCount(), 1);
    // Mode 'p' keeps even a shown attachment as an object.
    EXPECT_EQ(Import(bytes, 'p'), 0);
    EXPECT_EQ(ImageCount(), 1);
    // The two records are the attachment hidden at first and the one imported in mode 'p'; the
    // shown one became an image instead.
    EXPECT_EQ(pump->ObjectRecordCount(), 2);
}

TEST_F(ImportTest, PresentationStateOfAPumpOutsideTheDocumentReachesNoStudy) {
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.97.1");
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1217.97");
    d->putAndInsertString(DCM_Modality, "PR");
    const std::vector<uint8_t> bytes = ToBytes(file);
    // The assignment replaces the whole mask, so no other bit of it is left set for this import.
    pump->kindMask = CDicomPump::kNotIntoDocument;
    CDicomFileHolder* holder = nullptr;
    {
        CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
        ASSERT_EQ(import.ImportDicomObject(1), 0);
        EXPECT_EQ(import.intoDocument, 0);
        holder = import.holder;
        // A count of 1 shows that neither the pump nor a study took a reference. The holder
        // therefore ends with the import at the close of this block, and the pointer must not be
        // used after it.
        EXPECT_EQ(holder->References(), 1);  // only the import's: freed with it
    }
    EXPECT_EQ(pump->LatestPresentationState(), nullptr);
    EXPECT_TRUE(document.Studies().empty());
}

TEST_F(ImportTest, ObjectWithFrameReferencesIsNotExtractedAgain) {
    auto file = MakeImage(UID_CTImageStorage, "CT");
    DcmDataset* d = file->getDataset();
    // The object has no pixels of its own left, just a private reference to its frames. An image
    // with too little pixel data is refused, but this one has to import with result 0.
    d->findAndDeleteElement(DCM_PixelData);
    CQVPrivateBlock block(d);
    // The private block has to be reserved in the dataset before an element can be put into it.
    ASSERT_TRUE(block.ReservePrivateBlock());
    // The backslash separates values in DICOM, so this string holds two frame references and
    // matches the frame count of 2 and the two frameNumbers below.
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kPixeldataReference, "1\\2", true).good());
    d->putAndInsertString(DCM_NumberOfFrames, "2");
    const std::vector<uint8_t> bytes = ToBytes(*file);
    CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
    ASSERT_EQ(import.ImportDicomObject(1), 0);
    EXPECT_EQ(import.info.hasFrameObjects, 0u);
    EXPECT_EQ(import.info.objectKind, 5);
    EXPECT_EQ(import.info.frameNumbers.size(), 2u);
}

}  // namespace

namespace {

// A study of one CT series of `count` slices, imported through the pump.
class StudyOperationsTest : public ImportTest {
protected:
    // Builds slices numbered 1 to count that differ in instance number and SOP Instance UID and
    // share study and series, so they end in one group. It uses EXPECT because ASSERT needs a void
    // function; callers check the returned pointer for null instead. It may also be called when
    // the study already exists, in which case the slices join it.
    CDcvStudy* MakeStudy(int count) {
        for (int i = 1; i <= count; ++i) {
            auto file = MakeImage(UID_CTImageStorage, "CT");
            DcmDataset* d = file->getDataset();
            d->putAndInsertString(DCM_SOPInstanceUID, ("1.2.826.0.1.3680043.10.1217.99.1." + std::to_string(i)).c_str());
            d->putAndInsertString(DCM_InstanceNumber, std::to_string(i).c_str());
            EXPECT_EQ(Import(ToBytes(*file)), 0);
        }
        EXPECT_EQ(document.Studies().size(), 1u);
        return document.Studies().empty() ? nullptr : document.Studies().front();
    }
    // The SOP Instance UIDs in display order, which lets a test compare the order before and after
    // groups were split or merged.
    static std::vector<std::string> Uids(CDcvGroup* group) {
        std::vector<std::string> uids;
        for (CDcvImage* image : group->GetImages()) uids.push_back(image->GetSopInstanceUid());
        return uids;
    }
};

TEST_F(StudyOperationsTest, SplitOffAndMergedBackKeepsTheOrder) {
    CDcvStudy* study = MakeStudy(4);
    ASSERT_NE(study, nullptr);
    CDcvGroup* series = study->Groups().front();
    const std::vector<std::string> order = Uids(series);
    ASSERT_EQ(order.size(), 4u);

    // A split has to leave images on both sides. With four images, 0 would give an empty new
    // group, 4 an empty old one, and 9 is more than there are, so each of them changes nothing.
    for (int count : {0, 4, 9}) study->SplitGroup(series, count);  // nothing to split
    EXPECT_EQ(study->Groups().size(), 1u);

    study->SplitGroup(series, 1);
    ASSERT_EQ(study->Groups().size(), 2u);
    // The split-off images go into a new group placed before the series, and the series object
    // keeps the rest. Here slice 1 moves and slices 2 to 4 stay.
    CDcvGroup* part = study->Groups().front();
    EXPECT_TRUE(part->splitMark);
    EXPECT_EQ(Uids(part), std::vector<std::string>(order.begin(), order.begin() + 1));
    EXPECT_EQ(series->GetImageCount(), 3);
    // Each image points back to its group, so a split or merge has to change that pointer along
    // with the list.
    EXPECT_EQ(part->GetImage(0)->GetGroup(), part);

    // With true the series takes in the group before it. The series object survives and the
    // split-off part is gone, so part must not be used from here on.
    study->MergeWithNeighbour(series, true);
    ASSERT_EQ(study->Groups().size(), 1u);
    EXPECT_EQ(Uids(series), order);
    EXPECT_EQ(series->GetImage(0)->GetGroup(), series);

    // Each image now gets a group of its own, and reading the groups from first to last still
    // gives the slice order.
    study->SplitAllGroups(false);
    ASSERT_EQ(study->Groups().size(), 4u);
    std::vector<std::string> all;
    for (CDcvGroup* group : study->Groups()) {
        EXPECT_EQ(group->GetImageCount(), 1);
        all.push_back(group->GetImage(0)->GetSopInstanceUid());
    }
    EXPECT_EQ(all, order);
}

TEST_F(StudyOperationsTest, PresentationStatesByLabelAndTheOneKeyImageGroup) {
    CDcvStudy* study = MakeStudy(3);
    ASSERT_NE(study, nullptr);
    // The study takes over the state made here, so the test does not delete it.
    auto* named = new CPSData(study, nullptr);
    named->label = MakePresentationStateLabel(2, "Lung");
    study->AddPresentationState(named);
    // The number in the label does not count in the search: "#001 Lung" finds the state labelled
    // with number 2. The text has to match in full, so "Lun" and "#002 Liver" find nothing, and
    // neither does an empty label.
    for (const char* label : {"#002 Lung", "Lung", "#001 Lung", "# Lung"})
        EXPECT_EQ(study->FindPresentationState(label), named) << label;
    for (const char* label : {"", "Lun", "#002 Liver"}) EXPECT_EQ(study->FindPresentationState(label), nullptr) << label;

    const std::vector<CDcvImage*> images = study->Groups().front()->GetImages();
    // The first call creates the report's state and later calls return the same one.
    // FindReportPresentationState just looks and gives null when there is none.
    CReportPS* report = study->GetReportPresentationState();
    EXPECT_EQ(study->GetReportPresentationState(), report);
    report->AddFigure(0, images[0]);
    // The group is updated after each figure. The second update has to extend the group made by
    // the first one, or there would be two key image groups.
    study->UpdatePSGroup(report);
    report->AddFigure(1, images[2]);
    study->UpdatePSGroup(report);
    int virtualGroups = 0;
    CDcvGroup* keyImages = nullptr;
    for (CDcvGroup* group : study->Groups())
        if (group->IsVirtual()) ++virtualGroups, keyImages = group;
    ASSERT_EQ(virtualGroups, 1);
    EXPECT_EQ(keyImages->presentationKind, CPSData::kReportKeyImages);
    // Figures 0 and 1 refer to the first and third image, so the group shows those two in figure
    // order and skips the second.
    EXPECT_EQ(keyImages->GetImages(), (std::vector<CDcvImage*>{images[0], images[2]}));
    // The higher number puts the key images after the series they come from.
    EXPECT_GT(keyImages->GetNumber(), study->Groups().front()->GetNumber());
    EXPECT_EQ(study->FindPresentationStatesOfImage(images[2]).size(), 1u);
    EXPECT_TRUE(study->FindPresentationStatesOfImage(images[1]).empty());

    // Removing the virtual group also removes the report state behind it, while the series stays
    // untouched.
    study->RemoveVirtualGroup(keyImages);
    EXPECT_EQ(study->Groups().size(), 1u);
    EXPECT_EQ(study->FindReportPresentationState(), nullptr);
}

TEST_F(StudyOperationsTest, ReportFilesAreNamedFromAValidStudyUidOnly) {
    const fs::path home = MakeTempFolder();
    ASSERT_FALSE(home.empty());
    // The report folder is looked up under XDG_DATA_HOME, so the test works in its own folder and
    // leaves the user's files alone.
    ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
    CDcvStudy* study = MakeStudy(1);
    ASSERT_NE(study, nullptr);
    const std::string folder = (home / "qvstation" / "QVData").string() + "/";
    study->studyInstanceUid = "1.2.826.0.1.3680043.10.1217.99";
    EXPECT_EQ(study->GetReportFilePath(), folder + "1.2.826.0.1.3680043.10.1217.99.qvr");
    EXPECT_EQ(study->GetDictationFilePath(2), folder + "1.2.826.0.1.3680043.10.1217.99_2.wav");
    // A negative number names no dictation, and the empty path stands for that.
    EXPECT_EQ(study->GetDictationFilePath(-1), "");
    EXPECT_FALSE(study->HasLocalReportFile());
    // Asking for a path does not create its folder, so the folder has to exist before the file is
    // written.
    fs::create_directories(folder);
    std::ofstream(study->GetReportFilePath()) << "report";
    EXPECT_TRUE(study->HasLocalReportFile());
    // A file on disk is not enough for a pending report; the flag on the study decides that.
    EXPECT_FALSE(study->HasPendingLocalReport());
    study->localReportPending = true;
    EXPECT_TRUE(study->HasPendingLocalReport());

    // The UID becomes part of a file name, so anything but digits in parts separated by single
    // dots gives an empty path. The list has path separators, an empty UID, a dot at the start, at
    // the end and doubled, a letter, and 65 digits where DICOM allows 64.
    for (const std::string& uid : std::vector<std::string>{"../../.bashrc", "1.2/../3", "", ".1.2", "1.2.", "1..2", "1.2.3a",
                                  std::string(65, '1')}) {
        study->studyInstanceUid = uid;
        EXPECT_EQ(study->GetReportFilePath(), "") << uid;
        EXPECT_EQ(study->GetDictationFilePath(1), "") << uid;
        EXPECT_FALSE(study->HasLocalReportFile()) << uid;
    }
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(home, ec);
}

// One slice of the series "1.2.826.0.1.3680043.10.1217.99.2" with its
// geometry: 16 x 16 pixels of 1 mm.
struct SClusterSlice {
    std::array<double, 3> position;
    // Direction of the rows, then direction of the columns, in patient coordinates. Their cross
    // product is the direction in which a stack of such slices advances.
    std::array<double, 6> orientation;
    std::string frame = "1.2.826.0.1.3680043.10.1217.99.7";
    const char* imageType = "ORIGINAL\\PRIMARY\\AXIAL";
};

// A series of two stacks cut into two series: the first stack split off
// before the series, which keeps the second; one stack stays whole, with
// a Frame of Reference UID or without one.
TEST_F(StudyOperationsTest, SeriesOfTwoStacksSplitsIntoThemByClusters) {
    // Axial slices run along z. For the coronal ones, (1,0,0) x (0,0,-1) gives (0,1,0), so they
    // run along y, and that is the coordinate stepped for them below.
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, coronal{1, 0, 0, 0, 0, -1};
    struct SCase {
        const char* what;
        std::vector<SClusterSlice> slices;
        std::vector<std::vector<int>> groups;  // slice numbers (instance numbers) per group, in order
    };
    std::vector<SCase> cases;
    {
        SCase c{"an axial stack, then a coronal one", {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}}};
        // Slices 1 to 6 lie at z = 0, 5, up to 25.
        for (int i = 0; i < 6; ++i) c.slices.push_back({{-8, -8, 5.0 * i}, axial});
        // Slices 7 to 10 lie at y = 0, 4, 8 and 12, so the change of orientation comes between
        // instance numbers 6 and 7.
        for (int i = 0; i < 4; ++i) c.slices.push_back({{-8, 4.0 * i, 40}, coronal});
        cases.push_back(c);
    }
    {
        SCase c{"two echoes at each position", {}, {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}}};
        // The integer division puts two slices at each position: numbers 1 and 2 at z = 0, 3 and 4
        // at z = 5. Each position may occur once in a stack, so the odd numbers form one group and
        // the even numbers the other.
        for (int i = 0; i < 10; ++i) c.slices.push_back({{-8, -8, 5.0 * (i / 2)}, axial});
        cases.push_back(c);
    }
    {
        SCase c{"one stack without a frame of reference", {}, {{1, 2, 3, 4, 5}}};
        // The empty UID makes the loop below leave the element out. The slices still have to be
        // seen as one stack by position and orientation.
        for (int i = 0; i < 5; ++i) c.slices.push_back({{-8, -8, 3.0 * i}, axial, ""});
        cases.push_back(c);
    }
    {
        SCase c{"a stack, then a localizer", {}, {{1, 2, 3, 4}, {5}}};
        for (int i = 0; i < 4; ++i) c.slices.push_back({{-8, -8, 5.0 * i}, axial});
        // The localizer shares the frame of reference with the stack, and it forms a group of its
        // own although it is a single slice.
        c.slices.push_back({{-8, 0, 40}, coronal, "1.2.826.0.1.3680043.10.1217.99.7", "ORIGINAL\\PRIMARY\\LOCALIZER"});
        cases.push_back(c);
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.slices.size(); ++i) {
            const SClusterSlice& slice = c.slices[i];
            auto file = MakeImage(UID_MRImageStorage, "MR", 16, 16);
            DcmDataset* d = file->getDataset();
            d->putAndInsertString(DCM_SOPInstanceUID, ("1.2.826.0.1.3680043.10.1217.99.3." + std::to_string(i + 1)).c_str());
            d->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
            d->putAndInsertString(DCM_ImagePositionPatient, DecimalStrings(slice.position.data(), 3).c_str());
            d->putAndInsertString(DCM_ImageOrientationPatient, DecimalStrings(slice.orientation.data(), 6).c_str());
            d->putAndInsertString(DCM_PixelSpacing, "1\\1");
            d->putAndInsertString(DCM_ImageType, slice.imageType);
            if (!slice.frame.empty()) d->putAndInsertString(DCM_FrameOfReferenceUID, slice.frame.c_str());
            ASSERT_EQ(Import(ToBytes(*file)), 0);
        }
        ASSERT_EQ(document.Studies().size(), 1u);
        CDcvStudy* study = document.Studies().front();
        ASSERT_EQ(study->Groups().size(), 1u);
        CDcvGroup* series = study->Groups().front();
        ASSERT_EQ(series->GetImageCount(), static_cast<int>(c.slices.size()));
        // The result is the number of groups split off and not the number of groups: two stacks
        // give 1, one stack gives 0.
        EXPECT_EQ(study->SplitGroupByClusters(series), static_cast<int>(c.groups.size()) - 1);
        std::vector<std::vector<int>> groups;
        for (CDcvGroup* group : study->Groups()) {
            groups.emplace_back();
            for (CDcvImage* image : group->GetImages()) {
                groups.back().push_back(image->GetInstanceNumber());
                EXPECT_EQ(image->GetGroup(), group);
            }
            // The mark is set on the groups that were cut off; the original series stays unmarked.
            EXPECT_EQ(group->splitMark, group != series);
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(study->Groups().back(), series);
        // Cut again, the stacks stay as they are.
        for (CDcvGroup* group : study->Groups()) EXPECT_EQ(study->SplitGroupByClusters(group), 0);
        // The next case uses the same study, series and instance UIDs, so its slices would mix
        // with these if the set were not emptied.
        document.Clear();
    }
}

}  // namespace

namespace {

// A report of fixed text with recordings by interpretation number.

SReportInterpretation Interpretation(int32_t number, const std::string& recordingPath = {}) {
    SReportInterpretation r;
    r.number = number;
    r.recordingPath = recordingPath;
    return r;
}

// Stands in for the report editor: it hands out a fixed text and keeps what the study passes to
// it, so the tests can read it back. Setting writes to false simulates a report that cannot be
// written.
class CTestReport : public IStudyReport {
public:
    int Parse(const std::string& text) override {
        parsed = text;
        return text.empty() ? 0 : 1;
    }
    int Write(std::string& out) override {
        // The text is handed out even when writing is made to fail, so a caller that ignored the
        // result would store it and be caught by the test.
        out = text;
        return writes ? 1 : 0;
    }
    std::vector<SReportInterpretation> Interpretations() override { return interpretations; }
    // Gives a path inside the test folder, where a recording that is loaded back can be put.
    std::string FreshRecordingPath(int32_t number) override {
        return (folder / ("fresh_" + std::to_string(number) + ".wav")).string();
    }
    std::string RecordingDisplayName(int32_t number) override { return "Dictation " + std::to_string(number); }
    void SetRecording(int32_t number, const std::string& path, const std::string&) override {
        // A number without an interpretation is ignored; no entry is added for it.
        for (auto& interpretation : interpretations)
            if (interpretation.number == number) interpretation.recordingPath = path;
    }
    void SetFileName(const std::string& path) override { fileName = path; }
    void SetChanged(uint32_t mask) override { changed = mask; }
    void DropReadNotification() override {}

    fs::path folder;
    std::string text = "report text";
    bool writes = true;
    std::string parsed, fileName;
    // The 77 is a start value that differs from both 0 and the mask set by a load, so a test can
    // see that a save left the field alone.
    uint32_t changed = 77;
    std::vector<SReportInterpretation> interpretations;
};

// Keeps each message as caption, bar, text, so one search can check either part. The other
// callbacks do nothing, as these tests have no panel or player.
class CTestReportHost : public IStudyReportHost {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        errors.push_back(caption + "|" + text);
    }
    std::string ApplicationTitle() override { return "Viewer"; }
    void CopyPanelFields(CDcvStudy&) override {}
    void RefreshPanel(CDcvStudy&) override {}
    void StopPlayer(CDcvStudy&, int32_t) override {}
    void ReportChanged(CDcvStudy&) override {}
    void UpdateReportCommandStates() override {}
    std::vector<std::string> errors;
};

std::string ReadText(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a missing file fails the
    // comparison with the expected text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a study with one report to the fixture, with its files under a temporary data folder.
// Interpretation 1 has a recording and interpretation 2 has none. TearDown detaches the report and
// the host while the study still exists, and leaves the base class for last because it clears the
// study set.
class LocalReportTest : public StudyOperationsTest {
protected:
    void SetUp() override {
        StudyOperationsTest::SetUp();
        home = MakeTempFolder();
        ASSERT_FALSE(home.empty());
        // Set before any report path is asked for, so saves go into the temporary folder.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        SetStudyReportHost(&host);
        study = MakeStudy(1);
        ASSERT_NE(study, nullptr);
        study->studyInstanceUid = "1.2.826.0.1.3680043.10.1217.99";
        report.folder = home;
        recording = (home / "take1.wav").string();
        std::ofstream(recording) << "RIFF one";
        report.interpretations = {Interpretation(1, recording), Interpretation(2)};
        study->SetReport(&report);
    }
    void TearDown() override {
        study->SetReport(nullptr);
        SetStudyReportHost(nullptr);
        unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(home, ec);
        StudyOperationsTest::TearDown();
    }
    fs::path home;
    CTestReportHost host;
    CTestReport report;
    CDcvStudy* study = nullptr;
    std::string recording;
};

TEST_F(LocalReportTest, SavedFilesAreOwnerOnlyAndComeBackIntoTheReport) {
    study->localReportPending = true;
    ASSERT_EQ(study->SaveLocalReport(true), 1);
    EXPECT_FALSE(study->localReportPending);
    // With true a successful save marks the report as unchanged by setting the mask to 0.
    EXPECT_EQ(report.changed, 0u);
    EXPECT_EQ(report.fileName, study->GetReportFilePath());
    EXPECT_EQ(ReadText(study->GetReportFilePath()), "report text");
    EXPECT_EQ(ReadText(study->GetDictationFilePath(1)), "RIFF one");
    // Interpretation 2 has no recording, so the save writes no sound file for it.
    EXPECT_FALSE(fs::exists(study->GetDictationFilePath(2)));
    for (const std::string& path : {study->GetReportFilePath(), study->GetDictationFilePath(1)})
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(GetReportFolder()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // A second report without recordings takes the place of the first, so whatever it holds after
    // the load must come from the saved files.
    CTestReport again;
    again.folder = home;
    again.interpretations = {Interpretation(1), Interpretation(2)};
    study->SetReport(&again);
    ASSERT_EQ(study->LoadLocalReport(), 1);
    EXPECT_EQ(again.parsed, "report text");
    // Loading sets the mask to 511, the nine lowest bits, so the report counts as changed after
    // it, in contrast to the 0 left by a save.
    EXPECT_EQ(again.changed, 511u);
    EXPECT_EQ(ReadText(again.interpretations[0].recordingPath), "RIFF one");
    // After a successful load the saved report and its dictation are removed. The recording
    // checked above is therefore a copy at another path and not the saved file itself.
    EXPECT_FALSE(study->HasLocalReportFile());
    EXPECT_FALSE(fs::exists(study->GetDictationFilePath(1)));
    EXPECT_TRUE(host.errors.empty());
}

// A failed save says so and leaves what was saved before (or just now) in place.
TEST_F(LocalReportTest, FailedWriteOrCopyKeepsTheSavedFiles) {
    ASSERT_EQ(study->SaveLocalReport(false), 1);
    EXPECT_EQ(report.changed, 77u);  // not marked saved

    report.text = "second text";
    // Write now reports failure. The file on disk must still hold the first text, so the save has
    // to know the result before it touches the old file.
    report.writes = false;
    EXPECT_EQ(study->SaveLocalReport(true), 0);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("Error|"), std::string::npos);
    EXPECT_NE(host.errors[0].find("saving report file"), std::string::npos);
    EXPECT_EQ(ReadText(study->GetReportFilePath()), "report text");
    EXPECT_TRUE(fs::exists(study->GetDictationFilePath(1)));

    // The dictation cannot be written: its temporary name is taken by a folder.
    report.writes = true;
    std::ofstream(recording) << "RIFF two";
    // A dictation is first written under its name with ".new" added. A folder of that name makes
    // this fail, so the sound saved earlier is not overwritten.
    fs::create_directory(study->GetDictationFilePath(1) + ".new");
    study->localReportPending = true;
    EXPECT_EQ(study->SaveLocalReport(true), 0);
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_NE(host.errors[1].find("Viewer|"), std::string::npos);
    EXPECT_NE(host.errors[1].find("saving report sound 1 file"), std::string::npos);
    // The report text itself was saved before the sound failed, so the report is no longer pending
    // although the call returns 0.
    EXPECT_FALSE(study->localReportPending);
    EXPECT_EQ(ReadText(study->GetReportFilePath()), "second text");
    EXPECT_EQ(ReadText(study->GetDictationFilePath(1)), "RIFF one");
    // Although the save was asked to mark the report as saved, the failed sound keeps it marked as
    // changed, so it can be saved again.
    EXPECT_NE(report.changed, 0u);
}

}  // namespace

namespace {

// The study information object stays with the pump and its private values
// reach every later object of the study.
TEST_F(ImportTest, StudyInformationObjectIsKeptAndMergedIntoLaterObjects) {
    DcmFileFormat info;
    DcmDataset* d = info.getDataset();
    // The class is private and built on the application's own UID root, so the test asks for the
    // root instead of spelling it out.
    const std::string infoClass = StudyModelServices().UidRoot() + ".1.0.1";
    d->putAndInsertString(DCM_SOPClassUID, infoClass.c_str());
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.99.7");
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1217.99");
    d->putAndInsertString(DCM_PatientName, "Phantom^Info");
    CQVPrivateBlock block(d);
    ASSERT_TRUE(block.ReservePrivateBlock());
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kAttachmentType, "7", true).good());
    ASSERT_EQ(Import(ToBytes(info)), 0);
    ASSERT_NE(pump->GetStudyInformation(), nullptr);
    // The remaining reference is the pump's own, which keeps the holder alive for the imports that
    // follow.
    EXPECT_EQ(pump->GetStudyInformation()->References(), 1);  // the import's count went with it
    ASSERT_EQ(document.Studies().size(), 1u);

    auto image = MakeImage(UID_SecondaryCaptureImageStorage, "OT");
    const std::vector<uint8_t> bytes = ToBytes(*image);
    CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 'a');
    ASSERT_EQ(import.ImportDicomObject(1), 0);
    // The image carries no attachment type. On its own it would be taken as type 0, so the 7 can
    // only come from the study information object.
    EXPECT_EQ(import.info.attachmentName, "7");
    EXPECT_EQ(pump->attachmentCounter.load(), 1);
    EXPECT_EQ(ImageCount(), 1);
}

}  // namespace

namespace {

TEST_F(LocalReportTest, LockHolderChangesAreToldOnce) {
    study->SetReport(nullptr);
    study->SetStudyDescription("");
    study->SetReportLockHolder("Doe^Jane");
    study->SetReportLockHolder("Doe^Jane");  // no change, no message
    study->SetReportLockHolder("");
    // Messages show the name in its laid-out form, so the expected text goes through the same
    // function and not through the raw DICOM name.
    const std::string jane = LayoutPersonName("Doe^Jane");
    // Three calls give two messages: one for the new holder, none for the same name again, one for
    // the release.
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0].substr(0, host.errors[0].find('|')), "Lock stolen");
    EXPECT_NE(host.errors[0].find("has been stolen by\n\n" + jane), std::string::npos) << host.errors[0];
    EXPECT_NE(host.errors[1].find(jane + "\n\nreleased the lock of study"), std::string::npos) << host.errors[1];
    // After the release the holder reads as "somebody" and not as an empty name.
    EXPECT_EQ(study->GetReportLockHolder(), "somebody");
}

}  // namespace

namespace {

// Imports of one study run on several workers at once, as the pumps run them.
TEST_F(StudyOperationsTest, ObjectsImportedOnTwoWorkersAllLandInTheirSeries) {
    std::vector<std::vector<uint8_t>> objects;
    for (int i = 1; i <= 12; ++i) {
        auto file = MakeImage(UID_CTImageStorage, "CT");
        DcmDataset* d = file->getDataset();
        d->putAndInsertString(DCM_SOPInstanceUID, ("1.2.826.0.1.3680043.10.1217.99.1." + std::to_string(i)).c_str());
        d->putAndInsertString(DCM_InstanceNumber, std::to_string(i).c_str());
        // Odd numbers go to one series and even numbers to the other, so 12 objects give six in
        // each and the workers keep switching between them.
        d->putAndInsertString(DCM_SeriesNumber, i % 2 ? "1" : "2");
        d->putAndInsertString(DCM_SeriesInstanceUID, i % 2 ? "1.2.826.0.1.3680043.10.1217.99.2.1"
                                                           : "1.2.826.0.1.3680043.10.1217.99.2.2");
        objects.push_back(ToBytes(*file));
    }
    // The shared index hands each object to exactly one worker. Each worker stops when it draws a
    // number past the end.
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < objects.size();)
            if (Import(objects[i]) != 0) failures.fetch_add(1);
    };
    std::thread other(work);
    // The test's own thread is the second worker, so one extra thread is enough for two imports at
    // a time.
    work();
    other.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(document.Studies().size(), 1u);
    const std::vector<CDcvGroup*> groups = document.Studies().front()->Groups();
    ASSERT_EQ(groups.size(), 2u);
    for (CDcvGroup* group : groups) {
        ASSERT_EQ(group->GetImageCount(), 6);
        for (int i = 1; i < 6; ++i)  // filed by instance number whatever the order of arrival
            EXPECT_LT(group->GetImage(i - 1)->GetInstanceNumber(), group->GetImage(i)->GetInstanceNumber());
    }
    EXPECT_EQ(pump->imageCounter.load(), 12);
}

}  // namespace

namespace {

// A presentation state that arrives before its image shows it once the
// states are read again, in the one group it had.
TEST_F(StudyOperationsTest, PresentationStateReadAgainFindsItsLateImageInOneGroup) {
    // A grayscale presentation state whose references nest two levels: the series item holds the
    // item that names the image.
    DcmFileFormat state;
    DcmDataset* d = state.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.99.8");
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1217.99");
    d->putAndInsertString(DCM_Modality, "PR");
    d->putAndInsertString(DCM_ContentLabel, "LATE");
    DcmItem* series = nullptr;
    ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, series, 0).good());
    DcmItem* image = nullptr;
    ASSERT_TRUE(series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, image, 0).good());
    image->putAndInsertString(DCM_ReferencedSOPClassUID, UID_CTImageStorage);
    // This UID is the one MakeStudy gives to its second slice, so the state points to an image
    // that does not exist yet.
    image->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.826.0.1.3680043.10.1217.99.1.2");
    ASSERT_EQ(Import(ToBytes(state)), 0);
    ASSERT_EQ(document.Studies().size(), 1u);
    CDcvStudy* study = document.Studies().front();
    CPSData* late = study->FindPresentationState("LATE");
    ASSERT_NE(late, nullptr);
    // The state is kept in the study although its image is missing. It is incomplete and has no
    // group to show.
    EXPECT_FALSE(late->IsComplete());
    EXPECT_TRUE(study->Groups().empty());

    // The slices join the study the state has already created; MakeStudy itself checks that there
    // is still one study.
    MakeStudy(2);
    // The first round has to find the late image and make the group. The second one checks that
    // reading the states again reuses that group and does not add another.
    for (int round = 0; round < 2; ++round) {
        study->ReloadPresentationStates(nullptr);
        int virtualGroups = 0;
        for (CDcvGroup* group : study->Groups())
            if (group->IsVirtual()) {
                ++virtualGroups;
                ASSERT_EQ(group->GetImageCount(), 1);
                EXPECT_EQ(group->GetImage(0)->GetSopInstanceUid(), "1.2.826.0.1.3680043.10.1217.99.1.2");
            }
        EXPECT_EQ(virtualGroups, 1) << "round " << round;
        // The state is updated in place, so the pointer taken before the images arrived is still
        // good after each reload.
        EXPECT_TRUE(late->IsComplete());
    }
}

}  // namespace
