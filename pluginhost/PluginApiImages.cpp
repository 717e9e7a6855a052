// The plug-in API's image questions beyond identity and size: download and
// quality, geometry, value precision, the measurement unit, and the loan of
// an image's decoded pixels. A loan pins the pixel image (its storage stays
// mapped, the cache counts one more use of the mapping) until the plug-in
// gives it back by image ID; loans still out when the document's view
// session ends are given back then, so that no mapping outlives its study.

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "dicom/DatasetEditing.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageCreators.h"
#include "dicom/LightHistogram.h"
#include "dicom/QVPrivateBlock.h"
#include "imaging/RenderImageData.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "resources/StringTable.h"

namespace {

// One loan of an image's pixels: the pixel image pinned and counted.
struct SPixelLoan {
    std::string imageId;
    CDicomImage* image = nullptr;
};

std::vector<SPixelLoan>& Loans() {
    static std::vector<SPixelLoan> loans;
    return loans;
}

void EndLoan(SPixelLoan& loan) {
    if (!loan.image) return;
    loan.image->Clear();
    loan.image->Release();
    loan.image = nullptr;
}

// The pixel image the record shows now (a counted reference), or null.
CDicomImage* AcquirePixelImage(const CDcvImage& image) {
    IImagePixels* pixels = image.GetPixelObject();
    auto* owner = dynamic_cast<CDicomImagePixels*>(pixels);
    return owner ? owner->AcquireImage() : nullptr;
}

// The image, when the given plug-in made it.
CDcvImage* MadeImage(const char* imageId, const char* pluginId) {
    CDcvImage* image = pluginId ? PluginApiFindImage(imageId) : nullptr;
    const std::optional<std::string> creator = image ? ImageCreator(image) : std::nullopt;
    return creator && *creator == pluginId ? image : nullptr;
}

// A list of values as DS text: each at most 16 characters, backslashes between.
std::string DecimalList(const std::vector<double>& values) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : "\\") + DecimalStringValue(value);
    return text;
}

// The light of the whole image into its dataset: the range (as the
// viewer's smallest and largest pixel values), the ten automatic windows
// as presets in modality values, and the stored depth of the largest value;
// the stored window goes.
void RecordLight(CDcvImage& record, CLightHistogram& light) {
    DcmDataset* dataset = record.GetFileHolder() ? record.GetFileHolder()->Dataset() : nullptr;
    if (!dataset) return;
    light.FindRange();
    light.Compute(0);
    std::vector<double> centres, widths;
    for (int level = 0; level < CLightHistogram::kLevels; ++level) {
        centres.push_back(record.ToModalityValue(light.Centre(level)));
        widths.push_back(light.Width(level) * std::fabs(record.GetRescaleSlope()));
    }
    CQVPrivateBlock block(dataset);
    block.PutAndInsertString(QVElement::kMinPixelValue, std::to_string(light.Low()).c_str(), true);
    block.PutAndInsertString(QVElement::kMaxPixelValue, std::to_string(light.High()).c_str(), true);
    block.PutAndInsertString(QVElement::kBestLevel, DecimalList(centres).c_str(), true);
    block.PutAndInsertString(QVElement::kBestWindow, DecimalList(widths).c_str(), true);
    int bits = 1;
    while (bits < 16 && (light.High() >> bits) > 0) ++bits;
    dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    // A window the file carried was chosen for the pixels before: the new
    // ones are shown at the automatic window found in them.
    delete dataset->remove(DCM_WindowCenter);
    delete dataset->remove(DCM_WindowWidth);
    delete dataset->remove(DCM_WindowCenterWidthExplanation);
}

// Pixels of a render kind drawn into the image's thumbnail in its own form
// (8-bit grey, 16-bit grey, colour of 3 or 4 bytes) through the renderer:
// true only when drawn.
bool DrawIntoThumbnail(CDcvImage& record, const void* pixels, int kind, int width, int height) {
    IImagePixels* thumbnail = record.GetThumbnailObject();
    IImagePixels::SBuffer buffer;
    if (!pixels || !thumbnail || !thumbnail->LockPixels(buffer)) return false;
    const int outputKind = buffer.pixelKind == 1 ? 0 : buffer.pixelKind == 2 ? 1 : buffer.bitsPerPixel <= 24 ? 2 : 3;
    static constexpr int kBytes[] = {1, 2, 3, 4};
    int32_t result = kRenderRefused;
    if (buffer.data && buffer.byteSize >= int64_t{buffer.width} * buffer.height * kBytes[outputKind]) {
        SRenderImageData r;
        r.sourcePixels = pixels;
        r.sourceWidth = width, r.sourceHeight = height, r.sourceKind = kind;
        r.output = const_cast<uint8_t*>(buffer.data);
        r.outputWidth = buffer.width, r.outputHeight = buffer.height, r.outputKind = outputKind;
        r.destWidth = buffer.width, r.destHeight = buffer.height;
        r.orientation = 6;  // the thumbnail keeps its first row at the top
        r.grey = 1;
        r.interpolation = 1;
        result = QVRenderImageData(&r);
    }
    thumbnail->UnlockPixels();
    return result == kRenderDone;
}

}  // namespace

