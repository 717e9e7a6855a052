/*
 * Turns the manager's patient and study records into a scrolling list over a row of buttons, and
 * answers the modal loop with the user's choice. BuildLayout measures the texts, derives column
 * widths and row heights, fills nested grids, cuts the size to the monitor and creates the window
 * last. Callbacks reach the records through command objects this window owns, and the records'
 * holders are bound to the check buttons' values, a tie the destructor has to undo while the page
 * object still exists. Sizes are in layout units until the metrics scale them to pixels.
 */
#include "disc/StudyManagerWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "disc/CDStudyManager.h"
#include "platform/Display.h"
#include "platform/Graphics.h"
#include "settings/DisplayFormats.h"
#include "widgets/ContainerPage.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr float kGapAbove = 0.125f, kGapBetween = 0.25f, kSeparator = 0.03125f, kHeaderGap = 0.125f;
// Caps both the width of the description column and the height of a wrapped row.
constexpr float kDescriptionLimit = 8.0f;
constexpr float kLabelInset = 0.125f;
constexpr float kOpenModeMinimum = 14.0625f, kReportsModeMinimum = 10.03125f;

SLabelStyle Near(bool bold = false, bool wrap = false) {
    SLabelStyle style;
    style.horizontalAlign = 0;
    style.verticalAlign = 1;
    style.bold = bold;
    style.wrap = wrap;
    return style;
}

SLabelStyle Far() {
    SLabelStyle style;
    style.horizontalAlign = 2;
    style.verticalAlign = 1;
    return style;
}

}  // namespace

CCDStudyManagerWnd::CCDStudyManagerWnd(IToolbarMetrics* metrics, CCDStudyManager& manager,
                                       const CDisplayFormats* formats, ITQCom* registry)
    : CTQFloatingWindow(metrics), m_manager(manager), m_formats(formats), m_registry(registry) {
    SetWindowId(kWindowId);
    using W = CCDStudyManagerWnd;
    // The order is fixed: BuildLayout picks commands by index, 0 Open, 1 Browse, 2 Open all, 3
    // Cancel.
    const std::pair<const char*, void (W::*)()> commands[] = {{"CDStudyManagerOpen", &W::OnOpen},
                                                              {"CDStudyManagerBrowse", &W::OnBrowse},
                                                              {"CDStudyManagerOpenAll", &W::OnOpenAll},
                                                              {"CDStudyManagerCancel", &W::OnCancel}};
    for (const auto& [name, handler] : commands)
        m_commands.push_back(std::make_unique<CCFW_Button<W>>(this, handler, name, registry));
}

CCDStudyManagerWnd::~CCDStudyManagerWnd() {
    // The body runs before the base class frees its pages, so m_page still points to a live object
    // here. Its window may not exist if creation failed, hence the handle test. The check commands
    // are members and go after this body, so the page's callbacks never outlast them while its
    // window is being destroyed.
    m_commands.clear();
    m_reportOpens.clear();
    if (m_page && m_page->GetSafeHwnd()) m_page->DestroyWindow();
    // The records outlive the window: their holders leave the buttons' values.
    for (const auto& patient : m_manager.Patients()) {
        patient->holder.Unbind();
        for (const auto& study : patient->studies) study->holder.Unbind();
    }
}

int CCDStudyManagerWnd::CalcHeight() { return CTQFloatingWindow::CalcHeight() + m_metrics->Scale(m_contentHeight); }

int CCDStudyManagerWnd::CalcWidth() { return m_metrics->Scale(2 * GetMargin() + m_contentWidth); }

std::string CCDStudyManagerWnd::DateTimeText(const CStudyInformation& study) const {
    std::string date = study.date, time = study.time;
    // With formats, a date or time the formatter gives no value for is shown as empty, not in its
    // raw form.
    if (m_formats) {
        date = m_formats->FormatDicomDate(study.date).value_or(std::string());
        time = m_formats->FormatDicomTime(study.time).value_or(std::string());
    }
    return date + " " + time;
}

