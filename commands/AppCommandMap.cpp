/*
 * Turns a command id into one call on IAppCommandServices. A constant table, built by small
 * constexpr helpers, says for each id or range which guards apply and what to run. RunAppCommand
 * finds the first matching row, tests its guards and then acts on its route kind. No state is kept
 * here: modes, variables and settings are read and changed through the services object, so the
 * same id can act differently from one call to the next.
 */
#include "commands/AppCommandMap.h"

#include <iterator>

namespace {

// Short names for the table rows. They are bits joined with |, and the order in which a row writes
// them has no effect, because GuardsAllow fixes the order of the tests.
constexpr uint8_t kModes = kGuardModes, kCollab = kGuardCollab, kButtons = kGuardButtons, kNoDde = kGuardNoDde;

// A single id is stored as a range with first equal to last, so the lookup needs just one kind of
// test.
constexpr SAppCommandRoute Command(uint16_t id, uint8_t guards, const char* name) {
    return {id, id, guards, EAppRoute::kCommand, name, EAppArgument::kNone, 0, 0.0, EAppHostAction::kNone};
}
// The value reaches RunInt unchanged, so the -1 of the switch rows is passed on as it stands and
// the named command has to interpret it.
constexpr SAppCommandRoute CommandInt(uint16_t id, uint8_t guards, const char* name, int32_t value) {
    return {id, id, guards, EAppRoute::kCommand, name, EAppArgument::kInt, value, 0.0, EAppHostAction::kNone};
}
// The factor travels in its own double field and the int value stays 0. Rows must write 1.0 / 8
// and not 1 / 8, which is integer division and would give 0.
constexpr SAppCommandRoute Zoom(uint16_t id, double factor) {
    return {id, id, kCollab, EAppRoute::kCommand, "SetZoom", EAppArgument::kDouble, 0, factor, EAppHostAction::kNone};
}
// Both ends belong to the range, and the argument is base plus the distance from first. With first
// 371 and base 15, id 373 runs the command with 15 + 2 = 17. Moving first therefore shifts the
// argument of every id in the row.
constexpr SAppCommandRoute Range(uint16_t first, uint16_t last, uint8_t guards, const char* name, int32_t base) {
    return {first, last, guards, EAppRoute::kCommandOffset, name, EAppArgument::kInt, base, 0.0, EAppHostAction::kNone};
}
// Here the value field holds the number of the variable to read, not an argument. RunAppCommand
// works out the argument when the id arrives.
constexpr SAppCommandRoute Cycle(uint16_t id, const char* name, int32_t variable) {
    return {id, id, kModes | kCollab, EAppRoute::kCycle, name, EAppArgument::kInt, variable, 0.0, EAppHostAction::kNone};
}
// `variable` * 16 + the value asked for.
constexpr SAppCommandRoute Choice(uint16_t id, const char* name, int32_t variable, int32_t value) {
    // Two numbers share the one value field, so the wanted value must stay within 0 to 15 or it
    // would spill into the variable number. Variable 1509 with value 2 is stored as 1509 * 16 + 2
    // = 24146.
    return {id, id, kModes | kCollab, EAppRoute::kChoice, name, EAppArgument::kInt, variable * 16 + value, 0.0,
            EAppHostAction::kNone};
}
// The target is null because a host action is chosen by the enum alone. Code that walks the table
// must not treat target as text without testing it.
constexpr SAppCommandRoute Host(uint16_t id, uint8_t guards, EAppHostAction action) {
    return {id, id, guards, EAppRoute::kHost, nullptr, EAppArgument::kNone, 0, 0.0, action};
}
// The setting key uses the same target field that holds the command name in other rows; the route
// kind tells which of the two it is.
constexpr SAppCommandRoute Flip(uint16_t id, uint8_t guards, const char* key) {
    return {id, id, guards, EAppRoute::kFlipSetting, key, EAppArgument::kNone, 0, 0.0, EAppHostAction::kNone};
}
// Such a row has no guards, so its ids always report kRan, whereas an id without any row reports
// kUnknown.
constexpr SAppCommandRoute Nothing(uint16_t first, uint16_t last) {
    return {first, last, 0, EAppRoute::kNothing, nullptr, EAppArgument::kNone, 0, 0.0, EAppHostAction::kNone};
}

// Map order: first match wins. The switch commands take -1 as "turn over".
constexpr SAppCommandRoute kRoutes[] = {
    Host(57600, kModes, EAppHostAction::kNewDocument),
    Command(57601, 0, "StudyOpen"),
    Command(32930, kNoDde | kCollab, "StudyClose"),
    Command(32922, kCollab, "StudyPrev"),
    Command(32923, kCollab, "StudyNext"),
    Command(32934, 0, "Quit"),
    Host(33013, kModes | kCollab | kButtons, EAppHostAction::kToggleInfoPanel),
    Command(33014, kCollab | kModes | kButtons, "ShowReport"),
    Host(33015, 0, EAppHostAction::kTogglePatientFolder),
    Host(33002, 0, EAppHostAction::kInfoPanelOnTop),
    Host(33003, 0, EAppHostAction::kReportPanelOnTop),
    Host(33005, 0, EAppHostAction::kReportEditorOnTop),
    Host(33007, 0, EAppHostAction::kCollaborationDialogOnTop),
    Host(33008, 0, EAppHostAction::kPatientFolderOnTop),
    Host(33021, kModes | kCollab, EAppHostAction::kCalibrationRulers),
    // Scale display modes 0-8.
    Range(33070, 33078, kModes | kCollab, "SetShowScale", 0),
    Flip(33027, kModes, "Settings/ShowAnnLabels"),
    Flip(33028, kModes, "Settings/ShowTickMarks"),
    // The mouse tools: "SetAppMode" takes the tool + 1.
    CommandInt(1020, kModes, "SetAppMode", 1),
    CommandInt(1021, kModes | kCollab, "SetAppMode", 2),
    CommandInt(1022, 0, "SetAppMode", 3),
    CommandInt(1023, kCollab, "SetAppMode", 4),
    CommandInt(1024, kCollab, "SetAppMode", 6),
    Host(1026, kCollab, EAppHostAction::kAutoLinkOnLoad),
    // The drawing tools by what their labels name, in the interaction modes
    // of "SetAnnotationMode"; the Cobb angle and the report figure number
    // have no tool of their own and choose the plain angle and the pointer.
    CommandInt(1030, kCollab, "SetAnnotationMode", 1),
    CommandInt(1031, kCollab, "SetAnnotationMode", 2),
    CommandInt(1032, kCollab, "SetAnnotationMode", 4),
    CommandInt(1033, kCollab, "SetAnnotationMode", 4),
    CommandInt(1034, kCollab, "SetAnnotationMode", 7),
    CommandInt(1035, kCollab, "SetAnnotationMode", 8),
    CommandInt(1036, kCollab, "SetAnnotationMode", 9),
    CommandInt(1037, kCollab, "SetAnnotationMode", 11),
    CommandInt(1038, kCollab, "SetAnnotationMode", 10),
    CommandInt(1039, kCollab, "SetAnnotationMode", 10),
    CommandInt(1040, kCollab, "SetAnnotationMode", 13),
    // The obstetric measurements.
    Range(371, 376, kCollab, "SetAnnotationMode", 15),
    Command(33112, kCollab, "ImageCalibration"),
    CommandInt(33029, kButtons | kModes | kCollab, "SetFullscreen", -1),
    CommandInt(33400, kButtons | kModes | kCollab, "SetFullscreen", 0),
    Command(32875, kCollab, "ShowOldCustomizeSettings"),
    Host(32971, 0, EAppHostAction::kFlipProxy),
    Flip(32972, 0, "Settings/AntMarker"),
    Flip(32973, kCollab, "Settings/CenterZoom"),
    Host(32975, kCollab, EAppHostAction::kFlipMeasureCm),
    Flip(32974, 0, "Settings/NegLevel"),
    Flip(32976, 0, "Settings/MiddleButtonStep"),
    Flip(32977, 0, "Settings/SlowScroll"),
    Flip(32978, 0, "Settings/CyclicScroll"),
    Flip(32979, 0, "Frame/Warnings/EnableRecordWarning"),
    Host(32876, 0, EAppHostAction::kFlipToolTips),
    CommandInt(32901, 0, "LocalizersAutoFind", -1),
    Command(32902, kCollab, "SeriesFindAllLocalizer"),
    Command(32903, kCollab, "SeriesFindLocalizer"),
    CommandInt(32815, kCollab, "LocalizersShowOnSelImage", -1),
    CommandInt(32816, kCollab, "LocalizersShowHashOnSelImage", -1),
    Cycle(32820, "SetShowHideAllLocalizer", kAppMapAllLocalizerList),
    Choice(32822, "SetShowHideAllLocalizer", kAppMapAllLocalizerList, 1),
    Choice(32823, "SetShowHideAllLocalizer", kAppMapAllLocalizerList, 2),
    Cycle(32821, "SetShowHideAllHashmark", kAppMapAllHashmarkList),
    Choice(32824, "SetShowHideAllHashmark", kAppMapAllHashmarkList, 1),
    Choice(32825, "SetShowHideAllHashmark", kAppMapAllHashmarkList, 2),
    Host(32904, 0, EAppHostAction::kFlipAutoSplit),
    Command(32905, kCollab, "SeriesSplitAll"),
    Command(32906, kCollab, "SeriesSplit"),
    Command(32908, kCollab, "SeriesSortAll"),
    Command(3320, kCollab, "SeriesCut"),
    Command(3321, kCollab, "SeriesJoinForward"),
    Command(3322, kCollab, "SeriesJoinBackward"),
    Command(3323, kCollab, "SeriesInvert"),
    Command(33527, kCollab, "SmartFit"),
    Command(1048, kCollab, "FitToWindow"),
    Command(32830, kCollab, "FitToWindow"),
    Zoom(32831, 1.0 / 8), Zoom(32832, 1.0 / 7), Zoom(32833, 1.0 / 6), Zoom(32834, 1.0 / 5), Zoom(32835, 1.0 / 4),
    Zoom(32836, 1.0 / 3), Zoom(32837, 1.0 / 2), Zoom(32838, 1.0), Zoom(32839, 2.0), Zoom(32840, 3.0),
    Zoom(32841, 4.0), Zoom(32842, 5.0), Zoom(32843, 6.0), Zoom(32844, 7.0), Zoom(32845, 8.0),
    Command(1050, kCollab, "ResetImageSize"),
    Command(1049, kCollab, "ActualImageSize"),
    Command(1051, kCollab, "ResetImagePos"),
    Command(1052, kCollab, "ResetImageOrientation"),
    Command(1053, kCollab, "ResetImageWL"),
    CommandInt(1091, kCollab, "UnifyWindowLevel", -1),
    Command(32813, kCollab, "InvertGrayscale"),
    Command(32814, kCollab, "GrayscaleColor"),
    Command(1070, kCollab, "ImageFlip_X"),
    Command(1071, kCollab, "ImageFlip_Y"),
    Command(1072, kCollab, "ImageRotate_Right"),
    Command(1073, kCollab, "ImageRotate_Left"),
    Command(1074, kCollab, "ImageFlip_OverlayInfo"),
    CommandInt(32817, 0, "SetBacklightProcessing", -1),
    // Accepted and enabled, doing nothing.
    Nothing(33018, 33018), Nothing(33006, 33006), Nothing(33024, 33025), Nothing(33064, 33069),
    Nothing(33438, 33438), Nothing(32900, 32900), Nothing(32910, 32911), Nothing(33081, 33081),
    Nothing(33124, 33124), Nothing(33392, 33392), Nothing(33395, 33395), Nothing(33436, 33436),
    // The second block: magic glass, study paging, the clipboard, bookmarks.
    Command(1025, kModes | kCollab, "MagicGlass"),
    Command(33050, kModes, "ShowHPRuleEditor"),
    Command(33102, kModes, "StudyNext"),
    Command(33103, kModes, "StudyPrev"),
    Command(57634, kModes, "CopyImageToClipboard"),
    Command(33080, kModes, "CopyImageToClipboard"),
    Nothing(33123, 33123),
    Command(3681, kModes, "StudyBookmark"),
    Command(3682, kModes, "StudyRestore"),
    // The active panel's link: its magic-glass link turns over.
    CommandInt(33439, 0, "SetMagnifierLink", -1),
    CommandInt(5258, 0, "SetMagnifierLink", -1),
};

// Every guard a row asks for must pass, and the first failure ends the tests. The order matters
// because the collaboration check may ask another viewer for control: a command already refused
// for its mode or a running DDE command never gets that far.
bool GuardsAllow(IAppCommandServices& s, uint8_t guards) {
    if ((guards & kGuardModes) && s.InDictationOrTranscriptionMode()) return false;
    if ((guards & kGuardNoDde) && s.DdeCommandRunning()) return false;
    if ((guards & kGuardCollab) && !s.CheckCollaborationControl()) return false;
    if ((guards & kGuardButtons) && s.MouseButtonHeld()) return false;
    return true;
}

// The value is a parameter of its own because offset rows compute it from the id; for those,
// route.value is just the base. What the command returns is dropped, so a result of -1 does not
// reach the caller of RunAppCommand.
void RunNamed(IAppCommandServices& s, const SAppCommandRoute& route, int32_t value) {
    switch (route.argument) {
        case EAppArgument::kNone: s.RunNoArgument(route.target); break;
        case EAppArgument::kInt: s.RunInt(route.target, value); break;
        case EAppArgument::kDouble: s.RunDouble(route.target, route.factor); break;
    }
}

}  // namespace

