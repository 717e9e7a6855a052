/*
 * Hands out the installed services, or a default instance while none is installed.
 */
#include "widgets/WidgetServices.h"

namespace {
IWidgetServices g_defaults;
IWidgetServices* g_services = nullptr;
}  // namespace

void SetWidgetServices(IWidgetServices* services) { g_services = services; }
IWidgetServices& WidgetServices() { return g_services ? *g_services : g_defaults; }
