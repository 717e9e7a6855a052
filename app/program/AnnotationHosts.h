#pragma once
// The program's side of the annotations: every tile gets its annotation set
// when it is bound to an image, the overlay layers of a tile (annotations,
// scale rulers) are drawn from that set, the annotations read the viewer's
// settings and colours, and the show switches ("SetShowAnnotation",
// "SetShowOverlays", "SetOrientationInfo", "SetOrientationCube",
// "SetShowScale") keep their state and repaint. User-interface thread.
#include <functional>
#include <memory>

#include "annotations/AnnotationHost.h"
#include "app/shell/DisplaySwitches.h"
#include "viewport/TileAnnotationFactory.h"
#include "viewport/TileOverlays.h"

struct ColorSet;
class CCommandManager;
class CPropertyManager;
class CQVApp;
class ITQCom;

class CProgramAnnotationHosts final : public IAnnotationHost,
                                      public ITileAnnotationFactory,
                                      public ITileOverlayLayers {
public:
    CProgramAnnotationHosts(CPropertyManager& settings, const ColorSet& colours, CCommandManager* commands);
    ~CProgramAnnotationHosts();
    // Installs the hosts and the switch commands' bodies (null registry:
    // only the hosts); Uninstall takes all of it back.
    void Install(ITQCom* registry);
    void Uninstall();

    // The application that runs the annotations' dialogs and questions
    // (without one they answer as cancelled / yes).
    void SetApp(CQVApp* app) { m_app = app; }

    // --- IAnnotationHost ---
    SAnnotationSettings GetSettings() const override;
    bool EditCalibrationValue(CTileImg* tile, double millimetres, std::string& text) override;
    bool AskYesNo(int textId, int captionId, const std::string& key) override;
    void ReportNoAnnotationSelected() override;
    void OnRightPress(CTileImg& tile) override;
    IToolbarMetrics* GetMenuMetrics(CTileImg& tile) override;
    COLORREF GetOverlayPlaneColour(int number, bool graphics) const override;
    // The spine labelling manager, the current document's label groups and
    // the reset of both (null: none).
    std::function<ISpineManager*()> spineManager;
    std::function<ISpineLabelRegistry*()> spineLabels;
    ISpineLabelReset* spineReset = nullptr;
    ISpineManager* GetSpineManager() override { return spineManager ? spineManager() : nullptr; }
    ISpineLabelRegistry* GetSpineLabels() override { return spineLabels ? spineLabels() : nullptr; }
    ISpineLabelReset* GetSpineLabelReset() override { return spineReset; }
    // The calibration value dialog and its text field.
    static constexpr int kCalibrationDialog = 716, kCalibrationText = 1117;
    // --- ITileAnnotationFactory ---
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override;
    // --- ITileOverlayLayers ---
    bool IsLayerSwitchedOn(const CTileImg& tile, ETileLayer layer) const override;
    void DrawLayer(CTileImg& tile, ETileLayer layer, const STileLayerContext& context) override;

    // Ids of the switches (commands and the variables that hold their
    // state), and of "SetShowScale" and its radio list.
    static constexpr int kShowAnnotation = kSwitchShowAnnotation, kShowOverlays = kSwitchShowOverlays,
                         kOrientationInfo = kSwitchOrientationInfo, kOrientationCube = kSwitchOrientationCube,
                         kShowScaleCommand = kSwitchShowScale, kShowScaleList = kSwitchShowScaleList;

    // The calibration rulers' own switch ("Settings/ShowCalibrations"):
    // while on, or while calibrating, every tile draws its calibration
    // rulers whatever else its overlays show.
    bool CalibrationRulersShown() const;
    void ShowCalibrationRulers(bool shown);
    // The tile's measurements take their texts again (a unit changed) and
    // the tile draws again.
    static void Remeasure(CTileImg& tile);

    // "SetOrientationInfo": -1 toggles what the active image shows (from
    // off to per modality, or to on when the active image's modality shows
    // none), 0 and 1 set the state, other values 1 when positive, else 0;
    // the state is stored only when that changes what the active image shows.
    void SetOrientationInfo(int argument);
    // Whether the active panel's image shows its orientation text.
    bool IsOrientationInfoShownForActiveImage() const;

private:
    int Variable(int id, int fallback) const;
    // The modality's "ShowOrientInfo" entry (1 without the application).
    int OrientationEntry(int modality) const;
    void StoreOrientationInfo(int state);
    CPropertyManager& m_settings;
    const ColorSet& m_colours;
    CCommandManager* m_commands;
    ITQCom* m_registry = nullptr;
    CQVApp* m_app = nullptr;
};
