// Taking a received object apart: frames into raw images with their windows,
// overlays and documents out of the header, computed fields into the private
// block; and what happens to objects whose description does not match their
// data.
#include "ImageProcessFixture.h"

#include <algorithm>
#include <fstream>

using namespace imageprocesstest;

namespace {

// The default spec is 4 x 5, so there are 20 samples. They run from 300 at i = 0 to 966 at i = 18,
// and i = 19 wraps round to 303, so the highest value is not the last sample.
TEST_F(ImageProcessTest, SingleFrameGivesOneRawImageAndTwentyBestWindows) {
    MonoSpec spec;
    spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>(300 + (i * 37) % 700); };
    auto file = MakeMonoObject(spec);
    // Slope 2 and intercept -100 both differ from the neutral 1 and 0, so an expectation below
    // that left out either of them would not match.
    file->getDataset()->putAndInsertString(DCM_RescaleSlope, "2");
    file->getDataset()->putAndInsertString(DCM_RescaleIntercept, "-100");
    ASSERT_EQ(Run(*file), 0) << process->ErrorText();

    const std::vector<uint16_t> values = FrameValues(spec, 0);
    const Expected e(values, 2);
    const int32_t low = *std::min_element(values.begin(), values.end());
    const int32_t high = *std::max_element(values.begin(), values.end());
    ASSERT_EQ(process->frames.size(), 1u);
    const FrameCopy& frame = process->frames[0];
    EXPECT_EQ(frame.number, 1);
    EXPECT_EQ(frame.bytesPerPixel, 2);
    // The bits are counted on the range left after the lowest value is taken off: 966 - 300 = 666,
    // which lies between 512 and 1023.
    EXPECT_EQ(frame.bitsNeeded, 10);  // 699 needs ten bits
    // The samples are stored less their lowest value, so the intercept has to take that shift back
    // in: 300 * 2 - 100 = 500. The sample 966 is stored as 666, and 666 * 2 + 500 = 1832 is the
    // same as 966 * 2 - 100.
    EXPECT_DOUBLE_EQ(frame.intercept, low * 2.0 - 100);
    EXPECT_DOUBLE_EQ(frame.slope, 2.0);
    // No window in the object: the light histogram's 95 % window.
    EXPECT_DOUBLE_EQ(frame.centre, e.h.LightCentre(1) * 2.0 - 100);
    // A width is a difference between two values, so it takes the slope but not the intercept,
    // unlike the centre before it.
    EXPECT_DOUBLE_EQ(frame.width, e.h.LightWidth(1) * 2.0);
    const std::vector<uint16_t> samples = Words(frame.bytes);
    ASSERT_EQ(samples.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(samples[i], values[i] - low) << i;

    // The pixels leave the dataset and a reference takes their place. Its text "1" is the frame
    // number, the same key by which the store is asked for the frame further down.
    EXPECT_FALSE(Has(DCM_PixelData));
    EXPECT_EQ(Block(QVElement::kPixeldataReference), "1");
    // The minimum and maximum in the private block are the sample values as received, 300 and 966.
    // They are neither shifted to 0 nor put through slope and intercept, while the windows below
    // are rescaled.
    EXPECT_EQ(Ints(Block(QVElement::kMinPixelValue)), std::vector<int32_t>{low});
    EXPECT_EQ(Ints(Block(QVElement::kMaxPixelValue)), std::vector<int32_t>{high});
    EXPECT_EQ(Block(QVElement::kActualBitsUsed), "10");
    // Both lists hold ten entries of the full histogram followed by ten of the light one, and
    // entry k of the widths belongs to entry k of the centres. The order matters because the lists
    // are compared as a whole.
    std::vector<int32_t> widths, centres;
    for (int k = 0; k < 10; ++k) widths.push_back(e.h.Width(k) * 2);
    for (int k = 0; k < 10; ++k) widths.push_back(e.h.LightWidth(k) * 2);
    for (int k = 0; k < 10; ++k) centres.push_back(e.h.Centre(k) * 2 - 100);
    for (int k = 0; k < 10; ++k) centres.push_back(e.h.LightCentre(k) * 2 - 100);
    EXPECT_EQ(Ints(Block(QVElement::kBestWindow)), widths);
    EXPECT_EQ(Ints(Block(QVElement::kBestLevel)), centres);

    // The frame and its preview went to the store.
    const CMemoryExtractedDataStore::Entry* entry = store.Find(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->released);
    EXPECT_EQ(entry->Bytes(), frame.bytes);
    EXPECT_TRUE(entry->hasSecond);
    // The preview is 128 x 128 whatever the size of the frame, here with the two bytes a pixel of
    // the frame itself, so a 4 x 5 image gets a preview larger than it is.
    EXPECT_EQ(entry->second.size(), 128u * 128 * 2);
}

// With several frames the block holds ten windows instead of twenty, made from the light
// histograms alone, while the minimum and maximum keep one entry a frame.
TEST_F(ImageProcessTest, FramesShareOneAveragedWindow) {
    MonoSpec spec;
    spec.frames = 5;
    spec.value = [](uint32_t f, uint32_t i) { return static_cast<uint16_t>(f * 100 + (i * i) % 97); };
    auto file = MakeMonoObject(spec);
    ASSERT_EQ(Run(*file), 0) << process->ErrorText();
    ASSERT_EQ(process->frames.size(), 5u);
    EXPECT_EQ(Block(QVElement::kPixeldataReference), "1\\2\\3\\4\\5");
    EXPECT_EQ(Ints(Block(QVElement::kMinPixelValue)).size(), 5u);

    std::vector<int32_t> widths, centres;
    // For each k the lower and upper edges of the five windows are averaged, and width and centre
    // are taken from the averages. The cast cuts the fraction off only at the end: mean edges of
    // 10.4 and 20.2 would give width 9 and centre 15.
    for (int k = 0; k < 10; ++k) {
        double low = 0, high = 0;
        for (uint32_t f = 0; f < 5; ++f) {
            const Expected e(FrameValues(spec, f), 2);
            low += e.h.LightCentre(k) - e.h.LightWidth(k) / 2;
            high += e.h.LightCentre(k) + e.h.LightWidth(k) / 2;
        }
        low /= 5;
        high /= 5;
        widths.push_back(static_cast<int32_t>(high - low));
        centres.push_back(static_cast<int32_t>((high + low) / 2));
    }
    EXPECT_EQ(Ints(Block(QVElement::kBestWindow)), widths);
    EXPECT_EQ(Ints(Block(QVElement::kBestLevel)), centres);
    // Frame numbers count from 1 while the vector counts from 0.
    for (uint32_t f = 0; f < 5; ++f) EXPECT_EQ(process->frames[f].number, static_cast<int32_t>(f + 1));
}

// The compaction goes by the range of the values and not by the allocated bits: both objects say
// 16 bits allocated and 12 stored, yet end up with one byte a sample.
TEST_F(ImageProcessTest, SixteenBitValuesThatFitEightBitsAreCompacted) {
    struct Case {
        const char* name;
        std::function<uint16_t(uint32_t, uint32_t)> value;
        int32_t bitsNeeded;
        double intercept;
    };
    // In the first case i * 10 reaches 190 at i = 19, which needs 8 bits. In the second the values
    // do not differ at all, so the range is 0, no bits are needed, and the value 100 survives only
    // in the intercept.
    const Case cases[] = {
        {"0 to 200", [](uint32_t, uint32_t i) { return static_cast<uint16_t>(i * 10); }, 8, 0.0},
        {"all 100", [](uint32_t, uint32_t) { return uint16_t{100}; }, 0, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoSpec spec;
        spec.value = c.value;
        auto file = MakeMonoObject(spec);
        ASSERT_EQ(Run(*file), 0);
        const FrameCopy& frame = process->frames.at(0);
        EXPECT_EQ(frame.bytesPerPixel, 1);
        EXPECT_EQ(frame.bitsNeeded, c.bitsNeeded);
        EXPECT_DOUBLE_EQ(frame.intercept, c.intercept);
        ASSERT_EQ(frame.bytes.size(), 20u);
        const std::vector<uint16_t> values = FrameValues(spec, 0);
        // With no rescale elements set here, the intercept is just the value taken off. For the
        // constant image each byte is therefore 100 - 100 = 0.
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(frame.bytes[i], values[i] - c.intercept);
        EXPECT_EQ(store.Find(1)->size, 20u);  // the buffer shrank in the store
    }
}

TEST_F(ImageProcessTest, ColourKeepsItsValuesAndGetsItsPlanarConfiguration) {
    auto file = MakeRgbObject(3, 5);
    const Uint8* original = nullptr;
    file->getDataset()->findAndGetUint8Array(DCM_PixelData, original);
    // The pointer leads into the dataset's own value, so the 3 * 5 * 3 = 45 bytes are copied out
    // before the object is changed and processed.
    const std::vector<uint8_t> expected(original, original + 45);
    // DCMTK's remove takes the element out of the dataset and hands it to the caller, who has to
    // delete it. Without the element, the process has to supply the planar configuration itself.
    delete file->getDataset()->remove(DCM_PlanarConfiguration);
    ASSERT_EQ(Run(*file), 0) << process->ErrorText();
    const FrameCopy& frame = process->frames.at(0);
    EXPECT_EQ(frame.bytesPerPixel, 3);
    EXPECT_EQ(frame.bytes, expected);
    // Starting from 9, which is no valid planar configuration, keeps a failed lookup from passing
    // as the expected 0.
    Uint16 planar = 9;
    EXPECT_TRUE(Dataset().findAndGetUint16(DCM_PlanarConfiguration, planar).good());
    EXPECT_EQ(planar, 0);
}

// In this form two neighbouring pixels share one Cb and one Cr, so four bytes describe two pixels
// and expand to six bytes of RGB.
TEST_F(ImageProcessTest, SubsampledYbrIsExpandedAndConverted) {
    auto file = MakeRgbObject(1, 2);
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
    const Uint8 ybr[4] = {100, 200, 90, 160};  // Y1 Y2 Cb Cr
    ds.putAndInsertUint8Array(DCM_PixelData, ybr, 4);
    ASSERT_EQ(Run(*file), 0) << process->ErrorText();
    const FrameCopy& frame = process->frames.at(0);
    ASSERT_EQ(frame.bytes.size(), 6u);
    // The cast cuts the fraction off and does not round, and the process has to do the same to
    // match byte for byte. With cb = -38 and cr = 32 the first pixel is 144.864, 90.2208 and
    // 32.664, so 144, 90 and 32; the second is 244, 190 and 132.
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    const double cb = 90 - 128.0, cr = 160 - 128.0;
    for (int p = 0; p < 2; ++p) {
        const double y = p == 0 ? 100 : 200;
        EXPECT_EQ(frame.bytes[3 * p], clamp(y + 1.402 * cr));
        EXPECT_EQ(frame.bytes[3 * p + 1], clamp(y - 0.344 * cb - 0.7141 * cr));
        EXPECT_EQ(frame.bytes[3 * p + 2], clamp(y + 1.772 * cb));
    }
}

// Two kinds of overlay are handled in one object: group 6000 brings its bits in an element of its
// own, and group 6004 only points at a bit of the pixel words. Both have to come out as items of
// the same form, in the order of their groups.
TEST_F(ImageProcessTest, OverlayPlanesBecomeItemsOfThePrivateSequence) {
    MonoSpec spec;
    // Bit 12 of the pixel values carries an embedded overlay.
    spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>((i % 3 == 0 ? 0x1000 : 0) | (i * 5)); };
    auto file = MakeMonoObject(spec);
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 4);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 5);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
    // A plane of 4 x 5 has 20 bits, which fill three bytes. The fourth makes the length even, as
    // DICOM asks of a value.
    const Uint8 own[4] = {0xA5, 0x5A, 0x0F, 0x00};
    ds.putAndInsertUint8Array(DcmTag(0x6000, 0x3000, EVR_OB), own, 4);
    // 16 bits allocated with bit position 12 says that the plane lies inside the pixel words. Bit
    // 12 is free for it because the stored values take bits 0 to 11. This group has neither rows
    // and columns nor data of its own.
    ds.putAndInsertUint16(DcmTagKey(0x6004, 0x0100), 16);
    ds.putAndInsertUint16(DcmTagKey(0x6004, 0x0102), 12);
    ASSERT_EQ(Run(*file), 0) << process->ErrorText();

    // Once a plane is in the private sequence, its data no longer stands in the header, just as
    // with the pixel data.
    EXPECT_FALSE(Has(DcmTagKey(0x6000, 0x3000)));
    CQVPrivateBlock block(&Dataset());
    DcmSequenceOfItems* sequence = nullptr;
    ASSERT_TRUE(block.FindAndGetSequence(QVElement::kOverlaySequence, sequence, false).good());
    ASSERT_EQ(sequence->card(), 2u);
    std::vector<std::vector<uint8_t>> planes;
    for (unsigned long n = 0; n < 2; ++n) {
        CQVPrivateBlock itemBlock(sequence->getItem(n));
        OFString compression;
        ASSERT_TRUE(itemBlock.FindAndGetString(QVElement::kOverlayCompression, compression, false).good());
        EXPECT_EQ(compression, "NONE");
        DcmElement* data = nullptr;
        ASSERT_TRUE(itemBlock.FindAndGetElement(QVElement::kOverlay, data, false).good());
        Uint8* bytes = nullptr;
        data->getUint8Array(bytes);
        planes.emplace_back(bytes, bytes + data->getLength());
    }
    EXPECT_EQ(planes[0], std::vector<uint8_t>(own, own + 4));
    // Overlay bits are packed with the lowest bit first: sample i goes to bit i % 8 of byte i / 8.
    // Every third sample is set, so samples 0, 3 and 6 make 0x49, samples 9, 12 and 15 make 0x92,
    // and sample 18 makes 0x04.
    std::vector<uint8_t> embedded(3, 0);
    for (uint32_t i = 0; i < 20; ++i)
        if (i % 3 == 0) embedded[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    planes[1].resize(3);  // past the even-length padding
    EXPECT_EQ(planes[1], embedded);
    EXPECT_EQ(process->OverlayPlane(0)->status, SOverlayPlane::kComplete);
    // The overlay bit is not part of the stored values (which then fit a byte).
    const FrameCopy& frame = process->frames.at(0);
    ASSERT_EQ(frame.bytes.size(), 20u);
    // The largest stored value is 19 * 5 = 95. Had bit 12 been left in, sample 0 would be 4096 and
    // the frame would have kept two bytes a sample.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(frame.bytes[i], i * 5) << i;
}

