#pragma once
// "CreatePS": a presentation state of what the current tile shows (window,
// zoom, rotation and flip, its annotations), added to the study and sent to
// the archive. Also installs the annotation layer's presentation states as
// the ones the study model makes of stored objects.
#include <functional>

class CTileImg;
class ITQCom;
class IImageHost;

class CPresentationStateCommand {
public:
    CPresentationStateCommand(ITQCom& commands, IImageHost& host, std::function<CTileImg*()> currentTile);
    ~CPresentationStateCommand();
    CPresentationStateCommand(const CPresentationStateCommand&) = delete;
    CPresentationStateCommand& operator=(const CPresentationStateCommand&) = delete;

    // Makes and sends the state of the tile; 0 when the tile shows no image.
    int CreateFromTile(CTileImg* tile);

private:
    ITQCom& m_commands;
    IImageHost& m_host;
    std::function<CTileImg*()> m_currentTile;
};
