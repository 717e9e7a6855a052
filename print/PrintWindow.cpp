#include "print/PrintWindow.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "annotations/PreviewFigureOps.h"
#include "dicom/DcvImage.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "platform/Window.h"
#include "print/PrintLayout.h"
#include "print/PrintListHelpers.h"
#include "print/PrintPreviewPanel.h"
#include "resources/StringTable.h"
#include "settings/NotificationMessage.h"
#include "settings/PropertyManager.h"
#include "viewport/PreviewMouseTracking.h"
#include "viewport/TileHost.h"
#include "viewport/TrackerManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// A4 when the printer names no medium of its own.
const SMediaSize kA4{21000, 29700, 0, 0, 0, 0};

SMediaSize MediaOf(const print::SDestinationInfo& info, int index) {
    if (index >= 0 && index < static_cast<int>(info.media.size())) {
        const print::SMedia& m = info.media[static_cast<size_t>(index)];
        return SMediaSize{m.width, m.length, m.left, m.bottom, m.right, m.top};
    }
    return kA4;
}

std::string MediaName(const print::SDestinationInfo& info, int index) {
    if (index >= 0 && index < static_cast<int>(info.media.size())) return info.media[static_cast<size_t>(index)].name;
    return {};
}

// The template boxes of the two strips (dialog 42800).
constexpr float kStripX = 17.5f, kStripWidth = 9.5f, kStripY = 2.3f, kSubStripY = 4.8f, kStripHeight = 0.8f;

// The strips' tab ids: the settings tabs by printing mode, the sub-tabs
// from kFirstSubTab in order.
constexpr int kFirstSubTab = 10;
const char* const kSubTabTexts[] = {"Image", "Film", "Session", "Miscellaneous"};

// A list's rows and chosen row into a drop list of the window.
void ShowList(CQVDialog& window, int id, CTQListDataContainer& list) {
    const std::vector<std::string> rows = ListTexts(list);
    const int row = SelectedListRow(list);
    window.ShowListRows(id, rows, row);
    // A list the printer does not offer is greyed.
    window.EnableControl(id, list.Selection().IsEnabled());
}

}  // namespace

CPrintWnd::CPrintWnd(IToolbarMetrics* metrics, HWND parent, CPrintPageModel& model, SPageRenderSettings& settings,
                     SHost host)
    : CQVDialog(kTemplateId, metrics, parent), m_model(model), m_settings(settings) {
    SetHost(std::move(host));
    // The tab starts from the settings of the last run: the window is made
    // anew for each.
    CWindowsPrintLayout last;
    last.orientation = m_model.Grid().orientation;
    last.rows = m_model.Grid().GridRows();
    last.columns = m_model.Grid().GridColumns();
    last.overlayZoom = m_settings.overlayZoom;
    last.headerSize = m_settings.headerSize;
    const SFigureRenderOptions& o = m_settings.options;
    last.invertGrayscale = o.invert;
    last.showOverlays = o.showOverlays;
    last.showOrientationInfo = o.showOrientations;
    last.showOrientationCube = o.showOrientationCube;
    last.showScales = o.showScaleRuler;
    last.showAnnotations = o.showAnnotations;
    last.showImageInfo = o.showOverlayInfo;
    m_quiet = true;
    m_tab.LoadLayout(last);
    // The header text left by the last run is the user's own when it is not
    // the study's label; the label comes with the host.
    m_tab.EditHeaderText(m_settings.headerText);
    m_quiet = false;
    m_tab.onValuesChanged = [this] { ShowTabValues(); };
    SetListItems(kOrientation, {"Portrait", "Landscape"});
    SetNumberFormat(kRows, "%.0f");
    SetNumberFormat(kColumns, "%.0f");
    SetNumberFormat(kOverlayZoom, "%.2f");
    SetNumberFormat(kHeaderSize, "%.2f");
    SetNumberFormat(kDicomOverlayZoom, "%.2f");
    SetNumberFormat(kMinimumResolution, "%.0f");
    SetNumberFormat(kIllumination, "%.0f");
    SetNumberFormat(kReflection, "%.0f");
    SetNumberFormat(kCopies, "%.0f");
    for (int page : {kDicomPage, kImagePage, kFilmPage, kSessionPage, kMiscPage}) ShowPage(page, false);
    ShowTabValues();
    TakeTabValues();
}

void CPrintWnd::SetHost(SHost host) {
    m_host = std::move(host);
    m_inForce = m_host.inForce != nullptr ? m_host.inForce : &m_ownInForce;
    if (m_settings.headerText.empty()) {
        m_tab.RefreshDefaultText();
    } else {
        m_tab.EditHeaderText(m_settings.headerText);
        m_tab.CheckTextEdited();
    }
    ShowTabValues();
    TakeTabValues();
    // The film side: the printers of the configuration as it is now.
    if (m_dicom == nullptr && m_host.dicom.configPath)
        m_dicom = std::make_unique<CDicomPrintService>(static_cast<IDicomTabHost&>(*this), m_host.dicom);
    ReloadDicomPrinters();
    m_printer.clear();
    if (m_host.printSystem == nullptr) return;
    const auto printers = m_host.printSystem->Destinations();
    for (const auto& printer : printers)
        if (printer.isDefault) m_printer = printer.name;
    if (m_printer.empty() && !printers.empty()) m_printer = printers.front().name;
}

CPrintWnd::~CPrintWnd() {
    delete m_picker;
    m_subTabStrip.reset();
    m_tabStrip.reset();
    // The areas go before the window they point to.
    m_panel.reset();
}

std::vector<RECT> CPrintWnd::PreviewCells() const {
    const RECT page = PreviewPage();
    if (page.right <= page.left || page.bottom <= page.top) return {};
    const SPageMargins margins = PageMarginsFor(page);
    return PageTileRects(page, margins, PageHeaderHeight(page, m_settings.headerSize), m_model.Grid());
}

void CPrintWnd::RebuildCellAreas() {
    if (m_panel != nullptr) m_panel->Rebuild();
}

CPrintGridPicker::CPrintGridPicker(IToolbarMetrics* metrics, CPrintWnd& window)
    : CTQPrintPreviewLayout(metrics, &window.m_tab), m_window(window) {
    m_window.m_picker = this;
}

CPrintGridPicker::~CPrintGridPicker() { m_window.m_picker = nullptr; }

