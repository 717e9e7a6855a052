#pragma once
// The hanging protocols in the running viewer: the layout list and rules
// (hanging/), the open document as the layout grid sees it (documents/),
// and the application of a layout to the grid. When a study has loaded,
// ChooseAndApply asks the rules (then the modality's default layout) and
// applies the named layout through CQVApp::SetHangingProtocol.
#include <functional>
#include <memory>
#include <string>

#include "documents/DocumentLayout.h"
#include "hanging/HangingProtocols.h"

class CDicomDoc;
class IMessageBox;
class CGridCollection;
class CMultiDicomDocManager;
class CQVApp;
#include "dicom/SeriesDescriptor.h"

class CProgramHanging {
public:
    explicit CProgramHanging(CMultiDicomDocManager& documents);
    ~CProgramHanging();

    CHangingProtocols& Protocols() { return m_protocols; }
    CDocumentLayout& Layout() { return m_layout; }
    // The one series-description matcher: the layouts' item maps and prior
    // rolling ask it which series fits each stored description.
    CSeriesDescriptor& Matcher() { return *m_matcher; }

    // Hooks the pieces to the application and the grid.
    void Install(CQVApp& app, CGridCollection& collection);
    void Uninstall();
    // The layout the rules or the modality name for the loaded document,
    // applied; false when none was named or it gave the grid no page to
    // place series on (the default hanging then stacks the series).
    bool ChooseAndApply();
    // Hangs the open document as the layout text says (the cells fill
    // through the layout's item map); false when there is no document, and
    // the text is then applied to the grid alone.
    std::function<bool(const std::string& text)> applyLayout;
    // Fills the grid just built with every series of every study, one a
    // cell (the layout's open-all-studies mode, 1-4).
    std::function<void(int mode)> openAllStudies;
    // Closes the windows that work on the grid's tiles (the calibration
    // tools) before a layout replaces them.
    std::function<void()> closeOverGrid;
    // The window the layout dialogs stand over, and their message boxes.
    std::function<HWND()> ownerFrame;
    IMessageBox* box = nullptr;
    // After OK in the settings window: the application re-reads its
    // settings from the tree and the machine's own.
    std::function<void()> rereadSettings;
    // Runs a script item's commands ("Name();") at once.
    std::function<void(const std::string& script)> runSettingsScript;
    // The disc edition reads its own copy of the settings window's definition.
    bool discEdition = false;

    // The settings window, at the page or folder of a "/"-separated start
    // path ("Print", "Images/Export"; empty or naming nothing: the root
    // page), over `owner` (null: the active frame); after OK the
    // application re-reads its settings.
    void OpenSettingsWindow(const std::string& startPath, HWND owner = nullptr);
    // "CreateLayout": the grid's arrangement saved under a name the user
    // gives in the name editor; false when cancelled or not added.
    bool CreateLayout();
    // Adds (or, when the user agrees, replaces) a user layout and stores the
    // list at once; false for an empty name or a refused overwrite.
    bool AddLayout(const std::string& name, const std::vector<std::string>& modalities, const std::string& text);
    // The grid was changed by hand: it names no layout, and the list shows
    // an edited copy of the one it showed.
    void ForgetLayoutName();
    // The page grid was cut anew: learning stops and the grid names no
    // layout; with one grid view (`single`) the list then selects none,
    // with more it shows the edited copy as ForgetLayoutName does.
    void LeaveLayoutForPageGrid(bool single);
    // "ShowHPRuleEditor": the rule list over the application's rules.
    void ShowRulesList();
    // The reset question (744) for a per-modality index (0: every modality
    // only); the rules and clusters it names go. Its answer: 0 all, the
    // index, -1 none.
    int ResetLearnedRules(int modality);
    // The learned rules and clusters of a modality (all for 0) go; both saved.
    void UpdateClusters(int modality);
    // The layout list as the user's value of "HangingProtocol/Layouts",
    // saved and uploaded.
    void StoreLayouts();

    // Learning: a layout the user applies (the drop list, the command,
    // "Create layout") starts a 10 s wait, restarted by the next one; a hand
    // change of the grid cancels it. When the wait ends, or the document
    // closes first, the study is learned for that layout (when
    // "HangingProtocol/HangingProtocolLearning" is 1).
    void StartLearning();
    void CancelLearning();
    void LearnPending();
    bool IsLearningPending() const { return m_learningTimer != 0; }
    const std::string& PendingLayout() const { return m_pendingLayout; }
    static constexpr unsigned kLearningDelayMs = 10000;

private:
    void LogResolution() const;
    void InstallCommand(bool on);
    void InstallListCommands(bool on);

    std::unique_ptr<CSeriesDescriptor> m_matcher;
    CHangingProtocols m_protocols;
    CDocumentLayout m_layout;
    CMultiDicomDocManager& m_documents;
    CQVApp* m_app = nullptr;
    CGridCollection* m_collection = nullptr;
    std::string m_pendingLayout;
    UINT_PTR m_learningTimer = 0;
};
