#pragma once
// One series group of a study: the images shown together as one series, in
// display order. A real group stands for a DICOM series (number and series
// instance UID); a virtual group has a label and shows the images of a
// presentation state. The group holds one counted reference per listed image
// and keeps its list under its own lock; when the study's lock is needed as
// well, the study's is taken first.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dicom/GeometricSort.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/LightSetting.h"
#include "platform/Sync.h"

class CDcvStudy;
class CDcvImage;
class CDicomFileHolder;
class CDcvGroup;
struct DicomObjectInfo;

// An object that attached itself to a group; told when the group goes.
class IGroupObserver {
public:
    virtual ~IGroupObserver() = default;
    virtual void OnGroupReleased() = 0;
    CDcvGroup* observedGroup = nullptr;
};

// A tile view that shows the group; its current window/level is read when
// window and level are unified without a preset name.
class IGroupView {
public:
    virtual ~IGroupView() = default;
    virtual const CLightSetting* GetCurrentLightSetting() const = 0;
};

// The words the matcher reads of an image's mammography view and laterality:
// each known one as a calculated word ('c@cc c@r'); empty when neither is known.
std::string MammoPropertyText(CDcvImage& image);

class CDcvGroup : public IImageGroup, public ISortGroup {
public:
    CDcvGroup();
    virtual ~CDcvGroup();
    CDcvGroup(const CDcvGroup&) = delete;
    CDcvGroup& operator=(const CDcvGroup&) = delete;

    // Drops the image references and waits (bounded) until every image has
    // left the list; detaches observers and leaves the study. Runs once.
    // False when images were still held when the wait ended.
    virtual bool Release();

    // Releases and deletes a group. When images are still held after the
    // bounded wait, the group is kept alive and deletes itself once the last
    // of them has left, so that no image is left pointing at freed memory.
    static void Destroy(CDcvGroup* group);

    void SetNumber(const char* numberText, int64_t number, int32_t creationOrder);

    // ---- identity
    bool IsVirtual() const { return !label.empty(); }
    int64_t GetNumber() const { return m_number; }
    int32_t GetCreationOrder() const { return m_creationOrder; }
    const std::string& GetNumberText() const { return m_numberText; }
    const std::string& GetSeriesDateTimeText() const { return seriesDateTime; }
    const std::string& GetContentDateTimeText() const { return contentDateTime; }

    // ---- modality, body part, intent
    bool AddModality(const std::string& text);
    bool SetBodyPart(const std::string& text);
    void CombineKind(int32_t intent);
    int32_t GetModalityIndex() const;
    int32_t GetCombinedIntent() const;

    // ---- orderings: 1 rising, 2 falling, 3 as the images come
    int GetAxialOrdering() const override;
    int GetSagittalOrdering() const override;
    int GetCoronalOrdering() const override;
    void SetOrderingMode(int32_t mode) { orderingMode = mode; }

    // ---- value range over the images
    void ResetValueRange();
    // Widens the range by one image's minimum and maximum (in stored values).
    void TakeValueRange(double minimum, double maximum);
    double GetValueMinimum() const { return m_valueMinimum; }
    double GetValueMaximum() const { return m_valueMaximum; }
    double GetWindowWidthRange() const { return m_widthRange; }
    double GetValueScale() const { return m_valueScale; }

