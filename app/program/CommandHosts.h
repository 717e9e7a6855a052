#pragma once
// The program's side of the image, mode, window and output commands: what
// they change in the running viewer (the active panel's tiles), and the
// holds that keep the commands whose windows and services are not built
// greyed in every menu and toolbar, so that none of them runs without
// effect.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/ImageCommands.h"
#include "commands/OutputCommands.h"
#include "commands/SpeechCommands.h"
#include "commands/StudySessionCommands.h"

class CCommandManager;
class CDisableGUIItem;
class CGridCollection;
class CImagePanel;
class CInteractionModes;
class CProgramPanelHost;
class CTileImg;
class IPropertyManager;
class ITQCom;

// The display orientation (0-7) after `kind` is applied on the screen to an
// image shown with `code`; `initial` is the image's own orientation, which a
// reset returns to. kCentre keeps the code.
int TransformOrientation(int code, EImageTransform kind, int initial);

class CProgramCommandHosts final : public IImageCommandServices,
                                   public IOutputCommandServices,
                                   public ISpeechCommandServices,
                                   public IViewModeServices {
public:
    explicit CProgramCommandHosts(CProgramPanelHost& panels) : m_panels(panels) {}
    ~CProgramCommandHosts() override;

    // The shared session's control question (null: always allowed).
    std::function<bool()> collaborationControl;
    // The application's roads out, closing and emptying (null: nothing).
    std::function<void()> exitViewer, closeCurrentDocument, emptyCache;
    // The session bookmarks' save and restore (null: nothing).
    std::function<void()> bookmarkStudy, restoreStudy;
    // The active tile's figure to the clipboard (null: the tile's own picture).
    std::function<void(CTileImg&)> copyToClipboard;
    // Whether a launching program's command is being carried out (null: never).
    std::function<bool()> ddeRunning;
    // The engines of the archive's list that this station can use.
    std::function<std::vector<SListedEngine>()> speechEngines;
    // "ReconnectDragon": the in-process engine closed and started again.
    std::function<void()> reconnectEngine;
    // Fetches a file of the connected archive ("/download/..."; null: none).
    std::function<bool(const std::string&)> downloadFile;
    // The settings tree the speech commands write their lists into.
    IPropertyManager* settings = nullptr;

    // Gives the commands their bodies and holds the unbuilt ones; Uninstall
    // takes both back (before the registry or this host goes).
    void Install(ITQCom& registry, CCommandManager* manager);
    void Uninstall(ITQCom& registry);

    bool CheckCollaborationControl() override { return !collaborationControl || collaborationControl(); }
    void TransformActivePanel(EImageTransform kind) override;
    void ChangeInvert() override;
    void ChangeGreyscale() override;
    bool GetUnifyWindowLevel(bool& on) override;
    void SetUnifyWindowLevel(bool on) override;
    void RepaintAllViews() override;
    bool SetStackRulerMode(int mode) override;
    // The user's answer to a question with its do-not-ask key (null: yes).
    std::function<bool(int textId, const std::string& key)> askYesNo;
    void RemoveActiveImageFromGrid() override;
    void FlipActiveOverlay() override;
    void InvertActivePanelOrder() override;
    // The application's thumbnail panel manager shows or hides every frame's strip.
    bool GetThumbnailVisible(bool& shown) override;
    void SetThumbnailVisible(bool shown) override;
    // The application's interaction mode (null: the commands keep it).
    CInteractionModes* modes = nullptr;
    bool GetInteractionMode(int& mode) override;
    bool SetInteractionMode(int mode) override;
    void ExitViewer() override { Call(exitViewer); }
    // "Quit" (null: as the exit).
    std::function<void()> quit;
    void Quit() override { Call(quit ? quit : exitViewer); }
    void CloseCurrentDocument() override { Call(closeCurrentDocument); }
    void BookmarkStudy() override { Call(bookmarkStudy); }
    void RestoreStudy() override { Call(restoreStudy); }
    bool IsRunningDdeCommand() override { return ddeRunning && ddeRunning(); }
    // The active panel's first shown tile, until the save-image window
    // offers the copy with its choices.
    void CopyActiveImage() override;
    void EmptyCache() override { Call(emptyCache); }
    // The study list's neighbour (null: nothing opens).
    std::function<void(int direction)> openNeighbourStudy;
    void OpenNeighbourStudy(int direction) override {
        if (openNeighbourStudy) openNeighbourStudy(direction);
    }
    // The connected microphone families (bit 0 push buttons, bit 1 four
    // positions); no reporting tool is connected, and nothing is fetched or
    // started; both actions are logged.
    std::function<unsigned()> connectedMikeTypes;
    unsigned ConnectedMikeTypes() override { return connectedMikeTypes ? connectedMikeTypes() : 0u; }
    std::vector<SListedEngine> UsableSpeechEngines() override {
        return speechEngines ? speechEngines() : std::vector<SListedEngine>{};
    }
    std::vector<SListedEngine> InstalledReportingTools() override { return {}; }
    void ReconnectDragon() override;
    void DownloadFromServer(const std::string& path) override;
    std::function<void()> exportVoiceCommands;
    void ExportVoiceCommands() override { Call(exportVoiceCommands); }

    // The pages of the frames (null: the virtual protocol commands do nothing).
    CGridCollection* collection = nullptr;
    bool GetShownImage(SShownImage& shown) override;
    void SetZoomFlags(int flags, double factorX, double factorY) override;
    int GetActiveVirtualHP() override;
    void SetActiveVirtualHP(int index) override;
    bool GetVirtualMonitor(int& firstShown, int& pageCount) override;
    void ShowVirtualMonitor(int firstShown) override;
    bool GetCineReverse(bool& reverse) override;
    void SetCineReverse(bool reverse) override;

    // The commands that stay greyed until the part that serves them is built.
    static const std::vector<const char*>& HeldCommandNames();

private:
    static void Call(const std::function<void()>& f) {
        if (f) f();
    }

    CProgramPanelHost& m_panels;
    std::vector<std::unique_ptr<CDisableGUIItem>> m_holds;
};
