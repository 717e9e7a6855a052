/*
 * Joins each virtual page's link list to the document, the grid, the commands and a shared
 * reading. MakePageLinks gives a list a set of callbacks that look up the document and the outlet
 * afresh at each call, and PageOf leads from a panel to the page whose list is wanted. The command
 * bodies set by Install change a link or a panel and then bring the command items up to date,
 * directly or through ShowActiveState. Install must come before the toggles can show anything,
 * since it supplies the command manager.
 */
#include "app/program/ProgramSmartLinks.h"

#include "commands/SystemItem.h"
#include "commands/CommandManager.h"
#include "commands/ViewerCommands.h"
#include "documents/DicomDoc.h"
#include "documents/SpatialRegistration.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "overlays/SmartLinks.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"

namespace {
constexpr int32_t kCommandAutolink = 1429, kCommandSetMirrorLink = 1344, kCommandSetMagnifierLink = 1349,
                  kCommandResetSpatRegs = 42724;

// Writes 1 or 0 only when the item shows something else. Without a manager, before Install or
// after Uninstall, or without such an item, nothing happens.
void Store(CCommandManager* manager, int32_t id, bool on) {
    CTQSystemItem* variable = manager ? manager->GetVariable(id) : nullptr;
    if (variable && variable->GetValue() != (on ? 1 : 0)) variable->SetValue(on ? 1 : 0);
}
}  // namespace

// The callbacks hold the page by reference, so the page must outlive its list. They may outlive
// this object, though: each one that uses its members tests the shared flag first, and that test
// must stay leftmost in the condition.
std::unique_ptr<IPageLinks> CProgramSmartLinks::MakePageLinks(CVirtualHP& page) {
    SSmartLinkServices services;
    const std::shared_ptr<bool> alive = m_alive;
    services.pagePanels = [&page] { return ImagePanelsOfPage(page); };
    services.registration = [this, alive](const std::string& from, const std::string& to) -> LinkPointMap {
        // An empty map tells the link that the two frames are not joined: no document is open, no
        // registration is found, or the one found is not valid.
        CDicomDoc* document = *alive && m_document ? m_document() : nullptr;
        const CSpatialRegistration* registration = document ? document->FindSpatialRegistration(from, to) : nullptr;
        if (registration == nullptr || !registration->IsValid()) return {};
        // The document keeps its registrations while it is open; a link asks
        // again at every step.
        return [registration](const LinkPoint& p) { return registration->TransformPoint(p); };
    };
    services.usesUserRegistration = [this, alive](const std::string& frame) {
        CDicomDoc* document = *alive && m_document ? m_document() : nullptr;
        if (document == nullptr) return false;
        // The first set that holds the frame decides. With a set {A, B} not made by the user ahead
        // of a user's set {B, C}, frame B gives false and frame C gives true.
        for (const CSpRegSet& set : document->RegistrationSets())
            if (set.Holds(frame)) return set.user;
        return false;
    };
    services.linksChanged = [this, alive] {
        if (*alive) ShowActiveState();
    };
    services.sendLinkState = [this, alive, &page] {
        ICollaborationOutlet* outlet = *alive && collaboration ? collaboration() : nullptr;
        if (outlet == nullptr) return;
        // One panel stands for the whole page: the first in the page's order is sent, and a page
        // without image panels sends nothing.
        const std::vector<CImagePanel*> panels = ImagePanelsOfPage(page);
        if (!panels.empty()) outlet->SendLinkState(*panels.front());
    };
    services.beginBatch = [this, alive] {
        if (*alive && beginBatch) beginBatch();
    };
    services.endBatch = [this, alive] {
        if (*alive && endBatch) endBatch();
    };
    return std::make_unique<CSmartLinkList>(std::move(services));
}

// Walks from the panel's cell content to the grid cell, the grid page and the virtual page. A gap
// at any step gives null, including a cell that is no CImageCellPanel, for which the cast yields
// null.
CVirtualHP* CProgramSmartLinks::PageOf(const CImagePanel& panel) {
    auto* content = dynamic_cast<CImageCellPanel*>(panel.GetCell());
    CGridCell* cell = content ? content->GetGridCell() : nullptr;
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    return page ? page->GetVirtualHP() : nullptr;
}

bool CProgramSmartLinks::RebuildPageOf(CImagePanel& panel) {
    CVirtualHP* page = PageOf(panel);
    IPageLinks* links = page ? page->GetLinks() : nullptr;
    if (links == nullptr) return false;
    links->RebuildAll();
    // Rebuilding may link or unlink the active panel, so the command items are read again.
    ShowActiveState();
    return true;
}

ISmartLink* CProgramSmartLinks::CreateLinkFor(CImagePanel& first) {
    CVirtualHP* page = PageOf(first);
    IPageLinks* links = page ? page->GetLinks() : nullptr;
    return links ? links->CreateLink() : nullptr;
}

