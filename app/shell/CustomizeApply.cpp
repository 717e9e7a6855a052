/*
 * Moves the customize settings from the running viewer into an editable copy and back, with a mask
 * of section bits choosing what takes part. ShowCustomizeDialog fixes the mask, has
 * FillCustomizeCopy load the copy, lets the sheet edit it, and on OK passes copy and mask to
 * ApplyCustomizedSettings. Fill and apply share the key tables and the same SCustomizeTargets,
 * whose pointers and hooks may each be empty; what an empty one would supply keeps the copy's
 * default. The apply compares old values with new ones to decide on refreshes, so in many sections
 * the old value has to be read before it is overwritten.
 */
#include "app/shell/CustomizeApply.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/shell/CustomizableData.h"
#include "app/shell/SettingsChange.h"
#include "settings/PropertyManager.h"

// Each key is paired with a pointer to the member that holds it, so fill and apply walk the same
// table and cannot disagree about which field belongs to which key. A new dictation setting needs
// a row here and the array size raised in both the definition and the extern declaration.
const std::pair<const char*, int SCustomizeDictation::*> kCustomizeDictationKeys[10] = {
    {"Settings/Audio/SpeechMikeClick", &SCustomizeDictation::click},
    {"Settings/Audio/SpeechMikeTick", &SCustomizeDictation::pauseTick},
    {"Settings/Audio/RecordTick", &SCustomizeDictation::recordTick},
    {"Settings/Audio/SpeechMikeKeepActive", &SCustomizeDictation::keepActive},
    {"Settings/Audio/SpeechMikeMode", &SCustomizeDictation::mode},
    {"Settings/Audio/SpeechMikeType", &SCustomizeDictation::type},
    {"Settings/Audio/RewFwdStepMode", &SCustomizeDictation::stepMode},
    {"Settings/Audio/RewFwdContTrans", &SCustomizeDictation::speed},
    {"Settings/Audio/RewFwdStepTime", &SCustomizeDictation::stepTime},
    {"Settings/Audio/RewFwdHoldTime", &SCustomizeDictation::holdTime},
};

// Same scheme as the dictation table: the row is both the read and the write path of the field.
const std::pair<const char*, int SCustomizeSpeech::*> kCustomizeSpeechKeys[3] = {
    {"Settings/SpeechRecog/SaveWavWhenDictate", &SCustomizeSpeech::autoRecord},
    {"Settings/SpeechRecog/ShowFullAfterDict", &SCustomizeSpeech::showFull},
    {"Settings/SpeechRecog/ListenCommand", &SCustomizeSpeech::listenCommand},
};

// Only keys listed here are written back by the apply. "Settings/MeasureCM" is also compared by
// its text there, so renaming it here alone would silently lose the refresh of annotation texts.
const char* const kCustomizeGeneralKeys[] = {
    "Settings/AntMarker",          "Settings/ShowAnnLabels",
    "Settings/ShowTickMarks",      "Settings/CenterZoom",
    "Settings/MeasureCM",          "Settings/NegLevel",
    "Settings/MiddleButtonStep",   "Settings/SlowScroll",
    "Settings/CyclicScroll",       "Frame/Warnings/EnableRecordWarning",
    "Frame/Warnings/DefaultStudySelection", "Frame/Warnings/EnableReportWarning",
    "Settings/KeepCursor",         "Settings/PersistentFrameSettings",
    "Settings/MatchModPrior",
};
// Counted here because the header declares the array without a bound, where sizeof cannot be used.
const size_t kCustomizeGeneralKeyCount = sizeof(kCustomizeGeneralKeys) / sizeof(kCustomizeGeneralKeys[0]);
// These keys are read into the same map as the general ones, but the apply does not loop over
// them, so an edit to one stays in the copy.
const char* const kCustomizeShownKeys[] = {
    "Frame/StandbyEnable",      "Frame/ToolTips",         "Settings/Radiologist",
    "Settings/Transcriber",     "Settings/Load/ShowForProc", "Settings/Load/ShowDoc",
    "Settings/Load/ShowPS",     "Settings/Load/ShowKI",   "Frame/Maintain/EnableLogging",
    "Frame/Maintain/EnableCrashDump",
};
const size_t kCustomizeShownKeyCount = sizeof(kCustomizeShownKeys) / sizeof(kCustomizeShownKeys[0]);

