/*
 * Keeps the images of one series group, their order and what is derived from them: value range,
 * bounds, common plane, description text and light presets. Images are listed by the add methods
 * or moved in from another group, and leave by removal, by a move or through DetachImage. A null
 * slot in the list stands for an image that has gone. m_lock guards the list and is taken again by
 * methods that already hold it, so it must be re-entrant; longer work runs on a copy from
 * GetImages. The study's lock comes before the group's.
 */
#include "dicom/DcvGroup.h"
#include "dicom/DcvOverlay.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstddef>

#include "dicom/DcvImage.h"
#include "dicom/DescriptionParts.h"
#include "dicom/SpatialOrder.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImagePlane.h"
#include "dicom/LUTInfo.h"
#include "dicom/ModalityTable.h"
#include "dicom/OrientationLetters.h"
#include "dicom/SeriesDescriptorMatcher.h"
#include "dicom/SeriesNumber.h"
#include "settings/SectionHold.h"
#include "dicom/StudyModelServices.h"
#include "settings/TextCase.h"

namespace {

// One limit for all groups of the process.
std::atomic<int> g_releaseWaitLimitMs{10000};

// The casts keep bytes above 127 from reaching isspace as negative values, which it does not
// accept.
std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

}  // namespace

CDcvGroup::CDcvGroup() = default;

CDcvGroup::~CDcvGroup() {
    if (!m_released) Release();
}

// With 0 the release looks at the list once and gives up if an image is still held.
void CDcvGroup::SetReleaseWaitLimitMs(int milliseconds) { g_releaseWaitLimitMs.store(std::max(0, milliseconds)); }

void CDcvGroup::ReleaseImageReference(CDcvImage* image) { image->Release(); }

// Lets go of the images, waits until they have left the list, tells the observers and takes the
// group out of its study. Returns false when the wait ran out with images still held; Destroy then
// leaves the deletion to the last of them.
bool CDcvGroup::Release() {
    if (m_released) return true;
    // Set before the references are dropped: from now on DetachImage erases entries instead of
    // leaving null slots, which lets the list run empty.
    m_released = true;
    bool allGone = true;
    if (!IsVirtual()) {
        std::vector<CDcvImage*> listed;
        {
            // A copy, because an image that goes may detach itself and change m_images during the
            // loop below.
            CSectionHold hold(m_lock);
            listed = m_images;
        }
        // Without the group's lock: an image that goes now takes its own
        // locks, which come before the group's (a presentation state read
        // on a worker holds its lock while it lists the group's images).
        for (CDcvImage* image : listed)
            if (image) ReleaseImageReference(image);
        // The images leave the list (DetachImage) when their last other
        // holder lets them go. Bounded, so that a stuck loader cannot hang
        // the closing of a study.
        IStudyModelServices& services = StudyModelServices();
        const uint64_t deadline = services.ReleaseWaitClockMs() + static_cast<uint64_t>(g_releaseWaitLimitMs.load());
        for (;;) {
            size_t held = 0;
            {
                CSectionHold hold(m_lock);
                // Null slots stand for images already gone and would otherwise keep the count
                // above zero.
                m_images.erase(std::remove(m_images.begin(), m_images.end(), nullptr), m_images.end());
                held = m_images.size();
            }
            if (held == 0) break;
            if (services.ReleaseWaitClockMs() >= deadline) {
                DicomLog("Series group release: images still in use after the wait: " + std::to_string(held));
                allGone = false;
                break;
            }
            // On the interface thread the wait itself would block message handling, so messages
            // are pumped between the pauses.
            if (services.IsUserInterfaceThread()) services.PumpMessages(0x8000, 0xFFFF);
            services.ReleaseWaitPause();
        }
    }
    // The loop runs over a copy and clears the back pointer first, so a callback may attach its
    // observer to another group without reaching back into this list.
    for (IGroupObserver* observer : std::vector<IGroupObserver*>(m_observers)) {
        observer->observedGroup = nullptr;
        observer->OnGroupReleased();
    }
    m_observers.clear();
    // The study's lock alone guards its group list; taking the group's lock
    // around it would invert the study-before-group order.
    if (study) study->RemoveGroup(this);
    m_modalityIndex = 0;
    m_modalityIndexes.clear();
    seriesInstanceUid.clear();
    return allGone;
}

// The pointer must not be used after this call, whether the group is deleted here or later by
// DetachImage.
void CDcvGroup::Destroy(CDcvGroup* group) {
    if (!group) return;
    if (group->Release()) {
        delete group;
        return;
    }
    bool empty = false;
    {
        // Decided under the same lock that DetachImage holds when it tests the flag, so exactly
        // one side deletes: either the list is already empty here, or the last image to leave
        // finds the flag set.
        CSectionHold hold(group->m_lock);
        empty = group->m_images.empty();
        if (!empty) group->m_deleteWhenEmpty = true;
    }
    if (empty) delete group;  // the last image left between the wait and here
}

// Without removeEntry the slot is set to null, so the indexes of the other images stay as they
// are; after a release the entry is erased in either case. Returns whether the image was listed.
bool CDcvGroup::DetachImage(CDcvImage* image, bool removeEntry) {
    bool listed = false;
    bool deleteNow = false;
    {
        CSectionHold hold(m_lock);
        for (auto it = m_images.begin(); it != m_images.end(); ++it) {
            if (*it != image) continue;
            listed = true;
            m_keys.erase(image);
            if (removeEntry || m_released)
                m_images.erase(it);
            else
                *it = nullptr;
            break;
        }
        if (m_deleteWhenEmpty && m_images.empty()) {
            m_deleteWhenEmpty = false;
            deleteNow = true;
        }
    }
    // Done after the hold has ended, since the lock is a member of the object being deleted.
    if (deleteNow) delete this;
    return listed;
}

// Adds the entry alone: no reference is taken, no key stored and no value range merged. KeyOf
// derives a key when a sort asks for it.
void CDcvGroup::AppendImage(CDcvImage* image) {
    CSectionHold hold(m_lock);
    m_images.push_back(image);
}

// Counts null slots too, so it can exceed the size of GetImages.
int32_t CDcvGroup::GetImageCount() const {
    CSectionHold hold(m_lock);
    return static_cast<int32_t>(m_images.size());
}

// Without a text the number itself is written out, so 5 gives the text 5.
void CDcvGroup::SetNumber(const char* numberText, int64_t number, int32_t creationOrder) {
    m_number = number;
    m_creationOrder = creationOrder;
    m_numberText = numberText ? std::string(numberText) : std::to_string(number);
}

