/*
 * Copies application options into the settings tree, turning them into the form their keys hold:
 * flags become 0 or 1, scales become step numbers, tenths become a real and a cosine becomes whole
 * degrees. The store functions only read the options, and the two scale functions keep no state
 * and serve the first of them.
 */
#include "app/settings/OptionKeys.h"

#include <cmath>

#include "app/settings/ProfileLoader.h"
#include "settings/PropertyManager.h"

// Each limit belongs to the lower step: 2.0 gives 1, 2.1 gives 2 and 4.5 gives 4. Zero and
// negative scales give 0.
int ThumbnailSizeOfScale(double s) {
    if (s <= 1) return 0;
    if (s <= 2) return 1;
    if (s <= 3) return 2;
    if (s <= 4) return 3;
    return 4;
}

// A scale of 0.75 gives 0, 0.8 and 1.0 give 1, and 1.25 or more gives 2.
int OverlayIconSizeOfScale(double s) {
    if (s <= 0.75) return 0;
    if (s <= 1.0) return 1;
    return 2;
}

void StoreOptionKeysBeforeViewer(const SAppOptions& o, IPropertyManager& t) {
    const auto integer = [&](const char* path, int value) { t.SetIntIfDifferent(path, value, false); };
    const auto real = [&](const char* path, double value) { t.SetFloatIfDifferent(path, value, false); };
    // The position in this list is the index into proposedReportState, so both orders must stay
    // the same; otherwise a state is saved under another state's key.
    static const char* const kReportStates[5] = {"Report/ProposedReportState/Open", "Report/ProposedReportState/Figure",
                                                 "Report/ProposedReportState/Dictate", "Report/ProposedReportState/Note",
                                                 "Report/ProposedReportState/Text"};
    for (int i = 0; i < 5; ++i) integer(kReportStates[i], o.proposedReportState[i]);
    t.SetStringIfDifferent("Report/ImpressionSeparator", o.impressionSeparator, false);
    // Paired by index with changePrompt in the same way.
    static const char* const kPrompts[7] = {"Report/ChangePrompt/Text",        "Report/ChangePrompt/Status",
                                            "Report/ChangePrompt/KI",          "Report/ChangePrompt/Sound",
                                            "Report/ChangePrompt/Radiologist", "Report/ChangePrompt/BiRad",
                                            "Report/ChangePrompt/NormalFlag"};
    for (int i = 0; i < 7; ++i) integer(kPrompts[i], o.changePrompt[i] ? 1 : 0);
    integer("Frame/StandbyEnable", o.standbyEnable);
    integer("Frame/ToolTips", o.toolTips);
    integer("Frame/Thumbnail/ImageSize", ThumbnailSizeOfScale(o.thumbnailScale));
    integer("Frame/OverlayIconSize", OverlayIconSizeOfScale(o.overlayIconScale));
    integer("Frame/PixelPositionInfoType", o.pixelPositionInfoType);
    integer("Frame/ShowPixelPositionInfo", o.showPixelPositionInfo);
    integer("Frame/ShowPixelLightInfo", o.showPixelLightInfo);
    integer("Frame/ShowPixelLightInfoWhileLightAnnotation", o.showPixelLightInfoWhileLightAnnotation ? 1 : 0);
    integer("Frame/DragAreaSize", o.dragAreaSize);
    integer("Frame/CineAreaSize", o.cineAreaSize);
    integer("Settings/LockedGridLines", o.lockedGridLines);
    integer("Settings/Backlight", o.backlight);
    integer("Settings/NegLevel", o.negLevel);
    // The option counts tenths, so 25 is stored as 2.5; dividing by 10.0 keeps the fraction.
    real("Settings/CineDefaultSpeed", o.cineSpeedTenths / 10.0);
    integer("Frame/Maintain/EnableLogging", o.loggingEnabled ? 1 : 0);
    real("Settings/MagicGlass/MagnifierHeightInUnits", o.magnifierHeight);
    real("Settings/MagicGlass/MagnifierWidthInUnits", o.magnifierWidth);
    real("Settings/MagicGlass/MagicZoomFactor", o.magicZoomFactor);
    real("Settings/EnhancedROIZoomFactor", o.enhancedRoiZoomFactor);
    real("Settings/DefaultSnapZoomFactor", o.defaultSnapZoomFactor);
    integer("Settings/ProgressionOverlapped", o.progressionOverlapped);
    integer("Settings/Load/AutoSmartLink", o.autoSmartLink);
    // The cosine is clamped first because acos is undefined outside -1 to 1, and rounding errors
    // can push a cosine slightly past 1. The radians then become degrees, rounded to the nearest:
    // 0.5 gives 60, 0 gives 90 and -1 gives 180.
    integer("Settings/LocalizerAngle",
            static_cast<int>(std::lround(std::acos(std::clamp(o.localizerCosine, -1.0, 1.0)) * 180.0 / M_PI)));
    integer("Frame/PIPLocation", o.pipLocation);
    real("Frame/PIPMaxSize", o.pipMaxSize);
    real("Settings/SkinlineMargin", o.skinlineMargin);
}

void StoreOptionKeysAfterViewer(const SAppOptions& o, IPropertyManager& t) {
    t.SetIntIfDifferent("Settings/ShowMammoCADMarkers", o.showMammoCadMarkers, false);
    t.SetIntIfDifferent("Settings/Audio/SpeechMikeType", o.speechMikeType, false);
    t.SetStringWIfDifferent("Settings/PresentationState/PS_Name", o.psName, false);
    t.SetIntIfDifferent("Settings/PresentationState/PS_Mode", o.psMode, false);
    t.SetIntIfDifferent("Settings/PresentationState/PS_Send", o.psSend, false);
}
