/*
 * Finds the changed reports and unsent presentation states of the studies about to be closed, lets
 * the reader choose what to do with them, and carries the choice out. CollectStudies builds a tree
 * of patients, studies, reports and states, with a CReportInfo working out the proposal for each
 * report. LoadTemplate, OnInitDialog and OnOK turn that tree into controls and back, and SendAll
 * acts on it. Control ids are a base plus the position in Reports() or StateRows(), so these lists
 * and the template must walk the tree in the same order. DecideClosing chooses between asking and
 * sending at once; a result of 2 means the reader cancelled or a step held the closing back.
 */
#include "reports/panels/ReportStateWindow.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "app/shell/AppServices.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/StudyListContainer.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"

namespace {
// Upload states of a presentation state: sending, sent.
constexpr int kStateSending = 16, kStateSent = 18;
// The bits of a report that go up with it: text, key images, sound.
constexpr uint32_t kSendableBits = 0x19;
// kRightsSend covers two bits, and the tests against it are met by either one.
constexpr uint32_t kRightsSend = 0x300, kRightsStatus = 0x400;
// Sizes are in rows: a control is 1 high and the dialog 16 wide.
constexpr float kRow = 1.0f, kGap = 1.0f / 32, kHalf = 0.5f, kWidth = 16.0f;
// Button ids: OK and Cancel as every dialog's, Ignore of its own.
constexpr int kIgnoreButton = 3;

// The position is the level, 0 to 5; the drop list shows the texts in this order, so its choice is
// used as a level directly.
const char* const kLevelTexts[6] = {"Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final"};
}  // namespace

// Returns the last position whose value the status reaches. There is no early exit, so the values
// must rise with the level; a status below them all gives 0.
int ReportStatusLevel(int status) {
    int level = 0;
    for (int i = 0; i < 6; ++i)
        if (status >= kReportStatusValues[i]) level = i;
    return level;
}

// Levels outside the table are pulled to its ends: -1 reads "Unviewed" and 9 reads "Final".
const char* ReportStatusLevelText(int level) { return kLevelTexts[std::clamp(level, 0, 5)]; }

// Turns the reader's six prompt settings into the change bits worth asking about. The starting
// bits, 0x304 together, are in the mask whatever the settings: with only the first and fourth on,
// the result is 0x304 | 0x3 | 0x10 = 0x317. The bits must match those ReadReportState puts in
// changeBits, as DecideClosing compares the two.
uint32_t ReportPromptMask(const bool prompts[6]) {
    uint32_t mask = 0x4 | 0x100 | 0x200;
    if (prompts[0]) mask |= 0x1 | 0x2;
    if (prompts[1]) mask |= 0x20;
    if (prompts[2]) mask |= 0x8;
    if (prompts[3]) mask |= 0x10;
    if (prompts[4]) mask |= 0x40;
    if (prompts[5]) mask |= 0x80;
    return mask;
}

// ------------------------------------------------------------------ one report

CReportInfo::CReportInfo(CDcvStudy& study, CQVReport& report, uint32_t rights, const SProposedReportStates& proposed)
    : m_study(study), m_report(report) {
    ReadReportState(rights, proposed);
}

