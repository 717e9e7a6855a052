/*
 * Holds the choices of the DICOM print tab and carries them between printer capabilities, stored
 * layouts and the print request. CDICOMTab picks a printer and hands its capabilities to the film,
 * session and miscellaneous tabs, which refill their lists from them. Loading therefore chooses
 * the printer first and lets the sub-tabs select in the new lists afterwards. Storing mostly
 * leaves out values that equal their default, and loading puts the same default where a number is
 * absent. Edits reach the print window through IDicomTabHost, which receives the film grid, the
 * request for a new preview and the mark that the layout changed.
 */
#include "print/DicomTabs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "print/PrintLayout.h"
#include "resources/StringTable.h"
#include "settings/ListData.h"

namespace {

// `otherwise` is shown when the string table has no text, or an empty one, for the id.
std::string TabText(int id, const char* otherwise) {
    const std::string_view text = LoadStringText(id);
    return std::string(text.empty() ? std::string_view(otherwise) : text);
}

// Adds to what the list already holds, then selects the first of the given items by its data word.
// Callers that replace a list's content clear it beforehand.
void AddItems(CTQListDataContainer& list, const std::vector<std::pair<std::string, uintptr_t>>& items) {
    for (const auto& [text, data] : items) list.AddItem(new SConstListDataWData(text, data));
    SelectListItemByData(list, items.empty() ? 0 : items.front().second, false);
}

// "2,3" as the film lies in landscape: "3,2"; a text without a comma stays.
std::string Transposed(const std::string& text) {
    // Only the first comma divides the text: "1,2,3" would become "2,3,1".
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return text;
    return text.substr(comma + 1) + "," + text.substr(0, comma);
}

// Columns come before rows: "2,3" is two columns by three rows. A part that is missing, not a
// number or below 1 counts as 1, so "4" gives 4 by 1 and a text such as "Printer default" gives 1
// by 1.
void ReadFormat(const std::string& text, int& columns, int& rows) {
    columns = rows = 1;
    int a = 0, b = 0;
    const int read = std::sscanf(text.c_str(), "%d,%d", &a, &b);
    if (read >= 1 && a >= 1) columns = a;
    if (read >= 2 && b >= 1) rows = b;
}

// Null for a layout of another kind. The load and store methods below then return early, leaving
// the tab or the layout as it was.
const CDICOMPrintLayout* Film(const CPrintLayout& layout) { return dynamic_cast<const CDICOMPrintLayout*>(&layout); }
CDICOMPrintLayout* Film(CPrintLayout& layout) { return dynamic_cast<CDICOMPrintLayout*>(&layout); }

int NumberOr(const CDICOMPrintLayout& layout, int id, int otherwise) {
    const auto it = layout.NumberAttributes().find(id);
    return it == layout.NumberAttributes().end() ? otherwise : it->second;
}

}  // namespace

std::vector<std::string> ListTexts(CTQListDataContainer& list) {
    std::vector<std::string> texts;
    for (const IListData* row : list.Items()) texts.push_back(row->GetName());
    return texts;
}

// ---------------------------------------------------------------- film

CFilmTab::CFilmTab(IDicomTabHost& host) : m_host(host) {
    AddItems(m_orientations, {{TabText(42744, "Portrait"), 0}, {TabText(42743, "Landscape"), 1}});
    AddItems(m_formats, {{PrinterDefaultText(), kPrinterDefaultData}});
    AddItems(m_trims, {{PrinterDefaultText(), 0}, {TabText(42769, "Apply trim"), 1}, {TabText(42770, "Don't apply trim"), 2}});
    AddItems(m_decimateCrops, {{PrinterDefaultText(), 0},
                               {TabText(42772, "Request decimate"), 1},
                               {TabText(42773, "Request crop"), 2},
                               {TabText(42774, "Request failure"), 3}});
}

// Works from m_printerFormats rather than from the shown texts, so switching orientation back and
// forth doesn't transpose a text twice.
void CFilmTab::ShowFormats(bool keepChoice) {
    if (m_printerFormats.empty()) return;  // "Printer default" until a printer is chosen
    const bool landscape = GetFilmOrientation() == 1;
    std::vector<std::string> shown;
    for (const std::string& format : m_printerFormats) {
        size_t marks = 0;
        while (marks < format.size() && format[marks] == '\\') ++marks;
        // The marks are set aside before transposing and put back in front: "\2,3" becomes "\3,2".
        // Transposed as a whole it would become "3,\2", with the mark inside the text.
        const std::string bare = format.substr(marks);
        shown.push_back(format.substr(0, marks) + (landscape ? Transposed(bare) : bare));
    }
    if (keepChoice) {
        // The same format, now as the film lies.
        const uintptr_t chosen = SelectedListData(m_formats);
        m_formats.RemoveAll(false);
        AppendNumberedTexts(m_formats, shown);
        SelectListItemByData(m_formats, chosen, false);
    } else {
        RefillTextList(m_formats, shown, false);
    }
}

