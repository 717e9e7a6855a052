#include "dicom/DcvGroup.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "dicom/SectionHold.h"
#include "dicom/StudyModelServices.h"

namespace {

std::atomic<int> g_releaseWaitLimitMs{10000};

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

void CDcvGroup::SetReleaseWaitLimitMs(int milliseconds) { g_releaseWaitLimitMs.store(std::max(0, milliseconds)); }

void CDcvGroup::ReleaseImageReference(CDcvImage*) {}

bool CDcvGroup::Release() {
    if (m_released) return true;
    m_released = true;
    bool allGone = true;
    if (!IsVirtual()) {
        {
            CSectionHold hold(m_lock);
            const std::vector<CDcvImage*> listed = m_images;
            for (CDcvImage* image : listed)
                if (image) ReleaseImageReference(image);
        }
        // The images leave the list (DetachImage) when their last other
        // holder lets them go. Bounded, so that a stuck loader cannot hang
        // the closing of a study.
        IStudyModelServices& services = StudyModelServices();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(g_releaseWaitLimitMs.load());
        for (;;) {
            size_t held = 0;
            {
                CSectionHold hold(m_lock);
                m_images.erase(std::remove(m_images.begin(), m_images.end(), nullptr), m_images.end());
                held = m_images.size();
            }
            if (held == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                DicomLog("Series group release: images still in use after the wait: " + std::to_string(held));
                allGone = false;
                break;
            }
            if (services.IsUserInterfaceThread()) services.PumpMessages(0x8000, 0xFFFF);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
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

void CDcvGroup::Destroy(CDcvGroup* group) {
    if (!group) return;
    if (group->Release()) {
        delete group;
        return;
    }
    bool empty = false;
    {
        CSectionHold hold(group->m_lock);
        empty = group->m_images.empty();
        if (!empty) group->m_deleteWhenEmpty = true;
    }
    if (empty) delete group;  // the last image left between the wait and here
}

bool CDcvGroup::DetachImage(CDcvImage* image, bool removeEntry) {
    bool listed = false;
    bool deleteNow = false;
    {
        CSectionHold hold(m_lock);
        for (auto it = m_images.begin(); it != m_images.end(); ++it) {
            if (*it != image) continue;
            listed = true;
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
    if (deleteNow) delete this;
    return listed;
}

void CDcvGroup::AppendImage(CDcvImage* image) {
    CSectionHold hold(m_lock);
    m_images.push_back(image);
}

int32_t CDcvGroup::GetImageCount() const {
    CSectionHold hold(m_lock);
    return static_cast<int32_t>(m_images.size());
}

void CDcvGroup::SetNumber(const char* numberText, int64_t number, int32_t creationOrder) {
    m_number = number;
    m_creationOrder = creationOrder;
    m_numberText = numberText ? std::string(numberText) : std::to_string(number);
}

bool CDcvGroup::AddModality(const std::string& text) {
    if (study) study->AddModality(text.c_str());
    IStudyModelServices& services = StudyModelServices();
    CSectionHold hold(m_lock);
    if (m_modalityIndex == 0) m_modalityIndex = services.GetModalityId(text);
    bool added = false;
    size_t start = 0;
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

bool CDcvGroup::SetBodyPart(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed == bodyPart) return false;
    bodyPart = trimmed;
    bodyPartCode = StudyModelServices().GetBodyPartCode(trimmed);
    if (study) study->AddBodyPart(trimmed);
    return true;
}

void CDcvGroup::CombineKind(int32_t intent) {
    CSectionHold hold(m_lock);
    if (m_combinedIntent == 0 || m_combinedIntent != intent) m_combinedIntent = m_combinedIntent == 0 ? intent : 3;
}

int CDcvGroup::GetAxialOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/AxialOrdering", m_modalityIndex);
        if (value == 4) value = PerModalitySetting("Settings/AxialOrdering", 0);
    } else if (orderingMode == 0) {
        value = 2;
    } else if (orderingMode == 5) {
        value = 1;
    }
    if (value >= 1 && value <= 3) return value;
    int code = bodyPartCode;
    if (code == 0 && study) code = study->GetBodyPartCode();
    if (code == 0) return 3;
    return code == 2 ? 1 : 2;
}

int CDcvGroup::GetSagittalOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/SagittalOrdering", m_modalityIndex);
        if (value == 4) value = PerModalitySetting("Settings/SagittalOrdering", 0);
    } else if (orderingMode == 2) {
        value = 2;
    } else if (orderingMode == 3) {
        value = 1;
    }
    if (value == 1 || value == 3) return value;
    return 2;
}

int CDcvGroup::GetCoronalOrdering() const {
    int value = 0;
    if (orderingMode == 7) {
        value = PerModalitySetting("Settings/CoronalOrdering", m_modalityIndex);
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
    m_widthRange = -1.0;
    m_valueMinimum = 0.0;
    m_valueMaximum = 256.0;
    m_valueScale = 1.0;
    m_modalityIndexes.clear();
    m_modalityIndex = 0;
}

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
        m_valueMinimum = std::min(m_valueMinimum, lo);
        m_valueMaximum = std::max(m_valueMaximum, hi);
        m_widthRange = std::max(m_widthRange, w);
    }
    if (m_widthRange <= 0) m_widthRange = 1.0;
    // A small range is stretched to about 1024 values; a maximum at or below
    // zero has nothing to stretch by.
    if (m_valueMaximum - m_valueMinimum >= 100 || m_valueMaximum <= 0)
        m_valueScale = 1.0;
    else
        m_valueScale = 1024.0 / m_valueMaximum;
}

void CDcvGroup::Attach(IGroupObserver* observer) {
    if (!observer || observer->observedGroup == this) return;
    if (observer->observedGroup) observer->observedGroup->Detach(observer);
    observer->observedGroup = this;
    m_observers.push_back(observer);
}

void CDcvGroup::Detach(IGroupObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    if (observer && observer->observedGroup == this) observer->observedGroup = nullptr;
}
