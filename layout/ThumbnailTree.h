#pragma once
// The tree of drawn items a thumbnail window shows: the window at the root,
// a patient item per patient of the open document, a study item per study
// (its header band with the title and the download progress) and in each
// study the section of its series, one thumbnail per series group. Items are
// plain objects with a position and size inside their parent, painted into
// the window's back buffer, hit-tested by walking the tree and dragged onto
// grid cells to show their content there.
//
// What the tree shows comes from IThumbnailSource, which the program
// implements over the document's study list; the tree reads the study model
// (dicom/) directly, on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "layout/ThumbnailMetrics.h"
#include "platform/Graphics.h"
#include "platform/Types.h"
#include "settings/ListData.h"
#include "widgets/ToolbarTip.h"

class CCellPanelDrag;
class CDcvImage;
class CDcvStudy;
class CGridCell;
class CImagePanel;
class CPSData;
class CTileImg;
class IPSFigure;
struct SStudyListStudyData;
struct STQIcon;
template <class T>
class SInputData;

// One study of a patient as the study list holds it.
struct SThumbnailStudyEntry {
    const void* key = nullptr;  // the study-list record: the item's identity
    SStudyListStudyData* record = nullptr;  // the study list's record, when it lists the study
    std::string title;
    CDcvStudy* study = nullptr;  // none until the study has been read
    bool downloading = false;    // a progress record that is not finished
    int64_t expected = 0, received = 0;
    std::string patientSex;
};

struct SThumbnailPatientEntry {
    const void* key = nullptr;
    std::vector<SThumbnailStudyEntry> studies;
};

// Mouse event types of the thumbnail windows.
enum EThumbMouse { kThumbDoubleClick = 0, kThumbClick = 1, kThumbClickConfirmed = 2, kThumbRightUp = 3,
                   kThumbDragStart = 4, kThumbWheel = 5 };
// Drop flags: bit 0 move, bit 1 Control held, bit 2 over an image panel's insert area.
constexpr int kDropMove = 1, kDropControl = 2, kDropInsert = 4;
// The series thumbnails' status icons: partly looked at, not looked at from
// the image shown, shown on the screen.
constexpr uint32_t kPartlyViewedIcon = 1529, kUnviewedIcon = 1530, kDisplayedIcon = 1531;
// The creator icon of an image a plug-in made, when the plug-in gives none.
constexpr uint32_t kCreatorIcon = 1492;

