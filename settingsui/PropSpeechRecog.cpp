/*
 * Edits a private copy of the speech block one engine at a time, through a single group of
 * controls the engines share. OnInitPage takes the copy; the controls are then shaped for the
 * current engine's kind and filled from the values kept under its name. On a change of engine the
 * order is fixed: StoreEngine for the old row, the move of m_current, ShowEngineControls, then
 * LoadEngine. A new processing choice also switches off rival speech engines and redraws the list.
 * StoreValues stores the engine still on screen and hands the copy to the record.
 */
#include "settingsui/PropSpeechRecog.h"

#include <algorithm>

#include "app/dialogs/DialogTemplate.h"
#include "app/shell/CustomizableData.h"

namespace {

bool SpeechKind(int kind) { return kind == 2 || kind == 3 || kind == 4; }

// An engine processes studies when its TR value is neither empty nor "N". StoreEngine writes "N"
// as an empty text, and both forms count as off here.
bool Processing(const CSpeechEngineValues& values, const std::string& engine) {
    const std::string trigger = values.Get(engine, "TR");
    return !trigger.empty() && trigger != "N";
}

// Text of nothing but blanks gives an empty string; the early return also keeps npos out of
// substr, which would throw.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const std::vector<std::string> kListenRows = {"While dictating", "Always"};
constexpr const char* kResetAccount = "corvane";

}  // namespace

std::vector<std::string> CPropSpeechRecog::ProcessUponCodes(int kind) {
    if (SpeechKind(kind)) return {"N", "O"};
    return {"N", "O", "R"};
}

std::string CPropSpeechRecog::ProcessUponText(const std::string& code) {
    if (code == "O") return "Open";
    if (code == "R") return "Record";
    return {};
}

// Rows are indexes into `engines`, and engines of other kinds are left alone. With rows 1 and 3
// active and current 3, row 3 stays and the TR of row 1 is cleared; with current 0, an outside
// engine, row 1 stays.
int CPropSpeechRecog::KeepOneActiveSpeechEngine(CSpeechEngineValues& values,
                                                const std::vector<SCustomizeSpeechEngine>& engines, int current) {
    std::vector<int> active;
    for (size_t i = 0; i < engines.size(); ++i)
        if (SpeechKind(engines[i].id) && Processing(values, engines[i].name)) active.push_back(static_cast<int>(i));
    if (active.empty()) return -1;
    const int kept = std::find(active.begin(), active.end(), current) != active.end() ? current : active.front();
    if (active.size() >= 2)
        for (int row : active)
            if (row != kept) values.Set(engines[static_cast<size_t>(row)].name, "TR", "");
    return kept;
}

// Stored 2 gives 2 - 1 == 1 and so row 1; any other number gives row 0. StoreValues writes the
// reverse, 2 for row 1 and 1 otherwise.
int CPropSpeechRecog::ListenRowOf(int stored) { return stored - 1 == 1 ? 1 : 0; }

CPropSpeechRecog::CPropSpeechRecog(SServices services)
    : CPropPage(kBit, kTemplateId, "External reporting"), m_services(std::move(services)) {}

void CPropSpeechRecog::ShowRows(int id, std::vector<std::string> rows, int choice) {
    // Showing a choice tells of it: not a choice of the reader.
    m_showing = true;
    ShowListRows(id, std::move(rows), choice);
    m_showing = false;
}

void CPropSpeechRecog::OnAdded() {
    SetListItems(kListen, kListenRows);
    // "Engine" three quarters of the list, "Process Upon" the rest.
    float width = 12.0f;
    // The width of 12 stays when the template or its list is not found; the column edge then lies
    // at 9.
    if (auto t = FindDialogTemplate(kTemplateId))
        for (const SDialogControl& c : t->controls)
            if (c.id == kEngines) width = c.width;
    SetListColumns(kEngines, {width * 0.75f});
}

