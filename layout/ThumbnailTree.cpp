/*
 * Builds, lays out, paints and drives the tree of patients, studies, sections and thumbnails that
 * a host window shows. Update matches the children to the current study data, Layout then places
 * the items through their parents' layouters and stores position and size, and Paint and
 * DispatchMouse find items by those stored rectangles, so layout has to come before either.
 * Coordinates are relative to the parent item, while invalidations, layout requests, hover changes
 * and screen points climb the parent chain to the window. Data, pictures and commands come from
 * the IThumbnailSource. Studies, series and states can go while a thumbnail or its menu still
 * holds their addresses, so several methods look an address up again before they use it.
 */
#include "layout/ThumbnailTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ImageCreators.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "dicom/PSData.h"
#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

gfx::Color Opaque(COLORREF c) { return gfx::Color::FromCOLORREF(c); }
COLORREF Half(COLORREF c) { return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2); }
// The cap at 255 keeps a bright channel from wrapping round in the BYTE: 240 times 1.1 gives 264
// and is stored as 255, not 8.
COLORREF Times(COLORREF c, float f) {
    auto ch = [f](int v) { return static_cast<BYTE>(std::min(255.0f, v * f)); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}
gfx::RectF F(int x, int y, int w, int h) {
    return gfx::RectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}
// Writes the overlap to out even when the answer is false, so out may then hold an inverted
// rectangle that must not be used. Rectangles that merely touch do not intersect: {0,0,10,10} and
// {10,0,20,10} give left 10 and right 10.
bool Intersect(const RECT& a, const RECT& b, RECT& out) {
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return !out.IsEmpty();
}
RECT Offset(RECT r, POINT by) { return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }
// Without toolbar metrics a unit counts as 32 pixels, rounded to the nearest: 0.5 units give 16
// pixels and 0.25 units give 8.
int Px(const SThumbnailMetrics* m, float units) { return m && m->metrics ? m->metrics->Scale(units) : static_cast<int>(units * 32 + 0.5f); }

}  // namespace

// The base colour for a study's frames, header bands and fillers; callers derive the darker and
// lighter shades from it with Half and Times. Without a study the grid's split line colour stands
// in, so painting needs no null check of its own.
COLORREF StudyColor(CDcvStudy* study) {
    if (!study) return GridColor("SplitLineCol");
    switch (study->GetListPositionKind()) {
        case 1: return GridColor("StudyCurrentCol");
        case 3: return GridColor("StudyPriorCol");
        default: return GridColor("StudyUnrelatedCol");
    }
}

// ---- IPanelVisibleItem

IPanelVisibleItem::IPanelVisibleItem(IPanelVisibleItem* parent)
    : m_parent(parent), m_metrics(parent ? parent->m_metrics : nullptr) {}

// The derived part is already destroyed when this body runs, so calls that children make to this
// object while they leave reach the base class versions and not a subclass's overrides. The parent
// is told first, then a hover still held by this item is cleared.
IPanelVisibleItem::~IPanelVisibleItem() {
    if (m_parent) m_parent->OnChildRemoved(this);
    if (m_hovered && m_hoverable && m_parent) m_parent->SetHoverItem(nullptr);
    // Children go first: they still reach their parent chain while they leave.
    while (!m_children.empty()) {
        // The child leaves the list before its destructor runs, so a walk over m_children started
        // by that destructor cannot meet a half-destroyed item. Children go from the last to the
        // first.
        std::unique_ptr<IPanelVisibleItem> last = std::move(m_children.back());
        m_children.pop_back();
        last.reset();
    }
}

// Layouters are built from the metrics, so they have to be made again when the metrics change. An
// item that owns one overrides this, renews its own and then calls this version to reach its
// children.
void IPanelVisibleItem::ResetLayouters() {
    for (auto& c : m_children) c->ResetLayouters();
}

// A plain item has no layouter or rectangle of its own here: its children are placed straight into
// the parent's layouter. A collapsed item places nothing, so its children keep the rectangles of
// the last layout.
void IPanelVisibleItem::Layout(IPanelLayouter& parent) {
    if (m_collapsed) return;
    for (auto& c : m_children)
        if (c->IsVisible()) c->Layout(parent);
}

// The rectangle is in this item's own coordinates and is shifted at each step up: {3,20,50,40} in
// an item at (10,100) reaches the parent as {13,120,60,140}. A window at the root overrides this
// and ends the climb; with no parent the call does nothing.
void IPanelVisibleItem::InvalidateRect(const RECT& r) {
    if (m_parent) m_parent->InvalidateRect(Offset(r, m_position));
}

void IPanelVisibleItem::RequestLayout() {
    if (m_parent) m_parent->RequestLayout();
}

// An item that is not hoverable stops the climb. That is why the copies made for dragging are set
// non-hoverable: they share the original's parent at first and must not change which item the
// panel holds as hovered.
void IPanelVisibleItem::SetHoverItem(IPanelVisibleItem* item) {
    if (m_hoverable && m_parent) m_parent->SetHoverItem(item);
}

// The flag is set before the call climbs, so entering again from within SetHoverItem returns at
// once.
void IPanelVisibleItem::OnMouseEnter() {
    if (!m_hoverable || m_hovered) return;
    m_hovered = true;
    SetHoverItem(this);
}

// With notify false only the item's own flag is cleared and nothing climbs, which suits a caller
// that sets the new hover item itself. With notify true the window is told that no item is
// hovered.
void IPanelVisibleItem::OnMouseLeave(bool notify) {
    if (!m_hoverable || !m_hovered) return;
    m_hovered = false;
    if (notify) SetHoverItem(nullptr);
}

// Adds up the positions on the way to the root, whose window override makes the final step to the
// screen. In a tree without such a root the answer stays in the outermost item's surroundings.
POINT IPanelVisibleItem::ClientToScreen(POINT p) const {
    p.x += m_position.x;
    p.y += m_position.y;
    return m_parent ? m_parent->ClientToScreen(p) : p;
}

// Clips each dirty rectangle to this item and moves it into the item's own coordinates; an item
// that nothing dirty touches is skipped with its whole subtree. DrawSelf paints below the children
// and DrawOverlay above them, which lets a study's header lie over thumbnails that scrolled
// beneath it. The translation is undone by its opposite at the end, so the drawing methods must
// leave the graphics transform as they found it.
void IPanelVisibleItem::Paint(SThumbPaint& context) {
    const RECT own = GetRect();
    SThumbPaint inner;
    inner.g = context.g;
    inner.stickyHeaders = context.stickyHeaders;
    for (const RECT& d : context.dirty) {
        RECT part;
        if (Intersect(d, own, part)) inner.dirty.push_back(Offset(part, POINT{-m_position.x, -m_position.y}));
    }
    if (inner.dirty.empty()) return;
    // How far the view starts past this item's origin. With the content scrolled by 250 and a
    // study at 200, the study sees an overshoot of 50, which is how far its header has to move to
    // stay in sight.
    inner.overshoot = POINT{context.overshoot.x - m_position.x, context.overshoot.y - m_position.y};
    inner.visible = Offset(context.visible, POINT{-m_position.x, -m_position.y});
    context.g->TranslateTransform(static_cast<float>(m_position.x), static_cast<float>(m_position.y));
    DrawSelf(inner);
    if (!m_collapsed)
        for (auto& c : m_children)
            if (c->IsVisible()) c->Paint(inner);
    DrawOverlay(inner);
    context.g->TranslateTransform(static_cast<float>(-m_position.x), static_cast<float>(-m_position.y));
}

// Offers the event from the top down and takes the answer from the bottom up. PreviewMouse lets an
// item take the event ahead of its children; otherwise the first visible child under the point
// gets it, and when that child answers false the item's own OnMouse is asked. Siblings further on
// are not tried, even when their rectangles overlap. True means taken, and ends the climb.
bool IPanelVisibleItem::DispatchMouse(int type, POINT p, intptr_t param) {
    if (PreviewMouse(type, p)) return OnMouse(type, param);
    for (auto& c : m_children) {
        if (!c->IsVisible() || !c->GetRect().Contains(p)) continue;
        if (c->DispatchMouse(type, POINT{p.x - c->m_position.x, p.y - c->m_position.y}, param)) return true;
        break;
    }
    return OnMouse(type, param);
}

// The same walk as DispatchMouse, with p in this item's coordinates. An item whose ShowTooltip
// answers null passes the point on to its parent, so a thumbnail without data leaves the tooltip
// to the section or study around it.
IPanelVisibleItem* IPanelVisibleItem::TooltipItemAt(POINT p) {
    if (HasOwnTooltipAt(p)) return ShowTooltip(p);
    for (auto& c : m_children) {
        if (!c->IsVisible() || !c->GetRect().Contains(p)) continue;
        if (IPanelVisibleItem* found = c->TooltipItemAt(POINT{p.x - c->m_position.x, p.y - c->m_position.y}))
            return found;
        break;
    }
    return ShowTooltip(p);
}

// Visits a child and then its subtree, in tree order. The size is read again at each step, so a
// predicate may append children; it must not delete the child it was given unless it returns an
// answer, because the child is used right after. To gather items from the whole tree a predicate
// collects them itself and returns null, which keeps the walk going.
IPanelVisibleItem* IPanelVisibleItem::FindItem(const std::function<IPanelVisibleItem*(IPanelVisibleItem*)>& predicate) {
    for (size_t i = 0; i < m_children.size(); ++i) {
        IPanelVisibleItem* child = m_children[i].get();
        if (IPanelVisibleItem* answer = predicate(child)) return answer;
        // An answer deep in the subtree does not end the walk of this level.
        child->FindItem(predicate);
    }
    return nullptr;
}

// Takes ownership; the returned pointer is valid for as long as the tree keeps the child. A
// negative index, or one at or past the end, appends. Only the parent pointer changes here: the
// metrics were taken from the parent given to the constructor, so an item meant for other metrics
// must be constructed with that parent.
IPanelVisibleItem* IPanelVisibleItem::AddChild(std::unique_ptr<IPanelVisibleItem> child, int index) {
    IPanelVisibleItem* raw = child.get();
    child->m_parent = this;
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    return raw;
}

// Gives the child up to the caller without deleting it, or null when it is not a direct child. The
// item still points to its old parent, which its destructor calls, so that parent has to outlive
// it unless AddChild gives it a new one.
std::unique_ptr<IPanelVisibleItem> IPanelVisibleItem::TakeChild(IPanelVisibleItem* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(), [child](const auto& c) { return c.get() == child; });
    if (it == m_children.end()) return nullptr;
    std::unique_ptr<IPanelVisibleItem> out = std::move(*it);
    m_children.erase(it);
    return out;
}