void CFilmTab::OnPrinterChanged(const SPrinterCapabilities& printer) {
    m_printerFormats = printer.displayFormats;
    // ShowFormats returns at once without formats and would leave the previous printer's list
    // standing, so the default item is put back here.
    if (m_printerFormats.empty()) {
        m_formats.RemoveAll(false);
        AddItems(m_formats, {{PrinterDefaultText(), kPrinterDefaultData}});
    }
    ShowFormats(false);
    SetListAvailable(m_trims, nullptr, printer.supportsTrim);
    SetListAvailable(m_decimateCrops, nullptr, printer.supportsDecimateCrop);
}

int CFilmTab::GetFilmColumns() const {
    int columns = 1, rows = 1;
    FilmGrid(SelectedListText(m_formats), columns, rows);
    return columns;
}

int CFilmTab::GetFilmRows() const {
    int columns = 1, rows = 1;
    FilmGrid(SelectedListText(m_formats), columns, rows);
    return rows;
}

// The data word is the orientation itself: 0 portrait, 1 landscape.
int CFilmTab::GetFilmOrientation() const { return static_cast<int>(SelectedListData(m_orientations)); }

void CFilmTab::ChooseOrientation(uintptr_t orientation) {
    // Selected before ShowFormats, which reads the orientation back from this list to decide
    // whether to transpose.
    SelectListItemByData(m_orientations, orientation, false);
    ShowFormats(true);
    m_host.SetPageLayout(GetFilmOrientation(), -1, -1);
    m_host.RebuildPreview();
    m_host.MarkLayoutModified();
}

// Passes on the grid of the format as shown, thus already transposed in landscape. SetPageLayout
// takes rows before columns, the reverse of the text: "3,2" is sent as 2 rows and 3 columns.
void CFilmTab::FormatChanged() {
    int columns = 1, rows = 1;
    ReadFormat(SelectedListText(m_formats), columns, rows);
    m_host.SetPageLayout(GetFilmOrientation(), rows, columns);
    m_host.RebuildPreview();
    m_host.MarkLayoutModified();
}

void CFilmTab::ChooseDisplayFormat(const std::string& shown) {
    SelectListItemByText(m_formats, shown);
    FormatChanged();
}

void CFilmTab::ChooseTrim(uintptr_t trim) {
    SelectListItemByData(m_trims, trim, false);
    m_host.MarkLayoutModified();
}

void CFilmTab::ChooseDecimateCrop(uintptr_t request) {
    SelectListItemByData(m_decimateCrops, request, false);
    m_host.MarkLayoutModified();
}

void CFilmTab::SetTrueSize(int on) {
    m_trueSize = on != 0 ? 1 : 0;
    m_host.MarkLayoutModified();
}

void CFilmTab::SetIllumination(double value) {
    // Infinity and NaN give the default instead of a bound; clamp alone would let NaN through.
    // Finite values are held in range: 0 becomes 1 and 250000 becomes 99999.
    m_illumination = std::isfinite(value) ? std::clamp(value, 1.0, 99999.0) : kIlluminationDefault;
    m_host.MarkLayoutModified();
}

void CFilmTab::SetReflection(double value) {
    m_reflection = std::isfinite(value) ? std::clamp(value, 1.0, 99999.0) : kReflectionDefault;
    m_host.MarkLayoutModified();
}