// Works out what is proposed for one report from its change bits, its lock and the user's rights.
// With the lock held the report can be sent or its status set; without it, unsaved changes are
// only marked for a local save. Nothing is sent or saved here, so ignoring or cancelling the
// dialog leaves the choices without effect.
void CReportInfo::ReadReportState(uint32_t rights, const SProposedReportStates& proposed) {
    m_report.RecomputeStatus();
    const bool lockHeld = m_report.LockState() == "locked";
    // Only text, key images and sound count here. With sent-changed bits of 0x28, sendable is 0x08
    // and the 0x20 is left out; that bit comes back below only if a status change is proposed.
    const uint32_t sendable = m_report.SentChangedBits() & kSendableBits;
    const bool unsaved = m_report.SavedChangedBits() != 0;
    hasChanges = false;
    // A local copy is never deleted here: saving it clears the report's
    // bits, so "nothing to send" is also what a report kept only on this
    // machine looks like. It goes once the report is sent.
    if (sendable != 0 && unsaved) {
        if (lockHeld) {
            if (rights & kRightsSend) sendReport = 1;
            else if (rights & kRightsStatus) setStatus = 1;
        } else {
            saveLocally = 1;
        }
        // Set even when the lock is held without the right to send or set a status, so such a
        // report is still listed.
        hasChanges = true;
    }
    changeBits = hasChanges ? sendable : 0;
    if (lockHeld) {
        // The proposal only ever ticks the status box to raise the level: a current level of 2
        // against a proposed 4 sets it, while 4 against 2 does not. A tick already made above for
        // the status right stays.
        chosenLevel = ReportStatusLevel(m_report.ProposeStatus(proposed));
        currentLevel = ReportStatusLevel(m_report.Status());
        if (currentLevel < chosenLevel) setStatus = 1;
        clearChangedFlag = m_study.changed;
        // Both assignments hang on the condition through the comma. The 0x200 is in every prompt
        // mask, so a changed flag to clear is enough to ask the reader.
        if (clearChangedFlag) changeBits |= 0x200, hasChanges = true;
        if (setStatus) changeBits |= 0x20, hasChanges = true;
    } else {
        // Without the lock both levels are the report's own, so the list shows no proposal.
        chosenLevel = currentLevel = ReportStatusLevel(m_report.Status());
        setStatus = 0;
        clearChangedFlag = false;
    }
    // The proposal is kept apart from the choices, which the dialog overwrites.
    // initialClearChanged also decides whether the "Clear changed flag" row exists, so it must not
    // follow the check box.
    initialSend = sendReport;
    initialSetStatus = setStatus;
    initialClearChanged = clearChangedFlag ? 1 : 0;
    bool empty = m_report.impression.empty() && m_report.impressionHtml.empty() && m_report.HasNoTexts();
    emptyOrNoSendRight = empty || (rights & kRightsSend) == 0 ? 1 : 0;
    // A status change takes the report along when it has content and the user may send. This comes
    // after initialSend was taken, which therefore does not show it.
    if (!emptyOrNoSendRight && setStatus) sendReport = 1;
}

// ------------------------------------------------------------------ the window

CReportStateUpdateWnd::CReportStateUpdateWnd(IToolbarMetrics* metrics, HWND parent, IReportStateHost& host,
                                             std::string filter)
    : CQVDialog(kTemplateId, metrics, parent), m_host(host), m_filter(std::move(filter)) {}

// The previews go before the window that owns them.
CReportStateUpdateWnd::~CReportStateUpdateWnd() { ShowPreview(0, false); }

// Collects from the document's study list. An empty filter takes every study; otherwise a record
// matches by its key or by the study's instance UID. The window keeps plain pointers to what is
// found, so the studies must outlive it.
void CReportStateUpdateWnd::CollectStudies(CDicomDoc& document) {
    // The list is read under its lock; the reports are read without it.
    std::vector<std::pair<std::string, CDcvStudy*>> found;  // patient, study
    {
        std::shared_lock lock(document.StudyList().Lock());
        document.StudyList().Enumerate([&](SStudyListStudyData& record) {
            CDcvStudy* study = record.study;
            if (study == nullptr) return;
            if (!m_filter.empty() && record.key != m_filter && study->studyInstanceUid != m_filter) return;
            // Several records can point to the same study; listing it twice would give it two sets
            // of choices and send it twice.
            for (const auto& [patient, seen] : found)
                if (seen == study) return;
            found.emplace_back(std::string(), study);
        });
    }
    // A filter names one study.
    if (!m_filter.empty() && found.size() > 1) found.resize(1);
    std::vector<CDcvStudy*> studies;
    for (const auto& [patient, study] : found) studies.push_back(study);
    CollectStudies(studies);
}

