#pragma once
// What an image record needs of the layers above the study model: the pixel
// object the download attaches, the tiles that show the image, its series
// group and study, the figures of annotation sets, and the application's
// settings and state. Each is a small interface that the higher layer
// implements, so that the record can be built and tested without them.
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class CDicomFileHolder;
class CPSData;
class CDcvImage;
class CDisplayFormats;
class CLUTInfo;
class CLightSetting;
struct LUTInfo;
struct OverlayInfo;

// The pixel object of one frame (counted; the last release deletes it).
class IImagePixels {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // True when the pixel buffer matches the declared size.
    virtual bool CheckSize() const = 0;
    virtual void SetOwnerImage(CDcvImage* image) = 0;
    virtual void SetOutputBits(int bits) = 0;
    virtual void SetValueShift(int shift) = 0;
    // Complete when both are equal and positive.
    virtual int GetDecodedRows() const = 0;
    virtual int GetRows() const = 0;
    // Sizes of the cache object behind the pixels; false when there is none.
    virtual bool GetCacheSizes(int64_t& total, int64_t& current) const = 0;
    // Marks the cache object for reload unless it is finished or in state 3.
    virtual void MarkCacheForReload() = 0;
    // Histogram windows (normal and aggressive, in buffer values) of a
    // rectangle for a coverage percentage; false without pixel data.
    virtual bool AnalyseWindow(const RECT& rect, int percent, double& width, double& centre,
                               double& aggressiveWidth, double& aggressiveCentre) = 0;

    // The pixel buffer, for the writers and the skin line. LockPixels holds
    // the object's own lock and fills `buffer`, which stays valid until
    // UnlockPixels; false (nothing held) when there are no pixels.
    struct SBuffer {
        const uint8_t* data = nullptr;
        int64_t byteSize = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t pixelKind = 0;  // 1 8-bit grey, 2 16-bit grey, 0 8-bit colour
        int32_t bitsPerPixel = 0;
    };
    virtual bool LockPixels(SBuffer& buffer) {
        (void)buffer;
        return false;
    }
    virtual void UnlockPixels() {}
    // The 32-bit header field at offset 8 of the cache object behind the
    // pixels: 1 while the object is still being filled.
    virtual int32_t GetCacheHeaderState() const { return 0; }

protected:
    ~IImagePixels() = default;
};

// One frame the import took out of a received object, as the extraction
// left it: rows top first without padding; 1 byte a pixel for grey up to 8
// bits, 2 (host order) above, 3 for colour (red, green, blue). Grey samples
// are offsets from the object's smallest value (see CDcvImage's modality
// conversions). `bytes` keeps the memory alive; its pointer is the data.
struct SImportedFrame {
    std::shared_ptr<void> bytes;
    int64_t byteSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsStored = 0;
};

// Makes the pixel objects of imported frames (the pixel pipeline implements
// it; whoever sets up the import installs it).
class IImagePixelsFactory {
public:
    // A pixel object over the frame with one count for the caller; null when
    // the frame's size does not fit a pixel class.
    virtual IImagePixels* CreateFramePixels(const SImportedFrame& frame) = 0;

protected:
    ~IImagePixelsFactory() = default;
};
// Null (the default): imported images hold no pixel objects.
void SetImagePixelsFactory(IImagePixelsFactory* factory);
IImagePixelsFactory* GetImagePixelsFactory();

// A processed copy of an image's pixels (the pixel pipeline makes it). Its
// count is changed by interlocked operations; whoever drops the last count
// destroys it, outside any lock of the image.
class IProcessedCopy {
public:
    virtual void AddRef() = 0;
    // The count after the decrement; the copy is not destroyed here.
    virtual int32_t DropReference() = 0;
    virtual void Destroy() = 0;
    virtual void SetPriority(int priority) = 0;
    // The filtered result, or null while there is none yet.
    virtual IImagePixels* GetResult() const = 0;
    // The output that stands in while there is no result.
    virtual IImagePixels* GetStandIn() const = 0;

protected:
    ~IProcessedCopy() = default;
};

// Makes processed copies over an image's pixel object (with one count).
class IProcessedCopyFactory {
public:
    virtual IProcessedCopy* CreateProcessedCopy(CDcvImage& image, IImagePixels* source) = 0;

protected:
    ~IProcessedCopyFactory() = default;
};
// Installed by the pixel pipeline; null: images make no copies.
void SetProcessedCopyFactory(IProcessedCopyFactory* factory);
IProcessedCopyFactory* GetProcessedCopyFactory();