void IPanelVisibleItem::DeleteChildren() {
    while (!m_children.empty()) {
        std::unique_ptr<IPanelVisibleItem> last = std::move(m_children.back());
        m_children.pop_back();
    }
}

// ---- CPanelGroup

CPanelGroup::CPanelGroup(IPanelVisibleItem* parent, CDcvGroup* group) : IPanelVisibleItem(parent) {
    m_group = group;
    // Registers the thumbnail with the series, which is what lets OnGroupReleased clear the
    // addresses when the series goes.
    if (group) group->Attach(this);
}

// observedGroup, not m_group, tells whether the thumbnail is still registered. Each icon in
// m_icons holds one reference taken through GetIcon, and it is given back here.
CPanelGroup::~CPanelGroup() {
    if (observedGroup) observedGroup->Detach(this);
    for (STQIcon* icon : m_icons) icon->Release();
}

// Draws one status icon and returns the x of the next, also when the icon cannot be had, so the
// place stays empty and later icons do not shift: with 16 pixels, icons from 4 stand at 4, 20 and
// 36. When ctx.listedIcons is set, the id is listed and ctx.g is not touched. Listing and drawing
// record an id under the same condition, a bitmap being there, because IconsChanged compares the
// two lists.
int CPanelGroup::DrawIcon(SThumbPaint& ctx, uint32_t id, int x, int y) {
    const int size = m_metrics->iconSize;
    CIconManager* icons = GetIconManager();
    if (!icons || !m_metrics->metrics || size <= 0) return x + size;
    STQIcon* icon = nullptr;
    for (STQIcon* kept : m_icons)
        if (kept->id == id) icon = kept;
    // An icon of another pixel size is fetched again.
    if (icon && icon->height != static_cast<uint32_t>(size)) {
        std::erase(m_icons, icon);
        icon->Release();
        icon = nullptr;
    }
    if (!icon) {
        float width = 0;
        icon = icons->GetIcon(id, &width, m_metrics->iconSizeUnits, *m_metrics->metrics, true);
        if (!icon) return x + size;
        m_icons.push_back(icon);
    }
    if (icon->bitmap) {
        if (ctx.listedIcons) {
            ctx.listedIcons->push_back(id);
            return x + size;
        }
        ctx.g->DrawImage(*icon->bitmap, gfx::RectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(size),
                                                  static_cast<float>(size)});
        m_drawnIcons.push_back(id);
    }
    return x + size;
}

// The same contract as DrawIcon for a picture that does not come from the icon manager. The id
// merely stands for the picture in the lists, so exchanging one picture for another under the same
// id does not count as a changed icon.
int CPanelGroup::DrawPicture(SThumbPaint& ctx, const gfx::CBitmap& picture, uint32_t id, int x, int y) {
    const int size = m_metrics->iconSize;
    if (size <= 0) return x + size;
    if (ctx.listedIcons) {
        ctx.listedIcons->push_back(id);
        return x + size;
    }
    ctx.g->DrawImage(picture, gfx::RectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(size),
                                         static_cast<float>(size)});
    m_drawnIcons.push_back(id);
    return x + size;
}

void CPanelGroup::OnGroupReleased() {
    // The group and its images are going: nothing of them is read again.
    m_group = nullptr;
    m_image = nullptr;
}

// Maps an image count to the number of sheets drawn behind the thumbnail: up to 1 image gives 0, 2
// and 3 give 1, 4 to 7 give 2, and 8 or more give 3. Layout reserves room for the sheets and
// DrawSelf draws them.
int CPanelGroup::StackLevelFor(int n) { return n <= 1 ? 0 : n <= 3 ? 1 : n <= 7 ? 2 : 3; }

// Leaves the old series before joining the new one, so that only one registration exists. Update
// then takes the new series' first image when the current image is not from it, or clears the
// image when group is null.
void CPanelGroup::SetGroup(CDcvGroup* group) {
    if (observedGroup) observedGroup->Detach(this);
    m_group = group;
    if (group) group->Attach(this);
    Update();
}

// Changing the image drops the rendered picture and the header text, since the source derives the
// header from the image too. Setting the same image again does nothing unless force is given,
// which callers need when the picture differs although the image does not. Pass invalidate false
// when a layout or a full paint follows anyway, or before the item has been placed.
void CPanelGroup::SetImage(CDcvImage* image, bool invalidate, bool force) {
    if (image == m_image && !force) return;
    m_image = image;
    m_redraw = true;
    m_pixelsReady = false;
    m_header.clear();
    if (invalidate) InvalidateRect(ImageRect());
}

// Keeps the image and the bitmap's memory; the next paint renders the picture anew.
void CPanelGroup::ClearImage() {
    m_redraw = true;
    m_pixelsReady = false;
}

// The picture's place below the top band and the header: with gap 3, header 20 and a picture of
// 100 by 80 it is {3,23,103,103}. Before the item has metrics, a gap of 3 and no header are
// assumed.
RECT CPanelGroup::ImageRect() const {
    const int G = m_metrics ? m_metrics->gap : 3, H = m_metrics ? m_metrics->headerHeight : 0;
    return RECT{G, G + H, G + m_imageWidth, G + H + m_imageHeight};
}

// Answers true when the tree has to be laid out again, and invalidates by itself what can change
// in place. A thumbnail whose series has gone drops its image once and answers false from then on.
bool CPanelGroup::Update() {
    if (!m_group) {
        if (!m_image) return false;
        m_image = nullptr;
        return true;
    }
    const int count = m_group->GetImageCount();
    const int level = StackLevelFor(count);
    // Only a new level alters the item's measures: going from 4 to 5 images stays at level 2 and
    // needs just a new header, while going from 3 to 4 moves from level 1 to 2 and needs a layout.
    const bool levelChanged = level != m_stackLevel;
    m_stackLevel = level;
    // The header counts the images: a series that took images in or gave
    // some up (a join, a cut) shows its new count.
    if (count != m_headerCount) {
        m_headerCount = count;
        m_header.clear();
        InvalidateSelf();
    }
    // The image may have moved to another series by a join or a cut; the thumbnail then goes back
    // to its own series' first image. A layout follows because in a horizontal strip the width
    // depends on the image's proportions.
    if (!m_image || m_image->GetGroup() != m_group) {
        SetImage(m_group->GetImage(0), false, false);
        return true;
    }
    // A picture that had no pixels yet is drawn again once they came; the
    // layout stays.
    if (IThumbnailSource* source = Source(); !m_pixelsReady && m_bitmap && source && source->PictureMayBeReady(*m_image))
        InvalidateRect(ImageRect());
    MarkChangedIcons();
    return levelChanged;
}

// Derives the picture's size from the room the parent offers, then the item's size from the
// picture, and only then asks for a place. The picture's width and height set here are what
// ImageRect, the bitmap and the frame bands build on.
void CPanelGroup::Layout(IPanelLayouter& parent) {
    const SThumbnailMetrics& m = *m_metrics;
    const int G = m.gap, B = m.border, H = m.headerHeight, F = m.footerHeight, S = m.imageSize;
    // The strip right of the picture: one gap for a single image, or (2n+1) borders for level n,
    // being a dark and a bright line per sheet and one closing line. DrawSelf counts the same sum
    // back from the right edge, so both have to change together.
    const int extra = m_stackLevel == 1 ? 3 * B : m_stackLevel == 2 ? 5 * B : m_stackLevel == 3 ? 7 * B : G;
    SIZE avail = parent.GetAvailable();
    // The available size is raised to the smallest item first, so the picture gets at least
    // imageSize: with border 1, gap 3 and imageSize 100, an offer of 90 becomes 107 and leaves
    // 100.
    int w = std::max(avail.cx, B + 2 * G + S) - (B + 2 * G);
    int h = std::max(avail.cy, F + H + 2 * G + B + S) - (F + H + 2 * G + B);
    if (m.vertical) {
        // In a vertical strip the columns must line up, so the stack takes its room from the
        // picture. With border 1, gap 3 and w of 100, level 0 has a picture of 100 and level 3 one
        // of 96, and both items are 107 wide.
        m_imageWidth = w + G - extra;
    } else if (m_image) {
        // In a horizontal strip the width follows the image's proportions at the given height,
        // within limits. An image of 512 columns by 256 rows at height 100 asks for 200; with a
        // room of 100 and a maxAspect of 1.5 it gets 150. The lower limits are applied last and so
        // win over the upper one. Counts of zero are raised to 1, which avoids a division by zero.
        const int cols = std::max(1, m_image->GetColumns()), rows = std::max(1, m_image->GetRows());
        const int room = w + G - extra;
        int iw = static_cast<int>(std::lround(static_cast<double>(cols) / rows * h));
        iw = std::min(iw, static_cast<int>(std::lround(m.maxAspect * room)));
        iw = std::max(iw, static_cast<int>(std::lround(m.minAspect * room)));
        m_imageWidth = std::max(iw, m.minWidth - extra - G);
    } else {
        m_imageWidth = w;
    }
    m_imageHeight = h;
    m_size = SIZE{m_imageWidth + B + extra + G, m_imageHeight + B + 2 * G + H + F};
    m_position = parent.Place(m_size, true);
}