// The text may list several modalities: CT\MR is looked up as CT and as MR. Each one that has an
// index is added once, and the result says whether a new one came in. The main index comes from
// the whole text and is set only while it is still 0. The study is told before the lock is taken,
// which keeps the lock order.
bool CDcvGroup::AddModality(const std::string& text) {
    if (study) study->AddModality(text.c_str(), this);
    IStudyModelServices& services = StudyModelServices();
    CSectionHold hold(m_lock);
    if (m_modalityIndex == 0) m_modalityIndex = services.GetModalityId(text);
    bool added = false;
    size_t start = 0;
    // The comparison includes the end, so an empty part after a last backslash is looked up too;
    // start then passes the size and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        const int index = services.GetModalityId(std::string_view(text).substr(start, end - start));
        if (index != 0 && std::find(m_modalityIndexes.begin(), m_modalityIndexes.end(), index) == m_modalityIndexes.end()) {
            m_modalityIndexes.push_back(index);
            added = true;
        }
        start = end + 1;
    }
    return added;
}

// The code is looked up before the lock is taken, and the study is told after it is left. An empty
// or unchanged text returns false and changes nothing.
bool CDcvGroup::SetBodyPart(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    const int code = StudyModelServices().GetBodyPartCode(trimmed);
    {
        CSectionHold hold(m_lock);
        if (trimmed.empty() || trimmed == bodyPart) return false;
        bodyPart = trimmed;
        bodyPartCode = code;
    }
    if (study) study->AddBodyPart(trimmed);
    return true;
}

int32_t CDcvGroup::GetModalityIndex() const {
    CSectionHold hold(m_lock);
    return m_modalityIndex;
}

int32_t CDcvGroup::GetCombinedIntent() const {
    CSectionHold hold(m_lock);
    return m_combinedIntent;
}

// 0 means no intent yet and 3 a mixture: 1 then 1 stays 1, 1 then 2 gives 3, and 3 stays whatever
// follows.
void CDcvGroup::CombineKind(int32_t intent) {
    CSectionHold hold(m_lock);
    if (m_combinedIntent == 0 || m_combinedIntent != intent) m_combinedIntent = m_combinedIntent == 0 ? intent : 3;
}

// Modes 0 and 5 answer directly; mode 7 reads the setting of the group's modality, where 4 defers
// to the setting of modality 0. A result outside 1 to 3 falls to the body part code: 0 gives 3, 2
// gives 1, other codes give 2.
int CDcvGroup::GetAxialOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/AxialOrdering", GetModalityIndex());
        if (value == 4) value = PerModalitySetting("Settings/AxialOrdering", 0);
    } else if (orderingMode == 0) {
        value = 2;
    } else if (orderingMode == 5) {
        value = 1;
    }
    if (value >= 1 && value <= 3) return value;
    const int code = GetBodyPartCode();
    if (code == 0) return 3;
    return code == 2 ? 1 : 2;
}

// The same lookup as for the axial order but without the body part: whatever is not 1 or 3 comes
// out as 2.
int CDcvGroup::GetSagittalOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/SagittalOrdering", GetModalityIndex());
        if (value == 4) value = PerModalitySetting("Settings/SagittalOrdering", 0);
    } else if (orderingMode == 2) {
        value = 2;
    } else if (orderingMode == 3) {
        value = 1;
    }
    if (value == 1 || value == 3) return value;
    return 2;
}

// The same lookup again, with 1 for whatever is not 2 or 3.
int CDcvGroup::GetCoronalOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/CoronalOrdering", GetModalityIndex());
        if (value == 4) value = PerModalitySetting("Settings/CoronalOrdering", 0);
    } else if (orderingMode == 1) {
        value = 2;
    } else if (orderingMode == 4) {
        value = 1;
    }
    if (value == 2 || value == 3) return value;
    return 1;
}

void CDcvGroup::ResetValueRange() {
    CSectionHold hold(m_lock);
    // The negative width marks that no image has been counted yet; TakeValueRange then overwrites
    // the placeholder limits instead of merging with them.
    m_widthRange = -1.0;
    m_valueMinimum = 0.0;
    m_valueMaximum = 256.0;
    m_valueScale = 1.0;
    m_modalityIndexes.clear();
    m_modalityIndex = 0;
}

// Merges one image's value range into the group's. For 0 to 400 the width is 800, twice the span;
// with widening, an eighth of that is added at both ends, giving -100 to 500. The stored width is
// not affected by the widening.
void CDcvGroup::TakeValueRange(double lo, double hi) {
    const bool widen = StudyModelServices().WidenValueRange();
    CSectionHold hold(m_lock);
    const double w = (hi - lo) * 2.0;
    if (widen) {
        lo -= w / 8.0;
        hi += w / 8.0;
    }
    if (m_widthRange < 0) {
        m_valueMinimum = lo;
        m_valueMaximum = hi;
        m_widthRange = w;
    } else {
        m_valueMinimum = std::min(m_valueMinimum.load(), lo);
        m_valueMaximum = std::max(m_valueMaximum.load(), hi);
        m_widthRange = std::max(m_widthRange.load(), w);
    }
    // An image of one single value would leave a width of 0. The scale below divides by the
    // maximum, not by the span: 0 to 50 gives 1024 / 50 = 20.48.
    if (m_widthRange <= 0) m_widthRange = 1.0;
    // A small range is stretched to about 1024 values; a maximum at or below
    // zero has nothing to stretch by.
    if (m_valueMaximum - m_valueMinimum >= 100 || m_valueMaximum <= 0)
        m_valueScale = 1.0;
    else
        m_valueScale = 1024.0 / m_valueMaximum.load();
}

// An observer watches one group at a time, so attaching it here first takes it off the group it
// watched.
void CDcvGroup::Attach(IGroupObserver* observer) {
    if (!observer || observer->observedGroup == this) return;
    if (observer->observedGroup) observer->observedGroup->Detach(observer);
    observer->observedGroup = this;
    m_observers.push_back(observer);
}

void CDcvGroup::Detach(IGroupObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    // Cleared only when it names this group, so a late detach cannot cut a newer attachment.
    if (observer && observer->observedGroup == this) observer->observedGroup = nullptr;
}

// ---- images

