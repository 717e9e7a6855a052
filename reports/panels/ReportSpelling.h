#pragma once
// The report panel's spelling: made once per panel when the panel is made,
// it prepares the spelling module the first time in a run that it can
// (a waiting copy swapped in, a lost one restored), reads the module's signed
// dictionaries and lists (the system's dictionaries when the module has
// none), and tells the reader once per run that a waiting copy needs a
// restart. The report frame's "Spell checker" command (2000) is on while
// the panel has its checker, and runs CheckPage on the panel's page.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"
#include "reports/panels/SpellCheck.h"
#include "reports/panels/SpellChecker.h"
#include "reports/panels/SpellModule.h"

class IToolbarMetrics;

namespace spell {

class CSpellCheckWnd;

// What the spelling needs of the program; shared by every report panel of
// the run, it keeps the run's state.
class CSpellingRun : public ISpellModuleHost {
public:
    struct SPlaces {
        std::filesystem::path dataFolder;                    // the module lives below it
        signature::STrust trust;                             // the plug-in tools' trust store
        std::filesystem::path systemDictionaries = "/usr/share/hunspell";
    };
    explicit CSpellingRun(SPlaces places) : m_places(std::move(places)) {}

    // String 41701 with the application's name, under the caption 41700.
    std::function<void(const std::string& caption, const std::string& text)> showNotice;
    // A message of the swap (ESpellModuleMessage) under the caption 42032.
    std::function<void(int id)> showModuleMessage;
    // A copy or file not taken, said once per file and run.
    std::function<void(const std::string& text)> log;
    // The downloaded version values become the installed ones.
    std::function<void()> takeDownloadedVersion;
    std::string applicationName = "qvstation";

    // The checker of a new panel (null when no dictionary can be had).
    std::unique_ptr<CSpellChecker> MakeChecker();
    bool Registered() const { return m_registered; }
    int NoticesShown() const { return m_noticesShown; }

    // ISpellModuleHost
    void ShowModuleMessage(int id) override;
    void RefuseCopy(const std::filesystem::path& folder, const std::string& why) override;
    void TakeDownloadedVersion() override;

private:
    SPlaces m_places;
    bool m_registered = false;
    int m_noticesShown = 0;
    std::vector<std::string> m_refused;
};

// The texts of the notice and of the swap's messages.
std::string SpellModuleMessageText(int id);
inline constexpr const char* kUpgradeCaption = "Spellex Upgrade";
inline constexpr const char* kUpgradeErrorCaption = "Spellex upgrade error";

// A report panel's part: its checker and the check that runs on its page.
class CReportSpelling {
public:
    explicit CReportSpelling(CSpellingRun& run);
    ~CReportSpelling();

    // At the end of the panel's creation; once per panel.
    void CreateSpellChecker();
    // Command 2000 is on while this holds.
    bool HasChecker() const { return m_checker != nullptr; }
    CSpellChecker* Checker() { return m_checker.get(); }
    // Checks the page's report texts with the "Spell checker" window over
    // `owner`; false (nothing shown) without a checker, while a check runs,
    // or when the page has nothing to fix.
    bool CheckPage(ISpellPage& page, HWND owner, IToolbarMetrics* metrics);
    // One field only, as the report frame's field walk asks.
    bool CheckField(ISpellPage& page, const std::string& field, HWND owner, IToolbarMetrics* metrics);
    bool Checking() const;
    CSpellCheckWnd* Window() { return m_window.get(); }
    // Ends a running check as Cancel does.
    void Cancel();

private:
    bool Show(HWND owner, IToolbarMetrics* metrics);

    CSpellingRun& m_run;
    bool m_created = false;
    std::unique_ptr<CSpellChecker> m_checker;
    std::unique_ptr<CPageSpellCheck> m_check;
    std::unique_ptr<CSpellCheckWnd> m_window;
};

}  // namespace spell
