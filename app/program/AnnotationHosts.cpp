/*
 * Stands between the image tiles and the application: it gives the annotation code its settings,
 * colours and dialogs, draws the tile layers and gives the display switch commands their bodies.
 * Install enters this object in three global places and in the command registry, and Uninstall
 * takes it out again, which must happen before the object goes. The state of the switches lives in
 * the command manager's variables; commands change it through the application, or directly when
 * there is none, and IsLayerSwitchedOn and DrawLayer read it back. Both m_app and m_commands may
 * be null, and the methods then use fixed defaults.
 */
#include "app/program/AnnotationHosts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "annotations/AnnotationSet.h"
#include "app/dialogs/QVDialog.h"
#include "app/settings/ViewerSettings.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "annotations/OverlayPlanes.h"
#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvOverlay.h"
#include "platform/Graphics.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

constexpr const char* kShowCalibrationsKey = "Settings/ShowCalibrations";

// The fallback serves only a key that has no colour index.
COLORREF ColourOf(const ColorSet& colours, const char* key, COLORREF fallback) {
    const int index = ColorIndexOfKey(key);
    return index >= 0 ? GetModalityColor(colours, 0, index) : fallback;
}

// The switches this host's commands set.
constexpr int kSwitches[] = {CProgramAnnotationHosts::kShowAnnotation, CProgramAnnotationHosts::kShowOverlays,
                             CProgramAnnotationHosts::kOrientationInfo, CProgramAnnotationHosts::kOrientationCube};

void RepaintAllTiles() {
    // Every frame redraws once the outermost batch ends.
    if (ITileHost* host = GetTileHost()) {
        host->BeginBatchUpdate();
        host->EndBatchUpdate();
    }
}

}  // namespace

CProgramAnnotationHosts::CProgramAnnotationHosts(CPropertyManager& settings, const ColorSet& colours,
                                                 CCommandManager* commands)
    : m_settings(settings), m_colours(colours), m_commands(commands) {}

// Uninstall may have run already; it then finds nothing of this object left to take out.
CProgramAnnotationHosts::~CProgramAnnotationHosts() { Uninstall(); }

void CProgramAnnotationHosts::Install(ITQCom* registry) {
    SetAnnotationHost(this);
    SetTileAnnotationFactory(this);
    SetTileOverlayLayers(this);
    m_registry = registry;
    if (m_commands != nullptr)
        for (const int id : kSwitches) {
            // A switch without a stored setting keeps the value its variable already has. A stored
            // one passes through KeptSwitchValue, as StoreOrientationInfo does when it sets the
            // variable itself.
            int32_t value = 0;
            CTQSystemItem* variable = m_commands->GetVariable(id);
            if (variable != nullptr && m_settings.GetInt(DisplaySwitchSetting(id), value, false))
                variable->SetValue(KeptSwitchValue(id, value));
        }
    // Without a registry the object still serves as host, factory and layer source; only the
    // commands are left out.
    if (registry == nullptr) return;
    // Each switch goes through the application's setter, which stores it
    // and refreshes the cells (without an application: store and repaint).
    for (const int id : kSwitches) {
        CCommandManager* commands = m_commands;
        // The body keeps this object's address, which is why Uninstall has to clear it. It looks
        // at m_app when the command runs, so an application that is set after Install is used too.
        SetCommandBody(*registry, id, [this, commands, id](Corvane::ICommandData* data) {
            int32_t argument = 0;
            CTQSystemItem* variable = commands != nullptr ? commands->GetVariable(id) : nullptr;
            // A command without a readable argument, or a switch without a variable, changes
            // nothing.
            if (variable == nullptr || !IntArgument(data, argument)) return 0;
            // Handled apart because this switch has more than two states, which the on/off result
            // of SwitchRule cannot carry.
            if (id == kOrientationInfo) {
                SetOrientationInfo(argument);
                return 0;
            }
            const bool present = variable->GetValue() != 0;
            const bool wanted = SwitchRule(argument, present);
            if (m_app) {
                CDisplaySwitches& switches = m_app->DisplaySwitches();
                // The setters are called even when the wanted state is the present one. Only the
                // annotation switch passes its setter's result on as the command's result.
                switch (id) {
                    case kShowAnnotation: return switches.SetShowAnnotation(wanted);
                    case kOrientationCube: switches.SetOrientationCube(wanted); return 0;
                    default: switches.SetShowOverlays(wanted); return 0;
                }
            }
            // Without an application the variable is the only store, and the tiles are repainted
            // only for a real change.
            if (wanted != present) {
                variable->SetValue(wanted ? 1 : 0);
                RepaintAllTiles();
            }
            return 0;
        });
    }
    // The scale mode is a number rather than an on/off state, so this command is not among
    // kSwitches and Uninstall clears it separately. Without an application it does nothing.
    SetCommandBody(*registry, kShowScaleCommand, [this](Corvane::ICommandData* data) {
        int32_t mode = 0;
        if (m_app && IntArgument(data, mode)) m_app->DisplaySwitches().SetShowScale(mode);
        return 0;
    });
}