void CPanelGroup::DrawSelf(SThumbPaint& ctx) {
    gfx::CGraphics& g = *ctx.g;
    const SThumbnailMetrics& m = *m_metrics;
    const int G = m.gap, B = m.border, H = m.headerHeight;
    const int W = m_size.cx, Ht = m_size.cy;
    IThumbnailSource* source = Source();
    const RECT image = ImageRect();
    if (m_image && source && m_imageWidth > 0 && m_imageHeight > 0) {
        // The rendered picture is kept between paints, so hovering or scrolling does not render it
        // again. A layout that changes its size makes a new bitmap, whose picture has to be
        // rendered.
        if (!m_bitmap || m_bitmap->Width() != m_imageWidth || m_bitmap->Height() != m_imageHeight) {
            m_bitmap = std::make_unique<gfx::CBitmap>(m_imageWidth, m_imageHeight);
            m_redraw = true;
        }
        if (m_redraw || !m_pixelsReady) {
            gfx::CGraphics bg(*m_bitmap);
            bg.Clear(Opaque(GridColor("PanelBgrCol")));
            // While the source reports that the pixels are not there yet, the flag stays false and
            // each paint tries again; Update invalidates the picture when they may have come.
            m_pixelsReady = RenderInto(*source, *m_bitmap);
            m_redraw = false;
        }
        g.DrawImage(*m_bitmap, static_cast<float>(image.left), static_cast<float>(image.top));
    } else {
        g.FillRectangle(Opaque(GridColor("PanelBgrCol")), F(image.left, image.top, m_imageWidth, m_imageHeight));
    }
    const COLORREF frame = StudyColor(FrameStudy());
    const COLORREF dark = Half(frame);
    // Hovering recolours the frame bands only; the header below keeps the study's colour.
    const gfx::Color brush = Opaque(m_hovered ? GridColor("ImageSelCol") : frame);
    // Frame bands: top, left, bottom; on the right one more band or the sheets of a stack.
    g.FillRectangle(brush, F(0, 0, W - B, G));
    g.FillRectangle(brush, F(0, 0, G, Ht - B));
    g.FillRectangle(brush, F(0, Ht - B - G, W - B, G));
    const int right = G + m_imageWidth;
    if (m_stackLevel == 0) {
        g.FillRectangle(brush, F(right, 0, G, Ht - B));
    } else {
        g.FillRectangle(brush, F(W - 2 * B, 0, B, Ht - B));
        // Level 1 is the outermost sheet, and the dark line's bright ends get shorter towards the
        // picture, which makes the sheets look stepped. With a width of 100, border 1 and two
        // levels, the dark lines stand at x 96 with ends of 2 and at x 94 with ends of 1.
        for (int level = 1; level <= m_stackLevel; ++level) {
            const int x = W - 2 * B - level * 2 * B;
            g.FillRectangle(brush, F(x + B, 0, B, Ht - B));
            const int ends = (m_stackLevel - level + 1) * B;
            g.FillRectangle(Opaque(dark), F(x, 0, B, Ht - B));
            g.FillRectangle(brush, F(x, 0, B, ends));
            g.FillRectangle(brush, F(x, Ht - B - ends, B, ends));
        }
        // The room between the image and the sheets.
        const int sheetsLeft = W - 2 * B - m_stackLevel * 2 * B;
        if (sheetsLeft > right) g.FillRectangle(brush, F(right, 0, sheetsLeft - right, Ht - B));
    }
    g.FillRectangle(Opaque(dark), F(0, Ht - B, W, B));
    g.FillRectangle(Opaque(dark), F(W - B, 0, B, Ht));
    if (H > 0) {
        const gfx::RectF band = F(G, G, m_imageWidth, H);
        g.FillRectangleGradient(band, gfx::PointF{0, static_cast<float>(G)}, Opaque(Times(frame, 1.1f)),
                                gfx::PointF{0, static_cast<float>(G + H)}, Opaque(Times(frame, 0.9f)));
        g.FillRectangle(Opaque(dark), F(G, G, m_imageWidth, B));
        if (m_header.empty() && source) m_header = HeaderText(*source);
        if (m.metrics && !m_header.empty()) {
            gfx::StringFormat f;
            f.noWrap = true;
            f.ellipsis = true;
            f.lineAlign = gfx::StringAlignment::Center;
            g.DrawString(m_header, m.metrics->GetSmallFont(), F(G + 2 * B, G + B, m_imageWidth - 4 * B, H - B), f,
                         Opaque(ShadowColorOf(frame) == RGB(0, 0, 0) ? RGB(16, 16, 16) : RGB(240, 240, 240)));
        }
    }
    std::vector<uint32_t> before = std::move(m_drawnIcons);
    m_drawnIcons.clear();
    // Cleared before the icons are drawn, so that an icon which is no longer there leaves no
    // clickable place behind; DrawStatusIcons sets it again when such an icon stands in the row.
    m_modifiedRect = RECT{};
    if (m_showStatusIcons && m_image) DrawStatusIcons(ctx, G + B, G + H + 2 * B);
    // A paint that updated only part of the icons' row (a frame band, a
    // neighbour's rectangle) left the rest of the row as it was: when the
    // icons changed, the screen shows neither list, so the ones recorded
    // stay those of before and the next look at the icons draws them again.
    // Only the part of the row the window shows can be painted: a thumbnail
    // cut by the window's edge would otherwise never count its icons as
    // drawn, and every look at them would paint it again.
    const int count = static_cast<int>(std::max(before.size(), m_drawnIcons.size()));
    const RECT whole{G + B, G + H + 2 * B, G + B + count * m.iconSize, G + H + 2 * B + m.iconSize};
    RECT row{};
    if (!Intersect(whole, ctx.visible, row)) row = RECT{};
    // One dirty rectangle has to cover the row by itself; two that cover it together do not count.
    // The cost of that is one more paint, as the old list is kept and the next look at the icons
    // invalidates the item again.
    const bool rowPainted = row.IsEmpty() || std::any_of(ctx.dirty.begin(), ctx.dirty.end(), [&row](const RECT& d) {
        return d.left <= row.left && d.top <= row.top && d.right >= row.right && d.bottom >= row.bottom;
    });
    if (!rowPainted && m_drawnIcons != before) m_drawnIcons = std::move(before);
    m_iconsDrawn = true;
}

// Runs the icon drawing without a paint and compares the result with what the last paint recorded.
// The listing context is given no graphics, so an override of DrawStatusIcons must draw through
// DrawIcon and DrawPicture alone. Before the first paint there is nothing to compare, and the
// answer is false.
bool CPanelGroup::IconsChanged() {
    if (!m_iconsDrawn || !m_metrics) return false;
    std::vector<uint32_t> icons;
    if (m_showStatusIcons && m_image) {
        // Listed where the paint draws them; the clickable place a paint
        // finds stays the last paint's.
        SThumbPaint listing;
        listing.listedIcons = &icons;
        const RECT modified = m_modifiedRect;
        const int G = m_metrics->gap, B = m_metrics->border, H = m_metrics->headerHeight;
        DrawStatusIcons(listing, G + B, G + H + 2 * B);
        m_modifiedRect = modified;
    }
    return icons != m_drawnIcons;
}

void CPanelGroup::MarkChangedIcons() {
    if (IconsChanged()) InvalidateSelf();
}

// Lays the icons out from left to right, handing x from one to the next. It serves both painting
// and the listing in IconsChanged, so it must give the same icons for the same state in either
// use.
void CPanelGroup::DrawStatusIcons(SThumbPaint& ctx, int x, int y) {
    IThumbnailSource* source = Source();
    if (!m_image || !source) return;
    const std::optional<std::string> creator = ImageCreator(m_image);
    // Made by a loaded plug-in: its icon, or the standard one.
    std::shared_ptr<const gfx::CBitmap> creatorIcon;
    if (creator && !creator->empty() && source->CreatorIcon(*creator, creatorIcon))
        x = creatorIcon ? DrawPicture(ctx, *creatorIcon, kCreatorIcon, x, y) : DrawIcon(ctx, kCreatorIcon, x, y);
    // Made here and not yet in the archive: the icon opens the image's menu.
    if (creator && source->ImageUploadState(*m_image) != 18) {
        m_modifiedRect = RECT{x, y, x + m_metrics->iconSize, y + m_metrics->iconSize};
        x = DrawIcon(ctx, 1619, x, y);
    }
    // Shown in a cell of a page on the screen.
    if (source->ImageDisplayed(*m_image)) x = DrawIcon(ctx, kDisplayedIcon, x, y);
    // Not every image of the series looked at yet: partly, or not from the
    // image the thumbnail shows.
    if (!m_group) return;
    // With 2 of 5 images viewed, the icon says partly viewed when the shown image is one of the 2,
    // and unviewed when it is not. With all of them viewed there is no icon, and an empty entry in
    // the list counts as not viewed.
    const std::vector<CDcvImage*> images = m_group->GetImages();
    const auto viewed = std::count_if(images.begin(), images.end(), [](const CDcvImage* i) { return i && i->IsViewed(); });
    if (viewed != static_cast<std::ptrdiff_t>(images.size()))
        DrawIcon(ctx, m_image->IsViewed() ? kPartlyViewedIcon : kUnviewedIcon, x, y);
}

namespace {

// The texts of the thumbnails' deletion questions.
constexpr int kAskDeleteImage = 1624, kAskDeleteSeries = 1625, kViewerImagesCaption = 41199;
// The key-image menus: of an archive image, and of an image made here.
constexpr int kKeyImageMenu = 151, kKeyImageMadeHereMenu = 153;
// "Open" is the application's command 33131; "Remove" has the text of 1588.
constexpr int kOpenKeyImageCommand = 33131, kRemoveKeyImageLabel = 1588;
// Their last entry reads "Cancel" (the string of 1590).
constexpr int kCancelLabel = 1590;

}  // namespace

void CPanelGroup::ShowModifiedMenu(POINT screen) {
    IThumbnailSource* source = Source();
    if (!source || !m_group || !m_image || !m_metrics || !m_metrics->metrics) return;
    // The steps capture these copies and never the thumbnail, which a reload of the tree can
    // delete while the menu is open. The source itself is held by address and has to outlive the
    // menu.
    CDcvGroup* group = m_group;
    CDcvImage* image = m_image;
    // The steps hand the addresses on; the source checks them before any use.
    std::vector<SThumbMenuEntry> entries;
    entries.push_back({1620, "ThumbnailModifiedImageSendImage", -1, [source, group, image] {
                           if (source->SendMadeImages(group, image)) source->ReloadThumbnails();
                       }});
    const bool several = group->GetImageCount() > 1;
    if (several)
        entries.push_back({1621, "ThumbnailModifiedImageSendSeries", -1, [source, group] {
                               if (source->SendMadeImages(group, nullptr)) source->ReloadThumbnails();
                           }});
    // The question may run the message loop; the source checks the group
    // and the image again before it deletes anything.
    auto remove = [source, group](int question, CDcvImage* only) {
        return [source, group, question, only] {
            if (!source->AskYesNo(question, kViewerImagesCaption, "Frame/Warnings/DelImageFromThumbnail")) return;
            if (source->DeleteMadeImages(group, only)) source->ReloadThumbnails();
        };
    };
    entries.push_back({1622, "ThumbnailModifiedImageDeleteImage", -1, remove(kAskDeleteImage, image)});
    if (several) entries.push_back({1623, "ThumbnailModifiedImageDeleteSeries", -1, remove(kAskDeleteSeries, nullptr)});
    entries.push_back({});
    entries.push_back({32990, "ThumbnailModifiedImageCancel", -1, nullptr});
    CThumbnailMenu::Open(GetHostWindow(), screen, const_cast<IToolbarMetrics*>(m_metrics->metrics), std::move(entries));
}

