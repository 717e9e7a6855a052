#pragma once
// The report frame's commands over the current study's report panel:
// "Spell checker" (2000) checks the spelling of the page's report texts.
// It is on while the panel has its checker and this viewer holds the
// report's lock with the rights to send it; greyed otherwise, and left as
// it is while the frame has no panel of the current study.
// "Select all" (32962) selects the text of the page's focused field; on
// while that field lies on the tab shown and holds text not all selected.
// "Print" (33061) opens the print dialog over the page; "Send and print"
// (33062) sends the report first (what the page holds goes with it). Both
// stay greyed where no print dialog can run (no page shown, no display or
// web engine) or while one is open; "Send and print" also while the report
// cannot be sent or has nothing unsent. The page is asked for the states of
// Select all and "Send and print" when a menu holding them opens, not at
// every state update.
#include <cstdint>
#include <memory>
#include <vector>

class CDisableGUIItem;
class CReportPanel;
class IToolbarMetrics;
class ITQCom;

class IReportFrameCommandHost {
public:
    virtual ~IReportFrameCommandHost() = default;
    // The report frame's panel of the current report study (null: none).
    virtual CReportPanel* CurrentReportPanel() = 0;
    // The shared session's control (asked for when another viewer has it).
    virtual bool CheckCollaborationControl() = 0;
    // The metrics the report frame sizes itself by.
    virtual IToolbarMetrics* ReportFrameMetrics() = 0;
    // Sends the current study's report with what its page holds, as
    // "Upload report" does; false when nothing was sent.
    virtual bool SendCurrentReport() = 0;
};

class CReportFrameCommands {
public:
    // Gives the commands their bodies; greyed until UpdateStates says otherwise.
    CReportFrameCommands(ITQCom& registry, IReportFrameCommandHost& host);
    // Takes the bodies away again.
    ~CReportFrameCommands();
    CReportFrameCommands(const CReportFrameCommands&) = delete;
    CReportFrameCommands& operator=(const CReportFrameCommands&) = delete;

    // The commands' states after a change of the current study, its report or its lock.
    void UpdateStates();
    // A menu with these entries opens: the states that need the page.
    void OnMenuOpening(const std::vector<int32_t>& ids);
    // The body of "Spell checker"; true when the check window shows.
    bool SpellCheck();
    // The bodies of "Print" and "Send and print"; true when the dialog opens.
    bool Print(bool sendFirst);
    // The body of "Select all"; true when the page was asked to select.
    bool SelectAll();

private:
    void Hold(int32_t id, std::unique_ptr<CDisableGUIItem>& hold);
    void UpdatePrintStates(CReportPanel* panel, bool pageRead);

    ITQCom& m_registry;
    IReportFrameCommandHost& m_host;
    std::unique_ptr<CDisableGUIItem> m_spellHold, m_selectAllHold, m_printHold, m_sendPrintHold;
};
