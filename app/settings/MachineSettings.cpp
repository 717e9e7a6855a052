/*
 * Applies changed machine settings from the tree to the running program: cache, monitors and main
 * frames, thumbnails, icon sizes, prefetch and speech engines. LoadLocalSettings runs the steps in
 * a fixed order, and most of them act only on paths the tree marks as dirty. The marks are shared
 * by all steps and cleared once at the end. Results pass on between steps: a changed DPI or
 * thumbnail setting leads the size step to refresh the frames. What lies outside the frames, the
 * profile and the speech object is reached through the hooks.
 */
#include "app/settings/MachineSettings.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/frames/MainFrames.h"
#include "app/settings/ProfileAccess.h"
#include "app/settings/ProfileLoader.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"

namespace {

std::string Format(const char* pattern, int n) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, n);
    return buffer;
}

constexpr unsigned long long kSettingsSizeBits = 1ull << 28, kSettingsThumbnailBit = 1ull << 1;

}  // namespace

// A size of 16 gives 24 and 100 gives 64.
int ClampBaseIconSize(int size) { return std::clamp(size, 24, 64); }

// Without hooks the object's own m_noHooks stands in, so the methods call m_hooks without a null
// check.
CMachineSettings::CMachineSettings(CMainFrames& frames, IPropertyManager& tree, CProfileAccess& profile,
                                   ILocalSettingsHooks* hooks)
    : m_frames(frames), m_tree(tree), m_profile(profile), m_hooks(hooks ? hooks : &m_noHooks) {}

bool CMachineSettings::Changed(const char* path) { return m_tree.IsDirty(path); }

// The fallback counts only for a missing value; a stored 0 is returned as 0.
int CMachineSettings::ReadInt(const std::string& path, int fallback) {
    int32_t v = fallback;
    return m_tree.GetInt(path, v, false) ? v : fallback;
}

// Runs between BeginBatch and EndBatch of the hooks. The master is settled before the monitors,
// because the master's monitor is always enabled, and the sizes come after both steps whose
// results they take.
void CMachineSettings::LoadLocalSettings(bool afterSettingsWindow) {
    m_hooks->BeginBatch();

    // Cache.
    if (Changed("Local/Cache")) {
        // One changed cache value sends all three, as the hook takes them together.
        if (Changed("Local/Cache/Path") || Changed("Local/Cache/Size") || Changed("Local/Cache/SafetySize")) {
            std::string path;
            m_tree.GetString("Local/Cache/Path", path, false);
            m_hooks->ApplyCacheSettings(path, ReadInt("Local/Cache/Size", 0), ReadInt("Local/Cache/SafetySize", 0));
        }
        m_hooks->StoreCacheSetup();
    }

    ApplyMaster();
    const bool dpiChanged = ApplyMonitors();
    const bool thumbnailChange = ApplyThumbnails();
    if (Changed("Settings/MeasureCM")) m_hooks->RefreshImageViewItems();
    ApplyUiSize(dpiChanged, thumbnailChange);
#ifndef QV_DISC
    ApplyPrefetch();
#endif
    ApplySpeech();

    m_hooks->EndBatch();
    if (afterSettingsWindow) m_hooks->WriteUserProfile();
    // Comes last, since each step above asks for the dirty marks; cleared earlier, the later steps
    // would see no change. Left set, the next call would apply the same changes again.
    m_tree.ClearDirty("");
}

// Moves the master marks to the chosen monitor's record, but makes and removes no frame;
// ApplyMonitors does that afterwards. The number written to the profile counts from 1, while the
// records count from 0.
void CMachineSettings::ApplyMaster() {
    const int count = m_frames.MonitorCount();
    int primary = ReadInt("Local/Frames/Primary", 1);
    if (Changed("Local/Frames/Primary")) {
        // Above the monitor count: the last; 0 or less: the first.
        primary = std::clamp(primary, 1, std::max(1, count));
        const auto& records = m_frames.Records();
        const int index = primary - 1;
        if (index < static_cast<int>(records.size()) && records[static_cast<size_t>(index)]->monitor &&
            !records[static_cast<size_t>(index)]->monitor->master) {
            // The old master loses its marks before the new one gets them, so that two records are
            // never marked at once.
            if (CMainFrmInfo* old = m_frames.MasterRecord()) {
                if (old->monitor) old->monitor->master = 0;
                old->primary = 0;
            }
            CMainFrmInfo& now = *records[static_cast<size_t>(index)];
            now.monitor->master = 1;
            now.primary = 1;
            m_frames.SetMasterIndex(index);
        }
    }
    m_profile.WriteProfileInt("Frames", "Primary", static_cast<uint32_t>(primary));
}