void CPropSpeechRecog::OnInitPage() {
    const SCustomizeSpeech& block = Sheet()->Record().values.speech;
    m_values = block.values;
    m_engines = block.engines;
    m_autoRecordChoice = block.autoRecord != 0 ? 1 : 0;
    ShowCheck(kShowFull, block.showFull != 0 ? 1 : 0);
    ShowRows(kListen, kListenRows, ListenRowOf(block.listenCommand));
    // Row 0 stays current when no engine has the stored name.
    m_current = 0;
    for (size_t i = 0; i < m_engines.size(); ++i)
        if (m_engines[i].name == block.activeEngine) m_current = static_cast<int>(i);
    RefreshEngineList();
    ShowEngineControls(m_current);
    LoadEngine(m_current);
    UpdateAutoRecordBox();
}

int CPropSpeechRecog::KindOf(int row) const {
    return row >= 0 && row < static_cast<int>(m_engines.size()) ? m_engines[static_cast<size_t>(row)].id : -1;
}

void CPropSpeechRecog::ShowEngineControls(int row) {
    const int kind = KindOf(row);
    // Only an outside engine writes an output file.
    const bool outside = kind >= 0 && !SpeechKind(kind);
    EnableControl(kOutputLabel, outside);
    EnableControl(kOutputFile, outside);
    for (int id : {kAccountLabel, kAccount, kCdsLabel, kCdsHome}) EnableControl(id, kind == 4);
    EnableControl(kDownload, kind == 2 || kind == 4);
    SetButtonText(kDownload, kind == 4 ? "Download default domain" : "Download voice commands");
    ShowText(kGroup, kind == 4 ? "Fluency Direct" : "Dragon NaturallySpeaking");
    for (int id : {kListenLabel, kListen, kShowFull}) EnableControl(id, kind == 2);
    // LoadEngine and StoreEngine translate between rows and codes through m_codes, so it must
    // match the rows shown. The list stands at "Never" until LoadEngine picks the engine's own
    // code.
    m_codes = ProcessUponCodes(kind);
    std::vector<std::string> texts;
    for (const std::string& code : m_codes) texts.push_back(code == "N" ? "Never" : ProcessUponText(code));
    ShowRows(kProcessUpon, texts, 0);
}

void CPropSpeechRecog::LoadEngine(int row) {
    if (row < 0 || row >= static_cast<int>(m_engines.size())) return;
    const SCustomizeSpeechEngine& engine = m_engines[static_cast<size_t>(row)];
    m_lastKind = engine.id;
    const std::string file = m_values.Get(engine.name, "OF");
    ShowText(kOutputFile, (file.empty() ? engine.defaultFile : file).substr(0, kMaxOutputFile));
    // A code the list does not offer, such as "R" on a speech engine, falls back to row 0, and the
    // next StoreEngine then saves it as no processing.
    const auto code = std::find(m_codes.begin(), m_codes.end(), m_values.Get(engine.name, "TR"));
    // ChooseListRow does not go through ShowRows, so the flag is set by hand; otherwise
    // OnListChoice could store controls that still hold the previous engine's account.
    m_showing = true;
    ChooseListRow(kProcessUpon, code == m_codes.end() ? 0 : static_cast<int>(code - m_codes.begin()));
    m_showing = false;
    ShowText(kUser, m_values.Get(engine.name, "UN"));
    ShowText(kPassword, m_values.Get(engine.name, "PW"));
    ShowText(kAccount, m_values.Get(engine.name, "AC"));
    ShowText(kCdsHome, m_values.Get(engine.name, "CD"));
}

void CPropSpeechRecog::StoreEngine(int row) {
    if (row < 0 || row >= static_cast<int>(m_engines.size())) return;
    const SCustomizeSpeechEngine& engine = m_engines[static_cast<size_t>(row)];
    // The default file is no value of the engine's own.
    const std::string file = Trimmed(CurrentText(kOutputFile)).substr(0, kMaxOutputFile);
    m_values.Set(engine.name, "OF", file != engine.defaultFile ? file : std::string());
    m_values.Set(engine.name, "UN", CurrentText(kUser));
    m_values.Set(engine.name, "PW", CurrentText(kPassword));
    m_values.Set(engine.name, "AC", CurrentText(kAccount));
    m_values.Set(engine.name, "CD", CurrentText(kCdsHome));
    const int choice = CurrentListChoice(kProcessUpon);
    // A list without a choice counts as "N".
    const std::string code = choice >= 0 && choice < static_cast<int>(m_codes.size()) ? m_codes[static_cast<size_t>(choice)] : "N";
    m_values.Set(engine.name, "TR", code == "N" ? std::string() : code);
}

