#pragma once
// The one guard of the exported functions: no exception crosses into a
// plug-in; a failure is logged with the function's name and answers the
// neutral result. And the one copy of a text handed to a plug-in: on the
// host heap, released with QVFree (null when the heap is out).
#include <cstdlib>
#include <cstring>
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

inline char* PluginApiCopyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
