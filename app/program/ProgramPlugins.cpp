// The plug-in list as the program connects it: the application's plug-in
// host, the command manager's plug-in menus, the "PluginAction" command, the
// debug paths of the command line, the installation's signature trust, the
// busy questions of the documents and the orientation-label broadcast; the
// open document and the active cell that the plug-in API and the plug-in
// containers work on, and the maker of containers for stored layouts.

#include <memory>
#include <optional>

#include "app/dialogs/ModalManager.h"
#include "app/frames/DisplayPalette.h"
#include "app/frames/MainFrame.h"
#include "app/frames/MainFrames.h"
#include "app/program/CreatedImages.h"
#include "app/program/ImageMessages.h"
#include "app/program/ProgramViewerCommands.h"
#include "app/program/Program.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "app/settings/ShortcutTables.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/LayoutCommands.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvImage.h"
#include "dicom/ImageCreators.h"
#include "documents/DicomDoc.h"
#include "platform/FileSignature.h"
#include "layout/CellPanel.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginStateText.h"
#include "server/ServerConnection.h"
#include "settings/ReferencedObject.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// A plug-in's dialog as the modal runner sees it: the plug-in runs it
// through its own entry point and ends it through its cancel entry.
class CPluginDialog final : public IModalDialog {
public:
    CPluginDialog(CPluginDll& plugin, void* dialog) : m_plugin(plugin), m_dialog(dialog) {}
    int DoModal() override {
        auto run = m_plugin.Entry<QVPluginMFCDialogModalFn>(kEntryDialogModal);
        return run ? run(m_dialog) : -1;
    }
    HWND Window() override { return nullptr; }
    void EndDialog(int) override { RequestCancel(); }
    // "Close all dialogs" and the closing of its frame's dialogs reach the
    // plug-in's cancel entry; a plug-in without one keeps its dialog open.
    bool RequestCancel() override {
        auto cancel = m_plugin.Entry<QVPluginMFCCancelDialogModalFn>(kEntryCancelDialogModal);
        if (!cancel) return false;
        cancel(m_dialog);
        return true;
    }

private:
    CPluginDll& m_plugin;
    void* m_dialog;
};

}  // namespace

