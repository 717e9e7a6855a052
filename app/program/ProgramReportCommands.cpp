/*
 * Forwards each report command to the panel that currentPanel returns at that moment, keeping no
 * panel between calls. Without a panel the commands return false and the query for the focused
 * field returns an empty string. True means that the call was passed on, not that the panel
 * changed something.
 */
#include "app/program/ProgramReportCommands.h"

#include "app/frames/ReportPanels.h"

const char* ReportFieldName(EReportField field) {
    switch (field) {
        case EReportField::kNotes: return "Notes";
        case EReportField::kAddendum: return "Addendum";
        case EReportField::kObservation: return "Observation";
        case EReportField::kImpression: return "Impression";
    }
    // Reached by a value outside the cases above; the empty name is then passed on to FocusField
    // as it is.
    return "";
}

bool CProgramReportCommands::SetCurrentReportState(int32_t state) {
    IReportPanel* panel = Panel();
    if (!panel) return false;
    // State and study go to the same panel, so the state is set for the study which that panel
    // shows.
    panel->SetReportState(state, panel->Study());
    return true;
}

bool CProgramReportCommands::FocusCurrentReportField(EReportField field) {
    IReportPanel* panel = Panel();
    if (!panel) return false;
    panel->FocusField(ReportFieldName(field));
    return true;
}

std::string CProgramReportCommands::CurrentReportFocusedField() {
    IReportPanel* panel = Panel();
    return panel ? panel->FocusedFieldName() : std::string();
}

bool CProgramReportCommands::RunCurrentReportTextCommand(const std::string& field, const std::string& format) {
    IReportPanel* panel = Panel();
    if (!panel) return false;
    panel->RunTextCommand(field, format);
    return true;
}

bool CProgramReportCommands::JumpInCurrentReportField(bool toEnd) {
    IReportPanel* panel = Panel();
    if (!panel) return false;
    if (toEnd) panel->JumpToFieldEnd();
    else panel->JumpToFieldStart();
    return true;
}
