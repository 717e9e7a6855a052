// The plug-in API's volumes over the open document: an image's geometry,
// rescale and value range from its record, its pixels through the API's
// own loan (QVLockImageData, which also raises the image's download
// priority), failures in a message box when the plug-in asks for them.

#include <string>

#include "dicom/DcvImage.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginVolume.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// Feeds the volume code with the open document's images through the IVolumeImages interface. The
// exported calls pass the one shared adapter to CreateVolume, UpdateVolume and ReleaseVolume,
// which can reach records, pixels and the message box through it. The adapter keeps no state of
// its own: each request looks its image up again by ID.
class CDocumentVolumeImages final : public IVolumeImages {
public:
    // Returns false with out untouched when the image is not found, so the fields may be used only
    // after true.
    bool Describe(const char* imageId, SVolumeImage& out) override {
        CDcvImage* image = PluginApiFindImage(imageId);
        if (!image) return false;
        out.colour = QVImageGetType(imageId) == 2;
        out.rows = image->GetRows();
        out.columns = image->GetColumns();
        out.slope = image->GetRescaleSlope();
        out.intercept = image->GetRescaleIntercept();
        // Position, orientation and pixel spacing must all be present. The geometry fields below
        // are filled in either way, so this flag has to be tested before they are relied on.
        out.hasGeometry = image->HasPosition() && image->HasOrientation() && image->HasPixelSpacing();
        out.position = image->GetPosition();
        out.row = image->GetRowDirection();
        out.column = image->GetColumnDirection();
        out.spacingX = image->GetPixelSpacingX();
        out.spacingY = image->GetPixelSpacingY();
        out.minimum = image->GetMinimum();
        out.maximum = image->GetMaximum();
        out.frameOfReference = image->GetFrameOfReferenceUid();
        return true;
    }
    // Sets sixteenBit before asking for the loan, so it has a value whatever the loan returns. A
    // loan is given back through Release with the same image ID, not with the pointer.
    const void* Lock(const char* imageId, bool& sixteenBit) override {
        sixteenBit = QVImageGetType(imageId) != 0;
        return QVLockImageData(imageId);
    }
    void Release(const char* imageId) override { QVReleaseImageData(imageId); }
    void Report(const std::string& text) override {
        CPluginList* list = CPluginList::Current();
        // Without a plug-in list or a message box hook the text is dropped silently.
        if (list && list->messageBox) list->messageBox(text, "", 48);
    }
};

CDocumentVolumeImages& DocumentImages() {
    // Built on first use and kept until the program ends, so a volume made in one call can be
    // updated or released in a later one through the same object.
    static CDocumentVolumeImages images;
    return images;
}

}  // namespace

extern "C" {

SVolumeData* QVCreateVolume(int count, const char* const* imageIds, int flags) {
    return PluginApiGuarded("QVCreateVolume", static_cast<SVolumeData*>(nullptr),
                            [&] { return CreateVolume(DocumentImages(), count, imageIds, flags); });
}

int QVUpdateVolume(SVolumeData* volume) {
    // Turns the bool into the interface's 1 or 0; a call the guard ends also gives 0.
    return PluginApiGuarded("QVUpdateVolume", 0, [&] { return UpdateVolume(DocumentImages(), volume) ? 1 : 0; });
}

void QVReleaseVolume(SVolumeData* volume) {
    PluginApiGuarded("QVReleaseVolume", 0, [&] {
        ReleaseVolume(DocumentImages(), volume);
        return 0;
    });
}

// The values are passed on unchecked, and no volume is named, so they are not tied to a particular
// one.
void QVVolumeCreationThresholds(int minimumRun, double orientationTolerance, double spacingTolerance) {
    PluginApiGuarded("QVVolumeCreationThresholds", 0, [&] {
        SetVolumeThresholds(minimumRun, orientationTolerance, spacingTolerance);
        return 0;
    });
}

void QVVolumeDefaultCreationThresholds() {
    PluginApiGuarded("QVVolumeDefaultCreationThresholds", 0, [&] {
        SetDefaultVolumeThresholds();
        return 0;
    });
}
}
