#pragma once
// The drop registry a report panel's page view registers its report-link
// drops with: each registration (copy with Ctrl, move, link) binds the
// view's panel window in the program's drop-target collector to
// "PutReportIntoCell", whose text is the dropped link and whose window is
// the panel, with the archive's report-link check as the format. The
// command itself decides what the panel does with the link: a panel that
// is no grid cell's places nothing and answers 0, so the drag sees no drop.
#include <functional>

#include "platform/web/HtmlView.h"

class IDropDataFormat;
class IDropTargetCollector;
namespace Corvane {
class ICommand;
}

class CReportDropRegistry final : public web::IReportDropRegistry {
public:
    CReportDropRegistry(IDropTargetCollector& collector, std::function<Corvane::ICommand*()> putReportCommand,
                        const IDropDataFormat* format)
        : m_collector(collector), m_command(std::move(putReportCommand)), m_format(format) {}

    // Null (nothing registered) without the command.
    void* RegisterReportDrop(HWND window, web::EReportDrop kind, int keyState, int effect) override;
    void UnregisterReportDrop(HWND window, void* handle) override;

private:
    IDropTargetCollector& m_collector;
    std::function<Corvane::ICommand*()> m_command;
    const IDropDataFormat* m_format;
};
