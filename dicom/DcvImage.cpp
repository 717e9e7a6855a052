/*
 * Keeps the record of one displayed frame: it takes over the values of a parsed dataset, holds
 * counted references to pixels, pumps, overlays and the file holder, and passes changes on to the
 * views. InitFromObject and SetNumbers come before InitGeometry, which reads the group, object
 * name and frame number they store. The two pixel slots are atomics that can be read without a
 * lock, while the view list and the pumps are guarded by m_viewLock. Application services come
 * through one process-wide host pointer that may be null; the code then falls back to built-in
 * answers or skips the step. ReleaseContents cuts the ties to host, group, partners and views and
 * leaves an empty record that can be filled again.
 */
#include "dicom/DcvImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/FullQualitySource.h"
#include "dicom/ImageCreators.h"
#include "dicom/LUTInfo.h"
#include "dicom/ModalityTable.h"
#include "dicom/OrientationLetters.h"
#include "dicom/TagText.h"
#include "settings/DisplayFormats.h"
#include "settings/TextHelpers.h"

namespace {

// A pixel object the record lets go may live on with another holder: it must
// not keep pointing at the record.
void LetGoOfPixels(std::atomic<IImagePixels*>& slot) {
    // The exchange empties the slot and takes over its reference in one step, so of two threads
    // letting go of the same slot only one gets the pixels; the other gets null and returns.
    IImagePixels* pixels = slot.exchange(nullptr);
    if (pixels == nullptr) return;
    // The owner is cleared before the release, because the release may drop the last reference and
    // the object must not be touched after it.
    pixels->SetOwnerImage(nullptr);
    pixels->Release();
}

// Set on the interface thread, read by the threads that load and delete images.
std::atomic<IImageHost*> g_host{nullptr};

// Views of these panel kinds are redrawn by ForFixedPanelViews and RefreshViewTexts; views of
// other kinds are passed over there.
constexpr int kFixedPanelKinds[] = {3, 5, 7, 9};

bool IsFixedPanel(int kind) {
    return std::find(std::begin(kFixedPanelKinds), std::end(kFixedPanelKinds), kind) != std::end(kFixedPanelKinds);
}

// The order of the operands matters: {1,0,0} and {0,1,0} give {0,0,1}, and swapping them turns the
// result round.
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void Normalise(Vector3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN, and ApplyGeometry relies on that to
    // recognise a missing orientation.
    if (length > 0.0)
        for (double& x : v) x /= length;
}

std::string LetterText(const std::array<char, 4>& letters) {
    std::string text;
    // The array has room for four letters and need not end in a null character, so copying stops
    // at the first null or after the fourth letter.
    for (char c : letters) {
        if (c == '\0') break;
        text += c;
    }
    return text;
}

std::string TextOf(const OptText& text) {
    return text ? *text : std::string();
}

// The stack kind the series sorter keeps apart: -1 without an Image Type,
// 1 when it names a localizer, else 0 when it names a projection, else 2.
int ImageTypeClassOf(const OptText& imageType) {
    if (!imageType || imageType->empty()) return -1;
    std::string lower(*imageType);
    // The cast to unsigned char is needed because std::tolower is undefined for the negative
    // values that a plain char can have.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The words are found anywhere in the text and the localizer is tested first, so a type naming
    // both gives 1. 'DERIVED\PROJECTION' gives 0 and 'ORIGINAL\PRIMARY\AXIAL' gives 2.
    if (lower.find("localizer") != std::string::npos) return 1;
    return lower.find("projection") != std::string::npos ? 0 : 2;
}

// Reads a leading integer and ignores what follows: '12a' gives 12 and '3.7' gives 3. Empty text
// and 'a12' give 0, so a 0 does not tell a real zero from unreadable text.
int IntOf(const std::string& text) {
    int value = 0;
    return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : 0;
}

// Keeps the fraction that IntOf cuts off: '3.7' gives 3.7 here and 3 there. Unreadable text gives
// 0.0.
double RealOf(const std::string& text) {
    double value = 0.0;
    return std::sscanf(text.c_str(), "%lf", &value) == 1 ? value : 0.0;
}

}  // namespace

// The pointer is stored without ownership, so a host has to stay alive for as long as another
// thread may still be using it.
void SetImageHost(IImageHost* host) {
    g_host = host;
}
IImageHost* GetImageHost() {
    return g_host;
}

// The three named settings have to exist from the start, because ReleaseContents assigns through
// their pointers without a null test.
CDcvImage::CDcvImage()
    : m_actualRange(std::make_unique<CLightSetting>("Actual Range")),
      m_autoRange(std::make_unique<CLightSetting>("Auto Range")),
      m_initial(std::make_unique<CLightSetting>("Initial")) {
    ResetTransferState();
}

CDcvImage::~CDcvImage() {
    CDcvImage::ReleaseContents();
}

void CDcvImage::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes what other threads wrote before their own release visible to
    // the one that deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// This is the state of a record without pixel data. HasLightData compares with the exact text
// 'Empty' and also reads the lossy flag, the full quality flag and the compression kind, so these
// values have to keep its answer at false.
void CDcvImage::ResetTransferState() {
    m_compressionText = "Empty";
    m_compressionRatio = -1.0;
    m_lossy = 1;
    m_lossySource = 0;
    m_inverted = 0;
    m_fullQuality = 0;
    m_compressionKind = 0;
    m_qualityValue = 0;
}

void CDcvImage::ResetPixelDescription() {
    m_bitsStored = 8;
    m_displayBits = 8;
    // The minimum starts above the maximum, which marks an empty range: any first value compared
    // with the two replaces both.
    m_minimum = INT_MAX;
    m_maximum = INT_MIN;
    m_direction = 1;
    m_paddingThreshold = 0;
    m_pixelValueShift = 0;
    m_modalityMinimum = m_modalityMaximum = 0.0;
    m_bestWindowCount = 0;
}

void CDcvImage::DeletePresets() {
    m_presets.clear();
}

