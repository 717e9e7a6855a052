#pragma once
// The customize sheet's copy of the settings taken back into the running
// viewer, one section at a time, each with the refreshes it needs, and the
// run of the sheet around it: the copy is filled from the viewer, the sheet
// edits it, and OK applies it, saves the settings and uploads the profile;
// a change that concerns the loaded study then offers a refresh.
// The sections here are those whose values the viewer already keeps (the
// per-modality switches, prefetch, cache purge, memory, localizer and
// magic-X values, the general switches); the others are left to their own
// windows.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/AutoPSSettings.h"
#include "app/settings/PrefetchCacheSettings.h"
#include "app/settings/ViewerSettings.h"
#include "settings/ColorSettings.h"
#include "settings/ExternalEngineData.h"
#include "settings/SpineLabelSets.h"

class CCustomizableData;
class IPropertyManager;

// Section bits of the apply (also what the copy is filled with).
inline constexpr uint32_t kSectionGeneral = 0x1, kSectionMonitors = 0x2, kSectionModalityLayout = 0x4, kSectionModalityImage = 0x8,
                          kSectionDicomFields = 0x10, kSectionLocalizers = 0x20, kSectionPrefetch = 0x40, kSectionCache = 0x80,
                          kSectionMemory = 0x800, kSectionColors = 0x100, kSectionAdvanced = 0x200, kSectionSpine = 0x400,
                          kSectionDictation = 0x1000, kSectionSpeech = 0x2000,
                          kSectionAutoState = 0x4000;
// All sections: the sheet of a signed-in reader; without one, the few a
// guest may change.
inline constexpr uint32_t kSectionsFull = 0x7FFF, kSectionsGuest = 0x1AC2;
// What the disc edition leaves out: prefetch, cache, dictation, external
// reporting and presentation states.
inline constexpr uint32_t kSectionsNotOnDisc = 0x40 | 0x80 | 0x1000 | 0x2000 | 0x4000;

// The general switches the copy carries (section 0x1), in the order they
// are taken back.
extern const char* const kCustomizeGeneralKeys[];
extern const size_t kCustomizeGeneralKeyCount;
// Switches of the general section the sheet shows but the viewer does not
// take back from it.
extern const char* const kCustomizeShownKeys[];
extern const size_t kCustomizeShownKeyCount;

// The monitors and frames (section 0x2): bit i of a mask is the monitor at
// place i of the viewer's monitor list.
struct SCustomizeMonitors {
    int monitorCount = 1;           // the machine's monitors (not in the record: what the page lists)
    bool split = false;             // the viewer splits its screens into virtual monitors
    int selected = 0, primary = 0;
    uint32_t disabled = 0, greyscale = 0, colour = 0;
    int resolutionSize = 0;         // 0 "Auto", 1 "Big", 2 "Small" ("Special"/"ForcedBigMonitors")
    float bigPixel = 2.5f;          // megapixels ("Special"/"ForcedBigPixel")
    uint32_t thumbnails = 0;
    int columns = 1, rows = 1;      // "SplitMonitors", "SplitMonitorsV"
    int carried = 0;                // handed back unchanged
    int location = 1;               // thumbnail panel: 0 hidden, 1 left of the grid, 2 above it
    int infoOnTop = 0, reportOnTop = 0, printOnTop = 0, collaborationOnTop = 0, folderOnTop = 0;
    // The corner image overlay: "Frame/PIPLocation" (2 bottom left, 3
    // bottom right) and "Frame/PIPMaxSize" (a fraction of the cell).
    int pipLocation = 3;
    float pipMaxSize = 0.25f;
};

// The study cache (section 0x80, beside the purge switch and age).
struct SCustomizeCacheFolder {
    std::string folder;
    int64_t sizeGiB = 20, safetyMB = 100;
    int64_t baseSafetyMB = 100;     // the viewer's least margin (not in the record: the page's bounds)
    int safetyPercent = 1;          // of the cache size, added to the base
    // "Local/Cache/ClearCacheOnAction": 0 never, 1 at exit, 2 at sign-off.
    int clearMode = 0;
};

// The Images page's numbers of the whole viewer (section 0x8) and what it
// found at OK.
struct SCustomizeImages {
    double magicZoom = 3.0;         // "Settings/MagicGlass/MagicZoomFactor", 1..20
    double enhancedZoom = 1.0;      // "Settings/EnhancedROIZoomFactor", 1..20
    double snapZoom = 1.0;          // "Settings/DefaultSnapZoomFactor", 0.01..100
    int progression = 10;           // "Settings/ProgressionOverlapped", 0..25
    bool voiLutChanged = false;
    // A change concerns a modality of the open document: the viewer offers
    // to refresh it after the sheet.
    bool studyChanged = false;
};