// The returned array has static storage: it stays valid for the whole run and the caller must not
// free it. The count is the number of rows, not of ids, since one row can cover several ids.
const SAppCommandRoute* AppCommandRoutes(size_t& count) {
    count = std::size(kRoutes);
    return kRoutes;
}

// A plain scan from the top, so where ranges overlap the earlier row wins and a new row's position
// can matter. The id is compared at its full 32 bits: 65536 + 1020 matches nothing instead of
// being cut down to 1020. The result points into the static table.
const SAppCommandRoute* FindAppCommandRoute(uint32_t id) {
    for (const SAppCommandRoute& route : kRoutes)
        if (id >= route.first && id <= route.last) return &route;
    return nullptr;
}

// The lookup comes before the guards, so an unknown id is reported without asking for
// collaboration control.
EAppCommandResult RunAppCommand(IAppCommandServices& s, uint32_t id) {
    const SAppCommandRoute* route = FindAppCommandRoute(id);
    if (!route) return EAppCommandResult::kUnknown;
    if (!GuardsAllow(s, route->guards)) return EAppCommandResult::kRefused;
    switch (route->route) {
        case EAppRoute::kCommand: RunNamed(s, *route, route->value); break;
        case EAppRoute::kCommandOffset:
            // The lookup has already ensured id >= first, so the unsigned subtraction cannot wrap.
            // Id 33078 in the row from 33070 gives 0 + 8 = 8.
            RunNamed(s, *route, route->value + static_cast<int32_t>(id - route->first));
            break;
        case EAppRoute::kCycle: {
            // 0 -> 1 -> 2 -> 0; a value outside the cycle starts it again.
            const int32_t present = s.ReadVariable(route->value);
            // A present value of 1 gives 2, while 2, 7 and -3 all give 0. The variable is only
            // read here; the next call goes on from whatever it holds by then.
            const int32_t next = present + 1 > 2 || present < 0 ? 0 : present + 1;
            s.RunInt(route->target, next);
            break;
        }
        case EAppRoute::kChoice: {
            // Undoes the packing of Choice: 24162 gives variable 1510 and wanted value 2. If the
            // variable already holds 2, the command gets 0, so choosing the same entry twice
            // switches it off; if it holds 0 or 1, the command gets 2.
            const int32_t variable = route->value / 16, wanted = route->value % 16;
            s.RunInt(route->target, s.ReadVariable(variable) == wanted ? 0 : wanted);
            break;
        }
        case EAppRoute::kHost: s.RunHostAction(route->action); break;
        case EAppRoute::kFlipSetting: s.FlipSetting(route->target); break;
        case EAppRoute::kNothing: break;
    }
    // Means that the guards passed and the route was carried out, not that the command succeeded.
    return EAppCommandResult::kRan;
}
