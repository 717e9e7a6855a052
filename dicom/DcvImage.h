#pragma once
// CDcvImage: one displayable frame of one DICOM object in the study model.
// A series group holds counted references to its images; the import creates
// and fills them; views, overlay texts, presentation states and the plug-in
// API keep plain pointers. The record carries the image's identity texts,
// geometry, pixel-value description and window/level presets, the counted
// pixel objects the download attaches, and the views that show it.
//
// Locks: the view lock guards the view list, the pump slots and the
// remembered priorities; the processed-copy lock the processed copies; the
// render lock the skin line patches and render groups. The reference count
// and the light-data-ready flag are atomic.
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dicom/ImageRecordServices.h"
#include "dicom/ImagePlane.h"
#include "dicom/ImageRenderGroup.h"
#include "dicom/LightSetting.h"
#include "dicom/LoadPriority.h"
#include "dicom/RegionMask.h"
#include "platform/Sync.h"
#include "platform/Types.h"

class CDicomFileHolder;
class CDisplayFormats;
class DcmElement;
struct DicomObjectInfo;
struct FrameInfo;

using Vector3 = std::array<double, 3>;

class CDcvImage;

// A link between an image and one derived from it (a plug-in's result).
struct CLinkedImage {
    CDcvImage* image = nullptr;  // the other image, not counted
    int typeId = 0;
    char derived = 0;  // 0 on the source image's list, 1 on the derived one's
};

class CDcvImage {
public:
    static constexpr int kBestWindowCount = 10;

    CDcvImage();
    virtual ~CDcvImage();
    CDcvImage(const CDcvImage&) = delete;
    CDcvImage& operator=(const CDcvImage&) = delete;

    // Empties the record for reuse: views, pixels, presets, texts, holder.
    virtual void ReleaseContents();