TEST_F(ImageProcessTest, DocumentsAreKeptOnlyWhenTheyArePdf) {
    const std::string pdf = "%PDF-1.4 synthetic";  // odd length: padded with a zero
    {
        // The base text has 18 characters, so it is this one, with the x, that has an odd length,
        // 19. The document has to come back without the byte that pads it to an even length.
        auto file = MakePdfObject(pdf + "x");
        ASSERT_EQ(Run(*file), 0) << process->ErrorText();
        ASSERT_EQ(process->documents.size(), 1u);
        EXPECT_EQ(process->documents[0], pdf + "x");
        EXPECT_FALSE(Has(DCM_EncapsulatedDocument));
        EXPECT_TRUE(messages.messages.empty());
    }
    {
        auto file = MakePdfObject(pdf);
        ASSERT_EQ(Run(*file), 0);
        EXPECT_EQ(process->documents.at(0), pdf);
    }
    {
        auto file = MakePdfObject("plain text");
        // The class is changed to the one for encapsulated CDA documents, and the content does not
        // begin like a PDF either. The object is refused: result 1, no document kept, and one
        // message for the user.
        file->getDataset()->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.104.2");
        EXPECT_EQ(Run(*file), 1);
        EXPECT_TRUE(process->documents.empty());
        EXPECT_EQ(process->Error(), EImageProcessError::kDocumentNotPdf);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].first, "Illegal encapsulated document");
    }
}