// Each global place is cleared only while it still holds this object, so a host that took the
// place later stays. Setting m_registry to null lets a second call pass over the commands.
void CProgramAnnotationHosts::Uninstall() {
    if (GetAnnotationHost() == this) SetAnnotationHost(nullptr);
    if (GetTileAnnotationFactory() == this) SetTileAnnotationFactory(nullptr);
    if (GetTileOverlayLayers() == this) SetTileOverlayLayers(nullptr);
    if (m_registry != nullptr) {
        for (const int id : kSwitches) SetCommandBody(*m_registry, id, nullptr);
        SetCommandBody(*m_registry, kShowScaleCommand, nullptr);
        m_registry = nullptr;
    }
}

namespace {

// The modality index of an image's series (0 without one).
int ModalityOf(const CDcvImage* image) {
    // A group of another type gives null here and counts as modality 0, like an image without a
    // group.
    const auto* group = image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    return group ? group->GetModalityIndex() : 0;
}

}  // namespace

int CProgramAnnotationHosts::OrientationEntry(int modality) const {
    // Without an application every modality counts as showing the orientation.
    return m_app ? m_app->Viewer().Effective(kVkShowOrientInfo, modality) : 1;
}

bool CProgramAnnotationHosts::IsOrientationInfoShownForActiveImage() const {
    const CImagePanel* panel = ImagePanelHostOrDefault().GetActivePanel();
    const CTileImg* tile = panel ? const_cast<CImagePanel*>(panel)->GetFirstViewTile() : nullptr;
    // What the user sees depends on two values, the switch and the entry for the modality of the
    // active panel's first image. With no such image, modality 0 decides.
    return OrientationInfoShown(Variable(kOrientationInfo, 0), OrientationEntry(ModalityOf(tile ? tile->GetImage() : nullptr)));
}

// Takes -1 as a toggle, and otherwise a state to set. Both are judged by what the active image
// shows, not by the stored state, so a toggle has a visible effect there even while the switch
// follows the modality.
void CProgramAnnotationHosts::SetOrientationInfo(int argument) {
    const bool present = IsOrientationInfoShownForActiveImage();
    int wanted = 0;
    if (argument == -1) {
        if (present) {
            wanted = 0;
        } else {
            // Shown as the modality says, unless the active image's modality
            // says no: then shown for every image, so that the toggle shows it.
            const CImagePanel* panel = ImagePanelHostOrDefault().GetActivePanel();
            const CTileImg* tile = panel ? const_cast<CImagePanel*>(panel)->GetFirstViewTile() : nullptr;
            const bool modalityShows = OrientationEntry(ModalityOf(tile ? tile->GetImage() : nullptr)) != 0;
            // If the entry for the active image's modality is 0, following the modality would
            // leave the labels hidden and the toggle without effect.
            StoreOrientationInfo(modalityShows ? kOrientationInfoPerModality : kOrientationInfoOn);
            return;
        }
    } else if (argument == 0 || argument == 1) {
        wanted = argument;
    } else {
        // Other numbers count by their sign: 5 switches on, -3 switches off.
        wanted = argument > 0 ? 1 : 0;
    }
    // Nothing is stored when the active image already looks as wanted. So 1, given while the
    // labels show by way of the modality, keeps the per-modality state instead of replacing it
    // with "on".
    if ((wanted != 0) != present) StoreOrientationInfo(wanted);
}

