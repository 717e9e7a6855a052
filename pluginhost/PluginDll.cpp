#include "pluginhost/PluginDll.h"

#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/ElfLinks.h"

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
    {"QVPluginHasAcceleratorKey", false},
}};

namespace {

void Log(const std::string& text) { LogPerfEvent(text.c_str()); }

std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

std::string PluginFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// How far a plug-in's own libraries may chain, and how many it may bring.
constexpr int kDeepestLibrary = 8;
constexpr size_t kMostLibraries = 64;

// Loads a checked library and, first, the libraries of its own that its
// RUNPATH finds through "$ORIGIN". Each is checked and mapped from its
// sealed copy, which the loader knows as "/proc/self/fd/N": its own origin
// would be "/proc/self/fd", so the folders are resolved here, against the
// file's real folder, and the dependency is already loaded under its
// SONAME when the loader looks for it.
class CCheckedLoader {
public:
    CCheckedLoader(const signature::STrust& trust, std::vector<signature::CCheckedFile>& kept,
                   std::vector<void*>& libraries)
        : m_trust(trust), m_kept(kept), m_libraries(libraries) {}

    void* Load(const std::filesystem::path& file, const std::string& soname, int depth) {
        signature::CCheckedFile checked = signature::VerifyFileSignature(file, m_trust);
        const std::string what = soname.empty() ? std::string() : "its library " + file.string() + " ";
        if (!checked.Trusted()) {
            m_refusal = what + (checked.Result() == signature::kUncheckable ? "cannot be checked here: no trust files"
                                                                           : "does not verify its signature");
            return nullptr;
        }
        const std::optional<elf::SLinks> links = elf::ReadLinks(checked.Bytes());
        if (!links) return Refuse(what + "is no 64-bit library");
        if (links->machine != elf::HostMachine())
            return Refuse(what + "is built for another machine (" + std::to_string(links->machine) + ")");
        // The loader finds a loaded library by the name the plug-in needs.
        if (!soname.empty() && links->soname != soname)
            return Refuse(what + "names itself \"" + links->soname + "\", not \"" + soname + "\"");
        const std::filesystem::path folder = file.parent_path();
        for (const std::string& needed : links->needed) {
            if (needed.find('/') != std::string::npos) {
                if (needed.find("ORIGIN") != std::string::npos)
                    return Refuse(what + "needs \"" + needed + "\" by a path from its own folder");
                continue;
            }
            const std::filesystem::path own = OwnLibrary(links->searchPath, folder, needed);
            if (own.empty()) continue;  // the loader's own search finds it (a system library)
            std::error_code error;
            const std::filesystem::path key = std::filesystem::weakly_canonical(own, error);
            if (m_seen.count(key)) continue;
            if (depth >= kDeepestLibrary || m_seen.size() >= kMostLibraries)
                return Refuse(what + "brings too many libraries of its own");
            m_seen.insert(key);
            void* library = Load(own, needed, depth + 1);
            if (!library) return nullptr;
            m_libraries.push_back(library);
        }
        void* module = dlopen(checked.ProcPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            return Refuse(what + "loading error: " + (error ? error : "unknown"));
        }
        // Kept open while the module is mapped: the loader knows a module by
        // its path, and a descriptor number reused for the next checked file
        // would name a loaded module and hand that one out instead.
        m_kept.push_back(std::move(checked));
        return module;
    }

    const std::string& Refusal() const { return m_refusal; }

private:
    void* Refuse(std::string text) {
        m_refusal = std::move(text);
        return nullptr;
    }

    // The library's file when its search path finds it in the plug-in's
    // own folders ("$ORIGIN..."); empty when an entry the loader resolves
    // itself comes first and holds it, or none does.
    static std::filesystem::path OwnLibrary(const std::vector<std::string>& searchPath,
                                            const std::filesystem::path& folder, const std::string& name) {
        std::error_code error;
        for (const std::string& entry : searchPath) {
            const std::filesystem::path own = elf::OriginEntry(entry, folder);
            if (own.empty()) {
                if (entry.find('$') == std::string::npos &&
                    std::filesystem::exists(std::filesystem::path(entry) / name, error))
                    return {};
                continue;
            }
            if (std::filesystem::is_regular_file(own / name, error)) return own / name;
        }
        return {};
    }

    const signature::STrust& m_trust;
    std::vector<signature::CCheckedFile>& m_kept;
    std::vector<void*>& m_libraries;
    std::set<std::filesystem::path> m_seen;
    std::string m_refusal;
};

}  // namespace

std::unique_ptr<CPluginDll> CPluginDll::Load(const std::string& path, bool checkSignature,
                                             const signature::STrust& trust) {
    std::unique_ptr<CPluginDll> dll(new CPluginDll());
    dll->m_path = path;
    dll->m_fileName = PluginFileName(path);
    if (checkSignature) {
        CCheckedLoader loader(trust, dll->m_checked, dll->m_ownLibraries);
        dll->m_module = loader.Load(path, std::string(), 0);
        if (!dll->m_module) {
            Log("Plugin: " + path + " not loaded: " + loader.Refusal());
            dll->Unload();
            return nullptr;
        }
    } else {
        // A debug plug-in's own libraries come through its RUNPATH
        // ($ORIGIN/<name>): neither the search path nor the current folder changes.
        dll->m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!dll->m_module) {
            const char* error = dlerror();
            Log("Plugin: " + path + " loading error: " + (error ? error : "unknown"));
            return nullptr;
        }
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
    if (m_module) {
        if (auto remove = Entry<QVPluginDeleteFn>(kEntryDelete)) remove();
        dlclose(m_module);
        m_module = nullptr;
    }
    // Its own libraries after it, the last loaded first.
    for (auto library = m_ownLibraries.rbegin(); library != m_ownLibraries.rend(); ++library) dlclose(*library);
    m_ownLibraries.clear();
    m_checked.clear();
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