void CProgram::InstallPluginHost() {
    CPluginList::SetCurrent(m_plugins.get());
    // Called by the application's start-up, once its commands exist.
    m_plugins->onCreate = [this](CPluginList& list) {
        CCommandManager* manager = m_app->CommandManager();
        CommandsContainer* registry = m_app->Commands();
        list.MenuTree().SetCommands(manager, registry);
        if (manager) manager->SetPluginHost(&list.MenuTree());
        list.SetTrust(signature::SiteTrust(m_app->Folders().GetProgramFolder()));
        list.SetDebugPaths(m_app->CommandLine().m_debugPluginPaths);
        if (registry)
            SetCommandBody(*registry, kCommandPluginAction, [&list](Corvane::ICommandData* data) {
                auto* number = dynamic_cast<Corvane::CCD_Data<int32_t>*>(data);
                return number ? list.DispatchCommand(number->value, 0, nullptr, nullptr) : 0;
            });
        // The plug-in of the active cell closes its window there.
        if (registry)
            SetCommandBody(*registry, kCommandDeletePluginWindow, [&list](Corvane::ICommandData*) {
                return list.DispatchCommand(kCommandDeletePluginWindow, 0, nullptr, nullptr);
            });
    };
    m_plugins->document = [this] { return m_documents.Manager().CurrentDocument(); };
    m_plugins->activeGridCell = [this]() -> CGridCell* {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(m_frames.MasterFrameWindow());
        return frame ? frame->ActiveCell() : nullptr;
    };
    m_plugins->userName = [this] { return m_connection ? m_connection->UserName() : std::string(); };
    m_plugins->server = [this] {
        const SServerAddress address = m_connection ? m_connection->Configured() : SServerAddress{};
        return SPluginServer{address.scheme, address.host, address.port};
    };
    m_plugins->appMode = [this] { return m_modes.MouseToolMode(); };
    m_plugins->colours = [this] { return &m_app->Colors(); };
    m_plugins->isLiveCell = [this](CGridCell* cell) {
        bool found = false;
        m_frames.Collection().ForEachCell([&](CGridCell& c) { found = found || &c == cell; });
        return found;
    };
    m_plugins->monitorOfFrame = [this](HWND frame) {
        CAppShell* shell = m_frames.Shell();
        if (!shell) return -1;
        const CMainFrames& frames = shell->Frames();
        for (const auto& record : frames.Records())
            if (record->frame == frame && record->monitor)
                for (size_t i = 0; i < frames.Monitors().size(); ++i)
                    if (frames.Monitors()[i].get() == record->monitor) return static_cast<int>(i);
        return -1;
    };
    m_plugins->uiScaleAt = [this](POINT screen) {
        const IToolbarMetrics* metrics = m_frames.MetricsAtPoint(screen);
        if (!metrics) metrics = m_frames.MetricsFor(m_frames.MasterFrameWindow());
        return metrics ? metrics->GetUIScale() : 0.0f;
    };
    m_plugins->logPalette = [] {
        // The grey display palette the 8-bit pictures carry.
        static const LOGPALETTE palette = [] {
            LOGPALETTE made;
            CreateDisplayPalette(made, true);
            return made;
        }();
        return static_cast<const void*>(palette.palPalEntry.data());
    };
    // A plug-in cell that gains or loses the activation becomes, or stops
    // being, the application's active content.
    CPluginContainer::SetActiveListener([this](CPluginContainer* now) {
        if (m_panelHost) m_panelHost->ActivatePluginContainer(now);
        // The preset controls offer the presets of the image the plug-in names.
        if (m_inputs) m_inputs->Lights().RefreshPresetImage();
    });
    // An imported object's links name the plug-ins' linked-image types.
    m_app->AppImageHost().SetLinkTypes([this](const std::string& name) { return m_plugins->LinkTypesNamed(name); });
    SetContainerPanelMaker(&CPluginContainer::MakeForPage);
    SetContainerRequestTaker(&CPluginContainer::RequestInCell);
    m_documents.pluginsCanClose = [this] { return m_plugins->CanClose(); };
    m_documents.pluginsCanCloseStudy = [this](CDcvStudy* study) { return m_plugins->CanCloseStudy(study); };
    m_documents.pluginsSessionClosing = [this] {
        if (CDicomDoc* document = m_documents.Manager().CurrentDocument()) m_plugins->CloseViewSession(document->viewSessionId);
    };
    m_app->DisplaySwitches().Hooks().pluginRefresh = [this] {
        CCommandManager* manager = m_app->CommandManager();
        CTQSystemItem* variable = manager ? manager->GetVariable(kSwitchOrientationInfo) : nullptr;
        m_plugins->BroadcastRefresh(variable && variable->GetValue() != 0 ? 1 : 0);
    };
}