// The dictation microphone (section 0x1000): each value is the setting
// of the same place in kCustomizeDictationKeys.
struct SCustomizeDictation {
    int click = 1, pauseTick = 1, recordTick = 0, keepActive = 1;
    int mode = 0;                   // 0 persistent, 1 toggle to talk, 2 the pause-tick mode
    int type = 0;                   // 0 none, 1 push buttons, 2 a 4-position switch
    int stepMode = 1, speed = 10, stepTime = 2, holdTime = 500;
    int engineKind = -1;            // the speech engine in use (not taken back)
};
extern const std::pair<const char*, int SCustomizeDictation::*> kCustomizeDictationKeys[10];

// The speech and external reporting engines (section 0x2000).
struct SCustomizeSpeechEngine {
    std::string name, shownName, defaultFile;
    int id = -1;                    // its kind: 2 Dragon, 3 SpeechMagic, 4 Fluency Direct, others
};
struct SCustomizeSpeech {
    CSpeechEngineValues values;     // each engine's keys ("TR", "OF", "UN", "PW", "AC", "CD")
    // Not taken back: the engines offered, in list order; the one chosen
    // for dictation; the signed-in user ("Reset all" gives his name).
    std::vector<SCustomizeSpeechEngine> engines;
    std::string activeEngine, signedInUser;
    // "Settings/SpeechRecog/SaveWavWhenDictate", "ShowFullAfterDict",
    // "ListenCommand" (1 while dictating, 2 always).
    int autoRecord = 0, showFull = 0, listenCommand = 1;
};

struct SCustomizeCopy {
    SCustomizeMonitors monitors;            // 0x2 (with the orientation markers of `viewer`)
    CViewerSettings viewer;                 // 0x4, 0x8, 0x20: every per-modality table
    // 0x4 (with the layout tables of `viewer`): the layout code in use,
    // "Settings/Load/AutoLoadLocalizers", and the rule learning
    // ("HangingProtocol/HangingProtocolLearning": 1 on, 2 apply only, 0 off),
    // written back only when the page changed it.
    int layoutCode = 1, autoLoadLocalizers = 1, hpLearning = 1;
    bool hpLearningChanged = false;
    int hashmarkDistance = 0, localizerAngle = 10;           // 0x20 (with "AllLocalizerLines", "AllHashMarks")
    int magicX[4] = {0, 0, 0, 0};  // MagicXLimit1, its switch, MagicXLimit2, its switch
    SPrefetchSettings prefetch;             // 0x40
    SCustomizeImages images;                // 0x8
    SCustomizeCacheFolder cacheFolder;      // 0x80
    bool purge = true;                      // 0x80
    int purgeDays = 3;
    bool mapLimitOverride = false;          // 0x800, in MB
    int64_t mapLimit = 0, computedMapLimit = 0;
    bool bigLimitOverride = false;          // temporary images
    int64_t bigLimit = 0, computedBigLimit = 0;
    std::map<std::string, int> general;     // 0x1, by key (also the shown-only switches)
    bool useProxy = true;                   // 0x1, the machine value "UseProxy"
    ColorSet colors;                        // 0x100, the whole colour set
    // 0x4000: the automatic settings, the manual mode (0 selected image, 1
    // selected frame, 2 all frames), sending manual and automatic states,
    // the unsent-state warning, the state as secondary capture.
    SAutoPSSettings autoPS;
    int psMode = 0, psSend = 0, psSendAuto = 0, psWarning = 1, psSecondaryCapture = 0;
    // 0x200 (with the table "DicomCompress"): the packet size (bytes, 0
    // automatic), the DICOM print logs kept, and the schedulers' priority
    // bounds (six bounds, threshold, second limit) of the HTTP pumps (A)
    // and of the images and downloads (B), taken only when changed.
    int packetSize = 0, dicomLogSize = 25;
    bool prioritiesChanged = false;
    std::array<int32_t, 8> priorityA{10, 200, 300, 590, 600, 700, 410, 60}, priorityB{10, 200, 300, 500, 600, 700, 410, 60};
    // 0x400: copies of the spine label sets, and the name of the set the
    // active image uses (the page shows it first; empty: none).
    SpineLabelSetList spineSets;
    std::string spineShown;
    SCustomizeDictation dictation;          // 0x1000
    SCustomizeSpeech speech;                // 0x2000
};
extern const std::pair<const char*, int SCustomizeSpeech::*> kCustomizeSpeechKeys[3];

