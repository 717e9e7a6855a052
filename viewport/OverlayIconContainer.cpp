/*
 * Lays out, draws and hit-tests a strip of overlay icons on a view and passes mouse messages to
 * the handler of the icon under the pointer. HitTest, Invalidate and Draw each walk the visible
 * icons in index order from m_position, moving on by the icon's size times m_step; these walks
 * must stay alike, or clicks and pictures drift apart. HitTest leaves its find in m_hovered, from
 * which GetCursor, OnMessage and the tooltip work. Images are reference counted, and each filled
 * slot owns one reference.
 */
#include "viewport/OverlayIconContainer.h"

#include <algorithm>
#include <cmath>

#include "platform/Graphics.h"
#include "platform/Window.h"
#include "viewport/TrackerManager.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"

namespace {

// The view's icon list holds the highlight badges for codes 2, 1, 3, 4, 5.
constexpr int kHighlightIds[5] = {15, 16, 17, 18, 19};
// Index into the badges for highlight codes 1-5.
int BadgeOf(int code) { return code == 1 ? 1 : code == 2 ? 0 : code - 1; }

// Rounds the scale to whole pixels but gives at least 1, so an offset built from it never
// vanishes: 1.25 gives 1, 1.5 gives 2.
int UiUnit(const IToolbarMetrics* metrics) {
    return metrics != nullptr ? std::max(1, static_cast<int>(std::lround(metrics->GetUIScale()))) : 1;
}

}  // namespace

SOverlayIconData::~SOverlayIconData() { ReleaseImages(); }

// Clearing the list after the releases keeps a second call, such as the destructor's, from
// releasing the same images twice.
void SOverlayIconData::ReleaseImages() {
    for (STQIcon* image : images)
        if (image != nullptr) image->Release();
    images.clear();
}

COverlayIconContainer::COverlayIconContainer() {
    for (int i = 0; i < kIconCount; ++i) m_icons[static_cast<size_t>(i)].index = i;
}

COverlayIconContainer::~COverlayIconContainer() {
    // The tip was handed a pointer to one of the icons, so it goes before they do.
    m_tooltip.reset();
    for (STQIcon*& badge : m_highlights)
        if (badge != nullptr) badge->Release(), badge = nullptr;
}

// One of the low four flag bits must also be set in m_displayMask. Flags 0x25 hold 5 there, so
// mask 4 shows the icon and mask 2 hides it. State -1 hides it under any mask.
bool COverlayIconContainer::IsVisible(int index) const {
    if (index < 0 || index >= kIconCount) return false;
    const SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    return (icon.flags & 0xF & m_displayMask) != 0 && icon.state != -1;
}

void COverlayIconContainer::LoadHighlights() {
    for (int i = 0; i < 5; ++i) {
        STQIcon*& badge = m_highlights[static_cast<size_t>(i)];
        // The slot owns the reference it got from GetOverlayIcon, so that one is given back before
        // the pointer is overwritten. Without a view the slots become null.
        if (badge != nullptr) badge->Release();
        badge = m_view != nullptr ? m_view->GetOverlayIcon(kHighlightIds[i]) : nullptr;
    }
}

// A null view unbinds: badges and images from the view's list are released and their slots stay
// null. The sizes are stored first, because the loop and UpdateBounds work from them.
void COverlayIconContainer::BindToView(IOverlayIconView* view, POINT position, SIZE iconSize, POINT step,
                                       POINT highlightOffset, SIZE highlightSize) {
    m_view = view;
    m_position = position;
    m_iconSize = iconSize;
    m_step = step;
    m_highlightOffset = highlightOffset;
    m_highlightSize = highlightSize;
    m_boundIconSize = view != nullptr ? view->GetOverlayIconSize() : 0;
    LoadHighlights();
    for (SOverlayIconData& icon : m_icons) {
        for (size_t v = 0; v < icon.images.size(); ++v) {
            // Images given directly stay; the list's are loaded again.
            const int id = v < icon.imageIds.size() ? icon.imageIds[v] : -1;
            if (id == -1) continue;
            if (icon.images[v] != nullptr) icon.images[v]->Release();
            icon.images[v] = view != nullptr && id >= 0 ? view->GetOverlayIcon(id) : nullptr;
        }
        // A numbered icon gets a cell a quarter wider, as room for its number: 16 becomes 20, and
        // 18 becomes 22 because the division drops the remainder.
        icon.size = SIZE{icon.numbered ? iconSize.cx * 5 / 4 : iconSize.cx, iconSize.cy};
    }
    UpdateBounds();
}