void CProgram::ConnectPluginCells() {
    // The image-panel family of the API: the live panels, the active one,
    // the frames' toolbars and the length unit.
    m_plugins->activeImagePanel = [this] { return m_panelHost ? m_panelHost->GetActivePanel() : nullptr; };
    // The image a plug-in cell names becomes current while the cell is active.
    m_panelHost->pluginCellImage = [](CPluginContainer& cell) { return cell.PresetImage(); };
    // The keys of the plug-ins' table while a plug-in cell is active, those
    // of the main frames' table again when none is (each table on the active
    // list once).
    m_panelHost->pluginCellActive = [this](bool active) {
        // The image commands stay available while a plug-in cell is active:
        // the tile layouts (and the keys' macros made of them) go to the
        // plug-in's view; without a panel the others do nothing.
        if (active) m_app->CommandGroups().image.EnableAll();
        else if (!m_panelHost->GetActivePanel()) m_app->CommandGroups().image.DisableAll();
        const int leaving = active ? kShortcutTableMainFrame : kShortcutTablePlugins;
        const int entering = active ? kShortcutTablePlugins : kShortcutTableMainFrame;
        m_app->SetShortcutTableActive(leaving, false);
        m_app->SetShortcutTableActive(entering, false);
        m_app->SetShortcutTableActive(entering, true);
    };
    m_plugins->imagePanels = [this] { return m_panelHost ? m_panelHost->Panels() : std::vector<CImagePanel*>{}; };
    m_plugins->refreshToolbars = [this] { m_frames.IdleUpdate(); };
    m_plugins->refreshStudyPanels = [this] { m_frames.RefreshThumbnails(); };
    m_plugins->deleteImage = [this](CDcvImage& image) { return m_panelHost && DeleteCreatedImage(*m_panelHost, image); };
    m_plugins->redrawFrames = [this] {
        for (HWND frame : m_frames.MainFrameWindows())
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_NOERASE);
    };
    m_plugins->settings = [this]() -> IPropertyManager* { return &m_app->Settings(); };
    // The application's one message box and modal runner (the log line,
    // the frames kept behind, the external client told).
    m_plugins->messageBox = [this](const std::string& text, const std::string& caption, unsigned style) {
        return m_app->Modal().ShowMessageBox(nullptr, text, caption, style);
    };
    m_plugins->runDialog = [this](CPluginDll& plugin, void* dialog) {
        CPluginDialog run(plugin, dialog);
        return m_app->Modal().RunModalDialog(run, nullptr, plugin.PluginId());
    };
    m_plugins->oneCellGrid = [this]() -> CGridCell* {
        if (!m_layoutCommands.ActivePage()) return nullptr;
        m_layoutCommands.SetGridMode(1, 1, kGridFillEmpty);
        CGridPage* page = m_layoutCommands.ActivePage();
        return page ? page->FindCellById(0) : nullptr;
    };

    m_plugins->placeGroup = [this](CDcvGroup& group, CGridCell& cell) -> CImagePanel* {
        CImagePanel* placed = nullptr;
        {
            CTileHostBatch batch;
            if (!m_thumbnails.PlaceGroup(group, &cell, 0)) return nullptr;
            cell.Activate(true);
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            placed = content ? &content->Panel() : nullptr;
            if (placed && m_panelHost->GetActivePanel() != placed) m_panelHost->SetActivePanel(placed);
        }
        return placed;
    };
    m_plugins->orientationShown = [this] {
        CCommandManager* manager = m_app->CommandManager();
        CTQSystemItem* variable = manager ? manager->GetVariable(kSwitchOrientationInfo) : nullptr;
        return variable && variable->GetValue() != 0;
    };
    // Whether this viewer may act in a shared reading (the user may be asked
    // to take control over); the peers' outlet waits for the session.
    m_plugins->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    m_plugins->measureInCentimetres = [this] {
        int32_t value = 0;
        return m_app->Settings().GetInt("Settings/MeasureCM", value, false) && value != 0;
    };
    m_panelHost->pointShown = [](CImagePanel& from, const std::array<double, 3>& point) {
        // The image under the pointer (the dragged view), else the panel's first.
        POINT cursor{};
        const CTileImg* tile = nullptr;
        if (GetCursorPos(&cursor))
            for (CTileView* view : from.GetViews()) {
                RECT r{};
                if (view && view->GetSafeHwnd() && GetWindowRect(view->GetSafeHwnd(), &r) && r.Contains(cursor))
                    tile = view->GetTile();
            }
        if (!tile) tile = from.GetFirstViewTile();
        const CDcvImage* image = tile ? tile->GetImage() : nullptr;
        if (!image) return;
        ForwardPointToPluginCells(image->GetImageId(), point);
    };
}