class IThumbnailSource {
public:
    virtual ~IThumbnailSource() = default;
    // The patients of the current document's study list, in its order.
    virtual std::vector<SThumbnailPatientEntry> Patients() = 0;
    // The thumbnail settings of the profile.
    virtual SThumbnailSettings Settings() { return {}; }
    // The application is reading or ready (interaction state 3 or 4): the
    // studies' sections may be built.
    virtual bool SectionsAllowed() { return true; }
    // Renders the image's picture into a bitmap of that size; false while it
    // has no pixels.
    virtual bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) = 0;
    // The header line of a series thumbnail.
    virtual std::string GroupHeader(CDcvGroup& group, CDcvImage* image) = 0;
    // The lines of a loaded study's header, from the "Study Header" template
    // of its modality; none: the study's title stands alone.
    virtual std::vector<std::string> StudyHeader(CDcvStudy& study) { (void)study; return {}; }
    // Shows the group in the cell (none: where the grid places a new
    // series); with kDropControl an image panel in the cell appends it.
    virtual bool PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) = 0;
    // A plug-in cell: an image panel of the group, made for the drop and
    // gone after it, is offered to the cell's plug-in, which takes it when
    // it accepts the series (CGridCell::OfferImagePanel); false when nothing
    // was handed over.
    virtual bool HandGroupToPluginCell(CDcvGroup& group, CGridCell& cell) {
        (void)group, (void)cell;
        return false;
    }
    // The same for a presentation state (all its figures, or the one given),
    // the panel showing them as the state does.
    virtual bool HandStateToPluginCell(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell& cell) {
        (void)study, (void)state, (void)figure, (void)cell;
        return false;
    }
    // Shows the image in the cell's image panel (kDropInsert).
    virtual bool ShowImageInCell(CDcvImage& image, CGridCell* cell) = 0;
    // The cell of a main frame's page under a screen point, or none.
    virtual CGridCell* CellAtScreenPoint(POINT screen) = 0;
    // The tooltip of a series thumbnail showing the image (empty: none).
    virtual std::string GroupTooltip(CDcvGroup& group, CDcvImage& image) { (void)group, (void)image; return {}; }
    // A right press that a thumbnail window takes: no general context menu
    // follows its release.
    virtual void ClearPendingRightClick() {}
    // The frame's context menu for a window at a screen point (a right
    // click on the panel that no item took).
    virtual void ShowContextMenu(HWND window, POINT screen) { (void)window, (void)screen; }

    // ---- presentation states and key images
    // Renders a state's figure as the state shows it (window, turn,
    // annotations); false while the image has no pixels.
    virtual bool RenderFigure(IPSFigure& figure, gfx::CBitmap& into) { (void)figure, (void)into; return false; }
    // Shows the state in the cell (none: the active cell), all its figures
    // or the one given; with kDropControl an image panel in the cell
    // appends them.
    virtual bool PlaceState(CDcvStudy& study, CPSData& state, IPSFigure* figure, CGridCell* cell, int flags) {
        (void)study, (void)state, (void)figure, (void)cell, (void)flags;
        return false;
    }
    // The study's states or key images by a stack mode (13-24), on a new
    // page of that name first when `page` is not empty.
    virtual void ShowStudyObjects(CDcvStudy& study, int stackMode, const std::string& page) {
        (void)study, (void)stackMode, (void)page;
    }
    // The study's states or key images stacked into the cell (stack mode 19
    // or 22), as a section dropped there asks.
    virtual void ShowStudyObjectsInCell(CDcvStudy& study, int stackMode, CGridCell* cell) {
        (void)study, (void)stackMode, (void)cell;
    }
    // Hands the state to the document to be sent (the study is checked to
    // still hold it).
    virtual void SendState(CDcvStudy& study, CPSData& state) { (void)study, (void)state; }
    // The state's section starts expanded (index 2 states, 3 key images).
    virtual bool SectionExpanded(int index) { (void)index; return true; }
    // The study is still one of the open document's (a menu's step checks
    // it before it reaches anything of the study).
    virtual bool StudyOpen(const CDcvStudy* study) { return study != nullptr; }
    // A question (string ids) with its do-not-ask key; true for yes.
    virtual bool AskYesNo(int textId, int captionId, const std::string& key) {
        (void)textId, (void)captionId, (void)key;
        return false;
    }
    // Deletes a complete state the study holds, with the group that shows
    // it; the views of its images repaint. False when nothing went.
    virtual bool DeleteState(CDcvStudy& study, CPSData& state) { (void)study, (void)state; return false; }
    // The study's report may change now, so its key images can be taken off.
    virtual bool KeyImagesEditable(CDcvStudy& study) { (void)study; return false; }
    // Takes a key image off the study's report (the figure is checked to be
    // one of the report's). False when nothing went.
    virtual bool RemoveKeyImage(CDcvStudy& study, IPSFigure* figure) { (void)study, (void)figure; return false; }
    // The thumbnail panels read the study list again.
    virtual void ReloadThumbnails() {}
    // A shared reading runs and another viewer holds its control: the strip
    // does not scroll and shows the no-control cursor.
    virtual bool PeerHoldsControl() { return false; }
    // An image's upload state (16 queued, 17 failed, 18 sent; 0 never sent).
    virtual int ImageUploadState(CDcvImage& image) { (void)image; return 0; }
    // The loaded plug-in `pluginId`, creator of a made image: true, with
    // its icon, or with none when it gives none (the standard creator icon
    // shows then); false when no such plug-in is loaded (no creator icon).
    virtual bool CreatorIcon(const std::string& pluginId, std::shared_ptr<const gfx::CBitmap>& icon) {
        (void)pluginId;
        icon.reset();
        return false;
    }
    // Sends the images made here of the group (only the one given, when
    // given) and waits for the sends; the group is checked to be still one
    // of an open study's. False when nothing was sent.
    virtual bool SendMadeImages(CDcvGroup* group, CDcvImage* image) { (void)group, (void)image; return false; }
    // Deletes the images made here of the group (only the one given, when
    // given) from their study, under the same check. False when nothing
    // was deleted.
    virtual bool DeleteMadeImages(CDcvGroup* group, CDcvImage* image) { (void)group, (void)image; return false; }
    // ---- the key-image menus (151, and 153 for an image made here)
    // A key image's menu opens: it is the key image under the context menu
    // (the figure, or the whole state when none), which "Open" (33131)
    // puts into the layout's first cell.
    virtual void KeyImageMenuOpened(CDcvStudy& study, CPSData& state, IPSFigure* figure) {
        (void)study, (void)state, (void)figure;
    }
    // The application's commands of the key-image menus: 33131 "Open", and
    // for images made here 33115 send the active image, 33116 its series,
    // 33117 delete it, 33118 the active panel's images. Whether each is
    // enabled now, and running one (it applies its own guards again).
    virtual bool IsAppCommandEnabled(int command) { (void)command; return false; }
    virtual void RunAppCommand(int command) { (void)command; }
    // One of the image's views shows in a cell of a page on the screen
    // (its panel in its normal display); the thumbnail marks it.
    virtual bool ImageDisplayed(CDcvImage& image) { (void)image; return false; }
    // The image's picture may be made now (its pixels are there): a
    // thumbnail whose picture was not ready is drawn again only then.
    virtual bool PictureMayBeReady(CDcvImage& image) { (void)image; return true; }
    // The application's selected tile (the current tile) that the strip
    // follows: the thumbnail of its series takes its image and the
    // selection. None while no viewer runs.
    virtual SInputData<CTileImg*>* SelectedTileValue() { return nullptr; }
};