// Works in two passes. The first takes over each monitor's settings, gives the records their new
// numbers and only notes which frames come or go. The second makes and destroys the frames, when
// all the numbers are known. Returns whether a DPI path was dirty, for ApplyUiSize.
bool CMachineSettings::ApplyMonitors() {
    bool dpiChanged = false, framesChanged = false;
    // The frames to make (true) and to destroy, in the records' order.
    std::vector<std::pair<CMainFrmInfo*, bool>> changes;
    const auto& monitors = m_frames.Monitors();
    const auto& records = m_frames.Records();
    int enabledSoFar = 0;
    for (size_t k = 0; k < monitors.size(); ++k) {
        CMonitorInfo& m = *monitors[k];
        const int n = static_cast<int>(k) + 1;

        const std::string dpiPath = Format("Local/Monitor/Monitor%d/Dpi", n);
        dpiChanged = dpiChanged || m_tree.IsDirty(dpiPath);
        const std::string dpiEntry = Format("Monitor%dDPI", n);
        // Only a DPI the user set is kept in the profile. Without one the profile entry is deleted
        // and the monitor's own values apply again, which may differ in X and Y.
        if (m_tree.HasUserValues(dpiPath)) {
            const int dpi = ReadInt(dpiPath, -1);
            m_profile.WriteProfileInt("Monitor", dpiEntry, static_cast<uint32_t>(dpi));
            m.effectiveDpiX = m.effectiveDpiY = ClampDpi(dpi);
        } else {
            m_profile.Store().DeleteValue(m_profile.UserKey() + "\\Monitor", dpiEntry);
            m.effectiveDpiX = m.dpiX;
            m.effectiveDpiY = m.dpiY;
        }

        const std::string enabledPath = Format("Local/Frames/Frame%d/Enabled", n);
        // A missing value means enabled, and the master monitor stays enabled whatever the setting
        // says.
        const bool enabled = ReadInt(enabledPath, 1) != 0 || m.master;
        m.disabled = enabled ? 0 : 1;
        m_profile.WriteProfileInt("Frames", Format("Frame%dEnabled", n), enabled ? 1 : 0);

        CMainFrmInfo* record = m.frameInfo;
        // A monitor without a record of its own takes the one at the same index, if there is one.
        if (!record && k < records.size()) record = records[k].get();
        const std::string thumbPath = Format("Local/Frames/Frame%d/Thumbnails", n);
        const int thumbs = ReadInt(thumbPath, 1);
        m_profile.WriteProfileInt("Frames", Format("Frame%dThumbnails", n), static_cast<uint32_t>(thumbs));
        if (record) {
            record->thumbnails = thumbs;
            if (m_tree.IsDirty(thumbPath) && record->frame) m_hooks->SetFrameThumbnails(record->frame, thumbs != 0);
            // Enabled frames are numbered without gaps: with the second of three monitors
            // disabled, the records get 0, -1 and 1.
            record->number = m.disabled ? -1 : enabledSoFar++;
            if (m_tree.IsDirty(enabledPath)) {
                framesChanged = true;
                changes.emplace_back(record, !m.disabled);
            }
        }
    }
    // A frame made in front of frames already shown moves them one place
    // up, one that goes moves them down: the focus order's digits follow.
    // Taken in the records' order, each frame comes or goes at the place it
    // has among the frames shown then, and ends at its new number.
    const auto make = [this](CMainFrmInfo& record) {
        // A record that already has a frame holds its place, so no other frame is moved.
        if (record.frame) {
            m_frames.CreateMainFrame(record, record.number, false);
            return;
        }
        // The frames from this place on move up before the new one is made. If making it fails,
        // the second call, which starts one place higher, moves them back.
        const int place = m_frames.ShownPlace(record);
        m_frames.Hooks().MainFramesMoved(place, 1);
        if (!m_frames.CreateMainFrame(record, record.number, false)) m_frames.Hooks().MainFramesMoved(place + 1, -1);
    };
    // The master frame goes only after the master moved on.
    std::vector<CMainFrmInfo*> afterMaster;
    for (const auto& [record, made] : changes) {
        if (made) make(*record);
        else if (record->frame && record->frame == m_frames.MasterFrame()) afterMaster.push_back(record);
        else m_frames.DestroyMainFrame(*record, true);
    }
    // The master monitor's frame leads; a master monitor always has one.
    if (CMainFrmInfo* master = m_frames.MasterRecord(); master && m_frames.MasterFrame()) {
        // The new master needs a frame before the lead can pass to it, even if its own enabled
        // setting did not change.
        if (!master->frame) make(*master);
        if (master->frame && master->frame != m_frames.MasterFrame()) {
            m_frames.SetMasterFrame(m_frames.MasterIndex(), -1);
            m_frames.SetActiveFrame(master->frame);
        }
    }
    // By now the lead has been passed on, so the former master's frame can go.
    for (CMainFrmInfo* record : afterMaster) m_frames.DestroyMainFrame(*record, true);
    if (framesChanged) m_frames.Hooks().FramesChanged();
    return dpiChanged;
}