namespace {

// 2 to the power of -23, about 1.2e-7, so the tests below accept only directions that agree to
// about single precision.
constexpr double kEpsilon = 1.0 / (1 << 23);

// AddImage records such an instance number in the lowest bit of flags, which makes
// GetMaxImageIndex use the parsed keys instead of the images' own numbers.
bool IsHexLetterText(const std::string& text) { return text.find_first_of("abcdefABCDEF") != std::string::npos; }

SortVec3 ToSortVec(const Vector3& v) { return {v[0], v[1], v[2]}; }

bool NearZero(const Vector3& v) {
    return std::fabs(v[0]) <= kEpsilon && std::fabs(v[1]) <= kEpsilon && std::fabs(v[2]) <= kEpsilon;
}

Vector3 CrossOf(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double DotOf(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Opposite directions count as parallel as well. A zero vector is parallel to everything, so
// DetectMixedOrientations sorts those out first.
bool Parallel(const Vector3& a, const Vector3& b) { return NearZero(CrossOf(a, b)); }
// The bound on the dot product is a test of the angle alone only for vectors of length 1.
bool Orthogonal(const Vector3& a, const Vector3& b) { return std::fabs(DotOf(a, b)) < kEpsilon; }

}  // namespace

// Callers hold m_lock, which also guards m_keys. An image listed without a key gets one from its
// series and instance text, where 3/12 yields 12 for parsing; that key is not stored.
CDcvGroup::SImageKey CDcvGroup::KeyOf(CDcvImage* image) const {
    auto it = m_keys.find(image);
    if (it != m_keys.end()) return it->second;
    SImageKey key;
    const std::string& both = image->GetSeriesAndInstance();
    const size_t slash = both.find('/');
    key.instance = ParseSeriesNumber(slash == std::string::npos ? both : both.substr(slash + 1));
    return key;
}

// A strict order, as the sort needs: of two equal images neither is before the other. The other
// side comes as loose values, so AddImage can compare against the texts it already holds.
bool CDcvGroup::PlainBefore(const SImageKey& key, const CDcvImage& image, const SImageKey& otherKey,
                            const std::string& otherUid, int32_t otherFrame, const std::string& otherName) {
    // Instance number, then SOP instance UID, object, frame and name.
    if (key.instance != otherKey.instance) return key.instance < otherKey.instance;
    const int c = CompareNoCase(image.GetSopInstanceUid(), otherUid);
    if (c != 0) return c < 0;
    if (key.objectIndex != otherKey.objectIndex) return key.objectIndex < otherKey.objectIndex;
    if (image.GetFrameNumber() != otherFrame) return image.GetFrameNumber() < otherFrame;
    return CompareNoCase(image.GetObjectName(), otherName) < 0;
}

void CDcvGroup::SortStandard() {
    CSectionHold hold(m_lock);
    // Keys are gathered once, so the comparisons do not look them up or parse them again.
    std::vector<std::pair<SImageKey, CDcvImage*>> keyed;
    size_t nulls = 0;
    for (CDcvImage* image : m_images) {
        if (image) keyed.emplace_back(KeyOf(image), image);
        else ++nulls;
    }
    if (keyed.size() < 2) return;
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return PlainBefore(a.first, *a.second, b.first, b.second->GetSopInstanceUid(), b.second->GetFrameNumber(),
                           b.second->GetObjectName());
    });
    m_images.clear();
    for (const auto& [key, image] : keyed) m_images.push_back(image);
    // Null slots go to the end, which keeps the number of entries unchanged.
    m_images.insert(m_images.end(), nulls, nullptr);
    Renumber();
}

// Builds an image from a parsed object and lists it at its sorted place. Position numbers are not
// renewed here; Renumber does that, as after a sort.
CDcvImage* CDcvGroup::AddImage(const char* name, int32_t objectIndex, int32_t frameNumber, int compressionKind,
                               int qualityValue, DicomObjectInfo& record, bool skipPresets,
                               CDicomFileHolder* holder) {
    auto* image = new CDcvImage();
    // The interface thread reads the tags of listed images at any time.
    image->SetFileHolder(holder);
    const std::string instanceText = record.instanceNumber.value_or(std::string());
    image->SetNumbers(record.seriesNumber.value_or(std::string()), instanceText, objectIndex, frameNumber);
    const std::string imageName = name ? std::string(name) : std::to_string(objectIndex);
    const std::string uid = record.sopInstanceUid.value_or(std::string());
    SImageKey key{ParseSeriesNumber(instanceText), objectIndex};
    // Complete before it is listed: readers on other threads never see an
    // image whose geometry is still being written, and the image's texts
    // reach the study without our lock held (the study's lock comes first).
    image->InitFromObject(this, imageName, record);
    image->InitGeometry(record, compressionKind, qualityValue, skipPresets);
    {
        CSectionHold hold(m_lock);
        if (IsHexLetterText(instanceText)) flags |= 1;
        // From the tail: after the first image that sorts before the new one.
        size_t place = 0;
        // Images that arrive in order end the search at the last entry. With 1, 2, 4 listed and 3
        // new, 4 is passed, 2 sorts before 3, and the new image goes to index 2. Without a match
        // it goes to the front.
        for (size_t i = m_images.size(); i-- > 0;) {
            CDcvImage* other = m_images[i];
            if (!other) continue;
            if (PlainBefore(KeyOf(other), *other, key, uid, frameNumber, imageName)) {
                place = i + 1;
                break;
            }
        }
        m_images.insert(m_images.begin() + static_cast<std::ptrdiff_t>(place), image);
        m_keys[image] = key;
    }
    UpdateValueRange(image);
    return image;
}

// The group takes its own reference, which RemoveImage or Release gives back. An image already
// listed is refused, so it is not referenced twice. It goes to the front whatever the sort order.
bool CDcvGroup::AddImageHead(CDcvImage* image) {
    if (!image) return false;
    {
        CSectionHold hold(m_lock);
        if (std::find(m_images.begin(), m_images.end(), image) != m_images.end()) return false;
        image->AddRef();
        m_images.insert(m_images.begin(), image);
    }
    UpdateValueRange(image);
    return true;
}

// Like AddImageHead, but at the end of the list.
bool CDcvGroup::AddImageTail(CDcvImage* image) {
    if (!image) return false;
    {
        CSectionHold hold(m_lock);
        if (std::find(m_images.begin(), m_images.end(), image) != m_images.end()) return false;
        image->AddRef();
        m_images.push_back(image);
    }
    UpdateValueRange(image);
    return true;
}

bool CDcvGroup::RemoveImage(CDcvImage* image) {
    {
        CSectionHold hold(m_lock);
        auto it = std::find(m_images.begin(), m_images.end(), image);
        // A null argument could match a null slot, hence the extra test.
        if (!image || it == m_images.end()) return false;
        m_images.erase(it);
        m_keys.erase(image);
    }
    // Outside the lock: the last count deletes the image, which tells us.
    ReleaseImageReference(image);
    // TakeValueRange can only widen, so the range is built anew from the images that stay.
    ResetValueRange();
    for (CDcvImage* remaining : GetImages()) UpdateValueRange(remaining);
    return true;
}