void CFilmTab::LoadLayout(const CPrintLayout& layout) {
    const CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    // Any orientation other than 1 is shown as portrait.
    SelectListItemByData(m_orientations, static_cast<uintptr_t>(film->orientation == 1 ? 1 : 0), false);
    // Has to follow the orientation and precede the format, since StoreLayout saves the text as
    // shown. A landscape layout holding "3,2" matches the printer's "2,3" only once the list is
    // transposed.
    ShowFormats(true);
    SelectListItemByMappedText(m_formats, *film, kDicomLayout);
    // A negative number would turn into a huge data word in the cast, so it is raised to 0, the
    // printer default.
    SelectListItemByData(m_trims, static_cast<uintptr_t>(std::max(0, NumberOr(*film, kDicomTrim, 0))), false);
    SelectListItemByData(m_decimateCrops, static_cast<uintptr_t>(std::max(0, NumberOr(*film, 35, 0))), false);
    m_trueSize = NumberOr(*film, 38, kTrueSizeDefault) != 0 ? 1 : 0;
    // The ids 36 and 37 match those in StoreLayout. Numbers from a layout are held to the same
    // range as typed ones.
    m_illumination = std::clamp(NumberOr(*film, 36, kIlluminationDefault), 1, 99999);
    m_reflection = std::clamp(NumberOr(*film, 37, kReflectionDefault), 1, 99999);
    // The window takes the loaded orientation and grid as from the user.
    if (m_host.InDicomMode()) FormatChanged();
}

// Writes only choices that differ from the default and removes nothing: an attribute the given
// layout already has under a skipped id stays there.
void CFilmTab::StoreLayout(CPrintLayout& layout) const {
    CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    film->orientation = GetFilmOrientation();
    if (SelectedListData(m_formats) != 0) film->SetTextAttribute(kDicomLayout, SelectedListText(m_formats));
    if (const uintptr_t trim = SelectedListData(m_trims); trim != 0) film->SetNumberAttribute(kDicomTrim, static_cast<int>(trim));
    if (const uintptr_t request = SelectedListData(m_decimateCrops); request != 0)
        film->SetNumberAttribute(35, static_cast<int>(request));
    if (m_trueSize != kTrueSizeDefault) film->SetNumberAttribute(38, m_trueSize);
    // The fraction is dropped before comparing, so 2000.6 counts as the default 2000 and isn't
    // stored.
    if (static_cast<int>(m_illumination) != kIlluminationDefault)
        film->SetNumberAttribute(36, static_cast<int>(m_illumination));
    if (static_cast<int>(m_reflection) != kReflectionDefault)
        film->SetNumberAttribute(37, static_cast<int>(m_reflection));
}

// ---------------------------------------------------------------- image

void CImageTab::Changed() {
    m_host.MarkLayoutModified();
    m_host.RebuildPreview();
}

void CImageTab::SetOverlayZoom(double zoom) {
    // Finite zooms are held between -2 and 2; infinity and NaN give 0.
    m_overlayZoom = std::isfinite(zoom) ? std::clamp(zoom, -2.0, 2.0) : 0.0;
    Changed();
}

void CImageTab::ToggleFlag(int index, bool on) {
    // An index outside the seven switches is ignored, with no mark and no new preview.
    if (index < 0 || index >= static_cast<int>(m_flags.size())) return;
    m_flags[static_cast<size_t>(index)] = on;
    Changed();
}

void CImageTab::SetUpscaling(bool on) {
    m_upscaling = on;
    Changed();
}

void CImageTab::SetMinimumResolution(double value) {
    // The input's range holds: 3.7 typed gives 64.
    m_minimumResolution = std::isfinite(value) ? std::clamp(value, 64.0, 4096.0) : 512.0;
}

void CImageTab::LoadLayout(const CPrintLayout& layout) {
    // Tests the kind instead of casting, because the values read here are members of CPrintLayout
    // itself.
    if (layout.PrinterKind() != kPrinterDICOM) return;
    m_overlayZoom = std::clamp(layout.overlayZoom, -2.0, 2.0);
    // The position in this list is the index ToggleFlag takes. The order is repeated in kFlagIds
    // and StoreLayout, so a switch moved here must move there too.
    m_flags = {layout.invertGrayscale, layout.showOverlays,  layout.showOrientationInfo, layout.showOrientationCube,
               layout.showScales,      layout.showAnnotations, layout.showImageInfo};
}

void CImageTab::StoreLayout(CPrintLayout& layout) const {
    if (layout.PrinterKind() != kPrinterDICOM) return;
    // Unlike the attributes of the film tab, these members are written even at their defaults,
    // replacing what the layout held.
    layout.overlayZoom = m_overlayZoom;
    layout.invertGrayscale = m_flags[0];
    layout.showOverlays = m_flags[1];
    layout.showOrientationInfo = m_flags[2];
    layout.showOrientationCube = m_flags[3];
    layout.showScales = m_flags[4];
    layout.showAnnotations = m_flags[5];
    layout.showImageInfo = m_flags[6];
}

