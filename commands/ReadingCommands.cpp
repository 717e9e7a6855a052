#include "commands/ReadingCommands.h"

#include <array>
#include <functional>

#include "commands/BuiltInCommands.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"

using namespace Corvane;

namespace {

const int32_t kInstalled[] = {kCommandSetScoutOverlay,        kCommandSetEnableBiRads,
                              kCommandShowMousePosition,      kCommandShowMousePositionLight,
                              kCommandSetShowPSOverlays,      kCommandSetToolbarLock,
                              kCommandSetImageSnap,           kCommandSetAnatomySnap,
                              kCommandSnapToBorder,           kCommandSnapProgression,
                              kCommandApplyToSeriesOrientation, kCommandApplyToSeriesZoom,
                              kCommandApplyToSeriesWindowLevel, kCommandApplyToSeriesInvert,
                              kCommandApplyToSeriesGreyscale,
                              kCommandSetMammoCAD,
                              kCommandSetMammoCADShowHeader,
                              kCommandSetMammoCADShowGraphic,
                              kCommandSetMammoCADShowGeometric,
                              kCommandMammoProgressionNext,
                              kCommandMammoProgressionPrev,
                              kCommandMammoProgressionExit,
                              kCommandMammoProgressionReset,
                              kCommandSetInvertAnatomy,
                              kCommandSetSkinline,
                              kCommandShowImageSnapMatrix,
                              kCommandShowAnatomySnapMatrix,
                              kCommandApplyToSeriesImageProcessing,
                              kCommandSetTranscriber,
                              kCommandSetRadiologist,
                              kCommandLocalizersAutoFind,
                              kCommandLocalizersShowOnSelImage,
                              kCommandLocalizersShowHashOnSelImage};

// The CAD part switches: the command, its bit of the display flags and the
// item (by the command's name) whose state shows it. The items of the
// graphic and geometric commands carry each other's numbers.
struct SCadPart {
    int32_t command;
    int bit;
    int32_t item;
};
constexpr SCadPart kCadParts[] = {{kCommandSetMammoCADShowHeader, kCadHeaderBit, kCadHeaderItem},
                                  {kCommandSetMammoCADShowGraphic, kCadGraphicBit, kCadGraphicItem},
                                  {kCommandSetMammoCADShowGeometric, kCadGeometricBit, kCadGeometricItem}};

// Successors of the snap positions 0-11 (index: present position).
constexpr std::array<int, 12> kCornerSteps = {1, 3, 3, 5, 5, 7, 7, 1, 7, 9, 7, 0};
constexpr std::array<int, 12> kAllSteps = {1, 6, 5, 7, 3, 4, 8, 0, 2, 9, 7, 0};
constexpr int kFirstSnap = 7;   // top left, where a progression starts
constexpr int kOwnRegion = 3;   // the tile's present fit region, as an argument
constexpr int kDetectedRegion = 2;

CTQSystemItem* Variable(CCommandManager* manager, int32_t id) { return manager ? manager->GetVariable(id) : nullptr; }

bool PairArgument(ICommandData* data, int32_t& first, int32_t& second) {
    auto* d = dynamic_cast<CCD_Data2<int32_t, int32_t>*>(data);
    if (!d) return false;
    first = d->first;
    second = d->second;
    return true;
}

bool IsSnapPosition(int32_t position) { return position >= 0 && position <= 8; }

// An on/off option kept in its variable: the variable takes the asked
// state, then `act` runs, only on a change.
CBuiltInCommand::Body KeptSwitch(CCommandManager* manager, int32_t id, std::function<void(bool)> act) {
    return [manager, id, act = std::move(act)](ICommandData* data) {
        int32_t argument = 0;
        CTQSystemItem* variable = Variable(manager, id);
        if (!variable || !IntArgument(data, argument)) return 0;
        const bool present = variable->GetValue() != 0;
        const bool wanted = SwitchRule(argument, present);
        if (wanted == present) return 0;
        variable->SetValue(wanted ? 1 : 0);
        act(wanted);
        return 0;
    };
}

// A display option whose state the variable keeps: every view draws again.
CBuiltInCommand::Body ViewSwitch(CCommandManager* manager, int32_t id, IReadingCommandServices& s) {
    return KeptSwitch(manager, id, [&s](bool) { s.RepaintAllViews(); });
}

// The pixel readouts: the asked state is stored every time, and the views
// show their readouts again even when it did not change.
CBuiltInCommand::Body Readout(CCommandManager* manager, int32_t id, IReadingCommandServices& s) {
    return [manager, id, &s](ICommandData* data) {
        int32_t argument = 0;
        CTQSystemItem* variable = Variable(manager, id);
        if (!variable || !IntArgument(data, argument)) return 0;
        variable->SetValue(SwitchRule(argument, variable->GetValue() != 0) ? 1 : 0);
        s.RepaintAllViews();
        return 0;
    };
}

CBuiltInCommand::Body Snap(IReadingCommandServices& s, int region) {
    return [&s, region](ICommandData* data) {
        int32_t position = 0;
        SActiveSnap snap;
        if (IntArgument(data, position) && IsSnapPosition(position) && s.GetActiveSnap(snap))
            s.SnapActivePanel(position, region);
        return 0;
    };
}

// The mammography snaps act on a mammogram only, once this viewer has the
// shared session's control.
bool MammographyActive(IReadingCommandServices& s, SActiveSnap& snap) {
    return s.GetActiveSnap(snap) && snap.mammography && s.CheckCollaborationControl();
}

CBuiltInCommand::Body Copy(IReadingCommandServices& s, ESeriesCopy what) {
    return [&s, what](ICommandData*) {
        s.CopyFirstTileToPanel(what);
        return 0;
    };
}

}  // namespace