void CDcvImage::ReleaseContents() {
    // Those who know the record by its address are told first, while its members are still intact.
    // An entry left in the creator table would later be taken for that of a new image allocated at
    // the same address.
    if (IImageHost* host = g_host.load()) host->ForgetImage(this);
    ForgetImageCreator(this);
    ForgetFullQualitySource(this);
    ReleaseAllProcessedCopies();
    {
        // The pump methods and the view loops take this same lock, so none of them meets a
        // half-emptied record. A view that leaves through RemoveView during Destroy takes the lock
        // again on this thread, so it has to be re-entrant.
        std::lock_guard<CCriticalSection> hold(m_viewLock);
        if (m_group != nullptr) m_group->ForgetImage(this);
        m_group = nullptr;
        DetachDicomImage();
        LetGoOfPixels(m_thumbnail);
        for (IImagePump** slot : {&m_thumbnailPump, &m_imagePump}) {
            if (*slot != nullptr) (*slot)->Release();
            *slot = nullptr;
        }
        // Each view leaves the list as it is destroyed.
        while (!m_views.empty()) {
            // The front is read afresh on each turn because Destroy changes the list. The test
            // after it takes out a view that did not leave by itself, so the loop ends in either
            // case; it compares only the pointer, as the view may already be gone.
            IImageView* view = m_views.front();
            view->Destroy();
            if (!m_views.empty() && m_views.front() == view) m_views.pop_front();
        }
    }
    // The partners must not keep pointers to a record that is emptied.
    for (const CLinkedImage& link : m_links)
        if (link.image != nullptr) link.image->ForgetLinksTo(this, -1);
    m_links.clear();
    DeletePresets();
    m_patientName.clear();
    m_studyDate.clear();
    m_studyTime.clear();
    m_seriesDateTime.clear();
    m_contentDateTime.clear();
    m_sopClassUid.clear();
    m_sopInstanceUid.clear();
    m_referencedClassUids.clear();
    m_referencedInstanceUids.clear();
    m_objectName.clear();
    m_imageId.clear();
    m_frameOfReferenceUid.clear();
    m_frameSuffix.clear();
    ResetTransferState();
    m_ownFigure.reset();
    m_figures.clear();
    // Going through the setter drops the record's count on the holder.
    SetFileHolder(nullptr);
    if (m_modalityLUT != nullptr) m_modalityLUT->Release();
    m_modalityLUT = nullptr;
    // The fixed settings stay (emptied): a record that is reused must still
    // answer "Initial" and the others.
    *m_actualRange = CLightSetting("Actual Range");
    *m_autoRange = CLightSetting("Auto Range");
    *m_initial = CLightSetting("Initial");
    for (auto& setting : m_bestWindows) setting = CLightSetting();
    for (auto& setting : m_aggressiveWindows) setting = CLightSetting();
    ResetPixelDescription();
    m_lightDataReady.store(0);
    for (IImageOverlay* overlay : m_overlays) overlay->Release();
    m_overlays.clear();
    // Needed in addition to the SetFileHolder call above, which returns early when there was no
    // holder and then leaves the cached answer in place.
    m_lateralityCached = false;
    m_lateralityView = {};
    ResetSkinLine();
}

void CDcvImage::SetFileHolder(CDicomFileHolder* holder) {
    if (holder == m_fileHolder) return;
    // The new holder is counted before the old one is released, so nothing the new one needs can
    // disappear with the old one in between.
    if (holder != nullptr) holder->AddRef();
    if (m_fileHolder != nullptr) m_fileHolder->Release();
    m_fileHolder = holder;
    // A cached laterality may rest on the former holder's dataset, so the next request has to work
    // it out anew.
    m_lateralityCached = false;
}

const CDisplayFormats& CDcvImage::DisplayFormats() const {
    // The method returns a reference, so the fallback has to outlive the call. It is built on
    // first use, and the language guarantees that this happens once even when several threads
    // arrive together.
    static const CDisplayFormats defaults = [] {
        CDisplayFormats formats;
        formats.nameFormat = {{0, ","}, {1, ""}, {2, ""}};
        return formats;
    }();
    IImageHost* host = g_host.load();
    return host != nullptr ? host->GetDisplayFormats() : defaults;
}

int CDcvImage::ModalitySetting(EImageSetting setting, int modality, bool defaultFallback) const {
    // An index outside the table is read as modality 0, whose row is also the fallback for
    // settings a modality leaves open.
    if (modality < 0 || modality >= kModalityCount) modality = 0;
    int value = 0;
    if (IImageHost* host = g_host.load()) {
        value = host->GetModalitySetting(setting, modality);
        // From the host, -1 means that nothing is set for this modality. If modality 5 answers -1
        // and modality 0 answers 95, the caller gets 95 with defaultFallback and -1 without it.
        if (defaultFallback && value == -1) value = host->GetModalitySetting(setting, 0);
        return value;
    }
    // Answers for running without a host; the modality makes a difference only for ZoomFit.
    switch (setting) {
        case EImageSetting::WLFilter: return 95;
        case EImageSetting::WLAggressiveFilter: return 0;
        case EImageSetting::UseVOILUT: return 1;
        case EImageSetting::AutoOrientLR:
        case EImageSetting::AutoOrientPA: return 0;
        case EImageSetting::ZoomFit: return modality == kModalityMG ? 4097 : 1;
    }
    return value;
}

// --- Initialisation ---

void CDcvImage::InitFromObject(IImageGroup* group, const std::string& objectName, const DicomObjectInfo& info) {
    m_group = group;
    m_sopClassUid = TextOf(info.sopClassUid);
    m_sopInstanceUid = TextOf(info.sopInstanceUid);
    m_nonDiagnostic = NonDiagnosticFlag(m_sopClassUid);
    m_referencedClassUids = info.referencedClassUids;
    m_referencedInstanceUids = info.referencedInstanceUids;
    m_objectName = objectName;
    m_frameOfReferenceUid = TextOf(info.frameOfReferenceUid);
    const CDisplayFormats& formats = DisplayFormats();
    // Text the formatter gives no value for becomes an empty field, and the tests below keep empty
    // fields from reaching the group.
    m_patientName = formats.FormatPersonName(TextOf(info.patientName)).value_or(std::string());
    m_studyDate = formats.FormatDicomDate(TextOf(info.studyDate)).value_or(std::string());
    m_studyTime = formats.FormatDicomTime(TextOf(info.studyTime)).value_or(std::string());
    if (m_group != nullptr) {
        if (!m_patientName.empty()) m_group->AddStudyPatientName(m_patientName);
        if (!m_studyDate.empty()) m_group->AddStudyDate(m_studyDate);
        if (!m_studyTime.empty()) m_group->AddStudyTime(m_studyTime);
    }
    m_seriesDateTime = MakeSortableStamp(TextOf(info.seriesDate), TextOf(info.seriesTime));
    m_contentDateTime = MakeSortableStamp(TextOf(info.contentDate), TextOf(info.contentTime));
    const std::string modality = TextOf(info.modality);
    m_modality = m_displayModality = GetModalityId(modality);
    m_intent = static_cast<int>(info.presentationIntent);
    m_lateralityCached = false;
    // The record itself is complete here; the remaining steps only feed the group.
    if (m_group == nullptr) return;
    m_group->AddModalityText(modality);
    // A body part that is present but empty is still passed on, whereas an empty region counts as
    // absent.
    if (info.bodyPartExamined) m_group->SetBodyPartText(*info.bodyPartExamined);
    if (info.anatomicRegionMeaning && !info.anatomicRegionMeaning->empty())
        m_group->SetRegionText(*info.anatomicRegionMeaning);
    m_group->SetIntent(m_intent);
}