bool CPanelGroup::RenderInto(IThumbnailSource& source, gfx::CBitmap& into) {
    return m_image && source.RenderPicture(*m_image, into);
}

CDcvStudy* CPanelGroup::FrameStudy() const { return m_group ? m_group->study : nullptr; }

std::string CPanelGroup::HeaderText(IThumbnailSource& source) {
    return m_group ? source.GroupHeader(*m_group, m_image) : std::string();
}

// Goes by the point of the last ShowTooltip call, so that call has to come before the cursor is
// asked for. The answer is 2 over the icon that opens a menu and 1 elsewhere.
int CPanelGroup::GetCursorKind() const { return m_modifiedRect.Contains(m_tipPoint) ? 2 : 1; }

// Marks the four outer bands and leaves out the picture and header, since hovering changes nothing
// there. The right-hand part reaches from the picture to the item's edge and so takes in the
// sheets of a stack.
void CPanelGroup::InvalidateFrame() {
    const int G = m_metrics->gap, B = m_metrics->border;
    InvalidateRect(RECT{0, 0, m_size.cx, G});
    InvalidateRect(RECT{0, m_size.cy - B - G, m_size.cx, m_size.cy});
    InvalidateRect(RECT{0, 0, G, m_size.cy});
    InvalidateRect(RECT{G + m_imageWidth, 0, m_size.cx, m_size.cy});
}

// The base version decides whether the state really changes; an item that is not hoverable or
// already hovered causes no repaint.
void CPanelGroup::OnMouseEnter() {
    const bool was = m_hovered;
    IPanelVisibleItem::OnMouseEnter();
    if (!was && m_hovered) InvalidateFrame();
}

void CPanelGroup::OnMouseLeave(bool notify) {
    const bool was = m_hovered;
    IPanelVisibleItem::OnMouseLeave(notify);
    if (was && !m_hovered) InvalidateFrame();
}

// Null means that there is nothing to tell here and the parent is asked next. An empty text, in
// contrast, hides the tooltip but still claims the point, so the parent's tooltip does not appear
// over a thumbnail.
IPanelVisibleItem* CPanelGroup::ShowTooltip(POINT p) {
    // The hover point, which a click on the modified icon reads.
    m_tipPoint = p;
    IThumbnailSource* source = Source();
    if (!m_group || !m_image || !source || !m_metrics || !m_metrics->metrics) return nullptr;
    const std::string text = source->GroupTooltip(*m_group, *m_image);
    if (text.empty()) {
        HideTooltip();
        return this;
    }
    // A tooltip already on the screen keeps its window and place and only gets the new text, for
    // instance after the wheel paged to another image.
    if (m_tip && m_tip->GetSafeHwnd()) {
        if (text != m_tipText.text) {
            m_tipText.text = text;
            ::InvalidateRect(m_tip->GetSafeHwnd(), nullptr, FALSE);
        }
        return this;
    }
    m_tipText.text = text;
    const IToolbarMetrics& metrics = *m_metrics->metrics;
    // The one-pixel bitmap exists only to provide a graphics object for measuring the text.
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    const int textWidth = g.Ok() ? static_cast<int>(g.MeasureString(text, metrics.GetSmallFont(), {}, {}).Width + 0.5f) : 0;
    const int B = m_metrics->border, G = m_metrics->gap;
    // Hung one border above the item's bottom, as wide as the item or its text.
    const POINT corner = ClientToScreen(POINT{0, m_size.cy - B});
    const RECT anchor{corner.x, corner.y, corner.x + m_size.cx, corner.y};
    auto tip = std::make_unique<CTQToolbarTip>(const_cast<IToolbarMetrics*>(&metrics));
    // The tooltip is given the address of m_tipText, not a text of its own. That is why changing
    // the member and invalidating the window is enough to update it, and why the member must stay
    // in place while the tooltip lives.
    if (!tip->ShowTip(GetHostWindow(), anchor, KitColor(metrics, kToolbarBackgroundDarkColor), 0, &m_tipText, false,
                      textWidth + 2 * B + 2 * G, 0))
        return this;
    m_tip = std::move(tip);
    InvalidateFrame();
    return this;
}

void CPanelGroup::HideTooltip() {
    if (!m_tip) return;
    m_tip.reset();
    InvalidateFrame();
}

// Collects wheel movement into whole notches of 120 and keeps the rest for the next call. Three
// moves of 50 give 0, 0 and 1 with 30 left over; a move of -150 from zero gives -1 and leaves -30,
// since the division rounds towards zero in both directions.
int CPanelGroup::TakeWheelSteps(int delta) {
    m_wheelRemainder += delta;
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    return steps;
}

// CPanelPS and CPanelKI hand on the events they do not treat themselves. Clone and
// ShowModifiedMenu are overridden there, so a click or a drag handled here still opens the right
// menu and carries the right kind of copy.
bool CPanelGroup::OnMouse(int type, intptr_t param) {
    IThumbnailSource* source = Source();
    switch (type) {
        case kThumbDoubleClick:
            if (m_group && source) source->PlaceGroup(*m_group, nullptr, kDropMove);
            return true;
        case kThumbClick:
            // The clicked thumbnail becomes the panel's hovered one; a click
            // on its modified icon opens its menu there.
            if (m_hoverable) {
                OnMouseEnter();
                if (m_modifiedRect.Contains(m_tipPoint))
                    ShowModifiedMenu(ClientToScreen(POINT{m_modifiedRect.left, m_modifiedRect.top}));
            }
            return true;
        case kThumbClickConfirmed:
        case kThumbRightUp: return true;
        case kThumbDragStart: {
            // The window carries a copy; this thumbnail stays where it is.
            auto* drag = new CTHDraggedPanel(m_metrics, source);
            drag->StartDrag(GetHostWindow(), Clone());
            return true;
        }
        // param is the address of the wheel delta, and null counts as no movement. Part of a notch
        // is still answered with true, otherwise the panel would scroll while the thumbnail is
        // collecting movement.
        case kThumbWheel: {
            const int steps = TakeWheelSteps(param ? *reinterpret_cast<const int*>(param) : 0);
            if (steps == 0 || !m_image || !m_group) return true;
            const std::vector<CDcvImage*> images = m_group->GetImages();
            auto it = std::find(images.begin(), images.end(), m_image);
            if (it == images.end()) return true;
            // A step that would leave the list is dropped, not shortened: from index 3 of 5
            // images, two steps would lead to 5, and the thumbnail stays at 3.
            const long index = static_cast<long>(it - images.begin()) + steps;
            // A move past either end leaves the image as it is.
            if (index < 0 || index >= static_cast<long>(images.size())) return true;
            SetImage(images[static_cast<size_t>(index)], true, false);
            return true;
        }
        default: return false;
    }
}

// The copy is constructed with the same parent, which gives it the metrics and the source, but it
// is not added to that parent's children. It registers with the series on its own, so it too
// forgets its addresses when the series goes. The picture is not copied, and the first paint of
// the copy renders it.
std::unique_ptr<CPanelGroup> CPanelGroup::Clone() const {
    auto copy = std::make_unique<CPanelGroup>(m_parent, m_group);
    copy->m_stackLevel = m_stackLevel;
    copy->SetImage(m_image, false, true);
    copy->SetHoverable(false);
    return copy;
}

// A plug-in cell is tested first and takes precedence over the insert flag. On an insert area only
// the image shown goes in, elsewhere the whole series is placed.
void CPanelGroup::DropOnCell(CGridCell* cell, int flags) {
    IThumbnailSource* source = Source();
    if (source && m_group && cell) {
        if (cell->HoldsPluginCell()) {
            // Only its plug-in may take the series; a refusal changes nothing.
            source->HandGroupToPluginCell(*m_group, *cell);
        } else if (flags & kDropInsert) {
            if (m_image) source->ShowImageInCell(*m_image, cell);
        } else {
            source->PlaceGroup(*m_group, cell, flags);
        }
    }
}

// Nothing to undo: the drag carried a copy and the original never left the panel.
void CPanelGroup::CancelDrop(int) {}

// ---- a panel carried out of its cell

CPanelImagePanel::CPanelImagePanel(IPanelVisibleItem* parent, std::unique_ptr<CCellPanelDrag> drag)
    : CPanelGroup(parent, nullptr), m_drag(std::move(drag)) {
    SetHoverable(false);
}

CPanelImagePanel::~CPanelImagePanel() = default;

// Shows the image of the panel's first view tile; a missing panel, tile or image gives an empty
// thumbnail. The order matters: SetGroup runs Update, which may pick the series' first image, and
// the forced SetImage then puts the tile's own image in its place.
void CPanelImagePanel::SetPanel(CImagePanel* panel) {
    m_panel = panel;
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    SetGroup(image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr);
    SetImage(image, false, true);
}

// The thumbnail only pictures the carried panel; what happens to the panel itself on a drop or a
// cancel is left to m_drag.
void CPanelImagePanel::DropOnCell(CGridCell* cell, int flags) {
    if (m_drag) m_drag->DropOn(cell, flags, Source());
}

void CPanelImagePanel::CancelDrop(int) {
    if (m_drag) m_drag->Cancelled();
}

// ---- presentation states and key images

CPanelPS::CPanelPS(IPanelVisibleItem* parent, CDcvStudy* study, CPSData* state, IPSFigure* figure)
    : CPanelGroup(parent, nullptr), m_study(study), m_state(state), m_figure(nullptr) {
    // A figure of this state makes a thumbnail of that figure alone.
    if (figure && state && figure->GetPresentationState() == state) {
        m_figure = figure;
        m_wholeState = false;
    }
}

// Looks the state up in the study's list by address and answers null once it is gone. m_state is
// only compared until then, so methods go through this call and do not read m_state directly. The
// study itself has to be alive.
CPSData* CPanelPS::State() const {
    if (!m_study || !m_state) return nullptr;
    for (CPSData* s : m_study->PresentationStates())
        if (s == m_state) return m_state;
    return nullptr;
}

std::vector<IPSFigure*> CPanelPS::FiguresOf(CPSData& state) {
    // Made before the state's lock is taken: making them looks their images
    // up in the study, and that wait serves messages on this thread (an
    // image's pixels arriving under its view lock); with the state locked
    // here, a worker holding that view lock and asking the state for its
    // figures would close a cycle. The state takes its own lock inside.
    state.MakeFigures();
    std::lock_guard<std::recursive_mutex> hold(state.Lock());
    // The lists are joined in order and empty entries left out. The answer is a copy taken under
    // the lock, which is released on return, so it tells which figures the state held at that
    // moment.
    std::vector<IPSFigure*> out;
    for (const auto& list : state.FigureLists())
        for (IPSFigure* f : list)
            if (f) out.push_back(f);
    return out;
}