void COverlayIconContainer::SetIconImages(int index, int count, STQIcon* const* images, const char* text, int textId,
                                          uint32_t mask, bool replace) {
    if (index < 0 || index >= kIconCount) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    // Without replace, an icon that has images keeps them along with its text, mask and state;
    // only empty slots are filled.
    if (!icon.images.empty() && !replace) {
        RebindIconImages(index);
        return;
    }
    icon.ReleaseImages();
    icon.text = text != nullptr ? text : "";
    icon.textId = textId;
    icon.index = index;
    // This overwrites the whole value, so an earlier highlight is lost unless the mask carries it
    // in bits 4 to 6.
    icon.flags = mask;
    icon.size = SIZE{icon.numbered ? m_iconSize.cx * 5 / 4 : m_iconSize.cx, m_iconSize.cy};
    for (int v = 0; v < count; ++v) {
        STQIcon* image = images != nullptr ? images[v] : nullptr;
        // The slot takes its own reference, since the caller keeps the one it passed.
        if (image != nullptr) image->AddRef();
        icon.images.push_back(image);
    }
    icon.imageIds.assign(static_cast<size_t>(std::max(count, 0)), -1);
    if (icon.state != -1) {
        // The old state was an index into the old list, so the icon stays hidden until
        // SetIconState picks a variant again.
        icon.state = -1;
        UpdateBounds();
        Invalidate(false);
    }
}

void COverlayIconContainer::SetIconImagesById(int index, int count, const int* ids, const char* text, int textId,
                                              uint32_t mask, bool replace) {
    if (index < 0 || index >= kIconCount || count < 0) return;
    // Without a view the slots stay null, but the ids are still recorded at the end, so a later
    // BindToView can load the images.
    std::vector<STQIcon*> images(static_cast<size_t>(count), nullptr);
    if (m_view != nullptr)
        for (int v = 0; v < count; ++v) images[static_cast<size_t>(v)] = ids[v] >= 0 ? m_view->GetOverlayIcon(ids[v]) : nullptr;
    SetIconImages(index, count, images.data(), text, textId, mask, replace);
    for (STQIcon* image : images)
        if (image != nullptr) image->Release();  // the icon took its own reference
    // This has to follow SetIconImages, which can reset the ids to -1, the mark of images given
    // directly.
    m_icons[static_cast<size_t>(index)].imageIds.assign(ids, ids + count);
}

// Loads only slots that are still null and have an id of the view's list; images already held are
// not touched.
void COverlayIconContainer::RebindIconImages(int index) {
    if (index < 0 || index >= kIconCount) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    if (icon.images.empty()) return;
    if (m_view != nullptr)
        for (size_t v = 0; v < icon.images.size(); ++v)
            if (icon.images[v] == nullptr && v < icon.imageIds.size() && icon.imageIds[v] >= 0)
                icon.images[v] = m_view->GetOverlayIcon(icon.imageIds[v]);
    icon.size.cx = icon.numbered ? m_iconSize.cx * 5 / 4 : m_iconSize.cx;
}

void COverlayIconContainer::SetIconState(int index, int state) {
    if (index < 0 || index >= kIconCount) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    if (icon.state == state) return;
    // The strip can shrink, so the old area must be repainted too. With two icons 16 wide in a row
    // from x = 0, hiding one moves the right edge from 32 to 16.
    const RECT before = m_bounds;
    icon.state = state;
    UpdateBounds();
    if (m_view != nullptr) {
        m_view->InvalidateViewRect(before, true);
        m_view->InvalidateViewRect(m_bounds, true);
    }
}

