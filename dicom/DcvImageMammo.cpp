// Mammography laterality and view of an image, the view code and the
// automatic orientation of mammograms and of other modalities.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "dicom/DcvImage.h"
#include "dicom/MammoView.h"
#include "dicom/ModalityTable.h"
#include "dicom/TagText.h"

namespace {

// Reads an image's laterality and view from its tags and turns them into a numeric view code that
// decides transform, breast side and anterior flag. GetLateralityAndView gathers the texts once
// and caches them; RecognizeVendorMammogram needs both and sets the view code.
// ComputeMammoViewFlags then applies the user's orientation settings, changing the transform of
// coded mammograms or a plain flip for other images. New transforms are composed into the
// orientation state of each attached view under the view lock. The sort class, alignment flags and
// text changes read the stored code.
constexpr uint32_t kManufacturer = 0x00080070;
constexpr uint32_t kProtocolName = 0x00181030;
constexpr uint32_t kViewPosition = 0x00185101;
constexpr uint32_t kViewCodeSequence = 0x00540220;
constexpr uint32_t kPartialViewCodeSequence = 0x00281352;
constexpr const char* kVendorWord = "HOLOGIC";

// An empty text gives '\0', which equals none of the letters compared here, so callers need no
// check for empty row letters or tags.
char First(const std::string& text) {
    return text.empty() ? '\0' : text.front();
}

bool Contains(const std::string& text, char c) {
    return text.find(c) != std::string::npos;
}

// Modalities never turned automatically by the per-modality flip settings.
bool AllowsAutoOrientation(int modality) {
    switch (modality) {
        case kModalityDefault:
        case kModalityCR:
        case kModalityDR:
        // MG is refused here, but ComputeMammoViewFlags still lets an MG image without a view code
        // through by a test of its own.
        case kModalityMG:
        case kModalitySC:
        case kModalitySC_DI:
        case kModalityUS: return false;
        default: return true;
    }
}

}  // namespace

const CDcvImage::SLateralityView& CDcvImage::GetLateralityAndView() {
    // Once cached, the tags are not read again, so a changed dataset shows only after
    // m_lateralityCached is cleared.
    if (m_lateralityCached) return m_lateralityView;
    SLateralityView result;
    bool vendor = false;
    // Besides MG and SC, one vendor's mammograms also arrive as CR or CT.
    if (m_modality == kModalityCR || m_modality == kModalityCT || m_modality == kModalityMG ||
        m_modality == kModalitySC) {
        std::string maker;
        GetTagRawString(kManufacturer, maker);
        // The search word is in capitals, so the maker is raised to capitals first. The cast to
        // unsigned char is needed because toupper is undefined for negative char values.
        for (char& c : maker) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        vendor = maker.find(kVendorWord) != std::string::npos;
    }
    if (m_modality == kModalityMG || m_modality == kModalitySC || vendor) {
        GetLaterality(result.laterality);
        std::string meaning;
        if (GetViewCode(kViewCodeSequence, result.view, meaning)) {
            result.viewModifier = meaning;
        } else {
            // The coded view has precedence and the plain view position is only the fallback.
            // Clearing first keeps anything a failed lookup wrote from counting as a known view.
            result.view.clear();
            std::string position;
            if (GetTagRawString(kViewPosition, position) && !IsEmptyValueText(position)) result.view = position;
        }
        std::string letters, partialMeaning;
        if (GetPartialViewCode(kPartialViewCodeSequence, letters, partialMeaning) || !partialMeaning.empty()) {
            m_partialViewCode = letters;
            m_partialViewMeaning = partialMeaning;
        }
    }
    if (vendor && (result.laterality.empty() || result.view.empty())) {
        std::string protocol;
        if (GetTagRawString(kProtocolName, protocol) && !IsEmptyValueText(protocol)) {
            if (result.laterality.empty() && (First(protocol) == 'R' || First(protocol) == 'L'))
                result.laterality = std::string(1, First(protocol));
            // The protocol name may supply a view only if it starts with the same side letter as
            // the laterality, so a protocol for the other breast is not used. The whole text must
            // then equal the laterality, one space and a listed name; list 0 is tried before list
            // 1.
            if (result.view.empty() && !result.laterality.empty() && First(protocol) == First(result.laterality)) {
                const std::string head = result.laterality + " ";
                for (int list = 0; list < 2 && result.view.empty(); ++list) {
                    for (const std::string& name : VendorViewNames(list)) {
                        if (protocol == head + name) {
                            result.view = name;
                            break;
                        }
                    }
                }
            }
        }
    }
    result.lateralityKnown = !result.laterality.empty();
    result.viewKnown = !result.view.empty();
    m_lateralityView = result;
    m_lateralityCached = true;
    return m_lateralityView;
}

