#pragma once
// Small services around the current document that commands, messages and
// the report pages call: the n-th study and its name, a report lock's owner
// text, reloading the current study from the server, a launch text the
// server sent back, and the image calibration dialog's outcome. The
// document layer answers through IDocumentShortcutHost.

#include <string>
#include <vector>

class CDcvStudy;

// The server the viewer is connected to.
struct SConnectedServer {
    std::string scheme, host;
    int port = 0;
    std::string path, user;
};

class IDocumentShortcutHost {
public:
    virtual ~IDocumentShortcutHost() = default;
    // The current document's studies, in its order (none without a document).
    virtual std::vector<CDcvStudy*> CurrentDocumentStudies() = 0;
    virtual std::u16string StudyName(CDcvStudy* study) = 0;
    virtual std::string StudyUid(CDcvStudy* study) = 0;
    // The lock state text of the study's report ("locked" when this viewer
    // holds the lock).
    virtual std::string ReportLockState(CDcvStudy* study) = 0;
    virtual void SetReportLockOwnerText(CDcvStudy* study, const std::string& text) = 0;
    virtual SConnectedServer ConnectedServer() = 0;
    virtual void StopRecording() = 0;
    // A new document in the document manager; its id.
    virtual int CreateDocument() = 0;
    // The refresh pump of the new document replaces the kept document pump.
    virtual void StartRefreshPump(int document, bool open, const SConnectedServer& server) = 0;
    virtual void CloseCurrentDocument() = 0;
    // A DDE execute string, run while the "processing" flag is set.
    virtual void RunDdeCommand(const std::string& command) = 0;
    // The view's calibration dialog; its result command.
    virtual int RunCalibrationDialog(void* view) = 0;
    virtual void SetInteractionMode(int mode) = 0;
    virtual void SetMouseToolMode(int mode) = 0;
};

// Results of the calibration dialog that leave the user calibrating.
constexpr int kCalibrationAddOrChange = 3643, kCalibrationClear = 3644;
constexpr int kInteractionCalibration = 14;

class CDocumentShortcuts {
public:
    explicit CDocumentShortcuts(IDocumentShortcutHost& host) : m_host(host) {}

    // Null for an index outside the current document's studies.
    CDcvStudy* GetCurrentDocStudy(int index);
    // The study's name, or "<empty>" when there is none.
    std::u16string GetCurrentDocStudyName(int index);
    // The first study of that UID whose report this viewer holds locked
    // takes the lock owner's text.
    void SetLockedReportText(const std::string& uid, const std::string& text);
    // Only while connected to a server: a new document is refreshed from
    // it and the current one closes.
    bool ReloadCurrentStudy(bool open);
    // The launch text the server sent for a refresh (message 40973): opened
    // at once, or kept until asked for.
    void OnRefreshedLaunchText(bool open, const std::string& text);
    void RunImageCalibration(void* view);

    const std::string& RefreshedLaunchText() const { return m_refreshedText; }
    bool RefreshedLaunchTextPending() const { return m_refreshedPending; }
    void SetRefreshedLaunchTextPending() { m_refreshedPending = true; }

private:
    IDocumentShortcutHost& m_host;
    std::string m_refreshedText;
    bool m_refreshedPending = false;
};