// Keeps the texts as written beside the numbers read from them, because reading loses detail.
// Series '2' and instance '3.5' give the text '2/3.5', the instance number 3 and the real instance
// number 3.5.
void CDcvImage::SetNumbers(const std::string& seriesNumber, const std::string& instanceNumber, int objectIndex,
                           int frameNumber) {
    m_seriesNumberText = seriesNumber;
    m_instanceNumberText = instanceNumber;
    m_seriesAndInstance = seriesNumber + "/" + instanceNumber;
    m_seriesNumber = IntOf(seriesNumber);
    m_instanceNumber = IntOf(instanceNumber);
    m_instanceNumberReal = RealOf(instanceNumber);
    m_objectIndex = objectIndex;
    m_frameNumber = frameNumber;
}

// Each non-empty value replaces the one the record has, and an empty one leaves it as it is.
void CDcvImage::ApplyDemographics(const std::string& patientName, const std::string& studyDate,
                                  const std::string& studyTime, const std::string& modality) {
    if (!patientName.empty()) m_patientName = patientName;
    if (!studyDate.empty()) m_studyDate = studyDate;
    if (!studyTime.empty()) m_studyTime = studyTime;
    // The modality is only filled in: one the record already knows is not replaced.
    if (m_modality == kModalityDefault && !modality.empty()) m_modality = m_displayModality = GetModalityId(modality);
}

void CDcvImage::InitGeometry(DicomObjectInfo& info, int compressionKind, int qualityValue, bool skipPresets) {
    m_numberOfFrames = static_cast<int>(info.frameCount);
    m_numberOfSlices = info.numberOfSlices;
    char suffix[24];
    // The longest suffix, an underscore with a signed ten-digit number, fits the buffer with room
    // to spare. Frame 3 of an object named 'a' gets the image id 'a_3'.
    std::snprintf(suffix, sizeof suffix, "_%d", m_frameNumber);
    m_frameSuffix = suffix;
    m_imageId = m_objectName + m_frameSuffix;
    m_columns = info.columns;
    m_rows = info.rows;
    m_imageRect = RECT{0, 0, m_columns, m_rows};

    // Frame numbers count from 1, so frame 3 reads element 2. Without per-frame data, or with a
    // number outside the list, `own` stays the shared structure and ApplyGeometry gets the same
    // one twice.
    const FrameInfo* own = &info.frame;
    if (info.frames && m_frameNumber >= 1 && static_cast<size_t>(m_frameNumber) <= info.frames->size())
        own = &(*info.frames)[static_cast<size_t>(m_frameNumber - 1)];
    ApplyGeometry(info, *own, info.frame);

    // The flag and the class below can differ: the flag also accepts words such as 'scout' and
    // looks at the series description, while the class sees only the Image Type.
    m_localizer = (IsLocalizerText(TextOf(info.imageType)) || IsLocalizerText(TextOf(info.seriesDescription))) ? 1 : 0;
    m_imageTypeClass = ImageTypeClassOf(info.imageType);
    m_referenceLines = 0;

    // Pixels and thumbnail of an earlier use are dropped, as they do not belong to the geometry
    // just set.
    DetachDicomImage();
    LetGoOfPixels(m_thumbnail);

    // Each entry stands for one counted reference, so each is released once before the list is
    // filled again.
    for (IImageOverlay* overlay : m_overlays) overlay->Release();
    m_overlays.clear();
    if (m_group != nullptr) {
        for (const OverlayInfo& plane : info.overlays) {
            // A null answer is left out, because the loops that release the overlays call through
            // each entry without a test.
            if (IImageOverlay* overlay = m_group->GetSharedOverlay(plane)) m_overlays.push_back(overlay);
        }
    }

    if (!skipPresets) BuildLightSettings(compressionKind, qualityValue, info);
    m_attachmentName = info.attachmentName;
    LinkSourceImages(info);
}

void CDcvImage::LinkSourceImages(DicomObjectInfo& info) {
    IImageHost* host = g_host.load();
    // Without a host there is no document to search, and the links then stay in `info`.
    if (host == nullptr || info.sourceImageLinks.empty()) return;
    for (const SEnhancedROIData& link : info.sourceImageLinks) {
        // One link name can stand for several link types, and a source is linked once for each of
        // them. A name without a type is passed over.
        const std::vector<int> types = host->FindLinkTypes(link.linkTypeName);
        if (types.empty()) continue;
        // The sources are collected first and linked afterwards, so links and figures do not
        // change while the host is still walking its images.
        std::vector<CDcvImage*> sources;
        host->ForEachDocumentImage([&](CDcvImage* image) {
            // A referenced frame number of -1 accepts any frame of the source object; otherwise
            // the frame has to match as well. The image itself is excluded, so no image is linked
            // to itself here.
            if (image != this && image->m_sopInstanceUid == link.sourceSopInstanceUid &&
                (link.referencedFrameNumber == -1 || image->m_frameNumber == link.referencedFrameNumber))
                sources.push_back(image);
        });
        for (CDcvImage* source : sources) {
            for (int typeId : types) {
                // Both ends drop their old link of the type before the new
                // pair goes in, so that neither end keeps a one-sided link.
                DropLink(typeId);
                source->DropLink(typeId);
                // The last value tells the two ends apart: 0 in the source's entry and 1 in the
                // entry this image keeps further down.
                source->m_links.push_back({this, typeId, 0});
                m_autoFlip = source->m_autoFlip;
                m_mammoTransform = source->m_mammoTransform;
                host->CopyLinkedFigures(source, this);
                m_links.push_back({source, typeId, 1});
                host->CountLinkUse(typeId);
            }
        }
    }
    // The links are used up: a later InitGeometry with the same `info` links nothing more.
    info.sourceImageLinks.clear();
}

void CDcvImage::DropLink(int typeId) {
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (it->typeId != typeId) {
            ++it;
            continue;
        }
        // The partner changes only its own list, so the iterator stays valid as long as no image
        // is linked to itself.
        if (it->image != nullptr) it->image->ForgetLinksTo(this, typeId);
        it = m_links.erase(it);
    }
}

// Removes this side's entries only and does not call back to `other`, which keeps DropLink and
// ReleaseContents from running in circles. A typeId of -1 matches every type and is used when the
// partner is being emptied.
void CDcvImage::ForgetLinksTo(CDcvImage* other, int typeId) {
    std::erase_if(m_links, [other, typeId](const CLinkedImage& link) {
        return link.image == other && (typeId == -1 || link.typeId == typeId);
    });
}