TEST_F(ImageProcessTest, IconsGoAndAReferencedObjectKeepsItsPixelsElsewhere) {
    MonoSpec spec;
    auto file = MakeMonoObject(spec);
    DcmDataset& ds = *file->getDataset();
    DcmItem* icon = nullptr;
    // Item number -2 makes DCMTK append a new item, so the icon sequence is created together with
    // its first item.
    ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_IconImageSequence, icon, -2).good());
    icon->putAndInsertUint16(DCM_Rows, 1);
    // An object without pixel data but with a reference in the private block is one whose frames
    // were stored earlier. The process must accept it, produce no frames and leave the reference
    // as it is.
    delete ds.remove(DCM_PixelData);
    CQVPrivateBlock block(&ds);
    ASSERT_TRUE(block.PutAndInsertString(QVElement::kPixeldataReference, "1", true).good());
    ASSERT_EQ(Run(*file), 0);
    EXPECT_FALSE(Has(DCM_IconImageSequence));
    EXPECT_EQ(process->RawKind(), CImageProcess::kPixelsElsewhere);
    EXPECT_TRUE(process->frames.empty());
    EXPECT_EQ(Block(QVElement::kPixeldataReference), "1");
}

TEST_F(ImageProcessTest, StudyInformationObjectIsReadAsReportContent) {
    struct Case {
        const char* status;
        const char* date;  // null: absent
        const char* time;
        int32_t result;
    };
    // "STUDY" stands by itself, while "PARTIAL" has to say what it makes invalid. At this level
    // that is a date together with a time, so a date alone fails, as does neither of them. A
    // status outside the known words fails too.
    const Case cases[] = {
        {"STUDY", nullptr, nullptr, 0},
        {"PARTIAL", "20240101", nullptr, 1},        // half a date and time
        {"PARTIAL", "20240101", "101500", 0},       // invalidates from then on
        {"PARTIAL", nullptr, nullptr, 1},           // nothing to invalidate
        {"SOMETIMES", nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        DcmFileFormat file;
        DcmDataset& ds = *file.getDataset();
        ds.putAndInsertString(DCM_SOPClassUID, StudyInformationClassUid().c_str());
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
        CQVPrivateBlock block(&ds);
        // The status goes to private element 0x45, the date to 0x47 and the time to 0x48. A null
        // in the table leaves the element out altogether, which is not the same as writing it
        // empty.
        ASSERT_TRUE(block.PutAndInsertString(0x45, c.status, true).good());
        if (c.date) {
            ASSERT_TRUE(block.PutAndInsertString(0x47, c.date, true).good());
        }
        if (c.time) {
            ASSERT_TRUE(block.PutAndInsertString(0x48, c.time, true).good());
        }
        EXPECT_EQ(Run(file), c.result);
        if (c.result != 0) {
            EXPECT_EQ(process->Error(), EImageProcessError::kReportContent);
        }
    }
}

// This "PARTIAL" object has no date and time at its top level, yet it is accepted, because its
// lists of objects and series give it something to invalidate.
TEST_F(ImageProcessTest, ReportContentListsObsoleteObjectsAndInvalidatedSeries) {
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    CQVPrivateBlock block(&ds);
    ASSERT_TRUE(block.PutAndInsertString(0x45, "PARTIAL", true).good());
    DcmItem* item = nullptr;
    // Element 0x46 lists single objects. Each call with -2 appends a further item and points item
    // at it, so the fields set next belong to the new one.
    ASSERT_TRUE(block.FindOrCreateSequenceItem(0x46, item, -2).good());
    item->putAndInsertString(DCM_ReferencedSOPClassUID, UID_CTImageStorage);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.9");
    ASSERT_TRUE(block.FindOrCreateSequenceItem(0x46, item, -2).good());
    // DCMTK has no name for this class UID. The reference is left out of the obsolete objects
    // without making the whole content fail, which is why one entry is expected below and not two.
    item->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.3.not.a.class");
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.10");
    ASSERT_TRUE(block.FindOrCreateSequenceItem(0x49, item, -2).good());
    item->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.77");
    // A series item carries a private block of its own, with status, date and time under the same
    // element numbers as the top level. They hold for that series alone.
    CQVPrivateBlock seriesBlock(item);
    ASSERT_TRUE(seriesBlock.PutAndInsertString(0x45, "PARTIAL", true).good());
    ASSERT_TRUE(seriesBlock.PutAndInsertString(0x47, "20230405", true).good());
    ASSERT_TRUE(seriesBlock.PutAndInsertString(0x48, "0930", true).good());

    RecordingProcess owner(&ds, "object", store);
    CQvRContent content(&owner);
    // Allocate comes before Finish: it has to succeed first, and the result of Finish then says
    // whether the content is complete, 0 meaning that it is.
    ASSERT_TRUE(content.Allocate());
    EXPECT_EQ(content.Finish(), 0);
    EXPECT_EQ(content.GetMode(), CQvRContent::kPartial);
    ASSERT_EQ(content.ObsoleteObjects().size(), 1u);
    // An entry is the name of the class, a dot and the instance UID. The name comes from DCMTK's
    // own table, so the expectation looks it up there and does not spell it out.
    EXPECT_EQ(content.ObsoleteObjects().front(), std::string(dcmFindNameOfUID(UID_CTImageStorage)) + ".1.2.3.9");
    ASSERT_EQ(content.InvalidatedSeries().size(), 1u);
    EXPECT_EQ(content.InvalidatedSeries().front().seriesInstanceUid, "1.2.3.77");
    EXPECT_EQ(content.InvalidatedSeries().front().date, OFDate(2023, 4, 5));
}

TEST_F(ImageProcessTest, StudyItemElementsAreCopiedIntoTheDataset) {
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    CQVPrivateBlock block(&ds);
    DcmItem* study = nullptr;
    ASSERT_TRUE(block.FindOrCreateSequenceItem(QVElement::kStudySequence, study, -2).good());
    study->putAndInsertString(DCM_AccessionNumber, "ACC42");
    DcmItem* series = nullptr;
    CQVPrivateBlock studyBlock(study);
    ASSERT_TRUE(studyBlock.FindOrCreateSequenceItem(QVElement::kSeriesSequence, series, -2).good());
    RecordingProcess owner(&ds, "object", store);
    CQvRContent content(&owner);
    // Allocate alone does the copying; Finish is not called here.
    ASSERT_TRUE(content.Allocate());
    OFString accession;
    EXPECT_TRUE(ds.findAndGetOFString(DCM_AccessionNumber, accession).good());
    EXPECT_EQ(accession, "ACC42");
    DcmElement* copied = nullptr;
    // The nested series sequence must stay inside the study item. Only the study's other elements,
    // such as the accession number, move up to the dataset.
    EXPECT_EQ(block.FindAndGetElement(QVElement::kSeriesSequence, copied, false), EC_TagNotFound);
}

// One image in the transfer syntaxes a modality sends: every lossless form
// must give the frames of the uncompressed one.
TEST_F(ImageProcessTest, LosslessTransferSyntaxesGiveTheNativeFrames) {
    struct Source {
        const char* name;
        std::function<std::unique_ptr<DcmFileFormat>()> make;
    };
    // Odd rows and columns give 63 samples a frame. The values stay within 12 bits, the highest
    // being 62 * 59 + 300 = 3958, and the lowest values of the two frames differ: 0 and 300.
    MonoSpec twoFrames;
    twoFrames.rows = 9;
    twoFrames.columns = 7;
    twoFrames.frames = 2;
    twoFrames.value = [](uint32_t f, uint32_t i) { return static_cast<uint16_t>((i * 59 + f * 300) % 4096); };
    const Source sources[] = {
        {"Mono12TwoFrames", [&] { return MakeMonoObject(twoFrames); }},
        {"Rgb8", [] { return MakeRgbObject(6, 5); }},
    };
    const E_TransferSyntax syntaxes[] = {EXS_RLELossless, EXS_JPEGProcess14SV1, EXS_JPEGLSLossless};
    for (const Source& source : sources) {
        auto native = source.make();
        ASSERT_EQ(Run(*native), 0);
        // The frames are copied because each further run fills process->frames afresh.
        const std::vector<FrameCopy> expected = process->frames;
        ASSERT_FALSE(expected.empty());
        for (E_TransferSyntax xfer : syntaxes) {
            SCOPED_TRACE(std::string(source.name) + " in " + DcmXfer(xfer).getXferName());
            // Encoding changes the object in place, so each syntax starts from a newly made one
            // and not from the result of the one before.
            auto file = source.make();
            ASSERT_TRUE(Encode(*file, xfer));
            ASSERT_EQ(Run(*file, xfer), 0) << process->ErrorText();
            ASSERT_EQ(process->frames.size(), expected.size());
            for (size_t f = 0; f < expected.size(); ++f) {
                EXPECT_EQ(process->frames[f].bytes, expected[f].bytes) << f;
                EXPECT_EQ(process->frames[f].intercept, expected[f].intercept);
            }
            EXPECT_FALSE(Has(DCM_PixelData));
        }
    }
}

// The header promises seven frames and the data holds two. The object is still accepted: the count
// is corrected to what is there, and the mismatch goes to the log and not to the user as a
// message.
TEST_F(ImageProcessTest, FramesMissingFromTheDataAreDroppedFromTheHeaderToo) {
    MonoSpec spec;
    spec.frames = 2;
    auto file = MakeMonoObject(spec);
    file->getDataset()->putAndInsertString(DCM_NumberOfFrames, "7");
    ASSERT_EQ(Run(*file), 0);
    OFString frames;
    ASSERT_TRUE(Dataset().findAndGetOFString(DCM_NumberOfFrames, frames).good());
    EXPECT_EQ(frames, "2");
    EXPECT_EQ(Block(QVElement::kPixeldataReference), "1\\2");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("Number of Frames 7 but pixel data for 2"), std::string::npos) << log[0];
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ImageProcessTest, AStoreWithoutRoomFailsTheFrame) {
    // The limit of 16 is below the 20 samples of the default image, even at one byte each, so the
    // first frame already finds no room.
    CMemoryExtractedDataStore small(16);
    MonoSpec spec;
    auto file = MakeMonoObject(spec);
    // The steps are written out because the process has to work on the small store. The bytes and
    // the holder are fixture members and so outlive run, which uses the holder's dataset.
    bytes = ToBytes(*file, EXS_LittleEndianExplicit);
    holder = std::make_unique<CDicomFileHolder>();
    holder->InitFromBuffer(bytes.data(), bytes.size());
    holder->Read();
    RecordingProcess run(holder->Dataset(), "object", small);
    run.SetMessages(&messages);
    EXPECT_EQ(run.Process(), 1);
    EXPECT_EQ(run.Error(), EImageProcessError::kOutOfMemory);
    // A frame that failed must leave nothing behind in the store.
    EXPECT_EQ(small.HeldBytes(), 0u);
}