void CProgram::ConnectPluginPresets() {
    // While a plug-in cell is active without an active image panel, the
    // preset controls list the presets of the image its plug-in names, and
    // a preset chosen there goes to the plug-in's view to apply.
    auto presetCell = [this]() -> CPluginContainer* {
        CPluginContainer* cell = CPluginContainer::Active();
        if (!cell) return nullptr;
        const bool panelActive = m_panelHost && m_panelHost->GetActivePanel();
        return !panelActive || (cell->GetGridCell() && cell->GetGridCell()->IsActive()) ? cell : nullptr;
    };
    if (m_inputs)
        m_inputs->presetImage = [presetCell]() -> CDcvImage* {
            CPluginContainer* cell = presetCell();
            return cell ? cell->PresetImage() : nullptr;
        };
    if (m_viewerCommands) {
        m_viewerCommands->pluginPreset = [this, presetCell](const std::string& name) {
            CPluginContainer* cell = presetCell();
            CDcvImage* image = cell ? cell->PresetImage() : nullptr;
            const CLightSetting* preset = image && m_inputs ? m_inputs->Lights().FindListed(name) : nullptr;
            return preset && cell->ApplyPreset(*image, *preset);
        };
        // The preset keys choose among that image's presets.
        m_viewerCommands->pluginPresetCell = presetCell;
    }
}

void CProgram::ConnectPluginTiles() {
    m_tileHost->restorePluginCell = [this](CTileImg& tile, const std::string& pluginId, const std::string& state,
                                           const std::string& extended) {
        if (m_plugins->Plugins().empty()) return false;
        CImagePanel* panel = tile.GetPanel();
        auto* content = panel ? dynamic_cast<CImageCellPanel*>(panel->GetCell()) : nullptr;
        CGridCell* cell = content ? content->GetGridCell() : nullptr;
        return cell && CPluginContainer::RestoreInCell(cell, WritePluginCellState(pluginId, state, ""), extended,
                                                       true) != nullptr;
    };
    // Images a plug-in made show its icon; a click on it asks the plug-in
    // to open the image.
    auto creatorOf = [this](const CTileImg& tile) -> CPluginDll* {
        const std::optional<std::string> creator = tile.GetImage() ? ImageCreator(tile.GetImage()) : std::nullopt;
        return creator && !creator->empty() ? m_plugins->FindById(*creator) : nullptr;
    };
    // Their series thumbnails show the plug-in's own icon.
    m_thumbnails.creatorIcon = [this](const std::string& pluginId, std::shared_ptr<const gfx::CBitmap>& icon) {
        CPluginDll* plugin = m_plugins->FindById(pluginId);
        if (plugin) icon = plugin->IconPicture();
        return plugin != nullptr;
    };
    m_tileHost->imagePlugin = [creatorOf](const CTileImg& tile, std::string& text) {
        CPluginDll* plugin = creatorOf(tile);
        if (plugin) text = plugin->HumanName() + " Plugin";
        return plugin != nullptr;
    };
    m_tileHost->openPluginImage = [this, creatorOf](CTileImg& tile) {
        if (!creatorOf(tile)) return;
        auto alive = std::make_shared<CSmartReleaser<CTileImg>>();
        if (!alive->Set(&tile)) return;
        Post([alive, creatorOf] {
            CTileImg* tile = alive->Get();
            CPluginDll* plugin = tile ? creatorOf(*tile) : nullptr;
            if (!plugin) return;
            // The request code 2 (open the linked image) and the API's handle
            // of the view that shows it.
            int64_t code = 2;
            const auto wParam = reinterpret_cast<WPARAM>(&code);
            const auto lParam = reinterpret_cast<LPARAM>(dynamic_cast<CTileView*>(tile->GetView()));
            LRESULT answer = 0;
            if (CPluginContainer* cell = CPluginContainer::Active(); cell && cell->PluginId() == plugin->PluginId())
                if (HWND window = cell->PluginWindow(); window && ::IsWindow(window))
                    answer = SendMessage(window, kPluginMsgDoubleClick, wParam, lParam);
            if (answer == 0)
                if (HWND global = plugin->GlobalMessageWindow(); global && ::IsWindow(global))
                    answer = SendMessage(global, kPluginMsgDoubleClick, wParam, lParam);
            // The plug-in's window may have taken the tile's panel away.
            if (CTileImg* still = alive->Get()) still->SetPluginIconState(answer != 0 ? 2 : 3);
        });
    };
}

