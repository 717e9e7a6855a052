/*
 * Gives the built-in viewer commands their actions. The Register functions add commands whose ids
 * the registry lacks, and InstallViewerCommands then fills commands with bodies that check their
 * argument and call IViewerCommandServices. SetCommandBody skips ids it cannot find, so
 * registration has to come before installation. The bodies keep a reference to the services, so
 * they must be removed, by installing null, before the services object goes away.
 */
#include "commands/ViewerCommands.h"

#include <cmath>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"

using namespace Corvane;

namespace {

// Zoom-mode flags as the tiles keep them: explicit zoom, true size, an
// alignment with its position, the fit region.
constexpr size_t kMaxPresetNameBytes = 256;

// The alignment position takes bits 3 to 6 and the fit region bits 7 to 10. The masks do not
// overlap, which lets MergeZoomMode replace one field without disturbing the other.
constexpr int kZoomExplicit = 0x1, kZoomTrueSize = 0x2, kZoomAligned = 0x4, kAlignMask = 0x78, kFitMask = 0x780;

// Gives null both for a missing record and for one of another type; nothing is converted, so a
// double sent to an int32_t command does not count. The pointer leads into the record and is valid
// only while that exists.
template <class T>
const T* Value(ICommandData* data) {
    auto* typed = dynamic_cast<CCD_Data<T>*>(data);
    return typed ? &typed->value : nullptr;
}

// A command without arguments: the action, then 0.
CBuiltInCommand::Body Plain(std::function<void()> action) {
    return [action = std::move(action)](ICommandData*) {
        action();
        return 0;
    };
}

// A command with one argument of type T; a run without its record does nothing.
template <class T>
CBuiltInCommand::Body WithValue(std::function<void(const T&)> action) {
    // The result is 0 even when the record is missing or of the wrong type, so a caller cannot
    // tell from it whether the action ran.
    return [action = std::move(action)](ICommandData* data) {
        if (const T* value = Value<T>(data)) action(*value);
        return 0;
    };
}

// Moves within the stack and stops at its ends: with 5 images and index 4, a step of +1 gives
// target 5 and nothing happens. Without a stack position it does nothing either.
void StepWithoutWrap(IViewerCommandServices& s, int delta) {
    int index = 0, count = 0;
    if (!s.GetStackPosition(index, count)) return;
    const int target = index + delta;
    if (target >= 0 && target < count) s.ShowStackIndex(target);
}

// Acts only when the wanted state differs from the present one: 1 while something is maximized and
// 0 while nothing is are both ignored, and any other argument toggles.
void SetPlace(IViewerCommandServices& s, int32_t argument, bool inPage) {
    bool maximizedInPage = false;
    const bool present = s.GetMaximized(maximizedInPage);
    const bool wanted = SwitchRule(argument, present);
    if (wanted == present) return;
    if (wanted) s.Maximize(inPage);
    else s.Restore();
}

// Replaces one half of the pair and writes the other back as read: from window 400 and level 40, a
// level of 60 gives 400 and 60. The lower limit of 1 holds for the window alone; a level may be
// zero or negative.
void SetWindowOrLevel(IViewerCommandServices& s, double value, bool isWindow) {
    // Values come from typed inputs, macros and partner texts: a window must
    // stay usable and both must be finite.
    if (!std::isfinite(value) || (isWindow && value < 1.0)) return;
    double window = 0.0, level = 0.0;
    if (!s.GetWindowLevel(window, level)) return;
    if (isWindow) s.SetWindowLevel(value, level);
    else s.SetWindowLevel(window, value);
}

// The ids whose bodies are cleared when the services go. A command added to InstallViewerCommands
// must be listed here too, or its body would keep a reference to services that no longer exist.
// The presets are cleared by their own loop.
const int32_t kInstalled[] = {kCommandCinePlay,
                              kCommandCineStop,
                              kCommandCineNext,
                              kCommandCinePrev,
                              kCommandStepImage,
                              kCommandSetTileMode,
                              kCommandSetZoom,
                              kCommandSetZoomMode,
                              kCommandAddZoomMode,
                              kCommandFitToWindow,
                              kCommandResetImageSize,
                              kCommandResetImageWL,
                              kCommandSetWindowLevelToSelImage,
                              kCommandSetLevelToSelImage,
                              kCommandSetWindowToSelImage,
                              kCommandSetFullscreen,
                              kCommandSetFullpage,
                              kCommandRollPriors,
                              kCommandSetAppMode,
                              kCommandShowReport,
                              kCommandHideReport,
                              kCommandShowInfoPanel};

}  // namespace

