#pragma once
// The display settings a shared reading mirrors, as the program keeps
// them: the display switches, the per-modality "all localizer lines" and
// "all hash marks" modes, the interaction mode, the overlay font size and
// the colour set. A switch the reader changes is sent to the peers.

#include <functional>

#include "collaboration/SettingObjects.h"
#include "settings/TextHelpers.h"

class CQVApp;
class CStartupSwitches;

class CProgramSettingObjectsHost final : public ISettingObjectsHost, public IAnnotationFontSizeListener {
public:
    CProgramSettingObjectsHost(CQVApp& app, CSettingObjectList& list, std::function<CStartupSwitches*()> switches)
        : m_app(app), m_list(list), m_switches(std::move(switches)) {}

    int Switch(ESwitch which) override;
    void SetSwitch(ESwitch which, int value) override;
    int InteractionMode() override;
    void LeaveInteractionMode() override;
    void RefreshAllCells() override;
    int AnnotationFontSize() override;
    void ChangeAnnotationFontSize(int size) override;
    uint32_t ColourValue(int tableIndex) override;

    void RefreshAllPages() override { RefreshAllCells(); }
    void SendAnnotationFontSize(int) override;

    // A display switch's setter ran: the object that mirrors it goes to
    // the peers (nothing for a switch no object mirrors).
    void SwitchChanged(int variable);

private:
    CQVApp& m_app;
    CSettingObjectList& m_list;
    std::function<CStartupSwitches*()> m_switches;
};