// What a paint pass carries down the tree.
struct SThumbPaint {
    gfx::CGraphics* g = nullptr;
    std::vector<RECT> dirty;  // in the current item's coordinates
    // The part of the tree the window shows, in the current item's
    // coordinates: a paint can reach nothing outside it.
    RECT visible{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};
    POINT overshoot{};        // how far the item's origin lies before the visible origin
    bool stickyHeaders = false;
    // Set: the status icons are only listed here, not drawn (a thumbnail
    // asks what its next paint would show).
    std::vector<uint32_t>* listedIcons = nullptr;
};

class IPanelVisibleItem {
public:
    explicit IPanelVisibleItem(IPanelVisibleItem* parent);
    virtual ~IPanelVisibleItem();
    IPanelVisibleItem(const IPanelVisibleItem&) = delete;
    IPanelVisibleItem& operator=(const IPanelVisibleItem&) = delete;

    virtual void DropOnCell(CGridCell* cell, int flags) { (void)cell, (void)flags; }
    virtual void CancelDrop(int flags) { (void)flags; }
    virtual void ResetLayouters();
    virtual void Layout(IPanelLayouter& parent);
    virtual bool Update() = 0;
    virtual void ClearImage() {}
    virtual void InvalidateRect(const RECT& r);
    virtual void RequestLayout();
    virtual void SetHoverItem(IPanelVisibleItem* item);
    virtual void OnMouseEnter();
    virtual void OnMouseLeave(bool notify);
    virtual void InvalidateSelf() { InvalidateRect(RECT{0, 0, m_size.cx, m_size.cy}); }
    void Paint(SThumbPaint& context);
    virtual void DrawSelf(SThumbPaint& context) { (void)context; }
    virtual void DrawOverlay(SThumbPaint& context) { (void)context; }
    virtual HWND GetHostWindow() const { return m_parent ? m_parent->GetHostWindow() : nullptr; }
    virtual POINT ClientToScreen(POINT p) const;
    virtual void OnChildRemoved(IPanelVisibleItem* child) {
        if (m_parent) m_parent->OnChildRemoved(child);
    }
    virtual int GetCursorKind() const { return 1; }
    virtual bool PreviewMouse(int type, POINT p) { (void)type, (void)p; return false; }
    virtual bool OnMouse(int type, intptr_t param) { (void)type, (void)param; return false; }
    virtual bool HasOwnTooltipAt(POINT p) const { (void)p; return false; }
    virtual IPanelVisibleItem* ShowTooltip(POINT p) { (void)p; return nullptr; }
    virtual void HideTooltip() {}
    // The source of the tree (the root's).
    virtual IThumbnailSource* Source() const { return m_parent ? m_parent->Source() : nullptr; }