// ---------------------------------------------------------------- session

CSessionTab::CSessionTab(IDicomTabHost& host) : m_host(host) {
    AddItems(m_media, {{PrinterDefaultText(), kPrinterDefaultData}});
    m_label = m_host.StudyLabelText();
}

// Also decides whether StoreLayout writes the annotation and its prepend boxes. Their values stay
// in the tab meanwhile and are stored again once a printer with annotation is chosen.
void CSessionTab::OnPrinterChanged(const SPrinterCapabilities& printer) {
    RefillTextList(m_media, printer.mediumTypes, true);
    m_annotationEnabled = printer.annotation;
}

void CSessionTab::SetCopies(double copies) {
    // The fraction stays in the tab and is dropped when stored: 2.7 copies are saved as 2.
    m_copies = std::isfinite(copies) ? std::clamp(copies, 1.0, 100.0) : 1.0;
    m_host.MarkLayoutModified();
}

void CSessionTab::SetText(EText which, const std::string& text) {
    m_texts[which] = text;
    m_host.MarkLayoutModified();
}

void CSessionTab::ChooseMedium(const std::string& text) {
    SelectListItemByText(m_media, text);
    m_host.MarkLayoutModified();
}

void CSessionTab::SetPrepend(EPrepend which, int on) {
    m_prepends[which] = on != 0 ? 1 : 0;
    // As "True size": a box ticked or not changes the layout.
    m_host.MarkLayoutModified();
}

void CSessionTab::LoadLayout(const CPrintLayout& layout) {
    const CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    const auto& texts = film->TextAttributes();
    for (int which : {kDestination, kPriority, kOwner, kAnnotation}) {
        // EText's order is tied to the layout's ids: kDestination is 0 and reads 17, kAnnotation
        // is 3 and reads 20. Reordering the enum would mix up the texts of stored layouts.
        const auto it = texts.find(17 + which);
        if (it != texts.end()) m_texts[static_cast<size_t>(which)] = it->second;
    }
    SelectListItemByMappedText(m_media, *film, 21);
    m_copies = std::clamp(NumberOr(*film, kDicomCopies, 1), 1, 100);
    // EPrepend maps in the same way to the ids 41 to 43. An absent number means ticked, which is
    // why StoreLayout writes a box only when it is not.
    for (int which : {kPrependDate, kPrependPrinterName, kPrependIllumination})
        m_prepends[static_cast<size_t>(which)] = NumberOr(*film, 41 + which, 1) != 0 ? 1 : 0;
}

void CSessionTab::StoreLayout(CPrintLayout& layout) const {
    CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    for (int which : {kDestination, kPriority, kOwner, kAnnotation}) {
        if (which == kAnnotation && !m_annotationEnabled) continue;
        const std::string& text = m_texts[static_cast<size_t>(which)];
        // An empty text is not written, so it doesn't clear one the layout already holds.
        if (!text.empty()) film->SetTextAttribute(17 + which, text);
    }
    // StoreListChoice takes a non-const list, while m_media is const within this method.
    StoreListChoice(const_cast<CTQListDataContainer&>(m_media), *film, 21);
    // One copy is the value LoadLayout assumes when the number is absent.
    if (static_cast<int>(m_copies) > 1) film->SetNumberAttribute(kDicomCopies, static_cast<int>(m_copies));
    if (!m_annotationEnabled) return;
    for (int which : {kPrependDate, kPrependPrinterName, kPrependIllumination})
        if (m_prepends[static_cast<size_t>(which)] != 1) film->SetNumberAttribute(41 + which, m_prepends[static_cast<size_t>(which)]);
}

// The label follows the active study until CheckTextEdited has found it to differ.
void CSessionTab::RefreshDefaultText() {
    if (!m_labelEdited) m_label = m_host.StudyLabelText();
}

// Compares with the label of the study active now, so it has to run before the study changes. Run
// afterwards, it would take the previous study's untouched label for an edit and
// RefreshDefaultText would keep it.
bool CSessionTab::CheckTextEdited() {
    m_labelEdited = m_label != m_host.StudyLabelText();
    return m_labelEdited;
}

void CSessionTab::OnResetSessionLabel() { m_label = m_host.StudyLabelText(); }

// ---------------------------------------------------------------- miscellaneous