// Returns true when a thumbnail setting other than the scrollbar tip changed, which makes
// ApplyUiSize update the thumbnail frames. The tip is read on every call, before the early return.
bool CMachineSettings::ApplyThumbnails() {
    thumbnails.scrollbarTip = ReadInt("Frame/Thumbnail/ScrollbarTip", 0) != 0 ? 1 : 0;
    const char* keys[] = {"Frame/Thumbnail/Layout",         "Frame/Thumbnail/Width",
                          "Frame/Thumbnail/ShowHeader",     "Frame/Thumbnail/ShowFooter",
                          "Frame/Thumbnail/ShowTopInfo",    "Frame/Thumbnail/ShowBottomInfo",
                          "Frame/Thumbnail/ParallelImageNum", "Frame/Thumbnail/ImageSize"};
    if (std::none_of(std::begin(keys), std::end(keys), [this](const char* k) { return Changed(k); })) return false;
    const int layout = ReadInt("Frame/Thumbnail/Layout", 0), width = ReadInt("Frame/Thumbnail/Width", 0);
    thumbnails.showHeader = ReadInt("Frame/Thumbnail/ShowHeader", 0);
    thumbnails.showFooter = ReadInt("Frame/Thumbnail/ShowFooter", 0);
    thumbnails.showTopInfo = ReadInt("Frame/Thumbnail/ShowTopInfo", 0);
    thumbnails.showBottomInfo = ReadInt("Frame/Thumbnail/ShowBottomInfo", 0);
    thumbnails.parallelImages = ReadInt("Frame/Thumbnail/ParallelImageNum", 0);
    // The factor has to be set before the unit sizes are applied again, as they are worked out
    // with it.
    if (Changed("Frame/Thumbnail/ImageSize")) {
        SToolbarFactors f = GetToolbarFactors();
        f.thumbnail = ThumbnailFactorFromSetting(ReadInt("Frame/Thumbnail/ImageSize", kDefaultThumbnailImageSize));
        SetToolbarFactors(f);
        m_frames.ReapplyUnitSizes();
    }
    m_hooks->SetThumbnailMode(layout, width);
    return true;
}