void CDcvImage::ApplyGeometry(const DicomObjectInfo& info, const FrameInfo& own, const FrameInfo& shared) {
    // Each attribute is chosen separately, so a frame can bring its own position and still take
    // the shared orientation. When neither side has the flag the shared structure is returned,
    // which is why the validity fields are tested again on the result.
    auto pick = [&](uint32_t flag) -> const FrameInfo& { return (own.validFields & flag) ? own : shared; };

    const FrameInfo& letters = pick(FrameInfo::kPatientOrientation);
    m_rowLetters = LetterText(letters.orientationRow);
    m_columnLetters = LetterText(letters.orientationColumn);
    const FrameInfo& position = pick(FrameInfo::kImagePosition);
    m_position = position.position;
    m_positionValid = (position.validFields & FrameInfo::kImagePosition) ? 1 : 0;
    const FrameInfo& orientation = pick(FrameInfo::kImageOrientation);
    m_orientationValid = (orientation.validFields & FrameInfo::kImageOrientation) ? 1 : 0;
    for (size_t i = 0; i < 3; ++i) {
        m_rowDirection[i] = orientation.orientation[i];
        m_columnDirection[i] = orientation.orientation[i + 3];
    }
    // The normal is normalised separately below, since the product of two directions that are not
    // exactly perpendicular is shorter than 1.
    m_normal = Cross(m_rowDirection, m_columnDirection);
    Normalise(m_rowDirection);
    Normalise(m_columnDirection);
    Normalise(m_normal);

    m_normalLetters.clear();
    // Letters from the dataset win, and the vectors are used only when both texts are missing. A
    // normal of about zero, from missing or parallel directions, tells nothing and gives '?'.
    if (m_rowLetters.empty() && m_columnLetters.empty()) {
        constexpr double kNegligible = 1.1920928955078125e-7;
        if (std::any_of(m_normal.begin(), m_normal.end(), [](double v) { return std::fabs(v) > kNegligible; })) {
            m_rowLetters = GetOrientationLetters(m_rowDirection);
            m_columnLetters = GetOrientationLetters(m_columnDirection);
            m_normalLetters = GetOrientationLetters(m_normal);
        } else {
            m_rowLetters = m_columnLetters = m_normalLetters = "?";
        }
    }

    // Pixel spacing falls back to the imager spacing, then to the nominal
    // scanned spacing; the imager spacing the other way round.
    const FrameInfo& spacing = pick(FrameInfo::kPixelSpacing);
    using Pair = std::pair<double, double>;
    const Pair pixel{spacing.pixelSpacingX, spacing.pixelSpacingY};
    const Pair imager{spacing.imagerPixelSpacingX, spacing.imagerPixelSpacingY};
    const Pair nominal{spacing.nominalPixelSpacingX, spacing.nominalPixelSpacingY};
    // A pair counts as present when either of its values is not 0, and values of different pairs
    // are not mixed. Pixel {0, 0} with imager {0.1, 0.1} gives 0.1 for both spacings; if all pairs
    // are zero, so is the result.
    auto firstNonZero = [](std::initializer_list<Pair> pairs) {
        Pair chosen{0.0, 0.0};
        for (const Pair& p : pairs) {
            chosen = p;
            if (p.first != 0.0 || p.second != 0.0) break;
        }
        return chosen;
    };
    std::tie(m_pixelSpacingX, m_pixelSpacingY) = firstNonZero({pixel, imager, nominal});
    std::tie(m_imagerSpacingX, m_imagerSpacingY) = firstNonZero({imager, nominal, pixel});
    m_sliceThickness = pick(FrameInfo::kSliceThickness).sliceThickness;
    m_spacingBetweenSlices = pick(FrameInfo::kSpacingBetweenSlices).spacingBetweenSlices;

    if (!info.ultrasoundRegions.empty()) {
        using Region = UltrasoundRegionInfo;
        // All these fields must have been read from the region before it can give a scale; the
        // flags tell a value that was read from one that was merely left at its default.
        constexpr uint32_t kQualifies = Region::kMinX0 | Region::kMinY0 | Region::kMaxX1 | Region::kMaxY1 |
                                        Region::kPhysicalUnitsX | Region::kPhysicalUnitsY | Region::kPhysicalDeltaX |
                                        Region::kPhysicalDeltaY;
        constexpr uint32_t kReference = Region::kReferencePixelX0 | Region::kReferencePixelY0 |
                                        Region::kReferencePhysicalX | Region::kReferencePhysicalY;
        const Region* kept = nullptr;
        bool ambiguous = false;
        for (const Region& region : info.ultrasoundRegions) {
            // Unit code 3 is centimetres in DICOM. Regions measured in time, velocity or other
            // units say nothing about distances, and a zero delta gives no scale.
            const bool qualifies = (region.readFlags & kQualifies) == kQualifies &&
                                   region.physicalUnitsXDirection == 3 && region.physicalUnitsYDirection == 3 &&
                                   region.physicalDeltaX != 0.0 && region.physicalDeltaY != 0.0;
            if (!qualifies) continue;
            if (kept == nullptr) {
                kept = &region;
            } else if (region.physicalDeltaX != kept->physicalDeltaX || region.physicalDeltaY != kept->physicalDeltaY) {
                // Regions of different scales: no one spacing fits the image.
                ambiguous = true;
                break;
            }
        }
        const bool hasReference = kept != nullptr && (kept->readFlags & kReference) == kReference;
        if (kept != nullptr && !ambiguous) {
            // Centimetres become millimetres: a delta of 0.02 cm per pixel gives a spacing of 0.2
            // mm.
            m_pixelSpacingX = m_imagerSpacingX = kept->physicalDeltaX * 10.0;
            m_pixelSpacingY = m_imagerSpacingY = kept->physicalDeltaY * 10.0;
        }
        if (kept != nullptr && !ambiguous && hasReference) {
            // Finds the patient position of image pixel 0,0. The reference pixel is counted from
            // the region's corner, so the corner is added: a reference value of 1 cm, a spacing of
            // 0.2 mm, reference pixel 20 and left edge 30 give 10 - 0.2 * 50 = 0 mm.
            m_position = {
                kept->referencePixelPhysicalValueX * 10.0 -
                    m_pixelSpacingX * (kept->referencePixelX0 + static_cast<double>(kept->regionLocationMinX0)),
                kept->referencePixelPhysicalValueY * 10.0 -
                    m_pixelSpacingY * (kept->referencePixelY0 + static_cast<double>(kept->regionLocationMinY0)),
                0.0};
            m_rowDirection = {1.0, 0.0, 0.0};
            m_columnDirection = {0.0, 1.0, 0.0};
            m_normal = {0.0, 0.0, 1.0};
            if (m_rowLetters.empty()) m_rowLetters = "?";
            if (m_columnLetters.empty()) m_columnLetters = "?";
            // The series UID stands in as frame of reference, so that SameFrameOfReference can
            // accept images of one series whose dataset names none.
            if (m_frameOfReferenceUid.empty()) m_frameOfReferenceUid = TextOf(info.seriesInstanceUid);
        } else {
            // Reached when no region qualifies, the scales differ or the reference point is
            // incomplete. No position follows from the regions then, and the empty UID makes
            // SameFrameOfReference answer false.
            m_frameOfReferenceUid.clear();
        }
    }

    // A frame without a position of its own is placed by its number along the normal, starting
    // from the position chosen above. With a spacing of 2.5, frame 1 stays in place and frame 5
    // moves by 4 * 2.5 = 10.
    if (!(own.validFields & FrameInfo::kImagePosition) && m_spacingBetweenSlices != 0.0) {
        const bool noOrientation =
            std::all_of(m_rowDirection.begin(), m_rowDirection.end(), [](double v) { return v == 0.0; }) &&
            std::all_of(m_columnDirection.begin(), m_columnDirection.end(), [](double v) { return v == 0.0; });
        if (noOrientation) {
            // Without any direction the frames are stacked along the third axis, since a zero
            // normal would leave all of them in one place. m_orientationValid is not changed by
            // this.
            m_rowDirection = {1.0, 0.0, 0.0};
            m_columnDirection = {0.0, 1.0, 0.0};
            m_normal = {0.0, 0.0, 1.0};
        }
        if (std::any_of(m_normal.begin(), m_normal.end(),
                        [](double v) { return std::fabs(v) > 1.1920928955078125e-7; })) {
            const double step = (m_frameNumber - 1) * m_spacingBetweenSlices;
            for (size_t i = 0; i < 3; ++i) m_position[i] += step * m_normal[i];
        }
    }

    // The normal's letters are derived again from the final row and column letters, whichever
    // source these came from. A '?' or an empty text on either side leaves the normal unknown.
    if (!m_rowLetters.empty() && !m_columnLetters.empty() && m_rowLetters[0] != '?' && m_columnLetters[0] != '?') {
        m_normalLetters = GetOrientationLetters(
            Cross(OrientationLettersToVector(m_rowLetters), OrientationLettersToVector(m_columnLetters)));
    } else {
        m_normalLetters = "?";
    }

    // Source 1 makes the spacing getters answer with these dataset values; with source 0 they
    // answer 0.0 whatever the fields hold.
    if (m_pixelSpacingX != 0.0 || m_pixelSpacingY != 0.0) m_spacingSource = 1;
}