double PluginPercentToRate(double percent) {
    if (!(percent > 0.0)) return 0.0;
    return percent >= 100.0 ? 1.0 : percent / 100.0;
}

int PluginLightPrecision(double largest) {
    static constexpr double kSteps[] = {100.0, 10.0, 1.0, 0.1, 0.01, 0.001};
    static constexpr int kPlaces[] = {0, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < std::size(kSteps); ++i)
        if (largest >= kSteps[i]) return kPlaces[i];
    return 7;
}

int PluginStudyListKind(int n, int& entry) {
    entry = n & 0xFFFF;
    const int high = n >> 16;  // arithmetic: a negative number keeps its sign
    if (high == 0) {
        entry = n;
        return 0;
    }
    return high == 99 ? 1 : high == 112 ? 3 : 2;
}

void ForgetPluginPixelLoans() {
    std::vector<SPixelLoan> loans;
    loans.swap(Loans());
    for (SPixelLoan& loan : loans) EndLoan(loan);
}

size_t PluginPixelLoanCount() { return Loans().size(); }

extern "C" {

void QVPrioritizeImage(const char* imageId) {
    PluginApiGuarded("QVPrioritizeImage", 0, [&] {
        if (CDcvImage* image = PluginApiFindImage(imageId)) image->UpdateLoadPriority(true);
        return 0;
    });
}

double QVGetCompletionRate(const char* imageId) {
    return PluginApiGuarded("QVGetCompletionRate", 0.0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        return image ? PluginPercentToRate(image->GetCompletionRate()) : 0.0;
    });
}

double QVGetCompressionRate(const char* imageId) {
    return PluginApiGuarded("QVGetCompressionRate", 0.0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        const double ratio = image ? image->GetCompressionRatio() : 0.0;
        return ratio > 0.0 && std::isfinite(ratio) ? 1.0 / ratio : 0.0;
    });
}

int QVIsLossless(const char* imageId) {
    return PluginApiGuarded("QVIsLossless", 0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        return image && !image->IsLossy() ? 1 : 0;
    });
}

void* QVLockImageData(const char* imageId) {
    return PluginApiGuarded("QVLockImageData", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* record = PluginApiFindImage(imageId);
        if (!record) return nullptr;
        record->UpdateLoadPriority(true);
        CDicomImage* image = AcquirePixelImage(*record);
        if (!image) return nullptr;
        image->Refresh();
        uint8_t* data = image->GetData();
        if (!data || image->GetByteSize() <= 0) {
            image->Clear();
            image->Release();
            return nullptr;
        }
        Loans().push_back(SPixelLoan{imageId, image});
        return data;
    });
}

void QVReleaseImageData(const char* imageId) {
    PluginApiGuarded("QVReleaseImageData", 0, [&] {
        if (!imageId) return 0;
        std::vector<SPixelLoan>& loans = Loans();
        // The latest loan of that image goes back; without one nothing does.
        for (size_t i = loans.size(); i-- > 0;)
            if (loans[i].imageId == imageId) {
                SPixelLoan loan = loans[i];
                loans.erase(loans.begin() + static_cast<std::ptrdiff_t>(i));
                EndLoan(loan);
                break;
            }
        return 0;
    });
}

int QVImageGetType(const char* imageId) {
    return PluginApiGuarded("QVImageGetType", 0, [&] {
        CDcvImage* record = PluginApiFindImage(imageId);
        CDicomImage* image = record ? AcquirePixelImage(*record) : nullptr;
        if (!image) return 0;
        const int kind = image->GetPixelKind();  // 0 colour, 1 8-bit grey, 2 16-bit grey
        image->Release();
        return kind == 0 ? 2 : kind == 2 ? 1 : 0;
    });
}

int QVImageGetQVPosition(const char* imageId, double* x, double* y, double* z) {
    return PluginApiGuarded("QVImageGetQVPosition", 0, [&] {
        CDcvImage* image = x && y && z ? PluginApiFindImage(imageId) : nullptr;
        if (!image || !image->HasPosition()) return 0;
        const Vector3& p = image->GetPosition();
        *x = p[0];
        *y = p[1];
        *z = p[2];
        return 1;
    });
}
int QVImageGetPosition(const char* imageId, double* x, double* y, double* z) {
    return QVImageGetQVPosition(imageId, x, y, z);
}

