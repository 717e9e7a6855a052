#pragma once
// The "Memory" page of the options sheet: the two budgets in MB, each with
// the default the viewer computed at start and a check box that overrides
// it: how much of the study files is mapped at once, and how much mapped
// memory temporary images use. Without the memory-settings right the page
// is greyed and "Reset all" is disabled.

#include "settingsui/PropSheet.h"

struct SCustomizeCopy;

class CPropMemory final : public CPropPage {
public:
    static constexpr int kTemplateId = 707;
    static constexpr uint32_t kBit = 0x800;
    enum EControl : int { kMapOverride = 5048, kMapLimit = 5049, kBigOverride = 5051, kBigLimit = 5052 };
    static constexpr int64_t kMinimum = 16, kMaximum = 262144;

    // `right`: the user holds the memory-settings right.
    explicit CPropMemory(bool right);

    // A limit within 16..262144 MB (a negative one counts as above the most).
    static int64_t Clamp(int64_t mb);

    void OnAdded() override;
    void OnInitPage() override;
    void OnSetActive() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;

private:
    void ShowLimits();

    bool m_right;
    bool m_mapOverride = false, m_bigOverride = false;
    int64_t m_mapLimit = kMinimum, m_mapDefault = kMinimum, m_bigLimit = kMinimum, m_bigDefault = kMinimum;
};
