#pragma once
// The "Presentation state" page of the options sheet: the defaults of a
// presentation state made by hand (what it covers, whether it is sent, the
// warning about unsent ones) and the automatic settings: whether finishing
// an annotation makes a presentation state or a key image, and with which
// tools. The page works on copies and writes them into the record at OK.

#include <utility>

#include "app/settings/AutoPSSettings.h"
#include "settingsui/PropSheet.h"

class CPropAutoPS final : public CPropPage {
public:
    static constexpr int kTemplateId = 906;
    static constexpr uint32_t kBit = 0x4000;
    enum EControl : int {
        kManualMode = 1164, kSendManual = 1167, kWarning = 5263, kAutoMode = 5287, kToolsText = 5291,
        kSendAuto = 1168, kSecondaryCapture = 1169,
        kRulerButton = 1031, kAngleButton = 1032, kLightButton = 1034, kAreaButton = 1035, kFreeButton = 1036,
        kTextButton = 1037, kPointerButton = 1038,
    };
    // The tool buttons with the tools they stand for, as their tips name them.
    static constexpr std::pair<int, int> kToolButtons[] = {
        {kRulerButton, SAutoPSSettings::kRuler}, {kAngleButton, SAutoPSSettings::kAngle},
        {kLightButton, SAutoPSSettings::kLight}, {kAreaButton, SAutoPSSettings::kArea},
        {kFreeButton, SAutoPSSettings::kFree},   {kPointerButton, SAutoPSSettings::kPointer},
        {kTextButton, SAutoPSSettings::kText}};

    // `captureRight`: the user may add a state as secondary capture.
    explicit CPropAutoPS(bool captureRight);

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnListChoice(int id) override;

private:
    struct SValues {
        SAutoPSSettings automatic;
        int manualMode = 0, send = 0, sendAuto = 0, warning = 1, capture = 0;
    };
    void Show(const SValues& values);
    void EnableToolButtons(bool on);

    bool m_captureRight;
};
