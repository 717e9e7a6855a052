/*
 * Carries out the image, output, speech and view mode commands on whatever is active at the moment
 * of the call. Install gives this object to the command installers as their host, and Uninstall
 * runs the same installers with null. Most methods fetch the active panel afresh and do nothing
 * without one. The getters return false when their source is absent and leave the caller's
 * variables untouched. Services such as the clipboard, the speech engine and downloads are
 * optional callbacks, each tested before it is called.
 */
#include "app/program/CommandHosts.h"

#include "app/program/ViewportHosts.h"
#include "app/shell/InteractionModes.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "dicom/MammoView.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "settings/DisableGUI.h"
#include "settings/LogWriter.h"
#include "viewport/ImagePanel.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

// Works out the code an orientation would have after a step, without touching a panel;
// TransformActivePanel takes the same kinds and acts on the live one.
int TransformOrientation(int code, EImageTransform kind, int initial) {
    // The screen operation composed after the present orientation: a mirror
    // of x, of y, or a quarter turn (y grows downwards), as the panel steps.
    switch (kind) {
        case EImageTransform::kFlipX: return CImagePanel::StepOrientation(CImagePanel::kFlipX, code);
        case EImageTransform::kFlipY: return CImagePanel::StepOrientation(CImagePanel::kFlipY, code);
        case EImageTransform::kRotateRight: return CImagePanel::StepOrientation(CImagePanel::kRotateRight, code);
        case EImageTransform::kRotateLeft: return CImagePanel::StepOrientation(CImagePanel::kRotateLeft, code);
        // A reset goes to the initial code when it lies in 0 to 7, and otherwise to 0: initial 5
        // gives 5, while -1 or 9 gives 0.
        case EImageTransform::kResetOrientation: return initial >= 0 && initial <= 7 ? initial : 0;
        // Centring moves the image but does not turn it, so the code comes back unchanged.
        case EImageTransform::kCentre: break;
    }
    return code;
}

namespace {
// "Are you sure you want to delete\nthe selected image from the grid?"
constexpr int kRemoveFromGridQuestion = 40340;
}  // namespace

CProgramCommandHosts::~CProgramCommandHosts() = default;

const std::vector<const char*>& CProgramCommandHosts::HeldCommandNames() {
    // Each waits for its window or service; none does today.
    static const std::vector<const char*> names = {};
    return names;
}

void CProgramCommandHosts::Install(ITQCom& registry, CCommandManager* manager) {
    // The installers keep working with this object after Install returns, so it has to stay alive
    // until Uninstall.
    InstallImageCommands(registry, manager, this);
    InstallOutputCommands(registry, this);
    InstallSpeechCommands(registry, settings, this);
    InstallViewModeCommands(registry, this);
    for (const char* name : HeldCommandNames()) {
        Corvane::ICommand* command = registry.FindByName(name);
        if (!command) continue;
        // The item disables the command through its disable group. It is kept in m_holds because
        // Uninstall lifts the holds by clearing that list.
        m_holds.push_back(command->GetDisableGroup().CreateItem());
        m_holds.back()->Disable();
    }
}

void CProgramCommandHosts::Uninstall(ITQCom& registry) {
    // The null host takes back the pointer to this object that Install handed out. The destructor
    // does not do this, so the owner must call Uninstall before the object goes.
    InstallImageCommands(registry, nullptr, nullptr);
    InstallOutputCommands(registry, nullptr);
    InstallSpeechCommands(registry, nullptr, nullptr);
    InstallViewModeCommands(registry, nullptr);
    m_holds.clear();
}

void CProgramCommandHosts::TransformActivePanel(EImageTransform kind) {
    // The user's step: recorded, replayed on the linked cells and run on the
    // smart link's members.
    CImagePanel* panel = m_panels.GetActivePanel();
    if (!panel) return;
    switch (kind) {
        case EImageTransform::kFlipX: panel->FlipX(true, true, true); break;
        case EImageTransform::kFlipY: panel->FlipY(true, true, true); break;
        case EImageTransform::kRotateRight: panel->RotateRight(true, true, true); break;
        case EImageTransform::kRotateLeft: panel->RotateLeft(true, true, true); break;
        case EImageTransform::kResetOrientation: panel->ResetOrientation(true, true, true); break;
        case EImageTransform::kCentre: panel->CenterImage(true, true, true); break;
    }
}

bool CProgramCommandHosts::GetThumbnailVisible(bool& shown) {
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    // False means there is no thumbnail manager, which a caller must tell apart from a hidden
    // panel, reported as true with shown set to false.
    if (!manager) return false;
    shown = manager->IsVisible();
    return true;
}

void CProgramCommandHosts::SetThumbnailVisible(bool shown) {
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager()) manager->SetVisible(shown);
}

void CProgramCommandHosts::RepaintAllViews() { m_panels.RepaintPanels(); }

bool CProgramCommandHosts::SetStackRulerMode(int mode) {
    CImagePanel* panel = m_panels.GetActivePanel();
    if (panel == nullptr) return false;
    // A repeated mode causes no repaint but still returns true. False means only that no panel is
    // active.
    if (panel->m_nStackRulerMode != mode) {
        panel->m_nStackRulerMode = mode;
        CTileHostBatch batch;
        panel->InvalidatePanel();
    }
    return true;
}