// Refreshes sizes from the widest effect to the narrowest: a new base size or DPI reaches the
// frames, the cells, the thumbnails and the drag areas, while a changed overlay size leaves the
// frames' placing alone.
void CMachineSettings::ApplyUiSize(bool dpiChanged, bool thumbnailChange) {
    const int base = ClampBaseIconSize(ReadInt("Frame/BaseIconSize", 32));
    m_profile.WriteProfileInt("Frames", "FrameBaseSize", static_cast<uint32_t>(base));
    bool sizeChanged = false;
    // The base size is compared with the one in use, not by its dirty mark, so a value clamped to
    // the same size causes no work.
    if (base != m_frames.BaseSize() || dpiChanged) {
        m_frames.SetBaseSize(base);
        m_frames.ApplyUnitSizes(true);
        for (const auto& record : m_frames.Records())
            if (record->frame && record->monitor)
                m_frames.Factory().FramePlaced(record->frame, record->workRect, record->monitor->effectiveDpiX,
                                               record->monitor->metrics.get());
        m_hooks->UiSizeChanged();
        // New frame sizes also change the thumbnails, so both later blocks run even if their own
        // settings are unchanged.
        sizeChanged = thumbnailChange = true;
    }
    const bool overlayChanged = Changed("Frame/OverlayIconSize");
    if (sizeChanged || overlayChanged) {
        // The overlay factor goes in first, so that the sizes applied below already use it.
        if (overlayChanged) {
            SToolbarFactors f = GetToolbarFactors();
            f.overlayIcon = OverlayIconFactorFromSetting(ReadInt("Frame/OverlayIconSize", 0));
            SetToolbarFactors(f);
        }
        m_frames.ReapplyUnitSizes();
        m_hooks->RefreshCellsAndThumbnails();
        m_hooks->ApplySettingsChange(kSettingsSizeBits);
    }
    if (thumbnailChange) {
        m_hooks->UpdateThumbnailFrames();
        m_hooks->ApplySettingsChange(kSettingsThumbnailBit);
    }
    if (Changed("Frame/DragAreaSize") || sizeChanged || overlayChanged) m_hooks->RefreshDragAreas();
}

// Copies only changed values into the prefetch record, and stores the record once, before prefetch
// is started or cancelled.
void CMachineSettings::ApplyPrefetch() {
    bool any = false;
    const std::pair<const char*, int*> ints[] = {{"Local/Prefetch/CycleTime", &prefetch.cycleTime},
                                                 {"Local/Prefetch/StandBy", &prefetch.standBy},
                                                 {"Local/Prefetch/Enable", &prefetch.enable},
                                                 {"Local/Prefetch/Intensity", &prefetch.intensity}};
    for (const auto& [key, member] : ints) {
        if (!Changed(key)) continue;
        *member = ReadInt(key, *member);
        any = true;
    }
    if (Changed("Local/Prefetch/Server")) {
        any = true;
        std::string text, error;
        m_tree.GetString("Local/Prefetch/Server", text, false);
        if (ParsePrefetchServer(text, prefetch.server, error)) {
            // A server text that parses is written back in the form FormatPrefetchServer gives it.
            m_tree.SetString("Local/Prefetch/Server", FormatPrefetchServer(prefetch.server), false);
        } else {
            // The user's text stays for correcting; the server in use stays too.
            m_hooks->LogWarning("prefetch server \"" + text + "\" not applied: " + error);
        }
    }
    if (any) m_hooks->StorePrefetchSetup();
    if (Changed("Local/Prefetch/Enable")) {
        if (prefetch.enable) m_hooks->StartPrefetch();
        else m_hooks->CancelPrefetch();
    }
    if (Changed("Local/Prefetch/StandBy")) m_hooks->PrefetchStandbyChanged();
}

// A value may be held as narrow or as wide text. The narrow one is taken first, a wide one is
// turned into UTF-8, and with neither the result is empty.
std::string CMachineSettings::ReadText(const std::string& path) {
    std::string text;
    if (m_tree.GetString(path, text, false)) return text;
    std::u16string wide;
    if (m_tree.GetStringW(path, wide, false)) WideToUtf8(wide, text);
    return text;
}

