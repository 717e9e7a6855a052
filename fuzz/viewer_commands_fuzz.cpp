// Step text names commands and their arguments (macros, partner texts,
// shortcuts, profiles): parsed and run through the viewer's installed
// command bodies over doubles of the application, whatever a step asks
// must reach the application only with values it can take. The text is
// also read as a layout's script (grid and stack steps only).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/AppCommandMap.h"
#include "commands/ImageCommands.h"
#include "commands/LayoutCommands.h"
#include "commands/OutputCommands.h"
#include "commands/ReadingCommands.h"
#include "commands/ReportCommands.h"
#include "commands/SeriesCommands.h"
#include "commands/SpeechCommands.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "fuzz/FuzzCommands.h"
#include "settings/PropertyManager.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The application as the commands see it: every value it is handed is
// checked against what it can take.
struct CCheckingViewer final : IViewerCommandServices,
                               IImageCommandServices,
                               IOutputCommandServices,
                               ILayoutCommandServices,
                               ISpeechCommandServices,
                               IReadingCommandServices,
                               ISeriesCommandServices,
                               IReportCommandServices {
    // Viewer commands.
    void StepImage(int32_t) override {}
    bool GetStackPosition(int& index, int& count) override {
        index = 3;
        count = 7;
        return true;
    }
    void ShowStackIndex(int index) override { Check(index >= 0 && index < 7); }
    void StartCine() override {}
    void StopCine() override {}
    void SetTileMode(int columns, int rows) override { Check(columns >= 1 && rows >= 1); }
    bool GetZoomState(int& flags, double& x, double& y) override {
        flags = 0;
        x = y = 1.0;
        return true;
    }
    void SetZoom(int, double x, double y) override { Check(std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0); }
    void ResetZoom() override {}
    bool UsePreset(const std::string&) override { return true; }
    bool UsePresetAt(int position) override { return position >= 1; }
    bool GetWindowLevel(double& window, double& level) override {
        window = 400;
        level = 40;
        return true;
    }
    void SetWindowLevel(double window, double level) override {
        Check(std::isfinite(window) && std::isfinite(level) && window >= 1.0);
    }
    void ChangeInvert() override {}
    void ChangeGreyscale() override {}
    bool GetMaximized(bool& inPage) override {
        inPage = false;
        return false;
    }
    void Maximize(bool) override {}
    void Restore() override {}
    void RollPriors(int) override {}
    void SetMouseToolMode(int mode) override { Check(mode >= 0 && mode <= 7); }
    bool ShowReportFrame(bool) override { return true; }
    void ShowInfoFrame() override {}
    // Image and output commands.
    bool CheckCollaborationControl() override { return true; }
    void TransformActivePanel(EImageTransform kind) override {
        Check(static_cast<int>(kind) >= 0 && static_cast<int>(kind) <= static_cast<int>(EImageTransform::kCentre));
    }
    void ExitViewer() override {}
    void CloseCurrentDocument() override {}
    bool IsRunningDdeCommand() override { return false; }
    void CopyActiveImage() override {}
    void EmptyCache() override {}
    void OpenNeighbourStudy(int direction) override { Check(direction == 1 || direction == -1); }
    void RemoveActiveImageFromGrid() override {}
    void FlipActiveOverlay() override {}
    // The application's interaction mode, as the drawing tools set it.
    bool GetInteractionMode(int& mode) override {
        mode = interactionMode;
        return true;
    }
    bool SetInteractionMode(int mode) override {
        Check(mode >= 0 && mode <= 20);
        interactionMode = mode;
        return true;
    }
    int interactionMode = 0;
    // Layout commands.
    void SetGridMode(int columns, int rows, int fill) override {
        Check(columns >= 1 && rows >= 1 && fill >= kGridFillEmpty && fill <= kGridFillAllStudies);
    }
    void SetEditMode(bool) override {}
    bool IsEditMode() override { return false; }
    void SetGridLinesLocked(bool) override {}
    bool AreGridLinesLocked() override { return false; }
    void ResetLayout() override {}
    void ResetLayoutPage() override {}
    void ShowLayoutPicker(bool) override {}
    void StackSeries(int mode) override {
        Check(mode >= 0 && mode < 26);
        stacked += mode;
    }
    long stacked = 0;
    // Speech commands.
    unsigned ConnectedMikeTypes() override { return 1; }
    std::vector<SListedEngine> UsableSpeechEngines() override { return {{4, "Dragon", "dns"}}; }
    std::vector<SListedEngine> InstalledReportingTools() override { return {}; }
    void ReconnectDragon() override {}
    void DownloadFromServer(const std::string& path) override { Check(!path.empty()); }
    void ExportVoiceCommands() override {}
    // Reading commands: the active tile changes between a CT and a
    // mammogram, with every snap position a tile can hold (10: none yet).
    void RepaintAllViews() override {}
    bool GetActiveSnap(SActiveSnap& snap) override {
        snap.position = static_cast<int>(asked++ % 11);
        snap.region = static_cast<int>(asked % 3);
        snap.mammography = asked % 2 == 0;
        mammography = snap.mammography;
        return true;
    }
    bool SnapActivePanel(int position, int region) override {
        Check(position >= 0 && position <= 8 && region >= 0 && region <= 2);
        return true;
    }
    void CopyFirstTileToPanel(ESeriesCopy what) override {
        Check(static_cast<int>(what) >= 0 && static_cast<int>(what) <= static_cast<int>(ESeriesCopy::kImageProcessing));
    }
    // The progression runs only on a mammogram.
    void StepViewProgression(bool) override { Check(mammography); }
    void RestartViewProgression() override { Check(mammography); }
    void EndViewProgression() override { Check(mammography); }
    // The tile's own switches: only a change is asked for.
    bool GetAnatomyInverted(bool& on) override {
        on = inverted;
        return true;
    }
    void SetAnatomyInverted(bool on) override {
        Check(on != inverted);
        inverted = on;
    }
    bool GetSkinLineShown(bool& shown) override {
        shown = skinLine;
        return true;
    }
    void RequestSkinLine(bool show) override {
        Check(show != skinLine);
        skinLine = show;
    }
    void ShowSnapMatrix() override {}
    // The selected image's marks: only a change is asked for.
    bool GetSelectedImageMark(bool hashMarks, bool& on) override {
        on = marks[hashMarks ? 1 : 0];
        return true;
    }
    void SetSelectedImageMark(bool hashMarks, bool on) override {
        Check(on != marks[hashMarks ? 1 : 0]);
        marks[hashMarks ? 1 : 0] = on;
    }
    void RefreshCurrentReportPanel() override {}
    void SetAutoFindLocalizers(bool) override {}
    bool marks[2] = {false, false};
    unsigned asked = 0;
    bool mammography = false, inverted = false, skinLine = false;
    // Series commands: an operation of the list, a sort kind a series has.
    void RunSeriesOperation(ESeriesOperation operation) override {
        Check(static_cast<int>(operation) >= 0 &&
              static_cast<int>(operation) <= static_cast<int>(ESeriesOperation::kFindAllLocalizers));
    }
    void OrderActiveSeries(int sortKind) override { Check((sortKind >= 0 && sortKind <= 5) || sortKind == 7); }
    // Report commands: only the known fields and formats reach the panel.
    bool SetCurrentReportState(int32_t) override { return true; }
    bool FocusCurrentReportField(EReportField field) override {
        Check(static_cast<int>(field) >= 0 && static_cast<int>(field) <= static_cast<int>(EReportField::kImpression));
        return true;
    }
    std::string CurrentReportFocusedField() override { return (asked++ % 2) ? "impression" : ""; }
    bool RunCurrentReportTextCommand(const std::string& field, const std::string& format) override {
        Check(!field.empty() && (format == "Bold" || format == "Italic" || format == "Underline"));
        return true;
    }
    bool JumpInCurrentReportField(bool) override { return true; }
    // The CAD classes stay within their three bits.
    int GetCadDisplayFlags() override { return cadFlags; }
    bool StoreCadDisplayFlags(int flags) override {
        Check((flags & ~0x380) == 0);
        if (flags == cadFlags) return false;
        cadFlags = flags;
        return true;
    }
    int cadFlags = 0x380;
};