    bool DispatchMouse(int type, POINT p, intptr_t param);
    IPanelVisibleItem* TooltipItemAt(POINT p);
    // Walks the children in order; an item the predicate answers ends the walk.
    IPanelVisibleItem* FindItem(const std::function<IPanelVisibleItem*(IPanelVisibleItem*)>& predicate);

    void SetPosition(POINT p) { m_position = p; }
    POINT GetPosition() const { return m_position; }
    SIZE GetSize() const { return m_size; }
    RECT GetRect() const { return RECT{m_position.x, m_position.y, m_position.x + m_size.cx, m_position.y + m_size.cy}; }
    void SetVisible(bool v) { m_visible = v; }
    bool IsVisible() const { return m_visible; }
    void SetCollapsed(bool c) { m_collapsed = c; }
    bool IsCollapsed() const { return m_collapsed; }
    bool IsHovered() const { return m_hovered; }
    void SetHoverable(bool h) { m_hoverable = h; }
    bool IsHoverable() const { return m_hoverable; }
    IPanelVisibleItem* Parent() const { return m_parent; }
    const SThumbnailMetrics* Metrics() const { return m_metrics; }
    const std::vector<std::unique_ptr<IPanelVisibleItem>>& Children() const { return m_children; }

    // Tree surgery: the child joins at `index` (end: -1) and the item owns it.
    IPanelVisibleItem* AddChild(std::unique_ptr<IPanelVisibleItem> child, int index = -1);
    std::unique_ptr<IPanelVisibleItem> TakeChild(IPanelVisibleItem* child);
    void DeleteChildren();

protected:
    // For roots: their own metrics.
    void SetTreeMetrics(const SThumbnailMetrics* metrics) { m_metrics = metrics; }
    // Keeps the children in the model's order with the fewest new items:
    // `matches` tells whether a child stands for model entry i, `create`
    // makes one, `keep` updates a kept one (its answer: changed).
    template <class Model, class Matches, class Create, class Keep>
    bool SyncChildren(const std::vector<Model>& model, Matches matches, Create create, Keep keep);

    IPanelVisibleItem* m_parent;
    const SThumbnailMetrics* m_metrics;
    std::vector<std::unique_ptr<IPanelVisibleItem>> m_children;
    POINT m_position{};
    SIZE m_size{};
    bool m_visible = true, m_collapsed = false, m_hovered = false, m_hoverable = true;
};

// One series group shown as one thumbnail. It watches its group: a group
// that goes leaves the thumbnail empty until its section drops it.
class CPanelGroup : public IPanelVisibleItem, public IGroupObserver {
public:
    CPanelGroup(IPanelVisibleItem* parent, CDcvGroup* group);
    ~CPanelGroup() override;

