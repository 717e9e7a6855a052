#pragma once
// "CreatePS": the creator window ("Presentation state"), then presentation
// states under the label given, each added to its study and, with
// "Upload", sent to the archive at once: of what the current tile shows
// (window, zoom, rotation and flip, its annotations), of every tile of its
// panel ("Selected frame"), or one of every panel the layout shows ("All
// frames"). "CreateKeyImage": the current
// tile attached to its study's report as displayed, or taken off it when it
// still shows its figure. Also installs the annotation layer's presentation states as
// the ones the study model makes of stored objects.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class CImagePanel;
class CPSData;
class CQVApp;
class CTileImg;
struct SPresentationStateChoice;

// One state a run made: its study, the state (kept by the study), the
// object's UID, its Instance Number and how many figures it holds.
struct SPresentationStateMade {
    CDcvStudy* study = nullptr;
    CPSData* state = nullptr;
    std::string sopInstanceUid;
    int32_t instanceNumber = 0;
    size_t figures = 0;
};

class CPresentationStateCommand {
public:
    struct SHost {
        std::function<CTileImg*()> currentTile;
        std::function<HWND()> parentFrame;
        // The image panels of the pages the layout shows ("All frames").
        std::function<std::vector<CImagePanel*>()> shownPanels;
        // The states a run made, once they are in their studies and before
        // any is sent: what shows the document's studies follows them.
        std::function<void(const std::vector<SPresentationStateMade>&)> statesMade;
    };
    CPresentationStateCommand(CQVApp& app, SHost host);
    ~CPresentationStateCommand();
    CPresentationStateCommand(const CPresentationStateCommand&) = delete;
    CPresentationStateCommand& operator=(const CPresentationStateCommand&) = delete;

    // Runs the window; 1 when a state was made.
    int Run();
    // Makes the states the choices' mode asks for from the current tile (sent
    // at once with uploadNow): 1 when any was made; 0 when the tile shows no
    // image or nothing could be written.
    int CreateFromTile(CTileImg* tile, const SPresentationStateChoice& choice);
    // "CreateKeyImage": 1 when the report changed; 0 when the report may not
    // change (its lock's message shown), the tile shows no image or the user
    // kept the figure.
    int ToggleKeyImage();

private:
    // One state of the tiles that show an image of `study` (those of another
    // study are left out); null when none could be copied or written.
    CPSData* MakeState(CDcvStudy& study, const std::vector<CTileImg*>& tiles, const SPresentationStateChoice& choice,
                       SPresentationStateMade& made);

    CQVApp& m_app;
    SHost m_host;
};