// The group's reference moves with the entry, so there is no AddRef or Release. The key travels
// along. The two locks are never held together, so moves in opposite directions cannot block each
// other. Images are appended in the given order, and those not listed here are skipped.
void CDcvGroup::MoveImagesTo(const std::vector<CDcvImage*>& images, CDcvGroup* other) {
    if (!other || other == this) return;
    for (CDcvImage* image : images) {
        SImageKey key;
        {
            CSectionHold hold(m_lock);
            auto it = std::find(m_images.begin(), m_images.end(), image);
            if (!image || it == m_images.end()) continue;
            key = KeyOf(image);
            m_images.erase(it);
            m_keys.erase(image);
        }
        {
            CSectionHold hold(other->m_lock);
            other->m_images.push_back(image);
            other->m_keys[image] = key;
        }
        image->SetGroup(other);
        other->UpdateValueRange(image);
    }
    ResetValueRange();
    for (CDcvImage* remaining : GetImages()) UpdateValueRange(remaining);
    // The cached bounds of both groups belong to the old lists.
    boundsValid = false;
    other->boundsValid = false;
}

// The copy lets callers walk without the lock and without null entries. It adds no references to
// the images.
std::vector<CDcvImage*> CDcvGroup::GetImages() const {
    CSectionHold hold(m_lock);
    std::vector<CDcvImage*> out;
    for (CDcvImage* image : m_images)
        if (image) out.push_back(image);
    return out;
}

// The index counts null slots, so an index within range can still give null.
CDcvImage* CDcvGroup::GetImage(int32_t index) const {
    CSectionHold hold(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_images.size()) return nullptr;
    return m_images[static_cast<size_t>(index)];
}

void CDcvGroup::ForEachImage(const std::function<void(CDcvImage*)>& action) const {
    for (CDcvImage* image : GetImages()) action(image);
}

void CDcvGroup::UpdateValueRange(CDcvImage* image) {
    // An image whose light data is not ready is passed over and leaves the range as it is.
    if (!image || !image->IsLightDataReady()) return;
    TakeValueRange(image->GetMinimum(), image->GetMaximum());
}

void CDcvGroup::RefreshFlags() {
    const std::vector<CDcvImage*> images = GetImages();
    // An empty group does not count as all localizers.
    bool all = !images.empty();
    for (CDcvImage* image : images) all = all && image->GetLocalizerFlag() != 0;
    allLocalizers = all;
    CSeriesDescriptorMatcher* matcher = StudyModelServices().SeriesMatcher();
    // Looked up only when the images are not all localizers, so after this the two flags are never
    // both set.
    localizerDescription = !all && matcher && matcher->ContainsWord(GetSeriesDescription(), CalculatedKeyword(3));
    CSectionHold hold(m_lock);
    // The description text carries a localizer word that depends on these flags, so it has to be
    // built again.
    descriptionCache.clear();
}

void CDcvGroup::CountReportImages() {
    int32_t count = 0;
    for (CDcvImage* image : GetImages()) count += image->GetReportReferences() != 0;
    reportImageCount = count;
}

void CDcvGroup::RefreshSeriesDescription() {
    const std::vector<CDcvImage*> images = GetImages();
    if (images.empty()) return;
    std::string text;
    // Tag (0008,103E), Series Description, read from the first image only. A failed read leaves
    // the description as it was.
    if (!images.front()->GetTagString(0x0008103E, text)) return;
    CSectionHold hold(m_lock);
    seriesDescription = text;
}

int32_t CDcvGroup::GetMaxImageIndex() const {
    CSectionHold hold(m_lock);
    int64_t best = 0;
    // The flag lets negative numbers win over the initial 0: -5 and -3 give -3, while an empty
    // group gives 0.
    bool any = false;
    for (CDcvImage* image : m_images) {
        if (!image) continue;
        const int64_t n = (flags & 1) ? KeyOf(image).instance : image->GetInstanceNumber();
        best = any ? std::max(best, n) : n;
        any = true;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(best, INT32_MIN, INT32_MAX));
}

// Looks in the composed description, so a plane or mammography word can decide the class, not just
// the series description.
bool CDcvGroup::MatchesSeriesClass(int classIndex) const {
    CSeriesDescriptorMatcher* matcher = StudyModelServices().SeriesMatcher();
    return matcher && matcher->ContainsWord(GetDescriptionText(), CalculatedKeyword(classIndex));
}

// Blank values are dropped, the others trimmed and marked: L and CC give c@L c@CC.
std::string MammoPropertyText(CDcvImage& image) {
    std::string text;
    image.AddMammoProperties([&](int, const std::string& value) {
        const size_t from = value.find_first_not_of(" \t\r\n");
        if (from == std::string::npos) return;
        const std::string word = value.substr(from, value.find_last_not_of(" \t\r\n") + 1 - from);
        if (!text.empty()) text += ' ';
        text += "c@" + word;
    });
    return text;
}

std::string CDcvGroup::GetDescriptionText() const {
    {
        CSectionHold hold(m_lock);
        if (!descriptionCache.empty()) return descriptionCache;
    }
    // Built without the group's lock, since images take their own locks, which come before the
    // group's.
    const std::vector<CDcvImage*> images = GetImages();
    // The mammography words only when every image says the same.
    std::string common;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string text = MammoPropertyText(*images[i]);
        if (i == 0) common = text;
        else if (text != common) {
            common.clear();
            break;
        }
    }
    const std::string text = BuildDescriptionText(images, common);
    CSectionHold hold(m_lock);
    descriptionCache = text;
    return text;
}

std::vector<CDcvGroup::SView> CDcvGroup::GetViewDescriptionTexts() const {
    const std::vector<CDcvImage*> images = GetImages();
    std::vector<std::string> seen;
    for (CDcvImage* image : images) {
        const std::string text = MammoPropertyText(*image);
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
    }
    std::vector<SView> views;
    // An image without properties counts as a kind of its own: c@L and an empty text make two
    // kinds, of which only the first gets a view.
    if (seen.size() < 2) return views;
    for (const std::string& properties : seen)
        if (!properties.empty()) views.push_back(SView{properties, BuildDescriptionText(images, properties)});
    return views;
}

