#pragma once
// The report and transcribe panels on the frame side: each card frame that
// holds them keeps a container and its panels, one of them current. The
// panels themselves (the report pages, dictation, the report record) are
// made by the reports subsystem through IReportPanelFactory.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "widgets/TabSheet.h"

class CDcvStudy;
class CPanelFrames;
struct SCardFrame;

// One panel as the frames see it. Its study's report entries feed the panel's
// version strip (CSubSheet); until the reports subsystem supplies panels with
// reports, a panel answers that its study has none.
class IReportPanel : public IReportEntries {
public:
    virtual ~IReportPanel() = default;
    virtual HWND Window() const = 0;
    // The study it shows; null for the transcribe frame's first panel.
    virtual CDcvStudy* Study() const = 0;
    // Told when another panel of its frame becomes current, and when it is.
    virtual void SetCurrent(bool current) = 0;
    // The report record's text as this panel writes it.
    virtual std::string ConvertReportText(const std::string& text) = 0;
    // The name of the page field that has the focus (empty: none).
    virtual std::string FocusedFieldName() { return {}; }
    // The window the panel shows its page in, which dictation types into
    // (null: the panel does not say; its page window is looked for).
    virtual HWND PageWindow() const { return nullptr; }
    // Shows its study's report again: `word` says what to refresh, `reload`
    // reads the report again. Until the reports subsystem makes panels with
    // reports, a panel has nothing to refresh.
    virtual void Refresh(int word, bool reload, bool third) { (void)word, (void)reload, (void)third; }
    // Lays out its page, its tab strip and its key images in its window.
    virtual void Layout() {}
    // The page fields and the report record exchange what `mask` names.
    virtual void FillFromReport(uint32_t mask) { (void)mask; }
    // The report record's two flag words; false without a report.
    virtual bool GetReportFlags(uint32_t& first, uint32_t& second) { return (void)first, (void)second, false; }
    virtual void SetReportFlags(uint32_t first, uint32_t second) { (void)first, (void)second; }
    // What the report commands ask of the panel's page; a panel without
    // report fields does nothing. The state code and the names come checked
    // by the commands and reach the page as values.
    virtual void SetReportState(int32_t state, CDcvStudy* study) { (void)state, (void)study; }
    virtual void FocusField(const std::string& name) { (void)name; }
    virtual void RunTextCommand(const std::string& field, const std::string& command) { (void)field, (void)command; }
    virtual void JumpToFieldStart() {}
    virtual void JumpToFieldEnd() {}
    // Text the speech engine put into the focused field is worked over by
    // the page ("postProcessPaste" with an empty argument).
    virtual void PostProcessPaste() {}
    // A function of the page by name, without an argument (its text answer
    // in `out`) or with one text; false when the page could not take it.
    virtual bool CallPageScript(const std::string& name, std::string& out) { return (void)name, (void)out, false; }
    virtual bool CallPageScriptWithText(const std::string& name, const std::string& text) {
        return (void)name, (void)text, false;
    }

    // ---- the report page of a shared reading session
    // A peer's report record reaches this panel in steps: the page goes to
    // `path` under `base` with this viewer's session, and `loaded` runs once
    // the page completed loading; false when no page goes (the caller goes
    // on without it, as for a panel without a page).
    virtual bool NavigateWithSession(const std::string& base, const std::string& path, std::function<void()> loaded) {
        return (void)base, (void)path, (void)loaded, false;
    }
    // The page's whole content ("getAllContent"); empty without a page.
    virtual std::string GetReportPageContent() { return {}; }
    // `values` go to the page's "setInputValues" as its argument, and the
    // page fields are read back into the report.
    virtual void ApplyPageContent(const std::string& values) { (void)values; }
    // The page's input fields that `mask` names go into the report.
    virtual void CopyPageToReport(uint32_t mask) { (void)mask; }
    // The page's sub page by index; the index shown now (0 without pages).
    virtual void SelectSubPage(int index) { (void)index; }
    virtual int SubPageIndex() { return 0; }

    // IReportEntries: no report yet.
    bool HasReport() override { return false; }
    int EntryCount() override { return 0; }
    void SetCurrentEntry(int entry) override { (void)entry; }
    bool WebPageReady() override { return false; }
    void ShowTabPage(int tab) override { (void)tab; }
};