// A tile that shows an image. Views never hold counts on the image.
class IImageView {
public:
    // Change bits: 4, 5 text lines, 256 new pixel object, 512 new thumbnail.
    virtual void Notify(int bits) = 0;
    virtual bool HasWindow() const = 0;
    // Kind of the image panel the view lies in (3, 5, 7, 9 show fixed images).
    virtual int GetPanelKind() const = 0;
    virtual void InvalidateWindow() = 0;
    virtual void ClearTextLayouts() = 0;
    virtual void UpdateInfoTextLine(int line) = 0;
    virtual void RefreshIcons() = 0;
    // True when the view's annotation set reports a change.
    virtual bool AnnotationsChanged() = 0;
    // Refreshes the tile and marks its annotations for re-layout.
    virtual void RefreshTile() = 0;
    virtual void RefreshModifiedState() = 0;
    virtual int GetOrientationState() const = 0;
    virtual void SetOrientationState(int state) = 0;
    // Called when the image is emptied: the view goes away (it calls
    // RemoveView on the way).
    virtual void Destroy() = 0;

    // What the load priority asks of a view: its window is shown; its panel
    // is the application's active image panel; the stack positions between
    // the image and the nearest one its panel shows (stack panels, kind 3;
    // INT_MAX when the panel does not hold the image).
    virtual bool IsVisible() const { return HasWindow(); }
    virtual bool IsInActivePanel() const { return false; }
    virtual int GetStackDistance() const { return INT_MAX; }
    // The load priority of the view's own tile pyramid.
    virtual void SetPyramidPriority(int priority) { (void)priority; }
    // The image's initial window changed from `before`: a view still showing
    // that window takes the new one.
    virtual void OnInitialWindowChanged(const CLightSetting& before) { (void)before; }
    // The view's state flag word (bits 0x10, 0x20, 0x40 follow the image's
    // state, CDcvImage::RefreshImageState); views that keep none answer 0.
    virtual int GetStateFlags() const { return 0; }
    virtual void SetStateFlags(int flags) { (void)flags; }

protected:
    ~IImageView() = default;
};

// Makes the tile that shows an image in an image panel. The study model
// does not know the viewport: the viewport installs the factory.
class CImagePanel;
class IImageViewFactory {
public:
    // A new view of `image` bound to `panel` (owned by the panel); null when
    // none can be made.
    virtual IImageView* CreateView(CDcvImage& image, CImagePanel& panel) = 0;

protected:
    ~IImageViewFactory() = default;
};
// Null (the default): CDcvImage::CreateView makes no views.
void SetImageViewFactory(IImageViewFactory* factory);
IImageViewFactory* GetImageViewFactory();

// Told when an image's pump completed normally (counted while it waits).
class IImagePumpCallback {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void OnPumpCompleted() = 0;

protected:
    ~IImagePumpCallback() = default;
};

// A transfer pump of an image (counted; it holds a count on the image).
class IImagePump {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void AddCompletedCallback(IImagePumpCallback* callback) = 0;
    virtual void RemoveCompletedCallback(IImagePumpCallback* callback) = 0;
    // Size of the object the pump fetches, 0 when not known yet.
    virtual int64_t GetCacheSize() const = 0;
    // The image's load priority for fetching, and for decoding (a request
    // of 0 becomes 95 when the pump already has a decode priority).
    virtual void SetPriority(int priority) = 0;
    virtual void SetDecodePriority(int priority) = 0;

protected:
    ~IImagePump() = default;
};

// A figure (annotation set) of an image; the record owns its own one.
class IImageFigure {
public:
    virtual ~IImageFigure() = default;
    virtual void SetMammoTransform(int transform) = 0;
    virtual void SetAutoFlip(int flipState) = 0;
    virtual void SetFigureText(const std::string& text) = 0;
    // Told when the "Initial" setting is reset.
    virtual void OnInitialReset() = 0;
};

// Everything that carries one image's display state as figure keyword text
// (a stored figure, a tile): it writes its state, takes another holder's
// and names its image, series group and study.
class CDcvGroup;
class CDcvStudy;
class CFigureHolder {
public:
    virtual ~CFigureHolder() = default;
    virtual void WriteFigureText(std::string& out, bool withInternalIds) = 0;
    virtual void CopyFromHolder(CFigureHolder& other, int mode) = 0;
    virtual CDcvImage* GetImage() const = 0;
    virtual CDcvGroup* GetGroup() const = 0;
    virtual CDcvStudy* GetStudy() const = 0;
};

// The next value of the process-wide counter from which figures take their
// serial numbers and presentation states their figure ids (the first is 1).
uint64_t NextFigureSerial();

// A shared overlay plane of a study (counted).
class IImageOverlay {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~IImageOverlay() = default;
};