void CProgramAnnotationHosts::StoreOrientationInfo(int state) {
    // With an application its setter takes the state over; the variable is set and the tiles
    // repainted here only without one.
    if (m_app) {
        m_app->DisplaySwitches().SetShowOrientationInfo(state);
        return;
    }
    if (CTQSystemItem* variable = m_commands != nullptr ? m_commands->GetVariable(kOrientationInfo) : nullptr) {
        variable->SetValue(KeptSwitchValue(kOrientationInfo, state));
        RepaintAllTiles();
    }
}

int CProgramAnnotationHosts::Variable(int id, int fallback) const {
    CTQSystemItem* variable = m_commands != nullptr ? m_commands->GetVariable(id) : nullptr;
    return variable != nullptr ? variable->GetValue() : fallback;
}

// Collects the values afresh at each call, so a changed setting or colour appears the next time
// the settings are asked for. A colour whose key is unknown keeps the default that
// SAnnotationSettings gives it.
SAnnotationSettings CProgramAnnotationHosts::GetSettings() const {
    SAnnotationSettings s;
    auto flag = [this](const char* path, bool fallback) {
        int32_t v = 0;
        // The fallback stands for a setting that cannot be read; a stored 0 is a real "off".
        return m_settings.GetInt(path, v, false) ? v != 0 : fallback;
    };
    s.measureCm = flag("Settings/MeasureCM", false);
    s.showTicks = flag("Settings/ShowTickMarks", false);
    s.showIndex = flag("Settings/ShowAnnLabels", false);
    s.fontSize = GetAnnotationFontSize(m_settings);
    // Annotations count as shown when there is no variable and the scale ruler as off, the same
    // defaults that IsLayerSwitchedOn uses.
    s.showAnnotations = Variable(kShowAnnotation, 1) != 0;
    s.scaleRulerMode = Variable(kShowScaleList, 0);
    s.annotation = ColourOf(m_colours, "AnnotPenCol", s.annotation);
    s.calibration = ColourOf(m_colours, "CalibPenCol", s.calibration);
    s.selection = ColourOf(m_colours, "AnnotSelCol", s.selection);
    s.scaleRuler = ColourOf(m_colours, "RulerPenCol", s.scaleRuler);
    s.orientation = ColourOf(m_colours, "OrientPenCol", s.orientation);
    s.autoOrientation = ColourOf(m_colours, "rientPenCol", s.autoOrientation);
    s.skinLine = ColourOf(m_colours, "SkinLineCol", s.skinLine);
    return s;
}

namespace {
// The frame window that holds the tile's view, else null.
HWND FrameOf(CTileImg* tile) {
    auto* view = tile != nullptr ? dynamic_cast<CTileView*>(tile->GetView()) : nullptr;
    // GA_ROOT climbs from the view to its top-level window. A tile without a view, or a view
    // without a window, gives null.
    return view != nullptr && view->GetSafeHwnd() ? GetAncestor(view->GetSafeHwnd(), GA_ROOT) : nullptr;
}
}  // namespace

bool CProgramAnnotationHosts::EditCalibrationValue(CTileImg* tile, double millimetres, std::string& text) {
    if (m_app == nullptr) return false;
    HWND owner = FrameOf(tile);
    CQVDialog dialog(kCalibrationDialog, const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner)), owner);
    char value[64];
    // Writes six decimals, 12.5 as "12.500000"; a value that is not finite starts the field at
    // zero. A very large number is cut to the 63 characters the buffer holds.
    std::snprintf(value, sizeof value, "%f", std::isfinite(millimetres) ? millimetres : 0.0);
    dialog.SetItemText(kCalibrationText, value);
    // With any result but 1, the caller's text stays as it was.
    if (m_app->Modal().RunModalDialog(dialog, owner) != 1) return false;
    // At most 100 characters, as the field holds.
    text = dialog.GetItemText(kCalibrationText).substr(0, 100);
    return true;
}

