/*
 * Edits the dictation settings, where the device type decides which other controls can be used.
 * The list offers only connected types, so types are matched by name and not by row. m_storedMode
 * and m_storedPauseTick keep what the controls cannot show: a mode without a list row, and a tick
 * shown as off while it is unusable. OnInitPage sets them before UpdateTypeControls derives the
 * control states, later choices and clicks update them, and StoreValues writes them to the record.
 */
#include "settingsui/PropAudio.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/shell/CustomizableData.h"

namespace {

const std::vector<std::string> kModes = {"Persistent", "Toggle to talk"};
const std::vector<std::string> kStepModes = {"Continuous", "Steps"};

bool SameFolded(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // cast is needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The fallback is clamped too, so an out-of-range old value does not come back.
int Whole(const std::optional<double>& value, int fallback, int low, int high) {
    const int v = value && std::isfinite(*value) ? static_cast<int>(std::lround(*value)) : fallback;
    return std::clamp(v, low, high);
}

}  // namespace

// The index is the stored type number and the text is the list row, so these names also serve as
// keys.
const char* const CPropAudio::kTypeNames[3] = {"None", "Push buttons", "4-position switch"};

int CPropAudio::TypeOfName(const std::string& name) {
    for (int i = 0; i < 3; ++i)
        if (SameFolded(name, kTypeNames[i])) return i;
    // An unknown name counts as "Push buttons", the same fallback NameOfType has for an unknown
    // number.
    return 1;
}

std::string CPropAudio::NameOfType(int type) { return kTypeNames[type >= 0 && type < 3 ? type : 1]; }

// Bit 0 adds the push buttons and bit 1 the switch. With connected = 2 the rows are "None" and
// "4-position switch", so row 1 is then type 2.
std::vector<std::string> CPropAudio::ListedTypes(unsigned connected) {
    std::vector<std::string> names{kTypeNames[0]};
    if (connected & 1u) names.emplace_back(kTypeNames[1]);
    if (connected & 2u) names.emplace_back(kTypeNames[2]);
    return names;
}

// The pause tick needs the click sound, a type other than the switch, and mode 2, all at once.
bool CPropAudio::PauseTickUsable(bool click, const std::string& type, int mode) {
    return click && type != kTypeNames[2] && mode == 2;
}

// A value outside 0-2 becomes 0, and mode 2 becomes 1 when the engine kind is kModeOneEngine.
int CPropAudio::WorkingMode(int stored, int engineKind) {
    const int mode = stored < 0 || stored > 2 ? 0 : stored;
    return engineKind == kModeOneEngine && mode == 2 ? 1 : mode;
}

CPropAudio::CPropAudio(SServices services, bool fullAccess)
    : CPropPage(kBit, kTemplateId, "Dictation"), m_services(std::move(services)), m_fullAccess(fullAccess) {}

void CPropAudio::OnAdded() {
    SetListItems(kMode, kModes);
    SetListItems(kStepMode, kStepModes);
    for (int id : {kStepTime, kHoldTime, kSpeed}) SetNumberBeeps(id, true, true);
}

void CPropAudio::OnInitPage() {
    const SCustomizeDictation& d = Sheet()->Record().values.dictation;
    // Without the service no device counts as connected, and the type list holds only "None".
    m_connected = m_services.connectedTypes ? m_services.connectedTypes() : 0u;
    m_engineKind = d.engineKind;
    m_storedMode = d.mode < 0 || d.mode > 2 ? 0 : d.mode;
    m_storedPauseTick = d.pauseTick != 0 ? 1 : 0;
    ShowCheck(kClick, d.click != 0 ? 1 : 0);
    ShowCheck(kRecordTick, d.recordTick != 0 ? 1 : 0);
    ShowCheck(kKeepActive, d.keepActive != 0 ? 1 : 0);
    ShowRows(kStepMode, kStepModes, d.stepMode != 0 ? 1 : 0);
    ShowNumber(kSpeed, std::clamp(d.speed, 1, 99));
    ShowNumber(kStepTime, std::clamp(d.stepTime, 1, 99));
    ShowNumber(kHoldTime, std::clamp(d.holdTime, 1, 999));
    FillTypeList(NameOfType(d.type));
    UpdateTypeControls();
    // Comes last. UpdateTypeControls leaves the mode list's state alone without full access, so
    // the grey set here stays. The type list and the keep-active check are not in this group.
    if (!m_fullAccess)
        for (int id : {kClick, kPauseTick, kRecordTick, kMode, kStepMode, kStepTime, kHoldTime, kSpeed})
            EnableControl(id, false);
}

void CPropAudio::OnSetActive() {
    CPropPage::OnSetActive();
    UpdateTypeControls();
}

void CPropAudio::FillTypeList(const std::string& choice) {
    const std::vector<std::string> names = ListedTypes(m_connected);
    const auto at = std::find(names.begin(), names.end(), choice);
    // A type that is not among the connected ones falls back to row 0, "None".
    ShowRows(kType, names, at == names.end() ? 0 : static_cast<int>(at - names.begin()));
}

std::string CPropAudio::SelectedType() const {
    const std::vector<std::string> rows = ListRows(kType);
    const int row = CurrentListChoice(kType);
    // With no row chosen the type counts as "None".
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : std::string(kTypeNames[0]);
}

void CPropAudio::UpdateTypeControls() {
    const std::string type = SelectedType();
    m_storedMode = WorkingMode(m_storedMode, m_engineKind);
    // Mode 2 has no entry of its own: the list shows neither.
    const int row = m_storedMode <= 1 ? m_storedMode : -1;
    // The list is filled again only when its row differs from the mode; for mode 2 that row is -1,
    // no choice.
    if (CurrentListChoice(kMode) != row) ShowRows(kMode, kModes, row);
    if (m_fullAccess) EnableControl(kMode, type == kTypeNames[1]);
    UpdateTickControls(type != kTypeNames[0]);
}

void CPropAudio::UpdateTickControls(bool enabled) {
    const bool usable = PauseTickUsable(CurrentCheck(kClick) != 0, SelectedType(), m_storedMode);
    const bool full = m_fullAccess;
    EnableControl(kClick, enabled && full);
    EnableControl(kPauseTick, enabled && usable && full);
    EnableControl(kRecordTick, enabled && full);
    EnableControl(kKeepActive, enabled);
    // Only the display goes off while the tick is unusable. With m_storedPauseTick at 1 in mode 2,
    // unticking the click sound shows 0 and ticking it again brings the 1 back.
    ShowCheck(kPauseTick, usable ? m_storedPauseTick : 0);
}

void CPropAudio::OnCheckClicked(int id) {
    if (id == kClick) UpdateTickControls(SelectedType() != kTypeNames[0]);
    // Only a click on the tick itself changes the kept value, never its being shown as off.
    if (id == kPauseTick) m_storedPauseTick = CurrentCheck(kPauseTick) != 0 ? 1 : 0;
}

void CPropAudio::ShowRows(int id, std::vector<std::string> rows, int choice) {
    // Showing a choice tells of it: not a choice of the reader.
    m_showing = true;
    ShowListRows(id, std::move(rows), choice);
    m_showing = false;
}

void CPropAudio::OnListChoice(int id) {
    // Otherwise filling the type list in OnInitPage or OnResetAll could run UpdateTypeControls
    // before the remaining values are set.
    if (m_showing) return;
    if (id == kType) UpdateTypeControls();
    if (id == kMode) {
        const int row = CurrentListChoice(kMode);
        // Choosing a row leaves mode 2, which has no row to return to. The pause tick depends on
        // the mode, so its state is worked out again.
        if (row == 0 || row == 1) m_storedMode = row;
        UpdateTickControls(SelectedType() != kTypeNames[0]);
    }
}

void CPropAudio::OnCommand(int id) {
    if (id != kInstall) return;
    const std::vector<std::string> rows = ListRows(kType);
    // A listed device type other than "None" is taken as the sign of an installed driver, and the
    // download is then not offered.
    const bool detected = std::find(rows.begin(), rows.end(), kTypeNames[1]) != rows.end() ||
                          std::find(rows.begin(), rows.end(), kTypeNames[2]) != rows.end();
    if (detected) {
        if (m_services.tell)
            m_services.tell("An existing SpeechMike driver has been detected and must be removed. Close and exit the "
                            "Viewer and uninstall the driver before proceeding. ",
                            "Remove Driver");
        return;
    }
    // A missing question service counts as a refusal, so the download needs an explicit yes.
    if (!m_services.askContinue ||
        !m_services.askContinue("You must check for and uninstall any existing SpeechMike driver before proceeding. "
                                "Click Continue after you have confirmed none is installed.",
                                "Remove Driver"))
        return;
    if (m_services.startDownload) m_services.startDownload();
}

bool CPropAudio::StoreValues() {
    SCustomizeDictation& d = Sheet()->Record().values.dictation;
    d.click = CurrentCheck(kClick) != 0 ? 1 : 0;
    // Taken from the kept value, because the control shows 0 while the tick is unusable.
    d.pauseTick = m_storedPauseTick;
    d.recordTick = CurrentCheck(kRecordTick) != 0 ? 1 : 0;
    d.keepActive = CurrentCheck(kKeepActive) != 0 ? 1 : 0;
    const int row = CurrentListChoice(kMode);
    // With no row chosen the kept mode is stored, which is how mode 2 survives a visit to this
    // page.
    d.mode = row == 0 || row == 1 ? row : m_storedMode;
    d.type = TypeOfName(SelectedType());
    d.stepMode = CurrentListChoice(kStepMode) == 1 ? 1 : 0;
    // An empty or non-finite entry keeps the record's previous value; 120 is cut to 99.
    d.speed = Whole(CurrentNumber(kSpeed), d.speed, 1, 99);
    d.stepTime = Whole(CurrentNumber(kStepTime), d.stepTime, 1, 99);
    d.holdTime = Whole(CurrentNumber(kHoldTime), d.holdTime, 1, 999);
    return true;
}

void CPropAudio::OnResetAll() {
    ShowCheck(kClick, 1);
    m_storedPauseTick = 1;
    ShowCheck(kRecordTick, 0);
    ShowCheck(kKeepActive, 1);
    // Shows "None" instead when no push-button device is connected.
    FillTypeList(kTypeNames[1]);
    // Without full access the mode, step and speed settings are left as they were.
    if (m_fullAccess) {
        m_storedMode = 0;
        ShowRows(kStepMode, kStepModes, 1);
        ShowNumber(kSpeed, 10);
        ShowNumber(kStepTime, 2);
        ShowNumber(kHoldTime, 500);
    }
    // Runs last because it reads the click check, type and mode set above. With the mode now 0 the
    // pause tick shows as off, though its kept value is 1.
    UpdateTypeControls();
}