// Starts over from an empty tree, which invalidates pointers taken earlier from Reports() or
// StateRows(). Studies are grouped by the patient name alone, in the order first met, so equal
// names share a group.
void CReportStateUpdateWnd::CollectStudies(const std::vector<CDcvStudy*>& studies) {
    m_groups.clear();
    m_anyReportChanged = false;
    m_changeBits = 0;
    m_hasStates = false;
    for (CDcvStudy* study : studies) {
        if (study == nullptr) continue;
        const std::string patient = study->GetPatientName();
        SReportStateGroup* group = nullptr;
        for (const auto& g : m_groups)
            if (g->title == patient) group = g.get();
        if (group == nullptr) {
            m_groups.push_back(std::make_unique<SReportStateGroup>());
            group = m_groups.back().get();
            group->title = patient;
        }
        AddStudy(*group, study);
    }
}

// Adds one study with its report and its sendable states, and folds their changes into the group
// and the window. A study without an instance UID is left out. One with nothing to send is still
// added, because ApplyUnlisted must reach its unchanged report; LoadTemplate passes over it.
void CReportStateUpdateWnd::AddStudy(SReportStateGroup& group, CDcvStudy* study) {
    if (study == nullptr || study->studyInstanceUid.empty()) return;
    auto entry = std::make_unique<SReportStateStudy>();
    entry->study = study;
    entry->title = study->GetStudyDate();
    // The modalities as a list for the reader, not as the field's backslashes.
    for (char c : study->GetModalitiesText()) {
        // "CT\MR" becomes "CT; MR".
        if (c == '\\') entry->modality += "; ";
        else entry->modality += c;
    }
    if (CQVReport* report = m_host.ReportOf(study)) {
        entry->report = std::make_unique<CReportInfo>(*study, *report, m_host.Rights(), m_host.ProposedStates());
        m_anyReportChanged |= entry->report->hasChanges;
        m_changeBits |= entry->report->changeBits;
        if (entry->report->hasChanges) entry->hasSomethingToSend = true;
    }
    for (CPSData* state : study->PresentationStates()) {
        // Only complete states made here are offered; those already on their way or sent are
        // passed over below, so closing does not send them again.
        if (state == nullptr || state->kind != CPSData::kMadeHere || !state->IsComplete()) continue;
        // The upload state is atomic and can change during this test, so it is read once and both
        // comparisons see the same value.
        const int upload = state->uploadState.load();
        if (upload == kStateSending || upload == kStateSent) continue;
        // The check boxes start from the state's own flags for sending and for rendered images.
        entry->states.push_back(CPSInfo{study, state, state->sendFlag, state->renderedImagesFlag, nullptr});
        entry->hasSomethingToSend = true;
        m_hasStates = true;
    }
    if (entry->hasSomethingToSend) group.hasChanges = true;
    group.studies.push_back(std::move(entry));
}

// Lists the changed reports in tree order; the position is the n of their control ids. A changed
// report also marks its study and group, so LoadTemplate skips none of them. The choices do not
// touch hasChanges, so the numbers hold while the dialog is open.
std::vector<CReportInfo*> CReportStateUpdateWnd::Reports() const {
    std::vector<CReportInfo*> reports;
    for (const auto& group : m_groups)
        for (const auto& study : group->studies)
            if (study->report && study->report->hasChanges) reports.push_back(study->report.get());
    return reports;
}

// Lists the states in tree order under the same numbering rule. The pointers lead into each
// study's vector, so no state may be added while they are in use.
std::vector<CPSInfo*> CReportStateUpdateWnd::StateRows() const {
    std::vector<CPSInfo*> rows;
    for (const auto& group : m_groups)
        for (const auto& study : group->studies)
            for (CPSInfo& row : study->states) rows.push_back(&row);
    return rows;
}

