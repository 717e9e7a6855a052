/*
 * Fills the default layer of the settings tree and reads the start-up values of the registry
 * section "Special". Most defaults stand as rows of one table; a switch on each row's kind picks
 * the typed setter of the tree, and values that need a loop or a run-time input are written around
 * that table. The registry reader is separate and touches no tree: it fills a plain struct,
 * clamping numbers as it goes. The two meet in the base icon size, which the caller takes from
 * that struct and passes to the registration, so the registry has to be read first.
 */
#include "app/settings/SettingsCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/settings/ProfileAccess.h"
#include "app/settings/ViewerSettings.h"
#include "dicom/StudyModelServices.h"
#include "overlays/TagTextCreator.h"
#include "platform/Registry.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

// Created from first to last. Both this array and its count are const at namespace scope, so they
// are visible to other sources only because the header declares them extern first.
const char* const kSettingsBranches[] = {"Frame",
                                         "Frame/Warnings",
                                         "Report",
                                         "Settings",
                                         "Settings/Load",
                                         "Settings/SpeechRecog",
                                         "Settings/Audio",
                                         "Settings/PresentationState",
                                         "Settings/SaveImage",
                                         "Settings/Print",
                                         "Settings/PrintPanelSrv",
                                         "Settings/SpnLabel",
                                         "Input",
                                         "HangingProtocol",
                                         "Config",
                                         "Plugins",
                                         "Server",
                                         "Server/guiformat/nameformat",
                                         "Server/guiformat",
                                         "Server/gui",
                                         "Server/fieldnames",
                                         "Server/spmiketypes",
                                         "Settings/MagicGlass"};
// Counted here because the header declares the array without a bound, so sizeof on it works only
// where the initializer is in view. A name added above is counted by itself.
const int kSettingsBranchCount = static_cast<int>(sizeof kSettingsBranches / sizeof kSettingsBranches[0]);