// A store whose disk is full refuses every frame for that reason.
class CFullDiskStore : public CMemoryExtractedDataStore {
public:
    // A null pointer only says that there is no room; DiskFull then tells which kind of room is
    // lacking. Setting full to false turns the same refusal into a want of memory.
    uint8_t* Allocate(uint32_t, int32_t) override { return nullptr; }
    bool DiskFull() const override { return full; }
    bool full = true;
};

// A full disk is said once, however many frames and objects find no room,
// and not as a want of memory; once a frame finds room again, a disk that
// fills anew is said again.
TEST_F(ImageProcessTest, AFullDiskIsSaidOnceForAllTheFramesThatFindNoRoom) {
    CFullDiskStore full;
    CMemoryExtractedDataStore room;
    MonoSpec spec;
    spec.frames = 3;
    auto file = MakeMonoObject(spec);
    bytes = ToBytes(*file, EXS_LittleEndianExplicit);
    // Each call reads the same bytes into a new holder and runs a new process, so no call depends
    // on what an earlier one did to its dataset.
    auto runOn = [&](IExtractedDataStore& store) {
        holder = std::make_unique<CDicomFileHolder>();
        holder->InitFromBuffer(bytes.data(), bytes.size());
        holder->Read();
        RecordingProcess run(holder->Dataset(), "object", store);
        run.SetMessages(&messages);
        run.Process();
        return run.Error();
    };
    // Four objects of three frames meet the full disk. As each has its own process object, the
    // knowledge that the message was already given must be kept outside of them.
    for (int object = 0; object < 4; ++object) EXPECT_EQ(runOn(full), EImageProcessError::kDiskFull);
    std::string all;
    for (const auto& [caption, text] : messages.messages) all += caption + ": " + text + "\n";
    ASSERT_EQ(messages.messages.size(), 1u) << all;
    EXPECT_EQ(messages.messages[0].first, kDiskFullCaption);
    EXPECT_EQ(messages.messages[0].second, kDiskFullText);
    // Room again, then full again: one more message.
    EXPECT_EQ(runOn(room), EImageProcessError::kNone);
    EXPECT_EQ(runOn(full), EImageProcessError::kDiskFull);
    EXPECT_EQ(messages.messages.size(), 2u);
    // A store that is short of memory, not disk, still says so per object.
    full.full = false;
    EXPECT_EQ(runOn(full), EImageProcessError::kOutOfMemory);
    // This stops the test before the next line reads index 2 of a list that may be shorter.
    ASSERT_GT(messages.messages.size(), 2u);
    EXPECT_NE(messages.messages[2].second.find("no memory for frame"), std::string::npos);
    DiskHasRoomAgain();  // leaves the process's state as it found it
}