std::vector<std::string> CCDStudyManagerWnd::RowTexts(const CStudyInformation& study) const {
    // BuildLayout places these by position: texts 0 to 4 go to row columns 2, 4, 6, 8 and 10.
    return {DateTimeText(study), study.description, study.modality, study.accessionNumber,
            "#" + std::to_string(study.imageCount)};
}

std::string CCDStudyManagerWnd::PatientLabel(const CPatientInformation& patient) const {
    std::string name = patient.name;
    if (m_formats) name = m_formats->FormatPersonName(patient.name).value_or(std::string());
    return name + " (" + patient.id + ")";
}

bool CCDStudyManagerWnd::Shown(const CStudyInformation& study) const {
    // Reports mode relies on the check state kept in the records, so a study with a report file
    // stays out until it is checked.
    return !m_reports || (study.open && !study.reportFile.empty());
}

bool CCDStudyManagerWnd::BuildLayout(HWND parent, bool reportsMode) {
    m_reports = reportsMode;
    IToolbarMetrics& metrics = *m_metrics;
    const gfx::CFont& font = metrics.GetFont();
    // The one-pixel bitmap is never shown; it only supplies a graphics object to measure text
    // with.
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics graphics(scratch);
    gfx::StringFormat oneLine;
    oneLine.align = gfx::StringAlignment::Near;
    oneLine.lineAlign = gfx::StringAlignment::Center;
    oneLine.noWrap = true;
    const float wide = static_cast<float>(metrics.Scale(1000.0f));
    // Measures one unwrapped line and returns layout units. Adding 0.5 before the cast rounds to
    // the nearest pixel: 83.6 becomes 84.
    auto widthOf = [&](const std::string& text) {
        if (text.empty()) return 0.0f;
        const gfx::RectF r = graphics.MeasureString(text, font, {0, 0, wide, wide}, oneLine);
        return metrics.Unscale(static_cast<int>(r.Width + 0.5f));
    };

    // The widest text of each column among the shown studies.
    float e = 0, f = 0, d = 0, c = 0;
    for (const auto& patient : m_manager.Patients())
        for (const auto& study : patient->studies) {
            if (!Shown(*study)) continue;
            e = std::max(e, widthOf(DateTimeText(*study)));
            f = std::max(f, widthOf(study->description));
            d = std::max(d, widthOf(study->modality));
            c = std::max(c, widthOf(study->accessionNumber));
        }
    // The kit's labels draw their text an eighth of a unit in from the left.
    e += 0.1f + kLabelInset, d += 0.1f + kLabelInset, c += 0.1f + kLabelInset;
    // One unit of spare room is added before the cap: a widest description of 5 gives a column of
    // 6, while 7 or more gives the limit of 8.
    const float g = std::min(kDescriptionLimit, f + 1.0f);
    const float ac = m_reports ? 3.0f : 1.0f;
    // As wide as a study row's columns, so that no column is squeezed
    // below its text.
    m_contentWidth = std::max(e + g + d + c + 2 + ac + 5.5f, m_reports ? kReportsModeMinimum : kOpenModeMinimum);

    // A description that reaches the column's limit may take several lines.
    auto rowHeightOf = [&](const CStudyInformation& study) {
        // Below the limit the column was sized to hold the widest description, so one line is
        // enough. At the limit each text is measured wrapped at the column's width; the height is
        // rounded up to whole pixels so that the last line is not cut, then kept between 1 and 8
        // units.
        if (g < kDescriptionLimit || study.description.empty()) return 1.0f;
        gfx::StringFormat wrapping = oneLine;
        wrapping.noWrap = false;
        const float side = static_cast<float>(metrics.Scale(g));
        const gfx::RectF r = graphics.MeasureString(study.description, font, {0, 0, side, side}, wrapping);
        return std::clamp(metrics.Unscale(static_cast<int>(std::ceil(r.Height))), 1.0f, kDescriptionLimit);
    };

    // The list page paints its cells with id 1 as the bars under the names.
    auto page = std::make_unique<CTQContainerPage>(m_metrics);
    CTQContainerPage& list = *page;
    SUILayoutGrid& pageGrid = list.Grid();
    pageGrid.AddColumn(1, 1, 0);
    float pageHeight = 0;
    for (const auto& patientRecord : m_manager.Patients()) {
        CPatientInformation& patient = *patientRecord;
        std::vector<CStudyInformation*> shown;
        for (const auto& study : patient.studies)
            if (Shown(*study)) shown.push_back(study.get());
        // A patient whose studies are all filtered out gets no header either.
        if (shown.empty()) continue;

        std::vector<float> heights;
        // This sum has to match the rows added to the block below. Two one-line studies give 1 +
        // 0.125 + 0.03125 for the header, then 0.125 + 1 and 0.25 + 1, together 3.53125.
        float blockHeight = 1 + kHeaderGap + kSeparator;
        for (size_t i = 0; i < shown.size(); ++i) {
            heights.push_back(rowHeightOf(*shown[i]));
            blockHeight += (i == 0 ? kGapAbove : kGapBetween) + heights.back();
        }
        const int blockRow = pageGrid.AddRow(blockHeight, 0, 0);
        // An empty row of one unit follows each block, which is the extra 1 in the page height.
        pageGrid.AddRow(1, 0, 0);
        pageHeight += blockHeight + 1;
        SUILayoutGrid* block = pageGrid.GetSubGrid(0, blockRow);
        block->AddColumn(1, 1, 0);

        // The patient's name, and "Select all" when it has several studies.
        const int headerRow = block->AddRow(1, 0, 0);
        SUILayoutGrid* header = block->GetSubGrid(0, headerRow);
        header->AddRow(1, 0, 0);
        header->AddColumn(1, 0, 0);
        header->AddColumn(1, 1, 0);
        list.AddStaticLabelText(PatientLabel(patient), Near(true), header->GetCellPath(1, 0));
        if (!m_reports && patient.studies.size() >= 2) {
            header->AddColumn(kSeparator, 0, 0);
            header->AddColumn(4, 0, 0);
            header->AddColumn(0.25f, 0, 0);
            header->AddColumn(1, 0, 0);
            list.AddStaticLabelText("Select all", Far(), header->GetCellPath(3, 0));
            // The callback keeps a bare pointer to the command. It stays valid when the vector
            // grows, because only the unique_ptr moves and not the object it owns.
            auto* check = m_patientChecks
                              .emplace_back(std::make_unique<CCFW_StateButton<CPatientInformation>>(
                                  &patient, &CPatientInformation::SetOpenAllStudies,
                                  "PatientInformationSetOpenAllStudies", m_registry))
                              .get();
            SInputData<int32_t>& value =
                list.AddStateButton(-1, patient.openAll ? 1 : 0, header->GetCellPath(5, 0),
                                    [check](int32_t v) { check->RunWithState(v); }, {kCrossImage, kCheckImage});
            // From here the record refers to a value inside the page, so it must be unbound before
            // the page is freed.
            patient.holder.Bind(&value);
        }
        header->AddColumn(1, 0, 0);

        block->AddRow(kHeaderGap, 0, 0);
        const int separatorRow = block->AddRow(kSeparator, 0, 0);
        SUILayoutGrid* separator = block->GetSubGrid(0, separatorRow);
        separator->AddRow(kSeparator, 0, 0);
        // Fixed columns of one unit on both sides inset the bar, which fills the middle cell.
        separator->AddColumn(1, 0, 0), separator->AddColumn(1, 1, 0), separator->AddColumn(1, 0, 0);
        list.AddRect(1, separator->GetCellPath(1, 0));

        for (size_t i = 0; i < shown.size(); ++i) {
            CStudyInformation* study = shown[i];
            const float G = heights[i];
            block->AddRow(i == 0 ? kGapAbove : kGapBetween, 0, 0);
            const int studyRow = block->AddRow(G, 0, 0);
            SUILayoutGrid* row = block->GetSubGrid(0, studyRow);
            row->AddRow(G, 0, 0);
            // The fixed columns add up to 7.5 units: two of 1 in front, five gaps of 0.5, 2 for
            // the image count and 1 at the end. The content width counts the same amount as 2 +
            // 5.5, so a column added or resized here needs the same change there.
            const float columns[][2] = {{1, 0}, {1, 0}, {e, 1},   {0.5f, 0}, {g, 1},  {0.5f, 0}, {d, 1},
                                        {0.5f, 0}, {c, 1}, {0.5f, 0}, {2, 1}, {0.5f, 0}, {ac, 0}, {1, 0}};
            for (const auto& column : columns) row->AddColumn(column[0], column[1], 0);
            const std::vector<std::string> texts = RowTexts(*study);
            list.AddStaticLabelText(texts[0], Near(), row->GetCellPath(2, 0));
            list.AddStaticLabelText(texts[1], Near(false, true), row->GetCellPath(4, 0));
            list.AddStaticLabelText(texts[2], Near(), row->GetCellPath(6, 0));
            list.AddStaticLabelText(texts[3], Near(), row->GetCellPath(8, 0));
            list.AddStaticLabelText(texts[4], Far(), row->GetCellPath(10, 0));
            // The button sits in the middle of a taller row.
            SUILayoutGrid* cell = row->GetSubGrid(12, 0);
            cell->AddColumn(ac, 1, 0);
            int buttonRow = 0;
            if (G > 1) {
                // The spare height is split evenly: a row of 3 units gives 1 above, 1 for the
                // button and 1 below, and the button moves to cell row 1.
                cell->AddRow((G - 1) / 2, 0, 0);
                buttonRow = cell->AddRow(1, 0, 0);
                cell->AddRow((G - 1) / 2, 0, 0);
            } else {
                cell->AddRow(1, 0, 0);
            }
            if (m_reports) {
                auto* open = m_reportOpens
                                 .emplace_back(std::make_unique<CCFW_Button<CStudyInformation>>(
                                     study, &CStudyInformation::OpenReport, "StudyInformationOpenReport", m_registry))
                                 .get();
                list.AddCommandButton("Open", -1, cell->GetCellPath(0, buttonRow),
                                      [open](int32_t v) { open->RunWithState(v); });
            } else {
                auto* check = m_studyChecks
                                  .emplace_back(std::make_unique<CCFW_StateButton<CStudyInformation>>(
                                      study, &CStudyInformation::FlipOpen, "StudyInformationFlipOpen", m_registry))
                                  .get();
                SInputData<int32_t>& value =
                    list.AddStateButton(-1, study->canOpen && study->open ? 1 : 0, cell->GetCellPath(0, buttonRow),
                                        [check](int32_t v) { check->RunWithState(v); }, {kCrossImage, kCheckImage});
                // A study without objects cannot be checked.
                value.SetEnabled(study->canOpen);
                study->holder.Bind(&value);
            }
        }
    }
    // With no study to show, the list still keeps one unit of height.
    pageHeight = std::max(pageHeight, 1.0f);
    // Taken before the move into AddPage below, which leaves the local pointer empty.
    m_page = page.get();

    // The list, a gap and the buttons, centred.
    SUILayoutGrid& root = Grid();
    root.AddColumn(1, 1, 0);
    root.AddRow(pageHeight, 1, 0);
    root.AddRow(0.25f, 0, 0);
    root.AddRow(1, 0, 0);
    AddPage(std::move(page), root.GetCellPath(0, 0));
    SUILayoutGrid* buttons = root.GetSubGrid(0, 2);
    buttons->AddRow(1, 0, 0);
    buttons->AddColumn(1, 1, 0);
    // Each button runs its command with its new value.
    auto command = [this](int index) {
        CCFW_Button<CCDStudyManagerWnd>* run = m_commands[static_cast<size_t>(index)].get();
        return [run](int32_t value) { run->RunWithState(value); };
    };
    if (m_reports) {
        buttons->AddColumn(4, 0, 0);
        AddCommandButton("Open all", -1, buttons->GetCellPath(1, 0), command(2));
    } else {
        buttons->AddColumn(4, 0, 0), buttons->AddColumn(kSeparator, 0, 0), buttons->AddColumn(4, 0, 0);
        AddCommandButton("Open", -1, buttons->GetCellPath(1, 0), command(0));
        AddCommandButton("Browse", -1, buttons->GetCellPath(3, 0), command(1));
    }
    // The new separator's index plus one is the column added next: 5 in open mode, 3 in reports
    // mode.
    const int cancelColumn = buttons->AddColumn(kSeparator, 0, 0) + 1;
    buttons->AddColumn(4, 0, 0);
    buttons->AddColumn(1, 1, 0);
    AddCommandButton("Cancel", -1, buttons->GetCellPath(cancelColumn, 0), command(3));

    // No taller or wider than the work area of the parent's monitor lets it.
    m_contentHeight = pageHeight + 1.25f;
    // Without a valid parent the rectangle stays zero, so the monitor at or nearest to the
    // screen's origin is used.
    RECT frame{};
    if (parent && ::IsWindow(parent)) GetWindowRect(parent, &frame);
    SMonitorInfo monitor{};
    if (GetMonitorInfo(MonitorFromPoint(POINT{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2},
                                        MONITOR_DEFAULTTONEAREST),
                       &monitor)) {
        const float height = metrics.Unscale(monitor.rcWork.bottom - monitor.rcWork.top);
        const float width = metrics.Unscale(monitor.rcWork.right - monitor.rcWork.left);
        // The lower bound is applied last and wins: 1 unit of list plus 1.25 for the gap and the
        // buttons. On a work area 40 units high, content of 50 is cut to 35 and the rest of the
        // list has to be scrolled to.
        m_contentHeight = std::max(1.25f + 1.0f, std::min(m_contentHeight, height - 5));
        m_contentWidth = std::max(1.0f, std::min(m_contentWidth, width - 2));
    }
    // The final size must be set before the grid is measured, and Layout waits until the window
    // exists.
    SetAvailableSize(m_contentWidth, m_contentHeight);
    Grid().Measure(true);
    SetTitle(m_reports ? "Reports" : "DICOMDIR contents");
    if (!CTQFloatingWindow::Create(parent, kCloseButton)) return false;
    Layout();
    return true;
}

