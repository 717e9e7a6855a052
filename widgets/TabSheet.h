#pragma once
// The two strips of tabs above a report page: the study strip (CTabSheet),
// one tab per study of the current document, and the version strip
// (CSubSheet), one tab per entry of a study's report, newest first. Neither
// is a window: each owns a CTabControl, fills and colours it from the kit's
// colours and turns a pick into its action (the study becomes current, the
// report entry is shown). The tabs map to studies through the sheet's own
// list, never by document index: a study without title or UID has no tab, so
// the indices differ.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "widgets/TabControl.h"

class CDcvStudy;
class IToolbarMetrics;
class CTabSheet;

// The current document's studies as the study strip sees them, and what a
// pick does; the application implements it.
class ITabSheetHost {
public:
    virtual ~ITabSheetHost() = default;
    virtual int StudyCount() = 0;
    // Null when the document has no study at that index.
    virtual CDcvStudy* StudyAt(int index) = 0;
    // The study's display title; may be empty.
    virtual std::string StudyTitle(CDcvStudy* study) = 0;
    virtual std::string StudyUid(CDcvStudy* study) = 0;
    virtual CDcvStudy* FindOpenStudy(const std::string& uid) = 0;
    virtual CDcvStudy* CurrentStudy() = 0;
    // The user picked a study's tab: the application makes it current.
    virtual void OnStudyTabPicked(CTabSheet& sheet, CDcvStudy* study) = 0;
    // The tabs were checked against the document (`changed`: rebuilt).
    virtual void OnStudyTabsSynced(CTabSheet& sheet, bool changed) { (void)sheet, (void)changed; }
    // The metrics of the parent's frame; null when it has none.
    virtual const IToolbarMetrics* FrameMetrics() { return nullptr; }
    // The parent's content follows the page rectangle.
    virtual void PageMoved(const RECT& page) { (void)page; }
};

// A shared reading's report-panel outlet: the peers hear of the index of
// the report tab this viewer picked. The collaboration subsystem implements it.
class IReportTabOutlet {
public:
    virtual ~IReportTabOutlet() = default;
    virtual void SendReportTab(int index) = 0;
};

class CTabSheet final : public ITabCallback {
public:
    static constexpr int kStudyTabId = 1;
    // The strip's height without metrics.
    static constexpr int kDefaultStripHeight = 28;
    // The widest a study tab grows (layout units of the strip), so that
    // several studies share a narrow frame.
    static constexpr int kStudyTabMaxWidth = 220;

    explicit CTabSheet(ITabSheetHost& host);
    ~CTabSheet() override;
    CTabSheet(const CTabSheet&) = delete;
    CTabSheet& operator=(const CTabSheet&) = delete;

    // Makes the strip, a child of `parent`, and lays it out.
    bool Create(HWND parent);
    // Null while no shared reading runs.
    void SetOutlet(IReportTabOutlet* outlet) { m_outlet = outlet; }
    void ApplyColors(const IToolbarMetrics& metrics);
    // Appends the tab of an open study of the current document; false when
    // the document does not hold it or it has nothing to show.
    bool AddStudyTab(const std::string& uid);
    // The document's studies may have changed: rebuilds the tabs when they
    // differ from the first n studies, then selects the current study's tab.
    void SyncTabs(int n);
    // Silent: the strip's highlight stays where it is.
    void SelectTab(int index, bool silent);
    // The strip across the top of `area` (the parent's client area when
    // empty), the page below it.
    void RecalcLayout(const RECT* area = nullptr);

    int CurrentTab() const { return m_current; }
    // The study of a tab index; null outside the list.
    CDcvStudy* StudyOfTab(int index) const;
    const std::vector<CDcvStudy*>& Studies() const { return m_studies; }
    const RECT& PageRect() const { return m_page; }
    CTabControl* Strip() const { return m_strip.get(); }
    HWND StripWindow() const;
    // How many times the tabs were rebuilt.
    int Rebuilds() const { return m_rebuilds; }

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

private:
    std::string LabelOf(CDcvStudy* study);

    ITabSheetHost& m_host;
    IReportTabOutlet* m_outlet = nullptr;
    std::vector<CDcvStudy*> m_studies;
    int m_current = -1;
    RECT m_page{};
    HWND m_parent = nullptr;
    std::unique_ptr<CTabControl> m_strip;
    // The strip's own selections while the sheet fills or highlights it are
    // no picks of the user.
    bool m_quiet = false;
    int m_rebuilds = 0;
};

// The entries of one study's report as the version strip sees them; the
// report panel implements it.
class IReportEntries {
public:
    virtual ~IReportEntries() = default;
    // False while the panel's study has no report.
    virtual bool HasReport() = 0;
    virtual int EntryCount() = 0;
    // Also makes the report's study the current study.
    virtual void SetCurrentEntry(int entry) = 0;
    // An embedded web page that is ready shows the entry itself; otherwise
    // the panel shows the page of the tab.
    virtual bool WebPageReady() = 0;
    virtual void ShowTabPage(int tab) = 0;
};

class CSubSheet final : public ITabCallback {
public:
    static constexpr int kVersionTabId = 2;

    explicit CSubSheet(IReportEntries& entries);
    ~CSubSheet() override;
    CSubSheet(const CSubSheet&) = delete;
    CSubSheet& operator=(const CSubSheet&) = delete;

    bool Create(HWND parent, const RECT& rect);
    void ApplyColors(const IToolbarMetrics& metrics);
    // One tab per entry, newest first.
    void AddTab(const std::string& label);
    // A tab "<empty>", highlighted, and the selection applied.
    void AddEmptyTab();
    void SelectTab(int index);
    // Shows the strip and applies the selection.
    void Show();
    // The selected tab's entry becomes the report's current entry.
    void ApplySelection();

    int CurrentTab() const { return m_current; }
    CTabControl* Strip() const { return m_strip.get(); }
    const std::vector<std::string>& Labels() const { return m_labels; }

    // ITabCallback
    bool OnTabSelect(int id, TabPosition tab) override;
    void OnTabDeselect(int, TabPosition) override {}
    void OnTabRemoved(int, TabPosition) override {}
    void OnTabMoved(int, TabPosition, int) override {}

private:
    std::vector<std::string> m_labels;
    IReportEntries& m_entries;
    std::unique_ptr<CTabControl> m_strip;
    int m_current = 0;
    bool m_quiet = false;
};

// The strips' colours, indexed as CTabControl's, from the kit's colours.
struct STabSheetColors {
    gfx::Color colors[CTabControl::kColorCount];
};
STabSheetColors StudyStripColors(const IToolbarMetrics& metrics);
STabSheetColors VersionStripColors(const IToolbarMetrics& metrics);