int QVImageGetQVOrientation(const char* imageId, double* cosines) {
    return PluginApiGuarded("QVImageGetQVOrientation", 0, [&] {
        CDcvImage* image = cosines ? PluginApiFindImage(imageId) : nullptr;
        if (!image || !image->HasOrientation()) return 0;
        const Vector3& row = image->GetRowDirection();
        const Vector3& column = image->GetColumnDirection();
        const double values[6] = {row[0], row[1], row[2], column[0], column[1], column[2]};
        for (int i = 0; i < 6; ++i) cosines[i] = values[i];
        return 1;
    });
}
int QVImageGetOrientation(const char* imageId, double* cosines) { return QVImageGetQVOrientation(imageId, cosines); }

int QVImageGetQVPixelSpacing(const char* imageId, double* alongX, double* alongY) {
    return PluginApiGuarded("QVImageGetQVPixelSpacing", 0, [&] {
        CDcvImage* image = alongX && alongY ? PluginApiFindImage(imageId) : nullptr;
        if (!image || !image->HasPixelSpacing()) return 0;
        *alongX = image->GetPixelSpacingX();
        *alongY = image->GetPixelSpacingY();
        return 1;
    });
}
int QVImageGetPixelSpacing(const char* imageId, double* alongX, double* alongY) {
    return QVImageGetQVPixelSpacing(imageId, alongX, alongY);
}

int QVImageGetLightPrecision(const char* imageId) {
    return PluginApiGuarded("QVImageGetLightPrecision", 0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
        // The series measures stored values; precision is of modality values.
        return group ? PluginLightPrecision(image->ToModalityValue(group->GetValueMaximum())) : 0;
    });
}

char* QVGetMeasurementUnit() {
    return PluginApiGuarded("QVGetMeasurementUnit", static_cast<char*>(nullptr), []() -> char* {
        CPluginList* list = CPluginList::Current();
        const bool cm = list && list->measureInCentimetres && list->measureInCentimetres();
        return PluginApiCopyText(std::string(LoadStringText(cm ? 42528 : 42155)));
    });
}
}

extern "C" {

int QVSetDicomImagePixelData(const char* imageId, const char* pluginId, int, const void* block, int stride, int width,
                             int height, int x, int y) {
    return PluginApiGuarded("QVSetDicomImagePixelData", 0, [&] {
        CDcvImage* record = block ? MadeImage(imageId, pluginId) : nullptr;
        CDicomImage* image = record ? AcquirePixelImage(*record) : nullptr;
        if (!image) return 0;
        image->Refresh();
        // A block whose rows overlap or run backwards is refused.
        const int64_t rowBytes = int64_t{width} * image->GetBytesPerPixel();
        const bool usable = image->GetData() && width >= 0 && height >= 0 && stride >= rowBytes;
        std::unique_ptr<CLightHistogram> light;
        if (usable) {
            image->WriteBlock(static_cast<const uint8_t*>(block), stride, width, height, x, y, true);
            light = image->BuildRegionLight(RECT{0, 0, image->GetWidth(), image->GetHeight()});
            // The thumbnail (where the image has one) shows the new pixels too.
            const int kind = image->GetPixelKind() == 1 ? 0 : image->GetPixelKind() == 2 ? 1 : 2;
            DrawIntoThumbnail(*record, image->GetData(), kind, image->GetWidth(), image->GetHeight());
        }
        image->Clear();
        image->Release();
        if (!usable) return 0;
        // The image's range and windows are read again from the light just
        // recorded; views still at the image's initial window take the new one.
        if (light) RecordLight(*record, *light);
        record->RefreshLightSettings();
        record->RedrawViews();
        CPluginList* list = CPluginList::Current();
        if (list && list->refreshStudyPanels) list->refreshStudyPanels();
        return 1;
    });
}

int QVSetDicomImageThumbnailPixelData(const char* imageId, const char* pluginId, int kind, const void* pixels, int,
                                      int width, int height) {
    return PluginApiGuarded("QVSetDicomImageThumbnailPixelData", 0, [&] {
        CDcvImage* record = pixels ? MadeImage(imageId, pluginId) : nullptr;
        if (!record || !DrawIntoThumbnail(*record, pixels, kind, width, height)) return 0;
        if (CPluginList* list = CPluginList::Current(); list && list->refreshStudyPanels) list->refreshStudyPanels();
        return 1;
    });
}
}
