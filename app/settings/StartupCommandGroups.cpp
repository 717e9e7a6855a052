/*
 * Collects the disable groups of named commands into lists that are switched as a whole, and
 * creates separate holds for four single commands. FillStartupCommandGroups has to run first,
 * because the other functions switch what it has collected; ApplyInitialGroupStates then sets the
 * starting states, and the two update functions follow the view session and the plug-in list. A
 * command may belong to several lists, so one command can be reached by more than one switch.
 * Names the registry does not know are gathered in the missing list instead of stopping the fill.
 */
#include "app/settings/StartupCommandGroups.h"

#include <algorithm>
#include <initializer_list>

#include "commands/CommandsContainer.h"

namespace {

// Stores the address of each command's own disable group, so the commands must live as long as the
// list uses them. An unknown name is skipped and noted once per list: if "SetImageSnap" were
// unknown, it would be noted four times, for the session, image, mammography and mammography CAD
// lists.
void AddAll(ITQCom& registry, CDisableGUIItemList& list, std::initializer_list<const char*> names,
            std::vector<std::string>& missing) {
    for (const char* name : names) {
        Corvane::ICommand* command = registry.FindByName(name);
        if (command)
            list.Add(&command->GetDisableGroup());
        else
            missing.emplace_back(name);
    }
}

// The caller owns the returned hold. It is null when the command is unknown, so every use has to
// test it first.
std::unique_ptr<CDisableGUIItem> Single(ITQCom& registry, const char* name, std::vector<std::string>& missing) {
    Corvane::ICommand* command = registry.FindByName(name);
    if (!command) {
        missing.emplace_back(name);
        return nullptr;
    }
    return command->GetDisableGroup().CreateItem();
}

}  // namespace