    void SetGroup(CDcvGroup* group);
    CDcvGroup* GetGroup() const { return m_group; }
    CDcvImage* GetImage() const { return m_image; }
    void SetImage(CDcvImage* image, bool invalidate, bool force);
    int StackLevel() const { return m_stackLevel; }
    static int StackLevelFor(int imageCount);
    int ImageWidth() const { return m_imageWidth; }
    int ImageHeight() const { return m_imageHeight; }
    // The image area in item coordinates.
    RECT ImageRect() const;
    // Where a click opens the item's menu (item coordinates; empty: nowhere).
    RECT ModifiedIconRect() const { return m_modifiedRect; }
    // A preview beside a list shows the picture alone, without status icons.
    void SetShowStatusIcons(bool show) { m_showStatusIcons = show; }
    bool ShowsStatusIcons() const { return m_showStatusIcons; }
    // The status icons the last paint drew, in order (resource ids).
    const std::vector<uint32_t>& DrawnIcons() const { return m_drawnIcons; }
    // The header text the last paint drew (empty before one).
    const std::string& DrawnHeader() const { return m_header; }
    // The image count of the series when the thumbnail last followed it.
    int FollowedImageCount() const { return m_headerCount; }
    // The last paint drew the whole picture (its pixels had come).
    bool PictureDrawn() const { return m_pixelsReady; }
    // After a change of the document: the thumbnail is drawn again when
    // its status icons would differ from those its last paint drew (shown
    // in a cell now, viewed, sent), else left as it is.
    void MarkChangedIcons();
    // Whether the status icons a paint would draw now differ from those on
    // the screen (a thumbnail never painted has none there).
    bool IconsChanged();

    bool Update() override;
    void Layout(IPanelLayouter& parent) override;
    void DrawSelf(SThumbPaint& context) override;
    bool OnMouse(int type, intptr_t param) override;
    void DropOnCell(CGridCell* cell, int flags) override;
    void CancelDrop(int flags) override;
    void OnMouseEnter() override;
    void OnMouseLeave(bool notify) override;
    int GetCursorKind() const override;
    IPanelVisibleItem* ShowTooltip(POINT p) override;
    void HideTooltip() override;
    // The tooltip window while one shows (null otherwise).
    CTQToolbarTip* Tooltip() const { return m_tip.get(); }
    const std::string& TooltipText() const { return m_tipText.text; }
    void ClearImage() override;
    // A new thumbnail of the same group and image under the same parent.
    virtual std::unique_ptr<CPanelGroup> Clone() const;
    // The menu a click on the modified icon opens at a screen point: for a
    // series, sending the images made here.
    virtual void ShowModifiedMenu(POINT screen);

    // The wheel steps that a delta makes, the rest kept for the next one.
    int TakeWheelSteps(int delta);
    void OnGroupReleased() override;

protected:
    // The picture of the thumbnail; false while it has no pixels.
    virtual bool RenderInto(IThumbnailSource& source, gfx::CBitmap& into);
    // The study whose colour frames the thumbnail.
    virtual CDcvStudy* FrameStudy() const;
    virtual std::string HeaderText(IThumbnailSource& source);
    // Icons left to right from (x, y), each iconSize on: for a series, the
    // modified icon while an image made here is not yet in the archive.
    virtual void DrawStatusIcons(SThumbPaint& context, int x, int y);
    // Draws one icon at (x, y) and answers where the next one goes.
    int DrawIcon(SThumbPaint& context, uint32_t id, int x, int y);
    // A picture of its own (a plug-in's icon) in an icon's place, noted as `id`.
    int DrawPicture(SThumbPaint& context, const gfx::CBitmap& picture, uint32_t id, int x, int y);
    void InvalidateFrame();

