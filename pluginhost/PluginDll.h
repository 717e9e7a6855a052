#pragma once
// One loaded plug-in library: its module, its names, its 22 entry points
// bound by name (8 of them required), the host command numbers of its menu
// commands and the command items made for them. A library from the
// archive's list is opened once, its signature checked from that
// descriptor and the checked bytes loaded ("/proc/self/fd/N"), so that
// nothing of an unchecked file runs, its constructors included. The same
// holds for the libraries of its own that its RUNPATH finds beside it
// ("$ORIGIN"): each must carry its own signature and is loaded, checked,
// before the plug-in. Debug
// libraries (named on the command line) are loaded by their path unchecked.
// User-interface thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSignature.h"
#include "platform/Graphics.h"
#include "pluginhost/api/QVPluginApi.h"

// The entry points in the order they are looked up.
enum EPluginEntry : int {
    kEntryGetHumanName,
    kEntryGetUniquePluginID,
    kEntryInitialize,
    kEntryDelete,
    kEntryGetGlobalMessageWindow,
    kEntryCreatePluginWindow,
    kEntryCreatePluginWindowState,
    kEntryFree,
    kEntryPreTranslateMessage,
    kEntryOnIdle,
    kEntryDialogModal,
    kEntryNewViewSession,
    kEntryCloseViewSession,
    kEntryImageNotification,
    kEntryHasImageGroup,
    kEntryWLPresetsFromImage,
    kEntryCancelDialogModal,
    kEntryProcessInput,
    kEntryGetIcon,
    kEntryReleaseIcon,
    kEntryGetLinkedImageCreator,
    kEntryCreatePluginWindowStateEx,
    kEntryHasAcceleratorKey,
    kEntryCount
};
struct SPluginEntryName {
    const char* name;
    bool required;
};
extern const std::array<SPluginEntryName, kEntryCount> kPluginEntryNames;

// The part of a path behind its last "/" (the whole path without one).
std::string PluginFileName(const std::string& path);

struct SPluginMenuPair {
    int32_t pluginCommand = 0;
    int32_t hostCommand = 0;
};

class CPluginDll {
public:
    // Null when the file is not trusted (with the check), cannot be loaded
    // or lacks a required entry point; each refusal is logged.
    static std::unique_ptr<CPluginDll> Load(const std::string& path, bool checkSignature, const signature::STrust& trust);
    ~CPluginDll();
    CPluginDll(const CPluginDll&) = delete;
    CPluginDll& operator=(const CPluginDll&) = delete;

    // QVPluginDelete, then the library goes; the menu entries and command
    // items are the list's to remove first.
    void Unload();

    template <class F>
    F Entry(EPluginEntry entry) const {
        return reinterpret_cast<F>(m_entries[entry]);
    }
    bool Has(EPluginEntry entry) const { return m_entries[entry] != nullptr; }
    HWND GlobalMessageWindow() const;

    void* Module() const { return m_module; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Path() const { return m_path; }
    const std::string& HumanName() const { return m_humanName; }
    const std::string& PluginId() const { return m_pluginId; }
    // The plug-in's icon (QVPluginGetIcon, read once and copied: the handle
    // stays the plug-in's); null when it gives none or no 32-bit bitmap.
    std::shared_ptr<const gfx::CBitmap> IconPicture();

    int32_t m_closeCommand = 0;  // the plug-in's command for 3720
    int m_debug = 0;
    int m_linkedImage = 0;
    std::vector<SPluginMenuPair> m_menuPairs;
    std::vector<int32_t> m_guiActions;  // command numbers of the items made for its commands

private:
    CPluginDll() = default;

    void* m_module = nullptr;
    std::string m_path;
    std::string m_fileName;
    std::string m_humanName;
    std::string m_pluginId;
    std::array<void*, kEntryCount> m_entries{};
    std::shared_ptr<const gfx::CBitmap> m_icon;
    bool m_iconRead = false;
    // A checked plug-in's own libraries (released after it) and the sealed
    // copies it and they were mapped from.
    std::vector<void*> m_ownLibraries;
    std::vector<signature::CCheckedFile> m_checked;
};
