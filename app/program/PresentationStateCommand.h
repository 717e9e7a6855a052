#pragma once
// "CreatePS": the creator window ("Presentation state"), then a
// presentation state of what the current tile shows (window, zoom, rotation
// and flip, its annotations) under the label given, added to the study and,
// with "Upload", sent to the archive at once. "CreateKeyImage": the current
// tile attached to its study's report as displayed, or taken off it when it
// still shows its figure. Also installs the annotation layer's presentation states as
// the ones the study model makes of stored objects.
#include <functional>

#include "platform/Types.h"

class CQVApp;
class CTileImg;
struct SPresentationStateChoice;

class CPresentationStateCommand {
public:
    struct SHost {
        std::function<CTileImg*()> currentTile;
        std::function<HWND()> parentFrame;
    };
    CPresentationStateCommand(CQVApp& app, SHost host);
    ~CPresentationStateCommand();
    CPresentationStateCommand(const CPresentationStateCommand&) = delete;
    CPresentationStateCommand& operator=(const CPresentationStateCommand&) = delete;

    // Runs the window; 1 when a state was made.
    int Run();
    // Makes the state of the tile with the choices (sent at once with
    // uploadNow); 0 when the tile shows no image or nothing could be written.
    int CreateFromTile(CTileImg* tile, const SPresentationStateChoice& choice);
    // "CreateKeyImage": 1 when the report changed; 0 when the report may not
    // change (its lock's message shown), the tile shows no image or the user
    // kept the figure.
    int ToggleKeyImage();

private:
    CQVApp& m_app;
    SHost m_host;
};