void ShowSelectedImageMarks(CCommandManager* manager, IReadingCommandServices& services) {
    for (const bool hashMarks : {false, true}) {
        bool on = false;
        if (!services.GetSelectedImageMark(hashMarks, on)) on = false;
        if (CTQSystemItem* variable =
                Variable(manager, hashMarks ? kShowHashMarksOnSelectedItem : kShowLocalizerOnSelectedItem))
            variable->SetValue(on ? 1 : 0);
    }
}

int CadDisplayFlags(CCommandManager* manager) {
    int flags = 0;
    for (const SCadPart& part : kCadParts) {
        CTQSystemItem* variable = Variable(manager, part.item);
        if (variable && variable->GetValue() != 0) flags |= part.bit;
    }
    return flags;
}

bool SetDisplayToggleFlags(CCommandManager* manager, IReadingCommandServices& services, int flags) {
    flags &= kCadHeaderBit | kCadGraphicBit | kCadGeometricBit;
    if (!services.StoreCadDisplayFlags(flags)) return false;
    for (const SCadPart& part : kCadParts)
        if (CTQSystemItem* variable = Variable(manager, part.item)) variable->SetValue((flags & part.bit) != 0 ? 1 : 0);
    // The tiles draw their CAD marks by these classes whether or not the CAD
    // switch is on: every view draws again.
    services.RepaintAllViews();
    return true;
}

int NextSnapPosition(int kind, int position, bool backwards) {
    if (kind != 0 && kind != 1) return -1;
    // A position past the tables counts as none yet.
    if (position < 0 || position > 9) return kFirstSnap;
    const std::array<int, 12>& table = kind == 0 ? kCornerSteps : kAllSteps;
    // One place back is once round the cycle but one.
    const int steps = backwards ? (kind == 0 ? 3 : 8) : 1;
    for (int i = 0; i < steps; ++i) position = table[static_cast<size_t>(position)];
    return position;
}

int StepState(int argument, int state, int count) {
    if (count <= 0) return state;
    if (argument == -2) return (state + 1) % count;
    if (argument == -3) return (state + count - 1) % count;
    return argument;
}

int PresentationOverlayState(int argument, int state) {
    if (argument == -1) return state == 0 ? 1 : 0;
    if (argument == -2 || argument == -3) return StepState(argument, state, 3);
    if (argument > 2) return 1;
    if (argument < -3) return 0;
    return argument;
}