void CPrintWnd::OpenGridPicker(POINT screen) {
    delete m_picker;
    auto* picker = new CPrintGridPicker(GetMetrics(), *this);
    // Asked for 9 × 9, the picker holds it to its 8 × 8.
    constexpr int kPickerAtPoint = 5;
    if (!picker->Create(GetSafeHwnd(), SIZE{9, 9}, screen, kPickerAtPoint, false)) {
        delete picker;
        return;
    }
    ShowWindow(picker->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(picker->GetSafeHwnd());
}

bool CPrintWnd::PageSetup() {
    if (!m_host.runDialog) return false;
    const CBusy busy(*this);
    const bool landscape = m_model.Grid().orientation == 1;
    const SMediaSize shown = TurnedMedia(MediaOf(m_info, m_media), landscape);
    CPageSetupDialog dialog(GetMetrics(), GetSafeHwnd(), m_info.media, std::max(0, m_media), landscape ? 1 : 0,
                            m_margins.value_or(MediumMarginsInThousandths(shown)));
    if (m_host.runDialog(dialog) != kIdOk) return false;
    if (!m_info.media.empty()) m_media = dialog.Media();
    m_margins = dialog.Margins();
    // The page turns as the print window's layout turns it; the counts stay.
    if (m_tab.SetOrientation(dialog.Orientation())) SetPageLayout(dialog.Orientation(), -1, -1);
    const std::string paper = MediaName(m_info, m_media).empty() ? std::string("A4") : MediaName(m_info, m_media);
    m_tab.SetPrinterAndPaper(m_printer, paper);
    MarkLayoutModified();
    RebuildPreview();
    return true;
}

void CPrintWnd::ShowTabValues() {
    const bool quiet = m_quiet;
    m_quiet = true;
    // Before the window runs these are the values it starts with.
    if (GetSafeHwnd() != nullptr) {
        ChooseListRow(kOrientation, m_tab.SelectedOrientation());
        ShowNumber(kRows, m_tab.RowsValue());
        ShowNumber(kColumns, m_tab.ColumnsValue());
        ShowNumber(kOverlayZoom, m_tab.OverlayZoom());
        ShowNumber(kHeaderSize, m_tab.HeaderSize());
        for (size_t i = 0; i < CWindowsTab::kFlagIds.size(); ++i)
            ShowCheck(CWindowsTab::kFlagIds[i], m_tab.Flag(static_cast<int>(i)) ? 1 : 0);
        if (CurrentText(kHeaderText) != m_tab.HeaderTextValue()) ShowText(kHeaderText, m_tab.HeaderTextValue());
        ShowText(kPrinterText, m_tab.PrinterText());
        ShowText(kPaperText, m_tab.PaperText());
    } else {
        SetListChoice(kOrientation, m_tab.SelectedOrientation());
        SetNumber(kRows, m_tab.RowsValue());
        SetNumber(kColumns, m_tab.ColumnsValue());
        SetNumber(kOverlayZoom, m_tab.OverlayZoom());
        SetNumber(kHeaderSize, m_tab.HeaderSize());
        for (size_t i = 0; i < CWindowsTab::kFlagIds.size(); ++i)
            SetCheck(CWindowsTab::kFlagIds[i], m_tab.Flag(static_cast<int>(i)) ? 1 : 0);
        SetItemText(kHeaderText, m_tab.HeaderTextValue());
        SetItemText(kPrinterText, m_tab.PrinterText());
        SetItemText(kPaperText, m_tab.PaperText());
    }
    m_quiet = quiet;
}

void CPrintWnd::TakeTabValues() {
    m_settings.grid = m_model.Grid();
    // The seven switches in the tabs' order (CWindowsTab::EFlag), of the
    // tab that prints.
    std::array<bool, 7> flags{};
    if (m_mode == kDicomMode && m_dicom != nullptr) {
        // A film has no header; its figures are drawn with the image tab's
        // switches.
        const CImageTab& image = m_dicom->Tab().ImageTab();
        m_settings.overlayZoom = image.OverlayZoom();
        m_settings.headerSize = 0;
        m_settings.headerText.clear();
        for (size_t i = 0; i < flags.size(); ++i) flags[i] = image.Flag(static_cast<int>(i));
    } else {
        m_settings.overlayZoom = m_tab.OverlayZoom();
        m_settings.headerSize = m_tab.HeaderSize();
        m_settings.headerText = m_tab.GetHeaderText();
        for (size_t i = 0; i < flags.size(); ++i) flags[i] = m_tab.Flag(static_cast<int>(i));
    }
    SFigureRenderOptions& o = m_settings.options;
    o.invert = flags[CWindowsTab::kInvert];
    o.showOverlays = flags[CWindowsTab::kOverlays];
    o.showOrientations = flags[CWindowsTab::kOrientationInfo];
    o.showOrientationCube = flags[CWindowsTab::kOrientationCube];
    o.showScaleRuler = flags[CWindowsTab::kScales];
    o.showAnnotations = flags[CWindowsTab::kAnnotations];
    // The image information covers the corner texts, the private ones too.
    o.showOverlayInfo = o.showPrivateInfo = flags[CWindowsTab::kImageInfo];
}

void CPrintWnd::SetPageLayout(int orientation, int rows, int columns) {
    if (m_mode == kDicomMode && m_dicom != nullptr) {
        // The film tab's grid is the film's as it lies; the page's counts
        // are those of the upright page, which a lying page turns.
        const CFilmTab& film = m_dicom->Tab().FilmTab();
        const bool lying = film.GetFilmOrientation() == 1;
        rows = lying ? film.GetFilmColumns() : film.GetFilmRows();
        columns = lying ? film.GetFilmRows() : film.GetFilmColumns();
        orientation = lying ? 1 : 0;
    }
    m_model.SetPageLayout(orientation, rows, columns);
    m_settings.grid = m_model.Grid();
}

void CPrintWnd::RebuildPreview() {
    TakeTabValues();
    if (GetSafeHwnd() != nullptr) Repaint();
}

std::string CPrintWnd::DefaultHeaderText() const { return m_host.studyLabel ? m_host.studyLabel() : std::string(); }

void CPrintWnd::OnInitDialog() {
    SetNumberRange(kRows, 1, kMaxLayoutRows);
    SetNumberRange(kColumns, 1, kMaxLayoutCols);
    SetNumberRange(kHeaderSize, kMinHeaderSize, kMaxHeaderSize);
    // Without a settings window to open the button is greyed and says why.
    EnableControl(kShowSettings, static_cast<bool>(m_host.openSettings));
    SetControlTip(kShowSettings, m_host.openSettings ? std::string() : std::string(kNoSettingsWindowTip));
    ChoosePrinter(m_printer);
    // The window is made anew at every showing: its pin from the profile.
    int32_t pinned = 1;
    if (m_host.settings != nullptr) m_host.settings->GetInt(kPinnedKey, pinned, false);
    SetPinned(pinned != 0);
    FillLayoutList();
    if (!m_inForce->applied) {
        // The first run applies the layout chosen for the document; later
        // runs keep the settings the last one left.
        m_inForce->applied = true;
        if (m_entryChoice >= 0 && m_entries[static_cast<size_t>(m_entryChoice)].layout != nullptr)
            ApplyLayout(*m_entries[static_cast<size_t>(m_entryChoice)].layout);
    } else if (m_inForce->modified && m_entryChoice >= 0) {
        m_entries.push_back({m_entries[static_cast<size_t>(m_entryChoice)].text + " *", nullptr});
        m_entryChoice = static_cast<int>(m_entries.size()) - 1;
    }
    ShowLayoutEntries();
    ShowTabValues();
    CreateTabStrips();
    ShowDicomValues();
    ShowChosenPages();
    UpdateControls();
    // The page shows in a panel of its own over the preview box.
    m_panel = std::make_unique<CPrintPreviewPanel>(GetMetrics(), *this);
    if (!m_panel->CreatePanel(GetSafeHwnd(), PreviewBox())) m_panel.reset();
    // Never smaller than the template; the size the reader left it at.
    SetSizeLimits(TemplateWidthUnits(), -1.0f, TemplateHeightUnits(), -1.0f);
    PlaceForSize();
    RebuildCellAreas();
}

void CPrintWnd::RefreshDefaultText() {
    m_tab.RefreshDefaultText();
    TakeTabValues();
    Repaint();
}

void CPrintWnd::FillLayoutList() {
    // By name: after the layout manager's OK the layouts are new objects.
    std::string remembered = m_inForce->name;
    if (m_entryChoice >= 0 && m_entryChoice < static_cast<int>(m_entries.size())) {
        const SLayoutEntry& chosen = m_entries[static_cast<size_t>(m_entryChoice)];
        if (chosen.layout == nullptr && chosen.text.size() > 2) remembered = chosen.text.substr(0, chosen.text.size() - 2);
        else if (chosen.layout != nullptr) remembered = chosen.text;
    }
    m_entries.clear();
    m_entryChoice = -1;
    CPrintLayoutList* layouts = m_host.layouts;
    if (layouts == nullptr) {
        ShowLayoutEntries();
        return;
    }
    const CModalityList document = m_host.documentModalities ? m_host.documentModalities() : CModalityList{};
    CPrintLayout* def = layouts->DefaultLayout();
    if (def != nullptr) m_entries.push_back({def->name, def});
    CPrintLayout* candidate = nullptr;
    for (const auto& layout : layouts->Layouts()) {
        if (!layout->modalities.empty() && !document.empty() &&
            std::none_of(document.begin(), document.end(), [&layout](eModalityID code) {
                return std::find(layout->modalities.begin(), layout->modalities.end(), code) != layout->modalities.end();
            }))
            continue;
        m_entries.push_back({layout->name, layout.get()});
        if (layout->defaultFor.empty() || layout->name == remembered) candidate = layout.get();
    }
    if (candidate == nullptr) candidate = def;
    std::stable_sort(m_entries.begin(), m_entries.end(), [def](const SLayoutEntry& a, const SLayoutEntry& b) {
        if ((a.layout == def) != (b.layout == def)) return a.layout == def;
        return CompareLayouts(*a.layout, *b.layout);
    });
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].layout == candidate) m_entryChoice = static_cast<int>(i);
    if (m_entryChoice < 0 && !m_entries.empty()) m_entryChoice = 0;
    m_inForce->name = m_entryChoice >= 0 ? m_entries[static_cast<size_t>(m_entryChoice)].text : std::string();
    m_inForce->modified = false;
    ShowLayoutEntries();
}