// Slot and keyword numbers differ: keyword 3 goes to slot 2 and the plane keywords 0 to 2 go to
// slot 3, while 5 and 6 are the same in both. The first image speaks for the whole group with its
// attachment name and intent.
std::string CDcvGroup::BuildDescriptionText(const std::vector<CDcvImage*>& images, const std::string& common) const {
    DescriptionParts parts;
    parts.SetPart(0, GetSeriesDescription());
    if (!images.empty()) {
        CDcvImage& first = *images.front();
        parts.SetPart(4, first.GetAttachmentName());
        parts.parts[5] = first.GetIntent() == 2 ? CalculatedKeyword(5) : std::string();
        parts.parts[6] = first.GetIntent() == 1 ? CalculatedKeyword(6) : std::string();
    }
    if (CSeriesDescriptorMatcher* matcher = StudyModelServices().SeriesMatcher(); matcher && !common.empty()) {
        std::vector<std::string> words, expanded;
        matcher->Tokenize(common, words, " \t\n\r");
        matcher->ExpandSynonyms(words, expanded);
        std::string joined;
        for (const std::string& word : expanded) joined += (joined.empty() ? "" : " ") + word;
        parts.parts[1] = joined;
    }
    bool localizer = false;
    {
        CSectionHold hold(m_lock);
        localizer = allLocalizers && !localizerDescription;
    }
    if (localizer) parts.parts[2] = CalculatedKeyword(3);
    // GetCommonPlane gives -1 when its samples differ, which leaves the slot unset.
    if (const int32_t plane = GetCommonPlane(); plane >= 0 && plane <= 2) parts.parts[3] = CalculatedKeyword(plane);
    return parts.Join();
}

namespace {

// What the geometric sort sees of an image.
void FillSortGeometry(const CDcvImage& image, SSortGeometry& g) {
    g.frameOfReferenceUid = image.GetFrameOfReferenceUid();
    g.centre = ToSortVec(image.GetCentrePoint());
    g.normal = ToSortVec(image.GetNormal());
    g.columns = image.GetColumns();
    g.rows = image.GetRows();
    g.spacingX = image.GetPixelSpacingX();
    g.spacingY = image.GetPixelSpacingY();
    g.sliceThickness = image.GetSliceThickness();
    g.autoSplitThreshold = PerModalitySetting("AutoSplitThreshold", image.GetModality());
    g.mammoSortClass = image.GetMammoSortClass();
    // Null when the image has no group or its group does not implement ISortGroup.
    g.group = dynamic_cast<const ISortGroup*>(image.GetGroup());
}

// The geometry of the images that are there, with their positions.
std::vector<SSortGeometry> GeometryOf(const std::vector<const CDcvImage*>& images, std::vector<size_t>& positions) {
    std::vector<SSortGeometry> geometry;
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i] != nullptr) {
            geometry.emplace_back();
            FillSortGeometry(*images[i], geometry.back());
            // positions[k] is the place in images of geometry[k]; the two numberings part as soon
            // as a null image is skipped.
            positions.push_back(i);
        }
    return geometry;
}

}  // namespace

// Gives kSortMixed for fewer than two images, for an image without a position and for a code
// outside kSortZFalling to kSortZRising.
int SpatialOrderKey(const std::vector<const CDcvImage*>& images) {
    // Images without a position lie nowhere: no order along any axis.
    for (const CDcvImage* image : images)
        if (image != nullptr && !image->HasPosition()) return kSortMixed;
    std::vector<size_t> positions;
    std::vector<SSortGeometry> geometry = GeometryOf(images, positions);
    if (geometry.size() < 2) return kSortMixed;
    // A stack's key comes from where its images lie: the series' class
    // words would name the axis the series is classed by, which for an
    // axial stack is not the one its slices follow.
    for (SSortGeometry& g : geometry) g.group = nullptr;
    // Pointers are taken only once geometry is complete, since growing the vector would move its
    // elements.
    std::vector<const SSortGeometry*> items;
    for (const SSortGeometry& g : geometry) items.push_back(&g);
    int code = kSortMixed;
    SortImagesGeometrically(items, kSortCodeCheck, &code);
    return code >= kSortZFalling && code <= kSortZRising ? code : kSortMixed;
}

// The result is a permutation of all indexes with the null images last. For a, null, b with b
// sorting first, positions is 0, 2 and the result 2, 0, 1. With a key out of range or fewer than
// two images the given order stays.
std::vector<size_t> SpatialOrder(const std::vector<const CDcvImage*>& images, int key) {
    std::vector<size_t> positions;
    std::vector<SSortGeometry> geometry = GeometryOf(images, positions);
    std::vector<size_t> order;
    if (geometry.size() >= 2 && key >= kSortZFalling && key <= kSortZRising) {
        // Every run takes the key's axis and direction.
        for (SSortGeometry& g : geometry) g.mammoSortClass = key;
        std::vector<const SSortGeometry*> items;
        for (const SSortGeometry& g : geometry) items.push_back(&g);
        SortImagesGeometrically(items, kSortSpatial, nullptr);
        // The sort rearranges pointers only, so the distance from the start of geometry still
        // tells which image an entry is.
        for (const SSortGeometry* g : items) order.push_back(positions[static_cast<size_t>(g - geometry.data())]);
    } else {
        order = positions;
    }
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i] == nullptr) order.push_back(i);
    return order;
}

int ReconcileSpatialOrderKey(int key, const std::vector<const CDcvImage*>& images) {
    // A key already shared stays: the stacks that share it keep their order.
    if (key >= kSortZFalling && key <= kSortZRising) return key;
    return SpatialOrderKey(images);
}

// The lock is held from start to end, so the list cannot change between reading the geometry and
// writing the new order. Null slots go last, and the position numbers follow the new order.
void CDcvGroup::SortWithMode(int mode) {
    CSectionHold hold(m_lock);
    std::vector<CDcvImage*> images;
    size_t nulls = 0;
    for (CDcvImage* image : m_images) image ? images.push_back(image) : void(++nulls);
    if (images.size() < 2) return;
    std::vector<SSortGeometry> geometry(images.size());
    for (size_t i = 0; i < images.size(); ++i) FillSortGeometry(*images[i], geometry[i]);
    std::vector<const SSortGeometry*> items;
    for (const SSortGeometry& g : geometry) items.push_back(&g);
    SortImagesGeometrically(items, mode, nullptr);
    m_images.clear();
    for (const SSortGeometry* g : items) m_images.push_back(images[static_cast<size_t>(g - geometry.data())]);
    m_images.insert(m_images.end(), nulls, nullptr);
    Renumber();
}

void CDcvGroup::SortImages() { SortWithMode(kSortDirection); }
void CDcvGroup::SortImagesSpatially() { SortWithMode(kSortSpatial); }

void CDcvGroup::ReverseImages() {
    CSectionHold hold(m_lock);
    std::reverse(m_images.begin(), m_images.end());
    Renumber();
}

