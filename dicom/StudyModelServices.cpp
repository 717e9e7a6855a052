/*
 * Answers the study model's questions through one process-wide pointer: StudyModelServices returns
 * the installed object, or the built-in one while the pointer is null. PerModalitySetting builds
 * on that and replaces a deferred entry with the one at index 0. Installed services are not owned
 * here, so they must outlive their use.
 */
#include "dicom/StudyModelServices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "dicom/ModalityTable.h"
#include "settings/DisplayFormats.h"

namespace {

// Declared ahead because inside the class the member GetModalityId hides the free function of that
// name; an unqualified call there would find the member itself.
int LookUpModalityId(std::string_view text);

class CDefaultStudyModelServices : public IStudyModelServices {
public:
    const CDisplayFormats& DisplayFormats() override { return m_formats; }
    int GetModalityId(std::string_view text) override { return LookUpModalityId(text); }
    int GetBodyPartWordCode(std::string_view word) override { return word.empty() ? 0 : 1; }
    int GetBodyPartCode(std::string_view text) override { return text.empty() ? 0 : 1; }
    // Index 0 holds real values and -1 elsewhere defers to it. The three ordering names answer 4
    // for other indexes, so they do not fall back.
    int PerModalityValue(std::string_view name, int modalityIndex) override {
        if (name == "AutoSplitThreshold") return modalityIndex == 0 ? 5 : -1;
        if (name == "Settings/FigureSize") return modalityIndex == 0 ? 256 : -1;
        if (name == "Settings/AxialOrdering" || name == "Settings/SagittalOrdering" ||
            name == "Settings/CoronalOrdering")
            return modalityIndex == 0 ? 0 : 4;
        return modalityIndex == 0 ? 0 : -1;
    }
    bool WidenValueRange() override { return false; }
    CSeriesDescriptorMatcher* SeriesMatcher() override { return nullptr; }
    bool IsUserInterfaceThread() override { return false; }
    void PumpMessages(uint32_t, uint32_t) override {}
    void PostStudyAttached(int32_t, CDcvStudy*) override {}
    bool IsDocumentClosing() override { return false; }
    void BindStudyToList(CDicomDoc*, CDcvStudy*, const std::string&, const std::string&) override {}
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc*) override { return {}; }
    int32_t DocumentGeneration(CDicomDoc*) override { return 0; }
    void StudyReleased(CDicomDoc*, CDcvStudy*, const std::string&) override {}
    int ModalStateCount() override { return 0; }
    std::string UidRoot() override { return "1.2.826.0.1.3680043.10.1217"; }

private:
    CDisplayFormats m_formats;
};

CDefaultStudyModelServices g_defaults;
// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// object behind it as it was set up before installation.
std::atomic<IStudyModelServices*> g_services{nullptr};

int LookUpModalityId(std::string_view text) { return GetModalityId(text); }

}  // namespace

std::string ModalityNameOf(int index) { return GetModalityName(index); }

uint64_t IStudyModelServices::ReleaseWaitClockMs() {
    // A steady clock does not jump when the system time is changed, so differences stay usable for
    // a bounded wait; the absolute value means nothing.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void IStudyModelServices::ReleaseWaitPause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

IStudyModelServices& StudyModelServices() {
    IStudyModelServices* services = g_services.load(std::memory_order_acquire);
    return services ? *services : g_defaults;
}

IStudyModelServices& StudyModelServicesDefaults() { return g_defaults; }

void SetStudyModelServices(IStudyModelServices* services) { g_services.store(services, std::memory_order_release); }

// With the defaults, "AutoSplitThreshold" at index 3 reads -1 and then 5 from index 0. An index
// out of range, such as -2, is treated as 0. A -1 stored at index 0 itself is returned as it is.
int PerModalitySetting(std::string_view name, int modalityIndex) {
    if (modalityIndex < 0 || modalityIndex >= kModalityCount) modalityIndex = 0;
    IStudyModelServices& services = StudyModelServices();
    const int value = services.PerModalityValue(name, modalityIndex);
    if (value == -1 && modalityIndex != 0) return services.PerModalityValue(name, 0);
    return value;
}