    // Counted references: the group, each pump and each pending message
    // record hold one; the last release deletes the record.
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_refs.load(); }

    // --- Initialisation from the parsed object record ---
    // Identity texts, modality and the group's bookkeeping.
    void InitFromObject(IImageGroup* group, const std::string& objectName, const DicomObjectInfo& info);
    // Geometry, spacing, localizer flag, overlays and (unless skipped) the
    // window/level presets of frame m_frameNumber.
    void InitGeometry(DicomObjectInfo& info, int compressionKind, int qualityValue, bool skipPresets);
    void SetNumbers(const std::string& seriesNumber, const std::string& instanceNumber, int objectIndex,
                    int frameNumber);
    // The study's demographic snapshot: non-empty texts replace the image's;
    // a modality text sets an unknown modality.
    void ApplyDemographics(const std::string& patientName, const std::string& studyDate,
                           const std::string& studyTime, const std::string& modality);
    // The file holder whose dataset the tag reads go to (counted).
    void SetFileHolder(CDicomFileHolder* holder);
    CDicomFileHolder* GetFileHolder() const { return m_fileHolder; }

    // Links to the source images that the record names (by SOP instance UID
    // and frame) for each registered link type of the record's type name.
    void LinkSourceImages(DicomObjectInfo& info);
    const std::vector<CLinkedImage>& GetLinkedImages() const { return m_links; }
    // Link type 1: an image derived from another (a plug-in's result).
    static constexpr int kDerivedLinkType = 1;
    // The image this one was derived from, or null.
    CDcvImage* GetDerivationSource() const;

    // --- Pixels ---
    void AttachDicomImage(IImagePixels* pixels);
    void AttachSecondImage(IImagePixels* pixels, bool notify);
    void DetachDicomImage();
    IImagePixels* GetPixelObject() const { return m_pixels.load(std::memory_order_acquire); }
    IImagePixels* GetThumbnailObject() const { return m_thumbnail.load(std::memory_order_acquire); }
    void PumpCompletion(int bits);
    // Pumps in the thumbnail or image slot (counted), under the view lock.
    void SetPump(IImagePump* pump, bool thumbnail);
    void ClearPump(bool thumbnail);
    IImagePump* GetPump(bool thumbnail) const;
    // False when the image has no download pump to hold the callback.
    bool AddPumpCallback(IImagePumpCallback* callback);
    void RemovePumpCallback(IImagePumpCallback* callback);
    // Percent of the pixel data received; 0 while unknown.
    double GetCompletionRate() const;
    int GetCompletionFlags() const { return m_completionFlags; }
    void SetDownloadProgress(int percent);
    int GetDownloadProgress() const { return m_downloadProgress; }
    // Transfer state reported by the pump.
    void UpdateDisplayName(int compressionKind, double ratio, const std::string& compressionText, int lossy);
    void SetFullQuality(int on) { m_fullQuality = on; }
    // Lossy compression shows in the image: the archive said it delivered
    // it at reduced quality and the full quality has not come in yet, or the
    // object itself records lossy compression. User-interface thread.
    bool IsLossy() const {
        return m_lossySource != 0 || (m_lossy != 0 && m_fullQuality == 0 && m_compressionText != "Empty");
    }
    // Set by whoever delivered the image's pixels; raises its load priority.
    void SetLoaded(int on) { m_loaded = on; }
    int GetLoaded() const { return m_loaded; }

    // --- Load priority ---
    // Recomputes the priorities from the views that show the image and
    // hands what changed to its pumps, its processed copies and its views.
    // `wanted`: a consumer asked for the pixels (remembered for good).
    SLoadPriorities UpdateLoadPriority(bool wanted);
    // What was last handed over (-1 before anything was): the image pump's
    // priority and decode priority, the thumbnail pump's priority.
    int GetDownloadPriority() const;
    int GetDecodePriority() const;
    int GetThumbnailPriority() const;
    bool IsWanted() const;
    bool HasLightData() const;
    // The pixel object to show; `processed` gives the processed copy for
    // the caller's filters, or null.
    IImagePixels* ChoosePixelImage(bool preferFull, const std::function<IImagePixels*()>& processed) const;

    // --- Processed copies (handles stay valid until released) ---
    // A new copy over the pixel object, at the download priority (at least
    // 8); 0 when no copy can be made.
    int32_t AddProcessedCopy();
    void ReleaseProcessedCopy(int32_t handle);
    void ReleaseAllProcessedCopies();
    // The copy's result, else its stand-in; null for an unknown handle.
    IImagePixels* GetProcessedOutput(int32_t handle);
    IProcessedCopy* FindProcessedData(int32_t handle);
    size_t GetProcessedCopyCount();
    // Rebuilds the presets from the dataset (after a plug-in replaced the
    // pixels of an image it made).
    bool RefreshLightSettings();

    // --- Views ---
    // A new tile of this image in `panel` through the installed view factory,
    // then the load priority follows; null without panel or factory.
    IImageView* CreateView(CImagePanel* panel);
    void AddView(IImageView* view);
    void RemoveView(IImageView* view);
    size_t GetViewCount() const;
    void InvalidateViews(int bits);
    // While set, notifications only collect their bits.
    void SetBatchNotification(bool on) { m_batchNotification = on; }
    // Clears the batch flag and returns the collected bits (0 when none).
    int TakePendingNotification();
    void RefreshViewTexts();
    void InvalidateViewWindows();
    void RefreshViewIcons();
    void RedrawChangedAnnotations();
    void RedrawViews();
    void SetLocalizerFlag(int on);
    void SetReferenceLineFlag(int on);
    int GetReferenceLineFlag() const { return m_referenceLines; }
    bool ShowsReferenceLines() const;
    // The image's own hash-mark mark, and whether it shows hash marks (the
    // lines of every image of a stack) under the all-images mode.
    void SetHashMarkFlag(int on);
    int GetHashMarkFlag() const { return m_hashMarks; }
    bool ShowsHashMarks() const;
    // Reference lines or hash marks are drawn on the image.
    bool TakesLocalizerLines() const { return ShowsReferenceLines() || ShowsHashMarks(); }
    void ChangeReportReferences(int delta);
    // Normalised body part and series description of the group into the
    // series keys, the study description into the study keys (to match
    // spine label sets).
    void CollectLabelKeys(std::set<std::string>& studyKeys, std::set<std::string>& seriesKeys) const;
    int GetReportReferences() const { return m_reportReferences; }

    // --- Figures (annotation sets) ---
    // A new figure of this image with the text (owned by the caller).
    IImageFigure* AddFigureData(const std::string& figureText);
    void AddFigure(IImageFigure* figure);
    // A figure that goes leaves the list.
    void RemoveFigure(IImageFigure* figure);
    void ForEachFigure(const std::function<void(IImageFigure*)>& action) const;
    IImageFigure* FindFigure(const std::function<bool(IImageFigure*)>& accept) const;
    IImageFigure* GetOwnFigure() const { return m_ownFigure.get(); }

    // --- Geometry ---
    double GetPixelSpacingX() const;
    double GetPixelSpacingY() const;
    // Mean, population deviation, minimum, maximum and count of the modality
    // values of the main pixel object under a 1-bit mask (rows top first, see
    // RegionMask.h) centred on `centre`; false without grey pixels or with a
    // mask shorter than its radii need.
    bool GetRegionStatistics(POINT centre, SIZE radii, const uint8_t* mask, size_t maskBytes,
                             SRegionStatistics& out) const;
    bool HasPixelSpacing() const;
    void SetCalibration(double x, double y, double isotropic, bool isotropicOnly, int source, bool force);
    // The object's own spacing and the manual calibration as last set.
    double GetDicomSpacingX() const { return m_pixelSpacingX; }
    double GetDicomSpacingY() const { return m_pixelSpacingY; }
    double GetManualCalibrationX() const { return m_calibratedX; }
    double GetManualCalibrationY() const { return m_calibratedY; }
    double GetManualCalibrationSingle() const { return m_calibratedIsotropic; }
    bool IsManualCalibrationSingle() const { return m_isotropicOnly; }
    // Every view of the image (the tiles showing it).
    void ForEachView(const std::function<void(IImageView*)>& action) const {
        const std::list<IImageView*> views = m_views;  // an action may let a view go
        for (IImageView* view : views) action(view);
    }
    bool PixelToPatient(int column, int row, Vector3& point) const;
    // The plane of this image (of its frame): false when it is not usable.
    bool GetImagePlane(SImagePlane& plane) const;
    Vector3 GetCentrePoint() const;
    bool SameFrameOfReference(const CDcvImage& other) const;

    // --- Window/level presets ---
    void BuildLightSettings(int compressionKind, int qualityValue, DicomObjectInfo& info);
    CLightSetting* FindLightSetting(const std::string& name);
    CLightSetting* GetDefaultLightSetting();
    void GetDefaultWindow(double& width, double& centre);
    CLightSetting* ComputeHistogramWindow();
    // The histogram window of a rectangle of the pixels (buffer
    // coordinates) in modality values; false without pixel data.
    bool ComputeRegionWindow(const RECT& rect, double& width, double& centre);
    int UpdateInitialForVOI();
    void ResetInitialSetting();
    // Whether the viewer's own window may replace the stored one: true when
    // the image stores no window, or its initial window is its only stored
    // window (within 1 for width and centre).
    bool PassesWindowOverrideTest() const;
    // The initial window becomes the viewer's automatic window, and the
    // views that still show the old initial window follow. True when the
    // window changed. A window that comes from the histogram waits for the
    // pixels that stay: while the image has none, or a pump still refines
    // them, the change is kept for `ApplyPendingWindowOverride`.
    bool ApplyWindowOverride();
    // The pump of the image's pixels ended: a waiting override is applied
    // now, once. True when the window changed.
    bool ApplyPendingWindowOverride();
    bool IsWindowOverridePending() const { return m_windowOverridePending; }
    // -1 no preset, 1 one preset at the actual range, 2 centre outside the
    // value range, 3 width beyond twice the range, else 0.
    int CheckPresets() const;
    const std::vector<std::unique_ptr<CLightSetting>>& GetPresets() const { return m_presets; }
    const CLightSetting& GetBestWindow(int index) const { return m_bestWindows[static_cast<size_t>(index)]; }
    const CLightSetting& GetAggressiveWindow(int index) const {
        return m_aggressiveWindows[static_cast<size_t>(index)];
    }
    int GetBestWindowCount() const { return m_bestWindowCount; }
    bool IsLightDataReady() const { return m_lightDataReady.load() != 0; }
    // Set once a view has shown the image on the screen (the unviewed stacks).
    bool IsViewed() const { return m_viewed.load(); }
    void SetViewed() { m_viewed.store(true); }

    // Buffer values against modality values.
    double ToModalityValue(double bufferValue) const;
    double ToModalityValueInt(int bufferValue) const;
    int ToBufferValue(double modalityValue) const;
    double ScaleToModality(double steps) const;

    // --- Tag values as text (through the file holder) ---
    bool GetTagString(uint32_t tagKey, std::string& text) const;
    bool GetTagRawString(uint32_t tagKey, std::string& text) const;
    std::string GetTagText(uint32_t tagKey, const std::string& defaultText) const;
    bool GetTagUint16(uint32_t tagKey, uint16_t& value) const;
    bool GetLaterality(std::string& text) const;
    bool GetViewCode(uint32_t sequenceTag, std::string& view, std::string& meaning) const;
    bool GetPartialViewCode(uint32_t sequenceTag, std::string& letters, std::string& meaning) const;
    bool SetTagValue(uint32_t tagKey, const void* data, long count, int vr);
    bool GetPrivateFieldTag(uint16_t element, uint32_t& tagKey);
    bool SetPrivateField(uint16_t element, const void* data, long count, int vr);

    // --- Mammography views and automatic orientation ---
    struct SLateralityView {
        bool lateralityKnown = false;
        std::string laterality;
        bool viewKnown = false;
        std::string view;
        std::string viewModifier;
    };
    const SLateralityView& GetLateralityAndView();
    void RecognizeVendorMammogram();
    void ComputeMammoViewFlags();
    void ApplyLaterality(std::string& text, bool mirrored) const;
    int GetMammoSortClass() const;
    int GetMammoAlignFlags() const;
    int GetRenderFlags() const;
    // Adds the view (key 1) and laterality (key 2) texts when known.
    void AddMammoProperties(const std::function<void(int key, const std::string& text)>& add);

    // --- Upload ---
    // The image as a DICOM file with its current pixels (the dataset of the
    // file holder is left untouched); empty without a holder or pixels, or
    // when the file cannot be written.
    std::vector<uint8_t> SerializeWithPixels() const;
    // The multipart form body the image is uploaded with: study key,
    // modality, SOP instance UID and the file. Empty when a value would
    // break the body.
    std::string BuildUploadBody() const;

    // --- Mammography skin line and render groups ---
    enum ESkinLineState : int32_t {
        kSkinLineNone = 0,
        kSkinLinePending = 1,  // computing, or a preliminary result from the thumbnail
        kSkinLineDone = 2,
        kSkinLineFailed = 3,
        kSkinLineThumbnailFailed = 4,  // may be tried again on the full image
    };
    // Mode 0 computes now from the full pixels, 1 lazily, 2 is the second
    // attempt of mode 0 with the edge profile of the thumbnail.
    void BuildRenderOperations(int mode);
    bool IsSkinLineDone() const;
    bool IsSkinLineFailed() const;
    bool IsSkinLinePending() const;
    int32_t GetSkinLineState() const;
    void SetSkinLineDone();
    void SetSkinLineFailed();
    void SetSkinLineThumbnailFailed();
    void AddSkinLinePatch(double startX, double startY, double control1X, double control1Y, double control2X,
                          double control2Y, double endX, double endY);
    void AddRenderGroup(std::unique_ptr<SImageRenderGroup> group);
    void ClearRenderGroups();
    std::vector<SQVSkinLinePatch> GetSkinLinePatches() const;
    // Runs `action` on each group under the render lock.
    void ForEachRenderGroup(const std::function<void(const SImageRenderGroup&)>& action) const;
    // False while the breast rectangle has not been computed.
    bool GetBreastRect(RECT& rect) const;
    // Takes the first link of the type out of the list into `removed`.
    bool RemoveLinkedImageOfType(int typeId, CLinkedImage& removed);

    // --- Plain accessors ---
    const std::string& GetSopInstanceUid() const { return m_sopInstanceUid; }
    const std::string& GetSopClassUid() const { return m_sopClassUid; }
    // The images the object refers to, as pairs of the two lists.
    const std::vector<std::string>& GetReferencedClassUids() const { return m_referencedClassUids; }
    const std::vector<std::string>& GetReferencedInstanceUids() const { return m_referencedInstanceUids; }
    const std::string& GetImageId() const { return m_imageId; }
    const std::string& GetObjectName() const { return m_objectName; }
    const std::string& GetFrameOfReferenceUid() const { return m_frameOfReferenceUid; }
    const std::string& GetPatientName() const { return m_patientName; }
    const std::string& GetStudyDate() const { return m_studyDate; }
    const std::string& GetStudyTime() const { return m_studyTime; }
    const std::string& GetSeriesDateTime() const { return m_seriesDateTime; }
    const std::string& GetContentDateTime() const { return m_contentDateTime; }
    const std::string& GetSeriesAndInstance() const { return m_seriesAndInstance; }
    const std::string& GetAttachmentName() const { return m_attachmentName; }
    const std::string& GetCompressionText() const { return m_compressionText; }
    // Original size over received size of the last transfer; -1 while unknown.
    double GetCompressionRatio() const { return m_compressionRatio; }
    int GetSeriesNumber() const { return m_seriesNumber; }
    int GetInstanceNumber() const { return m_instanceNumber; }
    int GetFrameNumber() const { return m_frameNumber; }
    // The frames of the image's object (1 for a single-frame object).
    int GetNumberOfFrames() const { return m_numberOfFrames; }
    int GetModality() const { return m_modality; }
    int GetDisplayModality() const { return m_displayModality; }
    void SetModality(int modality) { m_modality = m_displayModality = modality; }
    int GetIntent() const { return m_intent; }
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    const std::string& GetRowLetters() const { return m_rowLetters; }
    const std::string& GetColumnLetters() const { return m_columnLetters; }
    const std::string& GetNormalLetters() const { return m_normalLetters; }
    void SetOrientationLetters(const std::string& row, const std::string& column);
    // The slice direction of a stack (its series group sets them).
    void SetNormalLetters(const std::string& letters) { m_normalLetters = letters; }
    const Vector3& GetPosition() const { return m_position; }
    const Vector3& GetRowDirection() const { return m_rowDirection; }
    const Vector3& GetColumnDirection() const { return m_columnDirection; }
    const Vector3& GetNormal() const { return m_normal; }
    // Whether the object gave an Image Position (Patient) and an Image
    // Orientation (Patient) for this image.
    bool HasPosition() const { return m_positionValid != 0; }
    bool HasOrientation() const { return m_orientationValid != 0; }
    // The kind its Image Type names: -1 without an Image Type, 1 a
    // localizer, 0 a projection, 2 anything else.
    int GetImageTypeClass() const { return m_imageTypeClass; }
    int GetSpacingSource() const { return m_spacingSource; }
    double GetSliceThickness() const { return m_sliceThickness; }
    double GetSpacingBetweenSlices() const { return m_spacingBetweenSlices; }
    int GetLocalizerFlag() const { return m_localizer; }
    int IsNonDiagnostic() const { return m_nonDiagnostic; }
    int GetDisplayBits() const { return m_displayBits; }
    int GetBitsStored() const { return m_bitsStored; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }
    int GetDirection() const { return m_direction; }
    int GetPaddingThreshold() const { return m_paddingThreshold; }
    int GetPixelValueShift() const { return m_pixelValueShift; }
    double GetModalityMinimum() const { return m_modalityMinimum; }
    double GetModalityMaximum() const { return m_modalityMaximum; }
    double GetRescaleSlope() const { return m_rescaleSlope; }
    double GetRescaleIntercept() const { return m_rescaleIntercept; }
    CLUTInfo* GetModalityLUT() const { return m_modalityLUT; }
    const std::string& GetVOILUTFunction() const { return m_voiLutFunction; }
    int GetInverted() const { return m_inverted; }
    int GetAutoFlipState() const { return m_autoFlip; }
    int GetMammoTransform() const { return m_mammoTransform; }
    bool HasViewCode() const { return m_hasViewCode != 0; }
    int GetViewCodeNumber() const { return m_viewCode; }
    int IsRightBreast() const { return m_rightBreast; }
    int GetAnteriorFlag() const { return m_anterior; }
    const std::string& GetPartialViewCode() const { return m_partialViewCode; }
    // Set by the hanging-protocol properties or tests; recognition sets them too.
    void SetViewCode(int code, int right) {
        m_viewCode = code;
        m_rightBreast = right;
        m_hasViewCode = code != 0;
    }
    void SetDisplayModality(int modality) { m_displayModality = modality; }
    int GetImageState() const { return m_imageState; }
    void SetImageState(int state) { m_imageState = state; }
    // The image takes the state, and each view's state flags follow it: 0
    // and 1 set 0x30 and clear 0x40, 3 sets 0x10 and clears 0x60, any other
    // state clears 0x70. A view whose flags changed is drawn again; the
    // number of such views.
    int RefreshImageState(int state);
    // The flag word a view's `flags` become under `state`.
    static int StateFlagsFor(int state, int flags);
    int GetPositionNumber() const { return m_positionNumber; }
    void SetPositionNumbers(int positionNumber, int listPosition) {
        m_positionNumber = positionNumber;
        m_listPosition = listPosition;
    }
    IImageGroup* GetGroup() const { return m_group; }
    // Moves the record to another group (splits and merges of series).
    void SetGroup(IImageGroup* group) { m_group = group; }
    CCriticalSection& GetViewLock() { return m_viewLock; }
    CCriticalSection& GetProcessedCopyLock() { return m_processedCopyLock; }
    CCriticalSection& GetRenderLock() { return m_renderLock; }

    // Localizer words: LOCALIZER, CT LOC, SCOUT, SCOUTS, SCOUT IMAGE.
    static bool IsLocalizerText(const std::string& text);
    // 0 for the diagnostic image storage classes, else 1.
    static int NonDiagnosticFlag(const std::string& sopClassUid);