namespace {

// The presentation-state switches of section 0x4000.
constexpr const char* kStateModePath = "Settings/PresentationState/PS_Mode";
constexpr const char* kStateSendPath = "Settings/PresentationState/PS_Send";
constexpr const char* kStateSendAutoPath = "Settings/PresentationState/PS_SendAuto";
constexpr const char* kStateWarningPath = "Frame/Warnings/EnablePSWarning";
constexpr const char* kStateCapturePath = "Settings/PresentationState/PS_SendSCImage";

constexpr const char* kAutoLoadLocalizersPath = "Settings/Load/AutoLoadLocalizers";
constexpr const char* kLearningPath = "HangingProtocol/HangingProtocolLearning";

// The order is that of SCustomizeCopy::magicX: limit and switch of the first, then limit and
// switch of the second. Fill and apply both index the two arrays with the same i.
constexpr const char* kMagicXKeys[4] = {"Settings/MagicXLimit1", "Settings/MagicXLimit1Enable",
                                        "Settings/MagicXLimit2", "Settings/MagicXLimit2Enable"};

// Compares byte by byte without regard to case, so "Server" equals "SERVER". The size test comes
// first because std::equal is given no end for b and would run past a shorter one. The casts are
// needed since tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A null tree and a failed read both give the fallback, so callers can pass the field's present
// value to keep it when the key is missing.
int ReadInt(IPropertyManager* tree, const char* path, int fallback) {
    int32_t value = fallback;
    if (tree == nullptr || !tree->GetInt(path, value, false)) return fallback;
    return value;
}

// The switches of the current modality the layout section takes: its own
// entry is written only where the value in effect differs.
void TakeCurrent(CViewerSettings& viewer, const CViewerSettings& copy, EViewerKey key, int32_t& value) {
    const int m = viewer.CurrentModality();
    // The value goes out to the caller even when nothing is written below, since the caller hands
    // it on to a hook or a setter.
    value = copy.Effective(key, m);
    if (viewer.Effective(key, m) != value) viewer.Value(key, m) = value;
}

}  // namespace

// Compares old and new prefetch settings without touching either. Example: off before, on after,
// same server, standbyOnly false on both sides gives start and restart but no stop. Staying on
// while standbyOnly goes from false to true gives stop alone.
SPrefetchChange DecidePrefetchChange(const SPrefetchSettings& before, const SPrefetchSettings& after) {
    SPrefetchChange c;
    // Host and scheme are compared without case, so retyping a host in capitals does not count as
    // another server.
    c.serverChanged = !SameText(before.host, after.host) || !SameText(before.scheme, after.scheme) ||
                      before.port != after.port;
    // A changed server starts prefetch only if it has a host; clearing the host while prefetch
    // stays on gives serverChanged without start.
    c.start = after.enabled && ((c.serverChanged && !after.host.empty()) || !before.enabled);
    c.restart = after.enabled && !before.enabled && !after.standbyOnly &&
                (c.start || before.standbyOnly || before.cycleMinutes != after.cycleMinutes);
    // With standbyOnly already set before, there is no stop, even if prefetch is switched off now.
    // Stop and restart exclude each other: restart needs prefetch off before and standbyOnly false
    // after, and neither branch of stop holds then.
    c.stop = !before.standbyOnly && (after.standbyOnly || (before.enabled && !after.enabled));
    return c;
}

