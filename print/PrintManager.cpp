/*
 * Owns the print list, the stored layouts and the single print window, and connects that window to
 * the services of the host program. Figures come in through InsertFigures, which reloads the
 * settings, moves to the last page and then tells the open window or opens one. m_windowObject
 * keeps the window alive between showings, while m_window is set only while it shows, so null
 * there means there is nobody to tell. ShowLayoutManager runs the layout editor and puts its
 * result into the list only after OK.
 */
#include "print/PrintManager.h"

#include "dicom/DcvImage.h"
#include "settings/PropertyManager.h"

CPrintManager::CPrintManager(SHost host) : m_host(std::move(host)) {
    // Windows-tab defaults: the display switches on, grayscale as it is.
    m_settings.options.showOrientations = true;
    m_settings.options.showOverlays = true;
    m_settings.options.showOrientationCube = true;
    m_settings.options.showScaleRuler = true;
    m_settings.options.showOverlayInfo = true;
    m_settings.options.showPrivateInfo = true;
    m_settings.options.showAnnotations = true;
    m_settings.headerSize = 1.0;
    // Makes the built-in default layout, so that one exists even if Reload never runs or finds no
    // settings.
    m_layouts.ReadText("");
}

CPrintManager::~CPrintManager() {
    // The window goes before the list it shows.
    m_window = nullptr;
    m_windowObject.reset();
    // m_window is already null here, so clearing the list does not call into the window just
    // destroyed.
    ClearPrintList();
}

void CPrintManager::Reload() {
    // Without settings the switch, the pin and the layouts stay as they are.
    if (m_host.settings == nullptr) return;
    // Starts at 1, so the window opens on adding unless a stored 0 says otherwise.
    int32_t show = 1;
    m_host.settings->GetInt("Settings/Print/ShowPrintPanel", show, false);
    m_showOnAdd = show != 0;
    // A window showing takes the pin of the profile as it is now.
    if (m_window != nullptr) {
        int32_t pinned = 1;
        m_host.settings->GetInt(CPrintWnd::kPinnedKey, pinned, false);
        m_window->SetPinned(pinned != 0);
    }
    if (!m_layouts.Load(*m_host.settings) && m_host.log)
        m_host.log("The stored print layouts could not be read; the layouts read before the fault are kept.");
}

void CPrintManager::InsertFigures(std::vector<std::unique_ptr<CFigureData>> figures) {
    if (figures.empty()) return;
    // The profile may have changed the switch since the last add.
    Reload();
    for (auto& figure : figures)
        if (figure) m_list.push_back(std::move(figure));
    // The page of the last image added shows.
    m_model.GoToPage(m_model.PageCount() - 1);
    // A window already showing is only told of the change, not brought to the front; the switch
    // matters only when none shows.
    if (m_window != nullptr) m_window->ListChanged();
    else if (m_showOnAdd) ShowPrintWindow();
}

// Null figures are dropped as well and never reach the test, but the image passed to it comes
// straight from GetImage.
void CPrintManager::RemoveFiguresIf(const std::function<bool(CDcvImage*)>& accept) {
    std::erase_if(m_list, [&accept](const std::unique_ptr<CFigureData>& figure) {
        return figure == nullptr || accept(figure->GetImage());
    });
    // Removing figures can leave the current page past the end, so it is corrected before the
    // window is told to show the list.
    m_model.ClampPage();
    if (m_window != nullptr) m_window->ListChanged();
}

void CPrintManager::ClearPrintList() {
    m_model.Clear();
    if (m_window != nullptr) m_window->ListChanged();
}

