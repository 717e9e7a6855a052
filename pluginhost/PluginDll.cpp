#include "pluginhost/PluginDll.h"

#include <dlfcn.h>

#include "pluginhost/PluginLinkedImageType.h"
#include "settings/LogWriter.h"

const std::array<SPluginEntryName, kEntryCount> kPluginEntryNames{{
    {"QVPluginGetHumanName", true},
    {"QVPluginGetUniquePluginID", true},
    {"QVPluginInitialize", true},
    {"QVPluginDelete", true},
    {"QVPluginGetGlobalMessageWindow", true},
    {"QVPluginCreatePluginWindow", true},
    {"QVPluginCreatePluginWindowState", true},
    {"QVPluginFree", true},
    {"QVPluginMFCPreTranslateMessage", false},
    {"QVPluginMFCOnIdle", false},
    {"QVPluginMFCDialogModal", false},
    {"QVPluginNewViewSession", false},
    {"QVPluginCloseViewSession", false},
    {"QVPluginImageNotification", false},
    {"QVPluginHasImageGroup", false},
    {"QVPluginWLPresetsFromImage", false},
    {"QVPluginMFCCancelDialogModal", false},
    {"QVPluginProcessInput", false},
    {"QVPluginGetIcon", false},
    {"QVPluginReleaseIcon", false},
    {"QVGetLinkedImageCreator", false},
    {"QVPluginCreatePluginWindowStateEx", false},
}};

namespace {

void Log(const std::string& text) { LogPerfEvent(text.c_str()); }

std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

std::string PluginFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<CPluginDll> CPluginDll::Load(const std::string& path, bool checkSignature,
                                             const signature::STrust& trust) {
    // The checked bytes stay open until the loader has mapped them.
    signature::CCheckedFile checked;
    std::string loadPath = path;
    if (checkSignature) {
        checked = signature::VerifyFileSignature(path, trust);
        if (!checked.Trusted()) {
            Log("Plugin: " + path + " not loaded: " +
                (checked.Result() == signature::kUncheckable ? "its signature cannot be checked here"
                                                             : "its signature does not verify"));
            return nullptr;
        }
        loadPath = checked.ProcPath().string();
    }
    std::unique_ptr<CPluginDll> dll(new CPluginDll());
    dll->m_path = path;
    dll->m_fileName = PluginFileName(path);
    // Its own libraries come through its RUNPATH ($ORIGIN/<name>): neither
    // the search path nor the current folder changes.
    dll->m_module = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dll->m_module) {
        const char* error = dlerror();
        Log("Plugin: " + path + " loading error: " + (error ? error : "unknown"));
        return nullptr;
    }
    std::string missing;
    for (int i = 0; i < kEntryCount; ++i) {
        dll->m_entries[i] = dlsym(dll->m_module, kPluginEntryNames[i].name);
        if (!dll->m_entries[i] && kPluginEntryNames[i].required)
            missing += (missing.empty() ? "" : ", ") + std::string(kPluginEntryNames[i].name);
    }
    if (!missing.empty()) {
        Log("Plugin: " + path + " refused: it does not export " + missing);
        dll->Unload();
        return nullptr;
    }
    dll->m_humanName = CopyText(dll->Entry<QVPluginGetHumanNameFn>(kEntryGetHumanName)());
    dll->m_pluginId = CopyText(dll->Entry<QVPluginGetUniquePluginIDFn>(kEntryGetUniquePluginID)());
    return dll;
}

CPluginDll::~CPluginDll() { Unload(); }

void CPluginDll::Unload() {
    if (!m_module) return;
    if (auto remove = Entry<QVPluginDeleteFn>(kEntryDelete)) remove();
    dlclose(m_module);
    m_module = nullptr;
    m_entries.fill(nullptr);
    m_icon.reset();
    m_iconRead = false;
}

std::shared_ptr<const gfx::CBitmap> CPluginDll::IconPicture() {
    if (m_iconRead || !m_module) return m_icon;
    m_iconRead = true;
    auto getIcon = Entry<QVPluginGetIconFn>(kEntryGetIcon);
    const std::unique_ptr<CPluginIconPicture> picture =
        getIcon ? CPluginIconPicture::FromBitmap(static_cast<HBITMAP>(getIcon())) : nullptr;
    if (picture) m_icon = picture->ToBitmap();
    return m_icon;
}

HWND CPluginDll::GlobalMessageWindow() const {
    auto get = Entry<QVPluginGetGlobalMessageWindowFn>(kEntryGetGlobalMessageWindow);
    return get ? get() : nullptr;
}