// Lays the dialog out from the tree, y running down in rows. For one study with one report and no
// changed flag, the heading is at 0, "Send report" at 1.5, the status at 2.53125, the buttons at
// 3.78125, and the height is 4.78125. CollectStudies must have run before, as the rows come from
// it.
std::optional<SDialogTemplate> CReportStateUpdateWnd::LoadTemplate() {
    SDialogTemplate t;
    t.id = kTemplateId;
    t.caption = kTitle;
    t.width = kWidth;
    float y = 0;
    auto add = [&t](SDialogControl::EKind kind, int id, std::string text, float x, float top, float width) {
        SDialogControl c;
        c.kind = kind, c.id = id, c.text = std::move(text), c.x = x, c.y = top, c.width = width, c.height = kRow;
        t.controls.push_back(std::move(c));
    };
    // A row: its label right-aligned before the check box at the right.
    const float check = kWidth - 2.5f;
    // Reports and states are counted across all patients, not per study, to agree with Reports()
    // and StateRows().
    int report = 0, row = 0;
    for (const auto& group : m_groups) {
        if (!group->hasChanges) continue;
        bool first = true;
        for (const auto& study : group->studies) {
            if (!study->hasSomethingToSend) continue;
            if (!first) y += kRow;  // a gap before a later study of the patient
            // The patient's name stands only beside the first study listed for the group.
            add(SDialogControl::kLabel, -1, first ? group->title : std::string(), 0, y, 7.5f);
            add(SDialogControl::kLabel, -1, study->title + " " + study->modality, 8, y, 7.5f);
            first = false;
            y += kRow;
            if (study->report && study->report->hasChanges) {
                CReportInfo& info = *study->report;
                y += kHalf;
                const int n = report++;
                add(SDialogControl::kLabel, -1, "Send report", 1, y, check - 1.5f);
                add(SDialogControl::kCheck, kFirstSendReport + n, "", check, y, 1.5f);
                y += kRow + kGap;
                add(SDialogControl::kLabel, -1, "Set status to ", 1, y, check - 6);
                add(SDialogControl::kDropList, kFirstStatusList + n, "", check - 4.5f, y, 4);
                add(SDialogControl::kCheck, kFirstSetStatus + n, "", check, y, 1.5f);
                y += kRow;
                if (info.initialClearChanged) {
                    y += kGap;
                    add(SDialogControl::kLabel, -1, "Clear changed flag", 1, y, check - 1.5f);
                    add(SDialogControl::kCheck, kFirstClearChanged + n, "", check, y, 1.5f);
                    y += kRow;
                }
            }
            bool firstState = true;
            for (const CPSInfo& state : study->states) {
                y += firstState ? kHalf : kGap;
                firstState = false;
                const int n = row++;
                add(SDialogControl::kLabel, -1, "Send \"" + state.state->label + "\" presentation state", 0, y, 7.0f);
                add(SDialogControl::kCheck, kFirstCapture + n, "Secondary capture", 7.1f, y, 4.4f);
                add(SDialogControl::kCheck, kFirstSend + n, "Send", 11.6f, y, 2.9f);
                // The state's picture while the pointer rests on it.
                add(SDialogControl::kButton, kFirstPreview + n, "View", 14.6f, y, 1.4f);
                y += kRow;
            }
        }
    }
    y += 0.25f;
    add(SDialogControl::kButton, kIdOk, "OK", 3.9f, y, 4);
    add(SDialogControl::kButton, kIgnoreButton, "Ignore", 3.9f + 4 + kGap, y, 4);
    // The last button ends at 3.9 + 12 + 2/32 = 15.9625, just inside the width of 16.
    add(SDialogControl::kButton, kIdCancel, "Cancel", 3.9f + 8 + 2 * kGap, y, 4);
    t.height = y + kRow;
    return t;
}

void CReportStateUpdateWnd::OnInitDialog() {
    const std::vector<CReportInfo*> reports = Reports();
    std::vector<std::string> levels(std::begin(kLevelTexts), std::end(kLevelTexts));
    for (size_t i = 0; i < reports.size(); ++i) {
        const int n = static_cast<int>(i);
        const CReportInfo& info = *reports[i];
        // The level shown: the one the choice will set, else the report's own.
        ShowListRows(kFirstStatusList + n, levels, info.setStatus ? info.chosenLevel : info.currentLevel);
        ShowCheck(kFirstSendReport + n, info.sendReport ? 1 : 0);
        ShowCheck(kFirstSetStatus + n, info.setStatus ? 1 : 0);
        // The control exists only where LoadTemplate made its row, and both test the same field.
        if (info.initialClearChanged) ShowCheck(kFirstClearChanged + n, info.clearChangedFlag ? 1 : 0);
    }
    const std::vector<CPSInfo*> rows = StateRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        ShowCheck(kFirstCapture + static_cast<int>(i), rows[i]->capture ? 1 : 0);
        ShowCheck(kFirstSend + static_cast<int>(i), rows[i]->send ? 1 : 0);
    }
}

