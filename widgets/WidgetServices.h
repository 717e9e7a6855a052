#pragma once
// What the widget kit asks of the application and of later subsystems:
// redraw batches, the cursor table, a few settings, the study texts of the
// scroll bar segments. The application installs its implementation at start;
// without one the kit runs on the defaults below (no batches, arrow cursor,
// tips off, segments without text).

#include <string>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class IToolbarMetrics;

class IWidgetServices {
public:
    virtual ~IWidgetServices() = default;
    // True while the window belongs to a batch of updates: repaints wait for
    // the batch's end.
    virtual bool IsWindowInBatchUpdate(HWND) { return false; }
    // Shows entry `index` of the application's cursor table.
    virtual void SetCursorEntry(int) {}
    // "Frame/Thumbnail/ScrollbarTip".
    virtual bool ShowsScrollbarTip() { return false; }
    // The colour-set entry of a study's list position (entry 2 without one).
    virtual int GetStudyColorEntry(CDcvStudy*) { return 2; }
    // The study's text lines laid out for a width in pixels; empty without a
    // template.
    virtual std::vector<std::string> LayoutStudyText(CDcvStudy*, int /*width*/, const IToolbarMetrics&) { return {}; }
};

// Null restores the defaults. Not owned.
void SetWidgetServices(IWidgetServices* services);
IWidgetServices& WidgetServices();
