// The skin line of a mammogram and the render groups of an image record.
#include <climits>
#include <mutex>

#include "dicom/DcvImage.h"
#include "dicom/ModalityTable.h"
#include "dicom/SkinLine.h"

namespace {

// Finds the skin line of a mammogram and keeps it as curve segments, a mask render group and a
// breast rectangle. BuildRenderOperations drives this: a derived image takes over its source's
// result, while others search the thumbnail or the full pixels and then pass the request on to a
// derived image. The state runs from none through pending to done or failed, and a failed
// thumbnail still leaves the full pixels to try. State, segments, groups and rectangle share
// m_renderLock, which is not held during the search itself.
constexpr int kFullGrid = 512;
constexpr int kThumbnailGrid = 128;

// Holds a counted pixel object locked for a scope.
class CLockedPixels {
public:
    // Null is accepted and simply reports as not locked. The buffer may be used only if Locked()
    // is true and while this object lives.
    explicit CLockedPixels(IImagePixels* pixels) : m_pixels(pixels) {
        if (m_pixels == nullptr) return;
        m_pixels->AddRef();
        m_locked = m_pixels->LockPixels(m_buffer);
    }
    ~CLockedPixels() {
        if (m_pixels == nullptr) return;
        // Unlocking comes before the release, since the release may give up the last reference to
        // the pixels.
        if (m_locked) m_pixels->UnlockPixels();
        m_pixels->Release();
    }
    // A copy would unlock and release the same pixels a second time.
    CLockedPixels(const CLockedPixels&) = delete;
    CLockedPixels& operator=(const CLockedPixels&) = delete;
    bool Locked() const { return m_locked; }
    const IImagePixels::SBuffer& Buffer() const { return m_buffer; }

private:
    IImagePixels* m_pixels;
    IImagePixels::SBuffer m_buffer;
    bool m_locked = false;
};

std::unique_ptr<SImageRenderGroup> MakeMaskGroup(int32_t value, std::vector<uint8_t> mask, int width, int height,
                                                 IImagePixels* pixels) {
    auto group = std::make_unique<SImageRenderGroup>();
    group->value = value;
    group->kind = SImageRenderGroup::kSkinLineMaskKind;
    auto maskOperation = std::make_unique<SImageRenderOperation>();
    maskOperation->type = SImageRenderOperation::kMaskBitmap;
    maskOperation->flag = 1;
    maskOperation->mask = std::move(mask);
    maskOperation->width = width;
    maskOperation->height = height;
    auto pixelOperation = std::make_unique<SImageRenderOperation>();
    pixelOperation->type = SImageRenderOperation::kPixelObject;
    pixelOperation->pixels = pixels;
    pixelOperation->width = -1;
    pixelOperation->height = -1;
    // The mask goes in ahead of the pixel object, so a walk through the operations meets it before
    // the pixels.
    group->operations.push_back(std::move(maskOperation));
    group->operations.push_back(std::move(pixelOperation));
    return group;
}

// The pointer leads into the list passed in, so the render lock of the owning image must be held
// for as long as it is used.
const SImageRenderGroup* FindMaskGroup(const std::vector<std::unique_ptr<SImageRenderGroup>>& groups) {
    for (const auto& group : groups)
        if (group->kind == SImageRenderGroup::kSkinLineMaskKind) return group.get();
    return nullptr;
}

}  // namespace

void CDcvImage::ResetSkinLine() {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    // Results and state are cleared under one lock, so no reader sees a finished state without its
    // data. All render groups go, including those added through AddRenderGroup. This also lifts a
    // failed state, which otherwise stops BuildRenderOperations at once.
    m_renderGroups.clear();
    m_skinLinePatches.clear();
    m_skinLineState = kSkinLineNone;
    m_breastRect = RECT{};
    m_breastRectValid = 0;
}