void COverlayIconContainer::SetIconText(int index, const std::string& text) {
    if (index < 0 || index >= kIconCount) return;
    m_icons[static_cast<size_t>(index)].text = text;
    if (m_tooltip && m_tooltipIcon == index) m_tooltip->SetText(&m_icons[static_cast<size_t>(index)], false);
}

void COverlayIconContainer::SetHighlight(int index, int code) {
    if (index < 0 || index >= kIconCount || code < 0 || code > 5) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    // The code sits in bits 4 to 6 and the other bits stay: flags 0x25 with code 3 become 0x35.
    // Code 0 removes the highlight.
    icon.flags = (icon.flags & ~0x70u) | (static_cast<uint32_t>(code) << 4);
}

void COverlayIconContainer::SetNumber(int index, bool numbered, int number) {
    if (index < 0 || index >= kIconCount) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    icon.numbered = numbered;
    icon.number = number;
    icon.size = SIZE{numbered ? m_iconSize.cx * 5 / 4 : m_iconSize.cx, m_iconSize.cy};
    UpdateBounds();
}

// The handler is called on later mouse messages, so it must stay alive until it is replaced, by
// null if need be. The clickable flag affects just the cursor; events reach the handler either
// way.
void COverlayIconContainer::SetHandler(int index, IOverlayIconMouseEvent* handler, bool clickable, int cursor) {
    if (index < 0 || index >= kIconCount) return;
    SOverlayIconData& icon = m_icons[static_cast<size_t>(index)];
    icon.handler = handler;
    icon.clickable = clickable;
    icon.cursor = cursor;
}

void COverlayIconContainer::UpdateBounds() {
    int64_t sumW = 0, sumH = 0;
    int maxW = 0, maxH = 0;
    for (int i = 0; i < kIconCount; ++i) {
        if (!IsVisible(i)) continue;
        const SIZE s = m_icons[static_cast<size_t>(i)].size;
        maxW = std::max<int>(maxW, s.cx);
        maxH = std::max<int>(maxH, s.cy);
        sumW += s.cx;
        sumH += s.cy;
    }
    // Along the strip the sizes add up, and across it the largest counts. Icons of 16 x 16 and 20
    // x 16 make 36 x 16 with step (1, 0) and 20 x 32 with step (0, 1). With nothing visible the
    // rectangle is empty.
    const RECT bounds{m_position.x, m_position.y,
                      static_cast<int32_t>(m_position.x + sumW * m_step.x + int64_t{maxW} * m_step.y),
                      static_cast<int32_t>(m_position.y + sumH * m_step.y + int64_t{maxH} * m_step.x)};
    const bool changed = !(bounds == m_bounds);
    m_bounds = bounds;
    // The manager re-sorts the strip (calling back here, now unchanged).
    if (changed && m_manager != nullptr) m_manager->UpdateTracker(this);
}

int COverlayIconContainer::ClassifyRect(const RECT& r) const { return ClassifyTrackerRect(m_bounds, r); }
ITrackerObjectAction* COverlayIconContainer::HitTest(int, POINT p, int64_t, int& score, bool& setCursor) {
    // The right and bottom edges lie outside. This early return leaves m_hovered as it was, while
    // a point within the bounds that hits no cell clears it.
    if (p.x < m_bounds.left || p.x >= m_bounds.right || p.y < m_bounds.top || p.y >= m_bounds.bottom) return nullptr;
    int64_t x = m_position.x, y = m_position.y;
    for (int i = 0; i < kIconCount; ++i) {
        if (!IsVisible(i)) continue;
        SOverlayIconData& icon = m_icons[static_cast<size_t>(i)];
        if (p.x >= x && p.x < x + icon.size.cx && p.y >= y && p.y < y + icon.size.cy) {
            m_hovered = &icon;
            score = static_cast<int>(kPriority);
            setCursor = true;
            return this;
        }
        x += int64_t{icon.size.cx} * m_step.x;
        y += int64_t{icon.size.cy} * m_step.y;
    }
    m_hovered = nullptr;
    return nullptr;
}