TEST_F(ImageProcessTest, DumpWritesOneEscapedLinePerElement) {
    DcmDataset ds;
    ds.putAndInsertString(DCM_StudyDescription, "a\\b");
    DcmItem* item = nullptr;
    ds.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item, -2);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2");
    std::ostringstream out;
    // The dump stream and the escape switch are members of the base class, set here from a derived
    // class. ParseImageObject is called directly, so the rest of the processing does not run.
    struct Dumper : CKestoloProcess {
        Dumper(DcmDataset* ds, IExtractedDataStore& s, std::ostream* o) : CKestoloProcess(ds, "d", s) {
            m_dump = o;
            m_escape = true;
        }
    } dumper(&ds, store, &out);
    EXPECT_EQ(dumper.ParseImageObject(), 0);
    // The description holds one backslash and is written with two. Each level of nesting indents
    // by one more space, and a sequence and its items are each closed by an end line.
    EXPECT_EQ(out.str(),
              "(0008,1030) LO a\\\\b\n"
              "(0008,1110) SQ **start**\n"
              " (fffe,e000) **start**\n"
              "  (0008,1155) UI 1.2\n"
              " (fffe,e000) **end**\n"
              "(0008,1110) SQ **end**\n");
}

}  // namespace

namespace {

// The application's side of the message path: messages are queued from any
// thread and shown later by the thread that owns the windows.
class QueuedMessages : public IImportMessages {
public:
    // The lock is needed because posts may come from several threads. The thread's id is stored
    // with the text so that the test can tell who posted it.
    void PostImportMessage(const std::string& caption, const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back({caption, text, std::this_thread::get_id()});
    }
    struct Posted {
        std::string caption, text;
        std::thread::id from;
    };
    std::mutex lock;
    std::vector<Posted> queue;
};

TEST(ImageProcessWorker, IllegalPixelDataFromAWorkerIsPostedToTheApplication) {
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    QueuedMessages application;
    SetImportMessages(&application);
    MonoSpec spec;
    auto file = MakeMonoObject(spec);
    // Four words stand where the image of 4 x 5 needs twenty, so the pixel data is too short even
    // for its single frame.
    const Uint16 shortData[4] = {1, 2, 3, 4};
    file->getDataset()->putAndInsertUint16Array(DCM_PixelData, shortData, 4);
    OFString uid;
    file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    const std::vector<uint8_t> bytes = ToBytes(*file, EXS_LittleEndianExplicit);

    // The importer thread writes result and worker, and the test reads them only after join, which
    // makes the writes visible. The -1 could not be mistaken for a result of 0 or 1.
    int32_t result = -1;
    std::thread::id worker;
    std::thread importer([&] {
        worker = std::this_thread::get_id();
        CDicomFileHolder holder;
        holder.InitFromBuffer(bytes.data(), bytes.size());
        holder.Read();
        CMemoryExtractedDataStore store;
        // No SetMessages is called on this process, so its message has to find the receiver that
        // was set for the whole application.
        CKestoloProcess process(holder.Dataset(), "object", store);
        result = process.Process();
    });
    importer.join();
    // The receiver is a local object, so it is taken out again before it goes out of scope.
    SetImportMessages(nullptr);
    SetQVPrivateBlockTrace({});

    EXPECT_EQ(result, 1);
    ASSERT_EQ(application.queue.size(), 1u);
    EXPECT_EQ(application.queue[0].caption, "Illegal pixel data");
    // Which object (its name, then its UID), and why.
    const std::string prefix = "object (" + std::string(uid.c_str()) + "): ";
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the text begins with the prefix. The size check after it makes sure that a reason
    // follows.
    EXPECT_EQ(application.queue[0].text.rfind(prefix, 0), 0u) << application.queue[0].text;
    EXPECT_GT(application.queue[0].text.size(), prefix.size());
    EXPECT_EQ(application.queue[0].from, worker);
}

}  // namespace