// The figure now shown, or null when it is no longer in the state. As with State, the kept address
// is only compared before it is found.
IPSFigure* CPanelPS::Figure() const {
    CPSData* state = State();
    if (!state || !m_figure) return nullptr;
    const std::vector<IPSFigure*> figures = FiguresOf(*state);
    return std::find(figures.begin(), figures.end(), m_figure) != figures.end() ? m_figure : nullptr;
}

bool CPanelPS::Update() {
    CPSData* state = State();
    if (!state) {
        m_state = nullptr;
        m_figure = nullptr;
        if (!m_image) return false;
        SetImage(nullptr, false, true);
        return true;
    }
    const std::vector<IPSFigure*> figures = FiguresOf(*state);
    if (m_figure && std::find(figures.begin(), figures.end(), m_figure) == figures.end()) {
        // The figure left the state: a whole state shows its first again.
        m_figure = nullptr;
        m_image = nullptr;
    }
    // A whole state looks like a stack of its figures, so 5 figures give level 2. A thumbnail of
    // one figure stays flat however many figures the state has.
    const int level = m_wholeState ? StackLevelFor(static_cast<int>(figures.size())) : 0;
    const bool levelChanged = level != m_stackLevel;
    m_stackLevel = level;
    if (m_figure && m_image) {
        MarkChangedIcons();
        return levelChanged;
    }
    if (!m_figure) {
        // A thumbnail made for one figure does not move on to another when its own has gone; it
        // stays empty until the section's Update finds that it matches no entry.
        if (!m_wholeState || figures.empty()) return levelChanged;
        m_figure = figures.front();
    }
    SetImage(m_figure->GetImage(), false, false);
    return true;
}

// For a whole state the next Update starts again at the first figure, so a position reached with
// the wheel is lost. A thumbnail of a single figure keeps it, and the cleared image makes Update
// set the picture again.
void CPanelPS::ClearImage() {
    if (m_wholeState) m_figure = nullptr;
    m_image = nullptr;
    CPanelGroup::ClearImage();
}

bool CPanelPS::RenderInto(IThumbnailSource& source, gfx::CBitmap& into) {
    IPSFigure* figure = Figure();
    return figure && source.RenderFigure(*figure, into);
}

std::string CPanelPS::HeaderText(IThumbnailSource&) {
    CPSData* state = State();
    return state ? state->label : std::string();
}

// Returns the x behind the last icon, so that CPanelKI can add its own. With several reasons for
// the modified icon at once, upload state 17 wins over sendFlag, which wins over a plain change.
// Upload state 16 shows an icon that opens no menu. With plainModified false, a state that is
// merely changed shows no modified icon.
int CPanelPS::DrawStateIcons(SThumbPaint& ctx, int x, int y, bool plainModified) {
    x = DrawIcon(ctx, m_kindIcon, x, y);
    CPSData* state = State();
    if (state && state->IsComplete() && state->uploadState.load() != 18) {
        const int upload = state->uploadState.load();
        if (upload == 16) {
            x = DrawIcon(ctx, 922, x, y);
        } else if (upload == 17 || state->sendFlag || plainModified) {
            // Sending, to be saved at closing, or changed here: a click on it
            // opens the item's menu.
            const uint32_t id = upload == 17 ? 925 : state->sendFlag ? 1640 : 1619;
            m_modifiedRect = RECT{x, y, x + m_metrics->iconSize, y + m_metrics->iconSize};
            x = DrawIcon(ctx, id, x, y);
        }
    }
    if (state && state->renderedImagesFlag) x = DrawIcon(ctx, 1643, x, y);
    return x;
}

void CPanelPS::DrawStatusIcons(SThumbPaint& ctx, int x, int y) { DrawStateIcons(ctx, x, y); }

bool CPanelPS::OnMouse(int type, intptr_t param) {
    IThumbnailSource* source = Source();
    CPSData* state = State();
    switch (type) {
        case kThumbDoubleClick:
            // A null figure stands for the whole state, here and in the drop and the drag copy.
            if (state && source && m_study) source->PlaceState(*m_study, *state, m_wholeState ? nullptr : Figure(), nullptr, kDropMove);
            return true;
        case kThumbWheel: {
            const int steps = TakeWheelSteps(param ? *reinterpret_cast<const int*>(param) : 0);
            // A single figure takes the wheel and stays.
            if (steps == 0 || !m_wholeState || !state) return true;
            const std::vector<IPSFigure*> figures = FiguresOf(*state);
            auto it = std::find(figures.begin(), figures.end(), m_figure);
            if (it == figures.end()) return true;
            const long index = static_cast<long>(it - figures.begin()) + steps;
            if (index < 0 || index >= static_cast<long>(figures.size())) return true;
            IPSFigure* next = figures[static_cast<size_t>(index)];
            if (next == m_figure) return true;
            m_figure = next;
            // Forced, because two figures can lie on the same image: without it SetImage would
            // return early and the thumbnail would go on showing the previous figure.
            SetImage(next->GetImage(), true, true);
            return true;
        }
        default: return CPanelGroup::OnMouse(type, param);
    }
}

// Over an image panel's insert area a state does nothing, unlike a series, which puts its image
// there. A plug-in cell is offered the state whatever the flags say.
void CPanelPS::DropOnCell(CGridCell* cell, int flags) {
    IThumbnailSource* source = Source();
    CPSData* state = State();
    if (!source || !state || !cell || !m_study) return;
    if (cell->HoldsPluginCell())
        source->HandStateToPluginCell(*m_study, *state, m_wholeState ? nullptr : Figure(), *cell);
    else if (!(flags & kDropInsert))
        source->PlaceState(*m_study, *state, m_wholeState ? nullptr : Figure(), cell, flags);
}

std::unique_ptr<CPanelGroup> CPanelPS::Clone() const {
    auto copy = std::make_unique<CPanelPS>(m_parent, m_study, State(), m_wholeState ? nullptr : Figure());
    copy->m_wholeState = m_wholeState;
    // The constructor of a whole-state copy leaves the figure empty; setting it here makes the
    // copy show the figure the original was paged to.
    copy->m_figure = Figure();
    copy->m_stackLevel = m_stackLevel;
    copy->SetImage(m_image, false, true);
    copy->SetHoverable(false);
    return copy;
}

void CPanelPS::ShowModifiedMenu(POINT screen) {
    IThumbnailSource* source = Source();
    CPSData* state = State();
    if (!source || !state || !m_study || !m_metrics || !m_metrics->metrics) return;
    CDcvStudy* study = m_study;
    // The steps find the study and the state again: either may have gone
    // while the menu was open (or while a question was asked).
    auto live = [source, study](CPSData* s) {
        if (!source->StudyOpen(study)) return static_cast<CPSData*>(nullptr);
        for (CPSData* held : study->PresentationStates())
            if (held == s) return s;
        return static_cast<CPSData*>(nullptr);
    };
    HWND host = GetHostWindow();
    // Holds the window handle and not the item, since the thumbnail and even its window may be
    // gone when a step runs.
    auto repaint = [host] {
        if (host && ::IsWindow(host)) ::InvalidateRect(host, nullptr, FALSE);
    };
    auto send = [source, study, state, live, repaint] {
        if (CPSData* s = live(state)) {
            s->sendFlag = true;
            source->SendState(*study, *s);
        }
        repaint();
    };
    auto remove = [source, study, state, live](int question) {
        return [source, study, state, live, question] {
            // Looked up before the question, to avoid asking about a state that has gone, and
            // again after it, since the state can go while the question is open.
            if (!live(state) || !source->AskYesNo(question, kViewerImagesCaption, "Frame/Warnings/DelImageFromThumbnail"))
                return;
            if (CPSData* s = live(state); s && source->DeleteState(*study, *s)) source->ReloadThumbnails();
        };
    };
    // A state of several images offers the series forms too; for a state
    // they do what the image forms do.
    const bool several = FiguresOf(*state).size() > 1;
    std::vector<SThumbMenuEntry> entries;
    entries.push_back({1641, "ThumbnailModifiedImageSetToUpload", state->sendFlag ? 1 : 0, [state, live, repaint] {
                           // Flips the flag as it is when the entry is chosen, not as it was when
                           // the menu was built.
                           if (CPSData* s = live(state)) s->sendFlag = !s->sendFlag;
                           repaint();
                       }});
    entries.push_back({1642, "ThumbnailModifiedImageCreateSC", state->renderedImagesFlag ? 1 : 0, [state, live, repaint] {
                           if (CPSData* s = live(state)) s->renderedImagesFlag = !s->renderedImagesFlag;
                           repaint();
                       }});
    entries.push_back({});
    entries.push_back({1620, "ThumbnailModifiedImageSendImage", -1, send});
    if (several) entries.push_back({1621, "ThumbnailModifiedImageSendSeries", -1, send});
    entries.push_back({1622, "ThumbnailModifiedImageDeleteImage", -1, remove(kAskDeleteImage)});
    if (several) entries.push_back({1623, "ThumbnailModifiedImageDeleteSeries", -1, remove(kAskDeleteSeries)});
    entries.push_back({});
    entries.push_back({32990, "ThumbnailModifiedImageCancel", -1, nullptr});
    CThumbnailMenu::Open(host, screen, const_cast<IToolbarMetrics*>(m_metrics->metrics), std::move(entries));
}

CPanelKI::CPanelKI(IPanelVisibleItem* parent, CDcvStudy* study, CPSData* state, IPSFigure* figure)
    : CPanelPS(parent, study, state, figure) {
    m_kindIcon = 1494;
}

void CPanelKI::DrawStatusIcons(SThumbPaint& ctx, int x, int y) {
    // The report's own modified icon would stand twice beside the key image's.
    x = DrawStateIcons(ctx, x, y, false);
    // Only the key image's own icon opens a menu, and only while the report
    // may change.
    m_modifiedRect = RECT{};
    IThumbnailSource* source = Source();
    if (!source || !m_study || !Figure() || !source->KeyImagesEditable(*m_study)) return;
    m_modifiedRect = RECT{x, y, x + m_metrics->iconSize, y + m_metrics->iconSize};
    DrawIcon(ctx, 1619, x, y);
}