int COverlayIconContainer::GetCursor() {
    if (m_hovered == nullptr) return 2;
    return m_hovered->clickable ? m_hovered->cursor : 1;
}

// Returns true for every code, so the strip does not hold on to the input between messages.
bool COverlayIconContainer::OnMessage(int code, POINT point, int64_t) {
    struct SButton {
        int code;
        bool released;
        int mask;
    };
    static constexpr SButton kButtons[] = {{0, false, 1}, {2, false, 4}, {8, true, 1}, {9, true, 2}, {10, true, 4}};
    // Presses are phase 0, releases phase 1, as the handlers count them.
    IImageProcessingManager* tile = m_view != nullptr ? m_view->GetIconTile() : nullptr;
    if (m_hovered != nullptr && m_hovered->handler != nullptr) {
        for (const SButton& b : kButtons)
            if (b.code == code)
                m_hovered->handler->OnOverlayIconMouseEvent(m_hovered->index, b.released ? 1 : 0, b.mask, point, tile);
        // Code 1 is kept out of the table because the handler's answer counts here: true clears
        // the view's right button flag. For the table's codes the answer is ignored.
        if (code == 1 && m_hovered->handler->OnOverlayIconMouseEvent(m_hovered->index, 0, 2, point, tile) &&
            m_view != nullptr)
            m_view->ClearRightButtonFlag();
    }
    if (code == kTrackMove && m_hovered != nullptr) ShowTooltip();
    if (code == kTrackLeave) {
        m_tooltip.reset();
        m_tooltipIcon = -1;
    }
    return true;
}

// The caller has to make sure that m_hovered is set. This runs on each move over an icon, so an
// open tip gets new text only when the icon has changed.
void COverlayIconContainer::ShowTooltip() {
    if (m_tooltip) {
        if (m_tooltipIcon != m_hovered->index) m_tooltip->SetText(m_hovered, false);
        m_tooltipIcon = m_hovered->index;
        return;
    }
    const IToolbarMetrics* metrics = m_view != nullptr ? m_view->GetTipMetrics() : nullptr;
    HWND window = m_view != nullptr ? m_view->GetViewWindow() : nullptr;
    if (metrics == nullptr || window == nullptr) return;
    RECT client{};
    GetClientRect(window, &client);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    const int unit = UiUnit(metrics);
    const int width = std::min<int>(client.right, static_cast<int>(10 * metrics->GetUIScale()));
    // Screen coordinates along the client area's left edge, raised by one unit. A corner at (100,
    // 200), scale 2 and a client of 800 x 600 give (100, 198) to (120, 798).
    const RECT anchor{corner.x, corner.y - unit, corner.x + width, corner.y - unit + client.bottom};
    m_tooltip = std::make_unique<CTQToolbarTip>(const_cast<IToolbarMetrics*>(metrics));
    m_tooltip->ShowTip(window, anchor, KitColor(*metrics, kToolbarBackgroundDarkColor), 0, m_hovered, false, 0, 0);
    m_tooltipIcon = m_hovered->index;
}