// The series group that holds the image, and through it the study.
class IImageGroup {
public:
    virtual void ForgetImage(CDcvImage* image) = 0;
    virtual void AddModalityText(const std::string& modality) = 0;
    virtual void SetBodyPartText(const std::string& bodyPart) = 0;
    virtual void SetRegionText(const std::string& region) = 0;
    virtual void SetIntent(int intent) = 0;
    // The study keeps the distinct patient names, study dates and times.
    virtual void AddStudyPatientName(const std::string& text) = 0;
    virtual void AddStudyDate(const std::string& text) = 0;
    virtual void AddStudyTime(const std::string& text) = 0;
    // The study's shared table equal to `lut`, with one count for the
    // caller; null when none can be made.
    virtual CLUTInfo* GetSharedLUT(const LUTInfo& lut) = 0;
    // The study's shared overlay of a plane, with one count for the caller.
    virtual IImageOverlay* GetSharedOverlay(const OverlayInfo& overlay) = 0;
    virtual void OnLightDataReady(CDcvImage* image) = 0;
    // Sum of the group's two registration offset vectors.
    virtual std::array<double, 3> GetRegistrationOffset() const = 0;
    // The group's body part code, else the study's.
    virtual int GetBodyPartCode() const = 0;
    virtual std::string GetBodyPartText() const = 0;
    virtual std::string GetSeriesDescription() const = 0;
    virtual std::string GetStudyDescription() const = 0;
    // The key text of the study the group belongs to.
    virtual std::string GetStudyKey() const { return {}; }
    // The bounds of the group's images (the union of their breast
    // rectangles); false when the group has none to give.
    virtual bool GetImageBounds(RECT& rect) {
        (void)rect;
        return false;
    }
    // The image heads the group's list (it loads a little earlier).
    virtual bool IsFirstImage(const CDcvImage* image) const {
        (void)image;
        return false;
    }

protected:
    ~IImageGroup() = default;
};

// Per-modality setting tables (55 entries, index = modality code).
enum class EImageSetting {
    WLFilter,
    WLAggressiveFilter,
    UseVOILUT,
    AutoOrientLR,
    AutoOrientPA,
    ZoomFit,
};

// The application as the image records see it.
class IImageHost {
public:
    // The raw table entry (-1 means the "Default" entry where a reader says so).
    virtual int GetModalitySetting(EImageSetting setting, int modality) const = 0;
    virtual int GetCurrentModality() const = 0;
    virtual const CDisplayFormats& GetDisplayFormats() const = 0;
    // "Server/guiformat/nameformat/ListNameFormat" as read from the profile.
    virtual std::string GetListNameFormat() const = 0;
    virtual bool GetMammoAlignment() const = 0;
    virtual int GetAllLocalizerMode() const = 0;
    // The all-images mode of hash marks (0 each image's own mark, 1 all, 2 none).
    virtual int GetAllHashmarkMode() const { return 0; }
    virtual bool GetThumbnailOnly() const = 0;
    virtual bool GetTextDisplay() const = 0;
    virtual bool IsLoggingOn() const = 0;
    // Global refresh counter before views are told; deferred refresh after.
    virtual void RaiseRefreshCounter() = 0;
    virtual void EndBatchUpdate() = 0;
    // Clears the current image and the active image panel selection when
    // they show `image`, which is being emptied.
    virtual void ForgetImage(CDcvImage* image) = 0;
    virtual bool HasSpatialRegistration(const std::string& frameOfReference, const std::string& other) = 0;
    // A new figure for the image (owned by the caller); may be null.
    virtual IImageFigure* CreateFigureData(CDcvImage* image) = 0;
    // The presentation state of a stored object of the study (the holder is
    // counted by the state), made by the annotation layer that reads and
    // writes its graphics; null: the study model's own, which reads only the
    // references.
    virtual CPSData* CreatePresentationState(CDcvStudy* study, CDicomFileHolder* holder) {
        (void)study, (void)holder;
        return nullptr;
    }
    // Every image of every study of the open document.
    virtual void ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) = 0;
    // Type ids of the registered linked-image types of that name.
    virtual std::vector<int> FindLinkTypes(const std::string& name) = 0;
    // One more image linked with the type.
    virtual void CountLinkUse(int typeId) = 0;
    // Copies the source image's annotation sets of the study's presentation
    // states into new figures of the linked image, in the same states.
    virtual void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) = 0;

    // For the writers of new DICOM data: the folder for temporary files
    // (empty: the system's) and the application's title.
    virtual std::string GetTempFolder() const { return {}; }
    virtual std::string GetApplicationTitle() const { return "Corvane PACS Viewer"; }
    // 4 once the open document has finished loading.
    virtual int GetLoadingState() const { return 4; }
    // The image is the application's current image.
    virtual bool IsCurrentImage(const CDcvImage* image) const {
        (void)image;
        return false;
    }
    // "Settings/SkinlineMargin" and "Settings/SkinlineModeNum".
    virtual double GetSkinlineMargin() const { return 0.0; }
    virtual int GetSkinlineModeNum() const { return 0; }

protected:
    ~IImageHost() = default;
};

// The host every image record uses; null (the default) gives built-in
// setting defaults and no application state.
void SetImageHost(IImageHost* host);
IImageHost* GetImageHost();
