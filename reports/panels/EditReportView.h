#pragma once
// The web view of the report panel that a report page in a grid cell holds:
// made for that panel's page bridge, it becomes the bridge's view at once.
// It answers the page's context-menu request as any view does (a cell has
// no frame with a context toolbar of its own).
#include "platform/web/HtmlView.h"
#include "platform/web/PageBridge.h"

class CEditReportHTML final : public web::CMyHtmlView {
public:
    CEditReportHTML(web::CJavaPanel& bridge, SSetup setup) : CMyHtmlView(std::move(setup)) {
        if (Exists()) bridge.SetView(this);
    }
};
