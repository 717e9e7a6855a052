#pragma once
// The report frame's commands over the current study's report panel:
// "Spell checker" (2000) checks the spelling of the page's report texts.
// It is on while the panel has its checker and this viewer holds the
// report's lock with the rights to send it; greyed otherwise, and left as
// it is while the frame has no panel of the current study.
#include <memory>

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
    // The body of "Spell checker"; true when the check window shows.
    bool SpellCheck();

private:
    ITQCom& m_registry;
    IReportFrameCommandHost& m_host;
    std::unique_ptr<CDisableGUIItem> m_spellHold;
};
