#pragma once
// "Send Reports and Presentation States": before a document or one of its
// studies closes, every report changed since it was read and every
// presentation state made here and not sent is listed, study by study, with
// what will be done with it (send the report, set its status, clear the
// archive's changed mark, save it locally; send each state, with or without
// a secondary capture). OK carries the choices out, Ignore closes without
// sending anything, Cancel and the close box stop the close.
//
// Collecting the studies changes nothing: a report's changed bits are cut
// only when its choices are applied, and no local copy is deleted, so a
// cancelled window leaves reports and files as they were.
// User-interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "dicom/QVReport.h"

class CDcvStudy;
class CDicomDoc;
class CPSData;
class CTHInfoPanel;
class IMessageBox;
class IThumbnailSource;

// Level (0-5) of a status value: the highest whose threshold it reaches.
int ReportStatusLevel(int status);
// The labels of the six levels.
const char* ReportStatusLevelText(int level);

// What the window needs of the application.
class IReportStateHost {
public:
    virtual ~IReportStateHost() = default;
    virtual CQVReport* ReportOf(CDcvStudy* study) = 0;
    // The signed-in user's rights word (0x100 R, 0x200 T, 0x400).
    virtual uint32_t Rights() = 0;
    virtual SProposedReportStates ProposedStates() = 0;
    // Starts the report's upload (mode 0 the report, 1 its status, 2 the
    // changed mark only) and waits for its end: the report's send state
    // after it (24 when there is no report any more).
    virtual int SendReportAndWait(CDcvStudy& study, int mode) = 0;
    virtual IMessageBox& Box() = 0;
    virtual std::string ApplicationTitle() = 0;
    // A viewer that takes part in a shared session without being its host.
    virtual bool IsSessionGuest() { return false; }
    // The shared session closes the document (a peer closed its study):
    // a report is kept or left, the close cannot be called off.
    virtual bool SessionClosesDocument() { return false; }
    // The blocking progress of a send (0-100); `done` closes it.
    virtual void Progress(int percent, bool done) { (void)percent, (void)done; }
    // Where the states' previews take their pictures (null: no preview).
    virtual IThumbnailSource* Thumbnails() { return nullptr; }
};

// The choices of one report, as first computed and as the user leaves them.
struct SReportInfo {
    int initialSend = 0, initialSetStatus = 0, initialClearChanged = 0;
    int emptyOrNoSendRight = 0;
    int sendReport = 0;
    int saveLocally = 0;
    int setStatus = 0;
    bool clearChangedFlag = false;
    uint32_t changeBits = 0;
    int currentLevel = 0, chosenLevel = 0;
    bool hasChanges = false;
};

class CReportInfo : public SReportInfo {
public:
    CReportInfo(CDcvStudy& study, CQVReport& report, uint32_t rights, const SProposedReportStates& proposed);
    // Reads what the report has to send and the choices it starts with;
    // only the report's status is recomputed, nothing else of it changes.
    void ReadReportState(uint32_t rights, const SProposedReportStates& proposed);
    CDcvStudy& Study() const { return m_study; }
    CQVReport& Report() const { return m_report; }

private:
    CDcvStudy& m_study;
    CQVReport& m_report;
};

// One presentation state's row.
struct CPSInfo {
    CDcvStudy* study = nullptr;
    CPSData* state = nullptr;
    bool send = false;     // from the state's queue flag
    bool capture = false;  // from its secondary-capture flag
    // The state's picture shown beside the row while the pointer rests on
    // its preview button.
    std::unique_ptr<CTHInfoPanel> preview;
};

struct SReportStateStudy {
    std::string title;     // the study's date
    std::string modality;  // its modalities joined with "; "
    CDcvStudy* study = nullptr;
    std::unique_ptr<CReportInfo> report;  // none: the study has no report
    std::vector<CPSInfo> states;
    bool hasSomethingToSend = false;
};