// The step holds no reference to the thumbnail and can run after it has been deleted. The study is
// tested on both sides of the question, since it may be closed while the question stands.
std::function<void()> CPanelKI::RemoveStep() const {
    IThumbnailSource* source = Source();
    IPSFigure* figure = Figure();
    CDcvStudy* study = m_study;
    // The figure is only compared until the report's state is found to
    // still hold it.
    return [source, study, figure] {
        if (!source || !source->StudyOpen(study) ||
            !source->AskYesNo(kAskDeleteImage, kViewerImagesCaption, "Frame/Warnings/DelKIFromThumbnail"))
            return;
        if (source->StudyOpen(study) && source->RemoveKeyImage(*study, figure)) source->ReloadThumbnails();
    };
}

void CPanelKI::ShowModifiedMenu(POINT screen) {
    IThumbnailSource* source = Source();
    IPSFigure* figure = Figure();
    if (!source || !figure || !m_study || !m_metrics || !m_metrics->metrics) return;
    std::vector<SThumbMenuEntry> entries;
    entries.push_back({1622, "ThumbnailModifiedImageDeleteImage", -1, RemoveStep()});
    entries.push_back({});
    entries.push_back({32990, "ThumbnailModifiedImageCancel", -1, nullptr});
    CThumbnailMenu::Open(GetHostWindow(), screen, const_cast<IToolbarMetrics*>(m_metrics->metrics), std::move(entries));
}

bool CPanelKI::OnMouse(int type, intptr_t param) {
    if (type != kThumbRightUp) return CPanelPS::OnMouse(type, param);
    // OnMouse carries no point, so the menu opens where the pointer is now, in screen coordinates.
    POINT at{};
    GetCursorPos(&at);
    ShowKeyImageMenu(at);
    return true;
}

int CPanelKI::MenuResource() const {
    IPSFigure* figure = Figure();
    return figure && ImageCreator(figure->GetImage()) ? kKeyImageMadeHereMenu : kKeyImageMenu;
}

void CPanelKI::ShowKeyImageMenu(POINT screen) {
    IThumbnailSource* source = Source();
    CPSData* state = State();
    if (!source || !state || !Figure() || !m_study || !m_metrics || !m_metrics->metrics) return;
    // Has to come before the menu opens: the commands behind the entries carry only a number, so
    // this call is how the source learns which key image they are meant for.
    source->KeyImageMenuOpened(*m_study, *state, m_wholeState ? nullptr : Figure());
    std::vector<SThumbMenuEntry> entries;
    // The application finds the study and the state again: either may have
    // gone while the menu was open.
    entries.push_back({kOpenKeyImageCommand, "KeyImageOpen", -1, [source] { source->RunAppCommand(kOpenKeyImageCommand); }});
    if (source->KeyImagesEditable(*m_study)) entries.push_back({kRemoveKeyImageLabel, "KeyImageRemove", -1, RemoveStep()});
    if (MenuResource() == kKeyImageMadeHereMenu) {
        static const std::pair<int, const char*> kMadeHere[] = {
            {33115, "KeyImageSendCreatedImage"},
            {33116, "KeyImageSendCreatedSeries"},
            {33117, "KeyImageDeleteCreatedImage"},
            {33118, "KeyImageDeleteCreatedSeries"},
        };
        bool first = true;
        for (const auto& [command, name] : kMadeHere) {
            // Disabled commands are left out altogether. The empty entry before the group comes
            // with the first enabled command, so with none enabled it does not appear either.
            if (!source->IsAppCommandEnabled(command)) continue;
            if (first) entries.push_back({});
            first = false;
            const int id = command;
            entries.push_back({id, name, -1, [source, id] { source->RunAppCommand(id); }});
        }
    }
    entries.push_back({});
    entries.push_back({kCancelLabel, "KeyImageCancel", -1, nullptr});
    CThumbnailMenu::Open(GetHostWindow(), screen, const_cast<IToolbarMetrics*>(m_metrics->metrics), std::move(entries));
}

std::unique_ptr<CPanelGroup> CPanelKI::Clone() const {
    auto copy = std::make_unique<CPanelKI>(m_parent, m_study, State(), m_wholeState ? nullptr : Figure());
    copy->m_wholeState = m_wholeState;
    copy->m_figure = Figure();
    copy->SetImage(m_image, false, true);
    copy->SetHoverable(false);
    return copy;
}

// Each row serves both kinds of section, with a label and a mode for key images and then a label
// and a mode for states; the last value asks for a page of its own. A row without a name becomes
// an empty entry. The modes are used outside the menu as well: 22 and 19 by DropOnCell, and 16 and
// 13 by a double click, so they have to be changed together.
const std::vector<CPanelPSGroups::SMenuRow>& CPanelPSGroups::MenuRows() {
    static const std::vector<SMenuRow> rows = {
        {"ThumbnailGroupStackWithThis", 1665, 22, 1659, 19, false},
        {"ThumbnailGroupStackWithPriors", 1667, 24, 1661, 21, false},
        {"ThumbnailGroupStackWithAll", 1666, 23, 1660, 20, false},
        {nullptr, 0, 0, 0, 0, false},
        {"ThumbnailGroupNewLayoutWithThis", 1668, 16, 1662, 13, true},
        {"ThumbnailGroupNewLayoutWithPriors", 1670, 17, 1664, 14, true},
        {"ThumbnailGroupNewLayoutWithAll", 1669, 18, 1663, 15, true},
    };
    return rows;
}

CPanelPSGroups::CPanelPSGroups(IPanelVisibleItem* parent, CDcvStudy* study, int mode)
    : CPanelGroupList(parent, study), m_mode(mode) {
    IThumbnailSource* source = Source();
    // The source only decides how the section starts; a later click folds or unfolds this item
    // alone.
    if (source && !source->SectionExpanded(mode == kKeyImages ? 3 : 2)) m_collapsed = true;
}

CPanelPSGroups::~CPanelPSGroups() {
    if (m_icon) m_icon->Release();
}

// Key images get one thumbnail per figure, states one per state. A report with 3 figures thus
// makes 3 thumbnails in the key-image section, while a state with 3 figures makes a single one
// with stack level 1. The functions passed on tell whether a child fits an entry, how to make one
// and how to refresh one that stays.
bool CPanelPSGroups::Update() {
    struct SEntry {
        CPSData* state;
        IPSFigure* figure;
    };
    std::vector<SEntry> model;
    if (m_study)
        for (CPSData* state : m_study->PresentationStates()) {
            if (!state || (state->kind == CPSData::kReportKeyImages) != (m_mode == kKeyImages)) continue;
            const std::vector<IPSFigure*> figures = CPanelPS::FiguresOf(*state);
            // A state without figures gets no thumbnail.
            if (figures.empty()) continue;
            if (m_mode == kStates)
                model.push_back({state, nullptr});
            else
                for (IPSFigure* f : figures) model.push_back({state, f});
        }
    CDcvStudy* study = m_study;
    const int mode = m_mode;
    return SyncChildren(
        model,
        [](IPanelVisibleItem& c, const SEntry& e) {
            auto& item = static_cast<CPanelPS&>(c);
            return item.State() == e.state && (!e.figure || item.Figure() == e.figure);
        },
        [this, study, mode](const SEntry& e) -> std::unique_ptr<IPanelVisibleItem> {
            std::unique_ptr<CPanelPS> item = mode == kKeyImages ? std::make_unique<CPanelKI>(this, study, e.state, e.figure)
                                                                : std::make_unique<CPanelPS>(this, study, e.state, e.figure);
            // Updated before it joins the tree, so the first layout already knows its image and
            // stack level.
            item->Update();
            return item;
        },
        [](IPanelVisibleItem& c, const SEntry&) { return c.Update(); });
}

// Places the header band across all columns first and then narrows the layouter to one column for
// the thumbnails. With border 1, gap 3, cellSize 100 and 2 columns, a vertical strip's band is 214
// wide and each column 107. A collapsed section ends up with the band alone.
void CPanelPSGroups::Layout(IPanelLayouter& parent) {
    m_layouter->Reset();
    m_layouter->SetCrossSize(parent.GetCrossSize());
    const SThumbnailMetrics& m = *m_metrics;
    const int G = m.gap, B = m.border, H = m.headerHeight, F = m.footerHeight, S = m.imageSize, C = m.cellSize;
    m_headerExtent = 0;
    // A section without thumbnails takes no room.
    if (m_children.empty()) {
        m_size = SIZE{};
        m_filler = RECT{};
        return;
    }
    {
        const int unit = Px(m_metrics, 1.0f);
        m_headerExtent = unit;
        if (m.vertical) {
            m_layouter->Place(SIZE{(B + 2 * G + C) * m.columns, unit}, false);
            m_layouter->SetCrossSize(B + 2 * G + C);
        } else {
            m_layouter->Place(SIZE{unit, (B + 2 * G + F + H + S) * m.columns}, false);
            m_layouter->SetCrossSize(B + 2 * G + F + H + S);
        }
    }
    LayoutChildren(parent);
}

RECT CPanelPSGroups::HeaderRect() const {
    if (m_headerExtent <= 0) return RECT{};
    if (m_metrics->vertical) return RECT{0, 0, m_size.cx, m_headerExtent};
    return RECT{0, 0, m_headerExtent, m_size.cy};
}

void CPanelPSGroups::DrawOverlay(SThumbPaint& ctx) {
    const RECT h = HeaderRect();
    if (h.IsEmpty()) return;
    const COLORREF c = StudyColor(m_study);
    const bool vertical = m_metrics->vertical != 0;
    const gfx::PointF from{0, 0};
    const gfx::PointF to = vertical ? gfx::PointF{0, static_cast<float>(h.bottom)} : gfx::PointF{static_cast<float>(h.right), 0};
    ctx.g->FillRectangleGradient(F(h.left, h.top, h.Width(), h.Height()), from, Opaque(Times(c, 0.8f)), to,
                                 Opaque(Times(c, 0.6f)));
    const int B = m_metrics->border;
    if (vertical)
        ctx.g->FillRectangle(Opaque(Half(c)), F(h.left, h.bottom - B, h.Width(), B));
    else
        ctx.g->FillRectangle(Opaque(Half(c)), F(h.right - B, h.top, B, h.Height()));
    // The section's icon, one unit, at the band's start.
    CIconManager* icons = GetIconManager();
    if (!icons || !m_metrics->metrics) return;
    // An icon of another pixel size (the metrics changed) is fetched again.
    const uint32_t height = static_cast<uint32_t>(std::max(0, m_metrics->metrics->Scale(1.0f))) & 0xFFFFu;
    if (m_icon && m_icon->height != height) {
        m_icon->Release();
        m_icon = nullptr;
    }
    if (!m_icon) {
        float width = 0;
        m_icon = icons->GetIcon(m_mode == kKeyImages ? 961 : 956, &width, 1.0f, *m_metrics->metrics, true);
    }
    if (!m_icon) return;
    const int unit = m_headerExtent;
    if (m_icon->bitmap) {
        const float x = vertical ? static_cast<float>(m_metrics->gap + B) : 0.0f;
        const float y = vertical ? 0.0f : static_cast<float>(m_metrics->gap + B);
        ctx.g->DrawImage(*m_icon->bitmap, gfx::RectF{x, y, static_cast<float>(unit), static_cast<float>(unit)});
    }
}