// Only fields of the chosen sections are touched. A missing target, hook or key leaves the field
// as it was, which for a fresh record is the default in the struct.
void FillCustomizeCopy(SCustomizeCopy& copy, const SCustomizeTargets& t, uint32_t sections) {
    // These sections all keep something in the per-modality tables, so the viewer settings are
    // copied whole, once, if any of them is chosen. A section that starts using a table must be
    // added to this mask, or the apply would write back default tables.
    if ((sections & (kSectionMonitors | kSectionModalityLayout | kSectionModalityImage | kSectionLocalizers |
                     kSectionPrefetch | kSectionAdvanced)) &&
        t.viewer)
        copy.viewer = *t.viewer;
    if ((sections & kSectionMonitors) && t.readMonitors) t.readMonitors(copy.monitors);
    if (sections & kSectionModalityLayout) {
        if (t.viewer) copy.layoutCode = t.viewer->CurrentGridMode();
        copy.autoLoadLocalizers = ReadInt(t.tree, kAutoLoadLocalizersPath, copy.autoLoadLocalizers);
        copy.hpLearning = ReadInt(t.tree, kLearningPath, copy.hpLearning);
    }
    if ((sections & kSectionModalityImage) && t.readImageNumbers) t.readImageNumbers(copy.images);
    if (sections & kSectionLocalizers) {
        copy.hashmarkDistance = ReadInt(t.tree, "Settings/HashmarkDist", copy.hashmarkDistance);
        copy.localizerAngle = ReadInt(t.tree, "Settings/LocalizerAngle", copy.localizerAngle);
        for (int i = 0; i < 4; ++i) copy.magicX[i] = ReadInt(t.tree, kMagicXKeys[i], copy.magicX[i]);
    }
    if ((sections & kSectionPrefetch) && t.prefetch) copy.prefetch = *t.prefetch;
    if (sections & kSectionCache) {
        if (t.purge) copy.purge = *t.purge;
        if (t.purgeDays) copy.purgeDays = *t.purgeDays;
        if (t.readCacheFolder) t.readCacheFolder(copy.cacheFolder);
    }
    if ((sections & kSectionMemory) && t.readMemory) t.readMemory(copy);
    if ((sections & kSectionColors) && t.colors) copy.colors = *t.colors;
    if (sections & kSectionAdvanced) {
        if (t.packetSize) copy.packetSize = t.packetSize();
        // The clamp covers a stored value outside 1 to 100: a stored 500 enters the copy as 100.
        // The apply compares with the stored 500 again, so OK then sets 100 even if the page left
        // the number alone.
        copy.dicomLogSize = std::clamp(ReadInt(t.tree, "Special/DicomLogSize", copy.dicomLogSize), 1, 100);
        if (t.readPriorities) t.readPriorities(copy);
    }
    if (sections & kSectionSpine) {
        if (t.spineSets) copy.spineSets = *t.spineSets;
        if (t.spineShown) copy.spineShown = t.spineShown();
    }
    if (sections & kSectionDictation) {
        // The field's own value is the fallback, so a missing RewFwdHoldTime leaves holdTime at
        // 500.
        for (const auto& [key, field] : kCustomizeDictationKeys) copy.dictation.*field = ReadInt(t.tree, key, copy.dictation.*field);
        if (t.speechEngineKind) copy.dictation.engineKind = t.speechEngineKind();
    }
    if (sections & kSectionSpeech) {
        if (t.readSpeech) t.readSpeech(copy.speech);
        // Read after the hook, so a value in the tree replaces whatever readSpeech put into these
        // three fields.
        for (const auto& [key, field] : kCustomizeSpeechKeys) copy.speech.*field = ReadInt(t.tree, key, copy.speech.*field);
    }
    if (sections & kSectionAutoState) {
        if (t.autoPS) copy.autoPS = *t.autoPS;
        copy.psMode = ReadInt(t.tree, kStateModePath, copy.psMode);
        copy.psSend = ReadInt(t.tree, kStateSendPath, copy.psSend);
        copy.psSendAuto = ReadInt(t.tree, kStateSendAutoPath, copy.psSendAuto);
        copy.psWarning = ReadInt(t.tree, kStateWarningPath, copy.psWarning);
        copy.psSecondaryCapture = ReadInt(t.tree, kStateCapturePath, copy.psSecondaryCapture);
    }
    if (sections & kSectionGeneral) {
        // One index runs over both lists: with 15 general and 10 shown keys, i = 14 is the last
        // general key and i = 15 is the first shown one.
        for (size_t i = 0; i < kCustomizeGeneralKeyCount + kCustomizeShownKeyCount; ++i) {
            const char* key = i < kCustomizeGeneralKeyCount ? kCustomizeGeneralKeys[i]
                                                            : kCustomizeShownKeys[i - kCustomizeGeneralKeyCount];
            int32_t value = 0;
            // A key the tree lacks gets no map entry rather than a 0. The apply skips keys without
            // an entry, so an absent switch is not created merely by pressing OK.
            if (t.tree && t.tree->GetInt(key, value, false)) copy.general[key] = value;
        }
        if (t.useProxy) copy.useProxy = t.useProxy();
    }
}

