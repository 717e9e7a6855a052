#pragma once
// ICellPanel: what a grid cell needs of the panel it hosts. The cell's own
// default panel and every content panel (image panel, plug-in container,
// report page) answer it; content panels come from a page's panel factory
// (ICellPanelFactory), which the image document supplies.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/PanelDropTargets.h"
#include "platform/Types.h"
#include "viewport/QVPanel.h"

class CDcvGroup;
class CDcvStudy;
class CGridCell;
class CGridPage;
class CImagePanel;


class ICellPanel;

// The side card that hosts a panel outside the grid (Part of the card
// containers, which answer it); descriptions ask it where the panel lives.
class IPanelHost {
public:
    enum class ECard { Other, ThumbnailStudyCard, ReportPanel };
    // One series of the document's study list: its study's identifier and
    // its position in that study; -1 when it is not found there.
    struct SSeriesReference {
        std::string studyId;
        int position = -1;
    };
    virtual ECard GetCard() const = 0;
    // Thumbnail study cards: a reference for every record the current
    // document's study list enumerates, in its order.
    virtual std::vector<SSeriesReference> GetSeriesReferences() const { return {}; }
    // Report panels: the position of the panel among the report panels of
    // the current study in the report frame; -1 when it is not there.
    virtual int GetReportPanelPosition(const ICellPanel& panel) const {
        (void)panel;
        return -1;
    }

protected:
    ~IPanelHost() = default;
};

class ICellPanel {
public:
    virtual ~ICellPanel() = default;
    virtual HWND GetHwnd() const = 0;
    // "base", "image", "container" ...
    virtual std::string GetKindName() const = 0;
    // The state text that recreates the panel through the factory.
    virtual bool WriteState(std::string& out, int mode) = 0;
    virtual bool IsImagePanel() const { return false; }

    // The cell and page the panel lies in (none: not in a cell).
    virtual void SetGridCell(CGridCell* cell, CGridPage* page) = 0;
    virtual CGridCell* GetGridCell() const = 0;

    virtual void OnShown() {}
    virtual void OnResized() {}
    // The cell became active: the panel takes the application's focus.
    virtual void OnActivated() {}
    // Another cell (or none) became active.
    virtual void OnCellDeactivated(CGridCell* newActive) { (void)newActive; }
    // The panel leaves its cell (replaced or released by the page).
    virtual void OnLeaving() {}
    // The page holding the panel is shown in a grid view.
    virtual void OnPageShown() {}
    // Detached from the grid (maximised on a whole monitor): layout leaves it alone.
    virtual bool IsDetached() const { return false; }
    // How the panel is maximised: 0 not, 1 over its page, 2 on its whole monitor.
    virtual int GetMaximizeMode() const { return 0; }
    // The panel takes the place of the maximised panel it replaced in its
    // cell, in the same mode.
    virtual void CopyMaximizeState(int mode) { (void)mode; }

    // Image panels: the identifier text of the study shown, and the colour-set
    // index that the study list gives that study (-1: none).
    virtual std::string GetStudyId() const { return {}; }
    // Image panels: the study of the image shown, or null.
    virtual CDcvStudy* GetCurrentStudy() const { return nullptr; }
    virtual int GetStudyColorIndex() const { return -1; }
    // The series entries feeding the panel (prior rolling rebinds them).
    virtual SourceList* GetSources() { return nullptr; }
    // Image panels: the state line that recreates the panel with its image.
    virtual bool WriteStateLine(std::string& out) {
        (void)out;
        return false;
    }
    // Image panels: selects the image shown before a refill (by the old
    // panel's state) or at an index of the protocol's image list.
    virtual void SelectImageIndex(int index) { (void)index; }

    // Default panels keep the state line of the image panel that last filled
    // the cell, so the cell can be refilled.
    virtual const std::string& GetStoredStateLine() const {
        static const std::string empty;
        return empty;
    }
    virtual void ClearStoredState() {}

    // A copy of the panel for a cell of page (a copying panel drag): by
    // default made again from its kind and state through the page's
    // factory; null when it cannot be made.
    virtual std::unique_ptr<ICellPanel> CloneFor(CGridPage& page);
    // A drag of the panel to another cell ended (dropped or cancelled).
    virtual void OnPanelDragEnded() {}
    // Image panels: the dragged panel's images are added after this panel's
    // own; false when this panel cannot take them.
    virtual bool AppendImagesOf(ICellPanel& other) {
        (void)other;
        return false;
    }

    // Plug-in cells: whether the plug-in's view takes the series an image
    // panel shows (asked before a drop), and the hand-over itself, during
    // which the view takes what it needs of the panel (the panel stays the
    // caller's and is hidden meanwhile).
    virtual bool AcceptsImagePanel(CImagePanel& panel) {
        (void)panel;
        return false;
    }
    virtual void TakeImagePanel(CImagePanel& panel) { (void)panel; }

    // A tag of the panel's owner; 0 until set.
    virtual void SetOwnerTag(int tag) { m_ownerTag = tag; }
    int GetOwnerTag() const { return m_ownerTag; }
    // The side card hosting the panel; null for a panel of the grid.
    virtual void SetHost(IPanelHost* host) { m_host = host; }
    IPanelHost* GetHost() const { return m_host; }
    // Report links dropped on the panel's window go into its cell; a cell
    // registers the panel it takes.
    virtual void RegisterDropTargets() { m_drops.Register(GetHwnd()); }
    bool HasDropTargets() const { return m_drops.IsRegistered(); }

private:
    int m_ownerTag = 0;
    IPanelHost* m_host = nullptr;
    CPanelDropTargets m_drops;
};

// Makes content panels from a kind text and a state text. sources, when
// given, become the new panel's source list.
class ICellPanelFactory {
public:
    virtual std::unique_ptr<ICellPanel> MakePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                                  const SourceList* sources) = 0;

protected:
    ~ICellPanelFactory() = default;
};

// The kind name of plug-in containers.
inline constexpr const char* kContainerKindName = "container";
const char* GetContainerKindName();
// Plug-in containers are made by the plug-in host, which lies above the
// layout: the program installs their maker (the cell's saved state in, the
// panel out, not yet placed); without one a "container" cell stays empty.
using ContainerPanelMaker = std::unique_ptr<ICellPanel> (*)(CGridPage& page, std::string_view state);
void SetContainerPanelMaker(ContainerPanelMaker maker);
ContainerPanelMaker GetContainerPanelMaker();
// A plug-in container restored over a cell that shows an image panel: the
// plug-in host asks the panel's first tile, which waits for its pixels and
// hands the panel over (the panel is gone when the restore happens at once).
// False when the host does not take it (the maker then makes the container).
using ContainerRequestTaker = bool (*)(CGridCell& cell, std::string_view state);
void SetContainerRequestTaker(ContainerRequestTaker taker);
ContainerRequestTaker GetContainerRequestTaker();
