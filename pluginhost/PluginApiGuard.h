#pragma once
// The one guard of the exported functions: no exception crosses into a
// plug-in, a call from another thread than the user-interface thread does
// nothing; a failure is logged with the function's name and answers the
// neutral result. And the one copy of a text handed to a plug-in: on the
// host heap, released with QVFree (null when the heap is out).
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/LogWriter.h"

// Whether the caller runs on the user-interface thread (the one the plug-in
// list was installed on); false names the function in the log, once.
bool PluginApiOnUiThread(const char* name);

template <class R, class F>
R PluginApiGuarded(const char* name, R neutral, F&& call) {
    // The exports read and change user-interface state: from another
    // thread they answer neutrally.
    if (!PluginApiOnUiThread(name)) return neutral;
    try {
        return call();
    } catch (...) {
        LogPerfEvent((std::string("Plugin API: ") + name + " failed").c_str());
        return neutral;
    }
}

// The same for the exports that serve every thread (the renderers, the
// tasks): no exception crosses, the thread is not asked.
template <class R, class F>
R PluginApiGuardedAnyThread(const char* name, R neutral, F&& call) {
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
