#pragma once
// "ShowOldCustomizeSettings" (Tools menu, application command 32875, the
// settings window's "Legacy settings"): the options sheet over the record
// the application filled. The DICOM fields page puts its templates into
// the application's set at OK, which repaints every tile at once; items
// that named no tag are named to the user afterwards.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/WindowObject.h"

class CCustomizableData;
class CImagePanel;
class CQVApp;
class CTagTextCreatorSetApp;
class IMessageBox;

// What the pages do at once, outside the record (a missing one: nothing).
struct SOptionsSheetActions {
    std::function<void()> syncCache;   // the cache's empty folders removed
    std::function<void()> emptyCache;  // the viewer's question, then the cache emptied
    // The prefetch server check: 0 found, else an error code.
    std::function<uint32_t(const std::string& scheme, const std::string& host, uint16_t port)> checkPrefetchServer;
    bool prefetchRight = false;
    // The modality indexes of the open document's studies and series.
    std::function<std::vector<int>()> documentModalities;
    // The names of the stored layouts, and the question that deletes learned
    // rules (0: Default) with its answer (0 all, the index, -1 none).
    std::function<std::vector<std::string>()> layoutNames;
    std::function<int(int modality)> resetRules;
    // The settings window over `owner`, on a page ("Folder/Page").
    std::function<void(HWND owner, const std::string& page)> openSettings;
    // The dictation microphones connected (bit 0 push buttons, bit 1 a
    // 4-position switch), and the microphone control's download (false:
    // no archive to fetch it from).
    std::function<unsigned()> connectedMikeTypes;
    std::function<bool(void* owner)> downloadMikeControl;
    // The External reporting page's download: the voice commands (kind 2)
    // or the Fluency Direct default domain (kind 4).
    std::function<bool(int kind, void* owner)> downloadEngineFile;
};

// `captureRight`: the user may add a presentation state as secondary capture;
// `transferRight`: the user may change the transfer settings and priorities.
// The sheet's result: 1 OK, 2 cancelled, -1 not shown (no page to show).
// The pages start on the modality of the active panel's image (Default
// without one).
int RunOptionsSheet(CQVApp& app, HWND owner, CTagTextCreatorSetApp& templates, IMessageBox& box,
                    const CImagePanel* active, CCustomizableData& record, uint32_t bits, bool fullAccess,
                    bool memoryRight, bool captureRight, bool transferRight,
                    const SOptionsSheetActions& actions = {});
