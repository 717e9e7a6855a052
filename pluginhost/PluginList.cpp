/*
 * Keeps the loaded plug-ins in load order and carries the viewer's commands, idle time, keys,
 * notifications and close queries to them. A plug-in enters through Append, which initialises it,
 * and leaves through Unload, which takes away whatever still refers to it before its library goes.
 * Commands and queries reach a plug-in either through an optional entry point or by SendMessage to
 * its windows, so its code runs inside these calls. The linked-image types have a lock of their
 * own because worker threads read them; the rest belongs to the user-interface thread.
 */
#include "pluginhost/PluginList.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <system_error>

#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "platform/HandleTable.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginVolume.h"
#include "settings/LogWriter.h"

namespace fs = std::filesystem;

namespace {

std::atomic<CPluginList*> g_current{nullptr};
// The thread the list was installed on: the user-interface thread.
std::atomic<std::thread::id> g_uiThread{};

// The table lends a number instead of the raw pointer, so that EnableCommandUI can look it up and
// do nothing once DispatchCommand has removed it.
struct SCommandUIRef {
    IPluginCommandUI* ui = nullptr;
};
// Handles of the command-UI objects lent to plug-ins during update requests;
// a handle kept past its request finds nothing.
CHandleTable<SCommandUIRef>& CommandUIHandles() {
    static CHandleTable<SCommandUIRef> table(0x51D0000);
    return table;
}

// The match is case-sensitive and at the very end: in "Viewer (Debug)", 14 characters, the 7 from
// position 7 are compared. The size test comes first because the subtraction is unsigned and would
// wrap for a shorter text.
bool EndsWithDebug(const std::string& text) {
    static const std::string word = "(Debug)";
    return text.size() >= word.size() && text.compare(text.size() - word.size(), word.size(), word) == 0;
}

// Resolves links and dot segments so that two spellings of one file compare equal; when that
// fails, the path is compared as it was given.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

// The three defaults answer from the live containers and may be replaced by the program. The
// active cell is reported only when its plug-in window exists, but the list of cells can hold null
// windows, which its users have to test for.
CPluginList::CPluginList() {
    activeCell = [](SPluginCell& cell) {
        CPluginContainer* active = CPluginContainer::Active();
        if (!active || !active->PluginWindow()) return false;
        cell = SPluginCell{active->PluginId(), active->PluginWindow()};
        return true;
    };
    cells = [] {
        std::vector<SPluginCell> out;
        for (CPluginContainer* container : CPluginContainer::Live())
            out.push_back(SPluginCell{container->PluginId(), container->PluginWindow()});
        return out;
    };
    closeCell = [](HWND window) {
        if (CPluginContainer* container = CPluginContainer::Find(window))
            SendMessage(container->GetSafeHwnd(), kContainerMsgClose, 0, 0);
    };
}

CPluginList::~CPluginList() {
    UnloadAll();
    // The list stays installed while UnloadAll runs, so exports called by a plug-in on its way out
    // still find it. The exchange clears the pointer only if it still names this list; another one
    // installed meanwhile stays.
    CPluginList* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

CPluginList* CPluginList::Current() { return g_current.load(); }
void CPluginList::SetCurrent(CPluginList* list) {
    // Removing the list with null leaves the recorded thread as it was, so PluginApiOnUiThread
    // goes on refusing other threads.
    if (list) g_uiThread = std::this_thread::get_id();
    g_current = list;
}

bool PluginApiOnUiThread(const char* name) {
    const std::thread::id ui = g_uiThread.load();
    // Before a list was ever installed the stored id is the default one, and every thread is let
    // through.
    if (ui == std::thread::id{} || ui == std::this_thread::get_id()) return true;
    // Each function is named once in the log, however often it is called.
    static std::mutex mutex;
    static std::set<std::string> named;
    // Calls from several threads can arrive here at once, and the set is shared by all of them.
    std::lock_guard hold(mutex);
    if (named.insert(name ? name : "").second)
        LogPerfEvent((std::string("Plugin API: ") + (name ? name : "?") + " called outside the user-interface thread").c_str());
    return false;
}

bool CPluginList::CreatePluginList() {
    if (onCreate) onCreate(*this);
    // The archive's plug-in list is requested after the debug plug-ins are
    // loaded; without it the debug plug-ins are all there is.
    LoadDebugPlugins();
    m_menuTree.Rebuild();
    return true;
}

// The plug-in is in the list before its initialise function runs, so exports it calls from there
// can already find it by ID.
CPluginDll* CPluginList::Append(std::unique_ptr<CPluginDll> dll) {
    m_plugins.push_back(std::move(dll));
    CPluginDll* plugin = m_plugins.back().get();
    plugin->Entry<QVPluginInitializeFn>(kEntryInitialize)();
    return plugin;
}

void CPluginList::LoadPlugin(const std::string& path, bool checkSignature) {
    std::unique_ptr<CPluginDll> dll = CPluginDll::Load(path, checkSignature, m_trust);
    if (!dll) return;
    CPluginDll* plugin = Append(std::move(dll));
    plugin->m_linkedImage = 0;
    // Register runs plug-in code and is therefore called before the lock is taken, which covers
    // just the change of the vector. Debug plug-ins go straight to Append and register no type.
    if (std::unique_ptr<CPluginLinkedImageType> type = CPluginLinkedImageType::Register(*plugin)) {
        plugin->m_linkedImage = type->m_typeId;
        std::lock_guard hold(m_linkedTypesLock);
        m_linkedTypes.push_back(std::move(type));
    }
}

// Several types may share one creator text, and all their ids are returned, in order of
// registration. The ids are copied out under the lock, so the result stays usable when the list
// changes afterwards.
std::vector<int> CPluginList::LinkTypesNamed(const std::string& name) const {
    std::vector<int> ids;
    std::lock_guard hold(m_linkedTypesLock);
    for (const auto& type : m_linkedTypes)
        if (type->m_creatorName == name) ids.push_back(type->m_typeId);
    return ids;
}

bool CPluginList::LoadDebugPlugins() {
    bool kept = false;
    for (const std::string& path : m_debugPaths) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        // One library is initialised once: a path already loaded stays as it is.
        const std::string canonical = Canonical(path);
        // Just debug plug-ins are compared; a library that came in through LoadPlugin does not
        // count as loaded here.
        const bool loaded = std::any_of(m_plugins.begin(), m_plugins.end(), [&](const auto& plugin) {
            return plugin->m_debug && Canonical(plugin->Path()) == canonical;
        });
        if (loaded) {
            kept = true;
            continue;
        }
        std::unique_ptr<CPluginDll> dll = CPluginDll::Load(path, false, m_trust);
        if (!dll) continue;
        if (!EndsWithDebug(dll->PluginId()) || !EndsWithDebug(dll->HumanName())) {
            LogPerfEvent(("Plugin: " + path + " is not a debug plug-in: its ID and name do not end in \"(Debug)\"").c_str());
            continue;  // unloaded (QVPluginDelete) as it goes
        }
        // Marked before Append, so the flag is already set while the plug-in initialises, and the
        // next call recognises its path.
        dll->m_debug = 1;
        Append(std::move(dll));
        kept = true;
    }
    return kept;
}

CPluginDll* CPluginList::FindById(const std::string& pluginId) const {
    for (const auto& plugin : m_plugins)
        if (plugin->PluginId() == pluginId) return plugin.get();
    return nullptr;
}

// The caller has already taken the plug-in out of m_plugins, so FindById no longer returns it
// while its windows close. The order matters: tasks, windows, menu nodes, linked type and command
// items all lead to the plug-in and must be gone before the final call unloads its code.
void CPluginList::Unload(std::unique_ptr<CPluginDll> dll) {
    // Tasks run plug-ins' code and name no plug-in: all of them end first.
    EndPluginTasks();
    // Its windows run its code: their containers close before it goes.
    for (CPluginContainer* container : CPluginContainer::Live())
        if (container->PluginId() == dll->PluginId() && container->GetSafeHwnd())
            SendMessage(container->GetSafeHwnd(), kContainerMsgClose, 0, 0);
    m_menuTree.RemovePluginNodes(dll.get());
    // Its linked-image type names it: the type goes with it.
    {
        // LinkTypesNamed may be reading on a worker. The type holds a reference to the plug-in, so
        // it is matched by address and not by name.
        std::lock_guard hold(m_linkedTypesLock);
        std::erase_if(m_linkedTypes, [&](const auto& type) { return &type->Owner() == dll.get(); });
    }
    CCommandManager* manager = m_menuTree.Manager();
    ITQCom* registry = m_menuTree.Registry();
    // Each item is known in three places: the command manager, the extensions group's own id list
    // and the command registry. Manager and registry may each be null, and the other is then still
    // cleaned.
    for (int32_t id : dll->m_guiActions) {
        if (manager) {
            manager->RemoveItem(id);
            if (SToolbarItemContainer* extensions = manager->FindItemGroup(kExtensionsGroup)) {
                auto& ids = extensions->m_itemIds;
                ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            }
        }
        if (Corvane::ICommand* command = registry ? registry->FindById(id) : nullptr) registry->RemoveCommand(command, true);
    }
    dll->m_guiActions.clear();
    dll->Unload();
}

void CPluginList::UnloadByName(const std::string& fileName) {
    auto it = std::find_if(m_plugins.begin(), m_plugins.end(), [&](const auto& p) { return p->FileName() == fileName; });
    if (it == m_plugins.end()) return;
    // Moved out before the erase, since erasing a filled entry would destroy the plug-in without
    // the steps of Unload. Only the first plug-in with this file name goes.
    std::unique_ptr<CPluginDll> dll = std::move(*it);
    m_plugins.erase(it);
    Unload(std::move(dll));
}

void CPluginList::UnloadAll() {
    EndPluginTasks();
    ForgetVolumes();
    ForgetPluginPixelLoans();
    ForgetPluginNewFiles();
    ForgetPluginImageDoneCallbacks();
    m_menuTree.RemovePluginToolbarItems();
    // The front is read anew on each turn and popped before Unload, so no iterator is held while
    // plug-in code runs.
    while (!m_plugins.empty()) {
        std::unique_ptr<CPluginDll> dll = std::move(m_plugins.front());
        m_plugins.pop_front();
        Unload(std::move(dll));
    }
}

void CPluginList::IdleAll() {
    RunEndedPluginImageDoneCallbacks();
    for (const auto& plugin : m_plugins) {
        // The idle message is a substitute for plug-ins without the entry point; one that has it
        // gets no message.
        if (auto idle = plugin->Entry<QVPluginMFCOnIdleFn>(kEntryOnIdle)) idle(0);
        else if (HWND window = plugin->GlobalMessageWindow()) SendMessage(window, kPluginMsgIdle, 0, 0);
    }
}

bool CPluginList::PreTranslateAll(MSG& msg) {
    for (const auto& plugin : m_plugins)
        if (auto pre = plugin->Entry<QVPluginMFCPreTranslateMessageFn>(kEntryPreTranslateMessage); pre && pre(&msg))
            return true;
    return false;
}

bool CPluginList::WindowTakesKey(HWND focus, uint32_t key, bool ctrl, bool alt, bool shift) {
    if (!focus) return false;
    for (CPluginContainer* container : CPluginContainer::Live()) {
        const HWND window = container->PluginWindow();
        // Focus may lie on the plug-in's window or on any window nested in it. The first container
        // that matches decides alone: an unknown plug-in or a missing entry point means the key is
        // not taken.
        if (!window || (focus != window && !IsChild(window, focus))) continue;
        CPluginDll* plugin = FindById(container->PluginId());
        auto takes = plugin ? plugin->Entry<QVPluginHasAcceleratorKeyFn>(kEntryHasAcceleratorKey) : nullptr;
        return takes && takes(key, ctrl ? 1 : 0, alt ? 1 : 0, shift ? 1 : 0) != 0;
    }
    return false;
}

// Finds the owner, then asks the active cell's window if it is the owner's, and the owner's global
// window when that answers 0. For example, host command 2000005 paired with plug-in command 7 is
// sent as request {7, code, 0}. The result is 1 as soon as an owner is found, even if no window
// answered.
int CPluginList::DispatchCommand(int32_t command, int32_t code, IPluginCommandUI* commandUI, void* handlerInfo) {
    SPluginCell cell;
    CPluginDll* cellPlugin = nullptr;
    if (activeCell && activeCell(cell)) cellPlugin = FindById(cell.pluginId);
    CPluginDll* owner = nullptr;
    int32_t pluginCommand = 0;
    // The close command has no menu pair; it goes to the plug-in of the active cell, translated to
    // that plug-in's own number.
    if (cellPlugin && command == kCommandDeletePluginWindow) {
        owner = cellPlugin;
        pluginCommand = cellPlugin->m_closeCommand;
    } else if (command >= 2000000 && command <= 2999999) {
        for (const auto& plugin : m_plugins) {
            for (const SPluginMenuPair& pair : plugin->m_menuPairs)
                if (pair.hostCommand == command) {
                    owner = plugin.get();
                    pluginCommand = pair.pluginCommand;
                    break;
                }
            if (owner) break;
        }
    }
    if (!owner) return 0;
    SPluginCommandRequest request{pluginCommand, code, 0};
    SPluginCommandTarget target;
    target.handlerInfo = handlerInfo;
    uintptr_t handle = 0;
    if (commandUI) {
        handle = CommandUIHandles().Add(std::make_shared<SCommandUIRef>(SCommandUIRef{commandUI}));
        target.commandUI = reinterpret_cast<void*>(handle);
    }
    // Both structures live on this stack frame, which is enough because SendMessage returns only
    // after the window has handled the message. The plug-in answers by setting bits in
    // request.reply.
    const WPARAM wParam = reinterpret_cast<WPARAM>(&request);
    const LPARAM lParam = reinterpret_cast<LPARAM>(&target);
    LRESULT answer = 0;
    if (cellPlugin == owner && cell.window && IsWindow(cell.window)) answer = SendMessage(cell.window, kPluginMsgCommand, wParam, lParam);
    if (answer == 0)
        if (HWND global = owner->GlobalMessageWindow()) SendMessage(global, kPluginMsgCommand, wParam, lParam);
    if (handle) CommandUIHandles().Remove(handle);
    // State is applied for update requests alone, and not when the plug-in reports it has handled
    // the request itself. A reply of 0 disables and unchecks the item; checked wins over
    // indeterminate when both bits are set.
    if (!(request.reply & kPluginReplyHandled) && code == -1 && commandUI) {
        commandUI->Enable((request.reply & kPluginReplyEnabled) != 0);
        commandUI->SetCheck((request.reply & kPluginReplyChecked) ? 1 : (request.reply & kPluginReplyIndeterminate) ? 2 : 0);
    }
    return 1;
}

void CPluginList::EnableCommandUI(void* handle, bool enable) {
    if (auto ref = CommandUIHandles().Get(reinterpret_cast<uintptr_t>(handle)); ref && ref->ui) ref->ui->Enable(enable);
}

void CPluginList::BroadcastRefresh(int32_t value) { BroadcastSwitch(kPluginNotifyOrientationLabels, value); }

void CPluginList::BroadcastSwitch(WPARAM code, int32_t value) {
    for (const auto& plugin : m_plugins) {
        HWND window = plugin->GlobalMessageWindow();
        if (!window) continue;
        // A fresh record for each plug-in, so that nothing one of them writes into it reaches the
        // next.
        SPluginSwitchRecord record;
        record.value = value;
        SendMessage(window, kPluginMsgNotify, code, reinterpret_cast<LPARAM>(&record));
    }
}

void CPluginList::NewViewSession(const std::string& viewSessionId) {
    for (const auto& plugin : m_plugins)
        if (auto call = plugin->Entry<QVPluginNewViewSessionFn>(kEntryNewViewSession)) call(viewSessionId.c_str());
}

void CPluginList::CloseViewSession(const std::string& viewSessionId) {
    // Handles, pixel loans and waiting callbacks are dropped first; when the plug-ins hear of the
    // close, they can no longer reach the document through them.
    ForgetPluginDicomHandles();
    ForgetPluginPixelLoans();
    ForgetPluginImageDoneCallbacks();
    for (const auto& plugin : m_plugins)
        if (auto call = plugin->Entry<QVPluginCloseViewSessionFn>(kEntryCloseViewSession)) call(viewSessionId.c_str());
}

void CPluginList::ImageNotification(const std::string& imageId) {
    for (const auto& plugin : m_plugins)
        if (auto call = plugin->Entry<QVPluginImageNotificationFn>(kEntryImageNotification)) call(imageId.c_str());
}

// Only an answer of exactly 1 counts as busy. A null or destroyed window is not busy.
bool CPluginList::AnswersBusy(HWND window) const {
    return window && IsWindow(window) && SendMessage(window, kPluginMsgBusy, 0, 0) == 1;
}

// Stops at the first busy answer and closes nothing.
bool CPluginList::CanClose() {
    if (cells)
        for (const SPluginCell& cell : cells())
            if (AnswersBusy(cell.window)) return false;
    for (const auto& plugin : m_plugins)
        if (AnswersBusy(plugin->GlobalMessageWindow())) return false;
    return true;
}

// Unlike CanClose, this also closes the cells that use the study, and a busy answer does not end
// the loop: each affected cell is still closed. False therefore means something was busy, not that
// nothing was changed.
bool CPluginList::CanCloseStudy(CDcvStudy* study) {
    if (!study) return true;
    // Whether the plug-in uses an image of the series (a plug-in that cannot
    // say uses all).
    auto usesSeries = [](const CPluginDll& plugin, CDcvGroup& group) {
        auto has = plugin.Entry<QVPluginHasImageGroupFn>(kEntryHasImageGroup);
        const int32_t count = group.GetImageCount();
        for (int32_t i = 0; i < count; ++i) {
            CDcvImage* image = group.GetImage(i);
            if (!image) continue;
            // A series without a single image counts as unused, even for a plug-in lacking the
            // entry point.
            if (!has || has(image->GetImageId().c_str())) return true;
        }
        return false;
    };
    const std::vector<CDcvGroup*> groups = study->Groups();
    bool busy = false;
    if (cells)
        for (const SPluginCell& cell : cells()) {
            CPluginDll* plugin = FindById(cell.pluginId);
            if (!plugin || !cell.window || !IsWindow(cell.window)) continue;
            for (CDcvGroup* group : groups)
                if (group && usesSeries(*plugin, *group)) {
                    // The window has to be asked before it is closed; afterwards it would count as
                    // not busy.
                    if (AnswersBusy(cell.window)) busy = true;
                    if (closeCell) closeCell(cell.window);
                    break;
                }
        }
    for (const auto& plugin : m_plugins)
        for (CDcvGroup* group : groups)
            if (group && usesSeries(*plugin, *group)) {
                if (AnswersBusy(plugin->GlobalMessageWindow())) busy = true;
                break;
            }
    return !busy;
}