bool CProgramAnnotationHosts::AskYesNo(int textId, int captionId, const std::string& key) {
    // With no application there is nobody to ask, and the answer is yes.
    return m_app == nullptr || m_app->Confirmations().AskYesNoById(textId, captionId, key);
}

void CProgramAnnotationHosts::ReportNoAnnotationSelected() {
    if (m_app != nullptr) m_app->Modal().ShowNoAnnotationSelected();
}

void CProgramAnnotationHosts::OnRightPress(CTileImg& tile) {
    // The frame's command 32990 drops its pending right click.
    if (HWND frame = FrameOf(&tile)) SendMessage(frame, 0x0111 /* WM_COMMAND */, 32990, 0);
}

IToolbarMetrics* CProgramAnnotationHosts::GetMenuMetrics(CTileImg& tile) {
    if (m_app == nullptr) return nullptr;
    return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(FrameOf(&tile)));
}

COLORREF CProgramAnnotationHosts::GetOverlayPlaneColour(int number, bool graphics) const {
    // A graphics plane takes the overlay colour of its place in the list.
    if (!graphics) return ColourOf(m_colours, "PanelBgrCol", 0);
    // The colour keys repeat after 16 planes: plane 17 uses "Overlay_1_Col". White is used when
    // the key is unknown.
    const std::string key = "Overlay_" + std::to_string(number % 16) + "_Col";
    return ColourOf(m_colours, key.c_str(), RGB(255, 255, 255));
}

std::unique_ptr<ITileAnnotations> CProgramAnnotationHosts::MakeAnnotations(CTileImg& tile) {
    // DrawLayer draws only for sets of this type, so another type returned here would leave its
    // layers empty.
    return std::make_unique<CAnnotationSet>(&tile);
}

bool CProgramAnnotationHosts::IsLayerSwitchedOn(const CTileImg& tile, ETileLayer layer) const {
    switch (layer) {
        // Elsewhere the annotations' layer draws them with the others.
        case ETileLayer::kCalibrationRulers: {
            // A panel in a calibration container shows the rulers whatever the settings say.
            // Elsewhere either the stored setting or the calibration mode is enough.
            const CImagePanel* panel = tile.GetPanel();
            if (panel != nullptr && panel->GetContainer() != nullptr && panel->GetContainer()->IsCalibrationContainer())
                return true;
            return CalibrationRulersShown() || Variable(kAnnotationModeList, 0) == CInteractionModes::kCalibration;
        }
        case ETileLayer::kAnnotations: return Variable(kShowAnnotation, 1) != 0;
        case ETileLayer::kDicomOverlays: return Variable(kShowOverlays, 0) != 0;
        case ETileLayer::kOrientationLabels:
            // Uses the modality of the tile's own image, not of the active one, so under the
            // per-modality state two tiles side by side can differ.
            return OrientationInfoShown(Variable(kOrientationInfo, 0), OrientationEntry(ModalityOf(tile.GetImage())));
        case ETileLayer::kOrientationCube: return Variable(kOrientationCube, 0) != 0;
        case ETileLayer::kScaleRuler: return Variable(kShowScaleList, 0) != 0;
        default: return false;
    }
}

bool CProgramAnnotationHosts::CalibrationRulersShown() const {
    int32_t value = 0;
    // A setting that cannot be read counts as off.
    return m_settings.GetInt(kShowCalibrationsKey, value, false) && value != 0;
}

void CProgramAnnotationHosts::ShowCalibrationRulers(bool shown) { m_settings.SetInt(kShowCalibrationsKey, shown ? 1 : 0, false); }

void CProgramAnnotationHosts::Remeasure(CTileImg& tile) { tile.RefreshAnnotations(); }