// Panel kinds, as the frames number them.
enum class EReportPanelKind : int { kReport = 5, kTranscribe = 7 };
constexpr int kCardContainerId = 59456, kReportPanelId = 59460, kTranscribePanelId = 59461;
// The class of a report page's document window, which dictation types into.
constexpr const char* kReportPageWindowClass = "Internet Explorer_Server";

class IReportPanelFactory {
public:
    virtual ~IReportPanelFactory() = default;
    // The container child of a report or transcribe frame; null on failure.
    virtual HWND CreateContainer(HWND frame) = 0;
    // A panel child of `frame` (id kReportPanelId or kTranscribePanelId)
    // that has opened `study` (may be null) and laid itself out; null on
    // failure.
    virtual std::unique_ptr<IReportPanel> CreatePanel(EReportPanelKind kind, HWND frame, HWND container,
                                                      CDcvStudy* study) = 0;
    // The study's report is read, with the lock name given.
    virtual void LoadReport(CDcvStudy* study, const std::string& lockName) = 0;
};

// The viewer's state the panels depend on; each default is a viewer
// without reports.
class IReportPanelHooks {
public:
    virtual ~IReportPanelHooks() = default;
    virtual bool IsDictationMode() { return false; }
    virtual bool IsTranscriptionMode() { return false; }
    virtual int InputTarget() { return 0; }
    virtual CDcvStudy* CurrentStudy() { return nullptr; }
    virtual void Log(const std::string& text) { (void)text; }
};

class CReportPanels {
public:
    CReportPanels(CPanelFrames& frames, IReportPanelFactory* factory = nullptr, IReportPanelHooks* hooks = nullptr);
    ~CReportPanels();
    CReportPanels(const CReportPanels&) = delete;
    CReportPanels& operator=(const CReportPanels&) = delete;

    void SetFactory(IReportPanelFactory* factory) { m_factory = factory; }
    void SetHooks(IReportPanelHooks* hooks) { m_hooks = hooks ? hooks : &m_noHooks; }

    // After the card frames were made: containers in the report and
    // transcribe frames, and the transcribe frame's first panel, without a
    // study. A transcribe frame whose panel fails keeps no container.
    void AttachToFrames();
    // Before the card frames go.
    void Clear();
    // The document's studies go: the panels that show a study close (the
    // transcribe frame's first panel, which shows none, stays).
    void ClearStudyPanels(bool transcribe);
    // One study of the document closes: its panels in both frames close
    // before the study goes (a panel reads its study when a message
    // posted earlier arrives).
    void CloseStudyPanels(const CDcvStudy* study);

    // A newly opened study gets its panel: none in dictation mode, in the
    // transcribe frame in transcription mode, else in the report frame.
    IReportPanel* CreateReportPanelForStudy(CDcvStudy* study);
    IReportPanel* CreateReportPanel(CDcvStudy* study);
    IReportPanel* CreateTranscribePanel(CDcvStudy* study);

    // The study's panel: in the transcribe frame while the transcription
    // target has the input, else in the report frame.
    IReportPanel* FindReportPanel(const CDcvStudy* study);
    IReportPanel* FindCurrentReportPanel();
    IReportPanel* FindCurrentTranscribePanel();
    std::string ConvertReportText(const std::string& text);
    // Shows or hides the card frame that holds the panel; false when its
    // parent is no card frame.
    bool ShowCardFrameOfPanel(IReportPanel* panel, bool show);

    HWND ReportContainer() const { return m_report.container; }
    HWND TranscribeContainer() const { return m_transcribe.container; }
    IReportPanel* CurrentPanel(bool transcribe) const { return (transcribe ? m_transcribe : m_report).current; }
    size_t PanelCount(bool transcribe) const { return (transcribe ? m_transcribe : m_report).panels.size(); }
    // A frame's panels, oldest first.
    std::vector<IReportPanel*> Panels(bool transcribe) const;
    // The frame shows `panel` (one of its own) and hides the one it showed.
    void ShowPanel(bool transcribe, IReportPanel* panel);

private:
    struct SHolder {
        HWND container = nullptr;
        std::vector<std::unique_ptr<IReportPanel>> panels;
        IReportPanel* current = nullptr;
    };
    IReportPanel* AddPanel(SHolder& holder, const SCardFrame& frame, EReportPanelKind kind, CDcvStudy* study);
    static IReportPanel* Find(const SHolder& holder, const CDcvStudy* study);

    CPanelFrames& m_frames;
    IReportPanelFactory* m_factory;
    IReportPanelHooks m_noHooks;
    IReportPanelHooks* m_hooks;
    SHolder m_report, m_transcribe;
};