namespace {

// The kind decides which setter of the tree Register calls, and so the type under which the
// default is stored. A new kind needs a case there too, or its rows would be skipped without a
// word.
enum class EKind { kInt, kDouble, kString, kWide, kXml };

// One row of the defaults table. The kind tells which of the two value fields counts: the number
// for ints and doubles, the text for the other three. Rows only point to their texts, so these
// must outlive the table, as string literals do.
struct SDefault {
    const char* path;
    EKind kind;
    // Carries ints as well as doubles. A double holds every 32-bit integer exactly, so values such
    // as -1 or 0x380 come back unchanged when Register casts them.
    double number;
    // Must not be null, since Register builds a string_view from it for wide texts; the helpers
    // for numbers put an empty literal here.
    const char* text;
};

constexpr SDefault I(const char* path, int value) { return {path, EKind::kInt, static_cast<double>(value), ""}; }
constexpr SDefault D(const char* path, double value) { return {path, EKind::kDouble, value, ""}; }
constexpr SDefault S(const char* path, const char* text) { return {path, EKind::kString, 0, text}; }
// Takes a narrow literal although the setting is stored as UTF-16; the widening waits until
// Register.
constexpr SDefault W(const char* path, const char* text) { return {path, EKind::kWide, 0, text}; }
// The text may be left out for an XML setting that must exist but has no built-in content.
constexpr SDefault X(const char* path, const char* text = "") { return {path, EKind::kXml, 0, text}; }

// Registered in this order; the two magnifier sizes come as ints first and as
// doubles near the end (the doubles stay), the "Local" values last.
const SDefault kDefaults[] = {
    I("Frame/StandbyEnable", 1), I("Frame/ToolTips", 1), I("Frame/OverlayIconSize", 0),
    I("Frame/DragAreaSize", 100), I("Frame/CineAreaSize", 16), I("Frame/Thumbnail/ImageSize", kDefaultThumbnailImageSize),
    I("Frame/Thumbnail/Layout", 2), I("Frame/Thumbnail/Width", 1), I("Frame/Thumbnail/ShowHeader", 1),
    I("Frame/Thumbnail/ShowFooter", 0), I("Frame/Thumbnail/ShowTopInfo", 0), I("Frame/Thumbnail/ShowBottomInfo", 0),
    I("Frame/Thumbnail/ParallelImageNum", 1), I("Frame/Thumbnail/ScrollbarTip", 1),
    I("Frame/PixelPositionInfoType", 2), I("Frame/ShowPixelPositionInfo", 0), I("Frame/ShowPixelLightInfo", 0),
    I("Frame/ShowPixelLightInfoWhileLightAnnotation", 0), I("Frame/EnableHourglassArrow", 0),
    I("Frame/PIPLocation", 3), D("Frame/PIPMaxSize", 0.25),
    // The panel frames' placement flags, registered before a profile is read
    // so that its "Panels" section reads as their container.
    I("Frame/Panels/InfoPanelOnTop", 0), I("Frame/Panels/ReportPanelOnTop", 0), I("Frame/Panels/PrintPanelOnTop", 1),
    I("Frame/Panels/PatientFolderFrameOnTop", 0), I("Frame/Panels/ReportPanelAutoOpen", 0),
    I("Frame/Panels/PatientFolderFrameAutoOpen", 0),
    I("Frame/Warnings/EnableRecordWarning", 1), I("Frame/Warnings/DefaultStudySelection", 1),
    I("Frame/Warnings/EnableReportWarning", 1), I("Frame/Warnings/EnablePSWarning", 1),
    I("Frame/Warnings/DelImgFromPrintWarning", 1), I("Frame/Warnings/DelImgFromGridWarning", 1),
    I("Frame/Warnings/DelImgFromReportPanelWarning", 1), I("Frame/Warnings/DelLayoutWarning", 1),
    I("Frame/Warnings/DelWLSettingWarning", 1), I("Frame/Warnings/DelAllAnnotationsWarning", 1),
    I("Frame/Warnings/ChangeStatusWarning", 1), I("Frame/Warnings/AddendumRecordWarning", 1),
    I("Frame/Warnings/SignOffWarning", 1), I("Frame/Warnings/PermanentRecordSelection", 1),
    I("Frame/Warnings/DeleteMacroWarning", 1), I("Frame/Warnings/ShowReferencedImages", -1),
    I("Frame/Warnings/DelImageFromThumbnail", -1), I("Frame/Warnings/DelKIFromThumbnail", -1),
    I("Frame/Maintain/EnableLogging", 1), I("Frame/Maintain/MaxUnsentLogAge", 30),
    I("Frame/Maintain/MaxLogNumber", 25), I("Frame/Maintain/EnableCrashDump", 1),
    I("Frame/Maintain/EnableWMILogging", 0), I("Frame/Maintain/MaxSentLogAge", 3),
    I("Frame/Maintain/SendNetDumps", 1),
    I("Report/ProposedReportState/Open", 0), I("Report/ProposedReportState/Figure", 0),
    I("Report/ProposedReportState/Dictate", 0), I("Report/ProposedReportState/Note", 0),
    I("Report/ProposedReportState/Text", 0), S("Report/ImpressionSeparator", "Impression"),
    I("Report/ChangePrompt/Text", 0), I("Report/ChangePrompt/Status", 0), I("Report/ChangePrompt/KI", 0),
    I("Report/ChangePrompt/Sound", 0), I("Report/ChangePrompt/Radiologist", 0), I("Report/ChangePrompt/BiRad", 0),
    I("Report/ChangePrompt/NormalFlag", 0),
    I("Settings/LockedGridLines", 1), I("Settings/Backlight", 0), I("Settings/AntMarker", 1),
    I("Settings/ShowAnnLabels", 0), I("Settings/ShowTickMarks", 0), I("Settings/AnnotationFontSize", 9),
    I("Settings/CenterZoom", 1), I("Settings/MeasureCM", 0), I("Settings/NegLevel", 0),
    I("Settings/MiddleButtonStep", 1), I("Settings/SlowScroll", 1), I("Settings/CyclicScroll", 0),
    I("Settings/KeepCursor", 0), I("Settings/PersistentFrameSettings", 1), I("Settings/Radiologist", 1),
    I("Settings/Transcriber", 1), I("Settings/MatchModPrior", 0), D("Settings/CineDefaultSpeed", 15.0),
    D("Settings/EnhancedROIZoomFactor", 1.0), D("Settings/DefaultSnapZoomFactor", 1.0),
    I("Settings/ProgressionOverlapped", 10), I("Settings/HashmarkDist", 0), I("Settings/LocalizerAngle", 10),
    I("Settings/MagicXLimit1", 10), I("Settings/MagicXLimit1Enable", 1), I("Settings/MagicXLimit2", 100),
    I("Settings/MagicXLimit2Enable", 1), D("Settings/SkinlineMargin", 0.0), I("Settings/SkinlineModeNum", 0),
    I("Settings/AnnTextHistory", 0), X("Settings/Macros"), X("Settings/ImageEnhancing"),
    I("Settings/ShowImageInfo", 1), I("Settings/ShowOverlays", 0), I("Settings/ShowAnnotations", 1),
    I("Settings/ShowRulers", 0), I("Settings/ShowCalibrations", 0), I("Settings/ShowOrientation", 1),
    I("Settings/ShowOrientInfo", 0), I("Settings/ShowOrientCube", 0), I("Settings/ShowMammoCAD", 1),
    I("Settings/ShowMammoCADMarkers", 0x380), I("Settings/ShowPSOverlays", 2), I("Settings/ShowScout", 1),
    I("Settings/ShowLocalizers", 1), I("Settings/ShowHashMarks", 0), I("Settings/GridFillMode", 1),
    I("Settings/ConnectToStream", 1), I("Settings/StreamLogging", 0), I("Settings/VisibleImageBehavior", 0),
    W("Settings/CustomKestoText", "kesto"),
    I("Settings/MagicGlass/MagnifierHeightInUnits", 20), I("Settings/MagicGlass/MagnifierWidthInUnits", 20),
    D("Settings/MagicGlass/MagicZoomFactor", 3.0),
    I("Settings/Load/ShowForProc", 0), I("Settings/Load/ShowDoc", 1), I("Settings/Load/ShowPS", 1),
    I("Settings/Load/ShowKI", 1), I("Settings/Load/AutoSmartLink", 0), I("Settings/Load/AutoLoadLocalizers", 1),
    X("Settings/SpeechRecog/ExternalReporting"), I("Settings/SpeechRecog/Dragon/Enabled", 0),
    W("Settings/SpeechRecog/Dragon/Username", ""), W("Settings/SpeechRecog/Dragon/Password", ""),
    I("Settings/SpeechRecog/Globalspeech/Enabled", 0), W("Settings/SpeechRecog/Globalspeech/Username", ""),
    W("Settings/SpeechRecog/Globalspeech/Password", ""), I("Settings/SpeechRecog/SaveWavWhenDictate", 0),
    I("Settings/SpeechRecog/ShowFullAfterDict", 0), I("Settings/SpeechRecog/ListenCommand", 1),
    I("Settings/SpeechRecog/ExternalProcessCount", 0),
    I("Settings/Audio/SpeechMikeType", 0), I("Settings/Audio/SpeechMikeClick", 1),
    I("Settings/Audio/SpeechMikeTick", 1), I("Settings/Audio/RecordTick", 0),
    I("Settings/Audio/SpeechMikeKeepActive", 1), I("Settings/Audio/SpeechMikeMode", 0),
    I("Settings/Audio/SelectStudyOnRec", 0), I("Settings/Audio/RewFwdStepMode", 1),
    I("Settings/Audio/RewFwdContTrans", 10), I("Settings/Audio/RewFwdStepTime", 2),
    I("Settings/Audio/RewFwdHoldTime", 500),
    W("Settings/PresentationState/PS_Name", "P"), I("Settings/PresentationState/PS_Mode", 0),
    I("Settings/PresentationState/PS_Send", 0), I("Settings/PresentationState/PS_SendAuto", 0),
    I("Settings/PresentationState/PS_SendSCImage", 0), I("Settings/PresentationState/KeepPSMenuChanges", 0),
    I("Settings/SaveImage/OpenFolder", 0), I("Settings/SaveImage/JPEGQuality", 100),
    I("Settings/SaveImage/TIFFCompressionMode", 6), W("Settings/SaveImage/Folder", ""),
    I("Settings/SaveImage/Extension", 2), X("Settings/SaveImage/PredefinedResolution",
                                             "<Resolutions><Resolution><Width>256</Width><Height>256</Height></Resolution>"
                                             "<Resolution><Width>512</Width><Height>512</Height></Resolution>"
                                             "<Resolution><Width>1024</Width><Height>1024</Height></Resolution>"
                                             "</Resolutions>"),
    I("Settings/SaveImage/Lock", 1), D("Settings/SaveImage/UIZoom", 0.0), I("Settings/SaveImage/UI/Invert", 0),
    I("Settings/SaveImage/UI/ShowOrientations", 1), I("Settings/SaveImage/UI/ShowOrientationCube", 1),
    I("Settings/SaveImage/UI/ShowAnnotations", 1), I("Settings/SaveImage/UI/ShowOverlays", 1),
    I("Settings/SaveImage/UI/ShowOverlayInfo", 1), I("Settings/SaveImage/UI/ShowPrivateInfo", 1),
    I("Settings/SaveImage/UI/ShowScaleRuler", 1),
    I("Settings/Print/RangeDialogMode", 0), I("Settings/Print/ShowPrintPanel", 1),
    I("Settings/Print/AddToCurrentLocation", 1), I("Settings/Print/RemoveImgsAfterPrinting", 0),
    I("Settings/Print/AutoMakeDefault", 0), X("Settings/Print/PrintLayouts"), D("Settings/Print/WindowWidth", 0.0),
    D("Settings/Print/WindowHeight", 0.0),
    S("Settings/PrintPanelSrv/PrintTemplates", ""), S("Settings/PrintPanelSrv/ModalityDefaults", ""),
    S("Settings/PrintPanelSrv/DefaultTemplates", ""),
    I("Server/gui/isNormalByDefault", 1), I("Server/gui/showNormality", 1), S("Server/gui/nameOfNormality", "Normal"),
    S("Server/guiformat/dateformat", "M d, Y"), S("Server/guiformat/timeformat", "hh:mm:ss"),
    S("Server/coercion", ""), S("Server/fieldValues/BodyParts", ""), S("Server/fieldValues/StudyDescKeywords", ""),
    X("Server/series_description_keywords"), S("Server/speech_recognition", ""), S("Server/version", "8.0.0.0"),
    S("Server/helpurl", ""),
    D("Settings/MagicGlass/MagnifierHeightInUnits", 20.0), D("Settings/MagicGlass/MagnifierWidthInUnits", 20.0),
    I("Local/SpeechRecog/ActiveEngine", -1), I("Local/ExternalReporting/CurrentTool", -1),
    // The speech engines' users on this machine, below each engine's settings key.
    W("Local/SpeechRecog/Dragon/Username", ""), W("Local/SpeechRecog/Dragon/Password", ""),
    W("Local/SpeechRecog/Globalspeech/Username", ""), W("Local/SpeechRecog/Globalspeech/Password", ""),
    W("Local/SpeechRecog/Fluency/Username", ""), W("Local/SpeechRecog/Fluency/Password", ""),
    W("Local/SpeechRecog/Fluency/Account", ""), W("Local/SpeechRecog/Fluency/CDS", ""),
    // The settings window's items need a value to show before the machine's
    // own values (cache, prefetch server, monitors) are known.
    I("Local/ExternalReporting/ProcessUpon", 0), W("Local/ExternalReporting/OutputFile", ""),
    S("Local/Cache/Path", ""), I("Local/Cache/Size", 20), I("Local/Cache/PurgeTime", 3),
    I("Local/Cache/ClearCacheOnAction", 0), I("Local/Prefetch/Enable", 0), S("Local/Prefetch/Server", ""),
    I("Local/Prefetch/CycleTime", 5), I("Local/Prefetch/Intensity", 5), I("Local/Prefetch/StandBy", 0),
    I("Local/Special/MapLimit", 0), I("Local/Special/MapLimitOverride", 0), I("Local/Special/BDIBLimit", 0),
    I("Local/Special/BDIBLimitOverride", 0), I("Local/Frames/Primary", 1),
};

// Writes one row into the tree. The last argument of each setter, true, selects the default layer
// instead of the user's values. Nothing here checks for a path that was already registered, so
// with two rows for one path the order of the table decides.
void Register(CPropertyManager& tree, const SDefault& d) {
    switch (d.kind) {
        case EKind::kInt: tree.SetInt(d.path, static_cast<int32_t>(d.number), true); break;
        case EKind::kDouble: tree.SetFloat(d.path, d.number, true); break;
        case EKind::kString: tree.SetString(d.path, d.text, true); break;
        case EKind::kWide: {
            const std::string_view text(d.text);
            // Each char becomes one UTF-16 unit, with no decoding. That is right for ASCII only,
            // which covers the present rows ("kesto", "P" and empty texts); a default with other
            // letters would need a real conversion.
            tree.SetStringW(d.path, std::u16string(text.begin(), text.end()), true);
            break;
        }
        case EKind::kXml: tree.SetXML(d.path, d.text, true); break;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes its length from the first range alone
    // and would read past the end of a shorter second one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values, which a
               // plain char above 127 can have.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The line breaks are real characters, not escapes, and each of the marks $0 to $4 occurs once.
// Returned by value, so a caller may change its copy.
std::string DefaultNameFormat() { return "$3\n.\n$1\n\n$2\n.\n$0\n\n$4\n."; }

// Branches come first, then the values below them. The base icon size is stored as given: its
// range of 24 to 64 comes from the clamp in ReadSpecialSettings, so a caller with another source
// must keep that range itself.
void RegisterSettingsDefaults(CPropertyManager& tree, int32_t baseIconSize, const ColorSet* colors) {
    for (int i = 0; i < kSettingsBranchCount; ++i) {
        const std::string_view name = kSettingsBranches[i];
        // The whole name is compared, so just the two roots get the unsaved kind; "Server/gui" and
        // the other branches below "Server" are created as ordinary sections.
        tree.Create(name, name == "Plugins" || name == "Server" ? kPropUnsavedSection : kPropSection);
    }
    // The per-modality values: a value missing for one modality is taken
    // from "Settings" (the Default entry).
    tree.Create("Settings/Modality", kPropContainer);
    // Starts at 1 because index 0 is the general entry, whose part "Settings" itself plays here.
    // The preset lists further down do include 0, which makes 54 overlays but 55 lists. Both loops
    // must end at the same last index, or a modality would have one without the other.
    for (int m = 1; m <= 54; ++m) tree.Create(std::string("Settings/Modality/") + ModalityPathCode(m), kPropOverlay);
    // Without colours only this step is left out; all other defaults are still registered.
    if (colors) RegisterColorDefaults(*colors, tree);
    tree.SetXML("Frame/Toolbars", "", true);
    tree.SetXML("Input/Shortcuts", "", true);
    // Runs in table order, which the magnifier sizes rely on: their int rows are written first and
    // their double rows later, so the doubles are what remains.
    for (const SDefault& d : kDefaults) Register(tree, d);
    tree.SetInt("Frame/BaseIconSize", baseIconSize, true);
    // One text for both settings, so the list format starts out equal to the default format.
    const std::string format = DefaultNameFormat();
    tree.SetString("Server/guiformat/nameformat/ListNameFormat", format, true);
    tree.SetString("Server/guiformat/nameformat/DefaultNameFormat", format, true);
    // The built-in corner-text templates are the default layer; a profile
    // holds only the templates its user changed.
    tree.SetXML("Settings/Tags", BuiltInTemplateXml(), true);
    // The window/level presets: one list per modality, the general one first.
    tree.Create("Settings/Light", kPropSection);
    // Each list gets an empty default of its own, so that the path exists as an XML value for
    // every modality index from 0 to 54.
    for (int m = 0; m <= 54; ++m) tree.SetXML(std::string("Settings/Light/") + ModalityPathCode(m), "", true);
    tree.SetInt("HangingProtocol/HangingProtocolLearning", 1, true);
    tree.SetXML("HangingProtocol/Layouts", "", true);
    tree.SetString("HangingProtocol/Rules", "", true);
    tree.SetString("HangingProtocol/Clusters", "", true);
}

// Compares whole texts without regard to case, so "none" gives 0, but "None " with a trailing
// blank matches nothing and gives 1. An empty text, as from a missing registry entry, gives 1 as
// well.
int32_t SpeechMikeTypeFromText(const std::string& text) {
    if (EqualsNoCase(text, "None")) return 0;
    if (EqualsNoCase(text, "Push buttons")) return 1;
    if (EqualsNoCase(text, "4-position switch")) return 2;
    return 1;
}

// Text after the number is ignored: "2.5mm" gives 2.5. The fallback is returned for "abc", where
// nothing was parsed, and for "nan" or "1e999", which strtod turns into values that are not
// finite.
double ParseFiniteDouble(const std::string& text, double fallback) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // When strtod finds no number it returns 0 and leaves the end pointer at the start, so only
    // this comparison tells "abc" from a real "0".
    if (end == text.c_str() || !std::isfinite(value)) return fallback;
    return value;
}

// Sets every field of the struct, so a second call replaces earlier results. The order of the
// reads matters: the two dome modes serve as input for the defaults of the forced monitor values,
// and the smallest print size sets the lower limit of the largest.
void ReadSpecialSettings(CProfileAccess& profile, SSpecialSettings& out) {
    const char* kSpecial = "Special";
    auto readInt = [&](const char* entry, int32_t def) {
        // The profile reader works with unsigned numbers, so the default is cast on the way in and
        // the result on the way out. A stored 0xFFFFFFFF thus arrives as -1, and the clamps below
        // see it as negative: for SplitMonitors it becomes 1.
        return static_cast<int32_t>(profile.GetProfileInt(kSpecial, entry, static_cast<uint32_t>(def)));
    };
    out.packetSize = readInt("PacketSize", 0);
    const char* httpNames[6] = {"PriorityBoundIdle",   "PriorityBoundLowest", "PriorityBoundBelow",
                                "PriorityBoundNormal", "PriorityBoundAbove",  "PriorityBoundHighest"};
    // The same numbers stand as initializers in SSpecialSettings, so a change here belongs there
    // too. Names and defaults are matched by index. The CPU set differs from this one only in the
    // fourth value, 500 instead of 590.
    const int32_t httpDefaults[6] = {10, 200, 300, 590, 600, 700};
    for (int i = 0; i < 6; ++i) out.httpBounds[i] = readInt(httpNames[i], httpDefaults[i]);
    const char* cpuNames[6] = {"PriorityBoundIdleCpu",   "PriorityBoundLowestCpu", "PriorityBoundBelowCpu",
                               "PriorityBoundNormalCpu", "PriorityBoundAboveCpu",  "PriorityBoundHighestCpu"};
    const int32_t cpuDefaults[6] = {10, 200, 300, 500, 600, 700};
    for (int i = 0; i < 6; ++i) out.cpuBounds[i] = readInt(cpuNames[i], cpuDefaults[i]);

    // An empty text means 0.6; a text without digits gives 0; a value that is
    // not a finite number is refused and the default kept.
    const std::string best = profile.GetProfileString(kSpecial, "BESTCorr", "");
    if (best.empty()) {
        out.bestCorrection = 0.6;
    } else {
        char* end = nullptr;
        const double value = std::strtod(best.c_str(), &end);
        // ParseFiniteDouble does not fit here, as it has one fallback for both failures: "abc"
        // must give 0.0, while "inf" must give 0.6. "0.8x" gives 0.8.
        out.bestCorrection = end == best.c_str() ? 0.0 : std::isfinite(value) ? value : 0.6;
    }

    // The lower limit of 1 also keeps the division two lines down from dividing by zero.
    out.splitMonitors = std::clamp(readInt("SplitMonitors", 1), 1, 8);
    out.splitMonitorsV = std::max(1, readInt("SplitMonitorsV", 1));
    // The first count wins and the second gives way. With 3 and 4 the product is 12, so the second
    // becomes 8 / 3 = 2, which leaves 6 parts. As the first is at most 8, the quotient is at least
    // 1.
    if (out.splitMonitors * out.splitMonitorsV > 8) out.splitMonitorsV = 8 / out.splitMonitors;
    // Not read from the registry; it is just put back to 0 on each call.
    out.virtualMonitorIndex = 0;
    // Any number but 0 counts as yes, and so does a missing entry, because the default is 1.
    out.useProxy = readInt("UseProxy", 1) != 0;
    out.caFile = profile.GetProfileString(kSpecial, "CAFile", "");
    out.speechMikeType = SpeechMikeTypeFromText(profile.GetProfileString(kSpecial, "SpeechMikeType", ""));
    out.debugLayout = profile.GetProfileString(kSpecial, "DebugLayout", "");
    out.debugMonitors = readInt("DebugMonitors", 0);
    out.usedMonitors = profile.GetProfileString(kSpecial, "UsedMonitors", "");
    // Only when section "Special" names no monitors is the value below the setup key asked for,
    // read straight from the store. It is taken up to 99 characters; a longer one is ignored and
    // the setting stays empty.
    if (out.usedMonitors.empty()) {
        std::string machine;
        if (profile.Store().ReadString(profile.SetupKey(), "UsedMonitors", machine) && machine.size() < 100)
            out.usedMonitors = machine;
    }
    out.debugDomeMode = readInt("DebugDomeMode", 0);
    out.colorDomeMode = readInt("ColorDomeMode", 0);
    // Without an entry of its own this takes the number of the debug dome mode as it is, so that
    // mode must already have been read. An explicit entry, even 0, wins.
    out.forcedGreyscaleMonitors = static_cast<uint32_t>(readInt("ForcedGreyscaleMonitors", out.debugDomeMode));
    // Here the default depends only on whether the colour dome mode is on: any mode but 0 gives
    // 255, and 0 gives 0.
    out.forcedColorMonitors =
        static_cast<uint32_t>(readInt("ForcedColorMonitors", out.colorDomeMode != 0 ? 255 : 0));
    out.forcedBigMonitors = static_cast<uint32_t>(readInt("ForcedBigMonitors", 0));
    const std::string bigPixel = profile.GetProfileString(kSpecial, "ForcedBigPixel", "2.5");
    // A missing entry reads as "2.5". A text that is no finite number keeps what the struct held
    // before the call, which is 2.5 for a fresh one.
    out.forcedBigPixel = static_cast<float>(ParseFiniteDouble(bigPixel, out.forcedBigPixel));
    out.debugAutoRange = readInt("DebugAutoRange", 0) != 0;
    out.disableRangeHeader = readInt("DisableRangeHeader", 0) != 0;
    out.printerMemory = std::clamp(readInt("PrinterMemory", 2000), 100, 2000000);
    // Has to be clamped before the next line, which builds its lower limit from this value.
    out.printedMinSize = std::clamp(readInt("PrintedMinSize", 256), 64, 512);
    // The largest size is kept at four times the smallest or more: with 256 a stored 1000 is
    // raised to 1024. As the smallest is at most 512, the lower limit reaches 2048 at most and
    // stays below 8192; std::clamp is undefined when its limits cross, so a change to one of these
    // numbers must keep that order.
    out.printedMaxSize = std::clamp(readInt("PrintedMaxSize", 2048), 4 * out.printedMinSize, 8192);
    // Calls the profile directly because readInt is tied to section "Special" and this entry lies
    // in "Frames". A missing entry gives 32, a stored 100 gives 64.
    out.frameBaseSize = std::clamp(static_cast<int32_t>(profile.GetProfileInt("Frames", "FrameBaseSize", 32)), 24, 64);
}