void CProgram::ConnectPluginImageNotifications() {
    m_imageMessages->onImageComplete = [this](CDcvImage& image) {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        if (!document || document->FindImageByKey(image.GetImageId()) != &image) return;
        // Its download has ended: the functions waiting for it run.
        EndPluginImageDoneCallbacksOf(image.GetImageId());
        if (!image.IsLossy()) m_plugins->ImageNotification(image.GetImageId());
    };
}

void CProgram::UninstallPluginHost() {
    if (m_imageMessages) m_imageMessages->onImageComplete = nullptr;
    m_app->DisplaySwitches().Hooks().pluginRefresh = nullptr;
    m_documents.pluginsCanClose = nullptr;
    m_documents.pluginsCanCloseStudy = nullptr;
    m_documents.pluginsSessionClosing = nullptr;
    // Their windows close first, then the plug-ins go while the command
    // items of their menus still exist.
    CPluginContainer::CloseAll();
    CPluginContainer::SetActiveListener(nullptr);
    if (m_inputs) m_inputs->presetImage = nullptr;
    if (m_viewerCommands) m_viewerCommands->pluginPreset = nullptr;
    if (m_viewerCommands) m_viewerCommands->pluginPresetCell = nullptr;
    SetContainerPanelMaker(nullptr);
    SetContainerRequestTaker(nullptr);
    m_app->AppImageHost().SetLinkTypes(nullptr);
    if (m_tileHost) m_tileHost->restorePluginCell = nullptr;
    if (m_tileHost) m_tileHost->imagePlugin = nullptr;
    if (m_tileHost) m_tileHost->openPluginImage = nullptr;
    m_thumbnails.creatorIcon = nullptr;
    m_plugins->UnloadAll();
    m_plugins->document = nullptr;
    m_plugins->activeGridCell = nullptr;
    m_plugins->userName = nullptr;
    m_plugins->server = nullptr;
    m_plugins->appMode = nullptr;
    m_plugins->colours = nullptr;
    m_plugins->isLiveCell = nullptr;
    m_plugins->monitorOfFrame = nullptr;
    m_plugins->uiScaleAt = nullptr;
    m_plugins->logPalette = nullptr;
    m_plugins->activeImagePanel = nullptr;
    m_plugins->imagePanels = nullptr;
    m_plugins->refreshToolbars = nullptr;
    m_plugins->refreshStudyPanels = nullptr;
    m_plugins->deleteImage = nullptr;
    m_plugins->redrawFrames = nullptr;
    m_plugins->measureInCentimetres = nullptr;
    m_plugins->settings = nullptr;
    m_plugins->oneCellGrid = nullptr;
    m_plugins->messageBox = nullptr;
    m_plugins->runDialog = nullptr;
    m_plugins->placeGroup = nullptr;
    m_plugins->orientationShown = nullptr;
    m_plugins->collaborationControl = nullptr;
    if (CCommandManager* manager = m_app->CommandManager()) manager->SetPluginHost(nullptr);
    m_plugins->MenuTree().SetCommands(nullptr, nullptr);
    if (CommandsContainer* registry = m_app->Commands()) SetCommandBody(*registry, kCommandPluginAction, nullptr);
    if (CommandsContainer* registry = m_app->Commands()) SetCommandBody(*registry, kCommandDeletePluginWindow, nullptr);
    m_plugins->onCreate = nullptr;
    if (CPluginList::Current() == m_plugins.get()) CPluginList::SetCurrent(nullptr);
}