// Takes a level picked in a status list. An id outside the reports' range or a choice outside 0 to
// 5 changes nothing.
void CReportStateUpdateWnd::OnListChoice(int id) {
    const int n = id - kFirstStatusList;
    const std::vector<CReportInfo*> reports = Reports();
    if (n < 0 || n >= static_cast<int>(reports.size())) return;
    const int level = CurrentListChoice(id);
    if (level < 0 || level > 5) return;
    // Picking a level is asking for it: the check shows at once.
    reports[n]->chosenLevel = level;
    reports[n]->setStatus = 1;
    ShowCheck(kFirstSetStatus + n, 1);
}

// Shows the preview of one state row and closes every other, so at most one is open. With on
// false, or an index past the last row, it only closes. Returns true when the row's preview is
// open afterwards.
bool CReportStateUpdateWnd::ShowPreview(size_t index, bool on) {
    const std::vector<CPSInfo*> rows = StateRows();
    CPSInfo* row = on && index < rows.size() ? rows[index] : nullptr;
    for (CPSInfo* other : rows)
        if (other != row) other->preview.reset();
    if (row == nullptr || !IsRunning()) return false;
    // Resting on the same button again keeps the open preview instead of building it anew.
    if (row->preview) return true;
    IThumbnailSource* source = m_host.Thumbnails();
    const HWND button = ControlWindow(kFirstPreview + static_cast<int>(index));
    if (source == nullptr || button == nullptr || GetMetrics() == nullptr) return false;
    auto preview = std::make_unique<CTHInfoPanel>(GetMetrics(), source);
    // The whole state, as the thumbnails show it, without their icons.
    auto item = std::make_unique<CPanelPS>(preview.get(), row->study, row->state, nullptr);
    item->SetHoverable(false);
    item->SetShowStatusIcons(false);
    RECT at{};
    GetWindowRect(button, &at);
    // On failure the local pointer takes the panel down again and the row stays without a preview.
    if (!preview->ShowAt(GetSafeHwnd(), POINT{at.right + 4, at.top}, std::move(item))) return false;
    row->preview = std::move(preview);
    return true;
}

int CReportStateUpdateWnd::PreviewRow() const {
    const std::vector<CPSInfo*> rows = StateRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->preview) return static_cast<int>(i);
    return -1;
}

void CReportStateUpdateWnd::OnItemHover(const IDescriptionInfo* item, bool useDescription) {
    // First the dialog's own tips, which end the hover of a control without
    // one (and so any preview).
    CQVDialog::OnItemHover(item, useDescription);
    const int id = ControlIdOf(item);
    // Each kind of row control is told apart by its id range; this one has room for 1000 state
    // rows.
    if (id >= kFirstPreview && id < kFirstPreview + 1000) ShowPreview(static_cast<size_t>(id - kFirstPreview), true);
    else ShowPreview(0, false);
}

void CReportStateUpdateWnd::OnItemHoverEnd() {
    ShowPreview(0, false);
    CQVDialog::OnItemHoverEnd();
}

// Copies the controls into the tree, where SendAll reads them. Nothing is sent yet.
bool CReportStateUpdateWnd::OnOK() {
    ShowPreview(0, false);
    const std::vector<CReportInfo*> reports = Reports();
    for (size_t i = 0; i < reports.size(); ++i) {
        const int n = static_cast<int>(i);
        CReportInfo& info = *reports[i];
        // Only a value above zero counts as ticked, so any other answer of the control reads as
        // off.
        info.sendReport = CurrentCheck(kFirstSendReport + n) > 0 ? 1 : 0;
        info.setStatus = CurrentCheck(kFirstSetStatus + n) > 0 ? 1 : 0;
        const int level = CurrentListChoice(kFirstStatusList + n);
        // A list without a valid choice leaves the level proposed earlier.
        if (level >= 0 && level <= 5) info.chosenLevel = level;
        if (info.initialClearChanged) info.clearChangedFlag = CurrentCheck(kFirstClearChanged + n) > 0;
    }
    const std::vector<CPSInfo*> rows = StateRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->capture = CurrentCheck(kFirstCapture + static_cast<int>(i)) > 0;
        rows[i]->send = CurrentCheck(kFirstSend + static_cast<int>(i)) > 0;
    }
    return true;
}

