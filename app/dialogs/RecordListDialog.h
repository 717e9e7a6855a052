#pragma once
// "Select study for recording": when a dictation starts and the open
// document holds several studies, the reader picks the study whose report
// the recording belongs to. Only studies whose report lock this viewer
// holds are listed (patient name, study date, modalities under their
// headers); the current report study comes preselected. "Make selection
// permanent for this viewer session" lets later recordings go to the same
// study without the question. OK answers 1, a confirmation from the
// dictation microphone 2, Cancel and the close box 0 (the close box must
// not read as the microphone's confirmation, which would start recording).
// User-interface thread.

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/Confirmations.h"
#include "app/dialogs/QVDialog.h"

class IToolbarMetrics;

class CRecordListDialog final : public CQVDialog {
public:
    static constexpr const char* kTitle = "Select study for recording";
    static constexpr int kTemplateId = 42960;  // the window's own id
    static constexpr int kRecordList = 100, kPermanentToggle = 101;
    // The run's answers.
    static constexpr int kCancelled = 0, kChosen = 1, kConfirmedFromMicrophone = 2;
    static constexpr float kWidth = 16.0f, kHeight = 11.0f;

    CRecordListDialog(IToolbarMetrics* metrics, HWND parent, bool permanent);

    // Lists the study when it has a key and its report is locked by this
    // viewer; the current one is preselected.
    void AddRecord(const SRecordingStudy& study, int position, bool current);
    // The record's row: name, tab, date, tab, modalities joined with "; ".
    static std::string RecordText(const SRecordingStudy& study);
    // 0, 1 or 2 as above.
    int Run();
    // The microphone's confirmation while the dialog runs: ends it with 2
    // when a study is selected, else 0.
    void ConfirmFromMicrophone();
    // The offered position of the selected study (-1: none).
    int ChosenPosition() const;
    bool Permanent() const { return m_permanent; }
    const std::vector<std::string>& Rows() const { return m_texts; }

protected:
    std::optional<SDialogTemplate> LoadTemplate() override;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCheckClicked(int id) override;

private:
    std::vector<std::string> m_texts;
    std::vector<int> m_positions;  // offered position of each row
    int m_selected = -1;           // row
    int m_chosen = -1;             // row taken by OK or the microphone
    bool m_permanent = false;
};

// The application's record choice: the dialog over the owner's metrics.
class CKitRecordChoice final : public IRecordChoice {
public:
    using MetricsSource = std::function<const IToolbarMetrics&(HWND owner)>;
    explicit CKitRecordChoice(MetricsSource metrics) : m_metrics(std::move(metrics)) {}
    SRecordChoice Choose(HWND owner, const std::vector<SRecordingStudy>& studies, const std::string& current,
                         bool permanent) override;
    bool Showing() override { return m_running != nullptr; }
    void ConfirmFromMicrophone() override {
        if (m_running) m_running->ConfirmFromMicrophone();
    }
    // The dialog that runs now; null when none.
    CRecordListDialog* Current() const { return m_running; }

private:
    MetricsSource m_metrics;
    CRecordListDialog* m_running = nullptr;
};
