// CQVApp::LaunchUpgrade: the values the upgrade program reads, its check
// and its start.

#include <filesystem>

#include "app/settings/ProfileAccess.h"
#include "app/shell/QVApp.h"
#include "platform/ProcessStart.h"
#include "platform/Registry.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpgradeCaption = "Upgrade";

// The program lies in the plug-ins folder itself: an absolute, normal path
// whose folder is that one.
bool InPluginsFolder(const fs::path& program) {
    if (!program.is_absolute() || program.lexically_normal() != program || !program.has_filename()) return false;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(PluginsFolder(), ec);
    if (ec) return false;
    const fs::path parent = fs::weakly_canonical(program.parent_path(), ec);
    return !ec && parent == folder;
}

}  // namespace

bool CQVApp::LaunchUpgrade() {
    const bool closing = m_closing.load();
    m_upgradeStarted = true;
    // What the upgrade program reads once it runs; a key that cannot be
    // written does not stop the launch.
    if (m_registry && m_profile) {
        m_registry->WriteString(m_profile->UserKey(), "NoRestart", closing ? "y" : "n");
        m_registry->WriteString(m_profile->UserKey(), "QVSFileToOpen",
                                m_pendingLaunchFile.empty() ? "NONE" : m_pendingLaunchFile);
    }
    const fs::path program(m_upgradeProgram);
    std::string refusal;
    std::error_code ec;
    if (m_upgradeProgram.empty() || !fs::is_regular_file(program, ec)) {
        refusal = "The upgrade program is not installed" + (m_upgradeProgram.empty() ? std::string() : ": " + m_upgradeProgram);
    } else if (!InPluginsFolder(program)) {
        refusal = "The upgrade program is not in the plug-ins folder: " + m_upgradeProgram;
    } else {
        const signature::STrust trust =
            m_ownUpgradeTrust ? m_upgradeTrust : signature::SiteTrust(m_folders.GetProgramFolder());
        const signature::CCheckedFile checked = signature::VerifyFileSignature(program, trust);
        if (!checked.Trusted()) {
            refusal = checked.Result() == signature::kUncheckable
                          ? "The upgrade program's signature cannot be checked: " + m_upgradeProgram
                          : "The upgrade program's signature is not trusted: " + m_upgradeProgram;
        } else {
            std::string error;
            if (StartCheckedProgram(checked.Descriptor(), program.string(), {"NULL"}, program.parent_path().string(),
                                    error))
                LogPerfEvent(("upgrade program started: " + m_upgradeProgram).c_str());
            else
                refusal = error;
        }
    }
    if (!refusal.empty()) {
        // Nothing will start the viewer again: it stays, and says why.
        LogPerfEvent(refusal.c_str());
        ShowMessage(kUpgradeCaption, refusal + ".");
        return false;
    }
    if (!closing) PostToMessageWindow(appmsg::kExitViewer, 0, 0);
    return true;
}