void CReportStateUpdateWnd::OnCommand(int id) {
    // A press on a preview button leaves its preview as the hover made it.
    if (id == kIgnoreButton) ShowPreview(0, false), EndDialog(kIgnore);
}

// Carries out the choices for one report: local save, status, then the upload. Returns 1 to go on,
// 2 when the closing must stop, and 7 when the reader settled the unsent changes by saving them
// locally or giving them up.
int CReportStateUpdateWnd::ApplyReportInfo(CReportInfo& info) {
    CQVReport& report = info.Report();
    CDcvStudy& study = info.Study();
    // What reading the report found is done now that the choices stand.
    report.ClearSentChangedBits(~kSendableBits);
    if (info.saveLocally) study.SaveLocalReport(true);
    if (info.setStatus) {
        report.SetStatusLevel(info.chosenLevel);
        // The status change is marked as both unsent and unsaved, so the upload and a local save
        // each find it. It must follow the clearing above, which covers 0x20.
        report.SetSentChangedBits(report.SentChangedBits() | 0x20);
        report.SetSavedChangedBits(report.SavedChangedBits() | 0x20);
    }
    // With no box ticked there is nothing for the server, and the local save above was all.
    if (!info.clearChangedFlag && !info.setStatus && !info.sendReport) return 1;
    // The widest choice wins: 0 for the report, 1 for the status alone, 2 for the changed flag
    // alone.
    const int mode = info.sendReport ? 0 : info.setStatus ? 1 : 2;
    if (m_host.SendReportAndWait(study, mode) < 0) return 1;
    // Drops the status and other bits again, so that what is left tells only whether text, key
    // images or sound stayed unsent: 0x30 becomes 0x10, and 0x20 becomes 0.
    report.ClearSentChangedBits(~kSendableBits);
    const uint32_t left = report.SentChangedBits();
    if (left == 0 || report.SavedChangedBits() == 0) return 1;
    // The upload did not take them.
    if (m_host.IsSessionGuest()) return 1;
    std::vector<std::pair<std::string, int>> buttons = {{"Yes", IMessageBox::IDYES}, {"No", IMessageBox::IDNO}};
    // When the session itself closes the document the closing cannot be called off, so Cancel is
    // not offered and No is passed as the last argument in its place.
    const bool mayCancel = !m_host.SessionClosesDocument();
    if (mayCancel) buttons.emplace_back("Cancel", IMessageBox::IDCANCEL);
    const int answer = m_host.Box().Choose(
        study.GetReportFileTitle() + ":\nThe report of this study has been changed\nSave it locally?",
        m_host.ApplicationTitle(), IMessageBox::kWarning, buttons, mayCancel ? IMessageBox::IDCANCEL : IMessageBox::IDNO);
    // A failed save stops the closing, since the changes would then be neither on the server nor
    // on this machine.
    if (answer == IMessageBox::IDYES) return study.SaveLocalReport(true) == 1 ? 7 : 2;
    if (answer == IMessageBox::IDNO) return 7;
    return 2;
}

// Clears the bits that do not go up with a report, for the reports the dialog does not list. The
// listed ones are left to ApplyReportInfo, which does this itself.
void CReportStateUpdateWnd::ApplyUnlisted() {
    for (const auto& group : m_groups)
        for (const auto& study : group->studies) {
            CReportInfo* info = study->report.get();
            if (info == nullptr || info->hasChanges) continue;
            info->Report().ClearSentChangedBits(~kSendableBits);
        }
}