bool CPanelPSGroups::OnMouse(int type, intptr_t) {
    IThumbnailSource* source = Source();
    switch (type) {
        case kThumbDoubleClick:
            // A page of their own unless Shift is held.
            if (source && m_study)
                source->ShowStudyObjects(*m_study, m_mode == kKeyImages ? 16 : 13,
                                         (GetKeyState(VK_SHIFT) & 0x8000) ? std::string()
                                         : m_mode == kKeyImages         ? "Key images"
                                                                        : "Presentation states");
            return true;
        case kThumbClick: return true;
        // Folding waits for the confirmed click; the plain click before it is only taken. The
        // places of everything behind the section change, hence the request for a layout.
        case kThumbClickConfirmed:
            m_collapsed = !m_collapsed;
            RequestLayout();
            return true;
        case kThumbRightUp: {
            POINT at{};
            GetCursorPos(&at);
            ShowMenu(at);
            return true;
        }
        case kThumbDragStart: {
            if (!m_study || m_children.empty()) return true;
            // The window carries a folded copy: the section's band with its icon.
            auto copy = std::make_unique<CPanelPSGroups>(m_parent, m_study, m_mode);
            copy->SetHoverable(false);
            // Filled before it is folded, because Layout gives a section without thumbnails no
            // size at all and the dragged window would have nothing to show.
            copy->Update();
            copy->SetCollapsed(true);
            auto* drag = new CTHDraggedPanel(m_metrics, source);
            drag->StartDrag(GetHostWindow(), std::move(copy));
            return true;
        }
        default: return false;
    }
}

void CPanelPSGroups::DropOnCell(CGridCell* cell, int flags) {
    IThumbnailSource* source = Source();
    // Over an image panel's insert area or a plug-in cell a section shows nothing.
    if (!source || !cell || !m_study || (flags & kDropInsert) || cell->HoldsPluginCell()) return;
    // The source gets the study and a mode and not the thumbnails, so a folded section or its
    // dragged copy drops the same content.
    source->ShowStudyObjectsInCell(*m_study, m_mode == kKeyImages ? 22 : 19, cell);
}

void CPanelPSGroups::ShowMenu(POINT screen) {
    IThumbnailSource* source = Source();
    if (!source || !m_study || !m_metrics || !m_metrics->metrics) return;
    CDcvStudy* study = m_study;
    const bool keyImages = m_mode == kKeyImages;
    std::vector<SThumbMenuEntry> entries;
    for (const SMenuRow& row : MenuRows()) {
        if (!row.name) {
            entries.push_back({});
            continue;
        }
        const int mode = keyImages ? row.keyImageMode : row.stateMode;
        const std::string page = !row.newPage ? std::string() : keyImages ? "Key images" : "Presentation states";
        entries.push_back({keyImages ? row.keyImageLabel : row.stateLabel, row.name, -1,
                           [source, study, mode, page] { source->ShowStudyObjects(*study, mode, page); }});
    }
    entries.push_back({});
    entries.push_back({32990, "ThumbnailModifiedImageCancel", -1, nullptr});
    CThumbnailMenu::Open(GetHostWindow(), screen, const_cast<IToolbarMetrics*>(m_metrics->metrics), std::move(entries));
}

// ---- sections

CPanelGroupList::CPanelGroupList(IPanelVisibleItem* parent, CDcvStudy* study) : IPanelVisibleItem(parent), m_study(study) {
    m_layouter = MakePanelLayouter(m_metrics, m_metrics ? m_metrics->columns : 1);
}

// Renews the section's own layouter from the current metrics and column count before the children
// renew theirs.
void CPanelGroupList::ResetLayouters() {
    m_layouter = MakePanelLayouter(m_metrics, m_metrics ? m_metrics->columns : 1);
    IPanelVisibleItem::ResetLayouters();
}

// The caller must have reset m_layouter, set its cross size and placed any header. Children are
// placed in it first, since the section's own size is known only after Finish, and the section
// then asks its parent for a place.
void CPanelGroupList::LayoutChildren(IPanelLayouter& parent) {
    if (!m_collapsed)
        for (auto& c : m_children)
            if (c->IsVisible()) c->Layout(*m_layouter);
    m_size = m_layouter->Finish();
    m_position = parent.Place(m_size, true);
    const int B = m_metrics->border, G = m_metrics->gap;
    m_filler = RECT{};
    RECT slot;
    // When the last line of thumbnails is not full, the rest of it is painted as a filler: 3
    // thumbnails in 2 columns leave the fourth place. The free slot is stretched to the section's
    // far edges, so no unpainted strip remains beside it.
    if (m_layouter->NextSlotRect(slot) && !m_children.empty()) {
        if (m_metrics->vertical) {
            slot.right = parent.GetCrossSize() - B - 2 * G;
            slot.bottom = m_size.cy;
        } else {
            slot.right = m_size.cx;
            slot.bottom = parent.GetCrossSize() - B - 2 * G;
        }
        m_filler = slot;
    }
}

void CPanelGroupList::Layout(IPanelLayouter& parent) {
    m_layouter->Reset();
    m_layouter->SetCrossSize(parent.GetCrossSize());
    LayoutChildren(parent);
}

// The dark rectangle is painted whole and the lighter one a border smaller on top, which leaves
// dark lines at the right and bottom like those of a thumbnail.
void CPanelGroupList::DrawSelf(SThumbPaint& ctx) {
    if (m_filler.IsEmpty()) return;
    const int B = m_metrics->border;
    const COLORREF c = StudyColor(m_study);
    ctx.g->FillRectangle(Opaque(Half(c)), F(m_filler.left, m_filler.top, m_filler.Width(), m_filler.Height()));
    ctx.g->FillRectangle(Opaque(c), F(m_filler.left, m_filler.top, m_filler.Width() - B, m_filler.Height() - B));
}

// Reached over the filler, or when a thumbnail did not take the event. A double click or a drag
// start ends here and does not climb to the study.
bool CPanelGroupList::OnMouse(int type, intptr_t) { return type == kThumbDoubleClick || type == kThumbDragStart; }

// Virtual series get no thumbnail. Children are matched by the series' address; one whose series
// was released holds null and so matches none of the listed series.
bool CPanelGroups::Update() {
    std::vector<CDcvGroup*> groups;
    if (m_study)
        for (CDcvGroup* g : m_study->Groups())
            if (g && !g->IsVirtual()) groups.push_back(g);
    return SyncChildren(
        groups, [](IPanelVisibleItem& c, CDcvGroup* g) { return static_cast<CPanelGroup&>(c).GetGroup() == g; },
        [this](CDcvGroup* g) {
            auto item = std::make_unique<CPanelGroup>(this, g);
            item->Update();
            return item;
        },
        [](IPanelVisibleItem& c, CDcvGroup*) { return c.Update(); });
}

// ---- study

CPanelStudy::CPanelStudy(IPanelVisibleItem* parent, const SThumbnailStudyEntry& entry)
    : IPanelVisibleItem(parent), m_entry(entry) {
    ResetLayouters();
}

// 300 of 1200 gives 25 percent. More received than expected is held at 100, so the text always
// fits the buffer from that side.
std::string CPanelStudy::ProgressText(int64_t received, int64_t expected) {
    // No expected count yet: nothing to divide by.
    const double ratio = expected > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(expected)) : 0.0;
    char text[16];
    std::snprintf(text, sizeof text, "  %d%%", static_cast<int>(std::lround(100.0 * ratio)));
    return text;
}

// SetMargins takes units, while gap and border are pixels, so they are divided by the pixels of
// one unit: with 32 pixels a unit, gap 3 and border 1, the first margin is 4/32 or 0.125.
void CPanelStudy::ResetLayouters() {
    m_layouter = MakePanelLayouter(m_metrics, 1);
    if (m_metrics && m_metrics->metrics) {
        const float unit = static_cast<float>(Px(m_metrics, 1.0f));
        m_layouter->SetMargins((m_metrics->gap + m_metrics->border) / unit, m_metrics->gap / unit, m_metrics->gap / unit);
    }
    IPanelVisibleItem::ResetLayouters();
}

// Settles the header lines first and then the sections. A study still downloading without data
// ends early with its progress text; one that already has data shows the progress and its sections
// together. Pictures are cleared only once the download is over, so the ones already drawn stay
// while images keep arriving.
bool CPanelStudy::Update() {
    if (!m_entry.key) return false;
    bool changed = false;
    std::vector<std::string> lines;
    if (m_entry.downloading) {
        lines = {m_entry.title, ProgressText(m_entry.received, m_entry.expected)};
        if (!m_entry.study) {
            // The band alone shows the progress: it is drawn again, the
            // places of the tree stay.
            if (lines != m_lines) InvalidateRect(HeaderRect());
            m_lines = lines;
            return false;
        }
    } else if (!m_entry.study) {
        m_lines = {"Invalid study file"};
        return true;
    } else {
        if (IThumbnailSource* source = Source()) lines = source->StudyHeader(*m_entry.study);
        if (lines.empty()) lines = {m_entry.title};
        for (auto& c : m_children) c->ClearImage();
    }
    // New header lines (the download's share, the study's texts) draw the
    // band again; a band of another height moves the tree, which the
    // window's layout finds.
    if (lines != m_lines) InvalidateRect(HeaderRect());
    m_lines = lines;
    IThumbnailSource* source = Source();
    if (!source || !source->SectionsAllowed()) return changed;
    // The sections in their order: series, key images, presentation states.
    if (!m_series) {
        m_series = static_cast<CPanelGroups*>(AddChild(std::make_unique<CPanelGroups>(this, m_entry.study)));
        changed = true;
    }
    if (!m_keyImages) {
        m_keyImages = static_cast<CPanelPSGroups*>(
            AddChild(std::make_unique<CPanelPSGroups>(this, m_entry.study, CPanelPSGroups::kKeyImages)));
        changed = true;
    }
    if (!m_states) {
        m_states = static_cast<CPanelPSGroups*>(
            AddChild(std::make_unique<CPanelPSGroups>(this, m_entry.study, CPanelPSGroups::kStates)));
        changed = true;
    }
    // The compound assignment calls Update each time, also when an earlier section has already
    // changed; a short-circuit or would leave the later sections out of date.
    changed |= m_series->Update();
    changed |= m_keyImages->Update();
    changed |= m_states->Update();
    return changed;
}