void FillStartupCommandGroups(ITQCom& r, SStartupCommandGroups& g) {
    auto& m = g.missing;
    // These four commands are also in the session list below. Their own holds let them be switched
    // apart from the session, for example StudyNext while a session is open. An unknown name among
    // them is noted twice, here and by the session list.
    g.studyNext = Single(r, "StudyNext", m);
    g.studyPrev = Single(r, "StudyPrev", m);
    g.resetSpatRegs = Single(r, "ResetSpatRegs", m);
    g.showHelpContents = Single(r, "ShowHelpContents", m);
    AddAll(r, g.session,
           {"StudyOpen", "StudyClose", "StudyNext", "StudyPrev", "StudyBookmark", "StudyRestore", "AnnotationSelect",
            "AnnotationRuler", "AnnotationAngle", "AnnotationLight", "AnnotationOval", "AnnotationFreeHand",
            "AnnotationPoint", "AnnotationText", "AnnotationSpine", "OBMeasurementGSD", "OBMeasurementCRL",
            "OBMeasurementBPD", "OBMeasurementHC", "OBMeasurementAC", "OBMeasurementFL", "ModeZoom", "ModeAttach",
            "ModeLink", "ModeWLROI", "ModeClipROI", "ModeMagicX", "MagicGlass", "RemoveActiveImageFrame",
            "ImageFlip_X", "ImageFlip_Y", "ImageRotate_Right", "ImageRotate_Left", "ImageFlip_OverlayInfo",
            "FitToWindow", "ActualImageSize", "ResetImageSize", "ResetImagePos", "ResetImageOrientation",
            "ResetImageWL", "InvertGrayscale", "GrayscaleColor", "RollPriors", "StackSeries", "CinePrev", "CineNext",
            "CinePlay", "CineStop", "SetCineReverse", "SetBacklightProcessing", "RecordMacro", "SetZoomMode",
            "AddZoomMode", "SetZoom", "SetGridMode", "SetGridDefMode", "SetTileMode", "SaveImage", "SaveStack",
            "SaveSeries", "SavePrompt", "CopyImageToClipboard", "Print", "AddImageToPrintPanel",
            "AddStackToPrintPanel", "AddSeriesToPrintPanel", "AddStudyToPrintPanel", "AddToPrintPanel", "DoNothing",
            "SeriesFindLocalizer", "SeriesFindAllLocalizer", "SeriesSplit", "SeriesSplitAll", "SeriesSortAll",
            "SeriesSort", "SeriesInvert", "SeriesCut", "SeriesJoinForward", "SeriesJoinBackward",
            "SetSeriesOrderDefault", "SetSeriesOrderLToR", "SetSeriesOrderRToL", "SetSeriesOrderAToP",
            "SetSeriesOrderPToA", "SetSeriesOrderHToF", "SetSeriesOrderFToH", "ActiveImageFrameChangeOrder",
            "LayoutAutoloadStudy", "LayoutAutoloadSession", "LayoutGroupStack", "LayoutPriorStack",
            "LayoutSessionStack", "LayoutSeriesStackStudy", "LayoutSeriesStackGroup", "LayoutSeriesStackPrior",
            "LayoutSeriesStackSession", "LayoutUnviewedPrimary", "LayoutUnviewedPrior", "LayoutUnviewedSelected",
            "LayoutUnviewedSession", "ApplyToSeriesOrientation", "ApplyToSeriesZoom", "ApplyToSeriesWindowLevel",
            "ApplyToSeriesInvert", "ApplyToSeriesGreyscale", "ApplyToSeriesImageProcessing", "SetFullscreen",
            "SetFullpage", "SmartFit", "ShowImageSnapMatrix", "SetImageSnap", "ShowAnatomySnapMatrix",
            "SetAnatomySnap", "SetEnhancedROI", "SetInvertAnatomy", "SetSkinline", "LocalizersAutoFind",
            "LocalizersShowOnSelImage", "LocalizersShowHashOnSelImage", "ShowTileMatrix", "ShowGridMatrix",
            "CreatePS", "CreateKeyImage", "SaveWindowLevelDialog", "SetShowStackRuler", "SetTranscriber",
            "SetRadiologist", "SetEnableBiRads", "SetAudioRecord", "SetAudioPlay", "DeleteRecordedAudio",
            "SeekToStartOfAudio", "SeekToEndOfAudio", "SetImageEnhancement", "ShowImageEnhancementWindow",
            "SetMirrorLink", "SetMagnifierLink", "ResetSpatRegs", "ShowHelpContents"},
           m);
    // Largely a subset of the session list, but not wholly: "UnifyWindowLevel" is here and not
    // there. A command added to one list is not added to the other by itself.
    AddAll(r, g.image,
           {"RemoveActiveImageFrame", "ImageFlip_X", "ImageFlip_Y", "ImageRotate_Right", "ImageRotate_Left",
            "ImageFlip_OverlayInfo", "FitToWindow", "ActualImageSize", "ResetImageSize", "ResetImagePos",
            "ResetImageOrientation", "ResetImageWL", "InvertGrayscale", "GrayscaleColor", "CinePrev", "CineNext",
            "CinePlay", "CineStop", "SetCineReverse", "SetZoomMode", "AddZoomMode", "SetZoom", "SetTileMode",
            "AddImageToPrintPanel", "AddStackToPrintPanel", "AddSeriesToPrintPanel", "AddStudyToPrintPanel",
            "AddToPrintPanel", "SaveImage", "SaveStack", "SaveSeries", "SavePrompt", "CopyImageToClipboard",
            "DoNothing", "ApplyToSeriesOrientation", "ApplyToSeriesZoom", "ApplyToSeriesWindowLevel",
            "ApplyToSeriesInvert", "ApplyToSeriesGreyscale", "ApplyToSeriesImageProcessing", "SetFullscreen",
            "SetFullpage", "SmartFit", "ShowImageSnapMatrix", "SetImageSnap", "ShowAnatomySnapMatrix",
            "SetAnatomySnap", "SetInvertAnatomy", "SetSkinline", "LocalizersShowOnSelImage",
            "LocalizersShowHashOnSelImage", "ShowTileMatrix", "CreatePS", "CreateKeyImage", "SetShowStackRuler",
            "SetImageEnhancement", "ShowImageEnhancementWindow", "SetMirrorLink", "SetMagnifierLink",
            "ActiveImageFrameChangeOrder", "UnifyWindowLevel"},
           m);
    AddAll(r, g.tile, {"ShowTileMatrix", "SetTileMode"}, m);
    AddAll(r, g.mammography,
           {"SmartFit", "ShowImageSnapMatrix", "SetImageSnap", "ShowAnatomySnapMatrix", "SetAnatomySnap",
            "SetEnhancedROI", "SetInvertAnatomy", "SetSkinline", "MammoProgressionNext", "MammoProgressionPRev",
            "MammoProgressionExit", "MammoProgressionReset"},
           m);
    // Holds the twelve names of the mammography list plus the four SetMammoCAD ones. A command
    // added to the mammography list must be added here too if the plug-in switch is to reach it.
    AddAll(r, g.mammographyCad,
           {"SmartFit", "ShowImageSnapMatrix", "SetImageSnap", "ShowAnatomySnapMatrix", "SetAnatomySnap",
            "SetEnhancedROI", "SetInvertAnatomy", "SetSkinline", "SetMammoCAD", "SetMammoCADShowHeader",
            "SetMammoCADShowGraphic", "SetMammoCADShowGeometric", "MammoProgressionNext", "MammoProgressionPRev",
            "MammoProgressionExit", "MammoProgressionReset"},
           m);
    AddAll(r, g.obstetric,
           {"OBMeasurementGSD", "OBMeasurementCRL", "OBMeasurementBPD", "OBMeasurementHC", "OBMeasurementAC",
            "OBMeasurementFL"},
           m);
    AddAll(r, g.idle, {"DoNothing"}, m);
    AddAll(r, g.link, {"SetMirrorLink", "SetMagnifierLink"}, m);
    AddAll(r, g.reportRestore, {"RestoreCurrentReport"}, m);
    // The report lists overlap on purpose of state: "RestoreCurrentReport" is also in
    // reportRestore and "UploadCurrentReport" also in reportTransfer, so switching one list
    // touches commands of another.
    AddAll(r, g.reportEdit, {"RestoreCurrentReport", "UploadCurrentReport", "SaveCurrentReport"}, m);
    AddAll(r, g.reportTransfer, {"UploadCurrentReport", "DownloadCurrentReport"}, m);
}