void CDcvImage::SetOrientationLetters(const std::string& row, const std::string& column) {
    m_rowLetters = row;
    m_columnLetters = column;
}

// --- Pixels ---

void CDcvImage::AttachDicomImage(IImagePixels* pixels) {
    // Attaching the same pixels again has to change nothing: going on would release the record's
    // reference, perhaps the last one, before a new one is taken.
    if (pixels == m_pixels.load()) return;
    LetGoOfPixels(m_pixels);
    if (pixels == nullptr) return;
    if (pixels->CheckSize()) {
        // Set up before it is published: the views read the slot unlocked.
        pixels->AddRef();
        pixels->SetOwnerImage(this);
        pixels->SetOutputBits(m_displayBits);
        pixels->SetValueShift(m_pixelValueShift);
        // The release order makes the settings above visible to a thread that gets the pointer
        // from the slot.
        m_pixels.store(pixels, std::memory_order_release);
        // Bit 256 announces new image pixels, and AttachSecondImage uses 512 for the thumbnail.
        InvalidateViews(256);
        return;
    }
    if (IImageHost* host = g_host.load(); host == nullptr || host->IsLoggingOn())
        DicomLog("CDcvImage::AttachDicomImage: Invalid image size");
    pixels->MarkCacheForReload();
    // The caller's reference is untouched; the record keeps no pixels.
}

// Fills the thumbnail slot. Unlike AttachDicomImage it makes no size check, sets the value shift
// to 0 instead of the image's own, and leaves it to the caller whether the views are told.
void CDcvImage::AttachSecondImage(IImagePixels* pixels, bool notify) {
    if (pixels == m_thumbnail.load()) return;
    LetGoOfPixels(m_thumbnail);
    if (pixels == nullptr) return;
    pixels->AddRef();
    pixels->SetOwnerImage(this);
    pixels->SetOutputBits(m_displayBits);
    pixels->SetValueShift(0);
    m_thumbnail.store(pixels, std::memory_order_release);
    if (notify) InvalidateViews(512);
}

void CDcvImage::DetachDicomImage() {
    LetGoOfPixels(m_pixels);
    m_downloadProgress = 0;
    // Goes back to the same 8 bits as ResetPixelDescription; the stored bits and the value range
    // are left alone.
    m_displayBits = 8;
}

// Completion bits accumulate over the calls. They are not recorded while the attached pixels fail
// the size check; without attached pixels they are recorded unchecked.
void CDcvImage::PumpCompletion(int bits) {
    if (IImagePixels* pixels = m_pixels.load(); bits != 0 && pixels != nullptr && !pixels->CheckSize()) {
        if (IImageHost* host = g_host.load(); host == nullptr || host->IsLoggingOn())
            DicomLog("CDcvImage::PumpCompletion: Invalid image size");
        return;
    }
    m_completionFlags |= bits;
}

void CDcvImage::SetPump(IImagePump* pump, bool thumbnail) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    IImagePump*& slot = thumbnail ? m_thumbnailPump : m_imagePump;
    if (pump == slot) return;
    // The new pump is counted before the old one is released, and the lock keeps the callback
    // methods from calling a pump that is just being let go.
    if (pump != nullptr) pump->AddRef();
    if (slot != nullptr) slot->Release();
    slot = pump;
}

void CDcvImage::ClearPump(bool thumbnail) {
    SetPump(nullptr, thumbnail);
    // SetPump has given up the view lock by now, so the priority is recomputed outside it.
    // Clearing the thumbnail pump does not trigger this.
    if (!thumbnail) UpdateLoadPriority(false);
}

// The pointer comes back without a reference of its own; the lock covers only the reading of the
// slot.
IImagePump* CDcvImage::GetPump(bool thumbnail) const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return thumbnail ? m_thumbnailPump : m_imagePump;
}

bool CDcvImage::AddPumpCallback(IImagePumpCallback* callback) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    // False tells the caller that nothing was registered, so it must not wait for a completion
    // through this callback.
    if (m_imagePump == nullptr || callback == nullptr) return false;
    m_imagePump->AddCompletedCallback(callback);
    return true;
}