// Places the header across all columns, then lays the sections out in lines one thumbnail thick.
// In a vertical strip the header is as high as a thumbnail but at most 4 units: with a thumbnail
// height of 150 and 32 pixels a unit it is 128.
void CPanelStudy::Layout(IPanelLayouter& parent) {
    const SThumbnailMetrics& m = *m_metrics;
    const int G = m.gap, B = m.border, H = m.headerHeight, F = m.footerHeight, S = m.imageSize, C = m.cellSize;
    const int R = B + 2 * G;
    m_layouter->Reset();
    int cross;
    if (m.vertical) {
        m_headerHeight = std::min(F + H + S + R, Px(m_metrics, 4.0f));
        m_headerWidth = (R + C) * m.columns;
        cross = R + C;
    } else {
        m_headerWidth = C;
        m_headerHeight = (F + H + S + R) * m.columns;
        cross = F + H + S + R;
    }
    m_layouter->Place(SIZE{m_headerWidth, m_headerHeight}, false);
    m_layouter->SetCrossSize(cross);
    // Added after Place, so this extra border belongs to the painted header but takes no room in
    // the layouter.
    if (m.vertical)
        m_headerWidth += B;
    else
        m_headerHeight += B;
    if (!m_collapsed)
        for (auto& c : m_children)
            if (c->IsVisible()) c->Layout(*m_layouter);
    m_size = m_layouter->Finish();
    m_position = parent.Place(m_size, true);
}

// Includes m_headerOffset, so a header pushed into view is painted and invalidated where it really
// stands.
RECT CPanelStudy::HeaderRect() const {
    const int G = m_metrics->gap, B = m_metrics->border;
    if (m_metrics->vertical) return RECT{G, m_headerOffset, G + m_headerWidth - B, m_headerOffset + m_headerHeight - B};
    return RECT{m_headerOffset, G, m_headerOffset + m_headerWidth - B, G + m_headerHeight};
}

void CPanelStudy::DrawSelf(SThumbPaint& ctx) {
    gfx::CGraphics& g = *ctx.g;
    const int G = m_metrics->gap, B = m_metrics->border;
    const COLORREF c = m_hovered ? GridColor("ImageSelCol") : StudyColor(m_entry.study);
    const COLORREF dark = Half(c);
    const int W = m_size.cx, Ht = m_size.cy;
    if (m_metrics->vertical) {
        g.FillRectangle(Opaque(c), F(0, 0, G, Ht));
        g.FillRectangle(Opaque(c), F(W - G, 0, G, Ht));
        g.FillRectangle(Opaque(c), F(0, Ht - G, W, G));
        g.FillRectangle(Opaque(dark), F(G - B, m_headerHeight, B, Ht - G - m_headerHeight));
    } else {
        g.FillRectangle(Opaque(c), F(0, 0, W, G));
        g.FillRectangle(Opaque(c), F(0, Ht - G, W, G));
        g.FillRectangle(Opaque(c), F(W - G, 0, G, Ht));
        g.FillRectangle(Opaque(dark), F(m_headerWidth, G - B, W - G - m_headerWidth, B));
    }
    // A header that scrolled out of sight is pushed back into the view.
    const int over = m_metrics->vertical ? ctx.overshoot.y : ctx.overshoot.x;
    const int extent = m_metrics->vertical ? Ht - G - m_headerHeight : W - G - m_headerWidth;
    // Set here because DrawOverlay, later in the same paint, puts the header there. The header
    // stops at the study's end: in a vertical study 300 high with a header of 60 and a gap of 3,
    // the offset is at most 237, so an overshoot of 50 gives 50 and one of 250 gives 237. Without
    // sticky headers it is 0.
    m_headerOffset = ctx.stickyHeaders && over > 0 ? std::max(0, std::min(over, extent)) : 0;
}

void CPanelStudy::DrawOverlay(SThumbPaint& ctx) {
    gfx::CGraphics& g = *ctx.g;
    const RECT h = HeaderRect();
    const int B = m_metrics->border;
    const int unit = Px(m_metrics, 1.0f);
    const COLORREF c = m_hovered ? GridColor("ImageSelCol") : StudyColor(m_entry.study);
    // The light title band is one unit high, or the whole header when that is lower; the gradient
    // then has no room and is left out.
    const int T = h.Height() < unit ? h.Height() : unit;
    g.FillRectangle(Opaque(GridColor("ThumbnailHeaderBg")), F(h.left, h.top, h.Width(), T));
    if (h.Height() > T)
        g.FillRectangleGradient(F(h.left, h.top + T, h.Width(), h.Height() - T),
                                gfx::PointF{0, static_cast<float>(h.top + T)}, Opaque(Times(c, 1.1f)),
                                gfx::PointF{0, static_cast<float>(h.bottom)}, Opaque(Times(c, 0.9f)));
    if (m_metrics->vertical)
        g.FillRectangle(Opaque(Half(c)), F(h.left, h.bottom - B, h.Width(), B));
    else
        g.FillRectangle(Opaque(Half(c)), F(h.right - B, h.top, B, h.Height()));
    if (!m_metrics->metrics || m_lines.empty()) return;
    gfx::StringFormat f;
    f.noWrap = true;
    f.ellipsis = true;
    f.lineAlign = gfx::StringAlignment::Center;
    const int indent = Px(m_metrics, 0.25f);
    // The title on the light top band, further lines below it.
    const float lineHeight = static_cast<float>(std::max(1, T));
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const float y = static_cast<float>(h.top) + i * lineHeight;
        // A line that would stick out by more than a pixel ends the loop: in a header 60 high with
        // lines of 32, the second would end at 64, so only the title is drawn.
        if (y + lineHeight > h.bottom + 1) break;
        g.DrawString(m_lines[i], i == 0 ? m_metrics->metrics->GetBoldFont() : m_metrics->metrics->GetSmallFont(),
                     gfx::RectF{static_cast<float>(h.left + indent), y, static_cast<float>(h.Width() - 2 * indent), lineHeight},
                     f, Opaque(i == 0 ? RGB(16, 16, 16) : RGB(235, 235, 235)));
    }
}

bool CPanelStudy::OnHeader(POINT p) const {
    const int along = m_metrics->vertical ? p.y : p.x;
    return along < m_headerHeight + m_headerOffset + m_metrics->gap;
}

// In a vertical strip the header can lie over thumbnails that scrolled beneath it, so the study
// takes events there before its children are asked.
bool CPanelStudy::PreviewMouse(int, POINT p) { return m_metrics->vertical ? p.y < m_headerHeight + m_headerOffset + m_metrics->gap : OnHeader(p); }

bool CPanelStudy::HasOwnTooltipAt(POINT p) const { return OnHeader(p); }

bool CPanelStudy::OnMouse(int type, intptr_t) {
    switch (type) {
        // A click on the study makes it the panel's hovered item. The wheel and a drag start are
        // not taken and climb on to the window.
        case kThumbClick: OnMouseEnter(); return true;
        case kThumbDoubleClick:
        case kThumbClickConfirmed:
        case kThumbRightUp: return true;
        default: return false;
    }
}

void CPanelStudy::OnMouseEnter() {
    const bool was = m_hovered;
    IPanelVisibleItem::OnMouseEnter();
    if (!was && m_hovered) InvalidateRect(HeaderRect());
}

void CPanelStudy::OnMouseLeave(bool notify) {
    const bool was = m_hovered;
    IPanelVisibleItem::OnMouseLeave(notify);
    if (was && !m_hovered) InvalidateRect(HeaderRect());
}

// ---- patient

CPanelPatient::CPanelPatient(IPanelVisibleItem* parent, const SThumbnailPatientEntry& entry)
    : IPanelVisibleItem(parent), m_entry(entry) {
    ResetLayouters();
}

void CPanelPatient::ResetLayouters() {
    m_layouter = MakePanelLayouter(m_metrics, 1);
    IPanelVisibleItem::ResetLayouters();
}

// Studies are matched by key, so a study keeps its item, its sections and their folding when the
// list is read again. The new entry is set before Update, since the title, the download counts and
// the study itself are read from it.
bool CPanelPatient::Update() {
    return SyncChildren(
        m_entry.studies,
        [](IPanelVisibleItem& c, const SThumbnailStudyEntry& s) { return static_cast<CPanelStudy&>(c).Key() == s.key; },
        [this](const SThumbnailStudyEntry& s) {
            auto item = std::make_unique<CPanelStudy>(this, s);
            item->Update();
            return item;
        },
        [](IPanelVisibleItem& c, const SThumbnailStudyEntry& s) {
            auto& study = static_cast<CPanelStudy&>(c);
            study.SetEntry(s);
            return study.Update();
        });
}

void CPanelPatient::Layout(IPanelLayouter& parent) {
    m_layouter->Reset();
    m_layouter->SetCrossSize(parent.GetCrossSize());
    // Asks what the parent has placed so far, which has to happen before this patient takes its
    // own place. Nothing placed means the first patient, which gets no separator; the ones after
    // it start with a band of half a unit.
    const SIZE before = parent.Finish();
    m_separator = before.cx != 0 || before.cy != 0;
    if (m_separator) {
        SIZE band = m_layouter->GetAvailable();
        const int half = Px(m_metrics, 0.5f);
        // Neither side of the band is less than half a unit, so the same code serves both
        // directions of flow.
        band.cx = std::max(band.cx, half);
        band.cy = std::max(band.cy, half);
        m_layouter->Place(band, true);
    }
    for (auto& c : m_children)
        if (c->IsVisible()) c->Layout(*m_layouter);
    m_size = m_layouter->Finish();
    m_position = parent.Place(m_size, true);
}

void CPanelPatient::DrawSelf(SThumbPaint& ctx) {
    if (!m_separator) return;
    // Must match the half unit that Layout reserved for the band, or the separator would leave a
    // gap or run under the first study.
    const int half = Px(m_metrics, 0.5f);
    const gfx::Color c = Opaque(Half(GridColor("ToolbarBackgroundDark")));
    if (m_metrics->vertical)
        ctx.g->FillRectangle(c, F(0, 0, m_size.cx, half));
    else
        ctx.g->FillRectangle(c, F(0, 0, half, m_size.cy));
}
