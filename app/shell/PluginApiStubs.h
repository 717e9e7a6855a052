#pragma once
// Exports of the plug-in API that the host accepts but that do no work, and
// the folder that downloaded plug-ins, tools and the upgrade program go to.

#include <filesystem>

extern "C" {
// No message is translated: always 0.
int QVTranslateMessage(const void* message);
// A place needs no release.
void QVReleasePlace(void* place);
// The zoom of an image panel is not changed here.
void QVImagePanelSetZoomFactor(void* panel, double zoom);
}
// No clone is made; the output is set to null so a caller never reads an
// uninitialised pointer. C++ linkage, as plug-ins bind its decorated name.
void QVNewFileCloneElement(void* element, void*& clone);

// "plugins" in the user's data folder: the program's own folder is not
// writable once installed.
std::filesystem::path PluginsFolder();