    // ---- images in display order
    // Creates the image of one frame of a parsed object and files it by
    // instance number (as hexadecimal digits), SOP instance UID, object
    // index, frame number and name. Null when the record cannot be used.
    // `holder`, the parsed object, is the image's before it is listed.
    CDcvImage* AddImage(const char* name, int32_t objectIndex, int32_t frameNumber, int compressionKind,
                        int qualityValue, DicomObjectInfo& record, bool skipPresets,
                        CDicomFileHolder* holder = nullptr);
    // Adds an image not yet listed (taking a count of its own).
    bool AddImageHead(CDcvImage* image);
    bool AddImageTail(CDcvImage* image);
    // Removes the entry, drops the group's count and recomputes the range.
    bool RemoveImage(CDcvImage* image);
    // Moves the listed images (with their counts) to the end of another group.
    void MoveImagesTo(const std::vector<CDcvImage*>& images, CDcvGroup* other);
    std::vector<CDcvImage*> GetImages() const;
    CDcvImage* GetImage(int32_t index) const;
    void ForEachImage(const std::function<void(CDcvImage*)>& action) const;
    void UpdateValueRange(CDcvImage* image);
    void RefreshFlags();
    // Images whose report reference count is not 0.
    void CountReportImages();
    // Series Description (0008,103E) of the first image's dataset.
    void RefreshSeriesDescription();
    int32_t GetMaxImageIndex() const;
    // The description hanging protocols compare: the trimmed series
    // description followed by the calculated words (mammography view and
    // laterality common to all images, localizer, orientation, attachment,
    // presentation intent); built through the matcher and cached.
    std::string GetDescriptionText() const;
    // One mammography view of a group whose images do not all show the same
    // one (a four-view mammogram sent as one series): the images' view and
    // laterality words ('c@cc c@r') and the description text the group would
    // have if every image showed that view.
    struct SView {
        std::string properties;
        std::string description;
    };
    // Each view once, in image order; empty when the images agree (or show none).
    std::vector<SView> GetViewDescriptionTexts() const;

    // ---- order and geometry
    // The order images are listed in as they arrive: instance number, then
    // SOP instance UID, object, frame and name.
    void SortStandard();
    void SortImages();           // keep each stack's direction
    void SortImagesSpatially();  // full spatial order
    void ReverseImages();
    bool IsStackReversed() const;
    void Renumber();
    // Marks localizers among mixed orientations and splits a leading
    // localizer off into a group of its own.
    void DetectMixedOrientations();
    // 0 axial, 1 coronal, 2 sagittal, -1 mixed or other.
    int32_t GetCommonPlane() const;
    // The union of the breast rectangles of the images (a derived image
    // stands for its source), computed lazily and kept until images are
    // split off or merged in; the first image's whole rectangle while too
    // few images have a skin line result (that answer is not kept).
    RECT GetBounds();
    // Width over height: of the group's bounds for a mammogram, else of the
    // first image; 1 for an empty group.
    double GetAspect();
    // The slice-direction letters of each image from its neighbours in the
    // stack ("?" where they do not tell).
    void UpdateStackLetters();
    // Every image's load priority recomputed while the pump lists hold
    // their re-sorting.
    void UpdateLoadPriorities();

    // ---- window/level presets over the group
    CLightSetting* GetLightSetting(const std::string& name) const;
    void RebuildPresets();
    std::unique_ptr<CLightSetting> ComputePreset(const std::string& name) const;
    void DeletePresets();
    void AddView(IGroupView* view);
    void RemoveView(IGroupView* view);

    // ---- ISortGroup
    bool MatchesSeriesClass(int classIndex) const override;

    // ---- IImageGroup (what an image asks of its group)
    void ForgetImage(CDcvImage* image) override;
    void AddModalityText(const std::string& modality) override { AddModality(modality); }
    void SetBodyPartText(const std::string& text) override { SetBodyPart(text); }
    void SetRegionText(const std::string& region) override { anatomicRegion = region; }
    void SetIntent(int intent) override { CombineKind(intent); }
    void AddStudyPatientName(const std::string& text) override;
    void AddStudyDate(const std::string& text) override;
    void AddStudyTime(const std::string& text) override;
    CLUTInfo* GetSharedLUT(const LUTInfo& lut) override;
    IImageOverlay* GetSharedOverlay(const OverlayInfo& overlay) override;
    void OnLightDataReady(CDcvImage* image) override { UpdateValueRange(image); }
    std::array<double, 3> GetRegistrationOffset() const override;
    int GetBodyPartCode() const override;
    std::string GetBodyPartText() const override;
    std::string GetSeriesDescription() const override;
    std::string GetStudyDescription() const override;
    std::string GetStudyKey() const override;
    bool IsFirstImage(const CDcvImage* image) const override;
    bool GetImageBounds(RECT& rect) override;

