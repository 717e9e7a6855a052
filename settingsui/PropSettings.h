#pragma once
// The "Settings" page of the options sheet: 28 viewer-wide switches in the
// record's order. The switches the viewer takes back at OK are those of
// the record's general block (by their settings paths) and the HTTP proxy
// (a machine value); the others are shown greyed with their stored state,
// as nothing in the viewer takes them from the sheet yet.

#include <array>
#include <functional>
#include <string>

#include "settingsui/PropSheet.h"

class CPropSettings final : public CPropPage {
public:
    static constexpr int kTemplateId = 700;
    static constexpr uint32_t kBit = 0x1;
    static constexpr int kProxy = 3029, kDictatedListing = 3053, kCurrentStudyDefault = 3054, kProposedStates = 4989;
    static constexpr int kFlagCount = 28;

    // One switch: its box, the settings path it stands for ("" for the
    // proxy and the two the record carries without a path) and what "Reset
    // all" puts in.
    struct SFlag {
        int control;
        const char* path;
        int reset;
    };
    static const std::array<SFlag, kFlagCount> kFlags;
    // Whether OK's value of a switch reaches the viewer.
    static bool IsApplied(const SFlag& flag);

    // `openProposedStates`: "Proposed states" opens the settings window on
    // its page of that name over the sheet (none: the button is greyed).
    explicit CPropSettings(std::function<void(HWND owner)> openProposedStates = {});

    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCheckClicked(int id) override;
    void OnCommand(int id) override;

private:
    std::function<void(HWND)> m_openProposedStates;
    void EnableBoxes();
    std::array<int, kFlagCount> m_flags{};
};