// Hands changed speech settings to the speech object, first for the configured engines and then
// for the external ones. The snapshot taken at the start shows at the end whether anything really
// changed. Without a speech object nothing happens.
void CMachineSettings::ApplySpeech() {
    if (!m_speech) return;
    const std::vector<std::string> names = m_speech->EngineNames();
    const std::string before = m_speech->Snapshot();
    bool noted = false, keyChanged = false;
    std::string engineName = "None";
    if (Changed("Local/SpeechRecog/ActiveEngine")) {
        const int engine = ReadInt("Local/SpeechRecog/ActiveEngine", -1);
        // Choosing the engine already active is no change. An index outside the list, such as -1
        // for a missing value, leaves the name "None", so the loop below turns every known
        // configured engine off.
        if (engine != m_speech->ActiveEngine()) {
            noted = true;
            if (engine >= 0 && engine < static_cast<int>(names.size())) {
                engineName = names[static_cast<size_t>(engine)];
                m_speech->Set(engineName, "TR", "O");
            }
        }
    }
    auto known = [&names](const std::string& engine) {
        return std::find(names.begin(), names.end(), engine) != names.end();
    };
    for (const std::string& engine : m_speech->ConfiguredEngines()) {
        // An engine that is configured but not in the list of names is passed over, and its
        // settings stay unread.
        if (!known(engine)) continue;
        const std::string base = "Local/SpeechRecog/" + m_speech->SettingsKey(engine) + "/";
        if (Changed((base + "Username").c_str())) {
            m_speech->Set(engine, "UN", ReadText(base + "Username"));
            keyChanged = true;
        }
        if (Changed((base + "Password").c_str())) {
            // Kept sealed in the settings; opened only to hand it over.
            std::u16string stored, plain;
            m_tree.GetStringW(base + "Password", stored, false);
            // A password held as narrow text is widened first, because OpenPassword takes wide
            // text.
            if (stored.empty()) {
                std::string narrow;
                m_tree.GetString(base + "Password", narrow, false);
                Utf8ToWide(narrow, stored);
            }
            std::string text;
            // Opening and converting must both succeed before the engine's password is replaced.
            if (OpenPassword(stored, m_keyFile, plain) && WideToUtf8(plain, text)) {
                m_speech->Set(engine, "PW", text);
                keyChanged = true;
            } else {
                m_hooks->LogWarning("the password of " + engine + " cannot be opened; the engine keeps the one it had");
            }
        }
        // Only a change of engine turns the others off.
        if (noted && engine != engineName) m_speech->Set(engine, "TR", "N");
        if (engine == "Fluency Direct" && Changed((base + "Account").c_str())) {
            m_speech->Set(engine, "AC", ReadText(base + "Account"));
            keyChanged = true;
        }
    }
    if (noted) m_speech->SetEngineName(engineName);
    // A new engine or changed sign-in data needs the start and the state update; any other
    // difference in the snapshot posts only the start.
    if (noted || keyChanged) {
        m_speech->Post(kStartSpeechEngine);
        m_speech->Post(kUpdateSpeechState);
    } else if (m_speech->Snapshot() != before) {
        m_speech->Post(kStartSpeechEngine);
    }
    // The command setting is applied only while recognition is on.
    if (m_speech->RecognitionOn() && Changed("Settings/SpeechRecog/ListenCommand"))
        m_speech->ApplyListenCommand(ReadInt("Settings/SpeechRecog/ListenCommand", 1));
    // External engines have their own branch in the tree. ProcessUpon is held to 0-3 before it is
    // turned into a name, so a stored 7 counts as 3.
    for (const std::string& engine : m_speech->ExternalEngines()) {
        if (!known(engine)) continue;
        const std::string base = "Local/ExternalReporting/" + engine + "/";
        if (Changed((base + "ProcessUpon").c_str()))
            m_speech->Set(engine, "TR", m_speech->ProcessUponName(std::clamp(ReadInt(base + "ProcessUpon", 0), 0, 3)));
        if (Changed((base + "OutputFile").c_str())) m_speech->Set(engine, "OF", ReadText(base + "OutputFile"));
    }
    m_speech->DownloadMissingFiles();
    m_speech->RefreshAudioDisplays();
    // Compared with the snapshot from the start, so changes to configured and external engines
    // both lead to a reload, after all values are set.
    if (m_speech->Snapshot() != before) m_speech->ReloadExternalEngines();
}