bool CDcvImage::IsSkinLineDone() const {
    return GetSkinLineState() == kSkinLineDone;
}
bool CDcvImage::IsSkinLineFailed() const {
    return GetSkinLineState() == kSkinLineFailed;
}
bool CDcvImage::IsSkinLinePending() const {
    const int32_t state = GetSkinLineState();
    // A failed thumbnail counts as pending because the full pixels may still give a result.
    return state == kSkinLinePending || state == kSkinLineThumbnailFailed;
}
int32_t CDcvImage::GetSkinLineState() const {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    return m_skinLineState;
}
void CDcvImage::SetSkinLineDone() {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_skinLineState = kSkinLineDone;
}
void CDcvImage::SetSkinLineFailed() {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_skinLineState = kSkinLineFailed;
}
void CDcvImage::SetSkinLineThumbnailFailed() {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_skinLineState = kSkinLineThumbnailFailed;
}

void CDcvImage::AddSkinLinePatch(double startX, double startY, double control1X, double control1Y,
                                 double control2X, double control2Y, double endX, double endY) {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_skinLinePatches.push_back({startX, startY, control1X, control1Y, control2X, control2Y, endX, endY});
}

void CDcvImage::AddRenderGroup(std::unique_ptr<SImageRenderGroup> group) {
    if (!group) return;
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_renderGroups.push_back(std::move(group));
}

void CDcvImage::ClearRenderGroups() {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    m_renderGroups.clear();
}

std::vector<SQVSkinLinePatch> CDcvImage::GetSkinLinePatches() const {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    // Returns a copy made under the lock, so the caller can go through it while a new run replaces
    // the segments.
    return m_skinLinePatches;
}

void CDcvImage::ForEachRenderGroup(const std::function<void(const SImageRenderGroup&)>& action) const {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    // The action runs with m_renderLock held, so it must not wait for a thread that needs this
    // lock, nor keep the reference after it returns.
    for (const auto& group : m_renderGroups) action(*group);
}

bool CDcvImage::GetBreastRect(RECT& rect) const {
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    // The rectangle is written even when the result is false, so callers must test the return
    // value.
    rect = m_breastRect;
    return m_breastRectValid != 0;
}

CDcvImage* CDcvImage::GetDerivationSource() const {
    // A link with derived equal to 1 leads to the image this one was made from; 0 marks the
    // opposite direction, which the end of BuildRenderOperations follows.
    for (const CLinkedImage& link : m_links)
        if (link.typeId == kDerivedLinkType && link.derived == 1 && link.image != nullptr) return link.image;
    return nullptr;
}

bool CDcvImage::RemoveLinkedImageOfType(int typeId, CLinkedImage& removed) {
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (it->typeId != typeId) continue;
        // Copied out before the erase, which invalidates the iterator. Only the first link of the
        // type goes, and without a match the output is left untouched.
        removed = *it;
        m_links.erase(it);
        return true;
    }
    return false;
}

// A derived image takes the skin line of the image it was made from.
bool CDcvImage::CopySkinLineOfSource(int mode) {
    CDcvImage* source = GetDerivationSource();
    if (source == nullptr) return false;
    // The source is brought up to date first. It ends its own run by calling its derived image,
    // which can be this one, hence the second look at the state further down.
    source->BuildRenderOperations(mode);

    // The source's group's bounds, so that the derived image frames like
    // its source's series; the source's own rectangle without a group.
    RECT rect{};
    bool rectValid = false, done = false;
    RECT groupBounds{};
    IImageGroup* sourceGroup = source->GetGroup();
    const bool fromGroup = sourceGroup != nullptr && sourceGroup->GetImageBounds(groupBounds);
    std::vector<SQVSkinLinePatch> patches;
    std::unique_ptr<SImageRenderGroup> group;
    {
        // The source's data is copied out under its lock, and this image's lock is taken only
        // after that one is left. The two are not held together here, so two linked images working
        // at once cannot block each other through this step.
        std::lock_guard<CCriticalSection> hold(source->m_renderLock);
        rect = fromGroup ? groupBounds : source->m_breastRect;
        rectValid = fromGroup || source->m_breastRectValid != 0;
        done = source->m_skinLineState == kSkinLineDone;
        // A source that is only pending passes on its rectangle but no segments or mask.
        if (done) {
            patches = source->m_skinLinePatches;
            if (const SImageRenderGroup* mask = FindMaskGroup(source->m_renderGroups)) {
                // The bitmap and its size are copied from the source, but the new group refers to
                // this image's own pixels.
                for (const auto& operation : mask->operations)
                    if (operation->type == SImageRenderOperation::kMaskBitmap)
                        group = MakeMaskGroup(mask->value, operation->mask, operation->width, operation->height,
                                              m_pixels);
            }
        }
    }
    std::lock_guard<CCriticalSection> hold(m_renderLock);
    // The source may already have passed its result on while it was asked.
    if (m_skinLineState == kSkinLineDone) return true;
    if (rectValid) {
        m_breastRect = rect;
        m_breastRectValid = 1;
    }
    if (done) {
        m_skinLinePatches.insert(m_skinLinePatches.end(), patches.begin(), patches.end());
        if (group) m_renderGroups.push_back(std::move(group));
        // Set only if the source is done; otherwise the state stays as it is and a later call asks
        // the source again.
        m_skinLineState = kSkinLineDone;
    }
    // True whenever there is a source, even one without a result, so a derived image does not run
    // a search of its own.
    return true;
}