// Draws one layer without asking whether it is switched on. Nothing is drawn for a tile whose
// annotations are not a CAnnotationSet, or without a device context.
void CProgramAnnotationHosts::DrawLayer(CTileImg& tile, ETileLayer layer, const STileLayerContext& context) {
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    if (set == nullptr || context.dc == nullptr) return;
    // This list has to agree with the branches below. The last branch takes whatever is left as
    // the scale ruler, so a new layer needs both an entry here and a branch of its own before that
    // one.
    if (layer != ETileLayer::kAnnotations && layer != ETileLayer::kScaleRuler && layer != ETileLayer::kCalibrationRulers &&
        layer != ETileLayer::kOrientationLabels && layer != ETileLayer::kDicomOverlays &&
        layer != ETileLayer::kOrientationCube)
        return;
    gfx::CGraphics g(context.dc);
    if (!g.Ok()) return;
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The scale and displayed size are handed over before any branch runs, so that measuring and
    // drawing work with the values of this context.
    set->SetUIScale(context.uiScale);
    set->SetDisplayedSize(context.displayed);
    if (layer == ETileLayer::kCalibrationRulers) {
        set->DrawCalibrationRulers(g, context.uiScale);
    } else if (layer == ETileLayer::kAnnotations) {
        // A calibration of the image shows in every measurement at once.
        set->UpdateMeasurements();
        // A presentation state's objects lie under the tile's own; which of
        // the shown figures' groups draw is decided now (the global CAD
        // mark classes may have changed since they were shown).
        tile.UpdatePSOverlayVisibility();
        set->DrawGroups(g, context.uiScale);
        set->Draw(g, context.uiScale);
    } else if (layer == ETileLayer::kDicomOverlays) {
        CDcvImage* image = tile.GetImage();
        if (image == nullptr) return;
        // The area the image covers in the tile: an origin of (10, 20) and a displayed size of 300
        // by 200 give 10, 20, 310, 220.
        const RECT display{context.origin.x, context.origin.y, context.origin.x + context.displayed.cx,
                           context.origin.y + context.displayed.cy};
        // Counts only the planes that are drawn. An overlay of another type is skipped without
        // using up a number, so the colours follow without a gap.
        int number = 0;
        for (IImageOverlay* overlay : image->GetOverlayPlanes()) {
            const auto* plane = dynamic_cast<const CDcvOverlay*>(overlay);
            if (plane == nullptr) continue;
            const COLORREF colour = OverlayPlaneColour(*plane, number++);
            DrawOverlayPlane(g, *plane, colour, display, context.bitmapRect, context.view, tile.GetOrientation(),
                             context.smooth != 0, SIZE{image->GetColumns(), image->GetRows()});
        }
    } else if (layer == ETileLayer::kOrientationCube) {
        CDcvImage* image = tile.GetImage();
        if (image == nullptr) return;
        // Clear of the numbers of a scale ruler along the bottom edge.
        const int band = IsLayerSwitchedOn(tile, ETileLayer::kScaleRuler)
                             ? set->ScaleRulerBottomBand(context.uiScale, Variable(kShowScaleList, 0),
                                                         image->GetPixelSpacingX())
                             : 0;
        // The band is the height kept free at the bottom, 0 while the scale ruler is off. This is
        // the one place where drawing a layer depends on the switch of another.
        set->DrawOrientationCube(g, image, context.view, context.uiScale, band);
    } else if (layer == ETileLayer::kOrientationLabels) {
        // The letters keep clear of the stack ruler's edge.
        bool left = true;
        // The call also sets left, which tells the edge the stack ruler is on, so it has to be
        // finished before left is read below. The 32 units grow with the scale, to 48 at 1.5.
        const int band = tile.GetStackRulerBand(float(32.0 * context.uiScale), left);
        // Only the ruler's side gets the band: 48 on the left is passed as 48 and 0, on the right
        // as 0 and 48.
        set->DrawOrientationLabels(g, tile.GetImage(), context.view, context.uiScale, left ? band : 0, left ? 0 : band);
    } else if (CDcvImage* image = tile.GetImage()) {
        // Reached only for the scale ruler, and only with an image. The spacing is passed for each
        // direction, since pixels need not be square.
        set->DrawScaleRulers(g, context.uiScale, Variable(kShowScaleList, 0), image->GetPixelSpacingX(),
                             image->GetPixelSpacingY(), context.view);
    }
}