// Long 16-bit values of an object read from a file are read run by run where
// they lie, not loaded first: the frames, windows and overlay bits are those
// of the same object processed from memory, for every kind of sample, with
// runs ending inside and at the end of frames.
TEST_F(ImageProcessTest, SamplesReadWhereTheyLieGiveTheFramesOfTheLoadedValue) {
    struct Case {
        const char* name;
        uint16_t rows, columns, stored, highBit, pixelRepresentation;
        uint32_t frames;
        bool overlay;
        E_TransferSyntax xfer;
    } cases[] = {
        {"12 of 16 bits", 100, 90, 12, 11, 0, 1, false, EXS_LittleEndianExplicit},
        {"12 signed", 64, 70, 12, 11, 1, 1, false, EXS_LittleEndianExplicit},
        {"16 bits, three frames", 48, 100, 16, 15, 0, 3, false, EXS_LittleEndianExplicit},
        {"16 signed, implicit", 64, 64, 16, 15, 1, 1, false, EXS_LittleEndianImplicit},
        {"10 bits and an overlay in bit 12", 80, 60, 10, 9, 0, 1, true, EXS_LittleEndianExplicit},
        {"big endian, loaded", 64, 80, 12, 11, 0, 1, false, EXS_BigEndianExplicit},
        // Frames of more samples than one read takes, ending inside a read.
        {"12 of 16 bits, two large frames", 301, 300, 12, 11, 0, 2, false, EXS_LittleEndianExplicit},
        {"16 bits, a large frame", 260, 520, 16, 15, 0, 1, false, EXS_LittleEndianExplicit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoSpec spec;
        spec.rows = c.rows;
        spec.columns = c.columns;
        spec.bitsStored = c.stored;
        spec.highBit = c.highBit;
        spec.pixelRepresentation = c.pixelRepresentation;
        spec.frames = c.frames;
        const bool overlay = c.overlay;
        spec.value = [overlay](uint32_t f, uint32_t i) {
            // The product wraps at 32 bits and scatters the values; its top 14 bits remain. Where
            // 12 bits are stored, bits 12 and 13 are thus noise to be masked off. The overlay case
            // keeps ten bits and sets bit 12 for every seventh sample.
            const uint32_t v = (i * 2654435761u + f * 977u) >> 18;
            return static_cast<uint16_t>(overlay ? ((i % 7 == 0 ? 0x1000u : 0u) | (v & 0x3FF)) : v);
        };
        auto make = [&] {
            auto file = MakeMonoObject(spec);
            if (overlay) {
                DcmDataset& ds = *file->getDataset();
                ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), c.rows);
                ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), c.columns);
                ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 16);
                ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 12);
            }
            return file;
        };
        auto file = make();
        ReadFromFile(*file, c.xfer);
        ASSERT_TRUE(holder->Status().good());
        DcmElement* pixels = nullptr;
        ASSERT_TRUE(holder->Dataset()->findAndGetElement(DCM_PixelData, pixels).good());
        // DCMTK leaves long values in the file until they are asked for. If this one were loaded
        // already, both runs would take the same path and the comparison would prove nothing. The
        // process is built by hand to leave room for this check.
        ASSERT_FALSE(pixels->valueLoaded());
        process = std::make_unique<RecordingProcess>(holder->Dataset(), "object", store);
        ASSERT_EQ(process->Process(), 0) << process->ErrorText();

        auto loaded = make();
        // The second run gets a store of its own, since both runs number their frames from 1.
        CMemoryExtractedDataStore loadedStore;
        RecordingProcess fromMemory(loaded->getDataset(), "object", loadedStore);
        ASSERT_EQ(fromMemory.Process(), 0) << fromMemory.ErrorText();

        ASSERT_EQ(process->frames.size(), c.frames);
        ASSERT_EQ(fromMemory.frames.size(), c.frames);
        for (uint32_t f = 0; f < c.frames; ++f) {
            const FrameCopy& a = process->frames[f];
            const FrameCopy& b = fromMemory.frames[f];
            EXPECT_EQ(a.bytes, b.bytes) << "frame " << f;
            EXPECT_EQ(a.bitsNeeded, b.bitsNeeded);
            // The doubles are compared exactly: the way the samples are read must not change the
            // results even in the last digit.
            EXPECT_EQ(a.intercept, b.intercept);
            EXPECT_EQ(a.centre, b.centre);
            EXPECT_EQ(a.width, b.width);
        }
        CQVPrivateBlock loadedBlock(loaded->getDataset());
        for (uint16_t element : {QVElement::kBestWindow, QVElement::kBestLevel, QVElement::kMinPixelValue,
                                 QVElement::kMaxPixelValue}) {
            OFString text;
            loadedBlock.FindAndGetString(element, text, false);
            EXPECT_EQ(Block(element), text.c_str()) << element;
        }
        if (overlay) {
            ASSERT_NE(process->OverlayPlane(0), nullptr);
            ASSERT_NE(fromMemory.OverlayPlane(0), nullptr);
            EXPECT_EQ(process->OverlayPlane(0)->data, fromMemory.OverlayPlane(0)->data);
            EXPECT_EQ(process->OverlayPlane(0)->status, SOverlayPlane::kComplete);
        }
        store.Clear();
    }
}