// Everything starts held except the tile list. The reserved list is switched along with the others
// although the fill puts no command in it.
void ApplyInitialGroupStates(SStartupCommandGroups& g) {
    for (CDisableGUIItemList* list : {&g.mammographyCad, &g.mammography, &g.obstetric, &g.link, &g.reserved, &g.image,
                                      &g.session})
        list->DisableAll();
    // A hold is null when the registry lacked its command, hence the inner test; the same goes for
    // the second pair below.
    for (auto* item : {&g.studyPrev, &g.studyNext})
        if (*item) (*item)->Disable();
    for (CDisableGUIItemList* list : {&g.idle, &g.reportRestore, &g.reportEdit, &g.reportTransfer}) list->DisableAll();
    for (auto* item : {&g.resetSpatRegs, &g.showHelpContents})
        if (*item) (*item)->Disable();
    // The two tile commands are also in the session and image lists, which were disabled above.
    // This call releases the tile list's part and leaves those two lists as they are.
    g.tile.EnableAll();
}

// Keeps no previous state: each call switches the whole list again, even when the identifier has
// not changed between empty and filled.
void UpdateSessionGroup(SStartupCommandGroups& g, const std::string& viewSessionId) {
    if (viewSessionId.empty())
        g.session.DisableAll();
    else
        g.session.EnableAll();
}

// Relies on the CAD list having been disabled at start-up: the flag starts false, so a first list
// without "mammo.dll" returns false and touches no command. A list with "mammo.dll" then enables
// the CAD list and returns true; the same list again returns false.
bool UpdatePluginFeatureFlags(SStartupCommandGroups& g, const std::vector<std::string>& listedFiles) {
    auto listed = [&](const char* name) {
        return std::find(listedFiles.begin(), listedFiles.end(), name) != listedFiles.end();
    };
    const bool mammography = listed("mammo.dll");
    // Set before the early return, so that a list which changes nothing for mammography still
    // updates this flag. The return value does not report such a change.
    g.features.aie = listed("aie.dll");
    if (mammography == g.features.mammography) return false;
    g.features.mammography = mammography;
    if (mammography)
        g.mammographyCad.EnableAll();
    else
        g.mammographyCad.DisableAll();
    return true;
}