// A panel that stands on no virtual page is passed over, and the grid's own active page is used
// instead. The result can still be null, so the callers test it.
CVirtualHP* CProgramSmartLinks::ActivePage() {
    if (CImagePanel* panel = activePanel ? activePanel() : nullptr)
        if (CVirtualHP* page = PageOf(*panel)) return page;
    return m_grid.GetActiveVirtualHPObject();
}

// The command bodies capture this object without the shared flag, so Uninstall has to run before
// the object is destroyed.
void CProgramSmartLinks::Install(ITQCom& registry, CCommandManager* manager) {
    m_manager = manager;
    SetCommandBody(registry, kCommandAutolink, [this](Corvane::ICommandData*) {
        CVirtualHP* page = ActivePage();
        if (IPageLinks* links = page ? page->GetLinks() : nullptr) links->RebuildAll();
        ShowActiveState();
        return 0;
    });
    // The active panel shows its link mirrored: its left and right stand
    // against those of the members whose flag differs.
    SetCommandBody(registry, kCommandSetMirrorLink, [this](Corvane::ICommandData* data) {
        int32_t argument = 0;
        CImagePanel* panel = activePanel ? activePanel() : nullptr;
        // Without a number as argument, an active panel or a link, nothing changes and the item
        // keeps its value.
        if (!IntArgument(data, argument) || panel == nullptr || panel->GetSmartLink() == nullptr) return 0;
        // The mirror flag belongs to the panel, not to the link, so the other members keep theirs.
        // The wanted state comes from the argument together with the present one.
        const bool wanted = SwitchRule(argument, panel->m_nMirrorLink != 0);
        panel->SetMirrorLink(wanted ? 1 : 0);
        panel->GetSmartLink()->Refresh();
        panel->GetSmartLink()->ReseatMagnifiers();
        Store(m_manager, kCommandSetMirrorLink, wanted);
        return 0;
    });
    // The user's own registrations go (after the document's warning), and
    // with them every link that rests on one.
    SetCommandBody(registry, kCommandResetSpatRegs, [this](Corvane::ICommandData*) {
        // Without a collaborationControl callback the command is allowed; only an explicit false
        // refuses it.
        if (collaborationControl && !collaborationControl()) return 0;
        CDicomDoc* document = m_document ? m_document() : nullptr;
        if (document == nullptr || !document->ResetUserRegistrations()) return 0;
        // Goes through every virtual page and not only the active one, because the registrations
        // belong to the document and links on any page may rest on them. Reached only when the
        // document did reset them.
        m_grid.ForEachVirtualHP([](CVirtualHP& page) {
            if (IPageLinks* links = page.GetLinks()) links->DeleteUserRegistrationLinks();
        });
        ShowActiveState();
        return 0;
    });
    SetCommandBody(registry, kCommandSetMagnifierLink, [this](Corvane::ICommandData* data) {
        int32_t argument = 0;
        CImagePanel* panel = activePanel ? activePanel() : nullptr;
        ISmartLink* link = panel ? panel->GetSmartLink() : nullptr;
        // A link exists only where a panel was found, so this test also covers the panel
        // dereferenced for the outlet below.
        if (!IntArgument(data, argument) || link == nullptr) return 0;
        // Unlike the mirror flag, this state belongs to the link, so one switch holds for all its
        // members.
        const bool wanted = SwitchRule(argument, link->IsMagicGlassLink());
        link->SetMagicGlassLink(wanted);
        link->Refresh();
        link->ReseatMagnifiers();
        Store(m_manager, kCommandSetMagnifierLink, wanted);
        // The peers of a shared reading take the link's new state.
        if (ICollaborationOutlet* outlet = collaboration ? collaboration() : nullptr) outlet->SendLinkState(*panel);
        return 0;
    });
}

// Reads everything afresh, so it can be called after any change of panel, link or document. With
// no linked active panel both toggles go to 0.
void CProgramSmartLinks::ShowActiveState() {
    CImagePanel* panel = activePanel ? activePanel() : nullptr;
    ISmartLink* link = panel ? panel->GetSmartLink() : nullptr;
    if (enableLinkCommands) enableLinkCommands(link != nullptr);
    Store(m_manager, kCommandSetMirrorLink, link != nullptr && panel->m_nMirrorLink != 0);
    Store(m_manager, kCommandSetMagnifierLink, link != nullptr && link->IsMagicGlassLink());
    if (holdResetRegistrations) {
        CDicomDoc* document = m_document ? m_document() : nullptr;
        // One user's set is enough to free the command: flags false, true give hold(false). No
        // document or no sets leaves this false, and the command is held.
        bool user = false;
        if (document != nullptr)
            for (const CSpRegSet& set : document->RegistrationSets()) user = user || set.user;
        holdResetRegistrations(!user);
    }
}

void CProgramSmartLinks::Uninstall(ITQCom& registry) {
    // Empty bodies replace the ones that capture this object. With the manager cleared as well, a
    // later ShowActiveState still calls its callbacks but stores no item values.
    for (int32_t id : {kCommandAutolink, kCommandSetMirrorLink, kCommandSetMagnifierLink, kCommandResetSpatRegs})
        SetCommandBody(registry, id, nullptr);
    m_manager = nullptr;
}