private:
    void ResetTransferState();
    void ResetPixelDescription();
    void DeletePresets();
    DcmElement* FindElement(uint32_t tagKey) const;
    const CDisplayFormats& DisplayFormats() const;
    void ForFixedPanelViews(const std::function<void(IImageView*)>& action, bool needWindow);
    void ApplyGeometry(const DicomObjectInfo& info, const FrameInfo& own, const FrameInfo& shared);
    void ReadBestWindows(DicomObjectInfo& info);
    // The initial window becomes the default one; true when it changed.
    bool TakeAutomaticWindow();
    void ComputeActualRange();
    void RebuildOwnFigure();
    void SetMammoTransform(int transform);
    void SetAutoFlip(int state);
    int ModalitySetting(EImageSetting setting, int modality, bool defaultFallback) const;
    void DropLink(int typeId);
    // typeId -1: links of every type.
    void ForgetLinksTo(CDcvImage* other, int typeId);

    // Identity and reference count
    CImageLoadPriority m_loadPriority;  // under the view lock
    std::string m_attachmentName;
    std::string m_sourceText;
    CDicomFileHolder* m_fileHolder = nullptr;
    std::atomic<int32_t> m_refs{1};
    std::atomic<int32_t> m_lightDataReady{0};
    std::atomic<bool> m_viewed{false};
    IImageGroup* m_group = nullptr;
    std::string m_patientName, m_studyDate, m_studyTime, m_seriesDateTime, m_contentDateTime;
    int m_modality = 0;
    int m_displayModality = 0;
    int m_intent = 0;
    std::string m_sopClassUid, m_sopInstanceUid;
    std::vector<std::string> m_referencedClassUids, m_referencedInstanceUids;
    std::string m_objectName, m_imageId, m_frameSuffix;
    std::string m_frameOfReferenceUid;
    std::string m_seriesNumberText, m_instanceNumberText, m_seriesAndInstance;
    int m_seriesNumber = 0;
    int m_instanceNumber = 0;
    double m_instanceNumberReal = 0.0;
    int m_objectIndex = 0;
    int m_frameNumber = 1;
    int m_numberOfFrames = 1;
    int m_numberOfSlices = 1;

    // Transfer state
    std::string m_compressionText;
    double m_compressionRatio = -1.0;
    int m_inverted = 0;
    int m_lossy = 1;
    int m_lossySource = 0;
    int m_fullQuality = 0;
    int m_compressionKind = 0;
    int m_qualityValue = 0;
    int m_pixelRepresentation = 0;

    // Geometry
    double m_rescaleIntercept = 0.0;
    double m_rescaleSlope = 1.0;
    std::string m_rowLetters, m_columnLetters, m_normalLetters;
    Vector3 m_position{};
    Vector3 m_rowDirection{};
    Vector3 m_columnDirection{};
    Vector3 m_normal{};
    int m_positionValid = 0;
    int m_orientationValid = 0;
    int m_autoFlip = 0;
    int m_mammoTransform = 0;
    int m_hasViewCode = 0;
    int m_viewCode = 0;
    int m_rightBreast = 0;
    bool m_lateralityCached = false;
    SLateralityView m_lateralityView;
    std::string m_partialViewCode, m_partialViewMeaning;
    int m_anterior = 0;
    int m_columns = 0;
    int m_rows = 0;
    RECT m_imageRect{};
    double m_pixelSpacingX = 0.0, m_pixelSpacingY = 0.0;
    double m_imagerSpacingX = 0.0, m_imagerSpacingY = 0.0;
    double m_sliceThickness = 0.0;
    double m_spacingBetweenSlices = 0.0;
    double m_calibratedX = 0.0, m_calibratedY = 0.0, m_calibratedIsotropic = 0.0;
    bool m_isotropicOnly = false;
    int m_spacingSource = 0;

    // Pixel-value description
    int m_pixelValueShift = 0;
    int m_localizer = 0;
    int m_imageTypeClass = -1;
    int m_referenceLines = 0;
    int m_hashMarks = 0;
    CLUTInfo* m_modalityLUT = nullptr;
    int m_bitsStored = 8;
    int m_displayBits = 8;
    int m_minimum = INT_MAX;
    int m_maximum = INT_MIN;
    int m_direction = 1;
    int m_paddingThreshold = 0;
    double m_modalityMinimum = 0.0;
    double m_modalityMaximum = 0.0;
    std::string m_voiLutFunction;
    std::array<CLightSetting, kBestWindowCount> m_bestWindows;
    std::array<CLightSetting, kBestWindowCount> m_aggressiveWindows;
    int m_bestWindowCount = 0;
    std::unique_ptr<CLightSetting> m_actualRange, m_autoRange, m_initial;
    std::vector<std::unique_ptr<CLightSetting>> m_presets;

    // References
    std::list<IImageView*> m_views;
    std::vector<IImageOverlay*> m_overlays;
    std::vector<IImageFigure*> m_figures;
    std::unique_ptr<IImageFigure> m_ownFigure;
    IImagePump* m_thumbnailPump = nullptr;
    IImagePump* m_imagePump = nullptr;
    // Set by the loaders under the view lock, read by the views without it.
    std::atomic<IImagePixels*> m_thumbnail{nullptr};
    std::atomic<IImagePixels*> m_pixels{nullptr};
    int m_downloadProgress = 0;
    CCriticalSection m_processedCopyLock{4096};
    struct SProcessedCopyEntry {
        int32_t handle = 0;
        IProcessedCopy* copy = nullptr;
    };
    std::vector<SProcessedCopyEntry> m_processedCopies;
    int32_t m_nextProcessedHandle = 1;
    int m_completionFlags = 0;
    bool m_windowOverridePending = false;
    int m_reportReferences = 0;
    int m_loaded = 0;
    int m_nonDiagnostic = 0;
    int m_imageState = 4;
    int m_positionNumber = -1;
    int m_listPosition = 0;
    bool m_batchNotification = false;
    int m_pendingNotification = 0;
    mutable CCriticalSection m_viewLock;
    mutable CCriticalSection m_renderLock{4096};
    std::vector<CLinkedImage> m_links;

    // Skin line (under the render lock)
    void ResetSkinLine();
    bool CopySkinLineOfSource(int mode);
    int32_t m_skinLineState = kSkinLineNone;
    RECT m_breastRect{};
    char m_breastRectValid = 0;
    std::vector<SQVSkinLinePatch> m_skinLinePatches;
    std::vector<std::unique_ptr<SImageRenderGroup>> m_renderGroups;

public:
    // The image's overlay planes (group 60xx), in the order of their groups.
    const std::vector<IImageOverlay*>& GetOverlayPlanes() const { return m_overlays; }
};