// The preview kept beside each frame is the frame's nearest sample at every
// point of a 128 x 128 grid, for one, two and three bytes a pixel, frames
// larger and smaller than the preview.
TEST_F(ImageProcessTest, ThePreviewTakesTheNearestSampleOfTheFrame) {
    struct Case {
        const char* name;
        uint16_t rows, columns;
        int kind;  // 0: 16-bit grey, 1: 8-bit grey, 2: colour
        int bytesPerPixel;
    } cases[] = {
        {"16-bit, larger", 300, 200, 0, 2}, {"16-bit, smaller", 50, 70, 0, 2}, {"8-bit", 131, 257, 1, 1},
        {"colour", 140, 90, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DcmFileFormat> file;
        if (c.kind == 2) {
            file = MakeRgbObject(c.rows, c.columns);
        } else {
            MonoSpec spec;
            spec.rows = c.rows;
            spec.columns = c.columns;
            if (c.kind == 1) {
                spec.bitsAllocated = 8;
                spec.bitsStored = 8;
                spec.highBit = 7;
            }
            spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>((i * 40503u) >> 6 & 0xFF); };
            // The grey 16-bit case needs values beyond 255. With the 8-bit pattern above, the
            // frame would be compacted to one byte a sample and would not test the two-byte
            // preview.
            if (c.kind == 0) spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>((i * 40503u) >> 4 & 0xFFF); };
            file = MakeMonoObject(spec);
        }
        ASSERT_EQ(Run(*file), 0) << process->ErrorText();
        ASSERT_EQ(process->frames.size(), 1u);
        const FrameCopy& frame = process->frames[0];
        ASSERT_EQ(frame.bytesPerPixel, c.bytesPerPixel);
        const CMemoryExtractedDataStore::Entry* entry = store.Find(1);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->hasSecond);
        const size_t n = 128, bpp = static_cast<size_t>(c.bytesPerPixel);
        std::vector<uint8_t> expected(n * n * bpp);
        for (size_t y = 0; y < n; ++y)
            for (size_t x = 0; x < n; ++x) {
                // The division cuts down: in the 300 x 200 frame, preview point (127, 127) takes
                // row 127 * 300 / 128 = 297 and column 198. In the 50-row frame, preview rows 0 to
                // 2 all take row 0. The bytes come from the stored frame, so the preview shares
                // its shift and needs no intercept of its own.
                const size_t at = ((y * c.rows / n) * c.columns + x * c.columns / n) * bpp;
                std::memcpy(&expected[(y * n + x) * bpp], &frame.bytes[at], bpp);
            }
        EXPECT_EQ(entry->second, expected);
        store.Clear();
    }
}