void CPrintWnd::ShowLayoutEntries() {
    std::vector<std::string> texts;
    for (const SLayoutEntry& entry : m_entries) texts.push_back(entry.text);
    const bool quiet = m_quiet;
    m_quiet = true;
    if (GetSafeHwnd() != nullptr) {
        ShowListRows(kLayoutList, texts, m_entryChoice);
        const bool marked = !m_entries.empty() && m_entries.back().layout == nullptr;
        EnableControl(kSaveLayout, marked && m_host.layouts != nullptr);
        EnableControl(kManageLayouts, m_host.manageLayouts != nullptr);
    } else {
        SetListItems(kLayoutList, texts);
        SetListChoice(kLayoutList, m_entryChoice);
    }
    m_quiet = quiet;
}

void CPrintWnd::ChooseLayout(int entry) {
    if (entry < 0 || entry >= static_cast<int>(m_entries.size())) return;
    CPrintLayout* layout = m_entries[static_cast<size_t>(entry)].layout;
    if (layout == nullptr) {
        m_entryChoice = entry;
        return;
    }
    // The changed entry goes with another choice.
    if (!m_entries.empty() && m_entries.back().layout == nullptr) m_entries.pop_back();
    m_entryChoice = entry;
    m_inForce->name = m_entries[static_cast<size_t>(entry)].text;
    m_inForce->modified = false;
    ShowLayoutEntries();
    ApplyLayout(*layout);
}

void CPrintWnd::ApplyLayout(const CPrintLayout& layout) {
    m_changingLayout = true;
    m_tab.LoadLayout(layout);
    if (m_dicom != nullptr) m_dicom->Tab().LoadLayout(layout);
    // A film layout prints on the DICOM tab, a paper one on the Windows tab.
    if (layout.PrinterKind() == kPrinterDICOM && m_dicomShown) ChooseSettingsTab(kDicomMode);
    else if (layout.PrinterKind() == kPrinterWindows) ChooseSettingsTab(kWindowsMode);
    ShowDicomValues();
    m_changingLayout = false;
}

void CPrintWnd::MarkLayoutModified() {
    if (m_changingLayout) return;
    if (!m_entries.empty() && m_entries.back().layout == nullptr) {
        m_inForce->modified = true;
        return;
    }
    if (m_entryChoice < 0) return;
    m_entries.push_back({m_entries[static_cast<size_t>(m_entryChoice)].text + " *", nullptr});
    m_entryChoice = static_cast<int>(m_entries.size()) - 1;
    m_inForce->modified = true;
    ShowLayoutEntries();
}

