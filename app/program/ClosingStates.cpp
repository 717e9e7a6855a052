/*
 * Decides what happens to unsent presentation states when a document or study closes.
 * ConfirmClosingStates collects them as rows, then either sends the flagged ones at once or shows
 * them in a window whose check boxes change the rows. SendClosingStates writes the choices back to
 * the chosen states, hands them to the document and waits. The rows hold plain pointers to the
 * states, so these must stay alive from collecting to sending.
 */
#include "app/program/ClosingStates.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/StudyListContainer.h"
#include "settings/PropertyManager.h"

namespace {
// Upload states of a state: sending, sent.
constexpr int kSending = 16, kSent = 18;
constexpr float kRowHeight = 1.0f, kRowGap = 1.0f / 32;
}  // namespace

std::vector<SClosingStateRow> CollectClosingStates(CDicomDoc& document, const std::string& key) {
    std::vector<CDcvStudy*> studies;
    {
        // The shared lock covers only the gathering of the studies; their states are walked after
        // it is released.
        std::shared_lock lock(document.StudyList().Lock());
        document.StudyList().Enumerate([&](SStudyListStudyData& record) {
            // A study found under several records is taken once, otherwise its states would be
            // listed twice.
            if (record.study != nullptr && (key.empty() || record.key == key || record.study->studyInstanceUid == key) &&
                std::find(studies.begin(), studies.end(), record.study) == studies.end())
                studies.push_back(record.study);
        });
    }
    std::vector<SClosingStateRow> rows;
    for (CDcvStudy* study : studies)
        for (CPSData* state : study->PresentationStates()) {
            if (state == nullptr || state->kind != CPSData::kMadeHere || !state->IsComplete()) continue;
            const int upload = state->uploadState.load();
            // Only the values 16 and 18 keep a state out. Any other, 17 for instance, leaves it in
            // the list.
            if (upload == kSending || upload == kSent) continue;
            rows.push_back(SClosingStateRow{state, state->sendFlag, state->renderedImagesFlag});
        }
    return rows;
}

void SendClosingStates(CDicomDoc& document, const std::vector<SClosingStateRow>& rows) {
    // Without a server the method returns before touching any flag.
    if (!document.hasServer()) return;
    std::vector<CPSData*> chosen;
    for (const SClosingStateRow& row : rows) {
        // An unticked row leaves its state's flags as they were, so even a changed capture choice
        // is not written back.
        if (row.state == nullptr || !row.send) continue;
        row.state->sendFlag = true;
        row.state->renderedImagesFlag = row.capture;
        chosen.push_back(row.state);
    }
    if (chosen.empty()) return;
    document.SendPresentationStates(chosen);
    // The close goes on only once they are on the server (or failed).
    document.WaitForPendingSends();
}

CClosingStatesWindow::CClosingStatesWindow(IToolbarMetrics* metrics, HWND parent, std::vector<SClosingStateRow> rows)
    : CQVDialog(kTemplateId, metrics, parent), m_rows(std::move(rows)) {
    // Row i owns the check boxes 2000 + i and 3000 + i, so row 2 has 2002 and 3002. The two ranges
    // stay apart for up to 1000 rows.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        SetCheck(kFirstCapture + static_cast<int>(i), m_rows[i].capture ? 1 : 0);
        SetCheck(kFirstSend + static_cast<int>(i), m_rows[i].send ? 1 : 0);
    }
}

std::optional<SDialogTemplate> CClosingStatesWindow::LoadTemplate() {
    SDialogTemplate t;
    t.id = kTemplateId;
    t.caption = "Send Reports and Presentation States";
    t.width = 18;
    float y = 0;
    auto add = [&t](SDialogControl::EKind kind, int id, std::string text, float x, float top, float width) {
        SDialogControl c;
        c.kind = kind, c.id = id, c.text = std::move(text), c.x = x, c.y = top, c.width = width, c.height = kRowHeight;
        t.controls.push_back(std::move(c));
    };
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int n = static_cast<int>(i);
        // The state is used without a null test, so rows given to the window must carry one, as
        // those from CollectClosingStates do.
        add(SDialogControl::kLabel, -1, "Send \"" + m_rows[i].state->label + "\" presentation state", 0, y, 9.9f);
        add(SDialogControl::kCheck, kFirstCapture + n, "Secondary capture", 10, y, 5.1f);
        add(SDialogControl::kCheck, kFirstSend + n, "Send", 15.3f, y, 2.7f);
        y += kRowHeight + kRowGap;
    }
    y += 0.25f;
    add(SDialogControl::kButton, 1, "OK", 5.9f, y, 4);
    add(SDialogControl::kButton, 3, "Ignore", 9.95f, y, 4);
    add(SDialogControl::kButton, 2, "Cancel", 14, y, 4);
    // With two rows y is 2 x 1.03125 = 2.0625, the gap makes it 2.3125 for the buttons, and the
    // height becomes 3.3125.
    t.height = y + kRowHeight;
    return t;
}

bool CClosingStatesWindow::OnOK() {
    // The check boxes reach the rows only here, so after Ignore or Cancel the rows keep the
    // choices they came with.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i].capture = CurrentCheck(kFirstCapture + static_cast<int>(i)) > 0;
        m_rows[i].send = CurrentCheck(kFirstSend + static_cast<int>(i)) > 0;
    }
    return true;
}

void CClosingStatesWindow::OnCommand(int id) {
    if (id == 3) EndDialog(kIgnore);
}

int ConfirmClosingStates(CDicomDoc& document, const std::string& key, CPropertyManager& settings,
                         IToolbarMetrics* metrics, HWND owner, const std::function<int(CClosingStatesWindow&)>& ask) {
    std::vector<SClosingStateRow> rows = CollectClosingStates(document, key);
    if (rows.empty()) return 1;
    int32_t warn = 1;
    settings.GetInt("Frame/Warnings/EnablePSWarning", warn, false);
    // Only a setting of exactly 0 turns the question off. The rows then go with the flags already
    // on their states.
    if (warn == 0 || !ask || metrics == nullptr) {
        SendClosingStates(document, rows);
        return 1;
    }
    // The rows move into the window, so from here on only window.Rows() holds them.
    CClosingStatesWindow window(metrics, owner, std::move(rows));
    const int answer = ask(window);
    if (answer == kIdOk) {
        SendClosingStates(document, window.Rows());
        return 1;
    }
    // Ignore lets the close go on without sending. Every other answer that is not OK, such as
    // closing with 2, stops it.
    return answer == CClosingStatesWindow::kIgnore ? 1 : 2;
}