// Does nothing when the id is unknown or belongs to a command of another class. An empty function
// takes the present body away.
void SetCommandBody(ITQCom& registry, int32_t id, std::function<int(ICommandData*)> body) {
    if (auto* command = dynamic_cast<CBuiltInCommand*>(registry.FindById(id))) command->SetBody(std::move(body));
}

// Returns false for a null record or one of another type, and then leaves `value` as it was.
bool IntArgument(ICommandData* data, int32_t& value) {
    auto* d = dynamic_cast<CCD_Data<int32_t>*>(data);
    if (!d) return false;
    value = d->value;
    return true;
}

// Names count from 1 while ids count from 0: the first command is "WindowLevelPreset1" with the id
// kCommandFirstPreset itself. Ids already present are skipped, so a repeated call keeps existing
// commands and their bodies.
void RegisterPresetCommands(ITQCom& registry) {
    for (int32_t n = 0; n < kPresetCommandCount; ++n)
        if (!registry.FindById(kCommandFirstPreset + n))
            registry.AddCommand(
                new CBuiltInCommand("WindowLevelPreset" + std::to_string(n + 1), kCommandFirstPreset + n, 3));
}

// Each id is checked separately, so one that is already registered does not keep the other from
// being added. InstallViewerCommands gives these commands no body.
void RegisterCalibrationCommands(ITQCom& registry) {
    if (!registry.FindById(kCommandMonitorCalibration))
        registry.AddCommand(new CBuiltInCommand("MonitorCalibration", kCommandMonitorCalibration, 3));
    if (!registry.FindById(kCommandImageCalibration))
        registry.AddCommand(new CBuiltInCommand("ImageCalibration", kCommandImageCalibration, 3));
}

void RegisterPluginCommands(ITQCom& registry) {
    if (!registry.FindById(kCommandUpdatePlugins))
        registry.AddCommand(new CBuiltInCommand("UpdatePlugins", kCommandUpdatePlugins, 3));
    if (!registry.FindById(kCommandDeletePluginWindow))
        registry.AddCommand(new CBuiltInCommand("DeletePostprocessingWindow", kCommandDeletePluginWindow, 3));
}

// 0 means off, 1 means on, and every other value, negative ones included, reverses the present
// state.
bool SwitchRule(int32_t argument, bool present) {
    if (argument == 0) return false;
    if (argument == 1) return true;
    return !present;
}

// Adds a mode to a tile's flags, replacing the position fields instead of mixing them. With flags
// 0x0D (explicit, aligned, position 0x08) and mode 0x14 (aligned, position 0x10) the result is
// 0x15.
int MergeZoomMode(int flags, int mode) {
    // Mode 0 is a case of its own: it removes the explicit zoom and keeps the rest, so 0x0D
    // becomes 0x0C.
    int merged = mode != 0 ? flags : (flags & ~kZoomExplicit);
    merged |= mode & (kZoomExplicit | kZoomTrueSize);
    // The old position is cleared first, since a plain OR of 0x08 and 0x10 would give 0x18, a
    // different position. Position bits in a mode without the aligned flag are ignored.
    if (mode & kZoomAligned) merged = (merged & ~kAlignMask) | (mode & kAlignMask) | kZoomAligned;
    // A mode without fit bits keeps the present region, so this function can change the region but
    // not clear it.
    if (mode & kFitMask) merged = (merged & ~kFitMask) | (mode & kFitMask);
    return merged;
}

