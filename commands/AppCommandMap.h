#pragma once
// The application's command map: the last stop of every WM_COMMAND id that
// the frame (main frame, card frame or message window) did not take itself.
// Each id, or range of ids, runs a named command of the registry with a
// fixed argument, one of the application's own actions, or nothing, after
// its guards. Ids come from menus, partners ("{masterfrm n}") and posted
// messages: an id outside the map does nothing and says so.

#include <cstdint>
#include <string>

// Guards, tested in this order; a failed one makes the command do nothing.
enum EAppCommandGuard : uint8_t {
    kGuardModes = 0x01,    // neither dictation-only nor transcription mode
    kGuardNoDde = 0x02,    // no launching program's DDE command is running
    kGuardCollab = 0x04,   // the shared session's control (asked for when another viewer has it)
    kGuardButtons = 0x08,  // no mouse button held
};

// What an entry does.
enum class EAppRoute : uint8_t {
    kCommand,         // the named command with the entry's argument
    kCommandOffset,   // the named command with value + (id - first)
    kCycle,           // the named command with the variable's value + 1 (0 past 2)
    kChoice,          // the named command with value, or 0 when the variable holds value
    kHost,            // one of the application's own actions
    kFlipSetting,     // the boolean setting named by `target` turns over
    kNothing,         // routed and enabled; nothing happens
};

enum class EAppArgument : uint8_t { kNone, kInt, kDouble };

// The application's own actions.
enum class EAppHostAction : uint8_t {
    kNone,
    kToggleInfoPanel,          // 33013: the info panel frame shown or hidden
    kTogglePatientFolder,      // 33015: the patient-folder frame shown, or hidden with its windows
    kCollaborationDialogOnTop, // 33007: the collaboration dialog's always-on-top turns over
    kNewDocument,              // 57600: a new empty document (an empty study view)
    kFlipProxy,                // 32971: the proxy switch turns over
    kFlipMeasureCm,            // 32975: centimetres turn over; every measurement's text again
    kFlipAutoSplit,            // 32904: automatic series splitting turns over (the modality's entry)
    kFlipToolTips,             // 32876: tool tips turn over, for every toolbar
    kCalibrationRulers,        // 33021: the calibration rulers shown or hidden (leaves calibrating)
    kInfoPanelOnTop,           // 33002: the info panel's always-on-top turns over
    kReportPanelOnTop,         // 33003: the report panel frame's
    kReportEditorOnTop,        // 33005: the report editor frame's
    kPatientFolderOnTop,       // 33008: the patient folder's, never activating it
    kAutoLinkOnLoad,           // 1026: linking on load turns over, then the selection tool (1020)
};

struct SAppCommandRoute {
    uint16_t first, last;
    uint8_t guards;
    EAppRoute route;
    const char* target;  // command name, setting key, or null
    EAppArgument argument;
    int32_t value;       // the int argument (or the variable of kCycle / kChoice)
    double factor;       // the double argument
    EAppHostAction action;
};

// What the map needs of the application.
class IAppCommandServices {
public:
    virtual ~IAppCommandServices() = default;
    virtual bool InDictationOrTranscriptionMode() = 0;
    virtual bool DdeCommandRunning() = 0;
    virtual bool CheckCollaborationControl() = 0;
    virtual bool MouseButtonHeld() = 0;
    // The registry's command by name; the result of its run, -1 when there is
    // no such command or it is held.
    virtual int RunNoArgument(const std::string& name) = 0;
    virtual int RunInt(const std::string& name, int32_t argument) = 0;
    virtual int RunDouble(const std::string& name, double argument) = 0;
    // A command variable's value (0 without it).
    virtual int32_t ReadVariable(int32_t id) = 0;
    virtual void FlipSetting(const std::string& key) = 0;
    virtual void RunHostAction(EAppHostAction action) = 0;
};

enum class EAppCommandResult {
    kUnknown,  // the id is not in the map
    kRefused,  // a guard failed
    kRan,      // the entry ran (a held command refuses by itself)
};

// The first entry whose range holds the id (map order), or null.
const SAppCommandRoute* FindAppCommandRoute(uint32_t id);
EAppCommandResult RunAppCommand(IAppCommandServices& services, uint32_t id);
// The entries in map order (for the tests, the fuzz target and the docs).
const SAppCommandRoute* AppCommandRoutes(size_t& count);

// The variables the cycle and choice entries read.
inline constexpr int32_t kAppMapAllLocalizerList = 1509, kAppMapAllHashmarkList = 1510;
