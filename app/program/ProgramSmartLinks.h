#pragma once
// The smart links in the running viewer: each virtual page gets a link list
// over the open document's registrations, the link tool's new links come
// from the page of the panel it starts on, and "Autolink" links the active
// page automatically. User-interface thread only.
#include <functional>
#include <memory>

class CCommandManager;
class CDicomDoc;
class CGridCollection;
class CImagePanel;
class CVirtualHP;
class ICollaborationOutlet;
class IPageLinks;
class ISmartLink;
class ITQCom;

class CProgramSmartLinks {
public:
    CProgramSmartLinks(CGridCollection& grid, std::function<CDicomDoc*()> document)
        : m_grid(grid), m_document(std::move(document)) {}
    // The pages' lists may outlive this object: their calls then do nothing.
    ~CProgramSmartLinks() { *m_alive = false; }
    CProgramSmartLinks(const CProgramSmartLinks&) = delete;
    CProgramSmartLinks& operator=(const CProgramSmartLinks&) = delete;
    // The program's redraw batch.
    std::function<void()> beginBatch, endBatch;
    // The page the commands act on: the active panel's, else the active one.
    std::function<CImagePanel*()> activePanel;
    // The link commands are there while the active panel is linked.
    std::function<void(bool)> enableLinkCommands;
    // "ResetSpatRegs" is held (true) while the open document keeps none of
    // the user's own registrations.
    std::function<void(bool)> holdResetRegistrations;
    // A shared reading: "ResetSpatRegs" runs only for the peer holding the
    // control (false: refused).
    std::function<bool()> collaborationControl;
    // The outlet to a shared reading's peers; null while none runs. The
    // page's link state goes there whenever its links change.
    std::function<ICollaborationOutlet*()> collaboration;

    std::unique_ptr<IPageLinks> MakePageLinks(CVirtualHP& page);
    // A new link on the page of the panel; null when the panel stands on no
    // page that keeps links.
    ISmartLink* CreateLinkFor(CImagePanel& first);
    // The virtual page a panel stands on (null: not in a grid cell).
    static CVirtualHP* PageOf(const CImagePanel& panel);
    // Every link of the panel's page is formed again (a new registration
    // joins frames); false when the panel lies on no page with links.
    bool RebuildPageOf(CImagePanel& panel);
    CVirtualHP* ActivePage();

    // "Autolink"; "SetMirrorLink" and "SetMagnifierLink" on the active
    // panel and its link (their toggles show the active panel's state).
    void Install(ITQCom& registry, CCommandManager* manager);
    // The toggles' items follow the active panel; "ResetSpatRegs" follows
    // the open document's registrations.
    void ShowActiveState();
    void Uninstall(ITQCom& registry);

private:
    CGridCollection& m_grid;
    std::function<CDicomDoc*()> m_document;
    CCommandManager* m_manager = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