bool CPrintWnd::SaveLayout() {
    CPrintLayoutList* layouts = m_host.layouts;
    if (layouts == nullptr || !m_host.runDialog) return false;
    const CBusy busy(*this);
    // The layout being changed: the chosen one, or the one the changed entry
    // names.
    const CPrintLayout* edited = nullptr;
    if (m_entryChoice >= 0 && m_entryChoice < static_cast<int>(m_entries.size())) {
        const SLayoutEntry& chosen = m_entries[static_cast<size_t>(m_entryChoice)];
        edited = chosen.layout;
        if (edited == nullptr && chosen.text.size() > 2) {
            const std::string name = chosen.text.substr(0, chosen.text.size() - 2);
            for (const SLayoutEntry& entry : m_entries)
                if (entry.layout != nullptr && entry.text == name) edited = entry.layout;
        }
    }
    const CModalityList document = m_host.documentModalities ? m_host.documentModalities() : CModalityList{};
    std::vector<SLayoutModalityEntry> entries;
    const bool useDocument = edited == nullptr || edited == layouts->DefaultLayout();
    for (eModalityID code : useDocument ? document : edited->modalities) {
        const bool marked = !useDocument && std::find(edited->defaultFor.begin(), edited->defaultFor.end(), code) !=
                                                edited->defaultFor.end();
        entries.push_back({static_cast<int>(code), marked});
    }
    std::vector<std::string> names;
    for (const auto& layout : layouts->Layouts()) names.push_back(layout->name);
    const std::string oldName = edited != nullptr ? edited->name : std::string();
    CPLCreatorWnd creator(GetMetrics(), GetSafeHwnd(), ELayoutNameMode::Save, oldName, oldName, entries,
                          layouts->DefaultLayout() != nullptr ? layouts->DefaultLayout()->name : DefaultLayoutName(),
                          names, m_host.creator);
    m_creator = &creator;
    const int answer = m_host.runDialog(creator);
    m_creator = nullptr;
    if (answer != kIdOk || creator.Result() == 0) return false;

    // A layout of the printing mode, which both tabs store into.
    std::unique_ptr<CPrintLayout> made;
    if (m_mode == kDicomMode) made = std::make_unique<CDICOMPrintLayout>();
    else made = std::make_unique<CWindowsPrintLayout>();
    made->name = creator.Name();
    TakeDicomTexts();
    m_tab.StoreLayout(*made);
    if (m_dicom != nullptr) m_dicom->Tab().StoreLayout(*made);
    if (creator.Result() != 1)
        for (const SLayoutModalityEntry& entry : creator.Entries()) {
            AddModality(made->modalities, static_cast<eModalityID>(entry.modality));
            if (entry.isDefault) AddModality(made->defaultFor, static_cast<eModalityID>(entry.modality));
        }
    const std::string name = made->name;
    switch (creator.Result()) {
        case 1:
            layouts->ReplaceDefaultLayout(std::move(made));
            break;
        case 2:
            if (edited != nullptr && edited != layouts->DefaultLayout()) layouts->RemoveLayout(*edited);
            layouts->AddLayout(std::move(made));
            break;
        case 3:
            for (const auto& layout : layouts->Layouts())
                if (layout->name == name) {
                    layouts->RemoveLayout(*layout);
                    break;
                }
            layouts->AddLayout(std::move(made));
            break;
        default:
            layouts->AddLayout(std::move(made));
            break;
    }
    // The entries pointed to layouts that may be gone: refilled at once,
    // the new layout chosen when it is offered.
    m_entryChoice = -1;
    m_entries.clear();
    m_inForce->name = name;
    FillLayoutList();
    bool offered = false;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].text == name) {
            m_entryChoice = static_cast<int>(i);
            offered = true;
        }
    if (!offered && !m_entries.empty()) m_entryChoice = 0;
    m_inForce->name = m_entryChoice >= 0 ? m_entries[static_cast<size_t>(m_entryChoice)].text : std::string();
    ShowLayoutEntries();
    if (m_host.saveLayouts) m_host.saveLayouts();
    return true;
}

void CPrintWnd::ChoosePrinter(const std::string& name) {
    m_printer = name;
    m_info = {};
    print::SPrintResult asked;
    if (m_host.printSystem != nullptr && !name.empty()) m_host.printSystem->DestinationInfo(name, m_info, asked);
    // Another printer: its own paper, and the margins of its paper.
    m_media = m_info.defaultMedia;
    m_margins.reset();
    const std::string paper = MediaName(m_info, m_media).empty() ? std::string("A4") : MediaName(m_info, m_media);
    m_tab.SetPrinterAndPaper(name.empty() ? std::string("No printer") : name, name.empty() ? std::string() : paper);
}

RECT CPrintWnd::PreviewBox() const {
    // The template's preview label, 17 x 21.6 units, and what the reader
    // made the window grow.
    return const_cast<CPrintWnd*>(this)->TemplateRect(0.0f, 0.0f, 17.0f + GrowthX(), 21.6f + GrowthY());
}

int CPrintWnd::CalcWidth() {
    double width = 0;
    if (m_host.settings != nullptr) m_host.settings->GetFloat(kWidthKey, width, false);
    return std::max(CQVDialog::CalcWidth(), GetMetrics()->Scale(static_cast<float>(width)));
}

int CPrintWnd::CalcHeight() {
    double height = 0;
    if (m_host.settings != nullptr) m_host.settings->GetFloat(kHeightKey, height, false);
    return std::max(CQVDialog::CalcHeight(), GetMetrics()->Scale(static_cast<float>(height)));
}

std::pair<float, float> CPrintWnd::TemplateShift(float x, float y) const {
    // Right of the preview (17 units) and below it (21.6 units).
    return {x >= 17.25f ? GrowthX() : 0.0f, y >= 21.8f ? GrowthY() : 0.0f};
}

