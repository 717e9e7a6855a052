/*
 * Keeps the plug-in entry points linkable while ignoring their input, and composes the plug-in
 * folder's path without creating it.
 */
#include "app/shell/PluginApiStubs.h"

#include "platform/Folders.h"

extern "C" {
int QVTranslateMessage(const void*) { return 0; }
void QVReleasePlace(void*) {}
void QVImagePanelSetZoomFactor(void*, double) {}
}

void QVNewFileCloneElement(void*, void*& clone) { clone = nullptr; }

std::filesystem::path PluginsFolder() { return folders::DataFolder() / "plugins"; }