// A grey frame is stored moved to start at 0: its stored bits less the
// lowest value, or the highest value less them where the picture is shown
// inverted. The expected words are worked out here from the samples alone,
// for objects read from files (values read where they lie) and from memory,
// with bits above the stored ones set, signed values, and a frame large
// enough to be written past the cache.
TEST_F(ImageProcessTest, GreyFramesAreStoredFromTheirLowestOrDownFromTheirHighestValue) {
    struct Case {
        const char* name;
        uint16_t rows, columns, stored, highBit, pixelRepresentation;
        const char* photometric;
        bool fromFile;
    } cases[] = {
        {"12 of 16 bits, high bits set", 100, 90, 12, 11, 0, "MONOCHROME2", true},
        {"the same from memory", 100, 90, 12, 11, 0, "MONOCHROME2", false},
        {"12 signed", 64, 70, 12, 11, 1, "MONOCHROME2", true},
        {"16 signed", 64, 64, 16, 15, 1, "MONOCHROME2", false},
        {"16 bits, inverted", 70, 64, 16, 15, 0, "MONOCHROME1", true},
        {"12 signed, inverted", 64, 64, 12, 11, 1, "MONOCHROME1", false},
        {"14 bits, 2048 x 2048", 2048, 2048, 14, 13, 0, "MONOCHROME2", true},
        {"14 bits, 2048 x 2048, inverted, from memory", 2048, 2048, 14, 13, 0, "MONOCHROME1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoSpec spec;
        spec.rows = c.rows;
        spec.columns = c.columns;
        spec.bitsStored = c.stored;
        spec.highBit = c.highBit;
        spec.pixelRepresentation = c.pixelRepresentation;
        spec.photometric = c.photometric;
        // All 16 bits vary, so that the bits above the stored ones are set
        // too; a few values sit far from the rest.
        spec.value = [](uint32_t, uint32_t i) {
            // The top 16 bits of the wrapped product vary over the whole word. Where i % 997 is 5,
            // the value is 0, 291 or 582 instead, depending on i % 3.
            return static_cast<uint16_t>(i % 997 == 5 ? 0x0123u * (i % 3) : (i * 2654435761u) >> 16);
        };
        std::vector<int32_t> values(static_cast<size_t>(c.rows) * c.columns);
        // The mask covers bit 0 up to the high bit: for high bit 11 it is 4096 - 1 = 0xFFF, for 15
        // it is 0xFFFF.
        const uint32_t keep = (2u << c.highBit) - 1;
        for (uint32_t i = 0; i < values.size(); ++i) {
            int32_t v = static_cast<int32_t>(spec.value(0, i) & keep);
            // A set high bit marks a negative number in two's complement. With high bit 11, 0x800
            // is 2048 - 4096 = -2048 and 0xFFF is -1.
            if (c.pixelRepresentation == 1 && (v >> c.highBit) != 0) v -= int32_t{2} << c.highBit;
            values[i] = v;
        }
        const int32_t lowest = *std::min_element(values.begin(), values.end());
        const int32_t highest = *std::max_element(values.begin(), values.end());
        const bool inverted = std::string(c.photometric) == "MONOCHROME1";
        std::vector<uint8_t> expected(values.size() * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            // The difference is never negative and is at most 65535, even for signed 16-bit values
            // (32767 + 32768), so the cast loses nothing.
            const auto word = static_cast<uint16_t>(inverted ? highest - values[i] : values[i] - lowest);
            // Stored words have their low byte first, whatever machine the test runs on.
            expected[2 * i] = static_cast<uint8_t>(word);
            expected[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }

        auto file = MakeMonoObject(spec);
        ASSERT_EQ(c.fromFile ? RunFromFile(*file) : Run(*file), 0) << process->ErrorText();
        ASSERT_EQ(process->frames.size(), 1u);
        const FrameCopy& frame = process->frames[0];
        ASSERT_EQ(frame.bytesPerPixel, 2);
        EXPECT_TRUE(frame.bytes == expected);
        // The intercept is the value behind a stored 0. In an inverted frame that is the highest
        // value, and larger words stand for lower values: with a highest value of 2047, the sample
        // -2048 is stored as 4095.
        EXPECT_EQ(frame.intercept, inverted ? highest : lowest);
        store.Clear();
    }
}
