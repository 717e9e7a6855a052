/* A plug-in written in C against the exported header: it names itself,
   makes a message window when it starts and, for command 1, a view in the
   container the viewer gives it; its view counts the messages it handles.
   What it saw is read through QVCPluginTestReport. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pluginhost/api/QVPluginApi.h"

#define PLUGIN_EXPORT __attribute__((visibility("default")))

static char g_report[512];
static HWND g_messages;
static HWND g_view;
static int g_sized;

static void Note(const char* text) {
    const size_t used = strlen(g_report);
    if (used + strlen(text) + 1 < sizeof g_report) strcat(g_report, text);
}

static LRESULT ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPluginMsgCommand && wParam) {
        SPluginCommandRequest* request = (SPluginCommandRequest*)wParam;
        char text[64];
        snprintf(text, sizeof text, "command %d;", (int)request->command);
        Note(text);
        return 0;
    }
    return QVWindowDefault(window, message, wParam, lParam);
}

static LRESULT MessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return QVWindowDefault(window, message, wParam, lParam);
}

PLUGIN_EXPORT const char* QVPluginGetHumanName(void) { return "C test plug-in (Debug)"; }
PLUGIN_EXPORT const char* QVPluginGetUniquePluginID(void) { return "qvtest-c (Debug)"; }

PLUGIN_EXPORT void QVPluginInitialize(void) {
    Note("initialize;");
    if (QVWindowRegisterClass("QVCTestMessages", MessageProc) && QVWindowRegisterClass("QVCTestView", ViewProc))
        Note("classes;");
    g_messages = QVWindowCreate("QVCTestMessages", NULL, 0, 0, 0, 0, 0);
    if (g_messages) Note("messages;");
    QVAddMenu("qvtest-c (Debug)", 0, "Plugins\\C view", 1, 0);
}

PLUGIN_EXPORT void QVPluginDelete(void) {
    if (g_messages) QVWindowDestroy(g_messages);
    g_messages = NULL;
    /* The classes name functions of this library, which goes now. */
    QVWindowUnregisterClass("QVCTestMessages");
    QVWindowUnregisterClass("QVCTestView");
}

PLUGIN_EXPORT HWND QVPluginGetGlobalMessageWindow(void) { return g_messages; }

PLUGIN_EXPORT HWND QVPluginCreatePluginWindow(int command, HWND parent) {
    int width = 0, height = 0;
    char text[96];
    if (command != 1 || !QVWindowClientSize(parent, &width, &height)) return NULL;
    g_view = QVWindowCreate("QVCTestView", parent, 0, 0, width, height, 1);
    g_sized = QVWindowClientSize(g_view, &width, &height);
    snprintf(text, sizeof text, "view %dx%d scale=%.2f;", g_sized ? width : -1, g_sized ? height : -1,
             (double)QVGetUIScale(g_view));
    Note(text);
    return g_view;
}

PLUGIN_EXPORT HWND QVPluginCreatePluginWindowState(const char* state, HWND parent) {
    (void)state;
    return QVPluginCreatePluginWindow(1, parent);
}

PLUGIN_EXPORT void QVPluginFree(void* block) { free(block); }

PLUGIN_EXPORT const char* QVCPluginTestReport(void) { return g_report; }