    int m_imageWidth = 0, m_imageHeight = 0;
    int m_stackLevel = 0;
    CDcvGroup* m_group = nullptr;
    CDcvImage* m_image = nullptr;
    int m_wheelRemainder = 0;
    bool m_showStatusIcons = true;
    RECT m_modifiedRect{};
    POINT m_tipPoint{-1, -1};

private:
    std::unique_ptr<gfx::CBitmap> m_bitmap;
    bool m_redraw = true;
    bool m_pixelsReady = false;
    std::string m_header;
    int m_headerCount = -1;  // the image count m_header was made for
    // The icons kept until their size changes (one reference each).
    std::vector<STQIcon*> m_icons;
    std::vector<uint32_t> m_drawnIcons;
    bool m_iconsDrawn = false;  // a paint drew (or left out) the status icons
    // The text the tooltip window reads.
    struct STipText final : IDescriptionInfo {
        std::string text;
        std::string GetName() const override { return text; }
        std::string GetDescription() const override { return text; }
        int32_t GetId() const override { return 0; }
        int32_t GetIconId() const override { return 0; }
        float GetWidth() const override { return 0; }
        float GetHeight() const override { return 0; }
    };
    STipText m_tipText;
    std::unique_ptr<CTQToolbarTip> m_tip;
};

// A presentation state's thumbnail: it draws a figure of the state as the
// state shows it, and stands for the whole state (the wheel steps through
// its figures) or for one figure. It holds the state and figure by address
// and checks them against the study before each use, so that a state the
// study dropped is never reached.
class CPanelPS : public CPanelGroup {
public:
    CPanelPS(IPanelVisibleItem* parent, CDcvStudy* study, CPSData* state, IPSFigure* figure);

    // The state and figure while the study still holds them, else null.
    CPSData* State() const;
    IPSFigure* Figure() const;
    bool IsWholeState() const { return m_wholeState; }
    // The figures of a state in its order (its lists one after another).
    static std::vector<IPSFigure*> FiguresOf(CPSData& state);

    bool Update() override;
    void ClearImage() override;
    bool OnMouse(int type, intptr_t param) override;
    void DropOnCell(CGridCell* cell, int flags) override;
    std::unique_ptr<CPanelGroup> Clone() const override;
    // The state's menu: its two at-closing flags, sending it and deleting it.
    void ShowModifiedMenu(POINT screen) override;
    // The thumbnail takes the hover (for its icons) but shows no tooltip.
    IPanelVisibleItem* ShowTooltip(POINT p) override {
        m_tipPoint = p;
        return this;
    }

protected:
    bool RenderInto(IThumbnailSource& source, gfx::CBitmap& into) override;
    CDcvStudy* FrameStudy() const override { return m_study; }
    std::string HeaderText(IThumbnailSource& source) override;
    void DrawStatusIcons(SThumbPaint& context, int x, int y) override;
    // Where the state icon went; the next free place. Without
    // `plainModified` the state's plain modified icon is left out.
    int DrawStateIcons(SThumbPaint& context, int x, int y, bool plainModified = true);

    CDcvStudy* m_study;
    CPSData* m_state;
    IPSFigure* m_figure;
    bool m_wholeState = true;
    uint32_t m_kindIcon = 1490;
};

// A key image: one figure of the report's key-image state.
class CPanelKI final : public CPanelPS {
public:
    CPanelKI(IPanelVisibleItem* parent, CDcvStudy* study, CPSData* state, IPSFigure* figure);
    std::unique_ptr<CPanelGroup> Clone() const override;

protected:
    // The state's icons, then, while the report may change, the modified
    // icon that opens the key image's menu.
    void DrawStatusIcons(SThumbPaint& context, int x, int y) override;

public:
    // "Delete image": asked, then the key image leaves the report.
    void ShowModifiedMenu(POINT screen) override;
    // A right click opens the key image's menu (see MenuResource).
    bool OnMouse(int type, intptr_t param) override;
    // 153 when the key image shows an image made here (its menu adds the
    // sending and deleting commands), else 151.
    int MenuResource() const;
    // "Open", "Remove" while the report may change, the commands of images
    // made here that are enabled now (menu 153 only), "Cancel".
    void ShowKeyImageMenu(POINT screen);

private:
    // The menu step of "Remove" and of "Delete image": asked, then off the report.
    std::function<void()> RemoveStep() const;
};