// Carries out the choices for the whole tree, study by study, the report before its states.
// Returns 2 as soon as one report stops the closing; what was sent before that stays sent.
// Otherwise the result is that of the last report or group of states handled.
int CReportStateUpdateWnd::SendAll(CDicomDoc* document) {
    // Tested for all listed reports before anything is changed, so a report over the limit stops
    // the closing with nothing half done.
    for (CReportInfo* info : Reports())
        if (info->Report().IsKeyImageTextTooLarge()) {
            m_host.Box().Show("Total key image and annotation data limit exceeded.\nTo proceed, remove existing key "
                              "images or reduce the\nnumber of annotations applied to one or more key images.",
                              "Error", IMessageBox::kOk, IMessageBox::kStop);
            return 2;
        }
    const std::vector<CReportInfo*> reports = Reports();
    const std::vector<CPSInfo*> rows = StateRows();
    ApplyUnlisted();
    // Unticked rows count too, as the loop steps over each of them. One report and two states give
    // 0, 33 and 66 percent, then the final 100. The return below keeps the division from a total
    // of zero.
    const size_t total = reports.size() + rows.size();
    if (total == 0) return 1;
    size_t done = 0;
    int result = 1;
    m_host.Progress(0, false);
    for (const auto& group : m_groups) {
        for (const auto& study : group->studies) {
            if (study->report && study->report->hasChanges) {
                m_host.Progress(static_cast<int>(done * 100 / total), false);
                result = ApplyReportInfo(*study->report);
                ++done;
                if (result == 2) {
                    m_host.Progress(100, true);
                    return 2;
                }
            }
            if (study->states.empty()) continue;
            result = 1;
            std::vector<CPSData*> chosen;
            for (CPSInfo& row : study->states) {
                m_host.Progress(static_cast<int>(done * 100 / total), false);
                ++done;
                // Completeness is tested again because the state may have changed since it was
                // collected. Without a document or a server the rows are passed over, and their
                // flags stay as they were.
                if (!row.send || !row.state->IsComplete() || document == nullptr || !document->hasServer()) continue;
                row.state->sendFlag = true;
                row.state->renderedImagesFlag = row.capture;
                chosen.push_back(row.state);
            }
            if (!chosen.empty()) {
                // The chosen states of a study go in one call, and the wait ends before the next
                // study is begun.
                document->SendPresentationStates(chosen);
                // The close goes on only once they are on the server (or failed).
                document->WaitForPendingSends();
            }
        }
    }
    m_host.Progress(100, true);
    return result;
}

// ------------------------------------------------------------------ the decision

int DecideClosing(CReportStateUpdateWnd& window, CDicomDoc* document, uint32_t promptMask, bool stateWarning,
                  bool canShow, const std::function<int(CReportStateUpdateWnd&)>& ask) {
    // With changeBits 0x10 and a mask of 0x307 the reader is not asked and the report goes at
    // once; with 0x210 the common 0x200 brings the dialog up.
    const bool prompt = (window.ChangeBits() & promptMask) != 0 || (stateWarning && window.HasPresentationStates());
    if (prompt && ask && canShow) {
        const int answer = ask(window);
        if (answer == kIdOk) return window.SendAll(document);
        // Ignore goes on without sending or clearing anything; every other answer counts as
        // Cancel.
        return answer == CReportStateUpdateWnd::kIgnore ? 1 : 2;
    }
    // Nothing the reader wants to be asked about: what is listed goes.
    if (window.AnyReportChanged() || window.HasPresentationStates()) return window.SendAll(document);
    // Nothing is listed, but the unchanged reports still have their remaining bits cleared.
    window.ApplyUnlisted();
    return 1;
}

int CheckReportsBeforeClosing(CDicomDoc& document, const std::string& filter, IReportStateHost& host,
                              uint32_t promptMask, bool stateWarning, IToolbarMetrics* metrics, HWND owner,
                              const std::function<int(CReportStateUpdateWnd&)>& ask) {
    // The window object is made even when no dialog appears, because it holds the collected tree.
    // Without an owner window the reader is not asked.
    CReportStateUpdateWnd window(metrics, owner, host, filter);
    window.CollectStudies(document);
    return DecideClosing(window, &document, promptMask, stateWarning, owner != nullptr, ask);
}
