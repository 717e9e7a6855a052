#pragma once
// CQVPanel: the base of every panel a grid cell, a card or a container
// hosts: the container and cell it stands in, maximize and restore, and its
// kind and state text. The layout grid builds its cells and pages on this
// class through the two small interfaces below.
#include <string>
#include <vector>

#include "platform/WindowObject.h"

class CDcvGroup;
class CDcvStudy;
class CQVPanel;

// One series that feeds a panel (a series reference): its description, the
// study's kind (1 primary, 2 another entry, 3 prior, 0 unknown) and number,
// the series' index in the study (-1 unknown; 10000 and more: the stored
// index did not resolve), the series and study when found, how many priors
// short the study list was, and prior rolling's step relative to the current
// study when there is no study.
struct SSourceEntry {
    std::string description;
    int kind = 0;
    int index = -1;
    CDcvGroup* series = nullptr;
    CDcvStudy* study = nullptr;
    int relativeStep = 0;
    int number = 0;
    int shortfall = 0;
    friend bool operator==(const SSourceEntry&, const SSourceEntry&) = default;
};
using SourceList = std::vector<SSourceEntry>;
class CTileView;

// What holds a panel: a grid page, a card container, a calibration
// container.
class IPanelContainer {
public:
    // The host kind the container gives its panels; -1 none.
    virtual int GetDisplayKind() const { return -1; }
    virtual bool IsGridPage() const { return false; }
    virtual int GetMonitorIndex() const { return -1; }
    // A calibration container shows its panel without overlays.
    virtual bool IsCalibrationContainer() const { return false; }
    // Moves the panel over its page (inPage) or into a window over its whole
    // monitor, and back.
    virtual void MaximizePanel(CQVPanel&, bool) {}
    virtual void RestorePanel(CQVPanel&) {}

protected:
    ~IPanelContainer() = default;
};

// The grid cell a panel stands in.
class IPanelCell {
public:
    // The panel of the cell linked on the left (-1) or right (+1); null when
    // none.
    virtual CQVPanel* GetLinkedPanel(int direction) const = 0;
    // A press reached the panel: the cell becomes the active one.
    virtual void OnPanelPressed() {}
    // The cell linked on that side, also when it holds no panel; null when
    // none (or unknown: the walk then goes on through the linked panel).
    virtual const IPanelCell* GetLinkedCell(int direction) const { (void)direction; return nullptr; }
    // The user drags the cell's panel out of it with the mouse (the drag
    // takes the mouse from here on); a copying drag leaves the panel in its
    // cell and puts a copy into the target. True when the drag started.
    virtual bool StartPanelDrag(bool copy) {
        (void)copy;
        return false;
    }

protected:
    ~IPanelCell() = default;
};

class CQVPanel : public CWindowObject {
public:
    CQVPanel() = default;
    ~CQVPanel() override = default;

    virtual void SetContainer(IPanelContainer* container) { m_pContainer = container; }
    IPanelContainer* GetContainer() const { return m_pContainer; }
    virtual void SetCell(IPanelCell* cell) { m_pCell = cell; }
    IPanelCell* GetCell() const { return m_pCell; }

    bool IsPanelMaximized() const { return m_bPanelMaximized; }
    bool IsMaximizedInPage() const { return m_bPanelMaximized && m_bMaximizedInPage; }
    // The base moves the panel through its container.
    virtual void Maximize(bool inPage, CTileView* clicked);
    virtual void Restore();

    virtual std::string GetKindName() const = 0;
    virtual std::string GetStateText() { return {}; }
    // The stack mode (how the panel's series were gathered, 0 one series)
    // and whether the stack holds presentation states too; the series
    // references are rebuilt with the text.
    virtual void SetStackMode(int mode, bool withPS, const std::string& text) {
        m_nStackMode = mode;
        m_bStackWithPS = withPS;
        UpdateSeriesReferences(text);
    }
    virtual void UpdateSeriesReferences(const std::string& text) { (void)text; }
    int GetStackMode() const { return m_nStackMode; }
    bool IsStackWithPS() const { return m_bStackWithPS; }
    SourceList& SeriesReferences() { return m_seriesReferences; }
    const SourceList& SeriesReferences() const { return m_seriesReferences; }
    // What the reader of the panel's state line noted while hanging it.
    std::string m_strHangingNote;
    virtual bool ApplyStateText(const std::string&) { return true; }
    virtual void Refresh(bool updateNow) { (void)updateNow; }
    virtual void InvalidatePanel() {}

protected:
    IPanelContainer* m_pContainer = nullptr;
    IPanelCell* m_pCell = nullptr;
    bool m_bPanelMaximized = false;
    bool m_bMaximizedInPage = false;
    int m_nStackMode = 0;
    bool m_bStackWithPS = false;
    SourceList m_seriesReferences;
};
