#pragma once
// The one guard of the exported functions: no exception crosses into a
// plug-in; a failure is logged with the function's name and answers the
// neutral result.
#include <string>

#include "settings/LogWriter.h"

template <class R, class F>
R PluginApiGuarded(const char* name, R neutral, F&& call) {
    try {
        return call();
    } catch (...) {
        LogPerfEvent((std::string("Plugin API: ") + name + " failed").c_str());
        return neutral;
    }
}
