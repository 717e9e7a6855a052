#pragma once
// Opening a document with the desktop's own program for its type, in place
// of the shell's "open" verb: "xdg-open" started with an argument vector,
// never through a shell, so that no character of the path is interpreted.
#include <string>

// An existing regular local file, by absolute path, of a kind a help or
// document viewer shows (PDF, HTML or plain text, by its extension in any
// case); a link is judged by the file it leads to.
bool IsOpenableDocument(const std::string& path);

// Starts "xdg-open path" (found on PATH) and lets it run on its own; false
// with the reason when it could not be started.
bool OpenWithDesktop(const std::string& path, std::string& error);