void CCDStudyManagerWnd::OnOpen() {
    // One checked study is enough to end the loop; the opening itself is left to whoever receives
    // kOpen. With none checked the user is told so and the window stays.
    for (const auto& patient : m_manager.Patients())
        for (const auto& study : patient->studies)
            if (study->open) {
                EndModalLoop(kOpen);
                return;
            }
    m_manager.Tell("First check the studies you want to batch open.");
}

void CCDStudyManagerWnd::OnBrowse() {
    std::string path;
    // When no DICOMDIR is chosen, the window and its records stay as they were.
    if (!m_manager.BrowseDicomDir(path)) return;
    // Hidden and released from its loop first, because the rows and commands still refer to the
    // records about to be replaced.
    if (GetSafeHwnd()) ShowWindow(GetSafeHwnd(), SW_HIDE);
    EndModalLoop(kBrowsed);
    // Reading replaces the records this window shows; it is not drawn again.
    m_manager.ReadChosenDicomDir(path);
}

void CCDStudyManagerWnd::OnCancel() { EndModalLoop(kCancelled); }

void CCDStudyManagerWnd::OnOpenAll() {
    // The reports are opened before the loop ends, so kOpenedAll reports work already requested,
    // unlike kOpen.
    m_manager.OpenReportFiles(m_manager.CheckedReportStudies());
    EndModalLoop(kOpenedAll);
}
