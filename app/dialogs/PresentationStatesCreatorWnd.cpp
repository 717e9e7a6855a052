#include "app/dialogs/PresentationStatesCreatorWnd.h"

#include "app/settings/ProfileLoader.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"

namespace {

constexpr const char* kSendSCImage = "Settings/PresentationState/PS_SendSCImage";
constexpr const char* kKeepChanges = "Settings/PresentationState/KeepPSMenuChanges";
constexpr int kModeButtons[3] = {CPresentationStatesCreatorWnd::kSelectedImage, CPresentationStatesCreatorWnd::kSelectedFrame,
                                 CPresentationStatesCreatorWnd::kAllFrames};

bool Flag(CPropertyManager& settings, const char* path) {
    int32_t value = 0;  // read alone: a missing value is off
    return settings.GetInt(path, value, false) && value > 0;
}

}  // namespace

CPresentationStatesCreatorWnd::CPresentationStatesCreatorWnd(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings,
                                                   SAppOptions& options)
    : CQVDialog(kTemplateId, metrics, parent), m_settings(settings), m_options(options) {
    m_choice = LoadChoice(settings, options);
    SetItemText(kLabelEdit, m_choice.label);
    for (int mode = 0; mode < 3; ++mode) SetCheck(kModeButtons[mode], m_choice.mode == mode ? 1 : 0);
    SetCheck(kCreateSC, m_choice.createSC);
    SetCheck(kQueueToUpload, m_choice.queueToUpload);
    SetCheck(kKeepSettings, m_choice.keepSettings);
}

SPresentationStateChoice CPresentationStatesCreatorWnd::LoadChoice(CPropertyManager& settings, const SAppOptions& options) {
    SPresentationStateChoice choice;
    WideToUtf8(options.psName, choice.label);
    choice.mode = options.psMode >= 0 && options.psMode <= 2 ? options.psMode : 0;
    choice.createSC = Flag(settings, kSendSCImage);
    choice.queueToUpload = options.psSend > 0;
    choice.keepSettings = Flag(settings, kKeepChanges);
    return choice;
}

void CPresentationStatesCreatorWnd::OnCheckClicked(int id) {
    for (int mode = 0; mode < 3; ++mode) {
        if (kModeButtons[mode] != id) continue;
        if (CurrentCheck(id) > 0) {
            // One group: the chosen mode switches the other two off.
            m_choice.mode = mode;
            for (int other : kModeButtons)
                if (other != id) ShowCheck(other, 0);
        } else {
            // The only chosen mode cannot be switched off.
            ShowCheck(id, 1);
        }
    }
}

void CPresentationStatesCreatorWnd::Collect() {
    m_choice.label = CurrentText(kLabelEdit);
    for (int mode = 0; mode < 3; ++mode)
        if (CurrentCheck(kModeButtons[mode]) > 0) m_choice.mode = mode;
    m_choice.createSC = CurrentCheck(kCreateSC) > 0;
    m_choice.queueToUpload = CurrentCheck(kQueueToUpload) > 0;
    m_choice.keepSettings = CurrentCheck(kKeepSettings) > 0;
}

void CPresentationStatesCreatorWnd::Store() {
    m_settings.SetInt(kKeepChanges, m_choice.keepSettings ? 1 : 0, false);
    if (!m_choice.keepSettings) return;
    // Through the application's copies, which each save writes back.
    std::u16string wide;
    if (Utf8ToWide(m_choice.label, wide)) m_options.psName = wide;
    m_options.psMode = m_choice.mode;
    m_options.psCurrentMode = m_choice.mode;
    m_options.psSend = m_choice.queueToUpload ? 1 : 0;
    m_options.psCurrentSend = m_options.psSend;
    m_settings.SetStringW("Settings/PresentationState/PS_Name", m_options.psName, false);
    m_settings.SetInt("Settings/PresentationState/PS_Mode", m_options.psMode, false);
    m_settings.SetInt("Settings/PresentationState/PS_Send", m_options.psSend, false);
    m_settings.SetInt(kSendSCImage, m_choice.createSC ? 1 : 0, false);
}

bool CPresentationStatesCreatorWnd::OnOK() {
    Collect();
    Store();
    return true;
}

void CPresentationStatesCreatorWnd::OnCommand(int id) {
    if (id != kUpload) return;
    m_choice.uploadNow = true;
    OnOK();
    EndModalLoop(kIdOk);
}