// A cell's image panel carried out of its cell: a series thumbnail of the
// image the panel shows (its series' frame colour and header), under the
// pointer while the panel drag runs. Its drop and its cancel are the panel
// drag's (CCellPanelDrag, which the item owns): the panel moves, is copied,
// appends or shows its image where it is dropped.
class CPanelImagePanel final : public CPanelGroup {
public:
    CPanelImagePanel(IPanelVisibleItem* parent, std::unique_ptr<CCellPanelDrag> drag);
    ~CPanelImagePanel() override;

    // The panel's current image becomes the thumbnail's, its series the group.
    void SetPanel(CImagePanel* panel);
    CImagePanel* Panel() const { return m_panel; }
    CCellPanelDrag* Drag() const { return m_drag.get(); }

    void DropOnCell(CGridCell* cell, int flags) override;
    void CancelDrop(int flags) override;
    // Never copied: the drag carries the one item.
    std::unique_ptr<CPanelGroup> Clone() const override { return nullptr; }
    // A carried item takes no clicks.
    bool OnMouse(int, intptr_t) override { return false; }

private:
    CImagePanel* m_panel = nullptr;
    std::unique_ptr<CCellPanelDrag> m_drag;
};

// The base of a study's sections: a flow of thumbnails, the rest of the
// last line filled.
class CPanelGroupList : public IPanelVisibleItem {
public:
    CPanelGroupList(IPanelVisibleItem* parent, CDcvStudy* study);
    void ResetLayouters() override;
    void Layout(IPanelLayouter& parent) override;
    void DrawSelf(SThumbPaint& context) override;
    bool OnMouse(int type, intptr_t param) override;
    CDcvStudy* GetStudy() const { return m_study; }
    RECT Filler() const { return m_filler; }

protected:
    void LayoutChildren(IPanelLayouter& parent);
    std::unique_ptr<IPanelLayouter> m_layouter;
    CDcvStudy* m_study;
    RECT m_filler{};
};

// The series section: one thumbnail per series group that is not made from
// a presentation state, in the study's order.
class CPanelGroups final : public CPanelGroupList {
public:
    using CPanelGroupList::CPanelGroupList;
    bool Update() override;
};

// The key-image (mode 0) or presentation-state (mode 1) section: a header
// band with the section's icon, then a thumbnail per state (per key image).
// A click confirmed folds it, a double click opens the study's states on a
// page of their own, a right click opens the section menu, and a drag
// carries a folded copy of it to a cell.
class CPanelPSGroups final : public CPanelGroupList {
public:
    enum EMode { kKeyImages = 0, kStates = 1 };
    // Menu entries: string id, stack mode for the key images and for the
    // states (0: the entry is not in that section's menu).
    struct SMenuRow {
        const char* name;
        int keyImageLabel, keyImageMode, stateLabel, stateMode;
        bool newPage;
    };
    static const std::vector<SMenuRow>& MenuRows();

    CPanelPSGroups(IPanelVisibleItem* parent, CDcvStudy* study, int mode);
    ~CPanelPSGroups() override;
    int Mode() const { return m_mode; }
    // The header band (item coordinates; empty without thumbnails).
    RECT HeaderRect() const;
    bool Update() override;
    void Layout(IPanelLayouter& parent) override;
    void DrawOverlay(SThumbPaint& context) override;
    bool OnMouse(int type, intptr_t param) override;
    IPanelVisibleItem* ShowTooltip(POINT) override { return this; }
    int GetCursorKind() const override { return 2; }
    // A dragged copy of the section dropped on a cell stacks the study's
    // states (key images) there.
    void DropOnCell(CGridCell* cell, int flags) override;
    // The section menu at a screen point.
    void ShowMenu(POINT screen);

private:
    int m_mode;
    int m_headerExtent = 0;
    // The band's icon, kept between paints (the last release of an icon
    // drops it from the manager, which would draw it again next time).
    STQIcon* m_icon = nullptr;
};

