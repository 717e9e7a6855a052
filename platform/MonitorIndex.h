#pragma once
// A monitor handle as the position of its monitor in GetMonitors()
// (platform/Display.h), the index the settings and the frames use.
#include "platform/Types.h"

// -1 for a handle of none of them (or null).
int GetMonitorIndex(HMONITOR monitor);