void CDcvImage::RemovePumpCallback(IImagePumpCallback* callback) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    if (m_imagePump != nullptr) m_imagePump->RemoveCompletedCallback(callback);
}

double CDcvImage::GetCompletionRate() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    IImagePixels* const pixels = m_pixels.load();
    if (pixels == nullptr) return 0.0;
    int64_t total = 0, current = 0;
    if (!pixels->GetCacheSizes(total, current)) return 0.0;
    // While a pump is set, its own size is the measure instead of the total the pixel cache
    // reports.
    if (m_imagePump != nullptr) total = m_imagePump->GetCacheSize();
    // Uncompressed data is only usable once all of it is there.
    if (total <= 0 || (m_compressionKind == 0 && current < total)) return 0.0;
    // With 250 of 1000 bytes the answer is 25.0 for compressed data, while uncompressed data stays
    // at 0.0 until all 1000 are there and then jumps to 100.0.
    return static_cast<double>(current) / static_cast<double>(total) * 100.0;
}

void CDcvImage::SetDownloadProgress(int percent) {
    // Values outside the range are cut: -5 is stored as 0 and 150 as 100.
    m_downloadProgress = std::clamp(percent, 0, 100);
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views) view->UpdateInfoTextLine(5);
}

void CDcvImage::UpdateDisplayName(int compressionKind, double ratio, const std::string& compressionText, int lossy) {
    // The latest ratio is kept even when the text shown stays the same.
    m_compressionRatio = ratio;
    // The views redraw their text line only when the text or the lossy flag has changed, so
    // frequent updates of the ratio alone cost no repaint.
    if (compressionText == m_compressionText && lossy == m_lossy) return;
    m_compressionKind = compressionKind;
    m_compressionText = compressionText;
    m_lossy = lossy;
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views) view->UpdateInfoTextLine(4);
}

// Attached pixels are not enough. Lossless or full quality data counts at once, while lossy data
// needs a compression kind and a text other than 'Empty'. Right after ResetTransferState the
// answer is false even with pixels attached.
bool CDcvImage::HasLightData() const {
    return m_pixels.load() != nullptr &&
           (m_lossy == 0 || m_fullQuality != 0 || (m_compressionKind != 0 && m_compressionText != "Empty"));
}

// Tries the sources in order: light data unless preferFull is set, a completely decoded thumbnail,
// the processed copy, then the completely decoded image. Null means that nothing can be shown yet.
// No reference is added here for the caller.
IImagePixels* CDcvImage::ChoosePixelImage(bool preferFull, const std::function<IImagePixels*()>& processed) const {
    auto processedCopy = [&]() -> IImagePixels* { return processed ? processed() : nullptr; };
    auto complete = [](IImagePixels* p) {
        // The test for more than 0 rows keeps an image with nothing decoded and no rows from
        // counting as complete.
        return p != nullptr && p->GetDecodedRows() > 0 && p->GetDecodedRows() == p->GetRows();
    };
    if (!preferFull && HasLightData()) {
        IImagePixels* copy = processedCopy();
        // The image may still be partly decoded here, unlike the one returned at the end.
        return copy != nullptr ? copy : m_pixels.load();
    }
    IImageHost* const host = g_host.load();
    const bool thumbnailOnly = host != nullptr && host->GetThumbnailOnly();
    if (IImagePixels* thumbnail = m_thumbnail.load(); complete(thumbnail) && (!thumbnailOnly || preferFull))
        return thumbnail;
    if (IImagePixels* copy = processedCopy()) return copy;
    if (IImagePixels* pixels = m_pixels.load(); complete(pixels)) return pixels;
    return nullptr;
}

// --- Views ---

void CDcvImage::AddView(IImageView* view) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    // A view is listed once however often it is added, so it gets each notification once and a
    // single RemoveView is enough.
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CDcvImage::RemoveView(IImageView* view) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    m_views.remove(view);
}

size_t CDcvImage::GetViewCount() const {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    return m_views.size();
}

void CDcvImage::InvalidateViews(int bits) {
    if (m_batchNotification) {
        // During a batch the bits are only gathered: 256 followed by 512 leaves 768 for
        // TakePendingNotification, and no view is told.
        m_pendingNotification |= bits;
        return;
    }
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    if (m_views.empty()) return;
    // The return for an empty list stands before this call, so that the raise and the
    // EndBatchUpdate after the loop stay paired.
    if (IImageHost* host = g_host.load()) host->RaiseRefreshCounter();
    for (IImageView* view : m_views) view->Notify(bits);
    if (IImageHost* host = g_host.load()) host->EndBatchUpdate();
}

// Ends the batch and hands over the gathered bits without telling any view; passing them on is up
// to the caller.
int CDcvImage::TakePendingNotification() {
    m_batchNotification = false;
    const int bits = m_pendingNotification;
    m_pendingNotification = 0;
    return bits;
}

// The action runs under the view lock while the list is being walked, so it must not remove the
// view it is given.
void CDcvImage::ForFixedPanelViews(const std::function<void(IImageView*)>& action, bool needWindow) {
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views) {
        if (needWindow && !view->HasWindow()) continue;
        if (!IsFixedPanel(view->GetPanelKind())) continue;
        action(view);
    }
}

void CDcvImage::RefreshViewTexts() {
    IImageHost* const host = g_host.load();
    const bool textDisplay = host == nullptr || host->GetTextDisplay();
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views) {
        // Layouts are dropped for every view, including those without a window or with the text
        // switched off, so none of them shows old text when it is drawn later. Only the repaint is
        // limited.
        view->ClearTextLayouts();
        if (textDisplay && view->HasWindow() && IsFixedPanel(view->GetPanelKind())) view->InvalidateWindow();
    }
}

void CDcvImage::InvalidateViewWindows() {
    ForFixedPanelViews([](IImageView* view) { view->InvalidateWindow(); }, true);
}

void CDcvImage::RefreshViewIcons() {
    ForFixedPanelViews([](IImageView* view) { view->RefreshIcons(); }, true);
}

void CDcvImage::RedrawChangedAnnotations() {
    ForFixedPanelViews(
        [](IImageView* view) {
            if (view->AnnotationsChanged()) view->InvalidateWindow();
        },
        true);
}

void CDcvImage::RedrawViews() {
    ForFixedPanelViews(
        [](IImageView* view) {
            view->RefreshTile();
            view->InvalidateWindow();
        },
        true);
}

