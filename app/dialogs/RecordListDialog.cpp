/*
 * Shows the eligible studies as rows of a dialog laid out in code, and translates the row that
 * ended the run into a position in the caller's list. Choose adds the records first, because Run
 * hands the collected rows to the base class before the modal loop starts. OK and the microphone
 * both store the chosen row and then let the loop end, with different results that Run maps to its
 * answers. The position is looked up only after the run.
 */
#include "app/dialogs/RecordListDialog.h"

#include "platform/WindowObject.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolbarMetrics.h"

namespace {
constexpr float kMargin = 0.125f, kGap = 1.0f / 32, kButton = 3.5f;
// Three equal header columns after the margin; the rows' tab stops are the
// left edges of the second and third.
constexpr float kColumn = (CRecordListDialog::kWidth - kMargin) / 3;
// The run's own answer for the microphone's confirmation (1 and 2 are OK
// and Cancel, which the kit also gives for the close box).
constexpr int kMicrophoneEnd = 9;
}  // namespace

CRecordListDialog::CRecordListDialog(IToolbarMetrics* metrics, HWND parent, bool permanent)
    : CQVDialog(kTemplateId, metrics, parent), m_permanent(permanent) {}

std::string CRecordListDialog::RecordText(const SRecordingStudy& study) {
    return study.patientName + "\t" + study.studyDate + "\t" + study.modalities;
}

// Row texts and positions grow together, so one row index serves both. Skipped studies make rows
// and positions differ: if study 0 is not locked but 1 and 2 are, rows 0 and 1 hold positions 1
// and 2. The selection takes the size before the push, which is the index of the row about to be
// added.
void CRecordListDialog::AddRecord(const SRecordingStudy& study, int position, bool current) {
    if (study.key.empty() || !study.locked) return;
    if (current) m_selected = static_cast<int>(m_texts.size());
    m_texts.push_back(RecordText(study));
    m_positions.push_back(position);
}

std::optional<SDialogTemplate> CRecordListDialog::LoadTemplate() {
    SDialogTemplate t;
    t.id = kTemplateId;
    t.caption = kTitle;
    t.width = kWidth;
    t.height = kHeight;
    auto add = [&t](SDialogControl::EKind kind, int id, std::string text, float x, float y, float width,
                    float height) {
        SDialogControl c;
        c.kind = kind, c.id = id, c.text = std::move(text), c.x = x, c.y = y, c.width = width, c.height = height;
        t.controls.push_back(std::move(c));
    };
    add(SDialogControl::kLabel, -1, "Patient Name", kMargin, 0, kColumn, 1);
    add(SDialogControl::kLabel, -1, "Study Date", kMargin + kColumn, 0, kColumn, 1);
    add(SDialogControl::kLabel, -1, "Modality", kMargin + 2 * kColumn, 0, kColumn, 1);
    // With a height of 11 the toggle sits at 8.5 and the buttons at 10; the list runs from 1.03125
    // to 8.25, a quarter unit above the toggle.
    const float listTop = 1 + kGap, toggleTop = kHeight - 2.5f, buttonTop = kHeight - 1;
    add(SDialogControl::kList, kRecordList, "", 0, listTop, kWidth, toggleTop - 0.25f - listTop);
    add(SDialogControl::kCheck, kPermanentToggle, "", kMargin, toggleTop, 1, 1);
    add(SDialogControl::kLabel, -1, "Make selection permanent for this viewer session", kMargin + 1.25f, toggleTop,
        kWidth - kMargin - 1.25f, 1);
    add(SDialogControl::kButton, kIdOk, "OK", kWidth - 0.5f - 2 * kButton - kGap, buttonTop, kButton, 1);
    add(SDialogControl::kButton, kIdCancel, "Cancel", kWidth - 0.5f - kButton, buttonTop, kButton, 1);
    return t;
}

void CRecordListDialog::OnInitDialog() {
    // The rows line up under the headers.
    if (auto* list = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(ControlWindow(kRecordList)))) {
        list->AddColumn(kColumn);
        list->AddColumn(2 * kColumn);
        InvalidateRect(list->GetSafeHwnd(), nullptr, FALSE);
    }
}

int CRecordListDialog::Run() {
    SetListItems(kRecordList, m_texts);
    SetListChoice(kRecordList, m_selected);
    SetCheck(kPermanentToggle, m_permanent ? 1 : 0);
    // Forgets the row of an earlier run, so that a cancelled one cannot report it. Any result
    // other than the two tested below, including the -1 of a missing template, becomes kCancelled.
    m_chosen = -1;
    const int result = DoModal();
    if (result == kIdOk && m_chosen >= 0) return kChosen;
    if (result == kMicrophoneEnd && m_chosen >= 0) return kConfirmedFromMicrophone;
    return kCancelled;
}

bool CRecordListDialog::OnOK() {
    const int row = CurrentListChoice(kRecordList);
    if (row < 0 || row >= static_cast<int>(m_texts.size())) {
        // Nothing to apply: the run ends without a study.
        EndModalLoop(kIdCancel);
        // The loop has already been told to end with Cancel; false keeps this press from also
        // counting as an accepted OK.
        return false;
    }
    m_chosen = row;
    return true;
}

void CRecordListDialog::ConfirmFromMicrophone() {
    if (!IsRunning()) return;
    const int row = CurrentListChoice(kRecordList);
    if (row < 0 || row >= static_cast<int>(m_texts.size())) {
        EndModalLoop(kIdCancel);
        return;
    }
    // Stored before the loop ends, because Run reads it as soon as DoModal returns.
    m_chosen = row;
    EndModalLoop(kMicrophoneEnd);
}

void CRecordListDialog::OnCheckClicked(int id) {
    // Follows each click at once, so Permanent() gives the last state however the run ends.
    if (id == kPermanentToggle) m_permanent = CurrentCheck(kPermanentToggle) > 0;
}

int CRecordListDialog::ChosenPosition() const {
    return m_chosen >= 0 && m_chosen < static_cast<int>(m_positions.size()) ? m_positions[size_t(m_chosen)] : -1;
}

SRecordChoice CKitRecordChoice::Choose(HWND owner, const std::vector<SRecordingStudy>& studies,
                                       const std::string& current, bool permanent) {
    // The dialog only reads its metrics.
    CRecordListDialog dialog(const_cast<IToolbarMetrics*>(&m_metrics(owner)), owner, permanent);
    for (size_t i = 0; i < studies.size(); ++i)
        dialog.AddRecord(studies[i], static_cast<int>(i), !current.empty() && studies[i].key == current);
    // Showing() and ConfirmFromMicrophone() reach the dialog through this pointer while the modal
    // run blocks here; it must be null again before the local dialog goes out of scope.
    m_running = &dialog;
    SRecordChoice choice;
    choice.how = dialog.Run();
    m_running = nullptr;
    choice.position = dialog.ChosenPosition();
    choice.permanent = dialog.Permanent();
    if (choice.how == CRecordListDialog::kCancelled) choice.position = -1;
    return choice;
}