class CPanelStudy final : public IPanelVisibleItem {
public:
    CPanelStudy(IPanelVisibleItem* parent, const SThumbnailStudyEntry& entry);
    const void* Key() const { return m_entry.key; }
    const SThumbnailStudyEntry& Entry() const { return m_entry; }
    void SetEntry(const SThumbnailStudyEntry& entry) { m_entry = entry; }
    // The header's text lines.
    const std::vector<std::string>& HeaderLines() const { return m_lines; }
    RECT HeaderRect() const;
    // "  NN%" of the download, "  0%" before any count arrived.
    static std::string ProgressText(int64_t received, int64_t expected);

    void ResetLayouters() override;
    bool Update() override;
    void Layout(IPanelLayouter& parent) override;
    void DrawSelf(SThumbPaint& context) override;
    void DrawOverlay(SThumbPaint& context) override;
    bool PreviewMouse(int type, POINT p) override;
    bool HasOwnTooltipAt(POINT p) const override;
    IPanelVisibleItem* ShowTooltip(POINT) override { return this; }
    bool OnMouse(int type, intptr_t param) override;
    void OnMouseEnter() override;
    void OnMouseLeave(bool notify) override;

private:
    bool OnHeader(POINT p) const;
    std::unique_ptr<IPanelLayouter> m_layouter;
    SThumbnailStudyEntry m_entry;
    int m_headerOffset = 0, m_headerWidth = 0, m_headerHeight = 0;
    std::vector<std::string> m_lines;
    CPanelGroups* m_series = nullptr;
    CPanelPSGroups* m_keyImages = nullptr;
    CPanelPSGroups* m_states = nullptr;
};

class CPanelPatient final : public IPanelVisibleItem {
public:
    CPanelPatient(IPanelVisibleItem* parent, const SThumbnailPatientEntry& entry);
    const void* Key() const { return m_entry.key; }
    void SetEntry(const SThumbnailPatientEntry& entry) { m_entry = entry; }
    void ResetLayouters() override;
    bool Update() override;
    void Layout(IPanelLayouter& parent) override;
    void DrawSelf(SThumbPaint& context) override;

private:
    std::unique_ptr<IPanelLayouter> m_layouter;
    SThumbnailPatientEntry m_entry;
    bool m_separator = false;
};

// The study colour of a study ("StudyCurrentCol", "StudyPriorCol",
// "StudyUnrelatedCol"; "SplitLineCol" without one).
COLORREF StudyColor(CDcvStudy* study);

// Walks model and children together: a matching child is kept, a later one
// is brought forward (the ones passed over go to the end, where a later
// entry may still find them), else a new item is inserted; the rest goes.
template <class Model, class Matches, class Create, class Keep>
 bool IPanelVisibleItem::SyncChildren(const std::vector<Model>& model, Matches matches, Create create, Keep keep) {
    bool changed = false;
    size_t at = 0;
    for (const Model& entry : model) {
        if (at < m_children.size() && matches(*m_children[at], entry)) {
            changed |= keep(*m_children[at], entry);
            ++at;
            continue;
        }
        size_t found = at + 1;
        while (found < m_children.size() && !matches(*m_children[found], entry)) ++found;
        if (found < m_children.size()) {
            std::vector<std::unique_ptr<IPanelVisibleItem>> passed;
            for (size_t k = at; k < found; ++k) passed.push_back(std::move(m_children[k]));
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(at),
                             m_children.begin() + static_cast<std::ptrdiff_t>(found));
            for (auto& p : passed) m_children.push_back(std::move(p));
            changed = true;
            changed |= keep(*m_children[at], entry);
            ++at;
            continue;
        }
        std::unique_ptr<IPanelVisibleItem> made = create(entry);
        made->m_parent = this;
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
        ++at;
        changed = true;
    }
    while (m_children.size() > at) {
        std::unique_ptr<IPanelVisibleItem> last = std::move(m_children.back());
        m_children.pop_back();
        changed = true;
    }
    return changed;
}