// Replaces the bits 0x10, 0x20 and 0x40 and keeps all others. Flags of 0x41 become 0x31 for states
// 0 and 1, 0x11 for state 3 and 0x01 for any other state.
int CDcvImage::StateFlagsFor(int state, int flags) {
    switch (state) {
        case 0:
        case 1:
            return (flags & ~0x40) | 0x30;
        case 3:
            return (flags & ~0x60) | 0x10;
        default:
            return flags & ~0x70;
    }
}

// Stores the state even when no view has to change, and returns how many views did. Views whose
// flags stay the same are not redrawn.
int CDcvImage::RefreshImageState(int state) {
    m_imageState = state;
    int changed = 0;
    ForEachView([&](IImageView* view) {
        const int before = view->GetStateFlags();
        const int after = StateFlagsFor(state, before);
        if (after == before) return;
        view->SetStateFlags(after);
        view->RefreshTile();
        view->InvalidateWindow();
        ++changed;
    });
    return changed;
}

void CDcvImage::SetLocalizerFlag(int on) {
    if (on == m_localizer) return;
    m_localizer = on;
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    // Every view with a window is redrawn, whatever its panel kind, unlike in the methods built on
    // ForFixedPanelViews.
    for (IImageView* view : m_views)
        if (view->HasWindow()) view->InvalidateWindow();
}

void CDcvImage::SetReferenceLineFlag(int on) {
    if (on == m_referenceLines) return;
    m_referenceLines = on;
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views)
        if (view->HasWindow()) view->InvalidateWindow();
}

void CDcvImage::SetHashMarkFlag(int on) {
    if (on == m_hashMarks) return;
    m_hashMarks = on;
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views)
        if (view->HasWindow()) view->InvalidateWindow();
}

bool CDcvImage::ShowsHashMarks() const {
    IImageHost* const host = g_host.load();
    const int mode = host != nullptr ? host->GetAllHashmarkMode() : 0;
    // Mode 1 shows the marks on every image and mode 2 on none; in any other mode the image's own
    // flag decides. Without a host the mode is 0.
    return (m_hashMarks != 0 && mode != 2) || mode == 1;
}

bool CDcvImage::ShowsReferenceLines() const {
    IImageHost* const host = g_host.load();
    const int mode = host != nullptr ? host->GetAllLocalizerMode() : 0;
    // The same rule as in ShowsHashMarks, with the localizer mode and the reference line flag.
    return (m_referenceLines != 0 && mode != 2) || mode == 1;
}

void CDcvImage::ChangeReportReferences(int delta) {
    const int before = m_reportReferences;
    m_reportReferences += delta;
    // Only the change between none and some matters: going from 0 to 1 or from 1 to 0 refreshes
    // the views of panel kind 3, going from 1 to 2 does not.
    if ((before > 0) == (m_reportReferences > 0)) return;
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views)
        if (view->GetPanelKind() == 3) view->RefreshModifiedState();
}

// Adds to the caller's sets, so it can be called for many images in turn and equal keys are kept
// once. Texts that are empty after normalising give no key.
void CDcvImage::CollectLabelKeys(std::set<std::string>& studyKeys, std::set<std::string>& seriesKeys) const {
    if (m_group == nullptr) return;
    for (const std::string& text : {m_group->GetBodyPartText(), m_group->GetSeriesDescription()}) {
        std::string key = NormalizeNameText(text);
        if (!key.empty()) seriesKeys.insert(std::move(key));
    }
    std::string study = NormalizeNameText(m_group->GetStudyDescription());
    if (!study.empty()) studyKeys.insert(std::move(study));
}

// --- Figures ---

IImageFigure* CDcvImage::AddFigureData(const std::string& figureText) {
    IImageHost* const host = g_host.load();
    IImageFigure* figure = host != nullptr ? host->CreateFigureData(this) : nullptr;
    if (figure != nullptr) figure->SetFigureText(figureText);
    return figure;
}

void CDcvImage::AddFigure(IImageFigure* figure) {
    // The list holds plain pointers: neither RemoveFigure nor ReleaseContents deletes a figure, so
    // its owner has to take it off the list before it dies.
    if (figure != nullptr) m_figures.push_back(figure);
}

void CDcvImage::RemoveFigure(IImageFigure* figure) {
    std::erase(m_figures, figure);
}

// Serials are unique across all images and threads of the process. The first one is 1, which
// leaves 0 free to mean none.
uint64_t NextFigureSerial() {
    static std::mutex lock;
    static uint64_t last = 0;
    std::lock_guard<std::mutex> hold(lock);
    return ++last;
}

void CDcvImage::ForEachFigure(const std::function<void(IImageFigure*)>& action) const {
    // The list itself is walked, not a copy, so the action must not add or remove figures of this
    // image.
    for (IImageFigure* figure : m_figures) action(figure);
}

IImageFigure* CDcvImage::FindFigure(const std::function<bool(IImageFigure*)>& accept) const {
    for (IImageFigure* figure : m_figures)
        if (accept(figure)) return figure;
    return nullptr;
}

void CDcvImage::RebuildOwnFigure() {
    // The old figure goes before the new one is requested; without a host none is left.
    m_ownFigure.reset();
    if (IImageHost* host = g_host.load()) m_ownFigure.reset(host->CreateFigureData(this));
    if (m_ownFigure) {
        // A transform of 0 is not passed on, while the auto-flip value is set in either case.
        if (m_mammoTransform != 0) m_ownFigure->SetMammoTransform(m_mammoTransform);
        m_ownFigure->SetAutoFlip(m_autoFlip);
    }
}

// --- Geometry ---

double CDcvImage::GetPixelSpacingX() const {
    if (m_spacingSource == 0) return 0.0;
    if (m_spacingSource == 1 || m_calibratedIsotropic == 0.0) return m_pixelSpacingX;
    if (!m_isotropicOnly && m_calibratedX != 0.0) return m_calibratedX;
    return m_calibratedIsotropic;
}

double CDcvImage::GetPixelSpacingY() const {
    if (m_spacingSource == 0) return 0.0;
    if (m_spacingSource == 1 || m_calibratedIsotropic == 0.0) return m_pixelSpacingY;
    if (!m_isotropicOnly && m_calibratedY != 0.0) return m_calibratedY;
    return m_calibratedIsotropic;
}

bool CDcvImage::HasPixelSpacing() const {
    // Both directions have to exceed 0.0001, so a spacing known in one direction only counts as
    // none.
    return GetPixelSpacingX() > 1e-4 && GetPixelSpacingY() > 1e-4;
}