void CProgramCommandHosts::RemoveActiveImageFromGrid() {
    CImagePanel* panel = m_panels.GetActivePanel();
    // Only a panel that sits in an image cell with a grid cell behind it can be removed; for other
    // panels the command does nothing and asks nothing.
    auto* content = panel ? dynamic_cast<CImageCellPanel*>(panel->GetCell()) : nullptr;
    CGridCell* cell = content ? content->GetGridCell() : nullptr;
    if (!cell) return;
    // Without the callback the image is removed unasked. The question comes before the batch below
    // opens, so repaints are not held back while the box is up.
    if (askYesNo && !askYesNo(kRemoveFromGridQuestion, "Frame/Warnings/DelImgFromGridWarning")) return;
    // The cell's default panel and the new active state appear in one repaint.
    CTileHostBatch batch;
    // The active panel is given up before its cell is cleared, so the panel host does not go on
    // naming a panel whose content is being taken away.
    m_panels.SetActivePanel(nullptr);
    cell->ClearContent();
}

void CProgramCommandHosts::InvertActivePanelOrder() {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->ToggleSeriesOrder();
}

void CProgramCommandHosts::FlipActiveOverlay() {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->FlipOverlay(true, true, true);
}

bool CProgramCommandHosts::GetInteractionMode(int& mode) {
    // The modes object is optional here; false tells the caller that no mode could be read, and
    // mode keeps its old value.
    if (!modes) return false;
    mode = modes->InteractionMode();
    return true;
}

bool CProgramCommandHosts::SetInteractionMode(int mode) {
    if (!modes) return false;
    modes->SetInteractionMode(mode);
    return true;
}

void CProgramCommandHosts::ChangeInvert() {
    // Like the other image steps here, this passes true three times so that it is recorded and
    // carried to linked cells and the smart link.
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->ChangeLightInvert(true, true, true);
}

void CProgramCommandHosts::ChangeGreyscale() {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->ChangeGreyscale(true, true, true);
}

bool CProgramCommandHosts::GetUnifyWindowLevel(bool& on) {
    const CImagePanel* panel = m_panels.GetActivePanel();
    if (!panel) return false;
    on = panel->m_bUnifyWindowLevel != 0;
    return true;
}

void CProgramCommandHosts::SetUnifyWindowLevel(bool on) {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->SetUnifyWindowLevel(on);
}

void CProgramCommandHosts::CopyActiveImage() {
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    if (tile == nullptr) return;
    // A given callback replaces the tile's own copy; the two do not both run.
    if (copyToClipboard)
        copyToClipboard(*tile);
    else
        tile->CopyToClipboard();
}

void CProgramCommandHosts::ReconnectDragon() {
    if (reconnectEngine) reconnectEngine();
    else LogPerfEvent("Reinitializing Dragon...");
}

void CProgramCommandHosts::DownloadFromServer(const std::string& path) {
    // A missing callback and one that returns false are logged alike, and the caller is not told
    // of either.
    if (!downloadFile || !downloadFile(path)) LogPerfEvent(("download not started (no archive connected): " + path).c_str());
}

bool CProgramCommandHosts::GetShownImage(SShownImage& shown) {
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    // Everything is checked before the first write, so on false the caller's structure is
    // unchanged.
    if (!image) return false;
    shown.modality = image->GetModality();
    // The chest wall of a right breast is on the image's left: code 0
    // aligns it left, code 1 (left breast) right.
    const CDcvImage::SLateralityView& side = image->GetLateralityAndView();
    // Known "R" gives 0 and known "L" gives 1. Unknown laterality, and any other text even when
    // marked known, gives -1.
    shown.laterality = !side.lateralityKnown ? -1 : side.laterality == "R" ? 0 : side.laterality == "L" ? 1 : -1;
    // The tile's present orientation and the image's default one are both reported, so the caller
    // can compare what is shown with where it started.
    shown.tileOrientation = tile->m_nOrientation;
    shown.imageOrientation = tile->GetDefaultOrientation();
    return true;
}

void CProgramCommandHosts::SetZoomFlags(int flags, double factorX, double factorY) {
    CImagePanel* panel = m_panels.GetActivePanel();
    if (!panel) return;
    panel->SetImgZoomFactor(flags, factorX, factorY);
}

// Without a collection the answer is -1, so callers must not use it as an index unchecked.
int CProgramCommandHosts::GetActiveVirtualHP() { return collection ? collection->GetActiveVirtualHP() : -1; }

void CProgramCommandHosts::SetActiveVirtualHP(int index) {
    if (collection) collection->SetActiveVirtualHP(index);
}

bool CProgramCommandHosts::GetVirtualMonitor(int& firstShown, int& pageCount) {
    CVirtualHP* protocol = collection ? collection->GetActiveVirtualHPObject() : nullptr;
    // Both outputs are written only when a virtual protocol is active.
    if (!protocol) return false;
    firstShown = protocol->GetFirstShownPage();
    pageCount = protocol->GetPageCount();
    return true;
}

void CProgramCommandHosts::ShowVirtualMonitor(int firstShown) {
    CVirtualHP* protocol = collection ? collection->GetActiveVirtualHPObject() : nullptr;
    if (!protocol) return;
    // The page is set first because ShowActivePages then shows the protocol's pages as they stand.
    // The collection needs no test of its own here: a protocol can only have come from it.
    protocol->SetFirstShownPage(firstShown);
    collection->ShowActivePages(protocol);
}

bool CProgramCommandHosts::GetCineReverse(bool& reverse) {
    CImagePanel* panel = m_panels.GetActivePanel();
    if (!panel) return false;
    // Mode 1 alone counts as reverse; every other mode reads as false.
    reverse = panel->m_nCineMode == 1;
    return true;
}

// The panel's present step is handed back with the new mode, so switching the direction leaves the
// step as it was.
void CProgramCommandHosts::SetCineReverse(bool reverse) {
    // Cine mode 1 runs back and forth, 0 round; the smart link's members
    // and the linked cells take it too, and the line is recorded.
    if (CImagePanel* panel = m_panels.GetActivePanel())
        panel->SetCineModeOrLink(reverse ? 1 : 0, panel->m_nCineStep, true, true);
}