void CPrintManager::ShowPrintWindow() {
    if (m_window != nullptr) {
        // Open already: it comes to the front.
        if (HWND shown = m_window->GetSafeHwnd()) SetForegroundWindow(shown);
        return;
    }
    HWND owner = m_host.ownerFrame ? m_host.ownerFrame() : nullptr;
    IToolbarMetrics* metrics = m_host.metrics ? m_host.metrics(owner) : nullptr;
    if (metrics == nullptr) return;
    // One window for the program, made on first use and shown again later
    // where the reader left it; another frame or monitor makes it anew.
    if (m_windowObject == nullptr || m_windowOwner != owner || m_windowObject->GetMetrics() != metrics) {
        // Made with an empty host because the handlers below capture the window and so need it to
        // exist first.
        m_windowObject = std::make_unique<CPrintWnd>(metrics, owner, m_model, m_settings, CPrintWnd::SHost{});
        m_windowOwner = owner;
    }
    CPrintWnd& window = *m_windowObject;
    // Built anew for each showing, also for a reused window, so it gets the host's services as
    // they are now. The handlers capture this manager, which is why the destructor destroys the
    // window before the other members go.
    CPrintWnd::SHost host;
    host.printSystem = m_host.printSystem;
    host.log = m_host.log;
    host.layouts = &m_layouts;
    host.inForce = &m_inForce;
    host.saveLayouts = [this] { SaveLayouts(); };
    host.studyLabel = m_host.studyLabel;
    host.documentModalities = m_host.documentModalities;
    host.manageLayouts = [this, &window] { return ShowLayoutManager(window.GetSafeHwnd()); };
    host.settings = m_host.settings;
    host.creator.settings = m_host.settings;
    host.creator.messageBox = [this, &window](const std::string& text, const std::string& caption, unsigned style) {
        // Over the creator, which runs over the window.
        HWND over = window.Creator() != nullptr ? window.Creator()->GetSafeHwnd() : window.GetSafeHwnd();
        return m_host.messageBox ? m_host.messageBox(over, text, caption, style) : 0;
    };
    host.runDialog = [this, &window](CQVDialog& dialog) { return m_host.runDialog(dialog, window.GetSafeHwnd()); };
    // Set only when the host program offers it, so the window's handler is otherwise empty; the
    // tell and messageBox handlers are set in any case and check when called.
    if (m_host.openSettings)
        host.openSettings = [this, &window](const std::string& folder) {
            m_host.openSettings(window.GetSafeHwnd(), folder);
        };
    host.tell = [this, &window](const std::string& text) {
        if (m_host.tell) m_host.tell(window.GetSafeHwnd(), text);
    };
    host.messageBox = [this, &window](const std::string& text, const std::string& caption, unsigned style) {
        return m_host.messageBox ? m_host.messageBox(window.GetSafeHwnd(), text, caption, style) : 0;
    };
    host.dicom = m_host.dicom;
    // Replaces the message handler copied with the DICOM settings, so that the client's messages
    // appear over this window. The log, in contrast, is filled in only when those settings bring
    // none.
    host.dicom.job.client.message = [this, &window](const std::string& text, const std::string& caption, unsigned style) {
        if (m_host.messageBox) m_host.messageBox(window.GetSafeHwnd(), text, caption, style);
    };
    if (!host.dicom.job.client.log) host.dicom.job.client.log = m_host.log;
    window.SetHost(std::move(host));
    // Beside the frame: the reader goes on adding images while it shows.
    m_window = &window;
    // Closing clears only m_window; the object stays for the next showing. A failed start clears
    // it too, or later calls would treat the window as open.
    if (!window.ShowModeless([this](int) { m_window = nullptr; })) m_window = nullptr;
}

void CPrintManager::RefreshPrintWindow() {
    if (m_window == nullptr) return;
    m_window->FillLayoutList();
    m_window->RefreshDefaultText();
}

void CPrintManager::RefreshDicomPrinters() {
    if (m_window != nullptr) m_window->ReloadDicomPrinters();
}

void CPrintManager::SaveLayouts() {
    if (m_host.settings != nullptr) m_layouts.Save(*m_host.settings);
}

// Returns true only when changes were committed; a cancelled window, an unchanged one and one that
// could not be opened all give false.
bool CPrintManager::ShowLayoutManager(HWND owner) {
    // m_manager is set while the dialog runs, so a second call during that time is refused.
    if (m_manager != nullptr || !m_host.runDialog) return false;
    if (owner == nullptr && m_host.ownerFrame) owner = m_host.ownerFrame();
    IToolbarMetrics* metrics = m_host.metrics ? m_host.metrics(owner) : nullptr;
    if (metrics == nullptr) return false;
    CPrintLayoutManagerWnd::SHost host;
    // Lives on the stack for the length of the dialog; the handlers that refer to it are set
    // afterwards, and m_manager is cleared before it goes out of scope.
    CPrintLayoutManagerWnd window(metrics, owner, m_layouts, {});
    host.runDialog = [this, &window](CQVDialog& dialog) { return m_host.runDialog(dialog, window.GetSafeHwnd()); };
    host.creator.settings = m_host.settings;
    host.creator.messageBox = [this, &window](const std::string& text, const std::string& caption, unsigned style) {
        HWND over = window.Creator() != nullptr ? window.Creator()->GetSafeHwnd() : window.GetSafeHwnd();
        return m_host.messageBox ? m_host.messageBox(over, text, caption, style) : 0;
    };
    window.SetHost(std::move(host));
    m_manager = &window;
    const int result = m_host.runDialog(window, owner);
    m_manager = nullptr;
    // Without OK nothing the window did is kept.
    if (result != kIdOk || !window.Model().Changed()) return false;
    // The list must be replaced before the print window refills its entries from it and before it
    // is saved, or both would use the old layouts.
    window.Model().Commit(m_layouts);
    // The print window's entries pointed to the layouts just replaced.
    if (m_window != nullptr) m_window->FillLayoutList();
    SaveLayouts();
    return true;
}