// Judges from the first and last image whether the stack runs against the direction its view code
// asks for. Codes 1 and 9 look at z alone, 3 and 15 at x alone; with code 1, z going from 10 to
// -30 is reversed. Codes 2, 4 and 6 join the tests of their two neighbours, 8 those of 7 and 1,
// and either part is enough. Without a view code, or with another modality, the answer is false.
bool CDcvGroup::IsStackReversed() const {
    CSectionHold hold(m_lock);
    const std::vector<CDcvImage*> images = GetImages();
    if (images.size() < 2) return false;
    const CDcvImage* first = images.front();
    const CDcvImage* last = images.back();
    if (first->GetDisplayModality() != 29 || first->GetViewCodeNumber() == 0) return false;
    const double x1 = first->GetPosition()[0], z1 = first->GetPosition()[2];
    const double xn = last->GetPosition()[0], zn = last->GetPosition()[2];
    switch (first->GetViewCodeNumber()) {
        case 1: case 9: return zn < z1;
        case 3: case 15: return xn < x1;
        case 5: case 13: return z1 < zn;
        case 7: case 11: return x1 < xn;
        case 2: case 16: return xn < x1 || z1 > zn;
        case 4: case 14: return xn < x1 || z1 < zn;
        case 6: case 12: return x1 < xn || z1 < zn;
        case 8: case 10: return x1 < xn || z1 > zn;
        default: return false;
    }
}

// An image gets two numbers: its place counted in stack direction and its place in the list. Three
// images of a reversed stack get 2 and 0, 1 and 1, 0 and 2. Null slots are not counted.
void CDcvGroup::Renumber() {
    CSectionHold hold(m_lock);
    const std::vector<CDcvImage*> images = GetImages();
    if (images.size() == 1) {
        images.front()->SetPositionNumbers(0, 0);
        return;
    }
    const bool reversed = IsStackReversed();
    const int count = static_cast<int>(images.size());
    for (int i = 0; i < count; ++i) images[static_cast<size_t>(i)]->SetPositionNumbers(reversed ? count - 1 - i : i, i);
}

// Looks for localizers in a series of at least four images. Either images already flagged lead the
// list, or the normals give them away: a single first image that stands across the others, or a
// set spread evenly over three perpendicular directions. Leading ones are passed to the study to
// be split off; an even set is only flagged.
void CDcvGroup::DetectMixedOrientations() {
    const std::vector<CDcvImage*> images = GetImages();
    const size_t count = images.size();
    if (count < 4) return;
    std::vector<CDcvImage*> collected;
    if (images.front()->GetLocalizerFlag()) {
        for (CDcvImage* image : images) {
            if (!image->GetLocalizerFlag()) break;
            collected.push_back(image);
        }
    } else {
        const Vector3 n1 = images.front()->GetNormal();
        if (NearZero(n1)) return;
        // c1, c2 and c3 count images along three mutually perpendicular normals, the first being
        // that of the first image; k counts the images perpendicular to it. -1 marks a direction
        // that had only a single image when a different one followed, and such a count is not
        // resumed.
        int c1 = 0, c2 = 0, c3 = 0, k = 0;
        Vector3 n2{}, n3{};
        for (CDcvImage* image : images) {
            // Normals can only be compared within one frame of reference.
            if (!image->SameFrameOfReference(*images.front())) continue;
            const Vector3 n = image->GetNormal();
            // A zero normal would pass as parallel to n1.
            if (NearZero(n)) continue;
            if (Parallel(n, n1)) {
                if (c1 >= 0) ++c1;
                continue;
            }
            if (c1 == 1) c1 = -1;
            if (!Orthogonal(n, n1)) continue;
            ++k;
            if (c2 == 0) {
                n2 = n;
                c2 = 1;
            } else if (Parallel(n, n2)) {
                if (c2 >= 0) ++c2;
            } else {
                if (c2 == 1) c2 = -1;
                if (Orthogonal(n, n2)) {
                    if (c3 == 0) {
                        n3 = n;
                        c3 = 1;
                    } else if (Parallel(n, n3)) {
                        if (c3 >= 0) ++c3;
                    } else if (c3 == 1) {
                        c3 = -1;
                    }
                }
            }
        }
        // One sagittal image before 20 axial ones gives c1 = -1 and k = 20, so the first is
        // flagged and collected. Nine images in three runs of three give 3, 3 and 3 with the sum
        // 9, so all are flagged and none is split off.
        if (c1 < 0 && k > 2) {
            images.front()->SetLocalizerFlag(1);
            collected.push_back(images.front());
        } else if (c1 == c2 && c2 == c3 && static_cast<size_t>(c1 + c2 + c3) == count) {
            for (CDcvImage* image : images) image->SetLocalizerFlag(1);
        }
    }
    // At least three images have to stay: of four images one can be split off, two cannot.
    if (!collected.empty() && collected.size() + 2 < count && study) study->SplitOffImages(this, collected, false);
}

// Samples three places instead of walking all images: of 100 images those at 32, 51 and 86. Gives
// their plane class when they agree; differing samples or an empty group give -1.
int32_t CDcvGroup::GetCommonPlane() const {
    const std::vector<CDcvImage*> images = GetImages();
    if (images.empty()) return -1;
    const float last = static_cast<float>(images.size() - 1);
    // -2 marks that no sample has been read yet, because -1 is already the answer for differing
    // planes.
    int32_t common = -2;
    for (float f : {0.33f, 0.52f, 0.87f}) {
        const CDcvImage* image = images[static_cast<size_t>(last * f)];
        double orientation[6];
        for (int a = 0; a < 3; ++a) {
            orientation[a] = image->GetRowDirection()[a];
            orientation[3 + a] = image->GetColumnDirection()[a];
        }
        const int plane = GetPlaneClass(orientation);
        if (common == -2)
            common = plane;
        else if (common != plane)
            return -1;
    }
    return common;
}

// Joins the images' breast rectangles into one and keeps it until boundsValid is cleared. The walk
// runs without the lock, which is taken only to read and to store the result.
RECT CDcvGroup::GetBounds() {
    {
        CSectionHold hold(m_lock);
        if (boundsValid) return m_bounds;
    }
    const std::vector<CDcvImage*> images = GetImages();
    if (images.empty()) return RECT{};
    RECT all{};
    int joined = 0, counted = 0;
    for (CDcvImage* listed : images) {
        // A derived image (a plug-in's result) stands for its source.
        CDcvImage* source = listed->GetDerivationSource();
        CDcvImage* image = source ? source : listed;
        RECT rect{};
        // Without a rectangle the image's render operations are built once, and the rectangle is
        // asked for again below.
        if (!image->GetBreastRect(rect)) image->BuildRenderOperations(1);
        if (image->GetSkinLineState() != CDcvImage::kSkinLineNone) ++counted;
        if (!image->GetBreastRect(rect)) continue;
        if (joined++ == 0) {
            all = rect;
        } else {
            all.left = std::min(all.left, rect.left);
            all.top = std::min(all.top, rect.top);
            all.right = std::max(all.right, rect.right);
            all.bottom = std::max(all.bottom, rect.bottom);
        }
    }
    // The number of rectangles needed grows with the images that have a skin line state: fewer
    // than 2 need one, 2 to 7 need two, and above that a quarter, so 20 need five.
    const int needed = counted < 2 ? 1 : (counted > 7 ? counted / 4 : 2);
    if (joined < needed) {
        // Not kept: the skin lines of images still loading come later.
        const CDcvImage* first = images.front();
        return RECT{0, 0, first->GetColumns(), first->GetRows()};
    }
    CSectionHold hold(m_lock);
    m_bounds = all;
    boundsValid = true;
    return all;
}