// Sections must be the mask the copy was filled with; a section applied but not filled would write
// the struct's defaults over the viewer's settings. The returned decision is all false when the
// prefetch section is not chosen or has no target.
SPrefetchChange ApplyCustomizedSettings(const SCustomizeCopy& c, const SCustomizeTargets& t, uint32_t s) {
    CViewerSettings* viewer = t.viewer;
    if ((s & kSectionModalityLayout) && viewer) {
        // The page's tables of every modality.
        for (int e = 0; e < CViewerSettings::kCount; ++e) {
            for (EViewerKey key : {kVkGridMode, kVkSplitLength, kVkFigureSize, kVkEnableBiRads, kVkAutoFindLocalizers,
                                   kVkAutoSplitGroups})
                viewer->Value(key, e) = c.viewer.Value(key, e);
            viewer->TemplateName(e) = c.viewer.TemplateName(e);
        }
        const int m = viewer->CurrentModality();
        // The layout code in use was filled from CurrentGridMode and not from the grid-mode table,
        // so it is handed back on its own beside the table.
        viewer->SetCurrentGridMode(c.layoutCode);
        if (t.tree) {
            t.tree->SetIntIfDifferent(kAutoLoadLocalizersPath, c.autoLoadLocalizers != 0 ? 1 : 0, false);
            // Written only when the page changed it, so a learning mode altered elsewhere while
            // the sheet was open is kept.
            if (c.hpLearningChanged) t.tree->SetInt(kLearningPath, c.hpLearning, false);
        }
        if (t.setEnableBiRads) t.setEnableBiRads(c.viewer.Effective(kVkEnableBiRads, m));
        int32_t value = 0;
        TakeCurrent(*viewer, c.viewer, kVkAutoFindLocalizers, value);
        if (t.setLocalizersAutoFind) t.setLocalizersAutoFind(value);
        TakeCurrent(*viewer, c.viewer, kVkAutoSplitGroups, value);
        viewer->SetCurrentAutoSplit(value != 0);
        // The card size is taken for the current modality, and the change is announced only when
        // the setter returns true.
        if (viewer->SetStudyCardImageSize(c.viewer.Effective(kVkFigureSize, m)) && t.applySettingsChange)
            t.applySettingsChange(kChangeThumbnails | 0x1000);
    }
    if ((s & kSectionModalityImage) && viewer) {
        for (int m = 0; m < CViewerSettings::kCount; ++m) {
            for (EViewerKey key : {kVkCompression, kVkImgQuality, kVkOverrideWL, kVkUnifyWL, kVkZoomFit, kVkStretch,
                                   kVkUseVOILUT, kVkAutoOrientLR, kVkAutoOrientPA})
                viewer->Value(key, m) = c.viewer.Value(key, m);
            // The filter pair goes together, and only when one of it differs.
            if (viewer->Value(kVkWLFilter, m) != c.viewer.Value(kVkWLFilter, m) ||
                viewer->Value(kVkWLAggressiveFilter, m) != c.viewer.Value(kVkWLAggressiveFilter, m)) {
                viewer->Value(kVkWLFilter, m) = c.viewer.Value(kVkWLFilter, m);
                viewer->Value(kVkWLAggressiveFilter, m) = c.viewer.Value(kVkWLAggressiveFilter, m);
            }
        }
        // Asked once, so the compression step and the window-level step below act on the same
        // answer.
        const bool document = t.hasDocument && t.hasDocument();
        // A document keeps the compression it was opened with.
        if (!document) viewer->CopyCompressionToEffective();
        const int m = viewer->CurrentModality();
        // The current zoom-fit switch is the inverse of the table's value: 1 in the table sets 0,
        // and 0 sets 1. Stretch is passed on as it is.
        viewer->SetCurrentZoomFit(viewer->Effective(kVkZoomFit, m) ^ 1);
        viewer->SetCurrentStretch(viewer->Effective(kVkStretch, m));
        // Runs after the override, unify, VOI LUT and filter tables are in place, so the hook
        // finds the new values.
        if (document && t.reapplyWindowLevel) t.reapplyWindowLevel();
        if (t.applyImageNumbers) {
            // The copy is const, so the numbers are limited in a local one.
            SCustomizeImages numbers = c.images;
            // std::clamp returns NaN unchanged, hence the isfinite test: NaN or infinity becomes
            // the default 3.0, while a finite 50 becomes 20.
            numbers.magicZoom = std::isfinite(numbers.magicZoom) ? std::clamp(numbers.magicZoom, 1.0, 20.0) : 3.0;
            numbers.enhancedZoom = std::isfinite(numbers.enhancedZoom) ? std::clamp(numbers.enhancedZoom, 1.0, 20.0) : 1.0;
            numbers.snapZoom = std::isfinite(numbers.snapZoom) ? std::clamp(numbers.snapZoom, 0.01, 100.0) : 1.0;
            numbers.progression = std::clamp(numbers.progression, 0, 25);
            t.applyImageNumbers(numbers);
        }
    }
    if (s & kSectionMonitors) {
        if (t.applyMonitors) t.applyMonitors(c.monitors);
        // The orientation markers of every modality; the repaint at the end shows them.
        if (viewer)
            for (int m = 0; m < CViewerSettings::kCount; ++m)
                viewer->Value(kVkShowOrientInfo, m) = c.viewer.Value(kVkShowOrientInfo, m);
    }
    if ((s & kSectionCache) && t.purge && t.purgeDays) {
        // The old switch and age are saved first because the pointers lead to the viewer's own
        // values, which the next lines replace.
        const bool wasOn = *t.purge;
        const int days = *t.purgeDays;
        *t.purge = c.purge;
        *t.purgeDays = c.purgeDays;
        // A shorter keep (or purging newly on) purges now; a longer one waits.
        if (c.purge && (!wasOn || c.purgeDays < days) && t.startPurgeTimer) t.startPurgeTimer();
    }
    SPrefetchChange prefetch;
    if ((s & kSectionPrefetch) && t.prefetch) {
        SPrefetchSettings after = c.prefetch;
        // Without a host the port means nothing, so it is set to 80 before the comparison. An
        // empty host with port 8080 against a stored empty host with port 80 then counts as no
        // server change.
        if (after.host.empty()) after.port = 80;
        // Must run before the old settings are overwritten; afterwards both sides would be equal
        // and no change would be found.
        prefetch = DecidePrefetchChange(*t.prefetch, after);
        *t.prefetch = after;
        if (t.storePrefetch) t.storePrefetch(after);
        // How each modality's prefetched data is asked for.
        if (viewer)
            for (int m = 0; m < CViewerSettings::kCount; ++m)
                viewer->SetPrefetchSwitches(m, c.viewer.UseStudySettings(m), c.viewer.PrefetchDicomCompress(m),
                                            c.viewer.UseImageSettings(m), c.viewer.PrefetchCompression(m),
                                            c.viewer.PrefetchImgQuality(m));
        // The check comes after the new settings are stored, so it can work with the new server.
        if (prefetch.serverChanged && t.checkPrefetchServer) t.checkPrefetchServer();
    }
    if ((s & kSectionMemory) && t.storeMemory) t.storeMemory(c);
    if ((s & kSectionMemory) && t.setMapLimit) {
        // The limit is in MB, either the user's or the computed one, held between 16 and 262144.
        // The shift by 20 turns it into bytes: 1024 becomes 1073741824. The upper bound gives 2 to
        // the power 38, which needs the 64-bit type.
        const int64_t limit = std::clamp<int64_t>(c.mapLimitOverride ? c.mapLimit : c.computedMapLimit, 16, 262144);
        t.setMapLimit(limit << 20);
    }
    // The second half of the prefetch change, acting on the decision made above. If the target was
    // missing, the decision is still all false and nothing here runs.
    if (s & kSectionPrefetch) {
        if ((prefetch.start || prefetch.restart) && t.resetPrefetchCheck) t.resetPrefetchCheck();
        if (prefetch.stop) {
            // The target already holds the new settings, so this asks about the new standbyOnly:
            // if set, prefetch is stopped; otherwise it was switched off and its work is
            // cancelled.
            if (t.prefetch && t.prefetch->standbyOnly) {
                if (t.stopPrefetch) t.stopPrefetch();
            } else if (t.cancelPrefetchWork) {
                t.cancelPrefetchWork();
            }
        }
        if (prefetch.restart && t.startPrefetchTimer) t.startPrefetchTimer(5);
    }
    // A copy that was not loaded must not replace the viewer's colours. A loaded one is taken if
    // its values differ, or if the viewer's own set is not loaded yet.
    if ((s & kSectionColors) && t.colors && t.setColors && c.colors.loaded &&
        (c.colors.values != t.colors->values || !t.colors->loaded))
        t.setColors(c.colors);
    if (s & kSectionAdvanced) {
        if (viewer)
            for (int m = 0; m < CViewerSettings::kCount; ++m)
                viewer->Value(kVkDicomCompress, m) = c.viewer.Value(kVkDicomCompress, m);
        // Both hooks are required: without the getter the copy holds its default 0, which would
        // otherwise be set as if the user had chosen it.
        if (t.packetSize && t.setPacketSize && t.packetSize() != c.packetSize) t.setPacketSize(c.packetSize);
        // The fallback 25 equals the copy's default, so a missing key with an untouched number
        // counts as no change.
        if (t.setDicomLogSize && ReadInt(t.tree, "Special/DicomLogSize", 25) != c.dicomLogSize)
            t.setDicomLogSize(c.dicomLogSize);
        if (c.prioritiesChanged && t.setPriorities) t.setPriorities(c);
    }
    if ((s & kSectionSpine) && t.spineSets && t.setSpineSets && c.spineSets != *t.spineSets)
        t.setSpineSets(c.spineSets);
    if ((s & kSectionDictation) && t.tree) {
        // Read before the loop writes the new type; read later it would equal the copy and the
        // microphone hook would not run.
        const int typeBefore = ReadInt(t.tree, "Settings/Audio/SpeechMikeType", 0);
        for (const auto& [key, field] : kCustomizeDictationKeys) t.tree->SetIntIfDifferent(key, c.dictation.*field, false);
        if (c.dictation.type != typeBefore && t.setMicrophoneType) t.setMicrophoneType(c.dictation.type);
    }
    if (s & kSectionSpeech) {
        if (t.setSpeechValues) t.setSpeechValues(c.speech.values);
        if (t.tree)
            for (const auto& [key, field] : kCustomizeSpeechKeys) t.tree->SetIntIfDifferent(key, c.speech.*field, false);
    }
    if (s & kSectionAutoState) {
        if (t.autoPS && t.setAutoPS && !(c.autoPS == *t.autoPS)) t.setAutoPS(c.autoPS);
        if (t.tree) {
            t.tree->SetIntIfDifferent(kStateModePath, c.psMode, false);
            t.tree->SetIntIfDifferent(kStateSendPath, c.psSend, false);
            t.tree->SetIntIfDifferent(kStateSendAutoPath, c.psSendAuto, false);
            t.tree->SetIntIfDifferent(kStateWarningPath, c.psWarning, false);
            t.tree->SetIntIfDifferent(kStateCapturePath, c.psSecondaryCapture, false);
        }
    }
    if ((s & kSectionLocalizers) && viewer) {
        // The two line tables have no control of their own; only the page's
        // "Reset all" changes them, and they reach the viewer with the rest.
        for (int m = 0; m < CViewerSettings::kCount; ++m)
            for (EViewerKey key : {kVkAllLocalizerLines, kVkAllHashMarks}) viewer->Value(key, m) = c.viewer.Value(key, m);
    }
    if ((s & kSectionLocalizers) && t.tree) {
        // The fallbacks of this and the angle test below match the copy's defaults, 0 and 10, so
        // missing keys with untouched values cause no recompute.
        if (ReadInt(t.tree, "Settings/HashmarkDist", 0) != c.hashmarkDistance) {
            t.tree->SetIntIfDifferent("Settings/HashmarkDist", c.hashmarkDistance, false);
            if (t.recomputeHashMarks) t.recomputeHashMarks();
        }
        if (ReadInt(t.tree, "Settings/LocalizerAngle", 10) != c.localizerAngle) {
            t.tree->SetIntIfDifferent("Settings/LocalizerAngle", c.localizerAngle, false);
            // The viewer keeps the angle as its cosine, which the save writes back.
            if (t.localizerCosine) *t.localizerCosine = std::cos(std::clamp(c.localizerAngle, 0, 90) * M_PI / 180.0);
            // Comes after the cosine is replaced, so a recompute that uses it sees the new angle;
            // 60 degrees, for example, is kept as 0.5.
            if (t.recomputeLocalizers) t.recomputeLocalizers();
        }
        for (int i = 0; i < 4; ++i) t.tree->SetIntIfDifferent(kMagicXKeys[i], c.magicX[i], false);
    }
    // Kept apart from the purge step above because it needs neither the purge pointers nor a
    // difference: the hook gets the copy's values whenever the section is applied.
    if ((s & kSectionCache) && t.applyCacheFolder) t.applyCacheFolder(c.cacheFolder, c.purge, c.purgeDays);
    if ((s & kSectionGeneral) && t.tree) {
        bool measureChanged = false;
        for (size_t i = 0; i < kCustomizeGeneralKeyCount; ++i) {
            const auto it = c.general.find(kCustomizeGeneralKeys[i]);
            // No entry means the key was absent when the copy was filled and the sheet did not add
            // it.
            if (it == c.general.end()) continue;
            int32_t present = 0;
            // A key the tree still lacks counts as different, whatever its new value, so a switch
            // the sheet added is written.
            const bool had = t.tree->GetInt(it->first, present, false);
            if (had && present == it->second) continue;
            t.tree->SetIntIfDifferent(it->first, it->second, false);
            if (it->first == "Settings/MeasureCM") measureChanged = true;
        }
        // Runs once after the loop, with all general switches already stored.
        if (measureChanged && t.recomputeAnnotationTexts) t.recomputeAnnotationTexts();
    }
    // Tested apart from the tree because the proxy switch goes through its own hooks and is
    // applied even without a tree.
    if (s & kSectionGeneral) {
        // The proxy switch outlasts the session as the machine's value.
        if (t.useProxy && t.setUseProxy && t.useProxy() != c.useProxy) t.setUseProxy(c.useProxy);
    }
    // Runs for any mask, and last, so the layouts are redrawn with everything above in place.
    if (t.refreshLayouts) t.refreshLayouts();
    return prefetch;
}