CMiscTab::CMiscTab(IDicomTabHost& host) : m_host(host) {
    for (int i = 0; i < kLists; ++i) {
        // Gives the lists consecutive pairs of ids: list 0 gets 1001 and 1002, list 11 gets 1023
        // and 1024.
        m_lists[static_cast<size_t>(i)] = std::make_unique<CTQListDataContainer>(1001 + 2 * i, 1002 + 2 * i);
        AddItems(*m_lists[static_cast<size_t>(i)], {{PrinterDefaultText(), kPrinterDefaultData}});
    }
}

void CMiscTab::OnPrinterChanged(const SPrinterCapabilities& printer) {
    CTQListDataContainer& sizes = *m_lists[0];
    // Read before the list is cleared, so the film size can be selected again if the new printer
    // has it. A size marked with a backslash takes its place below; with several marked, the last
    // one counts.
    std::string chosen = SelectedListText(sizes);
    sizes.RemoveAll(false);
    m_aspects.clear();
    sizes.AddItem(new SConstListDataWData(PrinterDefaultText(), kPrinterDefaultData));
    for (const auto& [text, aspect] : printer.filmSizes) {
        size_t marks = 0;
        while (marks < text.size() && text[marks] == '\\') ++marks;
        // A text of backslashes alone is skipped before either list grows, which keeps items and
        // aspects in step.
        if (marks == text.size()) continue;
        if (marks > 0) chosen = text.substr(marks);
        m_aspects.push_back(aspect);
        // The size after push_back serves as data word, so the first film size gets 1 and its
        // aspect is m_aspects[0]. Changed relies on this offset of one.
        sizes.AddItem(new SConstListDataWData(text.substr(marks), m_aspects.size()));
    }
    SelectListItemByText(sizes, chosen);
    // m_aspects was rebuilt, so the film aspect is looked up anew even if the same size is
    // selected again.
    Changed(0);
    // Entry i - 1 belongs to list i, as the film size was handled above. The last three entries
    // repeat earlier capabilities: lists 9 to 11 offer the image box the same magnification,
    // smoothing and configuration values that lists 1, 2 and 8 offer the film box.
    const std::vector<std::string>* values[] = {&printer.magnificationTypes, &printer.smoothingTypes,
                                                &printer.borderDensities,    &printer.resolutionIds,
                                                &printer.emptyImageDensities, &printer.maxDensities,
                                                &printer.minDensities,       &printer.configurationInfos,
                                                &printer.magnificationTypes, &printer.smoothingTypes,
                                                &printer.configurationInfos};
    for (int i = 1; i < kLists; ++i) RefillTextList(*m_lists[static_cast<size_t>(i)], *values[i - 1], true);
}

void CMiscTab::Changed(int list) {
    if (list == 0) {
        const uintptr_t data = SelectedListData(*m_lists[0]);
        // A data word that stands for no film size gives aspect 0. The test also keeps data - 1
        // from wrapping around at 0.
        m_filmAspect = data >= 1 && data <= m_aspects.size() ? m_aspects[data - 1] : 0.0;
        // Of these lists only the film size touches the preview; the others just mark the layout.
        m_host.RebuildPreview();
    }
    m_host.MarkLayoutModified();
}

void CMiscTab::Choose(int list, const std::string& text) {
    if (list < 0 || list >= kLists) return;
    SelectListItemByText(*m_lists[static_cast<size_t>(list)], text);
    Changed(list);
}

void CMiscTab::LoadLayout(const CPrintLayout& layout) {
    const CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    for (int i = 0; i < kLists; ++i) {
        // The layout's ids run on from kDicomFilmSize in the order of the lists, here and in
        // StoreLayout. Inserting a list in the middle would shift the ids of those after it.
        SelectListItemByMappedText(*m_lists[static_cast<size_t>(i)], *film, kDicomFilmSize + i);
        Changed(i);
    }
}

void CMiscTab::StoreLayout(CPrintLayout& layout) const {
    CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    // Needs no const_cast, unlike the session tab's list: a const unique_ptr still gives access to
    // a non-const container.
    for (int i = 0; i < kLists; ++i) StoreListChoice(*m_lists[static_cast<size_t>(i)], *film, kDicomFilmSize + i);
}

// ---------------------------------------------------------------- the DICOM tab

CDICOMTab::CDICOMTab(IDicomTabHost& host) : m_host(host), m_image(host), m_film(host), m_session(host), m_misc(host) {
    // Starts with the single item "None", so the list has a selection before any printers arrive.
    RefreshPrinterList({});
}

