/*
 * Derives a new image file from an existing one: it copies the source dataset, strips what
 * described the old pixels, then overwrites identity, pixel description and pixel data. Arguments
 * are checked before the copy, and a refusal yields null with the caller's UID untouched. The bit
 * depth comes from the new pixel values, while the rescale values come from the source image, so
 * that stored values counted from 0 map to the source's units. A separate helper stamps a dataset
 * with a new series and does not depend on the rest.
 */
#include "dicom/SecondaryCapture.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/QVPrivateBlock.h"

namespace {

constexpr const char* kSecondaryCaptureClass = UID_SecondaryCaptureImageStorage;
constexpr const char* kDefaultDeviceManufacturer = "Corvane";
constexpr const char* kDefaultApplicationTitle = "Corvane PACS Viewer";

struct SLayout {
    const char* photometric;
    Uint16 samples;
    Uint16 bitsAllocated;
    int bytesPerPixel;
};
// Indexed by the capture type, so the order must follow ESecondaryCaptureType.
constexpr SLayout kLayouts[] = {
    {"MONOCHROME2", 1, 8, 1},
    {"MONOCHROME2", 1, 16, 2},
    {"RGB", 3, 8, 3},
};

// Top-level elements that describe the source's pixels or frames and would
// be wrong for the new ones.
const DcmTagKey kRemoved[] = {
    DCM_PatientOrientation, DCM_LargestImagePixelValue,     DCM_SharedFunctionalGroupsSequence,
    DCM_PerFrameFunctionalGroupsSequence, DCM_VOILUTSequence, DCM_VOILUTFunction,
};

// One private group goes as a whole; the other keys are matched one by one.
bool IsRemoved(const DcmTagKey& key) {
    if (key.getGroup() == kQVPrivateGroup) return true;
    for (const DcmTagKey& removed : kRemoved)
        if (key == removed) return true;
    return false;
}

void RemoveUnfitElements(DcmDataset& dataset) {
    // Collected first and deleted after the walk, because nextInContainer needs the current object
    // to find the next one.
    std::vector<DcmTagKey> doomed;
    for (DcmObject* object = dataset.nextInContainer(nullptr); object != nullptr;
         object = dataset.nextInContainer(object))
        if (IsRemoved(object->getTag())) doomed.push_back(object->getTag());
    // remove only detaches the element and hands it over, so it must be deleted here.
    for (const DcmTagKey& key : doomed) delete dataset.remove(key);
}

// Bit length of the largest value in the buffer (0 when every value is 0).
int UsedBits(const void* pixels, size_t count, bool words) {
    // OR-ing all values keeps the highest bit of the largest: 5 (101) and 8 (1000) give 13 (1101),
    // 4 bits long, the same as 8 alone.
    unsigned bits = 0;
    if (words) {
        const auto* values = static_cast<const Uint16*>(pixels);
        for (size_t i = 0; i < count; ++i) bits |= values[i];
    } else {
        const auto* values = static_cast<const Uint8*>(pixels);
        for (size_t i = 0; i < count; ++i) bits |= values[i];
    }
    int length = 0;
    while (bits != 0) {
        ++length;
        bits >>= 1;
    }
    return length;
}

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

std::unique_ptr<CDicomFileHolder> CreateSecondaryCapture(const CDcvImage& image, const void* pixels, int type,
                                                         int width, int height, std::string& sopUid,
                                                         const std::string& deviceManufacturer,
                                                         const std::string& deviceModel) {
    const IImageHost* host = GetImageHost();
    const std::string manufacturer = deviceManufacturer.empty() ? kDefaultDeviceManufacturer : deviceManufacturer;
    const std::string model = !deviceModel.empty() ? deviceModel
                              : host != nullptr    ? host->GetApplicationTitle()
                                                   : kDefaultApplicationTitle;
    // Rows and Columns are 16-bit values.
    if (type < 0 || type > 2 || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    const SLayout& layout = kLayouts[type];
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A DICOM value length is 32 bits; larger images cannot be stored.
    const size_t byteCount = pixelCount * static_cast<size_t>(layout.bytesPerPixel);
    // 65535 x 65535 pixels of one byte make 4294836225 bytes and pass; with two bytes each they
    // are refused. 0xFFFFFFFF itself marks an undefined length in DICOM.
    if (byteCount >= 0xFFFFFFFEu) return nullptr;

    CDicomFileHolder* source = image.GetFileHolder();
    if (source == nullptr || source->File() == nullptr) return nullptr;
    auto holder = std::make_unique<CDicomFileHolder>();
    holder->InitFromDataset(source->File(), nullptr);
    DcmDataset* dataset = holder->Dataset();
    if (dataset == nullptr) return nullptr;
    DcmMetaInfo* meta = holder->File()->getMetaInfo();

    holder->SetTransferSyntax(EXS_LittleEndianExplicit);
    meta->putAndInsertString(DCM_TransferSyntaxUID, UID_LittleEndianExplicitTransferSyntax);
    RemoveUnfitElements(*dataset);

    // The copy must not share the source's UID, since a UID names one instance; the caller learns
    // the new one through sopUid. The same UID goes into the meta header and the dataset, which
    // must agree.
    if (sopUid.empty() || sopUid == image.GetSopInstanceUid()) sopUid = GenerateDerivedUID();
    meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, sopUid.c_str());
    dataset->putAndInsertString(DCM_SOPInstanceUID, sopUid.c_str());

    const bool words = type == kCapture16BitGrey;
    // Without pixels the caller fills them in later: the whole allocated
    // depth stays usable.
    Uint16 bitsStored = layout.bitsAllocated;
    std::vector<Uint8> blank;
    if (pixels == nullptr) {
        blank.assign(byteCount, 0);
        pixels = blank.data();
    } else {
        // Counts words for 16-bit grey but single bytes otherwise, so RGB looks at all three
        // samples of a pixel.
        const int used = UsedBits(pixels, words ? pixelCount : byteCount, words);
        // At least 1, because HighBit is one less and would wrap for an all-black image. A largest
        // value of 4095 gives 12 bits and high bit 11.
        bitsStored = static_cast<Uint16>(used < 1 ? 1 : used);
    }

    // A range never computed counts as 0 to 0, not as the inverted sentinel.
    const bool rangeKnown = !(image.GetMinimum() == INT_MAX && image.GetMaximum() == INT_MIN);
    const double minimum = rangeKnown ? image.GetMinimum() : 0.0;
    // A maximum below the minimum means that the values run downwards, so the slope changes its
    // sign.
    const bool inverted = rangeKnown && image.GetMaximum() < image.GetMinimum();
    const double slope = inverted ? -image.GetRescaleSlope() : image.GetRescaleSlope();
    // Makes stored 0 map to the rescaled minimum: with minimum -100, slope 2 and intercept 5 the
    // new intercept is -195, and stored 10 gives -175.
    const double intercept = minimum * image.GetRescaleSlope() + image.GetRescaleIntercept();

    // Writes that fail are passed over: the caller may still edit the file.
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(width));
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(height));
    dataset->putAndInsertUint16(DCM_BitsAllocated, layout.bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    // Unsigned, matching how UsedBits reads the values; negative results come from the intercept.
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset->putAndInsertString(DCM_NumberOfFrames, "1");
    dataset->putAndInsertString(DCM_RescaleIntercept, Number(intercept).c_str());
    dataset->putAndInsertString(DCM_RescaleSlope, Number(slope).c_str());
    meta->putAndInsertString(DCM_MediaStorageSOPClassUID, kSecondaryCaptureClass);
    dataset->putAndInsertString(DCM_SOPClassUID, kSecondaryCaptureClass);
    dataset->putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY");
    dataset->putAndInsertString(DCM_Manufacturer, "Corvane");
    dataset->putAndInsertString(DCM_ManufacturerModelName, "Corvane PACS");
    dataset->putAndInsertString(DCM_SecondaryCaptureDeviceManufacturer, manufacturer.c_str());
    dataset->putAndInsertString(DCM_SecondaryCaptureDeviceManufacturerModelName, model.c_str());
    dataset->putAndInsertString(DCM_PhotometricInterpretation, layout.photometric);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, layout.samples);
    // Value 0 means that the colours are interleaved by pixel. Grey images do not carry the
    // element, and a colour source may have left one; deleting null is harmless when it did not.
    if (layout.samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    else
        delete dataset->remove(DCM_PlanarConfiguration);
    // The length is given in words here and in bytes below: 512 x 512 in 16 bits is 262144 words.
    if (words)
        dataset->putAndInsertUint16Array(DCM_PixelData, static_cast<const Uint16*>(pixels),
                                         static_cast<unsigned long>(pixelCount));
    else
        dataset->putAndInsertUint8Array(DCM_PixelData, static_cast<const Uint8*>(pixels),
                                        static_cast<unsigned long>(byteCount));
    // The source's compressed pixels are gone: the dataset is native now.
    dataset->updateOriginalXfer();
    return holder;
}

void PutNewSeriesIdentity(DcmItem& dataset, const std::string& seriesUid, int64_t number) {
    // Read once, so that date and time belong to the same moment even around midnight; both are
    // local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    dataset.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    dataset.putAndInsertString(DCM_SeriesNumber, std::to_string(number).c_str());
    dataset.putAndInsertString(DCM_SeriesDate, date);
    dataset.putAndInsertString(DCM_SeriesTime, time);
}
