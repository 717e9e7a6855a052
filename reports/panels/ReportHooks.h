#pragma once
// What the report record tells the report panels and the dictation
// recorder (IReportHooks), once the report panels exist: the recorder
// follows the current report study's current interpretation and records new
// dictations in GSM; the panel that shows a report shows its status, takes
// its page content and places its carets.
#include <functional>
#include <thread>

#include "dicom/QVReport.h"

class CAudioControl;
class CDcvStudy;
class CReportPanel;

class CReportPanelHooks final : public IReportHooks {
public:
    // The application's current report study (null: none).
    std::function<CDcvStudy*()> currentStudy;
    // The panel that shows the study (null: none).
    std::function<CReportPanel*(CDcvStudy*)> panelOf;
    // The dictation recorder (null: none made).
    std::function<CAudioControl*()> recorder;
    // The viewer works as a dictation or transcription station (null: never).
    std::function<bool()> reportOnlyStation;
    // A shared session's peers take the report's changed bits (sent: the
    // changed-since-sent ones) and its upload replies (null: no session).
    std::function<void(CQVReport&, bool sent)> changedForPeers;
    std::function<void(CQVReport&, std::string_view reply)> replyForPeers;

    bool IsCurrentReportStudy(const CQVReport& report) override;
    void BindDictationPlayer(CQVReport& report) override;
    // The recorder lets go of a dictation the report is about to write (the
    // read of its record) and takes it up again afterwards, so the file it
    // holds is the one written.
    bool ReleaseDictationFile(CQVReport& report, int32_t number) override;
    void RebindDictationFile(CQVReport& report) override;
    SWaveFormat RecordingFormat() override;
    void SetEntryStatus(CQVReport& report, int32_t number, int stateIndex) override;
    void WriteStatusField(CQVReport& report, int statusValue) override;
    void ApplyPageContent(CQVReport& report) override;
    void PlaceCarets(CQVReport& report) override;
    bool SendsFigureTexts() override { return !reportOnlyStation || !reportOnlyStation(); }
    // Key images attached, detached or rebuilt change the bits: the panel's
    // key-image strip follows once the report's work is done.
    void ChangedBitsChanged(CQVReport& report, bool sent) override;
    void RefreshPanels(CQVReport& report) override;
    // From any thread (an upload's reply).
    void ForwardInterpretationReply(CQVReport& report, std::string_view reply) override;
    void KeyImageLeaving(CQVReport& report, const IPSFigure& figure) override;

private:
    CReportPanel* PanelOf(const CQVReport& report);
    // The panels are the user-interface thread's; the transfers change bits
    // on their own threads, where no panel is looked at.
    std::thread::id m_uiThread = std::this_thread::get_id();
};