void CPropSpeechRecog::RefreshEngineList() {
    std::vector<std::string> rows;
    for (const SCustomizeSpeechEngine& engine : m_engines)
        rows.push_back(engine.shownName + "\t" + ProcessUponText(m_values.Get(engine.name, "TR")));
    ShowRows(kEngines, std::move(rows), m_engines.empty() ? -1 : m_current);
    UpdateAutoRecordBox();
}

// Leaves m_autoRecordChoice untouched, so the reader's choice comes back as soon as an engine
// processes studies again.
void CPropSpeechRecog::UpdateAutoRecordBox() {
    bool any = false;
    for (const SCustomizeSpeechEngine& engine : m_engines) any = any || Processing(m_values, engine.name);
    // Without an engine processing studies the WAV is always recorded.
    ShowCheck(kAutoRecord, any ? m_autoRecordChoice : 1);
    EnableControl(kAutoRecord, any);
}

void CPropSpeechRecog::OnListChoice(int id) {
    if (m_showing) return;
    if (id == kEngines) {
        const int row = CurrentListChoice(kEngines);
        // Choosing the current row again does nothing, which keeps the edits in the controls from
        // being reloaded.
        if (row < 0 || row >= static_cast<int>(m_engines.size()) || row == m_current) return;
        StoreEngine(m_current);
        m_current = row;
        ShowEngineControls(row);
        LoadEngine(row);
    } else if (id == kProcessUpon) {
        // The new code must be in m_values first, since the next call reads TR from there. Passing
        // m_current lets the engine just switched on win over the one active before.
        StoreEngine(m_current);
        KeepOneActiveSpeechEngine(m_values, m_engines, m_current);
        RefreshEngineList();
    }
}

void CPropSpeechRecog::OnCheckClicked(int id) {
    // Kept at once, because UpdateAutoRecordBox may later overwrite the check on screen.
    if (id == kAutoRecord) m_autoRecordChoice = CurrentCheck(kAutoRecord) != 0 ? 1 : 0;
}

void CPropSpeechRecog::OnEditFocusLost(int id) {
    // An emptied output file shows the engine's default again.
    if (id != kOutputFile || m_current < 0 || m_current >= static_cast<int>(m_engines.size())) return;
    const std::string& fallback = m_engines[static_cast<size_t>(m_current)].defaultFile;
    if (Trimmed(CurrentText(kOutputFile)).empty() && !fallback.empty()) ShowText(kOutputFile, fallback);
}

void CPropSpeechRecog::OnCommand(int id) {
    // LoadEngine sets m_lastKind; any kind but 4 asks for the voice commands.
    if (id == kDownload && m_services.download) m_services.download(m_lastKind == 4 ? 4 : 2);
}

bool CPropSpeechRecog::StoreValues() {
    // Edits to the current engine may still be in the controls alone, so they are taken in before
    // m_values is copied.
    StoreEngine(m_current);
    SCustomizeSpeech& block = Sheet()->Record().values.speech;
    block.values = m_values;
    // The reader's own choice, not the check forced while no engine runs.
    block.autoRecord = m_autoRecordChoice;
    block.showFull = CurrentCheck(kShowFull) != 0 ? 1 : 0;
    block.listenCommand = CurrentListChoice(kListen) == 1 ? 2 : 1;
    return true;
}

void CPropSpeechRecog::OnResetAll() {
    const SCustomizeSpeech& block = Sheet()->Record().values.speech;
    // Drops the values of all engines, not just the one shown. The user and account filled in
    // below reach the current engine alone, at its next StoreEngine.
    m_values = CSpeechEngineValues();
    m_autoRecordChoice = 0;
    ShowRows(kListen, kListenRows, 0);
    LoadEngine(m_current);
    // The fresh account: the signed-in user, no password, the site's account.
    ShowText(kUser, block.signedInUser);
    ShowText(kPassword, "");
    ShowText(kAccount, kResetAccount);
    UpdateAutoRecordBox();
}