void CDcvImage::BuildRenderOperations(int mode) {
    {
        std::lock_guard<CCriticalSection> hold(m_renderLock);
        // The stored modality is tested, not the display modality, so an image merely shown as a
        // mammogram is not searched.
        if (m_skinLineState == kSkinLineFailed || m_modality != kModalityMG) return;
        // Mode 1 is the quick thumbnail run, so an existing rectangle or an earlier thumbnail
        // failure leaves it nothing to do.
        if (mode == 1 && (m_breastRectValid != 0 || m_skinLineState == kSkinLineThumbnailFailed)) return;
    }
    if (CopySkinLineOfSource(mode)) return;

    // While its pixels download (or, during the study's load, before they
    // are there) only the thumbnail is used; pixels already in are used in
    // full, so that a request made for this image is not left with the
    // thumbnail's result until every other image has loaded.
    const bool thumbnailOnly = GetPump(true) != nullptr || GetPump(false) != nullptr ||
                               (GetImageHost() != nullptr && GetImageHost()->GetLoadingState() != 4 &&
                                GetPixelObject() == nullptr);
    // Kept so that an exit without usable pixels can restore the state, and so that the end of the
    // run knows whether a preliminary rectangle exists.
    int32_t startState = kSkinLineNone;
    {
        std::lock_guard<CCriticalSection> hold(m_renderLock);
        startState = m_skinLineState;
        // Tested again because the lock was left in between. It also ends the circle of calls in
        // which a finished source calls its derived image and that image asks the source again.
        if (startState == kSkinLineDone || startState == kSkinLineFailed) return;
        // A thumbnail already searched would only give the same answer, so the run waits for the
        // full pixels.
        if ((startState == kSkinLinePending || startState == kSkinLineThumbnailFailed) && thumbnailOnly) return;
        m_skinLineState = kSkinLinePending;
    }
    auto setState = [this](int32_t state) {
        std::lock_guard<CCriticalSection> hold(m_renderLock);
        m_skinLineState = state;
    };

    // Mode 0 that fails on the full pixels tries once more with the edge
    // profile of the thumbnail (mode 2).
    for (int attempt = mode;; attempt = 2) {
        // Mode 1 uses the thumbnail even when the full pixels are there; other modes do so only if
        // forced to.
        bool useThumbnail = attempt == 1 || thumbnailOnly;
        IImagePixels* chosen = nullptr;
        IImagePixels* thumbnail = nullptr;
        IImagePixels* full = nullptr;
        {
            std::lock_guard<CCriticalSection> hold(m_viewLock);
            thumbnail = m_thumbnail;
            full = m_pixels;
        }
        if (useThumbnail) {
            if (thumbnail == nullptr || thumbnail->GetCacheHeaderState() == 1) {
                // Back to none, so that a later call can start afresh once the thumbnail is
                // usable.
                setState(kSkinLineNone);
                return;
            }
            chosen = thumbnail;
        } else {
            chosen = full;
            if (chosen == nullptr) {
                chosen = thumbnail;
                // The flag has to follow the change of pixels, because grid size and failure state
                // below depend on it.
                useThumbnail = true;
            }
            if (chosen == nullptr) {
                setState(startState);
                return;
            }
        }

        SSkinLineResult result;
        bool found = false;
        {
            CLockedPixels pixels(chosen);
            if (!pixels.Locked()) {
                // Pixels that cannot be locked prove nothing about the image, so the former state
                // returns and the request can be repeated.
                setState(startState);
                return;
            }
            // Only grey values deeper than 8 bits carry a usable skin edge.
            if (pixels.Buffer().bitsPerPixel <= 8 || pixels.Buffer().pixelKind != 2) {
                // An 8-bit thumbnail leaves the full pixels to be tried, whereas 8-bit full pixels
                // end the search for good.
                setState(useThumbnail ? kSkinLineThumbnailFailed : kSkinLineFailed);
                return;
            }
            std::unique_ptr<CLockedPixels> profile;
            if (attempt == 2 && thumbnail != nullptr && thumbnail != chosen)
                profile = std::make_unique<CLockedPixels>(thumbnail);
            // The second try needs a locked thumbnail distinct from the searched pixels. Without
            // one the search is skipped and the run counts as not found.
            if (attempt != 2 || (profile && profile->Locked())) {
                SSkinLineInput input;
                input.grid = pixels.Buffer();
                input.profile = profile ? &profile->Buffer() : nullptr;
                input.gridSize = useThumbnail ? kThumbnailGrid : kFullGrid;
                // Full pixels use 512 for both grid and bins on the first try; the retry keeps the
                // grid of 512 but takes 128 bins. A thumbnail uses 128 for both.
                input.bins = attempt == 2 ? kThumbnailGrid : input.gridSize;
                input.columns = m_columns;
                input.rows = m_rows;
                const IImageHost* host = GetImageHost();
                input.margin = host != nullptr ? host->GetSkinlineMargin() : 0.0;
                input.passes = host != nullptr ? host->GetSkinlineModeNum() : 0;
                // INT_MAX marks a minimum that has not been set and is replaced by 0.
                input.minimumStored = m_minimum == INT_MAX ? 0 : m_minimum;
                input.recordPatches = !thumbnailOnly;
                found = FindSkinLine(input, result);
            }
        }
        if (!found) {
            if (useThumbnail) {
                setState(kSkinLineThumbnailFailed);
                return;
            }
            // Only mode 0 gets a second try: continue runs the loop's step, which sets the attempt
            // to 2, and a failure there falls through to the failed state.
            if (attempt == 0) continue;
            setState(kSkinLineFailed);
            return;
        }

        // Must equal the grid size given to the search, since it becomes the width and height of
        // the mask.
        const int grid = useThumbnail ? kThumbnailGrid : kFullGrid;
        {
            std::lock_guard<CCriticalSection> hold(m_renderLock);
            // A run that refines a preliminary result replaces its segments.
            if (!thumbnailOnly) m_skinLinePatches = std::move(result.patches);
            // A mask group already present is kept, so repeated runs do not pile up masks.
            if (!thumbnailOnly && FindMaskGroup(m_renderGroups) == nullptr)
                m_renderGroups.push_back(MakeMaskGroup(SImageRenderGroup::kSkinLineMaskValue,
                                                       std::move(result.mask), grid, grid, full));
            // A full-image run that refines a preliminary result keeps its rectangle.
            if (startState == kSkinLineNone || startState == kSkinLineThumbnailFailed) {
                m_breastRect = result.breastRect;
                m_breastRectValid = 1;
            }
            // The thumbnail's result is preliminary: it has no segments and no
            // mask, and the full pixels refine it.
            m_skinLineState = useThumbnail && (attempt == 1 || thumbnailOnly) ? kSkinLinePending : kSkinLineDone;
        }
        break;
    }

    // Reached only after a successful search, since the failures return earlier. The first derived
    // image found then fetches the result through CopySkinLineOfSource.
    for (const CLinkedImage& link : m_links)
        if (link.typeId == kDerivedLinkType && link.derived == 0 && link.image != nullptr) {
            link.image->BuildRenderOperations(mode);
            break;
        }
}
