#pragma once
// The values the "Customize" options pages edit, filled by the application
// for one run of the pages and deleted after it, OK or not. A page mask
// says which groups are filled; the three groups below are copied in
// through their setters, the others field by field by the application.
// The block owns its texts, its map and its spine label sets; the
// per-modality tables stay the application's (the pages edit them there).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AppRecords.h"
#include "app/shell/CustomizeApply.h"
#include "settings/SpineLabelSets.h"

constexpr uint32_t kCustomizeSpeechGroup = 0x40, kCustomizeSpineLabelGroup = 0x400,
                   kCustomizeAutoStateGroup = 0x4000;
// Entries of a per-modality table.
constexpr int kCustomizeModalityEntries = 55;

struct tagCUSTOMIZABLEDATA {
    // Speech recognition (0x40).
    int speechInts[3] = {0, 0, 0};
    std::string speechTexts[2];
    uint16_t speechValue = 0;
    std::array<int32_t*, 5> speechModalityTables{};  // kCustomizeModalityEntries each
    int speechLast = 0;
    SSpeechEngineSettingsRecord speechEngine;
    // Automatic presentation states (0x4000): per kind, its mode; five switches.
    std::map<int, int> autoStateModes;
    int autoStateInts[5] = {0, 0, 0, 0, 0};
};

class CCustomizableData : public tagCUSTOMIZABLEDATA {
public:
    CCustomizableData() = default;
    virtual ~CCustomizableData() = default;
    CCustomizableData(const CCustomizableData&) = delete;
    CCustomizableData& operator=(const CCustomizableData&) = delete;

    void SetSpeechRecognition(int first, int second, int third, const std::string& text1, const std::string& text2,
                              uint16_t value, const std::array<int32_t*, 5>& modalityTables, int last);
    // Copies the map (the block's own map given back stays as it is), then
    // empties the given one: the caller's map is consumed.
    void SetAutoPresentationState(std::map<int, int>& modes, const int (&values)[5]);
    // The block's list is made on first use and emptied on every call; then
    // a copy of every set given (null entries skipped) is appended in order.
    void SetSpineLabelSets(const std::vector<const SSpineLabelSet*>& sets);

    // The blocks the application fills and takes back field by field
    // (general switches, per-modality tables, hash marks, prefetch, cache,
    // memory).
    SCustomizeCopy values;

    // Null until the spine label sets were set once.
    const SpineLabelSetList* SpineLabelSets() const { return m_spineSets.get(); }

private:
    std::unique_ptr<SpineLabelSetList> m_spineSets;
};