void CDcvImage::RecognizeVendorMammogram() {
    const SLateralityView& lv = GetLateralityAndView();
    // Each early return leaves the view code, transform and display modality as they were.
    if (!lv.lateralityKnown || !lv.viewKnown) return;
    int list = 0, base = 0;
    if (!FindVendorViewBase(lv.view, list, base)) return;
    char rule = 0;
    const int code = MammoViewCode(lv.laterality, list, base, rule);
    if (code == 0) return;
    m_viewCode = code;
    // Codes up to 8 are right breasts and higher ones left; ComputeMammoViewFlags relies on the
    // same split.
    m_rightBreast = code <= 8 ? 1 : 0;
    m_mammoTransform = MammoRuleTransform(rule, First(m_rowLetters), First(m_columnLetters), m_mammoTransform);
    if (m_mammoTransform != 0 && m_ownFigure) m_ownFigure->SetMammoTransform(m_mammoTransform);
    m_hasViewCode = 1;
    // From here on an image that arrived as another modality is handled as a mammogram by
    // everything that tests the display modality.
    m_displayModality = kModalityMG;
    // Transforms 2 and 4 reverse the anterior test: 'A' in the row letters counts without them,
    // 'P' with them. If the letters start with '?', the side decides: a right breast gives 0
    // without such a transform and 1 with it, a left breast the opposite.
    const bool m = m_mammoTransform == 2 || m_mammoTransform == 4;
    if (First(m_rowLetters) == '?')
        m_anterior = (m != (m_rightBreast == 0)) ? 1 : 0;
    else
        m_anterior = ((Contains(m_rowLetters, 'A') && !m) || (Contains(m_rowLetters, 'P') && m)) ? 1 : 0;
}

void CDcvImage::SetMammoTransform(int transform) {
    const int old = m_mammoTransform;
    m_mammoTransform = transform;
    if (m_ownFigure) m_ownFigure->SetMammoTransform(transform);
    // The user's own turns survive: take the old automatic transform out of
    // each view's state and put the new one in.
    const int undo = InvertOrientation(old);
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views)
        view->SetOrientationState(ComposeOrientation(transform, ComposeOrientation(undo, view->GetOrientationState())));
}

// Each call composes 4 into the views whatever state is passed, so it acts as a toggle. Call it
// only when the state really changes, as ComputeMammoViewFlags does.
void CDcvImage::SetAutoFlip(int state) {
    m_autoFlip = state;
    if (m_ownFigure) m_ownFigure->SetAutoFlip(state);
    std::lock_guard<CCriticalSection> hold(m_viewLock);
    for (IImageView* view : m_views) view->SetOrientationState(ComposeOrientation(4, view->GetOrientationState()));
}