struct SReportStateGroup {
    std::string title;  // the patient's name
    std::vector<std::unique_ptr<SReportStateStudy>> studies;
    bool hasChanges = false;
};

class CReportStateUpdateWnd final : public CQVDialog {
public:
    static constexpr const char* kTitle = "Send Reports and Presentation States";
    static constexpr int kTemplateId = 42950;  // the window's own id
    static constexpr int kIgnore = 5;          // the run's answer for Ignore
    // Control ids: per listed report (its place among the listed ones) and
    // per presentation-state row.
    static constexpr int kFirstSendReport = 1000, kFirstStatusList = 1200, kFirstSetStatus = 1400,
                         kFirstClearChanged = 1600, kFirstCapture = 2000, kFirstSend = 3000, kFirstPreview = 4000;

    CReportStateUpdateWnd(IToolbarMetrics* metrics, HWND parent, IReportStateHost& host, std::string filter);
    ~CReportStateUpdateWnd() override;

    // The document's studies (all, or the one whose list key or study UID
    // is the filter) with what they have to send.
    void CollectStudies(CDicomDoc& document);
    // The same over studies already picked, in their order.
    void CollectStudies(const std::vector<CDcvStudy*>& studies);
    // Carries out every choice: 2 when the user stopped it (the close stops),
    // else 1 or 7. States go only to a document with a server.
    int SendAll(CDicomDoc* document);
    // The reports with nothing to send, once the close goes on: their
    // changed bits cut to what is sendable.
    void ApplyUnlisted();

    const std::vector<std::unique_ptr<SReportStateGroup>>& Groups() const { return m_groups; }
    bool AnyReportChanged() const { return m_anyReportChanged; }
    uint32_t ChangeBits() const { return m_changeBits; }
    bool HasPresentationStates() const { return m_hasStates; }
    // The listed reports and rows, in window order.
    std::vector<CReportInfo*> Reports() const;
    std::vector<CPSInfo*> StateRows() const;
    // The preview of a state row beside its button (on), or none (off).
    // False when nothing is shown: no pictures, no such row, not running.
    bool ShowPreview(size_t row, bool on);
    // The row whose preview shows (-1: none).
    int PreviewRow() const;

    void OnItemHover(const IDescriptionInfo* item, bool useDescription) override;
    void OnItemHoverEnd() override;

protected:
    std::optional<SDialogTemplate> LoadTemplate() override;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    void AddStudy(SReportStateGroup& group, CDcvStudy* study);
    // 1 go on, 7 go on (kept locally or left), 2 stop.
    int ApplyReportInfo(CReportInfo& info);

    IReportStateHost& m_host;
    std::string m_filter;
    std::vector<std::unique_ptr<SReportStateGroup>> m_groups;
    bool m_anyReportChanged = false;
    uint32_t m_changeBits = 0;
    bool m_hasStates = false;
};

// The prompt settings ("Report/ChangePrompt/Text", "…/Status", "…/KI",
// "…/Sound", "…/Radiologist", "…/BiRad" in this order): the change bits the
// reader wants to be asked about; 0x4, 0x100 and 0x200 always ask.
uint32_t ReportPromptMask(const bool prompts[6]);

// The decision of one close, with the page of the current report already
// read back: 2 stops the close, else 1 or 7. The window (drawn with
// `metrics`, which it needs) runs through `ask` (modal, over the owner; not
// without one) when the masked change bits or, with the state
// warning on, the listed states call for it; otherwise what is listed is
// sent without a word.
int DecideClosing(CReportStateUpdateWnd& window, CDicomDoc* document, uint32_t promptMask, bool stateWarning,
                  bool canShow, const std::function<int(CReportStateUpdateWnd&)>& ask);
int CheckReportsBeforeClosing(CDicomDoc& document, const std::string& filter, IReportStateHost& host,
                              uint32_t promptMask, bool stateWarning, IToolbarMetrics* metrics, HWND owner,
                              const std::function<int(CReportStateUpdateWnd&)>& ask);
