/*
 * Answers the study model's service calls from public fields that a test fills in, and records
 * some of the calls for the test to inspect. Constructing an object installs it and destroying it
 * clears the installed services, so objects should not overlap and each should outlive the study
 * objects that use it. Modality lookups and settings without an entry fall through to the default
 * services.
 */
#pragma once
// A stand-in for the application as the study model sees it: settings tables,
// body-part words, a study list and a counting message pump.
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dicom/StudyListStudyData.h"
#include "dicom/StudyModelServices.h"
#include "settings/DisplayFormats.h"

class CTestStudyServices : public IStudyModelServices {
public:
    CTestStudyServices() {
        formats.nameFormat = {{0, ","}, {1, ""}};  // "Family, Given"
        // Member initialisers have run by now, so the tables and the fallback are ready before the
        // model can reach this object.
        SetStudyModelServices(this);
    }
    ~CTestStudyServices() override { SetStudyModelServices(nullptr); }

    const CDisplayFormats& DisplayFormats() override { return formats; }
    int GetModalityId(std::string_view text) override { return defaults.GetModalityId(text); }
    // An empty word gives 0, an unlisted word 1 and a listed word its own code. With {"CHEST", 2},
    // "CHEST" gives 2 and "chest" gives 1, as the lookup is exact.
    int GetBodyPartWordCode(std::string_view word) override {
        if (word.empty()) return 0;
        auto it = bodyPartWords.find(std::string(word));
        return it == bodyPartWords.end() ? 1 : it->second;
    }
    int GetBodyPartCode(std::string_view text) override { return GetBodyPartWordCode(text); }
    int PerModalityValue(std::string_view name, int modality) override {
        // The key must be built just as Set builds it: name "x" with modality 3 becomes "x#3".
        auto it = settings.find(std::string(name) + "#" + std::to_string(modality));
        if (it != settings.end()) return it->second;
        return defaults.PerModalityValue(name, modality);
    }
    bool WidenValueRange() override { return widen; }
    CSeriesDescriptorMatcher* SeriesMatcher() override { return matcher; }
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == uiThread; }
    void PumpMessages(uint32_t, uint32_t) override { ++pumps; }
    void PostStudyAttached(int32_t generation, CDcvStudy*) override { posted.push_back(generation); }
    bool IsDocumentClosing() override { return closing; }
    void BindStudyToList(CDicomDoc*, CDcvStudy*, const std::string&, const std::string&) override {}
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc*) override { return records; }
    int32_t DocumentGeneration(CDicomDoc*) override { return 17; }
    void StudyReleased(CDicomDoc*, CDcvStudy*, const std::string&) override { ++released; }
    int ModalStateCount() override { return modalState; }
    std::string UidRoot() override { return "1.2.3.4"; }
    void HoldPumpLists(bool hold) override { pumpListHolds.push_back(hold); }

    // Stores an entry of a per-modality table.
    void Set(const std::string& name, int modality, int value) {
        settings[name + "#" + std::to_string(modality)] = value;
    }

    IStudyModelServices& defaults = StudyModelServicesDefaults();
    CDisplayFormats formats;
    std::map<std::string, int> bodyPartWords;
    std::map<std::string, int> settings;
    CSeriesDescriptorMatcher* matcher = nullptr;
    std::vector<const SStudyListStudyData*> records;
    std::vector<int32_t> posted;
    bool widen = false;
    bool closing = false;
    int modalState = 0;
    std::vector<bool> pumpListHolds;
    int released = 0;
    // The thread that constructs the object counts as the user-interface thread.
    std::thread::id uiThread = std::this_thread::get_id();
    // Atomic, so that calls from several threads are all counted.
    std::atomic<int> pumps{0};
};