// What the apply reaches in the viewer; a missing hook is left out.
struct SCustomizeTargets {
    CViewerSettings* viewer = nullptr;
    IPropertyManager* tree = nullptr;
    std::function<bool()> hasDocument;
    std::function<void(int)> setEnableBiRads, setLocalizersAutoFind;
    std::function<void()> reapplyWindowLevel;       // every study of the current document
    std::function<void(uint64_t bits)> applySettingsChange;
    // Prefetch (the current values are read and replaced).
    SPrefetchSettings* prefetch = nullptr;
    std::function<void(const SPrefetchSettings&)> storePrefetch;  // the new values kept by the viewer
    std::function<void()> checkPrefetchServer, resetPrefetchCheck, stopPrefetch, cancelPrefetchWork;
    std::function<void(unsigned seconds)> startPrefetchTimer;
    // Cache purge (the current values are read and replaced).
    bool* purge = nullptr;
    int* purgeDays = nullptr;
    std::function<void()> startPurgeTimer;
    // The cache folder, sizes and clear mode as the viewer keeps them, and their change.
    std::function<void(SCustomizeCacheFolder&)> readCacheFolder;
    std::function<void(const SCustomizeCacheFolder&, bool purge, int purgeDays)> applyCacheFolder;
    std::function<void(int64_t bytes)> setMapLimit;
    // The memory section's switches and limits (MB) as the viewer keeps them.
    std::function<void(SCustomizeCopy&)> readMemory;
    // The HTTP proxy switch of the machine (section 0x1).
    std::function<bool()> useProxy;
    std::function<void(bool)> setUseProxy;
    std::function<void(const SCustomizeCopy&)> storeMemory;
    std::function<void()> recomputeHashMarks, recomputeLocalizers, recomputeAnnotationTexts;
    double* localizerCosine = nullptr;  // the viewer's copy of the localizer angle
    std::function<void()> refreshLayouts;  // at the end, every layout
    // The Images page's numbers as the viewer keeps them, and their change.
    std::function<void(SCustomizeImages&)> readImageNumbers;
    std::function<void(const SCustomizeImages&)> applyImageNumbers;
    // The monitors and frames as the viewer keeps them, and their change.
    std::function<void(SCustomizeMonitors&)> readMonitors;
    std::function<void(const SCustomizeMonitors&)> applyMonitors;
    // The colour set (read; replaced whole when the copy differs).
    const ColorSet* colors = nullptr;
    std::function<void(const ColorSet&)> setColors;
    // The automatic presentation-state settings (read; replaced when the copy differs).
    const SAutoPSSettings* autoPS = nullptr;
    std::function<void(const SAutoPSSettings&)> setAutoPS;
    // Section 0x200: the packet size, the print logs kept (the folder is
    // trimmed to them), the priority bounds (read and set).
    std::function<int()> packetSize;
    std::function<void(int)> setPacketSize, setDicomLogSize;
    std::function<void(SCustomizeCopy&)> readPriorities;
    std::function<void(const SCustomizeCopy&)> setPriorities;
    // Section 0x400: the spine label sets (read; replaced when the copy
    // differs) and the name of the set the active image uses.
    const SpineLabelSetList* spineSets = nullptr;
    std::function<std::string()> spineShown;
    std::function<void(const SpineLabelSetList&)> setSpineSets;
    // Section 0x1000: the speech engine's kind in use, and the microphone
    // type's change (the settings are written before it).
    std::function<int()> speechEngineKind;
    std::function<void(int type)> setMicrophoneType;
    // Section 0x2000: the engines and their values as the viewer keeps
    // them, and the values' change.
    std::function<void(SCustomizeSpeech&)> readSpeech;
    std::function<void(const CSpeechEngineValues&)> setSpeechValues;
};

// What the prefetch section decided (for the log and the tests).
struct SPrefetchChange {
    bool serverChanged = false, start = false, restart = false, stop = false;
};
SPrefetchChange DecidePrefetchChange(const SPrefetchSettings& before, const SPrefetchSettings& after);

// Fills the copy's sections from the viewer's current values.
void FillCustomizeCopy(SCustomizeCopy& copy, const SCustomizeTargets& targets, uint32_t sections);
// Takes the copy's sections back; returns the prefetch decision.
SPrefetchChange ApplyCustomizedSettings(const SCustomizeCopy& copy, const SCustomizeTargets& targets,
                                        uint32_t sections);

// The run of the sheet: `runSheet` shows the pages over the record and
// returns 1 for OK; on OK (and when `mayApply` agrees) the copy is applied
// and `saveAndUpload` runs. Then, when `takeStudyChanged` says a page
// stored a change that concerns the loaded study, `askRefresh` offers the
// refresh (true: yes) and `refresh` runs it. Returns the sheet's result.
struct SCustomizeRun {
    std::function<int(CCustomizableData&, uint32_t sections, bool full)> runSheet;
    std::function<bool()> mayApply;
    std::function<void()> saveAndUpload;
    std::function<bool()> takeStudyChanged;
    std::function<bool()> askRefresh;
    std::function<void()> refresh;
};
// `available`: the sections the viewer's targets reach (the others are
// neither filled nor applied).
int ShowCustomizeDialog(const SCustomizeTargets& targets, const SCustomizeRun& run, bool full, uint32_t available);