void Install(CFuzzCommands& c, CCheckingViewer* viewer) {
    InstallViewerCommands(c.registry, viewer);
    InstallImageCommands(c.registry, &c.manager, viewer);
    InstallOutputCommands(c.registry, viewer);
    InstallLayoutCommands(c.registry, &c.manager, viewer);
    static CPropertyManager settings;
    InstallSpeechCommands(c.registry, &settings, viewer);
    InstallReadingCommands(c.registry, &c.manager, viewer);
    InstallSeriesCommands(c.registry, &c.manager, viewer);
    InstallReportCommands(c.registry, viewer);
}

int32_t Variable(CFuzzCommands& c, int32_t id) {
    CTQSystemItem* variable = c.manager.GetVariable(id);
    return variable ? variable->GetValue() : 0;
}

}  // namespace

// The application's command map over the same commands: frame command ids
// come from partner texts and posted messages, any number at all.
struct CMapServices final : IAppCommandServices {
    explicit CMapServices(CFuzzCommands& c) : commands(c) {}
    bool InDictationOrTranscriptionMode() override { return false; }
    bool DdeCommandRunning() override { return false; }
    bool CheckCollaborationControl() override { return true; }
    bool MouseButtonHeld() override { return false; }
    Corvane::ICommand* Find(const std::string& name) {
        Corvane::ICommand* command = commands.registry.FindByName(name);
        Check(command != nullptr);
        return command;
    }
    int RunNoArgument(const std::string& name) override { return Find(name)->Run(nullptr); }
    int RunInt(const std::string& name, int32_t argument) override {
        return Find(name)->Run(new Corvane::CCD_Data<int32_t>(argument));
    }
    int RunDouble(const std::string& name, double argument) override {
        Check(std::isfinite(argument) && argument > 0.0);
        return Find(name)->Run(new Corvane::CCD_Data<double>(argument));
    }
    int32_t ReadVariable(int32_t id) override { return Variable(commands, id); }
    void FlipSetting(const std::string& key) override {
        Check(key.rfind("Settings/", 0) == 0 || key.rfind("Frame/", 0) == 0);
    }
    void RunHostAction(EAppHostAction action) override { Check(action != EAppHostAction::kNone); }
    CFuzzCommands& commands;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static CCheckingViewer viewer;
    static CFuzzCommands* installed = nullptr;
    CFuzzCommands& commands = ReusedFuzzCommands(true);
    if (installed != &commands) {
        Install(commands, &viewer);
        installed = &commands;
    }
    Corvane::CMacroData parsed;
    parsed.ParseText(text, &commands.registry);
    // A step that records or replays macros would run the whole input again.
    for (const Corvane::SCommandData& step : parsed.Steps()) {
        if (!step.command || step.command->GetName() == "RecordMacro") continue;
        step.command->Run(step.data.Get());
        // The choices the commands keep stay inside their vocabularies.
        Check(IsAnnotationMode(Variable(commands, kAnnotationModeList)));
        for (int32_t list : {kAllLocalizerList, kAllHashmarkList}) {
            const int32_t v = Variable(commands, list);
            Check(v >= 0 && v <= 2);
        }
        const int32_t order = Variable(commands, kSeriesOrderList);
        Check(order >= 0 && order <= 6);
        const int32_t overlays = Variable(commands, kPresentationOverlaysList);
        Check(overlays >= 0 && overlays <= 2);
        for (int32_t item : {kBacklightItem, kAutolinkOnLoadItem, kScoutOverlayItem, kBiRadsItem, kMousePositionItem,
                             kMousePositionLightItem, kMammoCadItem, kCadHeaderItem, kCadGeometricItem, kCadGraphicItem,
                             kTranscriberItem, kRadiologistItem, kLocalizersAutoFindItem}) {
            const int32_t v = Variable(commands, item);
            Check(v == 0 || v == 1);
        }
    }
    // The first bytes, two a time, as frame command ids.
    CMapServices map(commands);
    for (size_t i = 0; i + 1 < size && i < 32; i += 2) {
        const uint32_t id = uint32_t{data[i]} | uint32_t{data[i + 1]} << 8;
        const EAppCommandResult result = RunAppCommand(map, id);
        Check((result == EAppCommandResult::kUnknown) == (FindAppCommandRoute(id) == nullptr));
        for (int32_t list : {kAllLocalizerList, kAllHashmarkList}) {
            const int32_t v = Variable(commands, list);
            Check(v >= 0 && v <= 2);
        }
        Check(IsAnnotationMode(Variable(commands, kAnnotationModeList)));
    }
    // The same text as a layout's script: taken whole or not at all, and a
    // script taken is written back as one the parser takes again.
    Corvane::CMacroData script;
    if (ParseLayoutScript(text, commands.registry, script)) {
        Check(script.Steps().size() <= static_cast<size_t>(kMaxLayoutScriptSteps));
        std::string written;
        script.WriteText(written);
        Corvane::CMacroData again;
        Check(ParseLayoutScript(written, commands.registry, again) && again.Steps().size() == script.Steps().size());
        for (const Corvane::SCommandData& step : script.Steps()) step.command->Run(step.data.Get());
    } else {
        Check(script.Steps().empty());
    }
    return 0;
}