// Width over height, so 300 by 400 gives 0.75; 1.0 when there is no image or no usable size. For
// mammography the breast bounds replace the full image size.
double CDcvGroup::GetAspect() {
    const std::vector<CDcvImage*> images = GetImages();
    if (images.empty()) return 1.0;
    CDcvImage* first = images.front();
    RECT rect{0, 0, first->GetColumns(), first->GetRows()};
    if (first->GetModality() == kModalityMG) {
        // A virtual group's image belongs to its real group.
        if (auto* group = dynamic_cast<CDcvGroup*>(first->GetGroup()))
            rect = group->GetBounds();
        else if (RECT own{}; first->GetBreastRect(own))
            rect = own;
    }
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (height <= 0 || width <= 0) return 1.0;
    return static_cast<double>(width) / height;
}

// Names the direction of the normals as the stack runs. The neighbours in the same frame of
// reference give that direction, with the image itself standing in at an end. Where it cannot be
// told, the letters stay a question mark.
void CDcvGroup::UpdateStackLetters() {
    CSectionHold hold(m_lock);
    const std::vector<CDcvImage*> images = GetImages();
    const size_t count = images.size();
    for (size_t i = 0; i < count; ++i) {
        CDcvImage* e = images[i];
        e->SetNormalLetters("?");
        const std::string& frame = e->GetFrameOfReferenceUid();
        CDcvImage* b = (i > 0 && images[i - 1]->GetFrameOfReferenceUid() == frame) ? images[i - 1] : e;
        CDcvImage* c = (i + 1 < count && images[i + 1]->GetFrameOfReferenceUid() == frame) ? images[i + 1] : e;
        // For unit normals 0.8 allows about 37 degrees between the two. b equals c only when
        // neither neighbour shares the frame of reference.
        if (b == c || DotOf(b->GetNormal(), c->GetNormal()) <= 0.8) continue;
        const Vector3 from = b->GetCentrePoint(), to = c->GetCentrePoint();
        Vector3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const double length = std::sqrt(DotOf(d, d));
        // Coinciding centres give no direction, and the division below needs a length above zero.
        if (length <= kEpsilon) continue;
        for (double& v : d) v /= length;
        const std::string letters = GetOrientationLetters(e->GetNormal());
        // A normal of (0, 0, 1) in a stack that steps along (0, 0, -1) gives -1, so its letters
        // are turned to the opposite ones.
        e->SetNormalLetters(DotOf(e->GetNormal(), d) < 0 ? InvertOrientationLetters(letters) : letters);
        auto unknown = [](const std::string& text) { return text.empty() || text[0] == '?'; };
        // Row and column letters are left alone when both are already known.
        if (unknown(e->GetRowLetters()) || unknown(e->GetColumnLetters()))
            e->SetOrientationLetters(GetOrientationLetters(e->GetRowDirection()),
                                     GetOrientationLetters(e->GetColumnDirection()));
    }
}

void CDcvGroup::UpdateLoadPriorities() {
    IStudyModelServices& services = StudyModelServices();
    // The lists are held while the priorities change, so this call and the one after the loop must
    // stay paired.
    services.HoldPumpLists(true);
    for (CDcvImage* image : GetImages()) image->UpdateLoadPriority(false);
    services.HoldPumpLists(false);
}

bool CDcvGroup::GetImageBounds(RECT& rect) {
    // rect is left as it was when the result is false.
    if (GetImageCount() == 0) return false;
    rect = GetBounds();
    return true;
}

bool CDcvGroup::IsFirstImage(const CDcvImage* image) const {
    CSectionHold hold(m_lock);
    // The first entry that is not null decides, so null slots in front do not matter.
    for (CDcvImage* listed : m_images)
        if (listed) return listed == image;
    return false;
}

// ---- presets

CLightSetting* CDcvGroup::GetLightSetting(const std::string& name) const {
    // The four computed presets have fixed names, the empty one being the default. The returned
    // pointer belongs to the group and ends with DeletePresets.
    if (name.empty()) return m_defaultPreset.get();
    if (name == "Actual Range") return m_actualRangePreset.get();
    if (name == "Auto Range") return m_autoRangePreset.get();
    if (name == "Initial") return m_initialPreset.get();
    // The prefix is the part that must agree; 11 is the length of Default_001. So Default_001 Lung
    // finds a preset stored as Default_001 Bone, while Default_0012 has no blank at index 11 and
    // finds nothing. Other names have prefix 0 and fail the same test unless they start with a
    // blank.
    size_t prefix = 0;
    if (name.rfind("Default", 0) == 0)
        prefix = 11;
    else if (name.rfind("VOILUT", 0) == 0)
        prefix = 10;
    // Names agree on the prefix (as far as both go) and each ends or has a
    // blank right after it.
    auto cut = [prefix](const std::string& text) { return text.substr(0, std::min(prefix, text.size())); };
    auto endsThere = [prefix](const std::string& text) { return text.size() <= prefix || text[prefix] == ' '; };
    if (!endsThere(name)) return nullptr;
    for (const auto& preset : m_namedPresets)
        if (cut(preset->name) == cut(name) && endsThere(preset->name)) return preset.get();
    return nullptr;
}

void CDcvGroup::DeletePresets() {
    m_defaultPreset.reset();
    m_initialPreset.reset();
    m_actualRangePreset.reset();
    m_autoRangePreset.reset();
    m_namedPresets.clear();
}

// The default preset is computed from the views, the others from the images. The first image alone
// decides which named presets exist, limited to names that begin with Default_001. Pointers from
// an earlier GetLightSetting are invalid afterwards.
void CDcvGroup::RebuildPresets() {
    DeletePresets();
    m_defaultPreset = ComputePreset("");
    m_initialPreset = ComputePreset("Initial");
    m_actualRangePreset = ComputePreset("Actual Range");
    m_autoRangePreset = ComputePreset("Auto Range");
    const std::vector<CDcvImage*> images = GetImages();
    if (images.empty()) return;
    for (const auto& preset : images.front()->GetPresets()) {
        if (preset->name.rfind("Default_001", 0) != 0) continue;
        if (auto named = ComputePreset(preset->name)) m_namedPresets.push_back(std::move(named));
    }
}