void InstallReadingCommands(ITQCom& registry, CCommandManager* manager, IReadingCommandServices* services) {
    if (!services) {
        for (int32_t id : kInstalled) SetCommandBody(registry, id, nullptr);
        return;
    }
    IReadingCommandServices& s = *services;
    SetCommandBody(registry, kCommandSetScoutOverlay, [manager, &s](ICommandData* data) {
        CBuiltInCommand::Body change = ViewSwitch(manager, kScoutOverlayItem, s);
        CTQSystemItem* variable = Variable(manager, kScoutOverlayItem);
        const int32_t before = variable ? variable->GetValue() : 0;
        change(data);
        if (variable && variable->GetValue() != before) s.ScoutOverlayChanged(variable->GetValue() != 0);
        return 0;
    });
    SetCommandBody(registry, kCommandSetEnableBiRads, ViewSwitch(manager, kBiRadsItem, s));
    SetCommandBody(registry, kCommandShowMousePosition, Readout(manager, kMousePositionItem, s));
    SetCommandBody(registry, kCommandShowMousePositionLight, Readout(manager, kMousePositionLightItem, s));
    SetCommandBody(registry, kCommandSetShowPSOverlays, [manager, &s](ICommandData* data) {
        int32_t argument = 0;
        CTQSystemItem* variable = Variable(manager, kPresentationOverlaysList);
        if (!variable || !IntArgument(data, argument)) return 0;
        const int present = variable->GetValue();
        const int wanted = PresentationOverlayState(argument, present < 0 || present > 2 ? 0 : present);
        if (wanted != present) {
            variable->SetValue(wanted);
            s.RepaintAllViews();
        }
        return 0;
    });
    // The lock is the item's value as given; the widgets bound to it follow.
    SetCommandBody(registry, kCommandSetToolbarLock, [manager](ICommandData* data) {
        int32_t value = 0;
        CTQSystemItem* variable = Variable(manager, kToolbarLockItem);
        if (variable && IntArgument(data, value)) variable->SetValue(value);
        return 0;
    });
    SetCommandBody(registry, kCommandSetImageSnap, Snap(s, 0));
    SetCommandBody(registry, kCommandSetAnatomySnap, Snap(s, kDetectedRegion));
    SetCommandBody(registry, kCommandSnapToBorder, [&s](ICommandData* data) {
        int32_t position = 0, region = 0;
        SActiveSnap snap;
        if (!PairArgument(data, position, region) || !IsSnapPosition(position) || region < 0 || region > kOwnRegion ||
            !MammographyActive(s, snap))
            return 0;
        s.SnapActivePanel(position, region == kOwnRegion ? snap.region : region);
        return 0;
    });
    SetCommandBody(registry, kCommandSnapProgression, [&s](ICommandData* data) {
        int32_t mode = 0, step = 0;
        SActiveSnap snap;
        // Run without an argument (its key, a button) it steps forwards
        // round the corners. A mode without a table of its own does nothing.
        if ((data != nullptr && !PairArgument(data, mode, step)) || (mode != 0 && mode != 1) ||
            !MammographyActive(s, snap))
            return 0;
        const int next = NextSnapPosition(mode, snap.position, step != 0);
        // Position 9 has no place on the view: it stays where it is.
        if (IsSnapPosition(next)) s.SnapActivePanel(next, snap.region);
        return 0;
    });
    // The view progression steps on a mammogram too.
    auto progression = [&s](std::function<void(IReadingCommandServices&)> step) {
        return [&s, step](ICommandData*) {
            SActiveSnap snap;
            if (MammographyActive(s, snap)) step(s);
            return 0;
        };
    };
    SetCommandBody(registry, kCommandMammoProgressionNext,
                   progression([](IReadingCommandServices& r) { r.StepViewProgression(true); }));
    SetCommandBody(registry, kCommandMammoProgressionPrev,
                   progression([](IReadingCommandServices& r) { r.StepViewProgression(false); }));
    SetCommandBody(registry, kCommandMammoProgressionReset,
                   progression([](IReadingCommandServices& r) { r.RestartViewProgression(); }));
    SetCommandBody(registry, kCommandMammoProgressionExit,
                   progression([](IReadingCommandServices& r) { r.EndViewProgression(); }));
    // The CAD marks and their parts: the state stays in the items' variables
    // (the flags are read from them), every view draws again on a change.
    SetCommandBody(registry, kCommandSetMammoCAD, ViewSwitch(manager, kMammoCadItem, s));
    // The present state is the part's bit of the application's flags.
    for (const SCadPart& part : kCadParts)
        SetCommandBody(registry, part.command, [manager, bit = part.bit, &s](ICommandData* data) {
            int32_t argument = 0;
            if (!IntArgument(data, argument)) return 0;
            const int flags = s.GetCadDisplayFlags();
            SetDisplayToggleFlags(manager, s, SwitchRule(argument, (flags & bit) != 0) ? flags | bit : flags & ~bit);
            return 0;
        });
    // The tile's own states: present state from the tile, only a change goes on.
    SetCommandBody(registry, kCommandSetInvertAnatomy, [&s](ICommandData* data) {
        int32_t argument = 0;
        bool present = false;
        if (!IntArgument(data, argument) || !s.GetAnatomyInverted(present)) return 0;
        const bool wanted = SwitchRule(argument, present);
        if (wanted != present) s.SetAnatomyInverted(wanted);
        return 0;
    });
    SetCommandBody(registry, kCommandSetSkinline, [&s](ICommandData* data) {
        int32_t argument = 0;
        bool present = false;
        if (!IntArgument(data, argument) || !s.GetSkinLineShown(present)) return 0;
        const bool wanted = SwitchRule(argument, present);
        if (wanted != present) s.RequestSkinLine(wanted);
        return 0;
    });
    auto matrix = [&s](ICommandData*) {
        s.ShowSnapMatrix();
        return 0;
    };
    // The switches the command keeps itself: stored on a change, then acted on.
    SetCommandBody(registry, kCommandSetTranscriber,
                   KeptSwitch(manager, kTranscriberItem, [&s](bool) { s.RefreshCurrentReportPanel(); }));
    SetCommandBody(registry, kCommandSetRadiologist,
                   KeptSwitch(manager, kRadiologistItem, [&s](bool) { s.RefreshCurrentReportPanel(); }));
    SetCommandBody(registry, kCommandLocalizersAutoFind,
                   KeptSwitch(manager, kLocalizersAutoFindItem, [&s](bool on) { s.SetAutoFindLocalizers(on); }));
    // The selected image's own marks: present state from the image.
    for (const bool hashMarks : {false, true})
        SetCommandBody(registry, hashMarks ? kCommandLocalizersShowHashOnSelImage : kCommandLocalizersShowOnSelImage,
                       [&s, manager, hashMarks](ICommandData* data) {
                           int32_t argument = 0;
                           bool present = false;
                           if (!IntArgument(data, argument) || !s.GetSelectedImageMark(hashMarks, present)) return 0;
                           const bool wanted = SwitchRule(argument, present);
                           if (wanted != present) s.SetSelectedImageMark(hashMarks, wanted);
                           ShowSelectedImageMarks(manager, s);
                           return 0;
                       });
    SetCommandBody(registry, kCommandShowImageSnapMatrix, matrix);
    SetCommandBody(registry, kCommandShowAnatomySnapMatrix, matrix);
    SetCommandBody(registry, kCommandApplyToSeriesOrientation, Copy(s, ESeriesCopy::kOrientation));
    SetCommandBody(registry, kCommandApplyToSeriesZoom, Copy(s, ESeriesCopy::kZoom));
    SetCommandBody(registry, kCommandApplyToSeriesWindowLevel, Copy(s, ESeriesCopy::kWindowLevel));
    SetCommandBody(registry, kCommandApplyToSeriesInvert, Copy(s, ESeriesCopy::kInvert));
    SetCommandBody(registry, kCommandApplyToSeriesGreyscale, Copy(s, ESeriesCopy::kGreyscale));
    SetCommandBody(registry, kCommandApplyToSeriesImageProcessing, Copy(s, ESeriesCopy::kImageProcessing));
}
