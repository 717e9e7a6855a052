#pragma once
// What the study's local report files need of the report layer: the study's
// report (parsed from and written to text, its interpretations with their
// dictation recordings) and the application around it (messages, the
// dictation player, the report panel, peers of a shared session). The report
// layer implements both; without a host the messages go to the log.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDcvImage;
class CDcvStudy;
class IPSFigure;

struct SReportInterpretation {
    int32_t number = 0;
    std::string recordingPath;  // empty when there is no recording
    int type = 0;               // 0 the main report; the others come before (negative) or after it
    std::string state;          // "CREATED", "RECORDED", "TRANSCRIBED", "APPROVED"
};

class IStudyReport {
public:
    virtual ~IStudyReport() = default;
    // 0 on failure.
    virtual int Parse(const std::string& text) = 0;
    virtual int Write(std::string& text) = 0;
    virtual std::vector<SReportInterpretation> Interpretations() = 0;
    // A new path for the recording of an interpretation, and its display name.
    virtual std::string FreshRecordingPath(int32_t number) = 0;
    virtual std::string RecordingDisplayName(int32_t number) = 0;
    virtual void SetRecording(int32_t number, const std::string& path, const std::string& displayName) = 0;
    virtual void SetFileName(const std::string& path) = 0;
    // The changed mask of the report and of every interpretation (511 all, 0 none).
    virtual void SetChanged(uint32_t mask) = 0;
    // Takes the "report read" notification off the screen, if there is one.
    virtual void DropReadNotification() = 0;

    // The report's key images: figures of the study's images held by its
    // interpretations. Attach: true when the report took the figure over.
    virtual bool AttachKeyImage(IPSFigure* figure, int position, int32_t number) {
        (void)figure, (void)position, (void)number;
        return false;
    }
    virtual bool DetachKeyImage(IPSFigure* figure) {
        (void)figure;
        return false;
    }
    virtual bool DetachKeyImagesOfTile(const std::function<bool(const IPSFigure&)>& shows) {
        (void)shows;
        return false;
    }
    virtual IPSFigure* FindKeyImageOfImage(const CDcvImage* image) const {
        (void)image;
        return nullptr;
    }
    // The study lets go of its images: the key images go first.
    virtual void ReleaseKeyImages() {}
};

class IStudyReportHost {
public:
    virtual ~IStudyReportHost() = default;
    // The application's message box (error icon).
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual std::string ApplicationTitle() = 0;
    // The report panel's page fields into the report (not while following
    // a shared session).
    virtual void CopyPanelFields(CDcvStudy& study) = 0;
    virtual void RefreshPanel(CDcvStudy& study) = 0;
    // Stops the dictation player when it plays this interpretation of the study.
    virtual void StopPlayer(CDcvStudy& study, int32_t interpretation) = 0;
    virtual void ReportChanged(CDcvStudy& study) = 0;
    virtual void UpdateReportCommandStates() = 0;
    // "This report belongs to another study.\nLoad it anyway?": true for Yes.
    virtual bool AskLoadOtherStudy() { return false; }
    // "The locally saved report is obsolete".
    virtual void ShowObsoleteLocalReport() {}
};

// Not owned; null: messages to the log, nothing else.
void SetStudyReportHost(IStudyReportHost* host);
IStudyReportHost* GetStudyReportHost();