void CDICOMTab::RefreshPrinterList(const std::vector<SPrinterCapabilities>& printers) {
    // Taken before the list is cleared. Without printers the selected item is the placeholder
    // "None", whose text must not be searched for as a printer's name.
    const std::string chosen = m_printers.empty() ? std::string() : SelectedListText(m_printerList);
    m_printers = printers;
    // Ignores case; names that differ only in case keep the order in which they were given.
    std::stable_sort(m_printers.begin(), m_printers.end(), [](const SPrinterCapabilities& a, const SPrinterCapabilities& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    m_printerList.RemoveAll(false);
    if (m_printers.empty()) {
        AddItems(m_printerList, {{TabText(42757, "None"), 0}});
        // The sub-tabs aren't told, so they keep the lists of the last printer.
        return;
    }
    // Numbered after sorting, because ChosenPrinter uses the data word minus 1 as index into
    // m_printers. Word 0 is left to "None".
    for (size_t i = 0; i < m_printers.size(); ++i)
        m_printerList.AddItem(new SConstListDataWData(m_printers[i].name, i + 1));
    SelectListItemByText(m_printerList, chosen);
    PrinterChanged();
}

// The pointer leads into m_printers and holds only until the next RefreshPrinterList, which
// replaces the vector's content.
const SPrinterCapabilities* CDICOMTab::ChosenPrinter() const {
    const uintptr_t data = SelectedListData(m_printerList);
    return data >= 1 && data <= m_printers.size() ? &m_printers[data - 1] : nullptr;
}

void CDICOMTab::PrinterChanged() {
    // "None" carries no printer: the sub-tabs hear of nothing.
    if (const SPrinterCapabilities* printer = ChosenPrinter()) {
        m_film.OnPrinterChanged(*printer);
        m_session.OnPrinterChanged(*printer);
        m_misc.OnPrinterChanged(*printer);
    }
}

void CDICOMTab::ChoosePrinter(const std::string& name) {
    SelectListItemByText(m_printerList, name);
    PrinterChanged();
    m_host.MarkLayoutModified();
}

void CDICOMTab::LoadLayout(const CPrintLayout& layout) {
    const CDICOMPrintLayout* film = Film(layout);
    // Without printers nothing is loaded, not even the image tab's switches, which depend on no
    // printer.
    if (film == nullptr || m_printers.empty()) return;
    const auto it = film->TextAttributes().find(kDicomPrinter);
    SelectListItemByText(m_printerList, it != film->TextAttributes().end() ? it->second : std::string());
    // Runs before the sub-tabs load, because it refills the lists in which they look up the
    // layout's choices. Called later, it would replace what they had just selected.
    PrinterChanged();
    m_image.LoadLayout(layout);
    m_film.LoadLayout(layout);
    m_session.LoadLayout(layout);
    m_misc.LoadLayout(layout);
}

void CDICOMTab::StoreLayout(CPrintLayout& layout) const {
    CDICOMPrintLayout* film = Film(layout);
    if (film == nullptr) return;
    // With "None" chosen no printer name is written, but the sub-tabs still store their values.
    if (ChosenPrinter() != nullptr) film->SetTextAttribute(kDicomPrinter, SelectedListText(m_printerList));
    m_image.StoreLayout(layout);
    m_film.StoreLayout(layout);
    m_session.StoreLayout(layout);
    m_misc.StoreLayout(layout);
}

// Takes `figures` by value and moves the vector on, so the pointers are passed along but the
// figures themselves aren't copied.
SDicomPrintRequest BuildDicomPrintRequest(const CDICOMTab& tab, std::string configPath,
                                          std::vector<CFigureData*> figures, std::string baseFolder) {
    SDicomPrintRequest request;
    request.configPath = std::move(configPath);
    // The text as shown, so in landscape it is already transposed and fits the orientation set
    // next.
    request.displayFormat = tab.FilmTab().SelectedDisplayFormat();
    request.orientationChoice = tab.FilmTab().GetFilmOrientation();
    request.upscaling = tab.ImageTab().Upscaling();
    request.minimumResolution = tab.ImageTab().MinimumResolution();
    request.filmAspect = tab.MiscTab().FilmAspect();
    // Stores into the request's own new layout, so no attributes of an earlier layout remain under
    // the ids that the tabs skip.
    tab.StoreLayout(request.layout);
    request.figures = std::move(figures);
    request.baseFolder = std::move(baseFolder);
    return request;
}