// Calling it again with other services replaces the bodies. The services are captured by reference
// and must outlive them.
void InstallViewerCommands(ITQCom& registry, IViewerCommandServices* services) {
    if (!services) {
        for (int32_t id : kInstalled) SetCommandBody(registry, id, nullptr);
        for (int32_t n = 0; n < kPresetCommandCount; ++n) SetCommandBody(registry, kCommandFirstPreset + n, nullptr);
        return;
    }
    IViewerCommandServices& s = *services;
    // `n` is captured by value, so each body keeps its own number; UsePresetAt counts from 1.
    for (int32_t n = 0; n < kPresetCommandCount; ++n)
        SetCommandBody(registry, kCommandFirstPreset + n, Plain([&s, n] { s.UsePresetAt(n + 1); }));
    SetCommandBody(registry, kCommandStepImage, WithValue<int32_t>([&s](int32_t step) { s.StepImage(step); }));
    SetCommandBody(registry, kCommandCineNext, Plain([&s] { StepWithoutWrap(s, 1); }));
    SetCommandBody(registry, kCommandCinePrev, Plain([&s] { StepWithoutWrap(s, -1); }));
    SetCommandBody(registry, kCommandCinePlay, Plain([&s] { s.StartCine(); }));
    SetCommandBody(registry, kCommandCineStop, Plain([&s] { s.StopCine(); }));
    SetCommandBody(registry, kCommandSetTileMode, WithValue<CSize>([&s](const CSize& size) {
                if (size.cx >= 1 && size.cy >= 1) s.SetTileMode(size.cx, size.cy);
            }));
    // A fixed factor keeps the true-size bit the tile had; a factor that is
    // not a finite positive number (from a macro or a partner) is refused.
    SetCommandBody(registry, kCommandSetZoom, WithValue<double>([&s](double zoom) {
                if (!std::isfinite(zoom) || zoom <= 0.0) return;
                int flags = 0;
                double sx = 1.0, sy = 1.0;
                // Alignment and fit bits are dropped: flags 0x0E become 0x03. Both axes get the
                // same factor, whatever they had before.
                if (s.GetZoomState(flags, sx, sy)) s.SetZoom(kZoomExplicit | (flags & kZoomTrueSize), zoom, zoom);
            }));
    // A new mode keeps the image's present size on the screen.
    SetCommandBody(registry, kCommandSetZoomMode, WithValue<int32_t>([&s](int32_t mode) {
                int flags = 0;
                double sx = 1.0, sy = 1.0;
                // The given mode replaces all flags, unlike the merge in the next command.
                if (s.GetZoomState(flags, sx, sy) && mode != flags) s.SetZoom(mode, sx, sy);
            }));
    SetCommandBody(registry, kCommandAddZoomMode, WithValue<int32_t>([&s](int32_t mode) {
                int flags = 0;
                double sx = 1.0, sy = 1.0;
                if (!s.GetZoomState(flags, sx, sy)) return;
                const int merged = MergeZoomMode(flags, mode);
                if (merged != flags) s.SetZoom(merged, sx, sy);
            }));
    // Fitting: the explicit factor goes; alignment and fit region stay.
    SetCommandBody(registry, kCommandFitToWindow, Plain([&s] {
                int flags = 0;
                double sx = 1.0, sy = 1.0;
                // For example, flags 0x87 become 0x84, and both factors go back to 1.
                if (s.GetZoomState(flags, sx, sy)) s.SetZoom(flags & ~(kZoomExplicit | kZoomTrueSize), 1.0, 1.0);
            }));
    SetCommandBody(registry, kCommandResetImageSize, Plain([&s] { s.ResetZoom(); }));
    SetCommandBody(registry, kCommandResetImageWL, Plain([&s] { s.UsePreset("Initial"); }));
    // A preset name from a macro or a partner may be any UTF-8 text; no
    // preset is longer than a line of the preset list.
    SetCommandBody(registry, kCommandSetWindowLevelToSelImage, WithValue<std::string>([&s](const std::string& name) {
                // The limit counts bytes, not characters: 128 two-byte letters still pass, and a
                // longer name is dropped rather than cut.
                if (name.size() <= kMaxPresetNameBytes) s.UsePreset(name);
            }));
    SetCommandBody(registry, kCommandSetWindowToSelImage,
            WithValue<double>([&s](double window) { SetWindowOrLevel(s, window, true); }));
    SetCommandBody(registry, kCommandSetLevelToSelImage,
            WithValue<double>([&s](double level) { SetWindowOrLevel(s, level, false); }));
    // This command and the next differ only in how they maximize; 0 sent to either restores
    // whatever is maximized.
    SetCommandBody(registry, kCommandSetFullscreen, WithValue<int32_t>([&s](int32_t v) { SetPlace(s, v, false); }));
    SetCommandBody(registry, kCommandSetFullpage, WithValue<int32_t>([&s](int32_t v) { SetPlace(s, v, true); }));
    SetCommandBody(registry, kCommandRollPriors, WithValue<int32_t>([&s](int32_t mode) { s.RollPriors(mode); }));
    // The application modes count from 1, the mouse tool modes from 0; a
    // mode outside 1-8 (from a macro or a partner text) is refused.
    SetCommandBody(registry, kCommandSetAppMode, WithValue<int32_t>([&s](int32_t mode) {
                // Mode 1 becomes tool mode 0 and 8 becomes 7, while 0 and 9 do nothing.
                if (mode >= 1 && mode <= 8) s.SetMouseToolMode(mode - 1);
            }));
    SetCommandBody(registry, kCommandShowReport, Plain([&s] { s.ShowReportFrame(true); }));
    SetCommandBody(registry, kCommandHideReport, Plain([&s] { s.ShowReportFrame(false); }));
    SetCommandBody(registry, kCommandShowInfoPanel, Plain([&s] { s.ShowInfoFrame(); }));
}