void CDcvImage::ComputeMammoViewFlags() {
    if (m_displayModality == kModalityMG && m_hasViewCode) {
        int code = m_viewCode;
        const int pa = ModalitySetting(EImageSetting::AutoOrientPA, kModalityMG, false);
        // Setting 1 shows every coded mammogram as a right breast and 2 as a left one, the same
        // view being 8 codes apart: code 3 becomes 11 under setting 2, and 11 becomes 3 under
        // setting 1. Only the local code moves; m_viewCode keeps the real side for sorting and
        // text.
        if (pa != 0 && code >= 1 && code <= 8) {
            m_rightBreast = 1;
            if (pa == 2) {
                code += 8;
                m_rightBreast = 0;
            }
        } else if (pa != 0 && code >= 9 && code <= 16) {
            m_rightBreast = 0;
            if (pa == 1) {
                code -= 8;
                m_rightBreast = 1;
            }
        }
        const int t = MammoCodeTransform(code, m_rowLetters, m_columnLetters);
        if (t != m_mammoTransform) SetMammoTransform(t);
        const bool m = t == 2 || t == 4;
        if (First(m_rowLetters) == '?')
            m_anterior = (m != (m_rightBreast == 0)) ? 1 : 0;
        else
            m_anterior = ((Contains(m_rowLetters, 'A') && !m) || (Contains(m_rowLetters, 'P') && m)) ? 1 : 0;
        return;
    }
    if (!AllowsAutoOrientation(m_displayModality) && !(m_displayModality == kModalityMG && !m_hasViewCode)) return;
    const int lr = ModalitySetting(EImageSetting::AutoOrientLR, m_displayModality, false);
    const int pa = ModalitySetting(EImageSetting::AutoOrientPA, m_displayModality, false);
    // With setting value 1 a row starting with 'R' or 'A' is flipped, with value 2 one starting
    // with 'L' or 'P'. Missing letters give no flip.
    const char r = First(m_rowLetters);
    const int flip =
        ((r == 'R' && lr == 1) || (r == 'L' && lr == 2) || (r == 'A' && pa == 1) || (r == 'P' && pa == 2)) ? 4 : 0;
    if (flip != m_autoFlip) SetAutoFlip(flip);
}

void CDcvImage::ApplyLaterality(std::string& text, bool mirrored) const {
    if (!m_hasViewCode) return;
    ApplyLateralityToText(m_viewCode, text, mirrored);
}

int CDcvImage::GetMammoSortClass() const {
    if (m_displayModality == kModalityMG) {
        const int code = m_hasViewCode ? m_viewCode : 0;
        if (code < 1 || code > 16) return 6;
        if (code == 1 || code == 5 || code == 9 || code == 13) return 0;
        // Code 13 has already returned 0, so this takes 10 to 12 and 14 to 16, leaving 2 to 4 and
        // 6 to 8 for class 2.
        if ((code >= 10 && code <= 12) || code >= 14) return 3;
        return 2;
    }
    return (m_group != nullptr && m_group->GetBodyPartCode() != 0) ? 6 : 7;
}

int CDcvImage::GetMammoAlignFlags() const {
    IImageHost* host = GetImageHost();
    if (host == nullptr || !host->GetMammoAlignment() || m_displayModality != kModalityMG || !m_hasViewCode) return 0;
    // The two values differ only in bit 32, which is set for a left breast.
    return m_rightBreast ? 276 : 308;
}

int CDcvImage::GetRenderFlags() const {
    IImageHost* host = GetImageHost();
    const int current = host != nullptr ? host->GetCurrentModality() : 0;
    // The 4096 bit is looked up for the host's current modality, while the value returned below
    // belongs to this image's own display modality with its lowest bit inverted, so 5 becomes 4.
    if (ModalitySetting(EImageSetting::ZoomFit, current, true) & 4096) return GetMammoAlignFlags();
    return ModalitySetting(EImageSetting::ZoomFit, m_displayModality, true) ^ 1;
}

void CDcvImage::AddMammoProperties(const std::function<void(int, const std::string&)>& add) {
    const SLateralityView& lv = GetLateralityAndView();
    if (lv.viewKnown) add(1, lv.view);
    if (lv.lateralityKnown) add(2, lv.laterality);
}