namespace {
// Entries skipped at each end for a percentage; never negative, and at least
// one entry stays when there is one.
int TrimCount(int n, int percent) {
    // 64 bits keep the product from overflowing. 10 entries at 20 percent lose 2 at each end; at
    // 50 percent a cut of 5 would leave none, so the next line makes it (5 - 1) / 2 = 2. The last
    // correction is for percentages above 100.
    int s = static_cast<int>(static_cast<int64_t>(n) * percent / 100);
    if (n - 2 * s < 1) s = (s - 1) / 2;
    if (s < 0) s = 0;
    if (n > 0 && n - 2 * s < 1) s = (n - 1) / 2;
    return s;
}

// Not for an empty list, which would divide by zero; ComputePreset checks before calling.
double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}
}  // namespace

// Averages a light setting over the group after two trims: first the entries at both ends of the
// list, then the lowest and highest values. Lower and upper edges are averaged apart: centre 40
// with width 400 and centre 60 with width 300 give -160 to 240 and -90 to 210, on average -125 to
// 225, so width 350 and centre 50.
std::unique_ptr<CLightSetting> CDcvGroup::ComputePreset(const std::string& name) const {
    const std::vector<CDcvImage*> images = GetImages();
    std::vector<IGroupView*> views;
    {
        CSectionHold hold(m_lock);
        views = m_views;
    }
    const int n = static_cast<int>(name.empty() ? views.size() : images.size());
    const int s = TrimCount(n, PerModalitySetting("Settings/UnifyWLTruncImage", GetModalityIndex()));
    const int k = n - 2 * s;
    const int t = TrimCount(k, PerModalitySetting("Settings/UnifyWLTruncValue", GetModalityIndex()));

    std::unique_ptr<CLightSetting> result;
    std::vector<double> lows, highs;
    for (int i = s; i < s + k; ++i) {
        const CLightSetting* setting = name.empty() ? views[static_cast<size_t>(i)]->GetCurrentLightSetting()
                                                    : images[static_cast<size_t>(i)]->FindLightSetting(name);
        if (!setting) continue;
        // The first setting found provides the other fields; only width and centre are replaced
        // below. When none is found the result is null.
        if (!result) result = std::make_unique<CLightSetting>(*setting);
        const double low = setting->centre - setting->width / 2, high = setting->centre + setting->width / 2;
        // The lists need to be sorted only when values are cut from their ends; the mean does not
        // depend on the order.
        if (t > 0) {
            lows.insert(std::upper_bound(lows.begin(), lows.end(), low), low);
            highs.insert(std::upper_bound(highs.begin(), highs.end(), high), high);
        } else {
            lows.push_back(low);
            highs.push_back(high);
        }
    }
    // Entries without a setting make the lists shorter than k: never trim
    // more than they hold.
    const size_t cut = std::min(static_cast<size_t>(t), lows.size() / 2);
    lows.erase(lows.end() - static_cast<std::ptrdiff_t>(cut), lows.end());
    lows.erase(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(cut));
    highs.erase(highs.end() - static_cast<std::ptrdiff_t>(cut), highs.end());
    highs.erase(highs.begin(), highs.begin() + static_cast<std::ptrdiff_t>(cut));
    // Two entries with a cut of 1 leave the lists empty, and the result then keeps the first
    // setting's own values.
    if (result && !lows.empty() && !highs.empty()) {
        const double low = Mean(lows), high = Mean(highs);
        result->width = high - low;
        result->centre = (high + low) / 2;
    }
    return result;
}

// Views are listed once and not owned. A view has to be removed before it goes away, since
// ComputePreset asks the listed ones for their current setting.
void CDcvGroup::AddView(IGroupView* view) {
    CSectionHold hold(m_lock);
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CDcvGroup::RemoveView(IGroupView* view) {
    CSectionHold hold(m_lock);
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// ---- what the images ask

void CDcvGroup::ForgetImage(CDcvImage* image) {
    // A group that waits for its last image deletes itself in here, so nothing of it may be used
    // after the call.
    DetachImage(image, true);
}

// Like the two methods below, this passes the text on to the study and drops it when there is
// none.
void CDcvGroup::AddStudyPatientName(const std::string& text) {
    if (study) study->AddPatientName(text);
}

void CDcvGroup::AddStudyDate(const std::string& text) {
    if (study) study->AddStudyDate(text, text);
}

void CDcvGroup::AddStudyTime(const std::string& text) {
    if (study) study->AddStudyTime(text, text);
}

CLUTInfo* CDcvGroup::GetSharedLUT(const LUTInfo& lut) {
    // Without a study there is no shared store, so each call makes a separate table.
    if (study) return study->AddSharedLUT(lut);
    return CLUTInfo::Create(lut.entryCount, lut.firstMapped, lut.bitsPerEntry, lut.data.data(), lut.data.size(),
                            lut.explanation.value_or(""), lut.lutType.value_or(""));
}

IImageOverlay* CDcvGroup::GetSharedOverlay(const OverlayInfo& info) {
    // A damaged plane (short bits, no size) is left out; equal planes of the
    // study's images are kept once.
    if (study) return study->AddSharedOverlay(info);
    return CDcvOverlay::Create(info);
}

// Adds the two stored offsets axis by axis: (1, 0, 2) and (0, 3, -2) give (1, 3, 0).
std::array<double, 3> CDcvGroup::GetRegistrationOffset() const {
    return {registrationOffsets[0][0] + registrationOffsets[1][0], registrationOffsets[0][1] + registrationOffsets[1][1],
            registrationOffsets[0][2] + registrationOffsets[1][2]};
}

// Returns a copy made under the lock, because SetBodyPart may replace the text from another
// thread.
std::string CDcvGroup::GetBodyPartText() const {
    CSectionHold hold(m_lock);
    return bodyPart;
}

std::string CDcvGroup::GetSeriesDescription() const {
    CSectionHold hold(m_lock);
    return seriesDescription;
}

std::string CDcvGroup::GetStudyDescription() const {
    // Not under the group's lock: the study's lock comes first.
    return study ? study->GetStudyDescription() : std::string();
}

std::string CDcvGroup::GetStudyKey() const {
    // Not under the group's lock: the study's lock comes first.
    if (!study) return std::string();
    CSectionHold hold(study->Lock());
    return study->cacheKey;
}

int CDcvGroup::GetBodyPartCode() const {
    CSectionHold hold(m_lock);
    // The group's own code wins; 0 means it has none, and then the study's is used.
    if (bodyPartCode != 0 || !study) return bodyPartCode;
    return study->GetBodyPartCode();
}
