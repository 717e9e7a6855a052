#pragma once
// The "Hash marks" page of the options sheet: the least distance between
// the hash marks of a localizer line, the least angle between two planes
// for a localizer line, and the two distance limits of the Magic X cursor
// (dimmed beyond the first, off beyond the second). It carries the two
// per-modality tables "all localizer lines" and "all hash marks", which no
// control shows: only "Reset all" changes them, and they reach the viewer
// with the record at OK.

#include <array>

#include "settingsui/PropSheet.h"

struct SCustomizeCopy;

class CPropHashMarks final : public CPropPage {
public:
    static constexpr int kTemplateId = 705;
    static constexpr uint32_t kBit = 0x20;
    enum EControl : int {
        kDistance = 3161, kAngle = 3163, kDimmedCheck = 3165, kDimmedLimit = 3166, kDisableCheck = 3168,
        kDisableLimit = 3169,
    };
    // The bounds of the four numbers.
    static constexpr int kMaxDistance = 999, kMaxAngle = 90, kMaxLimit = 99999999;

    CPropHashMarks();

    // The block's values as the page shows them: distance 0-999, angle 0-90,
    // each limit 1-99999999 (0 or less: 1).
    struct SValues {
        int distance = 0, angle = 0;
        bool dimmed = false, disabled = false;
        int dimmedLimit = 1, disabledLimit = 1;
    };
    static SValues Clamped(const SCustomizeCopy& block);
    // What "Reset all" shows.
    static SValues BuiltIn();

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;

private:
    void Show(const SValues& values);
    void EnableLimits();

    using Table = std::array<int32_t, 55>;
    Table m_allLocalizers{}, m_allHashMarks{};
};