int ShowCustomizeDialog(const SCustomizeTargets& targets, const SCustomizeRun& run, bool full, uint32_t available) {
    // A section must be allowed for the user and also be available. For a guest with the sections
    // of kSectionsNotOnDisc removed, 0x1AC2 shrinks to 0x0A02: monitors, memory and advanced.
    const uint32_t sections = (full ? kSectionsFull : kSectionsGuest) & available;
    if (run.takeStudyChanged) run.takeStudyChanged();  // a change of before does not count
    CCustomizableData record;
    FillCustomizeCopy(record.values, targets, sections);
    // Without a sheet the result is -1, so nothing is applied or saved.
    const int result = run.runSheet ? run.runSheet(record, sections, full) : -1;
    bool studyChanged = false;
    // mayApply is asked after the sheet has closed, so it judges the state at that moment. If it
    // refuses, the edits are dropped, yet the caller still gets 1.
    if (result == 1 && (!run.mayApply || run.mayApply())) {
        ApplyCustomizedSettings(record.values, targets, sections);
        // Saving follows the apply because the new values reach the viewer only there.
        if (run.saveAndUpload) run.saveAndUpload();
        // The Images page's finding counts once its tables were applied.
        studyChanged = record.values.images.studyChanged;
    }
    // Asked after a cancel too, since a page may have stored such a change itself while the sheet
    // was open.
    if (run.takeStudyChanged && run.takeStudyChanged()) studyChanged = true;
    // The user is asked at most once, whichever source reported the change, and only after the
    // settings were applied and saved.
    if (studyChanged && run.askRefresh && run.askRefresh() && run.refresh) run.refresh();
    return result;
}
