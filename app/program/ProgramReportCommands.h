#pragma once
// The report commands' side in the running viewer: the report panel of the
// current study, asked through the frames' report panels.

#include <functional>
#include <string>

#include "commands/ReportCommands.h"

class IReportPanel;

class CProgramReportCommands final : public IReportCommandServices {
public:
    bool SetCurrentReportState(int32_t state) override;
    bool FocusCurrentReportField(EReportField field) override;
    std::string CurrentReportFocusedField() override;
    bool RunCurrentReportTextCommand(const std::string& field, const std::string& format) override;
    bool JumpInCurrentReportField(bool toEnd) override;

    // The report panel of the current study (null: none).
    std::function<IReportPanel*()> currentPanel;

private:
    IReportPanel* Panel() const { return currentPanel ? currentPanel() : nullptr; }
};

// The name a report panel's page gives the field.
const char* ReportFieldName(EReportField field);
