/*
 * Gives a report panel its spell checker and runs one check at a time on its page. A CSpellingRun,
 * shared by the run's panels, prepares the module and builds a checker for each panel.
 * CReportSpelling calls it once through CreateSpellChecker; CheckPage and CheckField then start a
 * check and hand it to Show, which opens the window over it. The window refers to the check and
 * the check to the checker, so they are replaced and destroyed in that order.
 */
#include "reports/panels/ReportSpelling.h"

#include <algorithm>

#include "platform/MessageQueue.h"
#include "reports/panels/SpellCheckWnd.h"

namespace spell {

std::string SpellModuleMessageText(int id) {
    switch (id) {
        case kOldNotDeleted:
            return "Failed to delete previous Spellex version backup.\n(Could not delete subdirectory "
                   "'Spellex_Old'.)\n";
        case kOldNotCreated:
            return "Failed to backup previous Spellex version.\n(Could not create subdirectory 'Spellex_Old'.)\n";
        case kNewNotRenamed: return "Failed to upgrade Spellex.\n(Could not rename subdirectory 'Spellex_New'.)\n";
        case kModuleMissing: return "Spellex directory missing.\nAttempting to restore previous version...\n";
        case kOldRestored: return "Restored previous version of Spellex.\n";
        case kOldNotRestored: return "Failed to restore previous version.\n";
        default: return {};
    }
}

void CSpellingRun::ShowModuleMessage(int id) {
    if (showModuleMessage) showModuleMessage(id);
}

void CSpellingRun::RefuseCopy(const std::filesystem::path& folder, const std::string& why) {
    const std::string text = "Spelling module: " + folder.string() + " is not taken (" + why + ")";
    // Compared by the whole text, so the same folder refused for another reason is logged again.
    if (std::find(m_refused.begin(), m_refused.end(), text) != m_refused.end()) return;
    m_refused.push_back(text);
    if (log) log(text);
}

void CSpellingRun::TakeDownloadedVersion() {
    if (takeDownloadedVersion) takeDownloadedVersion();
}

std::unique_ptr<CSpellChecker> CSpellingRun::MakeChecker() {
    // A failed preparation is tried again at the next panel; a success holds
    // for the rest of the run.
    if (!m_registered) m_registered = PrepareSpellModule(m_places.dataFolder, m_places.trust, *this);
    SModuleFiles files;
    if (m_registered) files = TakeModuleFiles(SpellModuleFolder(m_places.dataFolder), m_places.trust, *this);
    // Reached both when the module could not be prepared and when it came without dictionaries;
    // only the dictionaries are replaced, the other lists in files stay.
    if (files.dictionaries.empty()) {
        // The module's lists still serve over the system's dictionaries.
        SModuleFiles system = SystemDictionaries({"en_US"}, m_places.systemDictionaries);
        files.dictionaries = std::move(system.dictionaries);
    }
    auto checker = std::make_unique<CSpellChecker>();
    if (!checker->Load(files)) checker.reset();
    // Asked even when Load failed and the checker is null, since the waiting copy is independent
    // of it. The count is raised before the callback is tested, so a run without showNotice counts
    // its notice too.
    if (IsSpellModuleUpdatePending(m_places.dataFolder) && m_noticesShown == 0) {
        ++m_noticesShown;
        if (showNotice)
            showNotice(kUpgradeCaption, "    " + applicationName + " needs to be restarted\n    for changes to take effect.");
    }
    return checker;
}

CReportSpelling::CReportSpelling(CSpellingRun& run) : m_run(run) {}

CReportSpelling::~CReportSpelling() {
    m_window.reset();
    m_check.reset();
}

void CReportSpelling::CreateSpellChecker() {
    if (m_created) return;
    // Set before the attempt, so a panel whose checker came back null does not try again.
    m_created = true;
    m_checker = m_run.MakeChecker();
}

bool CReportSpelling::Checking() const { return m_check && m_check->Running(); }

bool CReportSpelling::Show(HWND owner, IToolbarMetrics* metrics) {
    // The start has already run: a check that is no longer running here found nothing to stop at,
    // and no window is made.
    if (!m_check->Running()) {
        m_check.reset();
        return false;
    }
    m_window = std::make_unique<CSpellCheckWnd>(metrics, *m_check);
    CPageSpellCheck* check = m_check.get();
    CSpellCheckWnd* window = m_window.get();
    // The listener holds a plain pointer to the window, so the check must not report anything
    // after the window is gone; the failure path below cancels the check first.
    check->SetListener([window] { window->Refresh(); });
    if (!m_window->Create(owner)) {
        check->Cancel();
        m_window.reset();
        m_check.reset();
        return false;
    }
    ShowWindow(m_window->GetSafeHwnd(), SW_SHOW);
    return true;
}

bool CReportSpelling::CheckPage(ISpellPage& page, HWND owner, IToolbarMetrics* metrics) {
    if (!m_checker || Checking()) return false;
    // The window of the last check still refers to that check, so it goes before m_check is
    // replaced.
    m_window.reset();
    m_check = std::make_unique<CPageSpellCheck>(page, *m_checker);
    m_check->Start();
    return Show(owner, metrics);
}

bool CReportSpelling::CheckField(ISpellPage& page, const std::string& field, HWND owner, IToolbarMetrics* metrics) {
    if (!m_checker || Checking()) return false;
    m_window.reset();
    m_check = std::make_unique<CPageSpellCheck>(page, *m_checker);
    m_check->StartField(field);
    return Show(owner, metrics);
}

void CReportSpelling::Cancel() {
    if (m_check) m_check->Cancel();
}

}  // namespace spell
