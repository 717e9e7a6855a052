/*
 * Carries the cine speed both ways between a bound input value and the active image panel. A
 * change of active image writes the panel's speed into the value, and a change of the value goes
 * to the panel. The binder is shared and counted, so each successful Acquire needs one Release.
 */
#include "app/settings/CineSpeedBinder.h"

#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"

namespace {
CImagePanel* ActiveImagePanel() {
    IImagePanelHost* host = GetImagePanelHost();
    return host ? host->GetActivePanel() : nullptr;
}
}  // namespace

// The active image is the active panel's; an image shows here only in a panel.
bool CViewportCineSpeedPanels::HasActiveImage() { return ActiveImagePanel() != nullptr; }

bool CViewportCineSpeedPanels::ActiveCineSpeed(int& speed) {
    CImagePanel* panel = ActiveImagePanel();
    if (!panel) return false;
    speed = panel->GetCineSpeed();
    return true;
}

void CViewportCineSpeedPanels::SetActiveCineSpeed(int speed) {
    if (CImagePanel* panel = ActiveImagePanel()) panel->SetCineSpeedOrLink(speed, true, true);
}

CCineSpeedBinder::CCineSpeedBinder(SInputData<double>* value, ICineSpeedPanels& panels) : m_panels(panels) {
    m_value.Bind(value);
}

CCineSpeedBinder::~CCineSpeedBinder() { m_value.Unbind(); }

void CCineSpeedBinder::OnActiveImageChanged() {
    if (!m_panels.HasActiveImage()) {
        m_value.Set(1.0);
        return;
    }
    int speed = 0;
    // The panel counts frames per ten seconds: 125 there shows as 12.5 here. An active image
    // without a panel leaves the value as it is.
    if (m_panels.ActiveCineSpeed(speed)) m_value.Set(speed / 10.0);
}

void CCineSpeedBinder::OnInputDataChanged(uint32_t) {
    m_panels.SetActiveCineSpeed(static_cast<int>(m_value.Get() * 10));
}

namespace {
// The binder refers to the panels, so they are declared first and destroyed after it.
struct SShared {
    CViewportCineSpeedPanels panels;
    std::unique_ptr<CCineSpeedBinder> binder;
    int count = 0;
};
SShared& Shared() {
    static SShared shared;
    return shared;
}
}  // namespace

CCineSpeedBinder* CCineSpeedBinder::Acquire() {
    SShared& shared = Shared();
    if (!shared.binder) {
        CCommandManager* commands = GetCommandManager();
        auto* item = commands ? dynamic_cast<SCommandValueItem*>(commands->FindItem(kCineSpeedItem)) : nullptr;
        // Returns before the count goes up, so a null result owes no Release.
        if (!item) return nullptr;
        shared.binder = std::make_unique<CCineSpeedBinder>(&item->m_value, shared.panels);
    }
    ++shared.count;
    return shared.binder.get();
}

void CCineSpeedBinder::Release() {
    SShared& shared = Shared();
    // The check above zero keeps a surplus Release from taking the count below it.
    if (shared.count > 0 && --shared.count == 0) shared.binder.reset();
}

CCineSpeedBinder* CCineSpeedBinder::Current() { return Shared().binder.get(); }