void CPrintWnd::PlaceForSize() {
    if (!PlaceForGrowth()) return;
    const auto moveStrip = [this](CTabControl* strip, float y) {
        if (strip == nullptr || strip->GetSafeHwnd() == nullptr) return;
        const RECT r = TemplateRect(kStripX + GrowthX(), y, kStripWidth, kStripHeight);
        SetWindowPos(strip->GetSafeHwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    moveStrip(m_tabStrip.get(), kStripY);
    moveStrip(m_subTabStrip.get(), kSubStripY);
    if (m_panel != nullptr) m_panel->MoveTo(PreviewBox());
    Repaint();
}

double CPrintWnd::GetPageAspect() const {
    if (m_mode == kDicomMode) {
        if (m_dicom == nullptr) return 0;
        const double aspect = m_dicom->Tab().MiscTab().FilmAspect();
        if (!(aspect > 0)) return 0;
        return m_dicom->Tab().FilmTab().GetFilmOrientation() == 1 ? 1.0 / aspect : aspect;
    }
    const SIZE size = JobPageSize(MediaOf(m_info, m_media), 300, m_model.Grid().orientation == 1);
    return PageAspect(size.cx, size.cy, m_model.Grid().orientation == 1);
}

RECT CPrintWnd::PreviewPage() const {
    double aspect = GetPageAspect();
    // A film of the printer's own size: the paper's shape.
    if (!(aspect > 0)) {
        const SIZE size = JobPageSize(MediaOf(m_info, m_media), 300, m_model.Grid().orientation == 1);
        aspect = PageAspect(size.cx, size.cy, m_model.Grid().orientation == 1);
    }
    const int inset = static_cast<int>(const_cast<CPrintWnd*>(this)->GetMetrics()->Scale(0.25f));
    return FitPageRect(PreviewBox(), aspect, inset);
}

void CPrintWnd::UpdateControls() {
    const int count = m_model.Count() == 0 ? 0 : m_model.PageCount();
    ShowText(kPageText, std::to_string(m_model.Count() == 0 ? 0 : m_model.Page() + 1) + " / " + std::to_string(count));
    EnableControl(kPrevious, m_model.Page() > 0);
    EnableControl(kNext, m_model.Page() + 1 < count);
    EnableControl(kDelete, m_model.SelectedTile() >= 0);
    EnableControl(kDeleteAll, m_model.Count() > 0);
    const bool printer = m_mode == kDicomMode ? m_dicom != nullptr && m_dicom->Tab().ChosenPrinter() != nullptr
                                               : !m_printer.empty();
    EnableControl(kIdOk, m_model.Count() > 0 && printer);
}

SPageMargins CPrintWnd::PageMarginsFor(const RECT& page) const {
    // A film is printed to its edges.
    if (m_mode == kDicomMode) return {};
    const bool landscape = m_model.Grid().orientation == 1;
    return PrinterMargins(TurnedMedia(MediaOf(m_info, m_media), landscape), m_margins, page.right - page.left,
                          page.bottom - page.top);
}

void CPrintWnd::ListChanged() {
    m_model.ClampPage();
    if (m_model.SelectedTile() >= m_model.ShownTiles()) m_model.SelectTile(-1);
    Repaint();
}

void CPrintWnd::CalcWindowRect(HWND parent, RECT* out) {
    CQVDialog::CalcWindowRect(parent, out);
    if (!m_lastPlace) return;
    *out = OffsetRectBy(*out, m_lastPlace->x - out->left, m_lastPlace->y - out->top);
}

void CPrintWnd::OnModelessEnded(int result) {
    // A header typed and not yet left stays for the next showing.
    m_tab.EditHeaderText(CurrentText(kHeaderText));
    TakeDicomTexts();
    TakeTabValues();
    RECT placed{};
    if (GetSafeHwnd() != nullptr && GetWindowRect(GetSafeHwnd(), &placed)) {
        m_lastPlace = POINT{placed.left, placed.top};
        // The size for the next showing, in layout units.
        const double unit = GetMetrics()->Scale(1.0f);
        if (m_host.settings != nullptr && unit > 0) {
            m_host.settings->SetFloatIfDifferent(kWidthKey, (placed.right - placed.left) / unit, false);
            m_host.settings->SetFloatIfDifferent(kHeightKey, (placed.bottom - placed.top) / unit, false);
        }
    }
    delete m_picker;
    m_panel.reset();
    // The strips go with the window they lie in.
    m_subTabStrip.reset();
    m_tabStrip.reset();
    CQVDialog::OnModelessEnded(result);
}

void CPrintWnd::Repaint() {
    UpdateControls();
    // A drag in progress keeps its area; otherwise the cells follow the page.
    if (m_panel != nullptr && GetCapture() != m_panel->GetSafeHwnd()) RebuildCellAreas();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    if (m_panel != nullptr && m_panel->GetSafeHwnd()) InvalidateRect(m_panel->GetSafeHwnd(), nullptr, FALSE);
}

void CPrintWnd::RepaintCells() {
    UpdateControls();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    if (m_panel != nullptr && m_panel->GetSafeHwnd()) InvalidateRect(m_panel->GetSafeHwnd(), nullptr, FALSE);
}

void CPrintWnd::SelectCellOnly(int tile) {
    m_model.SelectTile(tile >= 0 && tile < m_model.ShownTiles() ? tile : -1);
    RepaintCells();
}

void CPrintWnd::SelectTile(int tile) {
    m_model.SelectTile(tile >= 0 && tile < m_model.ShownTiles() ? tile : -1);
    Repaint();
}

void CPrintWnd::GoToPage(int page) {
    if (page < 0 || page >= m_model.PageCount()) return;
    m_model.GoToPage(page);
    Repaint();
}

void CPrintWnd::OnCommand(int id) {
    switch (id) {
        case kPrevious:
            GoToPage(m_model.Page() - 1);
            break;
        case kNext:
            GoToPage(m_model.Page() + 1);
            break;
        case kDelete:
            m_model.DeleteSelected();
            Repaint();
            break;
        case kDeleteAll:
            m_model.Clear();
            Repaint();
            break;
        case kGridPicker: {
            POINT cursor{};
            GetCursorPos(&cursor);
            OpenGridPicker(cursor);
            break;
        }
        case kResetHeader:
            m_tab.OnResetHeader();
            break;
        case kPageSetup:
            PageSetup();
            break;
        case kShowSettings: {
            // The settings window at its folder "Print", over this window.
            const CBusy busy(*this);
            if (m_host.openSettings) m_host.openSettings("Print");
            break;
        }
        case kSaveLayout:
            SaveLayout();
            break;
        case kManageLayouts: {
            const CBusy busy(*this);
            if (m_host.manageLayouts && m_host.manageLayouts()) FillLayoutList();
            break;
        }
        case kResetSessionLabel:
            if (m_dicom == nullptr) break;
            m_dicom->Tab().SessionTab().OnResetSessionLabel();
            ShowText(kSessionLabel, m_dicom->Tab().SessionTab().SessionLabel());
            break;
        default:
            break;
    }
}

void CPrintWnd::OnListChoice(int id) {
    if (m_quiet) return;
    if (id == kLayoutList) {
        ChooseLayout(CurrentListChoice(kLayoutList));
        return;
    }
    if (TakeDicomChoice(id)) return;
    if (id != kOrientation) return;
    m_tab.ChooseOrientation(CurrentListChoice(kOrientation));
}

void CPrintWnd::OnNumberChanged(int id) {
    if (m_quiet) return;
    const std::optional<double> value = CurrentNumber(id);
    if (!value) return;
    if (TakeDicomNumber(id, *value)) return;
    switch (id) {
        case kRows:
            m_tab.EditRows(*value);
            break;
        case kColumns:
            m_tab.EditColumns(*value);
            break;
        case kOverlayZoom:
            m_tab.EditOverlayZoom(*value);
            break;
        case kHeaderSize:
            m_tab.EditHeaderSize(*value);
            break;
        default:
            break;
    }
}

void CPrintWnd::OnCheckClicked(int id) {
    if (m_quiet) return;
    if (TakeDicomCheck(id, CurrentCheck(id))) return;
    for (size_t i = 0; i < CWindowsTab::kFlagIds.size(); ++i)
        if (CWindowsTab::kFlagIds[i] == id) m_tab.ToggleFlag(static_cast<int>(i), CurrentCheck(id) != 0);
}

void CPrintWnd::OnEditFocusLost(int id) {
    if (id == kDestination || id == kPriority || id == kOwner || id == kAnnotation || id == kSessionLabel) {
        TakeDicomTexts();
        return;
    }
    if (id != kHeaderText) return;
    m_tab.EditHeaderText(CurrentText(kHeaderText));
    RebuildPreview();
}

bool CPrintWnd::OnOK() {
    // "Print..." asks and prints (films print at once); the window stays for
    // more pages unless the printed images left the list.
    m_tab.EditHeaderText(CurrentText(kHeaderText));
    TakeDicomTexts();
    TakeTabValues();
    const bool removed = Print();
    Repaint();
    return removed;
}

int CPrintWnd::Ask(int textId, int captionId, unsigned style) {
    if (!m_host.messageBox) return kIdCancel;
    const CBusy busy(*this);
    return m_host.messageBox(std::string(LoadStringText(textId)), std::string(LoadStringText(captionId)), style);
}

bool CPrintWnd::Print() {
    if (m_model.Count() == 0) return false;
    // Nothing prints while an image of the list is still on its way: its
    // page or film would lack it.
    for (CFigureData* figure : m_model.Figures())
        if (figure == nullptr || !ImageIsReady(figure->GetImage())) {
            Ask(42872, 42873, kMbOk | kMbIconHand);
            return false;
        }
    const bool printed = m_mode == kDicomMode ? PrintFilms() : PrintWithDialog();
    if (!printed) {
        if (GetSafeHwnd() != nullptr) SetFocus(GetSafeHwnd());
        return false;
    }
    return RemoveImagesAfterPrinting();
}

bool CPrintWnd::RemoveImagesAfterPrinting() {
    int32_t remove = 0;
    if (m_host.settings != nullptr) m_host.settings->GetInt(kRemoveAfterPrintingKey, remove, false);
    if (remove == 2) remove = Ask(42825, 42824, kMbYesNo | kMbIconQuestion) == kIdYes ? 1 : 0;
    if (remove != 1) return false;
    m_model.Clear();
    ListChanged();
    return true;
}

bool CPrintWnd::PrintFilms() {
    if (m_dicom == nullptr || m_model.Count() == 0) return false;
    // The job and what it tells run over the window.
    const CBusy busy(*this);
    return m_dicom->Print(m_model.Records());
}

void CPrintWnd::CreateTabStrips() {
    if (GetSafeHwnd() == nullptr) return;
    m_tabStrip = std::make_unique<CTabControl>();
    if (!m_tabStrip->Create(TemplateRect(kStripX + GrowthX(), kStripY, kStripWidth, kStripHeight), GetSafeHwnd())) {
        m_tabStrip.reset();
    } else {
        ColourTabStripAsPage(*m_tabStrip, *GetMetrics());
        m_tabStrip->AddTab(-1, kWindowsMode, "Windows", this, false, false);
        if (m_dicomShown) m_tabStrip->AddTab(-1, kDicomMode, "DICOM", this, false, false);
        SelectStripTab(m_tabStrip.get(), m_mode == kDicomMode && m_dicomShown ? 1 : 0);
    }
    m_subTabStrip = std::make_unique<CTabControl>();
    if (!m_subTabStrip->Create(TemplateRect(kStripX + GrowthX(), kSubStripY, kStripWidth, kStripHeight), GetSafeHwnd())) {
        m_subTabStrip.reset();
        return;
    }
    ColourTabStripAsPage(*m_subTabStrip, *GetMetrics());
    for (int i = 0; i < 4; ++i) m_subTabStrip->AddTab(-1, kFirstSubTab + i, kSubTabTexts[i], this, false, false);
    SelectStripTab(m_subTabStrip.get(), m_subTab);
}

void CPrintWnd::ReloadDicomPrinters() {
    if (m_dicom == nullptr) return;
    // Reading printers is no change of the reader's.
    const bool changing = m_changingLayout;
    m_changingLayout = true;
    ShowDicomTab(m_dicom->LoadPrinters());
    ShowDicomValues();
    m_changingLayout = changing;
    if (m_mode == kDicomMode) RebuildPreview();
}

void CPrintWnd::ShowDicomTab(bool shown) {
    m_dicomShown = shown;
    if (m_tabStrip != nullptr) {
        if (shown && m_tabStrip->GetTabCount() < 2) m_tabStrip->AddTab(-1, kDicomMode, "DICOM", this, false, false);
        if (!shown && m_tabStrip->GetTabCount() > 1) {
            SelectStripTab(m_tabStrip.get(), 0);
            m_syncingStrip = true;
            m_tabStrip->RemoveTab(m_tabStrip->GetTabAt(1), true);
            m_syncingStrip = false;
        }
        m_tabStrip->Redraw();
    }
    if (!shown && m_mode == kDicomMode) ChooseSettingsTab(kWindowsMode);
}

bool CPrintWnd::OnTabSelect(int id, TabPosition) {
    // The window's own choice of a tab, or the strip's after the click: it
    // selects the tab itself once this returns.
    if (m_syncingStrip) return true;
    m_syncingStrip = true;
    if (id == kWindowsMode || id == kDicomMode) ChooseSettingsTab(id);
    else if (id >= kFirstSubTab && id < kFirstSubTab + 4) ChooseDicomSubTab(id - kFirstSubTab);
    m_syncingStrip = false;
    return true;
}

void CPrintWnd::SelectStripTab(CTabControl* strip, int index) {
    if (strip == nullptr || m_syncingStrip) return;
    TabPosition tab = strip->GetTabAt(index);
    if (tab == nullptr || strip->GetSelectedTab() == tab) return;
    m_syncingStrip = true;
    strip->SelectTab(tab);
    m_syncingStrip = false;
}

void CPrintWnd::ChooseSettingsTab(int mode) {
    if (mode != kWindowsMode && mode != kDicomMode) return;
    if (mode == kDicomMode && !m_dicomShown) return;
    const bool changed = mode != m_mode;
    m_mode = mode;
    SelectStripTab(m_tabStrip.get(), mode);
    ShowChosenPages();
    if (!changed) return;
    TakeGridOfMode();
    TakeTabValues();
    Repaint();
    MarkLayoutModified();
}

void CPrintWnd::ChooseDicomSubTab(int index) {
    if (index < 0 || index >= 4) return;
    m_subTab = index;
    SelectStripTab(m_subTabStrip.get(), index);
    ShowChosenPages();
}

void CPrintWnd::ShowChosenPages() {
    const bool dicom = m_mode == kDicomMode;
    ShowPage(kWindowsPage, !dicom);
    ShowPage(kDicomPage, dicom);
    const int pages[] = {kImagePage, kFilmPage, kSessionPage, kMiscPage};
    for (int i = 0; i < 4; ++i) ShowPage(pages[i], dicom && i == m_subTab);
    if (m_subTabStrip != nullptr && m_subTabStrip->GetSafeHwnd() != nullptr)
        ShowWindow(m_subTabStrip->GetSafeHwnd(), dicom ? SW_SHOWNA : SW_HIDE);
}

void CPrintWnd::TakeGridOfMode() {
    // The DICOM tab's grid is the film tab's (SetPageLayout reads it).
    SetPageLayout(m_tab.SelectedOrientation(), m_tab.PortraitRows(), m_tab.PortraitColumns());
}

void CPrintWnd::ShowDicomValues() {
    if (m_dicom == nullptr) return;
    const bool quiet = m_quiet;
    m_quiet = true;
    CDICOMTab& tab = m_dicom->Tab();
    ShowList(*this, kDicomPrinter, tab.Printers());
    CImageTab& image = tab.ImageTab();
    ShowNumber(kDicomOverlayZoom, image.OverlayZoom());
    for (int i = 0; i < 7; ++i) ShowCheck(kDicomFirstFlag + i, image.Flag(i) ? 1 : 0);
    ShowCheck(kUpscaling, image.Upscaling() ? 1 : 0);
    ShowNumber(kMinimumResolution, image.MinimumResolution());
    EnableControl(kMinimumResolution, image.MinimumResolutionEnabled());
    CFilmTab& film = tab.FilmTab();
    ShowList(*this, kFilmOrientation, film.Orientations());
    ShowList(*this, kDisplayFormat, film.DisplayFormats());
    ShowList(*this, kTrim, film.Trims());
    ShowList(*this, kDecimateCrop, film.DecimateCrops());
    ShowCheck(kTrueSize, film.TrueSize());
    ShowNumber(kIllumination, film.Illumination());
    ShowNumber(kReflection, film.Reflection());
    CSessionTab& session = tab.SessionTab();
    ShowNumber(kCopies, session.Copies());
    ShowText(kDestination, session.Text(CSessionTab::kDestination));
    ShowText(kPriority, session.Text(CSessionTab::kPriority));
    ShowText(kOwner, session.Text(CSessionTab::kOwner));
    ShowList(*this, kMedium, session.Media());
    ShowText(kAnnotation, session.Text(CSessionTab::kAnnotation));
    // A printer without annotation boxes greys the annotation and its boxes.
    EnableControl(kAnnotation, session.AnnotationEnabled());
    for (int i = 0; i < 3; ++i) {
        ShowCheck(kFirstPrepend + i, session.Prepend(static_cast<CSessionTab::EPrepend>(i)));
        EnableControl(kFirstPrepend + i, session.AnnotationEnabled());
    }
    ShowText(kSessionLabel, session.SessionLabel());
    for (int i = 0; i < CMiscTab::kLists; ++i) ShowList(*this, kFirstMiscList + i, tab.MiscTab().List(i));
    m_quiet = quiet;
}

bool CPrintWnd::TakeDicomChoice(int id) {
    const bool film = id == kDicomPrinter || (id >= kFilmOrientation && id <= kDecimateCrop) || id == kMedium ||
                      (id >= kFirstMiscList && id < kFirstMiscList + CMiscTab::kLists);
    if (!film) return false;
    if (m_dicom == nullptr) return true;
    CDICOMTab& tab = m_dicom->Tab();
    const int row = CurrentListChoice(id);
    const std::vector<std::string> rows = ListRows(id);
    const std::string text = row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : std::string();
    if (id == kDicomPrinter) {
        tab.ChoosePrinter(text);
        // Another printer's formats: the preview takes the grid chosen now.
        if (m_mode == kDicomMode) TakeGridOfMode();
        RebuildPreview();
    } else if (id == kFilmOrientation) {
        tab.FilmTab().ChooseOrientation(ListDataAt(tab.FilmTab().Orientations(), row));
    } else if (id == kDisplayFormat) {
        tab.FilmTab().ChooseDisplayFormat(text);
    } else if (id == kTrim) {
        tab.FilmTab().ChooseTrim(ListDataAt(tab.FilmTab().Trims(), row));
    } else if (id == kDecimateCrop) {
        tab.FilmTab().ChooseDecimateCrop(ListDataAt(tab.FilmTab().DecimateCrops(), row));
    } else if (id == kMedium) {
        tab.SessionTab().ChooseMedium(text);
    } else {
        tab.MiscTab().Choose(id - kFirstMiscList, text);
    }
    // The lists that follow a choice (the formats turn with the film).
    ShowDicomValues();
    return true;
}

bool CPrintWnd::TakeDicomNumber(int id, double value) {
    if (id != kDicomOverlayZoom && id != kMinimumResolution && id != kIllumination && id != kReflection && id != kCopies)
        return false;
    if (m_dicom == nullptr) return true;
    CDICOMTab& tab = m_dicom->Tab();
    switch (id) {
        case kDicomOverlayZoom:
            tab.ImageTab().SetOverlayZoom(value);
            break;
        case kMinimumResolution:
            tab.ImageTab().SetMinimumResolution(value);
            break;
        case kIllumination:
            tab.FilmTab().SetIllumination(value);
            break;
        case kReflection:
            tab.FilmTab().SetReflection(value);
            break;
        default:
            tab.SessionTab().SetCopies(value);
            break;
    }
    return true;
}

bool CPrintWnd::TakeDicomCheck(int id, int state) {
    const bool image = id >= kDicomFirstFlag && id < kDicomFirstFlag + 7;
    const bool prepend = id >= kFirstPrepend && id < kFirstPrepend + 3;
    if (!image && !prepend && id != kUpscaling && id != kTrueSize) return false;
    if (m_dicom == nullptr) return true;
    CDICOMTab& tab = m_dicom->Tab();
    if (image) {
        tab.ImageTab().ToggleFlag(id - kDicomFirstFlag, state != 0);
    } else if (prepend) {
        tab.SessionTab().SetPrepend(static_cast<CSessionTab::EPrepend>(id - kFirstPrepend), state);
    } else if (id == kUpscaling) {
        tab.ImageTab().SetUpscaling(state != 0);
        EnableControl(kMinimumResolution, tab.ImageTab().MinimumResolutionEnabled());
    } else {
        tab.FilmTab().SetTrueSize(state);
    }
    return true;
}

void CPrintWnd::TakeDicomTexts() {
    if (m_dicom == nullptr || !IsRunning()) return;
    CSessionTab& session = m_dicom->Tab().SessionTab();
    const std::pair<int, CSessionTab::EText> texts[] = {{kDestination, CSessionTab::kDestination},
                                                        {kPriority, CSessionTab::kPriority},
                                                        {kOwner, CSessionTab::kOwner},
                                                        {kAnnotation, CSessionTab::kAnnotation}};
    for (const auto& [id, which] : texts)
        if (CurrentText(id) != session.Text(which)) session.SetText(which, CurrentText(id));
    session.SetSessionLabel(CurrentText(kSessionLabel));
    session.CheckTextEdited();
}

bool CPrintWnd::PrintWithDialog() {
    m_outcome = {};
    const auto log = [this](const std::string& line) {
        m_outcome.log.push_back(line);
        if (m_host.log) m_host.log(line);
    };
    if (m_host.printSystem == nullptr || m_model.Count() == 0) return false;
    // The dialog, the job and what they tell run over the window.
    const CBusy busy(*this);
    const auto printers = m_host.printSystem->Destinations();
    if (printers.empty()) {
        if (m_host.tell) m_host.tell("No printer is set up on this machine.");
        log("Printing failed.");
        return false;
    }
    CPrintDialog dialog(GetMetrics(), GetSafeHwnd(), printers, m_printer, m_model.PageCount());
    const int result = m_host.runDialog ? m_host.runDialog(dialog) : 2;
    if (result != kIdOk && result != CPrintDialog::kResultApply) {
        log("Printing failed.");
        return false;
    }
    if (dialog.Printer() != m_printer) ChoosePrinter(dialog.Printer());
    if (result == CPrintDialog::kResultApply) {
        // The printer and paper are taken; nothing prints.
        log("Printing failed.");
        return false;
    }
    SPrintJobRequest request;
    request.destination = m_printer;
    request.copies = dialog.Copies();
    request.mediaName = MediaName(m_info, m_media);
    request.media = MediaOf(m_info, m_media);
    request.chosenMargins = m_margins;
    request.dpi = m_info.resolutionDpi;
    request.choice = dialog.Choice();
    request.ranges = dialog.Ranges();
    request.currentPage = m_model.Page();
    m_settings.grid = m_model.Grid();
    SPrintJobOutcome outcome;
    {
        CNotificationMessage notice(std::string(LoadStringText(42853)), std::string(LoadStringText(42854)),
                                    std::string(LoadStringText(42855)), CNotificationMessage::kProgressBar, true);
        outcome = PrintListPages(*m_host.printSystem, request, m_model.Figures(), m_settings,
                                 [&notice](int percent) { notice.Update(percent); });
    }
    for (const std::string& line : outcome.log)
        if (m_host.log) m_host.log(line);
    m_outcome = outcome;
    if (!outcome.ok && m_host.tell) m_host.tell("The pages were not printed: the log says why.");
    return outcome.ok;
}

void CPrintWnd::SetPinned(bool pinned) {
    if (m_pinItem == nullptr || GetSafeHwnd() == nullptr) return;
    // Set past the item's own watch, so that its command does not run.
    m_pinItem->value.Set(pinned ? 1 : 0, &m_pinItem->watch);
    if (pinned)
        SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CPrintWnd::OnPinCommand() {
    CQVDialog::OnPinCommand();
    if (m_host.settings != nullptr) m_host.settings->SetIntIfDifferent(kPinnedKey, IsPinned() ? 1 : 0, false);
}

bool CPrintWnd::IsOwnWindow(HWND window) const {
    // A popup's parent is its owner: the walk takes both.
    for (HWND at = window; at != nullptr; at = GetParent(at))
        if (at == GetSafeHwnd()) return true;
    return false;
}

LRESULT CPrintWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Another window of the program taking the activation closes the window
    // unless it is pinned or runs a dialog or job of its own; its pickers,
    // pop-ups and dialogs are its own.
    if (msg == WM_ACTIVATE && LOWORD(static_cast<uintptr_t>(wParam)) == WA_INACTIVE && IsModeless() && !IsBusy() &&
        !IsPinned() && !IsOwnWindow(reinterpret_cast<HWND>(lParam)))
        Close();
    // The wheel reaches the window that has the focus: over the preview it
    // pages.
    if (msg == WM_MOUSEWHEEL && m_panel != nullptr && m_model.Count() > 0) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(GetSafeHwnd(), &at);
        const RECT box = PreviewBox();
        if (at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom) {
            if (m_model.Wheel(GET_WHEEL_DELTA_WPARAM(wParam))) Repaint();
            return 0;
        }
    }
    if (msg == WM_SIZE) {
        const LRESULT result = CQVDialog::WindowProc(msg, wParam, lParam);
        if (m_panel != nullptr) PlaceForSize();
        return result;
    }
    return CQVDialog::WindowProc(msg, wParam, lParam);
}

SPageMargins MediumMarginsInThousandths(const SMediaSize& media) {
    // A hundredth of a millimetre is 1/2540 inch.
    const auto convert = [](int hundredths) { return static_cast<int>(std::lround(hundredths * 1000.0 / 2540.0)); };
    return SPageMargins{convert(media.left), convert(media.top), convert(media.right), convert(media.bottom)};
}

std::string CheckPageSetupMargins(const SMediaSize& media, const SPageMargins& margins) {
    if (margins.left < 0 || margins.top < 0 || margins.right < 0 || margins.bottom < 0)
        return "Margins cannot be negative.";
    const double width = media.width * 1000.0 / 2540.0, length = media.length * 1000.0 / 2540.0;
    if (margins.left + margins.right >= width) return "The left and right margins leave no room on the paper.";
    if (margins.top + margins.bottom >= length) return "The top and bottom margins leave no room on the paper.";
    return {};
}

CPageSetupDialog::CPageSetupDialog(IToolbarMetrics* metrics, HWND parent, std::vector<print::SMedia> media, int chosen,
                                   int orientation, const SPageMargins& margins)
    : CQVDialog(kTemplateId, metrics, parent), m_papers(std::move(media)), m_orientation(orientation == 1 ? 1 : 0),
      m_margins(margins) {
    std::vector<std::string> names;
    for (const print::SMedia& paper : m_papers) names.push_back(paper.name);
    if (names.empty()) names.push_back("A4");
    m_media = std::clamp(chosen, 0, static_cast<int>(names.size()) - 1);
    SetListItems(kPaper, names);
    SetListChoice(kPaper, m_media);
    SetListItems(kOrientation, {"Portrait", "Landscape"});
    SetListChoice(kOrientation, m_orientation);
    for (auto [id, value] : {std::pair{kLeft, margins.left}, {kTop, margins.top}, {kRight, margins.right},
                             {kBottom, margins.bottom}}) {
        SetNumber(id, value);
        SetNumberFormat(id, "%.0f");
    }
}

bool CPageSetupDialog::OnOK() {
    const int paper = CurrentListChoice(kPaper);
    const int orientation = CurrentListChoice(kOrientation) == 1 ? 1 : 0;
    const auto take = [this](int id) { return static_cast<int>(std::lround(CurrentNumber(id).value_or(0))); };
    const SPageMargins margins{take(kLeft), take(kTop), take(kRight), take(kBottom)};
    SMediaSize size = kA4;
    if (paper >= 0 && paper < static_cast<int>(m_papers.size())) {
        const print::SMedia& m = m_papers[static_cast<size_t>(paper)];
        size = SMediaSize{m.width, m.length, m.left, m.bottom, m.right, m.top};
    }
    // The margins are those of the page as it is turned.
    const std::string error = CheckPageSetupMargins(TurnedMedia(size, orientation == 1), margins);
    if (!error.empty()) {
        ShowText(kError, error);
        return false;
    }
    m_media = std::max(0, paper);
    m_orientation = orientation;
    m_margins = margins;
    return true;
}

CPrintDialog::CPrintDialog(IToolbarMetrics* metrics, HWND parent, std::vector<print::SDestination> printers,
                           const std::string& chosen, int pageCount)
    : CQVDialog(kTemplateId, metrics, parent), m_printers(std::move(printers)), m_printer(chosen), m_pageCount(pageCount) {
    std::vector<std::string> names;
    int choice = 0;
    for (size_t i = 0; i < m_printers.size(); ++i) {
        names.push_back(m_printers[i].name);
        if (m_printers[i].name == chosen) choice = static_cast<int>(i);
    }
    if (!m_printers.empty()) m_printer = m_printers[static_cast<size_t>(choice)].name;
    SetListItems(kPrinter, names);
    SetListChoice(kPrinter, choice);
    SetListItems(kWhich, {"All", "Pages", "Current page"});
    SetListChoice(kWhich, 0);
    SetItemText(kRanges, pageCount > 1 ? "1-" + std::to_string(pageCount) : "1");
    SetNumber(kCopies, 1);
    SetNumberFormat(kCopies, "%.0f");
}

void CPrintDialog::OnInitDialog() {
    SetNumberRange(kCopies, 1, 999);
    EnableControl(kRanges, false);
}

void CPrintDialog::OnListChoice(int id) {
    if (id == kWhich) EnableControl(kRanges, CurrentListChoice(kWhich) == 1);
}

bool CPrintDialog::TakeChoices() {
    const int printer = CurrentListChoice(kPrinter);
    if (printer >= 0 && printer < static_cast<int>(m_printers.size())) m_printer = m_printers[static_cast<size_t>(printer)].name;
    const int which = CurrentListChoice(kWhich);
    m_choice = which == 1 ? EPageChoice::Ranges : which == 2 ? EPageChoice::Current : EPageChoice::All;
    m_copies = std::clamp(static_cast<int>(std::floor(CurrentNumber(kCopies).value_or(1) + 0.5)), 1, 999);
    m_ranges.clear();
    if (m_choice != EPageChoice::Ranges) return true;
    std::string error;
    if (!ParsePageRanges(CurrentText(kRanges), m_pageCount, m_ranges, error)) {
        ShowText(kError, error);
        return false;
    }
    return true;
}

bool CPrintDialog::OnOK() { return TakeChoices(); }

void CPrintDialog::OnCommand(int id) {
    if (id == kApply && TakeChoices()) EndDialog(kResultApply);
}
