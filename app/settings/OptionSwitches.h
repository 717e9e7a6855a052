#pragma once
// Switches the option pages and the user profile set: logging, tool tips,
// the dictation device and what the thumbnail panels show while images
// load. Each is applied where it acts; an unchanged value does nothing.

#include <functional>
#include <set>
#include <vector>

#include "platform/Types.h"

struct SOptionSwitchHooks {
    std::function<void(bool)> macroLogging;         // the macro logger's flag
    std::function<std::vector<HWND>()> toolTipFrames;  // main frames and card frames but the transcribe frame
    std::function<void(HWND, bool)> setToolTips;
    std::function<void()> createDictationWindow;
    std::function<bool()> isStandby;
    std::function<void()> startDictationDevice;     // when the microphone object exists
    std::function<int()> runningLoads;
    std::function<void()> refreshThumbnailPanels;
};

// The speech-engine states the dictation code treats as unusable: state 2,
// unless the engine-state override is set.
std::set<int> GetIgnoredEngineStates(bool engineStateOverride);

class COptionSwitches {
public:
    explicit COptionSwitches(SOptionSwitchHooks hooks = {}) : m_hooks(std::move(hooks)) {}

    // "Frame/Maintain/EnableLogging": the macro logger and the log writer.
    void SetLogging(int value);
    // "Frame/ToolTips" (default 1).
    void SetToolTips(unsigned value);
    // "Settings/Audio/SpeechMikeType"; 0: no dictation device.
    void SetDictationActive(int type);
    // "Settings/Load/ShowForProc", "ShowDoc", "ShowPS", "ShowKI". While
    // images load the thumbnail refresh waits (LoadVisibilityPending).
    void SetLoadVisibility(int forProcessing, int documents, int presentationStates, int keyImages);
    // The loads ended: a refresh that waited runs now.
    void OnLoadsEnded();

    int Logging() const { return m_logging; }
    unsigned ToolTips() const { return m_toolTips; }
    int DictationType() const { return m_dictation; }
    bool LoadVisibilityPending() const { return m_loadPending; }
    const int* LoadVisibility() const { return m_load; }

private:
    SOptionSwitchHooks m_hooks;
    int m_logging = 0;
    unsigned m_toolTips = 1;
    int m_dictation = 0;
    int m_load[4] = {0, 0, 0, 0};
    bool m_loadPending = false;
};