// Covers more than m_bounds, because a badge may stick out of its cell. Its place is counted for
// each visible icon, highlighted or not: an icon 16 wide with a badge 16 wide at offset 5 reaches
// x + 21.
void COverlayIconContainer::Invalidate(bool updateNow) {
    if (m_view == nullptr) return;
    int64_t right = m_position.x, bottom = m_position.y;
    int64_t x = m_position.x, y = m_position.y;
    for (int i = 0; i < kIconCount; ++i) {
        if (!IsVisible(i)) continue;
        const SIZE s = m_icons[static_cast<size_t>(i)].size;
        right = std::max<int64_t>(right, x + std::max<int64_t>(s.cx, m_highlightOffset.x + m_highlightSize.cx));
        bottom = std::max<int64_t>(bottom, y + std::max<int64_t>(s.cy, m_highlightOffset.y + m_highlightSize.cy));
        x += int64_t{s.cx} * m_step.x;
        y += int64_t{s.cy} * m_step.y;
    }
    const RECT r{m_position.x + std::min(0, m_highlightOffset.x), m_position.y + std::min(0, m_highlightOffset.y),
                 static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    m_view->InvalidateViewRect(r, false);
    if (updateNow) m_view->UpdateViewNow();
}

void COverlayIconContainer::Draw(HDC dc) {
    gfx::CGraphics graphics(dc);
    if (!graphics.Ok()) return;
    graphics.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
    const IToolbarMetrics* metrics = m_view != nullptr ? m_view->GetViewMetrics() : nullptr;
    const int unit = UiUnit(metrics);
    int64_t x = m_position.x, y = m_position.y;
    for (int i = 0; i < kIconCount; ++i) {
        if (!IsVisible(i)) continue;
        SOverlayIconData& icon = m_icons[static_cast<size_t>(i)];
        // The picture keeps the plain icon size even in a wider numbered cell, so it is not
        // stretched.
        const gfx::RectF cell{float(x), float(y), float(m_iconSize.cx), float(m_iconSize.cy)};
        if (icon.background && GetIconManager() != nullptr) {
            SDrawContext context;
            context.graphics = &graphics;
            context.x = static_cast<int>(x), context.y = static_cast<int>(y);
            context.width = m_iconSize.cx, context.height = m_iconSize.cy;
            GetIconManager()->DrawStateBackground(kIconHovered, context);
        }
        // A state past the end of the list draws no picture, and the cast turns a negative one
        // into a huge index that the same test rejects.
        const size_t variant = static_cast<size_t>(icon.state);
        if (variant < icon.images.size() && icon.images[variant] != nullptr && icon.images[variant]->bitmap)
            graphics.DrawImage(*icon.images[variant]->bitmap, cell);
        icon.drawn = RECT{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + m_iconSize.cx),
                          static_cast<int32_t>(y + m_iconSize.cy)};
        if (icon.numbered && metrics != nullptr) {
            const std::string number = std::to_string(icon.number);
            const gfx::RectF own{float(x), float(y), float(icon.size.cx), float(icon.size.cy)};
            gfx::StringFormat format;
            format.align = gfx::StringAlignment::Far;
            format.lineAlign = gfx::StringAlignment::Far;
            format.noWrap = true;
            // Four black copies, each shifted by one unit, form an outline under the number so
            // that it stands out from the image.
            const POINT offsets[4] = {{0, -unit}, {0, unit}, {unit, 0}, {-unit, 0}};
            for (const POINT& o : offsets)
                graphics.DrawString(number, metrics->GetFont(),
                                    gfx::RectF{own.X + o.x, own.Y + o.y, own.Width, own.Height}, format,
                                    gfx::Color(0, 0, 0));
            gfx::Color text = KitColor(*metrics, kToolbarTextColor);
            graphics.DrawString(number, metrics->GetFont(), own, format, text);
            icon.drawn.right = static_cast<int32_t>(x + icon.size.cx + unit);
            icon.drawn.bottom += unit;
        }
        const int code = icon.Highlight();
        // The extent also takes in the badge's place, even when the badge has no picture, while
        // icon.drawn stays without it.
        RECT extent = icon.drawn;
        if (code >= 1 && code <= 5) {
            STQIcon* badge = m_highlights[static_cast<size_t>(BadgeOf(code))];
            const gfx::RectF at{float(x + m_highlightOffset.x), float(y + m_highlightOffset.y),
                                float(m_highlightSize.cx), float(m_highlightSize.cy)};
            if (badge != nullptr && badge->bitmap) graphics.DrawImage(*badge->bitmap, at);
            extent.right = std::max<int32_t>(extent.right, static_cast<int32_t>(at.X + at.Width));
            extent.bottom = std::max<int32_t>(extent.bottom, static_cast<int32_t>(at.Y + at.Height));
        }
        icon.extent = POINT{extent.right, extent.bottom};
        // The step uses the icon's own size and not m_iconSize, so in a row a numbered icon moves
        // the next one by 20 instead of 16.
        x += int64_t{icon.size.cx} * m_step.x;
        y += int64_t{icon.size.cy} * m_step.y;
    }
}