void CDcvImage::SetCalibration(double x, double y, double isotropic, bool isotropicOnly, int source, bool force) {
    // Without `force` a calibration already stored wins: x and y are filled only while both are 0,
    // and the isotropic value only while it is 0 itself.
    if (force || (m_calibratedX == 0.0 && m_calibratedY == 0.0)) {
        m_calibratedX = x;
        m_calibratedY = y;
    }
    if (force || m_calibratedIsotropic == 0.0) m_calibratedIsotropic = isotropic;
    // A pair with one value missing is not used by halves: both directions then take the isotropic
    // value.
    if (m_calibratedX == 0.0 || m_calibratedY == 0.0) m_calibratedX = m_calibratedY = m_calibratedIsotropic;
    if (m_calibratedIsotropic == 0.0) m_calibratedIsotropic = std::sqrt(x * x + y * y);
    m_isotropicOnly = isotropicOnly;
    m_spacingSource = source;
    RedrawChangedAnnotations();
}

// Goes from the position along the row direction for columns and along the column direction for
// rows. With position {-100, -100, 50}, axis-parallel directions and a spacing of 0.5, column 10
// and row 20 give {-95, -90, 50}, to which the group's offset is added. Without a spacing `point`
// is left unchanged.
bool CDcvImage::PixelToPatient(int column, int row, Vector3& point) const {
    if (!HasPixelSpacing()) return false;
    const double sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    const Vector3 offset = m_group != nullptr ? m_group->GetRegistrationOffset() : Vector3{};
    for (size_t i = 0; i < 3; ++i)
        point[i] = m_position[i] + m_rowDirection[i] * (column * sx) + m_columnDirection[i] * (row * sy) + offset[i];
    return true;
}

bool CDcvImage::GetImagePlane(SImagePlane& plane) const {
    ::GetImagePlane(plane, ImageGeometryOf(*this, 0.0));
    return plane.invalid == 0;
}

// Goes half the image's extent along each direction: 512 columns of 0.5 lie 128 along the row. It
// uses the dataset's spacing, not a calibrated one; with a spacing of 0 the result is the position
// plus the group's offset.
Vector3 CDcvImage::GetCentrePoint() const {
    const Vector3 offset = m_group != nullptr ? m_group->GetRegistrationOffset() : Vector3{};
    Vector3 point{};
    for (size_t i = 0; i < 3; ++i)
        point[i] = m_position[i] + m_rowDirection[i] * (m_columns * m_pixelSpacingX / 2) +
                   m_columnDirection[i] * (m_rows * m_pixelSpacingY / 2) + offset[i];
    return point;
}

bool CDcvImage::SameFrameOfReference(const CDcvImage& other) const {
    // Two images without a frame of reference share nothing.
    if (m_frameOfReferenceUid.empty() || other.m_frameOfReferenceUid.empty()) return false;
    // Equal UIDs settle the question without the host; different ones still match when the host
    // knows a registration between the two.
    if (m_frameOfReferenceUid == other.m_frameOfReferenceUid) return true;
    IImageHost* const host = g_host.load();
    return host != nullptr && host->HasSpatialRegistration(m_frameOfReferenceUid, other.m_frameOfReferenceUid);
}

// --- Classification ---

bool CDcvImage::IsLocalizerText(const std::string& text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto isCapital = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto precededByCapital = [&](size_t at) { return at > 0 && isCapital(upper[at - 1]); };
    auto charAt = [&](size_t at) { return at < upper.size() ? upper[at] : ' '; };

    const size_t loc = upper.find("LOC");
    if (loc != std::string::npos && !precededByCapital(loc)) {
        // The offset is at most the length of the text, which compare accepts; past the end charAt
        // gives a blank, so a text ending in 'LOC' is accepted.
        if (upper.compare(loc + 3, 6, "ALIZER") == 0 || !isCapital(charAt(loc + 3))) return true;
    }
    const size_t scout = upper.find("SCOUT");
    if (scout != std::string::npos && !precededByCapital(scout)) {
        size_t after = scout + 5;
        // One plural S is stepped over, so 'SCOUTS' and 'SCOUTSIMAGE' are accepted, while
        // 'SCOUTING' is not.
        if (charAt(after) == 'S') ++after;
        if (upper.compare(after, 5, "IMAGE") == 0 || !isCapital(charAt(after))) return true;
    }
    return false;
}

// Gives 0 for the listed storage classes and 1 for everything else, including an empty UID. The
// rest after the root has to match as a whole: a UID ending in '1.1.2' leaves '2', which is
// listed, while '2.2' is not.
int CDcvImage::NonDiagnosticFlag(const std::string& sopClassUid) {
    static constexpr const char* kSuffixes[] = {
        "4",        "2",     "7",      "4.1",      "6.1",    "6.2",      "128",    "1",      "1.1",      "1.2",
        "1.3",      "2.1",   "3.1",    "7.1",      "7.2",    "7.3",      "7.4",    "12.1",   "12.1.1",   "12.2",
        "12.2.1",   "20",    "77.1.1", "77.1.1.1", "77.1.2", "77.1.2.1", "77.1.3", "77.1.4", "77.1.4.1", "77.1.5.1",
        "77.1.5.2", "481.1", "13.1.3", "13.1.4",   "3",      "5",        "6",      "12.3",   "77.1",     "77.2"};
    static_assert(std::size(kSuffixes) == 40);
    static const std::string kRoot = "1.2.840.10008.5.1.4.1.1.";
    if (sopClassUid.compare(0, kRoot.size(), kRoot) != 0) return 1;
    const std::string suffix = sopClassUid.substr(kRoot.size());
    for (const char* known : kSuffixes)
        if (suffix == known) return 0;
    return 1;
}

namespace {

// The creator ids are kept beside the images, keyed by address. The mutex guards the map and is
// separate from the images' own locks.
struct SCreators {
    std::mutex lock;
    std::map<const CDcvImage*, std::string> made;
};

SCreators& Creators() {
    // Allocated once and not deleted, so the table outlives static objects: an image destroyed
    // while the program ends can still call ForgetImageCreator.
    static auto* creators = new SCreators();
    return *creators;
}

}  // namespace

void SetImageCreator(const CDcvImage* image, const std::string& pluginId) {
    if (!image) return;
    std::lock_guard<std::mutex> hold(Creators().lock);
    // A second call for the same image replaces the earlier id.
    Creators().made[image] = pluginId;
}

std::optional<std::string> ImageCreator(const CDcvImage* image) {
    std::lock_guard<std::mutex> hold(Creators().lock);
    auto it = Creators().made.find(image);
    if (it == Creators().made.end()) return std::nullopt;
    // A copy is returned, which stays valid after the lock is gone. An image without an entry
    // gives no value, which differs from an entry with an empty id.
    return it->second;
}

// Does nothing for an image without an entry, so ReleaseContents can call it for every image.
void ForgetImageCreator(const CDcvImage* image) {
    std::lock_guard<std::mutex> hold(Creators().lock);
    Creators().made.erase(image);
}