    // Registration offsets of the group (two vectors, summed).
    std::array<double, 3> registrationOffsets[2]{};

    // ---- observers
    void Attach(IGroupObserver* observer);
    void Detach(IGroupObserver* observer);

    // ---- images (counted references; an entry is null while its image is
    // being destroyed)
    int32_t GetImageCount() const;
    // Appends without the duplicate check; the caller hands over one count.
    void AppendImage(CDcvImage* image);
    // Removes the image's entry (or only clears it); the image's destructor
    // calls it. True when the image was listed.
    bool DetachImage(CDcvImage* image, bool removeEntry);
    CCriticalSection& Lock() { return m_lock; }

    // Longest wait of a release for images still held elsewhere; after it the
    // release logs and goes on with the entries that remain.
    static void SetReleaseWaitLimitMs(int milliseconds);

    // Fields the study and the presentation-state code set directly.
    int32_t presentationItemIndex = -1;
    std::string label;
    std::string seriesInstanceUid;
    std::string seriesDescription;
    std::string attachmentName;
    // GetDescriptionText's last answer; emptied when the flags are refreshed.
    mutable std::string descriptionCache;
    int32_t flags = 0;  // bit 0: an instance number holds a hexadecimal letter
    std::string seriesDateTime;
    std::string contentDateTime;
    CDcvStudy* study = nullptr;
    int32_t reportImageCount = 0;
    bool boundsValid = false;
    int32_t orderingMode = 7;
    bool splitMark = false;
    bool localizerDescription = false;
    bool allLocalizers = false;
    int32_t presentationKind = 0;
    int32_t bodyPartCode = 0;
    std::string bodyPart;
    std::string anatomicRegion;

protected:
    friend class CDcvStudy;
    struct SImageKey {
        int64_t instance = 0;  // instance number as hexadecimal digits
        int32_t objectIndex = 0;
    };
    SImageKey KeyOf(CDcvImage* image) const;
    // Whether `image` comes before the other image in the arrival order.
    static bool PlainBefore(const SImageKey& key, const CDcvImage& image, const SImageKey& otherKey,
                            const std::string& otherUid, int32_t otherFrame, const std::string& otherName);
    void SortWithMode(int mode);
    // The description text with `mammography` as the group's view words.
    std::string BuildDescriptionText(const std::vector<CDcvImage*>& images, const std::string& mammography) const;

    // Hooks of the image record: drop the group's count on an image.
    virtual void ReleaseImageReference(CDcvImage* image);

    std::string m_numberText;
    int64_t m_number = 0;
    int32_t m_creationOrder = 0;
    std::vector<CDcvImage*> m_images;
    // Written under the lock by the import's workers, read without it by the
    // interface thread's corner texts and windows.
    std::atomic<double> m_widthRange{-1.0};
    std::atomic<double> m_valueMinimum{0.0};
    std::atomic<double> m_valueMaximum{256.0};
    std::atomic<double> m_valueScale{1.0};
    int32_t m_modalityIndex = 0;
    std::vector<int32_t> m_modalityIndexes;
    int32_t m_combinedIntent = 0;
    std::vector<IGroupObserver*> m_observers;
    std::unordered_map<const CDcvImage*, SImageKey> m_keys;
    std::vector<IGroupView*> m_views;
    std::unique_ptr<CLightSetting> m_defaultPreset, m_initialPreset, m_actualRangePreset, m_autoRangePreset;
    std::vector<std::unique_ptr<CLightSetting>> m_namedPresets;
    RECT m_bounds{};  // valid while boundsValid
    bool m_released = false;
    bool m_deleteWhenEmpty = false;
    mutable CCriticalSection m_lock{4096};
};
