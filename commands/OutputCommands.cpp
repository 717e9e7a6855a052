/*
 * Connects command ids to calls on one services object, with guards for commands that must not run
 * during a DDE command or without control of a shared session.
 */
#include "commands/OutputCommands.h"

#include <utility>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"

using namespace Corvane;

void InstallOutputCommands(ITQCom& registry, IOutputCommandServices* services) {
    // Uninstalling clears the bodies, which hold a reference to the services. A command given a
    // body below must also be in this list, or it would keep that reference after the services are
    // gone.
    if (!services) {
        for (int32_t id : {kCommandStudyOpen, kCommandStudyClose, kCommandQuit, kCommandCopyImageToClipboard,
                           kCommandCacheClear, kCommandStudyNext, kCommandStudyPrev, kCommandStudyBookmark,
                           kCommandStudyRestore})
            SetCommandBody(registry, id, nullptr);
        return;
    }
    IOutputCommandServices& s = *services;
    // Opening another study starts from the viewer's own exit.
    SetCommandBody(registry, kCommandStudyOpen, [&s](ICommandData*) {
        s.ExitViewer();
        return 0;
    });
    SetCommandBody(registry, kCommandQuit, [&s](ICommandData*) {
        s.Quit();
        return 0;
    });
    SetCommandBody(registry, kCommandStudyClose, [&s](ICommandData*) {
        // The DDE test comes first, so while such a command runs the control check, which may
        // involve the user, is not made at all.
        if (!s.IsRunningDdeCommand() && s.CheckCollaborationControl()) s.CloseCurrentDocument();
        return 0;
    });
    for (const auto& [id, direction] : {std::pair{kCommandStudyNext, 1}, std::pair{kCommandStudyPrev, -1}})
        SetCommandBody(registry, id, [&s, direction = direction](ICommandData*) {
            if (s.CheckCollaborationControl()) s.OpenNeighbourStudy(direction);
            return 0;
        });
    SetCommandBody(registry, kCommandCopyImageToClipboard, [&s](ICommandData*) {
        s.CopyActiveImage();
        return 0;
    });
    SetCommandBody(registry, kCommandStudyBookmark, [&s](ICommandData*) {
        if (!s.IsRunningDdeCommand()) s.BookmarkStudy();
        return 0;
    });
    SetCommandBody(registry, kCommandStudyRestore, [&s](ICommandData*) {
        if (!s.IsRunningDdeCommand() && s.CheckCollaborationControl()) s.RestoreStudy();
        return 0;
    });
    SetCommandBody(registry, kCommandCacheClear, [&s](ICommandData*) {
        s.EmptyCache();
        return 0;
    });
}
