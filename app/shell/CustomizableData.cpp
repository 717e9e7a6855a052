#include "app/shell/CustomizableData.h"

void CCustomizableData::SetSpeechRecognition(int first, int second, int third, const std::string& text1,
                                             const std::string& text2, uint16_t value,
                                             const std::array<int32_t*, 5>& modalityTables, int last) {
    speechInts[0] = first;
    speechInts[1] = second;
    speechInts[2] = third;
    speechTexts[0] = text1;
    speechTexts[1] = text2;
    speechValue = value;
    speechModalityTables = modalityTables;
    speechLast = last;
}

void CCustomizableData::SetAutoPresentationState(std::map<int, int>& modes, const int (&values)[5]) {
    if (&modes != &autoStateModes) {
        autoStateModes = modes;
        modes.clear();
    }
    for (int i = 0; i < 5; ++i) autoStateInts[i] = values[i];
}

void CCustomizableData::SetSpineLabelSets(const std::vector<const SSpineLabelSet*>& sets) {
    if (!m_spineSets) m_spineSets = std::make_unique<SpineLabelSetList>();
    // Copied first: a given set may be one of the block's own.
    SpineLabelSetList copies;
    for (const SSpineLabelSet* set : sets)
        if (set) copies.push_back(*set);
    *m_spineSets = std::move(copies);
}
