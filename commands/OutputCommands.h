#pragma once
// The study, output and cache commands of the window menu: "StudyOpen" and
// "Quit" (both leave the viewer), "StudyClose", "StudyNext", "StudyPrev",
// "CopyImageToClipboard", "CacheClear", "StudyBookmark" and "StudyRestore". Each checks what it must and calls one service of the
// application; the program installs the services. Every run returns 0.

#include <cstdint>

class ITQCom;

class IOutputCommandServices {
public:
    virtual ~IOutputCommandServices() = default;
    // False when another viewer of a shared reading session keeps control
    // and the user did not take it over.
    virtual bool CheckCollaborationControl() = 0;
    // Closes the documents and frames and leaves the viewer.
    virtual void ExitViewer() = 0;
    // "Quit": leaves the viewer, or, while standby is allowed, closes the
    // documents and waits in standby.
    virtual void Quit() { ExitViewer(); }
    // Closes the current document; nothing without one.
    virtual void CloseCurrentDocument() = 0;
    // A command of a launching program (DDE execute) is being carried out:
    // the study it works on must not be closed under it.
    virtual bool IsRunningDdeCommand() = 0;
    // The active image as it is shown, on the clipboard; the tile tells the
    // user when it cannot.
    virtual void CopyActiveImage() = 0;
    // Asks, then empties the study cache.
    virtual void EmptyCache() = 0;
    // The next (+1) or previous (-1) study of the study list opens; the user
    // is told when there is none.
    virtual void OpenNeighbourStudy(int direction) { (void)direction; }
    // "StudyBookmark": the open study saved as a session bookmark and
    // closed; "StudyRestore": a bookmark played back.
    virtual void BookmarkStudy() {}
    virtual void RestoreStudy() {}
};

// Gives the commands of `registry` their bodies over `services`, which must
// outlive the registry or be uninstalled with nullptr.
void InstallOutputCommands(ITQCom& registry, IOutputCommandServices* services);

inline constexpr int32_t kCommandStudyOpen = 998, kCommandStudyClose = 959, kCommandQuit = 1256,
                         kCommandCopyImageToClipboard = 1255, kCommandCacheClear = 1257, kCommandStudyNext = 975,
                         kCommandStudyPrev = 974, kCommandStudyBookmark = 952, kCommandStudyRestore = 978;
